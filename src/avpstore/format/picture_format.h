// Picture files: the snapshots of a recorder disk, in 128 KiB blocks from a
// base offset.
//
//   block 0              picture_file_header (48 bytes), rest zero
//   GUID table           one GUID per data block: the picture owning it,
//                        GUID_NULL when free
//   index                picture_index_entry (172 bytes) per picture in
//                        use, earliest first
//   data blocks          a picture's bytes from offset 0 (at most 131,052),
//                        then picture_chunk_trailer in the last 20 bytes
#pragma once

#include "kivo_types.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t PICTURE_FILE_MAGIC = 0x4C464B42; // "BKFL"
constexpr uint8_t PICTURE_FILE_VERSION = 4;
constexpr uint8_t PICTURE_HEADER_SIZE = 48;
constexpr uint8_t PICTURE_TRAILER_SIZE = 20;
constexpr uint32_t PICTURE_BLOCK_SIZE = 0x20000;
constexpr uint8_t PICTURE_GUID_ENTRY_SIZE = 16;
constexpr uint8_t PICTURE_INDEX_ENTRY_SIZE = 172;
constexpr uint32_t PICTURE_CHUNK_PAYLOAD = PICTURE_BLOCK_SIZE - PICTURE_TRAILER_SIZE; // 131,052
constexpr uint32_t PICTURE_NAME_SIZE = 128;

enum PICTURE_FILE_STATE : uint8_t {
    PICTURE_FILE_UNUSED = 0,
    PICTURE_FILE_IN_USE = 1,
    PICTURE_FILE_FULL = 2,
};

#pragma pack(push, 1)
struct picture_file_header {
    uint32_t magic;
    uint8_t version;
    uint8_t headerSize;
    uint8_t trailerSize;
    uint8_t reserved0;
    uint8_t state; // PICTURE_FILE_STATE
    uint8_t reserved1;
    int16_t openCount;
    uint32_t blockSize;
    uint8_t guidEntrySize;
    uint8_t indexEntrySize;
    uint16_t firstDataBlock;
    uint8_t guidFirst;
    uint8_t reserved2;
    uint8_t indexFirst;
    uint8_t indexBlocks;
    uint32_t dataBlocks;
    uint32_t entries;
    uint32_t earliest; // seconds since 1970; 0 when empty
    uint32_t latest;
    uint64_t length; // bytes of the file from its base
};

struct picture_index_entry {
    GUID picture;
    GUID channel;
    uint16_t chunks;
    uint8_t kind;
    uint8_t flag; // 1
    char name[PICTURE_NAME_SIZE];
    uint64_t time; // FILETIME
};

struct picture_chunk_trailer {
    uint32_t used;
    GUID picture;
};
#pragma pack(pop)

static_assert(sizeof(picture_file_header) == PICTURE_HEADER_SIZE);
static_assert(offsetof(picture_file_header, state) == 8);
static_assert(offsetof(picture_file_header, openCount) == 10);
static_assert(offsetof(picture_file_header, blockSize) == 12);
static_assert(offsetof(picture_file_header, guidEntrySize) == 16);
static_assert(offsetof(picture_file_header, indexEntrySize) == 17);
static_assert(offsetof(picture_file_header, firstDataBlock) == 18);
static_assert(offsetof(picture_file_header, guidFirst) == 20);
static_assert(offsetof(picture_file_header, indexFirst) == 22);
static_assert(offsetof(picture_file_header, indexBlocks) == 23);
static_assert(offsetof(picture_file_header, dataBlocks) == 24);
static_assert(offsetof(picture_file_header, entries) == 28);
static_assert(offsetof(picture_file_header, earliest) == 32);
static_assert(offsetof(picture_file_header, latest) == 36);
static_assert(offsetof(picture_file_header, length) == 40);
static_assert(sizeof(picture_index_entry) == PICTURE_INDEX_ENTRY_SIZE);
static_assert(offsetof(picture_index_entry, chunks) == 32);
static_assert(offsetof(picture_index_entry, kind) == 34);
static_assert(offsetof(picture_index_entry, flag) == 35);
static_assert(offsetof(picture_index_entry, name) == 36);
static_assert(offsetof(picture_index_entry, time) == 164);
static_assert(sizeof(picture_chunk_trailer) == PICTURE_TRAILER_SIZE);

// The fixed fields and the recorded length match, and the tables and data
// blocks the header places lie within that length, in order.
bool IsValidPictureHeader(const picture_file_header &h, uint64_t recordedLength);
// Blocks the GUID table of a header takes.
uint32_t PictureGuidBlocks(const picture_file_header &h);
// Entries the index blocks of a header hold.
uint32_t PictureIndexCapacity(const picture_file_header &h);
