// An item area of the record database (detail logs, record logs, tags):
//
//   0                     header region, one sector: item_area_header
//   header region         bitmap region, 1 MiB: uint64 words, bit s mod 64 of
//                         word s / 64 set while slot s holds an item
//   header region + 1 MiB slots of slotSize bytes
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t ITEM_AREA_HEADER_SIZE = 36;
constexpr uint32_t ITEM_AREA_MAGIC = 2324;
constexpr uint32_t ITEM_AREA_VERSION = 3;
constexpr uint32_t ITEM_BITMAP_REGION = 1024 * 1024;

#pragma pack(push, 1)
struct item_area_header {
    uint32_t headerRegionSize; // 36 extended to whole sectors
    uint32_t headerSize;       // 36
    uint32_t magic;            // 2324
    uint32_t version;          // 3
    uint32_t slotOffset;       // slot 0 from the area start
    uint32_t itemSize;
    uint32_t slotSize;
    uint32_t bitmapBytes;      // bitmap words * 8 extended to whole sectors
    uint32_t bitmapWords;
};
#pragma pack(pop)

static_assert(sizeof(item_area_header) == ITEM_AREA_HEADER_SIZE);
static_assert(offsetof(item_area_header, headerSize) == 4);
static_assert(offsetof(item_area_header, magic) == 8);
static_assert(offsetof(item_area_header, version) == 12);
static_assert(offsetof(item_area_header, slotOffset) == 16);
static_assert(offsetof(item_area_header, itemSize) == 20);
static_assert(offsetof(item_area_header, slotSize) == 24);
static_assert(offsetof(item_area_header, bitmapBytes) == 28);
static_assert(offsetof(item_area_header, bitmapWords) == 32);

// The header a new area of areaSize bytes gets; false when the area cannot
// hold the header and bitmap regions.
bool BuildItemAreaHeader(uint32_t areaSize, uint32_t itemSize, uint32_t slotSize, uint32_t sectorSize,
                         item_area_header &out);
// The header names this kind of area (it was written by a formatter).
bool IsItemAreaHeaderOf(const item_area_header &h, uint32_t itemSize, uint32_t slotSize);
// Its geometry fits an area of areaSize bytes and a one-sector header.
bool ItemAreaHeaderFits(const item_area_header &h, uint32_t areaSize, uint32_t sectorSize);
// The first field of the header that does not fit (as ItemAreaHeaderFits
// judges), named for a trace ("bitmap word count"), with its value; a null
// name when it fits.
struct item_area_misfit {
    const char *field;
    uint32_t value;
};
item_area_misfit ItemAreaHeaderMisfit(const item_area_header &h, uint32_t areaSize, uint32_t sectorSize);
// The largest area of slotSize slots that a bitmap region can map.
uint32_t LargestItemArea(uint32_t slotSize, uint32_t sectorSize);
