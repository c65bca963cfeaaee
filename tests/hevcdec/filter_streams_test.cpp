// Streams with the loop filters on decode bit-exactly: the intra B rows of
// the stream table against the encoder's reconstruction and ffmpeg, the
// P and B picture rows (strengths from motion) against ffmpeg.
#include "stream_decode.h"
#include "stream_table.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace hevctest;

namespace {

std::vector<uint8_t> FfmpegPictures(const std::string &row)
{
    int status = -1;
    const std::string out = kivotest::RunCommand("ffmpeg -nostdin -loglevel error -i '" +
                                                     StreamTableFile(row, ".hevc") +
                                                     "' -vsync passthrough -f rawvideo -pix_fmt yuv420p -",
                                                 &status);
    EXPECT_EQ(status, 0) << "ffmpeg failed on " << row;
    return AsBytes(out);
}

bool StartsWith(const std::string &s, const char *prefix)
{
    return s.rfind(prefix, 0) == 0;
}

bool EndsWith(const std::string &s, const std::string &suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// CTBs of 16, 32 and 64, widths and heights that are not multiples of the
// CTB, slices, deblocking offsets, SAO alone, deblocking alone, lossless
// and lossless CUs (whose samples both filters must leave alone), PCM-free
// QP extremes and chroma QP offsets.
TEST(FilterStreams, RowsBDecodeBitExactly)
{
    std::mt19937 rng(4242);
    int rows = 0;
    for (const std::string &row : StreamTableRows()) {
        if (!StartsWith(row, "b"))
            continue;
        SCOPED_TRACE(row);
        ++rows;
        const std::vector<uint8_t> stream = ReadBytes(StreamTableFile(row, ".hevc"));
        const std::vector<uint8_t> recon = ReadBytes(StreamTableFile(row, ".yuv"));
        ASSERT_EQ(FfmpegPictures(row), recon) << "the encoder's and ffmpeg's pictures differ";
        const Decoded whole = Decode(stream, HEVCD_DISPLAY_ORDER, [&](size_t) { return stream.size(); });
        EXPECT_TRUE(whole.errors.empty());
        EXPECT_EQ(FirstDifference(whole.frames, recon), "");
        const Decoded pieces = Decode(stream, HEVCD_DECODE_ORDER, [&](size_t) { return size_t(rng() % 700) + 1; });
        EXPECT_TRUE(pieces.errors.empty());
        EXPECT_EQ(FirstDifference(pieces.frames, recon), "") << "in pieces";
    }
    EXPECT_GE(rows, 10);
}

TEST(FilterStreams, PAndBPictureRowsMatchFfmpeg)
{
    int rows = 0;
    for (const std::string &row : StreamTableRows()) {
        if (!(StartsWith(row, "c") || StartsWith(row, "d")) || EndsWith(row, "_no_filters"))
            continue;
        SCOPED_TRACE(row);
        ++rows;
        const Decoded d = Decode(ReadBytes(StreamTableFile(row, ".hevc")), HEVCD_DISPLAY_ORDER,
                                 [](size_t) { return size_t(4096); });
        EXPECT_TRUE(d.errors.empty());
        EXPECT_EQ(FirstDifference(d.frames, FfmpegPictures(row)), "");
    }
    EXPECT_GE(rows, 10);
}

} // namespace
