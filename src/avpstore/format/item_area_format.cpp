#include "avpstore/format/item_area_format.h"

#include "avpstore/format/info_block_format.h"

#include <cstring>

bool BuildItemAreaHeader(uint32_t areaSize, uint32_t itemSize, uint32_t slotSize, uint32_t sectorSize,
                         item_area_header &out)
{
    std::memset(&out, 0, sizeof(out));
    if (sectorSize == 0 || slotSize == 0)
        return false;
    uint64_t region = RoundToSectors(ITEM_AREA_HEADER_SIZE, sectorSize);
    uint64_t slotOffset = region + ITEM_BITMAP_REGION;
    if (areaSize < slotOffset)
        return false;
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
    if (h.headerRegionSize != RoundToSectors(ITEM_AREA_HEADER_SIZE, sectorSize))
        return false;
    if (uint64_t(h.slotOffset) != uint64_t(h.headerRegionSize) + ITEM_BITMAP_REGION)
        return false;
    if (h.slotSize == 0 || h.bitmapBytes > ITEM_BITMAP_REGION || uint64_t(h.bitmapWords) * 8 > h.bitmapBytes)
        return false;
    uint64_t slotsEnd = h.slotOffset + uint64_t(h.bitmapWords) * 64 * h.slotSize;
    return slotsEnd <= areaSize;
}
