/*
 * Lays out the header of an item area and checks a stored one against the space it has. Building
 * derives the slot offset and bitmap size from the area size; the misfit check works through the
 * same sums from the header's own fields and stops at the first that fails.
 */
#include "avpstore/format/item_area_format.h"

#include "avpstore/format/info_block_format.h"

#include <algorithm>
#include <cstring>

bool BuildItemAreaHeader(uint32_t areaSize, uint32_t itemSize, uint32_t slotSize, uint32_t sectorSize,
                         item_area_header &out)
{
    std::memset(&out, 0, sizeof(out));
    // Both are divisors below; out is already zeroed when this fails.
    if (sectorSize == 0 || slotSize == 0)
        return false;
    uint64_t region = RoundToSectors(ITEM_AREA_HEADER_SIZE, sectorSize);
    uint64_t slotOffset = region + ITEM_BITMAP_REGION;
    if (areaSize < slotOffset)
        return false;
    // Only whole groups of 64 slots count: room for 200 slots gives 3 words, so 192 are used, and
    // with 512-byte sectors the 24 bitmap bytes round up to 512.
    uint64_t words = (areaSize - slotOffset) / slotSize / 64;
    uint64_t bitmapBytes = RoundToSectors(words * 8, sectorSize);
    if (bitmapBytes > ITEM_BITMAP_REGION)
        return false;
    out.headerRegionSize = static_cast<uint32_t>(region);
    out.headerSize = ITEM_AREA_HEADER_SIZE;
    out.magic = ITEM_AREA_MAGIC;
    out.version = ITEM_AREA_VERSION;
    out.slotOffset = static_cast<uint32_t>(slotOffset);
    out.itemSize = itemSize;
    out.slotSize = slotSize;
    out.bitmapBytes = static_cast<uint32_t>(bitmapBytes);
    out.bitmapWords = static_cast<uint32_t>(words);
    return true;
}

bool IsItemAreaHeaderOf(const item_area_header &h, uint32_t itemSize, uint32_t slotSize)
{
    return h.headerSize == ITEM_AREA_HEADER_SIZE && h.magic == ITEM_AREA_MAGIC && h.version == ITEM_AREA_VERSION &&
           h.itemSize == itemSize && h.slotSize == slotSize;
}

bool ItemAreaHeaderFits(const item_area_header &h, uint32_t areaSize, uint32_t sectorSize)
{
    return ItemAreaHeaderMisfit(h, areaSize, sectorSize).field == nullptr;
}

item_area_misfit ItemAreaHeaderMisfit(const item_area_header &h, uint32_t areaSize, uint32_t sectorSize)
{
    if (h.headerRegionSize != RoundToSectors(ITEM_AREA_HEADER_SIZE, sectorSize))
        return {"header region size", h.headerRegionSize};
    if (uint64_t(h.slotOffset) != uint64_t(h.headerRegionSize) + ITEM_BITMAP_REGION)
        return {"slot-0 offset", h.slotOffset};
    if (h.slotSize == 0)
        return {"slot size", h.slotSize};
    if (h.bitmapBytes > ITEM_BITMAP_REGION)
        return {"bitmap byte count", h.bitmapBytes};
    uint64_t slotsEnd = h.slotOffset + uint64_t(h.bitmapWords) * 64 * h.slotSize;
    // A huge word count could wrap slotsEnd, but the first test then fails; counts that pass it
    // are at most 131,072, too few to wrap.
    if (uint64_t(h.bitmapWords) * 8 > h.bitmapBytes || slotsEnd > areaSize)
        return {"bitmap word count", h.bitmapWords};
    return {nullptr, 0};
}

uint32_t LargestItemArea(uint32_t slotSize, uint32_t sectorSize)
{
    const uint64_t words = ITEM_BITMAP_REGION / 8;
    const uint64_t largest =
        RoundToSectors(ITEM_AREA_HEADER_SIZE, sectorSize) + ITEM_BITMAP_REGION + words * 64 * slotSize;
    // The region maps 8,388,608 slots, so from 512-byte slots on the sum passes 32 bits and is
    // capped.
    return static_cast<uint32_t>(std::min<uint64_t>(largest, UINT32_MAX));
}
