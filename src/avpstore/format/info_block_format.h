// The record database: on a recorder's disk the info area of a partition, in
// a backup folder the file RecordDB.dat. Offsets are from its base.
//
//   0       header region (4096 bytes): info_block_header (220 bytes),
//           info_creation_stamp (20 bytes), zeros
//   areas   six info_area_desc: 0 the section table (section_record in
//           32-byte slots), 1 detail logs, 2 record logs, 3 tags (item
//           areas, item_area_format.h), 4 and 5 unused
#pragma once

#include "kivo_types.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t INFO_BLOCK_HEADER_SIZE = 220;
constexpr uint32_t INFO_BLOCK_VERSION = 1;
constexpr uint32_t INFO_SECTOR_SIZE = 512;
constexpr uint32_t INFO_HEADER_REGION = 4096;
constexpr uint32_t INFO_AREA_COUNT = 6;
constexpr uint32_t SECTION_RECORD_SIZE = 32;

enum INFO_AREA : uint32_t {
    INFO_AREA_SECTIONS = 0,
    INFO_AREA_DETAIL_LOGS = 1,
    INFO_AREA_RECORD_LOGS = 2,
    INFO_AREA_TAGS = 3,
};

extern const GUID INFO_BLOCK_GUID; // {10042B15-D1BA-4232-9DC1-A66FD28A8DCC}
extern const GUID BACKUP_DB_GUID;  // {6BB5F3C5-BDA1-4DFB-A9F2-7B79D51269D7}

#pragma pack(push, 1)
struct info_area_desc {
    uint64_t offset;       // from the base
    uint32_t size;         // bytes
    uint64_t secondOffset; // second copy (section table only); 0 for none
};

struct info_block_header {
    uint32_t headerSize; // 220
    GUID magic;          // INFO_BLOCK_GUID
    uint32_t version;    // 1
    GUID database;
    uint32_t sectorSize; // 512
    uint64_t baseOffset;
    uint32_t headerRegionSize;
    uint64_t reserved0;
    info_area_desc areas[INFO_AREA_COUNT];
    uint64_t firstSectionOffset;
    uint64_t sectionLength;
    uint64_t lastSectionLength;
    uint32_t sectionCount;
    uint32_t reserved1;
    uint32_t reserved2;
};

struct info_creation_stamp {
    uint32_t one0;
    uint32_t one1;
    uint32_t zero;
    uint32_t date; // 20170523
    uint32_t created; // seconds since 1970
};

struct section_record {
    uint32_t index;
    uint32_t firstTime; // seconds since 1970
    uint32_t lastTime;
    uint32_t kind;
    uint8_t state; // SECTION_STATE
    uint8_t badBlocks; // non-zero when the section has bad blocks
    uint16_t closeCounter;
    uint8_t zero[12];
};
#pragma pack(pop)

static_assert(sizeof(info_area_desc) == 20);
static_assert(offsetof(info_area_desc, size) == 8);
static_assert(offsetof(info_area_desc, secondOffset) == 12);

static_assert(sizeof(info_block_header) == INFO_BLOCK_HEADER_SIZE);
static_assert(offsetof(info_block_header, magic) == 4);
static_assert(offsetof(info_block_header, version) == 20);
static_assert(offsetof(info_block_header, database) == 24);
static_assert(offsetof(info_block_header, sectorSize) == 40);
static_assert(offsetof(info_block_header, baseOffset) == 44);
static_assert(offsetof(info_block_header, headerRegionSize) == 52);
static_assert(offsetof(info_block_header, reserved0) == 56);
static_assert(offsetof(info_block_header, areas) == 64);
static_assert(offsetof(info_block_header, firstSectionOffset) == 184);
static_assert(offsetof(info_block_header, sectionLength) == 192);
static_assert(offsetof(info_block_header, lastSectionLength) == 200);
static_assert(offsetof(info_block_header, sectionCount) == 208);
static_assert(offsetof(info_block_header, reserved1) == 212);
static_assert(offsetof(info_block_header, reserved2) == 216);

static_assert(sizeof(info_creation_stamp) == 20);

static_assert(sizeof(section_record) == SECTION_RECORD_SIZE);
static_assert(offsetof(section_record, firstTime) == 4);
static_assert(offsetof(section_record, lastTime) == 8);
static_assert(offsetof(section_record, kind) == 12);
static_assert(offsetof(section_record, state) == 16);
static_assert(offsetof(section_record, badBlocks) == 17);
static_assert(offsetof(section_record, closeCounter) == 18);
static_assert(offsetof(section_record, zero) == 20);

// One section as the engine lists it; read from a table, the source is zero
// and the caller fills it in.
struct section_summary {
    GUID source;
    uint32_t index;
    uint32_t firstTime;
    uint32_t lastTime;
    uint32_t kind;
    uint8_t state;
    uint8_t badBlocks;
    uint16_t closeCounter;
};

// Size, magic, version and sector size match.
bool IsValidInfoBlockHeader(const info_block_header &h);
// x extended to whole sectors.
inline uint64_t RoundToSectors(uint64_t x, uint32_t sector)
{
    return (x + sector - 1) / sector * sector;
}
