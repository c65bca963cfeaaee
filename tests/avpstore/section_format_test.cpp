// Section geometry, header validity and the read block's consume offset.
#include "avpstore/base/avp_parameter.h"
#include "avpstore/io/block_buffer.h"
#include "avpstore/format/section_format.h"
#include "common/xml_document.h"

#include <gtest/gtest.h>

#include <functional>

namespace section_format_test {

namespace {

// One row of the table below: a section length in bytes and the layout it must give. The rows fill
// it by position, so the order of the fields matters.
struct GeometryCase {
    uint64_t length;
    uint32_t blocks, ownerBlocks, indexBlocks, indexCapacity, firstData, dataBlocks;
};

TEST(SectionGeometry, DefaultParametersGiveTheDocumentedLayouts)
{
    // The index needs one 28-byte entry per 16 KiB of length, rounded up to whole blocks, and the
    // capacity is what those blocks hold. For 1 GiB, 65536 entries take 3.5 blocks, so 4 are laid
    // out with room for 74898. The 1000 odd bytes of the last row add no block, but call for entry
    // 131073, which pushes the index from 7 blocks to 8.
    const GeometryCase cases[] = {
        {2ull << 30, 4096, 1, 7, 131072, 9, 4087},      // backup section file
        {8ull << 30, 16384, 1, 28, 524288, 30, 16354},  // recorder section
        {1ull << 30, 2048, 1, 4, 74898, 6, 2042},
        {32ull << 30, 65536, 2, 112, 2097152, 115, 65421}, // the largest
        {(2ull << 30) + 1000, 4096, 1, 8, 149796, 10, 4086}, // the index follows the length
    };
    for (const GeometryCase &c : cases) {
        SCOPED_TRACE(c.length);
        section_geometry g{};
        ASSERT_TRUE(ComputeSectionGeometry(c.length, 512 * 1024, 16 * 1024, g));
        EXPECT_EQ(g.blocks, c.blocks);
        EXPECT_EQ(g.ownerFirst, 1u);
        EXPECT_EQ(g.ownerBlocks, c.ownerBlocks);
        EXPECT_EQ(g.indexFirst, 1 + c.ownerBlocks);
        EXPECT_EQ(g.indexBlocks, c.indexBlocks);
        EXPECT_EQ(g.indexCapacity, c.indexCapacity);
        // Block 0 is the header, so data starts at 1 + owner blocks + index blocks: 1 + 1 + 7 = 9
        // for 2 GiB, leaving 4096 - 9 = 4087.
        EXPECT_EQ(g.firstDataBlock, c.firstData);
        EXPECT_EQ(g.dataBlocks, c.dataBlocks);
    }
}

TEST(SectionGeometry, LayoutsThatDoNotFitTheHeaderAreRejected)
{
    section_geometry g{};
    // One block more than the 16-bit counts can number.
    EXPECT_FALSE(ComputeSectionGeometry((32ull << 30) + 512 * 1024, 512 * 1024, 16 * 1024, g));
    // The 8 GiB default section with 64 KiB blocks (a parameter file could ask for it).
    EXPECT_FALSE(ComputeSectionGeometry(8ull << 30, 64 * 1024, 16 * 1024, g));
    // Tables past block 255: a dense index.
    EXPECT_FALSE(ComputeSectionGeometry(8ull << 30, 512 * 1024, 1024, g));
    // No data block left, block smaller than its header, no density.
    EXPECT_FALSE(ComputeSectionGeometry(2 * 512 * 1024, 512 * 1024, 16 * 1024, g));
    EXPECT_FALSE(ComputeSectionGeometry(2ull << 30, 32, 16 * 1024, g));
    // The density divides the length, so zero must be turned down before the index is sized.
    EXPECT_FALSE(ComputeSectionGeometry(2ull << 30, 512 * 1024, 0, g));
}

rec_file_header ValidHeader()
{
    // Nothing is set here, so the check relies on InitRecFileHeader to fill each field it reads.
    rec_file_header h;
    InitRecFileHeader(h);
    return h;
}

TEST(RecFileHeader, EveryFixedFieldAndTheBlockSizeDecide)
{
    EXPECT_TRUE(IsValidRecFileHeader(ValidHeader()));
    // Each entry spoils a single field. The 256 KiB one counts as wrong only while
    // CAVPParameter::BlockSize holds another value.
    const std::function<void(rec_file_header &)> breaks[] = {
        [](rec_file_header &h) { h.magic ^= 1; },      [](rec_file_header &h) { h.version = 2; },
        [](rec_file_header &h) { h.headerSize = 55; }, [](rec_file_header &h) { h.trailerSize = 35; },
        [](rec_file_header &h) { h.ownerEntrySize = 15; }, [](rec_file_header &h) { h.indexEntrySize = 27; },
        [](rec_file_header &h) { h.firstOwnerBlock = 2; }, [](rec_file_header &h) { h.blockSize = 256 * 1024; },
    };
    for (const auto &brk : breaks) {
        // A fresh header each round, so that a refusal comes from this break and not from an
        // earlier one.
        rec_file_header h = ValidHeader();
        brk(h);
        EXPECT_FALSE(IsValidRecFileHeader(h));
    }
}

TEST(ReadBlock, ConsumeCountsDownTheTrailer)
{
    CReadBlock block;
    ASSERT_TRUE(block.IsValid());
    EXPECT_EQ(block.Size(), int(CAVPParameter::BlockSize));
    EXPECT_EQ(reinterpret_cast<uint8_t *>(block.Trailer()), block.Data() + block.Size() - 36);
    block.Trailer()->used = 1000;
    block.Consume(0); // to the current offset: nothing changes
    EXPECT_EQ(block.Trailer()->used, 1000u);
    // The argument is an offset from the start of the block, not a byte count: moving from 0 to
    // 300 takes 300 off the 1000 used.
    block.Consume(300);
    EXPECT_EQ(block.ConsumeOffset(), 300u);
    EXPECT_EQ(block.Trailer()->used, 700u);
    block.Consume(100); // backwards: refused
    block.Consume(block.Size()); // into the trailer: refused
    EXPECT_EQ(block.ConsumeOffset(), 300u);
    EXPECT_EQ(block.Trailer()->used, 700u);
}

} // namespace

namespace {

TEST(AVPParameter, XmlReplacesDefaultsAndBigSectionsAreRefused)
{
    CAVPParameter::ResetDefaults();
    CXmlDocument doc("<AVPStoreConfig><AVPParamer><BlockSize>256</BlockSize><KeyframeDensity>8</KeyframeDensity>"
                     "<MaxReadBlockNumber>0</MaxReadBlockNumber><FileSectionLen>4096</FileSectionLen>"
                     "<TaskBlockNumber>x</TaskBlockNumber></AVPParamer>"
                     "<recBestQualityLimits><item><resolution>1920x1080</resolution><quality>4096</quality></item>"
                     "<item><resolution>bad</resolution><quality>1</quality></item></recBestQualityLimits>"
                     "</AVPStoreConfig>");
    // The unusable 0 and x do not fail the call; those two parameters keep their defaults.
    EXPECT_TRUE(CAVPParameter::ExplainAVPParameter(doc));
    CAVPParameter::ExplainRECBestQuality(doc);
    EXPECT_EQ(CAVPParameter::BlockSize, 256u * 1024);
    EXPECT_EQ(CAVPParameter::KeyframeDensity, 8u * 1024);
    // Section lengths are given in MiB, block size and density in KiB.
    EXPECT_EQ(CAVPParameter::FileSectionLen, 4ull << 30);
    EXPECT_EQ(CAVPParameter::MaxReadBlockNumber, 96u); // 0 keeps the default
    EXPECT_EQ(CAVPParameter::TaskBlockNumber, 3u);
    EXPECT_EQ(CAVPParameter::BestQuality().size(), 1u);
    // The key is height * 65536 + width.
    EXPECT_EQ(CAVPParameter::BestQuality()[1080 * 65536 + 1920], 4096u);

    // 8 GiB sections of 64 KiB blocks would need 131,072 blocks.
    CXmlDocument big("<AVPStoreConfig><AVPParamer><BlockSize>64</BlockSize></AVPParamer></AVPStoreConfig>");
    // Without this the 4 GiB length would remain, and its 65536 blocks of 64 KiB are a count the
    // geometry accepts.
    CAVPParameter::ResetDefaults();
    EXPECT_FALSE(CAVPParameter::ExplainAVPParameter(big));
    section_geometry g{};
    // The refused block size stays set: with the default 512 KiB, 8 GiB would fit.
    EXPECT_FALSE(ComputeSectionGeometry(CAVPParameter::FileSectionLen, CAVPParameter::BlockSize,
                                        CAVPParameter::KeyframeDensity, g));
    // The parameters are static and outlive the test, so later ones would otherwise run with 64
    // KiB blocks.
    CAVPParameter::ResetDefaults();
}

} // namespace

} // namespace section_format_test
