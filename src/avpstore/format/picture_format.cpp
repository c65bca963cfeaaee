/*
 * Works out how much a picture file's tables take and hold, and uses both to judge whether a
 * header is consistent.
 */
#include "avpstore/format/picture_format.h"

uint32_t PictureGuidBlocks(const picture_file_header &h)
{
    // Rounded up: 8,192 data blocks fill one table block, 8,193 need two.
    return static_cast<uint32_t>((uint64_t(h.dataBlocks) * PICTURE_GUID_ENTRY_SIZE + PICTURE_BLOCK_SIZE - 1) /
                                 PICTURE_BLOCK_SIZE);
}

uint32_t PictureIndexCapacity(const picture_file_header &h)
{
    // Rounded down: one index block holds 762 entries, with 8 bytes over.
    return static_cast<uint32_t>(uint64_t(h.indexBlocks) * PICTURE_BLOCK_SIZE / PICTURE_INDEX_ENTRY_SIZE);
}

bool IsValidPictureHeader(const picture_file_header &h, uint64_t recordedLength)
{
    if (h.magic != PICTURE_FILE_MAGIC || h.version != PICTURE_FILE_VERSION || h.headerSize != PICTURE_HEADER_SIZE ||
        h.trailerSize != PICTURE_TRAILER_SIZE || h.blockSize != PICTURE_BLOCK_SIZE ||
        h.guidEntrySize != PICTURE_GUID_ENTRY_SIZE || h.indexEntrySize != PICTURE_INDEX_ENTRY_SIZE ||
        h.length != recordedLength)
        return false;
    // Tables after the header block and before the data, data within the file.
    uint64_t guidEnd = uint64_t(h.guidFirst) + PictureGuidBlocks(h);
    uint64_t indexEnd = uint64_t(h.indexFirst) + h.indexBlocks;
    uint64_t dataEnd = uint64_t(h.firstDataBlock) + h.dataBlocks;
    // Each region may begin right where the one before ends, or leave a gap; block 0 stays the
    // header's.
    return h.guidFirst >= 1 && h.dataBlocks > 0 && h.indexBlocks > 0 && h.indexFirst >= guidEnd &&
           h.firstDataBlock >= indexEnd && dataEnd * PICTURE_BLOCK_SIZE <= h.length &&
           h.entries <= PictureIndexCapacity(h);
}
