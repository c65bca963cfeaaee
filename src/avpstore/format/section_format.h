// The section: a run of equal blocks at a base offset (byte 0 of a section
// file, or a place computed from a partition's info block).
//
//   block 0                 rec_file_header (56 bytes), rest zero
//   block 1 ...             block_owner_table: one GUID per data block
//   next                    key-frame index: keyframe_index_entry (28 bytes)
//   first data block ...    data blocks: packed 'SHFL' frames, then a
//                           block_trailer in the last 36 bytes
//
// The 8-bit block numbers of the header limit the tables to 255 blocks
// before the first data block, and the 16-bit data block counts limit a
// section to 65,536 blocks.
#pragma once

#include "avpstore/base/avp_parameter.h"
#include "kivo_types.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t REC_FILE_MAGIC = 0x4C464B42; // "BKFL"
constexpr uint16_t REC_FILE_VERSION = 1;
constexpr uint8_t REC_FILE_HEADER_SIZE = 56;
constexpr uint8_t BLOCK_TRAILER_SIZE = 36;
constexpr uint8_t OWNER_ENTRY_SIZE = 16;
constexpr uint8_t INDEX_ENTRY_SIZE = 28;
constexpr uint8_t FIRST_OWNER_BLOCK = 1;
constexpr uint32_t MAX_SECTION_BLOCKS = 65536;
constexpr uint32_t NO_FRAME_TIME = 0xFFFFFFFF; // first time of a section without frames

// Owner mark of a data block that failed to write; kept across layouts.
extern const GUID BAD_BLOCK_GUID; // {396329DA-4368-48FE-840E-ABEDE013BBE9}

enum SECTION_STATE : uint8_t {
    SECTION_STATE_EMPTY = 0,
    SECTION_STATE_OPEN = 1,   // open for writing, or left open by a power loss
    SECTION_STATE_CLOSED = 2, // closed with data
};

#pragma pack(push, 1)
struct rec_file_header {
    uint32_t magic;
    uint16_t version;
    uint8_t headerSize;
    uint8_t state; // SECTION_STATE
    uint16_t closeCounter;
    uint8_t kind; // 1 main stream, 2 sub stream, 3 the only stream
    uint8_t trailerSize;
    uint32_t blockSize;
    uint8_t firstOwnerBlock; // always 1
    uint8_t ownerEntrySize;
    uint8_t indexEntrySize;
    uint8_t firstDataBlock;
    uint8_t ownerFirst;
    uint8_t ownerBlocks;
    uint8_t indexFirst;
    uint8_t indexBlocks;
    uint16_t usedBlocks; // data blocks written or skipped, from data block 0
    uint16_t badBlocks;
    uint32_t indexEntries;
    uint32_t firstTime; // seconds since 1970; NO_FRAME_TIME while none
    uint32_t lastTime;  // seconds since 1970; 0 while none
    GUID sectionGuid;
};

struct keyframe_index_entry {
    GUID channel;
    uint16_t block;      // data block in which the frame starts
    uint8_t blockCount;  // data blocks the frame touches
    uint8_t flag;        // 0 key frame, 1 indexed through the special flag
    uint32_t offset;     // of the frame head in the block's payload
    uint32_t time;       // seconds since 1970
};

struct block_trailer {
    GUID channel;
    uint32_t used; // payload bytes from offset 0
    GUID sectionGuid;
};
#pragma pack(pop)

static_assert(sizeof(rec_file_header) == 56);
static_assert(offsetof(rec_file_header, version) == 4);
static_assert(offsetof(rec_file_header, headerSize) == 6);
static_assert(offsetof(rec_file_header, state) == 7);
static_assert(offsetof(rec_file_header, closeCounter) == 8);
static_assert(offsetof(rec_file_header, kind) == 10);
static_assert(offsetof(rec_file_header, trailerSize) == 11);
static_assert(offsetof(rec_file_header, blockSize) == 12);
static_assert(offsetof(rec_file_header, firstOwnerBlock) == 16);
static_assert(offsetof(rec_file_header, ownerEntrySize) == 17);
static_assert(offsetof(rec_file_header, indexEntrySize) == 18);
static_assert(offsetof(rec_file_header, firstDataBlock) == 19);
static_assert(offsetof(rec_file_header, ownerFirst) == 20);
static_assert(offsetof(rec_file_header, ownerBlocks) == 21);
static_assert(offsetof(rec_file_header, indexFirst) == 22);
static_assert(offsetof(rec_file_header, indexBlocks) == 23);
static_assert(offsetof(rec_file_header, usedBlocks) == 24);
static_assert(offsetof(rec_file_header, badBlocks) == 26);
static_assert(offsetof(rec_file_header, indexEntries) == 28);
static_assert(offsetof(rec_file_header, firstTime) == 32);
static_assert(offsetof(rec_file_header, lastTime) == 36);
static_assert(offsetof(rec_file_header, sectionGuid) == 40);

static_assert(sizeof(keyframe_index_entry) == INDEX_ENTRY_SIZE);
static_assert(offsetof(keyframe_index_entry, block) == 16);
static_assert(offsetof(keyframe_index_entry, blockCount) == 18);
static_assert(offsetof(keyframe_index_entry, flag) == 19);
static_assert(offsetof(keyframe_index_entry, offset) == 20);
static_assert(offsetof(keyframe_index_entry, time) == 24);

static_assert(sizeof(block_trailer) == BLOCK_TRAILER_SIZE);
static_assert(offsetof(block_trailer, used) == 16);
static_assert(offsetof(block_trailer, sectionGuid) == 20);

// Where the tables and data of a section of a given length lie.
struct section_geometry {
    uint32_t blocks;
    uint32_t ownerFirst;
    uint32_t ownerBlocks;
    uint32_t indexFirst;
    uint32_t indexBlocks;
    uint32_t indexCapacity; // entries
    uint32_t firstDataBlock;
    uint32_t dataBlocks;
};

// False when the layout does not fit the header's fields: more than 65,536
// blocks, tables reaching past block 255, or no data block left.
bool ComputeSectionGeometry(uint64_t length, uint32_t blockSize, uint32_t keyframeDensity, section_geometry &out);
// Stores the table positions of a geometry in a header.
void ApplySectionGeometry(const section_geometry &g, rec_file_header &h);

// A zeroed header with the fixed fields and the current block size.
void InitRecFileHeader(rec_file_header &h);
// Magic, version, sizes and the current block size (the block-size
// parameter) match.
bool IsValidRecFileHeader(const rec_file_header &h);
