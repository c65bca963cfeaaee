// Intra streams without loop filters decode bit-exactly: every picture of
// the A rows of the stream table equals the encoder's reconstruction and
// ffmpeg's decoding, in both output orders and whatever the input chunks.
// The other rows decode without error.
#include "annexb.h"
#include "hevc_harness.h"
#include "stream_decode.h"
#include "stream_table.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace intra_streams_test {

using namespace hevctest;

namespace {

bool IntraRow(const std::string &row)
{
    return row.rfind("a", 0) == 0;
}

TEST(IntraStreams, RowsADecodeBitExactly)
{
    std::mt19937 rng(4121);
    int rows = 0;
    for (const std::string &row : StreamTableRows()) {
        if (!IntraRow(row))
            continue;
        SCOPED_TRACE(row);
        ++rows;
        const std::vector<uint8_t> stream = ReadBytes(StreamTableFile(row, ".hevc"));
        const std::vector<uint8_t> recon = ReadBytes(StreamTableFile(row, ".yuv"));
        const std::string ffmpeg = kivotest::RunCommand("ffmpeg -v error -i '" + StreamTableFile(row, ".hevc") +
                                                        "' -f rawvideo -pix_fmt yuv420p - 2>/dev/null");
        ASSERT_EQ(AsBytes(ffmpeg), recon) << "the encoder's and ffmpeg's pictures differ";
        const std::function<size_t(size_t)> chunkings[] = {
            [&](size_t) { return stream.size(); },
            [&](size_t) { return size_t(rng() % 700) + 1; },
        };
        for (int32_t order : {HEVCD_DECODE_ORDER, HEVCD_DISPLAY_ORDER})
            for (size_t c = 0; c < std::size(chunkings); ++c) {
                const Decoded d = Decode(stream, order, chunkings[c]);
                EXPECT_TRUE(d.errors.empty()) << "order " << order << " chunking " << c;
                EXPECT_EQ(FirstDifference(d.frames, recon), "") << "order " << order << " chunking " << c;
            }
    }
    EXPECT_GT(rows, 0);
}

// The second picture's slice loses the end of its data: that picture fails
// and is not handed out, and the third decodes as before.
TEST(IntraStreams, FailedSliceDropsOnlyItsPicture)
{
    const std::string row = "a1_default";
    const std::vector<uint8_t> recon = ReadBytes(StreamTableFile(row, ".yuv"));
    std::vector<SeenNal> units = SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc")));
    Bytes stream;
    int slices = 0;
    for (SeenNal u : units) {
        if (u.type < 32 && slices++ == 1)
            u.payload.resize(u.payload.size() / 3);
        AppendNal(stream, u, true);
    }
    ASSERT_EQ(slices, 3);
    const Decoded d = Decode(stream, HEVCD_DECODE_ORDER, [&](size_t) { return stream.size(); });
    EXPECT_EQ(d.errors, std::vector<HEVCD_ERROR>{0xF0404006u});
    ASSERT_EQ(d.frames.size(), 2u);
    const size_t size = recon.size() / 3;
    EXPECT_TRUE(std::equal(d.frames[0].yuv.begin(), d.frames[0].yuv.end(), recon.begin()));
    EXPECT_TRUE(std::equal(d.frames[1].yuv.begin(), d.frames[1].yuv.end(), recon.begin() + ptrdiff_t(2 * size)));
}

TEST(IntraStreams, OtherRowsDecodeWithoutError)
{
    for (const std::string &row : StreamTableRows()) {
        if (IntraRow(row) || row.rfind("r_", 0) == 0)
            continue;
        SCOPED_TRACE(row);
        const Decoded d = Decode(ReadBytes(StreamTableFile(row, ".hevc")), HEVCD_DISPLAY_ORDER,
                                 [](size_t) { return size_t(4096); });
        EXPECT_TRUE(d.errors.empty());
        EXPECT_FALSE(d.frames.empty());
    }
}

} // namespace

} // namespace intra_streams_test
