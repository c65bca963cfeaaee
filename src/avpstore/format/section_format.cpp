/*
 * Works out how a section's blocks divide into header, owner table, key-frame index and data, and
 * fills and checks the header that records it. A geometry is computed first and may be refused.
 * For a new header, InitRecFileHeader must run before ApplySectionGeometry, because it clears the
 * table positions that the latter stores.
 */
#include "avpstore/format/section_format.h"

#include "avpstore/base/avp_parameter.h"

const GUID BAD_BLOCK_GUID = {0x396329DA, 0x4368, 0x48FE, {0x84, 0x0E, 0xAB, 0xED, 0xE0, 0x13, 0xBB, 0xE9}};

namespace {

// Rounds up: 4096 / 1000 gives 5, and 0 gives 0. b must not be 0.
uint64_t CeilDiv(uint64_t a, uint64_t b)
{
    return (a + b - 1) / b;
}

} // namespace

bool ComputeSectionGeometry(uint64_t length, uint32_t blockSize, uint32_t keyframeDensity, section_geometry &out)
{
    // A block must hold the header, which also keeps the divisors below from being 0.
    if (blockSize < REC_FILE_HEADER_SIZE || keyframeDensity == 0)
        return false;
    uint64_t blocks = length / blockSize;
    if (blocks > MAX_SECTION_BLOCKS)
        return false;
    // 28 * length cannot overflow: length is below 65,537 blocks of 4 GiB.
    uint64_t ownerBlocks = CeilDiv(blocks * OWNER_ENTRY_SIZE, blockSize);
    // Room for one entry per keyframeDensity bytes. With 256 MiB, 1 MiB blocks and a density of
    // 65,536: 256 blocks, 4096 entries in 1 index block, 1 owner block, data from block 3.
    uint64_t indexBlocks = CeilDiv(INDEX_ENTRY_SIZE * length / keyframeDensity, blockSize);
    uint64_t firstData = FIRST_OWNER_BLOCK + ownerBlocks + indexBlocks;
    // The header keeps these block numbers in single bytes.
    if (firstData > 0xFF || firstData >= blocks)
        return false;
    out.blocks = static_cast<uint32_t>(blocks);
    out.ownerFirst = FIRST_OWNER_BLOCK;
    out.ownerBlocks = static_cast<uint32_t>(ownerBlocks);
    out.indexFirst = static_cast<uint32_t>(FIRST_OWNER_BLOCK + ownerBlocks);
    out.indexBlocks = static_cast<uint32_t>(indexBlocks);
    out.indexCapacity = static_cast<uint32_t>(uint64_t(blockSize) * indexBlocks / INDEX_ENTRY_SIZE);
    out.firstDataBlock = static_cast<uint32_t>(firstData);
    out.dataBlocks = static_cast<uint32_t>(blocks - firstData);
    return true;
}

void ApplySectionGeometry(const section_geometry &g, rec_file_header &h)
{
    // The casts lose nothing for a geometry that ComputeSectionGeometry accepted, as its
    // firstDataBlock is at most 255.
    h.firstOwnerBlock = FIRST_OWNER_BLOCK;
    h.ownerFirst = static_cast<uint8_t>(g.ownerFirst);
    h.ownerBlocks = static_cast<uint8_t>(g.ownerBlocks);
    h.indexFirst = static_cast<uint8_t>(g.indexFirst);
    h.indexBlocks = static_cast<uint8_t>(g.indexBlocks);
    h.firstDataBlock = static_cast<uint8_t>(g.firstDataBlock);
}

void InitRecFileHeader(rec_file_header &h)
{
    h = rec_file_header{};
    h.magic = REC_FILE_MAGIC;
    h.version = REC_FILE_VERSION;
    h.headerSize = REC_FILE_HEADER_SIZE;
    h.trailerSize = BLOCK_TRAILER_SIZE;
    h.blockSize = CAVPParameter::BlockSize;
    h.firstOwnerBlock = FIRST_OWNER_BLOCK;
    h.ownerEntrySize = OWNER_ENTRY_SIZE;
    h.indexEntrySize = INDEX_ENTRY_SIZE;
}

bool IsValidRecFileHeader(const rec_file_header &h)
{
    // Table positions, counts and state are not checked here, so readers of the tables must bound
    // them.
    return h.magic == REC_FILE_MAGIC && h.version == REC_FILE_VERSION && h.headerSize == REC_FILE_HEADER_SIZE &&
           h.trailerSize == BLOCK_TRAILER_SIZE && h.ownerEntrySize == OWNER_ENTRY_SIZE &&
           h.indexEntrySize == INDEX_ENTRY_SIZE && h.firstOwnerBlock == FIRST_OWNER_BLOCK &&
           h.blockSize == CAVPParameter::BlockSize;
}
