// Streams whose headers tools/hevc_rewrite.py rewrote (other parameter-set
// ids, extra slice header bits, header extensions, pic_output_flag, BLA
// pictures, deblocking overrides, chroma QP offsets, inserted units the
// decoder must pass over, ...) decode exactly as ffmpeg decodes them, in
// display order and, put into coding order, in decode order. Where ffmpeg
// and dec265 part ways, the case names the decoder that follows the rules.
#include "annexb.h"
#include "slice_trace.h"
#include "stream_decode.h"
#include "stream_table.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace rewritten_streams_test {

using namespace hevctest;

namespace {

std::string RewriteDir()
{
    const std::string dir = std::string(KIVO_BINARY_DIR) + "/hevc_rewritten";
    mkdir(dir.c_str(), 0755);
    return dir;
}

// The rewritten stream's path; fails the test when the rewriter fails.
std::string Rewrite(const std::string &row, const std::string &variant)
{
    const std::string out = RewriteDir() + "/" + row + "." + variant + ".hevc";
    int status = -1;
    const std::string log = kivotest::RunCommand(std::string("python3 ") + KIVO_SOURCE_DIR + "/tools/hevc_rewrite.py " +
                                                     variant + " '" + StreamTableFile(row, ".hevc") + "' '" + out +
                                                     "' 2>&1",
                                                 &status);
    EXPECT_EQ(status, 0) << log;
    return out;
}

// dec265's pictures, planar 4:2:0 in output order.
std::vector<uint8_t> Dec265Pictures(const std::string &path)
{
    const std::string yuv = path + ".dec265.yuv";
    std::remove(yuv.c_str());
    int status = -1;
    kivotest::RunCommand("libde265-dec265 -q -o '" + yuv + "' '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << "dec265 failed on " << path;
    return ReadBytes(yuv);
}

// The pictures that leave the decoder, in coding order, as (sequence, POC).
std::vector<std::pair<int, int>> ReadOrder(const std::string &path)
{
    std::ifstream f(path + ".order");
    EXPECT_TRUE(f.good()) << path;
    std::vector<std::pair<int, int>> order;
    for (int seq, poc; f >> seq >> poc;)
        order.emplace_back(seq, poc);
    return order;
}

// Display-order pictures (one size) put into coding order.
std::vector<uint8_t> IntoCodingOrder(const std::vector<uint8_t> &display, std::vector<std::pair<int, int>> order)
{
    std::vector<std::pair<int, int>> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty() || display.size() % sorted.size())
        return {};
    const size_t size = display.size() / sorted.size();
    std::vector<uint8_t> coding;
    for (const auto &pic : order) {
        const size_t at = size_t(std::lower_bound(sorted.begin(), sorted.end(), pic) - sorted.begin());
        coding.insert(coding.end(), display.begin() + ptrdiff_t(at * size), display.begin() + ptrdiff_t((at + 1) * size));
    }
    return coding;
}

enum class Oracle {
    Ffmpeg, // ffmpeg on the rewritten stream
    Original, // ffmpeg on the row itself: the rewrite must change no picture
};

// Whether dec265 must agree with the oracle. It strays on rows of several
// slices (it filters their boundaries unlike the encoder's reconstruction,
// which ffmpeg and this decoder match), shows the pictures an IRAP picture
// with no_output_of_prior_pics_flag drops, and changes pictures when units
// of reserved types come between them.
bool Dec265Follows(const std::string &row, const std::string &variant)
{
    return row.find("slices") == std::string::npos && variant != "no_output_prior" && variant != "reserved_nals";
}

struct Case {
    const char *variant;
    std::vector<const char *> rows;
    Oracle oracle;
    const char *why;
};

const std::vector<Case> &Cases()
{
    // Rows: intra and P pictures in three slices, B pictures, weighted
    // prediction, open GOPs with CRA and RASL pictures, IDR pictures
    // with RADL pictures, parameter sets before every IRAP picture.
    static const std::vector<Case> cases = {
        {"ids", {"b2_slices3", "c2_slices3", "d1_b3_ref3_pyramid", "c2_weightp"}, Oracle::Ffmpeg, ""},
        {"extra_bits", {"b2_slices3", "c2_slices3", "d1_b3_ref3_pyramid", "c2_weightp"}, Oracle::Ffmpeg, ""},
        {"header_extension", {"b2_slices3", "c2_slices3", "d1_b3_ref3_pyramid"}, Oracle::Ffmpeg, ""},
        {"pic_output", {"c2_slices3", "d1_b3_ref3_pyramid", "d2_open_gop_keyint4"}, Oracle::Ffmpeg, ""},
        {"bla16", {"d2_open_gop_keyint4", "d2_repeat_headers"}, Oracle::Ffmpeg, ""},
        {"bla17", {"d2_open_gop_keyint4", "d2_repeat_headers"}, Oracle::Ffmpeg, ""},
        {"bla18", {"d2_open_gop_keyint4", "d2_repeat_headers"}, Oracle::Ffmpeg, ""},
        {"deblock_override", {"b2_slices3", "c2_slices3", "d1_b3_ref3_pyramid", "c2_weightp"}, Oracle::Ffmpeg, ""},
        {"cabac_init", {"c2_slices3", "d1_b3_ref3_pyramid"}, Oracle::Ffmpeg, ""},
        // Per-slice flags that differ inside a picture: below.
        {"lf_across_pictures", {"b2_slices3", "c2_slices3"}, Oracle::Ffmpeg, ""},
        {"lf_across_all0", {"c2_slices3"}, Oracle::Ffmpeg, ""},
        {"chroma_qp_offsets", {"b2_slices3", "c2_slices3", "d1_b3_ref3_pyramid"}, Oracle::Ffmpeg, ""},
        {"no_output_prior", {"d2_radl2", "d2_repeat_headers"}, Oracle::Ffmpeg,
         "pictures still waiting when an IRAP picture with no_output_of_prior_pics_flag starts a sequence are "
         "dropped unseen, as ffmpeg does; dec265 shows them"},
        // Short-term sets filled with unused pictures that no stream has, to
        // the most the SPS's buffering allows and one more (which the
        // decoder takes as well; see below for two more).
        {"rps_pad0", {"d1_b3_ref3_pyramid", "c2_ref4", "d2_open_gop_keyint4"}, Oracle::Original,
         "unused pictures missing from the store change no picture"},
        {"rps_pad1", {"d1_b3_ref3_pyramid", "c2_ref4", "d2_open_gop_keyint4"}, Oracle::Original,
         "unused pictures missing from the store change no picture"},
        {"reserved_nals", {"b2_slices3", "d1_b3_ref3_pyramid", "d2_open_gop_keyint4"}, Oracle::Original,
         "units of reserved types are passed over; ffmpeg takes some for slices and loses pictures"},
        {"layer1", {"b2_slices3", "d1_b3_ref3_pyramid", "d2_open_gop_keyint4"}, Oracle::Original,
         "units of another layer are passed over; ffmpeg refuses them and loses pictures"},
        // Pictures that claim no later picture predicts from them leave
        // their margins unfilled until one does.
        {"trail_n", {"c2_ref4", "d1_b3_ref3_pyramid", "c2_weightp"}, Oracle::Original,
         "pictures named sub-layer non-reference that the sets keep as references predict as before"},
    };
    return cases;
}

// Four shards of the cases, so that they run side by side: each case runs
// the rewriter and the oracles on its rows, and all of them in one test
// went past its time limit on a loaded machine. Each case writes files of
// its own variant only.
class RewrittenStreamCases : public testing::TestWithParam<size_t> {};
constexpr size_t kShards = 4;

TEST_P(RewrittenStreamCases, DecodeLikeTheOracleInBothOrders)
{
    for (size_t i = GetParam(); i < Cases().size(); i += kShards) {
        const Case &c = Cases()[i];
        for (const char *row : c.rows) {
            SCOPED_TRACE(std::string(row) + " " + c.variant + (*c.why ? std::string(": ") + c.why : ""));
            const std::string path = Rewrite(row, c.variant);
            const std::vector<uint8_t> stream = ReadBytes(path);
            const std::vector<uint8_t> want = c.oracle == Oracle::Original
                                                  ? FfmpegPictures(StreamTableFile(row, ".hevc"))
                                                  : FfmpegPictures(path);
            if (Dec265Follows(row, c.variant)) {
                EXPECT_TRUE(Dec265Pictures(path) == want) << "the second oracle disagrees";
            }
            const Decoded display = Decode(stream, HEVCD_DISPLAY_ORDER, [](size_t) { return size_t(1500); });
            EXPECT_TRUE(display.errors.empty());
            EXPECT_EQ(FirstDifference(display.frames, want), "") << "display order";
            // Decode order hands out every picture, including those an IRAP
            // picture drops unseen in display order.
            const std::vector<uint8_t> all =
                c.oracle == Oracle::Ffmpeg && std::string(c.variant) == "no_output_prior"
                    ? FfmpegPictures(StreamTableFile(row, ".hevc"))
                    : want;
            const Decoded coding = Decode(stream, HEVCD_DECODE_ORDER, [](size_t) { return size_t(1 << 20); });
            EXPECT_TRUE(coding.errors.empty());
            EXPECT_EQ(FirstDifference(coding.frames, IntoCodingOrder(all, ReadOrder(path))), "") << "decode order";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, RewrittenStreamCases, testing::Range(size_t(0), kShards));

// The highest and lowest ids, every one sent again with new contents: SPS
// ids 0 and 15 taking turns at IDR pictures (over pictures of new sizes in
// e_join_sizes), PPS ids 0 and 63 taking turns picture by picture, 63 with
// another initial QP each time it comes. No picture changes: the decoder
// gives the pictures of the original row, which are ffmpeg's (ffmpeg's raw
// output scales a row of several sizes to the first, so there the
// original's own decoding, checked against ffmpeg by the stream-table
// tests, stands in).
TEST(RewrittenStreams, FarIdsSentAgainWithNewContentsChangeNoPicture)
{
    for (const char *row : {"e_join_sizes", "d2_repeat_headers", "d2_open_gop_keyint4"}) {
        SCOPED_TRACE(row);
        const std::string path = Rewrite(row, "ids_far");
        const std::vector<uint8_t> original = ReadBytes(StreamTableFile(row, ".hevc"));
        const std::vector<uint8_t> want = FfmpegPictures(StreamTableFile(row, ".hevc"));
        EXPECT_TRUE(FfmpegPictures(path) == want) << "ffmpeg decodes the rewritten stream otherwise";
        const auto chunks = [](size_t) { return size_t(1500); };
        const Decoded display = Decode(ReadBytes(path), HEVCD_DISPLAY_ORDER, chunks);
        const Decoded alone = Decode(original, HEVCD_DISPLAY_ORDER, chunks);
        EXPECT_TRUE(display.errors.empty());
        ASSERT_EQ(display.frames.size(), alone.frames.size());
        for (size_t k = 0; k < alone.frames.size(); ++k) {
            EXPECT_EQ(display.frames[k].width, alone.frames[k].width) << "picture " << k;
            EXPECT_TRUE(display.frames[k].yuv == alone.frames[k].yuv) << "picture " << k;
        }
        if (std::string(row) != "e_join_sizes") {
            EXPECT_EQ(FirstDifference(display.frames, want), "");
        }
    }
}

// slice_loop_filter_across_slices_enabled_flag differing between the slices
// of a picture. The later slice's flag governs a boundary: its deblocking (the
// edge lies in the later slice) and its sample adaptive offset on both sides.
// ffmpeg lets each slice's own flag govern the offsets of its own samples, so
// it is right only where neighbouring slices agree. With intra pictures the
// rows around each boundary are taken from ffmpeg's decoding of the stream
// with every flag at the boundary's value, the rest from either.
TEST(RewrittenStreams, LaterSliceGovernsTheLoopFiltersAcrossItsBoundary)
{
    const std::string row = "b2_slices3"; // 416x240 intra, CTBs of 64, slices of 1, 1 and 2 CTB rows
    const std::string path = Rewrite(row, "lf_across_slices");
    const std::vector<uint8_t> f0 = FfmpegPictures(Rewrite(row, "lf_across_all0"));
    const std::vector<uint8_t> f1 = FfmpegPictures(Rewrite(row, "lf_across_all1"));
    const size_t w = 416, h = 240, luma = w * h, size = luma * 3 / 2;
    ASSERT_EQ(f0.size(), f1.size());
    ASSERT_EQ(f0.size() % size, 0u);
    // Rows of plane data within four rows of the boundary at luma row y.
    auto band = [&](size_t pic, size_t y, const std::function<void(size_t, size_t)> &each) {
        for (size_t r = y - 4; r < y + 4; ++r)
            each(pic * size + r * w, w);
        for (size_t c = 0; c < 2; ++c)
            for (size_t r = y / 2 - 4; r < y / 2 + 4; ++r)
                each(pic * size + luma + c * luma / 4 + r * w / 2, w / 2);
    };
    std::vector<uint8_t> want = f0, outside0 = f0, outside1 = f1;
    size_t pic = 0, mixed = 0;
    int first = -1;
    for (const TracedUnit &u : TraceSlices(path)) {
        if (u.kind != "SLICE")
            continue;
        if (u["first_slice_segment_in_pic_flag"]) {
            pic += first >= 0;
            first = int(u["slice_loop_filter_across_slices_enabled_flag"]);
            continue;
        }
        const int flag = int(u["slice_loop_filter_across_slices_enabled_flag"]);
        mixed += flag != first;
        const size_t y = size_t(u["slice_segment_address"]) / 7 * 64;
        band(pic, y, [&](size_t at, size_t n) {
            std::copy_n(flag ? f1.begin() + ptrdiff_t(at) : f0.begin() + ptrdiff_t(at), n, want.begin() + ptrdiff_t(at));
            std::fill_n(outside0.begin() + ptrdiff_t(at), n, 0);
            std::fill_n(outside1.begin() + ptrdiff_t(at), n, 0);
        });
    }
    ASSERT_EQ(pic + 1, f0.size() / size);
    ASSERT_GT(mixed, 0u) << "no picture with slices of both flags";
    ASSERT_EQ(outside0, outside1) << "the flags change samples away from the boundaries";
    ASSERT_NE(f0, f1);
    const Decoded d = Decode(ReadBytes(path), HEVCD_DISPLAY_ORDER, [](size_t) { return size_t(1500); });
    EXPECT_TRUE(d.errors.empty());
    EXPECT_EQ(FirstDifference(d.frames, want), "");
}

} // namespace

namespace {

// Damage the rewriter makes: each slice segment after a picture's first
// names another PPS (the same but for its initial QP), or comes twice. The
// slices concerned fail alone: with another PPS the picture stays
// incomplete and is never shown (nor does ffmpeg show it); a repeated slice
// segment is refused and the picture is the row's own.
TEST(RewrittenStreams, SlicesNamingAnotherPpsOrRepeatedFailAlone)
{
    for (const char *row : {"b2_slices3", "c2_slices3"}) {
        size_t later = 0; // slice segments after the first of their picture
        for (const SeenNal &u : SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc"))))
            later += IsSlice(u) && !IsFirstSlice(u);
        ASSERT_GT(later, 0u) << row;
        SCOPED_TRACE(row);
        const Decoded other = Decode(ReadBytes(Rewrite(row, "pps_mid_picture")), HEVCD_DISPLAY_ORDER,
                                     [](size_t) { return size_t(1500); });
        EXPECT_TRUE(other.frames.empty());
        // The P pictures of c2_slices3 lose their references as well.
        const size_t lost = std::string(row) == "c2_slices3" ? 3 : 0;
        EXPECT_EQ(other.errors, std::vector<HEVCD_ERROR>(later + lost, HEVCD_ERR_SLICE_HEADER));
        const Decoded repeated = Decode(ReadBytes(Rewrite(row, "repeated_slices")), HEVCD_DISPLAY_ORDER,
                                        [](size_t) { return size_t(1500); });
        EXPECT_EQ(repeated.errors, std::vector<HEVCD_ERROR>(later, HEVCD_ERR_SLICE_DATA));
        EXPECT_EQ(FirstDifference(repeated.frames, FfmpegPictures(StreamTableFile(row, ".hevc"))), "");
    }
}

// Short-term sets of two pictures more than the SPS's buffering: every slice
// that codes one fails with the slice-header code (as dec265 refuses them;
// ffmpeg takes them), so only the IDR pictures, which code none, are shown.
TEST(RewrittenStreams, ShortTermSetsBeyondTheBufferingFailTheirSlices)
{
    for (const char *row : {"d1_b3_ref3_pyramid", "d2_open_gop_keyint4"}) {
        SCOPED_TRACE(row);
        const std::vector<SeenNal> units = SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc")));
        size_t withSet = 0, idr = 0;
        for (const SeenNal &u : units) {
            withSet += IsSlice(u) && u.type != 19 && u.type != 20;
            idr += IsFirstSlice(u) && (u.type == 19 || u.type == 20);
        }
        ASSERT_GT(withSet, 0u);
        const Decoded d = Decode(ReadBytes(Rewrite(row, "rps_pad2")), HEVCD_DISPLAY_ORDER,
                                 [](size_t) { return size_t(1500); });
        EXPECT_EQ(d.errors, std::vector<HEVCD_ERROR>(withSet, HEVCD_ERR_SLICE_HEADER));
        // The IDR picture opens the row and comes first in display order.
        ASSERT_EQ(idr, 1u);
        const std::vector<uint8_t> all = FfmpegPictures(StreamTableFile(row, ".hevc"));
        const auto pictures = size_t(std::count_if(units.begin(), units.end(), IsFirstSlice));
        const std::vector<uint8_t> first(all.begin(), all.begin() + ptrdiff_t(all.size() / pictures));
        EXPECT_EQ(FirstDifference(d.frames, first), "");
    }
}

} // namespace

} // namespace rewritten_streams_test
