// Streams of tools/hevcgen.py (random but conforming decisions; tiles,
// PCM, wavefronts with dependent slice segments, slices ending inside CTB
// rows, transquant bypass with scaling lists, P and B pictures with
// long-term references) decode bit-exactly against ffmpeg's framemd5, in
// output order and in decoding order, whatever the input chunks.
#include "generated_stream.h"
#include "stream_decode.h"
#include "stream_table.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace generated_streams_test {

using namespace hevctest;

namespace {

struct FamilyCase {
    const char *family;
    std::vector<int> seeds;
    std::string args = ""; // for the generator, beside the family and seed
};

// HEVCGEN_SEEDS=first-last widens every family's seeds (a longer run by hand).
std::vector<int> Seeds(const std::vector<int> &fixed)
{
    const char *env = std::getenv("HEVCGEN_SEEDS");
    if (!env)
        return fixed;
    int first = 0, last = 0;
    char dash = 0;
    std::istringstream(env) >> first >> dash >> last;
    std::vector<int> seeds;
    for (int s = first; s <= last; ++s)
        seeds.push_back(s);
    return seeds;
}

// The pictures a decoder must hand out, in output order: ffmpeg's
// (framemd5), and where ffmpeg's picture differs from dec265's, sample by
// sample the value the two share. Where they differ the standard decides;
// the cases looked at (libavcodec: SAO next to a slice whose
// slice_loop_filter_across_slices_enabled_flag differs, constrained intra
// prediction in intra pictures; see the tests below) leave our value on one
// of the two sides, so a sample must take one of the two values. (Where
// both keep a sample that SAO changes, the SAO test below decides.)
struct Oracle {
    std::vector<std::string> md5;
    std::vector<std::vector<uint8_t>> ffmpeg, dec265;
};

Oracle Oracles(const GeneratedStream &g, const Decoded &shown)
{
    Oracle o;
    o.md5 = FfmpegFrameMd5s(g.path);
    const size_t size = shown.frames.empty() ? 0 : shown.frames[0].yuv.size();
    o.ffmpeg = FfmpegFrames(g.path, size);
    o.dec265 = Dec265Frames(g.path, size);
    return o;
}

struct Tally {
    long split = 0; // samples where ffmpeg and dec265 differ
    long asFfmpeg = 0, asDec265 = 0; // of those, ours equal to each
};

// "U 15,31": the plane and the sample of a byte of a packed picture.
std::string Where(const Frame &f, size_t b)
{
    const size_t luma = size_t(f.width) * f.height, chroma = luma / 4;
    const char *plane = b < luma ? "Y" : b < luma + chroma ? "U" : "V";
    const size_t at = b < luma ? b : (b - luma) % chroma, w = b < luma ? f.width : f.width / 2;
    return std::string(plane) + " " + std::to_string(at % w) + "," + std::to_string(at / w);
}

std::string Check(const std::vector<Frame> &got, const Oracle &o, const std::vector<int> &order, Tally *t)
{
    if (got.size() != order.size())
        return std::to_string(got.size()) + " pictures instead of " + std::to_string(order.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const size_t shown = size_t(order[i]);
        if (shown >= o.md5.size() || shown >= o.ffmpeg.size() || shown >= o.dec265.size())
            return "the oracles have no picture " + std::to_string(shown);
        if (Md5(got[i].yuv) == o.md5[shown])
            continue;
        const std::vector<uint8_t> &ours = got[i].yuv, &f = o.ffmpeg[shown], &d = o.dec265[shown];
        if (ours.size() != f.size() || ours.size() != d.size())
            return "picture " + std::to_string(i) + " has another size";
        for (size_t b = 0; b < ours.size(); ++b) {
            if (f[b] != d[b]) {
                ++t->split;
                t->asFfmpeg += ours[b] == f[b];
                t->asDec265 += ours[b] == d[b];
            }
            if (ours[b] != f[b] && (f[b] == d[b] || ours[b] != d[b]))
                return "picture " + std::to_string(i) + " " + Where(got[i], b) + ": " + std::to_string(ours[b]) +
                       ", ffmpeg " + std::to_string(f[b]) + ", dec265 " + std::to_string(d[b]);
        }
    }
    return "";
}

std::vector<int> Identity(size_t n)
{
    std::vector<int> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = int(i);
    return v;
}

Tally CheckStream(const GeneratedStream &g, std::mt19937 &rng)
{
    Tally t;
    const Decoded shown = Decode(g.bytes, HEVCD_DISPLAY_ORDER, [&](size_t) { return g.bytes.size(); });
    EXPECT_TRUE(shown.errors.empty()) << "first error " << std::hex << (shown.errors.empty() ? 0 : shown.errors[0]);
    const Oracle o = Oracles(g, shown);
    EXPECT_EQ(o.md5.size(), g.display.size()) << "ffmpeg did not output every picture";
    EXPECT_EQ(Check(shown.frames, o, Identity(g.display.size()), &t), "") << "output order";
    const Decoded coded = Decode(g.bytes, HEVCD_DECODE_ORDER, [&](size_t) { return size_t(rng() % 900) + 1; });
    EXPECT_TRUE(coded.errors.empty());
    Tally ignored;
    EXPECT_EQ(Check(coded.frames, o, g.display, &ignored), "") << "decoding order";
    return t;
}

void CheckFamily(const FamilyCase &c)
{
    kivotest::TempDir dir;
    std::mt19937 rng(77);
    Tally all;
    for (int seed : Seeds(c.seeds)) {
        SCOPED_TRACE(std::string(c.family) + " seed " + std::to_string(seed));
        const Tally t = CheckStream(Generate(dir.Path(), c.family, seed, c.args), rng);
        all.split += t.split;
        all.asFfmpeg += t.asFfmpeg;
        all.asDec265 += t.asDec265;
    }
    if (all.split)
        std::printf("%s: %ld samples where ffmpeg and dec265 differ, %ld as ffmpeg's, %ld as dec265's\n", c.family,
                    all.split, all.asFfmpeg, all.asDec265);
}

TEST(GeneratedStreams, TilesDecodeAsFfmpeg)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "libde265-dec265");
    CheckFamily({"tiles", {1, 2, 3, 4}});
}

TEST(GeneratedStreams, PcmDecodesAsFfmpeg)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "libde265-dec265");
    CheckFamily({"pcm", {1, 2, 3, 4}});
}

TEST(GeneratedStreams, WavefrontsWithDependentSegmentsDecodeAsFfmpeg)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "libde265-dec265");
    CheckFamily({"wpp", {1, 2, 4, 6}});
}

TEST(GeneratedStreams, SlicesEndingInsideRowsDecodeAsFfmpeg)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "libde265-dec265");
    CheckFamily({"slices", {1, 2, 3, 4}});
}

TEST(GeneratedStreams, LosslessAndScalingListsDecodeAsFfmpeg)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "libde265-dec265");
    CheckFamily({"lossless", {1, 3, 5, 6}});
}

// P and B pictures: long-term references from the SPS list and coded, with
// and without MSB, list modification, parallel merge levels, 8x4 and 4x8
// PUs, constrained intra prediction beside inter CUs, motion vectors far
// outside the picture.
TEST(GeneratedStreams, InterPicturesDecodeAsFfmpeg)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "libde265-dec265");
    const FamilyCase cases[] = {
        {"inter", {1, 2, 3, 4, 5}},
        // Sixteen pictures: vectors scaled, spatially and from the
        // collocated picture, across a reference 7 pictures back.
        {"inter", {6}, "--frames 16 --set sao=False"},
    };
    for (const FamilyCase &c : cases)
        CheckFamily(c);
}


// Explicit tile spacing whose last column and row keep one CTB, and PCM
// units from 8 up to the largest size a 32-sample CTB allows, decode as the
// oracles do; one CTB fewer, or PCM units past their limits, fail the
// parameter set with its code, and no picture comes out.
TEST(GeneratedStreams, TileSpacingAndPcmSizesAtAndPastTheirLimits)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "libde265-dec265");
    kivotest::TempDir dir;
    std::mt19937 rng(5);
    const std::string tiles = "--width 96 --height 64 --ctb 16 ";
    const char *atLimit[] = {"--tile-cols 2,3 --tile-rows 1,2", "--tile-cols 1,1,1,1,1 --tile-rows 3"};
    for (const char *layout : atLimit) {
        SCOPED_TRACE(layout);
        CheckStream(Generate(dir.Path(), "tiles", 3, tiles + layout), rng);
    }
    SCOPED_TRACE("PCM 8 to 32");
    CheckStream(Generate(dir.Path(), "pcm", 3, "--ctb 32 --min-cb 8 --pcm-log2 3,5"), rng);

    struct Past {
        const char *family, *args;
        HEVCD_ERROR code;
    };
    const Past past[] = {
        {"tiles", "--tile-cols 2,4 --tile-rows 1,2", 0xF0404004u}, // last column 0 CTBs
        {"tiles", "--tile-cols 2,3 --tile-rows 2,2", 0xF0404004u}, // last row 0 CTBs
        {"pcm", "--ctb 64 --min-cb 8 --pcm-log2 3,6", 0xF0404003u}, // 64 above 32
        {"pcm", "--ctb 16 --min-cb 8 --pcm-log2 3,5", 0xF0404003u}, // 32 above the CTB
        {"pcm", "--ctb 32 --min-cb 16 --pcm-log2 3,4", 0xF0404003u}, // 8 below the coding block
    };
    for (const Past &c : past) {
        SCOPED_TRACE(c.args);
        const GeneratedStream g =
            Generate(dir.Path(), c.family, 2, (std::string(c.family) == "tiles" ? tiles : "") + c.args);
        const Decoded d = Decode(g.bytes, HEVCD_DISPLAY_ORDER, [&](size_t) { return g.bytes.size(); });
        ASSERT_FALSE(d.errors.empty());
        EXPECT_EQ(d.errors.front(), c.code);
        EXPECT_TRUE(d.frames.empty());
    }
}

// Constrained intra prediction leaves out the samples of inter coding units
// only: in intra pictures it changes nothing, so a stream with the flag
// decodes to the pictures of the same stream without it. (libavcodec's
// pictures change with the flag; dec265's do not.)
TEST(GeneratedStreams, ConstrainedIntraFlagChangesNoIntraPicture)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "libde265-dec265");
    kivotest::TempDir plain, flagged;
    std::mt19937 rng(9);
    for (int seed : {1, 2, 3}) {
        SCOPED_TRACE(seed);
        const GeneratedStream off = Generate(plain.Path(), "pcm", seed, "--set constrained_intra=False");
        const GeneratedStream on = Generate(flagged.Path(), "pcm", seed, "--set constrained_intra=True");
        ASSERT_NE(off.bytes, on.bytes);
        const Decoded a = Decode(off.bytes, HEVCD_DISPLAY_ORDER, [&](size_t) { return off.bytes.size(); });
        const Decoded b = Decode(on.bytes, HEVCD_DISPLAY_ORDER, [&](size_t) { return on.bytes.size(); });
        EXPECT_TRUE(b.errors.empty());
        EXPECT_EQ(Md5s(a.frames), Md5s(b.frames));
        CheckStream(off, rng);
    }
}

} // namespace

namespace {

// The SAO parameters the generator drew for one CTB (tools/hevcgen.py --sao).
struct CtbSao {
    int sliceAddr = 0, acrossSlices = 1;
    int type[3] = {}, eoClass[3] = {}, band[3] = {}, offset[3][4] = {};
};

struct PictureSao {
    std::vector<CtbSao> ctbs; // in raster order
    std::vector<std::array<int, 3>> bypass; // transquant bypass CUs: x, y, size
};

// Per picture in output order.
std::vector<PictureSao> ReadSao(const std::string &path, int ctbs)
{
    std::vector<PictureSao> pics;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        std::istringstream in(line);
        int pic = 0;
        std::string what;
        in >> pic >> what;
        if (pic >= int(pics.size()))
            pics.resize(size_t(pic) + 1, PictureSao{std::vector<CtbSao>(size_t(ctbs)), {}});
        if (what == "bypass") {
            std::array<int, 3> cu{};
            in >> cu[0] >> cu[1] >> cu[2];
            pics[size_t(pic)].bypass.push_back(cu);
            continue;
        }
        CtbSao &s = pics[size_t(pic)].ctbs[size_t(std::stoi(what))];
        in >> s.sliceAddr >> s.acrossSlices;
        for (int c = 0; c < 3; ++c)
            in >> s.type[c] >> s.eoClass[c] >> s.band[c] >> s.offset[c][0] >> s.offset[c][1] >> s.offset[c][2] >>
                s.offset[c][3];
    }
    return pics;
}

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

// Sample adaptive offset as the standard has it, applied to a deblocked
// 8-bit 4:2:0 picture of a stream without tiles or PCM: samples of
// transquant bypass CUs stay; edge offset leaves a sample alone whose
// neighbour is outside the picture, or in an earlier slice when the
// sample's slice does not filter across slices, or in a later slice that
// does not.
std::vector<uint8_t> ApplySao(const std::vector<uint8_t> &deblocked, const PictureSao &sao, int width, int height,
                              int ctbLog2)
{
    const std::vector<CtbSao> &ctbs = sao.ctbs;
    static const int kDx[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
    static const int kDy[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};
    std::vector<uint8_t> out = deblocked;
    const int ctbCols = (width + (1 << ctbLog2) - 1) >> ctbLog2;
    size_t base = 0;
    for (int c = 0; c < 3; ++c) {
        const int shift = c ? 1 : 0, w = width >> shift, h = height >> shift;
        auto ctbOf = [&](int x, int y) -> const CtbSao & {
            return ctbs[size_t(((y << shift) >> ctbLog2) * ctbCols + ((x << shift) >> ctbLog2))];
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const CtbSao &s = ctbOf(x, y);
                const int v = deblocked[base + size_t(y * w + x)];
                int offset = 0;
                if (s.type[c] == 1) {
                    const int k = ((v >> 3) - s.band[c]) & 31;
                    offset = k < 4 ? s.offset[c][k] : 0;
                } else if (s.type[c] == 2) {
                    int edge = 2;
                    bool skip = false;
                    for (int n = 0; n < 2; ++n) {
                        const int nx = x + kDx[s.eoClass[c]][n], ny = y + kDy[s.eoClass[c]][n];
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) {
                            skip = true;
                            break;
                        }
                        const CtbSao &o = ctbOf(nx, ny);
                        if ((o.sliceAddr < s.sliceAddr && !s.acrossSlices) ||
                            (o.sliceAddr > s.sliceAddr && !o.acrossSlices))
                            skip = true;
                        edge += Sign(v - deblocked[base + size_t(ny * w + nx)]);
                    }
                    if (!skip) {
                        const int category = edge == 2 ? 0 : edge < 2 ? edge + 1 : edge;
                        offset = category ? s.offset[c][category - 1] : 0;
                    }
                }
                for (const std::array<int, 3> &cu : sao.bypass)
                    if ((x << shift) >= cu[0] && (x << shift) < cu[0] + cu[2] && (y << shift) >= cu[1] &&
                        (y << shift) < cu[1] + cu[2])
                        offset = 0;
                out[base + size_t(y * w + x)] = uint8_t(std::clamp(v + offset, 0, 255));
            }
        base += size_t(w) * size_t(h);
    }
    return out;
}

} // namespace

// Sample adaptive offset checked on its own: the parameters the generator
// drew, applied by the test to dec265's deblocked pictures (its SAO turned
// off; its deblocking agrees with ours for these intra streams), give our
// pictures sample for sample. Where the two oracles' SAO agree with each
// other and not with ours, or differ three ways, this decides; e.g. slices
// seed 14 picture 1 U 15,31: the deblocked row reads 73 18 18, horizontal
// class, Cb offsets 0 5 -7 -5, so 18 is in category 2 and takes +5 (23,
// ours); ffmpeg and dec265 both keep 18 (ffmpeg reads another value right
// of it; dec265 leaves CTB border rows and columns unfiltered). Lossless
// seed 19 picture 1 V 39,25 (not in a bypass CU): diagonal class 3,
// neighbours 162 and 159 around 159, category 2, +5: 164 (ours; ffmpeg 157,
// dec265 159).
TEST(GeneratedStreams, SaoOfDeblockedPicturesAsTheStandardHasIt)
{
    KIVO_REQUIRE_COMMANDS("python3", "libde265-dec265");
    struct Case {
        const char *family;
        int seed, width, height, ctbLog2;
        size_t pictures, intra; // all, and the first ones in output order that are intra
        std::string args = "";
    };
    // In P and B pictures both oracles' references carry their own SAO, so
    // only the intra picture of an inter stream is checked here.
    const Case cases[] = {{"slices", 14, 112, 80, 4, 3, 3},
                          {"lossless", 19, 120, 72, 4, 3, 3},
                          {"inter", 6, 152, 88, 4, 8, 1},
                          {"inter", 6, 152, 88, 4, 16, 1, "--frames 16"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.family) + " seed " + std::to_string(c.seed));
        kivotest::TempDir dir;
        const std::string sao = dir.Path() + "/sao.txt";
        const GeneratedStream g = Generate(dir.Path(), c.family, c.seed, "--sao " + sao + " " + c.args);
        const Decoded d = Decode(g.bytes, HEVCD_DISPLAY_ORDER, [&](size_t) { return g.bytes.size(); });
        ASSERT_EQ(d.frames.size(), c.pictures);
        ASSERT_EQ(d.frames[0].width, c.width);
        ASSERT_EQ(d.frames[0].height, c.height);
        const std::vector<std::vector<uint8_t>> deblocked =
            Dec265Frames(g.path, d.frames[0].yuv.size(), "--disable-sao");
        const int ctbs = ((c.width + (1 << c.ctbLog2) - 1) >> c.ctbLog2) *
                         ((c.height + (1 << c.ctbLog2) - 1) >> c.ctbLog2);
        const std::vector<PictureSao> params = ReadSao(sao, ctbs);
        ASSERT_EQ(deblocked.size(), c.pictures);
        ASSERT_EQ(params.size(), c.pictures);
        for (size_t i = 0; i < c.intra; ++i) {
            SCOPED_TRACE(i);
            const std::vector<uint8_t> want = ApplySao(deblocked[i], params[i], c.width, c.height, c.ctbLog2);
            ASSERT_NE(want, deblocked[i]) << "no SAO in the picture";
            const std::vector<uint8_t> &got = d.frames[i].yuv;
            for (size_t b = 0; b < want.size(); ++b)
                ASSERT_EQ(int(got[b]), int(want[b])) << Where(d.frames[i], b);
        }
    }
}

} // namespace generated_streams_test
