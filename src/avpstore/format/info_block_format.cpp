/*
 * Holds the two GUID values and checks a header's fixed fields.
 */
#include "avpstore/format/info_block_format.h"

#include "common/guid_text.h"

const GUID INFO_BLOCK_GUID = {0x10042B15, 0xD1BA, 0x4232, {0x9D, 0xC1, 0xA6, 0x6F, 0xD2, 0x8A, 0x8D, 0xCC}};
const GUID BACKUP_DB_GUID = {0x6BB5F3C5, 0xBDA1, 0x4DFB, {0xA9, 0xF2, 0x7B, 0x79, 0xD5, 0x12, 0x69, 0xD7}};

bool IsValidInfoBlockHeader(const info_block_header &h)
{
    // A match says nothing about area offsets, sizes or section counts.
    return h.headerSize == INFO_BLOCK_HEADER_SIZE && h.magic == INFO_BLOCK_GUID && h.version == INFO_BLOCK_VERSION &&
           h.sectorSize == INFO_SECTOR_SIZE;
}
