#include "deinterlace.h"
#include "mediaplay/deinterlace/deinterlace_kernel.h"
#include "mediaplay/deinterlace/lib_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace deinterlace_test {

namespace {

constexpr size_t kGuard = 32;
constexpr BYTE kGuardByte = 0xA5;

// A buffer with guard bytes on both sides, so stray writes show.
class Guarded {
public:
    explicit Guarded(size_t size, BYTE fill = 0) : m_bytes(size + 2 * kGuard, fill), m_size(size)
    {
        std::fill(m_bytes.begin(), m_bytes.begin() + kGuard, kGuardByte);
        std::fill(m_bytes.end() - kGuard, m_bytes.end(), kGuardByte);
    }
    BYTE *data() { return m_bytes.data() + kGuard; }
    const BYTE *data() const { return m_bytes.data() + kGuard; }
    size_t size() const { return m_size; }
    bool GuardsIntact() const
    {
        for (size_t i = 0; i < kGuard; ++i)
            if (m_bytes[i] != kGuardByte || m_bytes[kGuard + m_size + i] != kGuardByte)
                return false;
        return true;
    }
    std::vector<BYTE> Content() const { return {data(), data() + m_size}; }

private:
    std::vector<BYTE> m_bytes;
    size_t m_size;
};

// Bytes that sit on the kernel's decision edges as well as anywhere.
BYTE PickByte(std::mt19937 &rng, int style)
{
    static const BYTE extremes[] = {0, 1, 2, 20, 21, 22, 44, 45, 46, 127, 128, 129, 253, 254, 255};
    switch (style) {
    case 0:
        return BYTE(rng());
    case 1:
        return extremes[rng() % sizeof(extremes)];
    default:
        return BYTE(128 + int(rng() % 24) - 12); // small differences: near the thresholds
    }
}

class ScopedPortable {
public:
    explicit ScopedPortable(bool on)
    {
        if (on)
            setenv("KIVO_FORCE_PORTABLE", "1", 1);
        else
            unsetenv("KIVO_FORCE_PORTABLE");
    }
    ~ScopedPortable() { unsetenv("KIVO_FORCE_PORTABLE"); }
};

} // namespace

TEST(DeinterlaceVersion, BuildDateToBcd)
{
    struct Case {
        const char *date;
        unsigned version;
    } cases[] = {
        {"Nov 29 2016", 0x11611291}, {"Jan  1 2020", 0x12001011}, {"Dec 31 1999", 0x19912311},
        {"Oct 10 2024", 0x12410101}, {"Sep  9 2025", 0x12509091},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VistrelVersionFromDate(c.date), c.version) << c.date;
}

TEST(DeinterlaceVersion, ExportGivesTheLibraryBuildDate)
{
    unsigned version = GetVistrelLibVersion();
    EXPECT_EQ(version, VistrelVersionFromDate(VistrelBuildDate()));
    EXPECT_EQ(version & 0xF000000F, 0x10000001u);
    unsigned month = (version >> 12) & 0xFF;
    EXPECT_TRUE((month >= 0x01 && month <= 0x09) || (month >= 0x10 && month <= 0x12)) << std::hex << version;
}

// The SIMD member must give the portable member's bytes for every input.
TEST(DeinterlaceKernel, SimdMatchesPortable)
{
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        int width = 16 + int(rng() % 200);
        int style = int(seed % 3);
        std::vector<BYTE> rows[8];
        for (auto &r : rows) {
            r.resize(width);
            for (auto &b : r)
                b = PickByte(rng, style);
        }
        if (seed % 5 == 0) // still pictures: the temporal average must be taken
            rows[4] = rows[0], rows[5] = rows[1], rows[6] = rows[2], rows[7] = rows[3];
        Guarded still[2] = {Guarded(width), Guarded(width)};
        for (int x = 0; x < width; ++x)
            still[0].data()[x] = still[1].data()[x] = BYTE(seed % 7 == 0 ? 3 : rng() % 4);
        Guarded out[2] = {Guarded(width, 0x5A), Guarded(width, 0x5A)};
        DeinterlaceLineFn members[2] = {DeinterlaceLinePortable, DeinterlaceLineSse2};
        int from = 2 * int(1 + rng() % 3), to = width - 1 - int(rng() % 3);
        for (int m = 0; m < 2; ++m) {
            deinterlace_rows r{{rows[0].data(), rows[1].data()}, {rows[2].data(), rows[3].data()},
                               {rows[4].data(), rows[5].data()}, {rows[6].data(), rows[7].data()},
                               still[m].data(), out[m].data()};
            members[m](r, from, to);
        }
        SCOPED_TRACE("seed " + std::to_string(seed) + " width " + std::to_string(width));
        EXPECT_EQ(out[0].Content(), out[1].Content());
        EXPECT_EQ(still[0].Content(), still[1].Content());
        for (int m = 0; m < 2; ++m)
            EXPECT_TRUE(out[m].GuardsIntact() && still[m].GuardsIntact());
    }
}

// Rows of a moving picture (the current and previous bottom fields differ),
// so only the edge-directed interpolation decides.
class DeinterlaceKernelEdges : public ::testing::TestWithParam<DeinterlaceLineFn> {
protected:
    std::vector<BYTE> Run(const std::vector<BYTE> &a, const std::vector<BYTE> &b)
    {
        int w = int(a.size());
        bright.assign(w, 255);
        dark.assign(w, 0);
        still.assign(w, 3);
        std::vector<BYTE> out(w, 0);
        deinterlace_rows r{{bright.data(), bright.data()}, {a.data(), b.data()}, {dark.data(), dark.data()},
                           {a.data(), b.data()}, still.data(), out.data()};
        GetParam()(r, 2, w - 2);
        return out;
    }
    std::vector<BYTE> bright, dark, still;
};

TEST_P(DeinterlaceKernelEdges, VerticalEdgeTakesTheVerticalAverage)
{
    std::vector<BYTE> a(160), b(160);
    for (int x = 0; x < 160; ++x)
        a[x] = b[x] = x > 100 ? 200 : 10;
    std::vector<BYTE> out = Run(a, b);
    for (int x = 2; x < 158; ++x)
        EXPECT_EQ(out[x], a[x]) << x;
    for (int x = 2; x < 158; ++x)
        EXPECT_EQ(still[x], 0) << "moving pixels restart their count";
}

TEST_P(DeinterlaceKernelEdges, DiagonalEdgeTakesTheCloserDiagonalPair)
{
    std::vector<BYTE> a(160), b(160);
    for (int x = 0; x < 160; ++x) {
        a[x] = x > 100 ? 200 : 0;
        b[x] = x > 98 ? 200 : 0; // the edge runs down to the left
    }
    std::vector<BYTE> out = Run(a, b);
    EXPECT_EQ(out[99], 0);   // b[98] with a[100]
    EXPECT_EQ(out[100], 200); // b[99] with a[101]; the vertical pair would give 100
    // Mirrored: the edge runs down to the right.
    std::vector<BYTE> out2 = Run(b, a);
    EXPECT_EQ(out2[99], 0);
    EXPECT_EQ(out2[100], 200);
}

INSTANTIATE_TEST_SUITE_P(Members, DeinterlaceKernelEdges,
                         ::testing::Values(DeinterlaceLinePortable, DeinterlaceLineSse2));

// The stillness rule on both sides of each threshold: a column pair is still
// when its motion is below 40, or below 130 where the texture reaches 45.
// Each field is flat except for what sets the texture and the motion
// exactly: the texture T sits in fields n - 1 and n - 3 alike (the top row
// T above the bottom row, which leaves their motion term at 0), and the
// motion M is a difference of pair sums between fields n and n - 2 or
// between n - 1 and n - 3 (uniform steps of 4, and the rest on the one
// pixel of a pair that no texture reads).
class DeinterlaceThresholds : public ::testing::TestWithParam<DeinterlaceLineFn> {};

TEST_P(DeinterlaceThresholds, StillnessFollowsMotionAndTexture)
{
    struct Case {
        int texture, motion;
        bool bottomFields; // motion between n and n - 2, else between n - 1 and n - 3
    };
    const Case cases[] = {
        {44, 39, true},  {44, 40, true},  {44, 39, false}, {44, 40, false}, {0, 39, true},   {44, 129, true},
        {45, 39, true},  {45, 40, true},  {45, 129, true}, {45, 130, true}, {45, 129, false}, {45, 130, false},
        {60, 129, true}, {60, 130, true},
    };
    constexpr int W = 32, kBase = 60, kBottom = 100;
    for (const Case &c : cases) {
        const bool still = c.motion < (c.texture < 45 ? 40 : 130);
        SCOPED_TRACE(testing::Message() << "texture " << c.texture << " motion " << c.motion
                                        << (c.bottomFields ? " in the bottom fields" : " in the top fields"));
        // rows[f][0] and rows[f][1]: fields n, n - 1, n - 2, n - 3.
        std::vector<BYTE> rows[4][2];
        for (int f = 0; f < 4; ++f) {
            const bool top = f == 1 || f == 3;
            rows[f][0].assign(W, BYTE(top ? kBase + c.texture : kBottom));
            rows[f][1].assign(W, BYTE(top ? kBase : kBottom));
        }
        // Field n - 2 differs from n (or n - 3 from n - 1) by the motion.
        std::vector<BYTE> *moved = c.bottomFields ? rows[2] : rows[3];
        for (int r = 0; r < 2; ++r)
            for (int x = 0; x < W; ++x)
                moved[r][x] = BYTE(moved[r][x] + c.motion / 4 + (r == 1 && x % 2 == 1 ? c.motion % 4 : 0));

        for (BYTE count : {BYTE(2), BYTE(3)}) {
            std::vector<BYTE> counters(W, count), out(W, 0);
            deinterlace_rows r{{rows[0][0].data(), rows[0][1].data()}, {rows[1][0].data(), rows[1][1].data()},
                               {rows[2][0].data(), rows[2][1].data()}, {rows[3][0].data(), rows[3][1].data()},
                               counters.data(), out.data()};
            GetParam()(r, 2, W - 2);
            // Moving: the vertical average of the top field's rows (its
            // diagonals differ as much); settled: the two bottom fields' average.
            const BYTE interpolated = BYTE((2 * kBase + c.texture + 1) / 2);
            const BYTE temporal = BYTE((rows[0][0][4] + rows[2][0][4] + 1) / 2);
            for (int x = 2; x < W - 2; ++x) {
                EXPECT_EQ(counters[x], still ? 3 : 0) << "count " << int(count) << " x " << x;
                EXPECT_EQ(out[x], still && count == 3 ? temporal : interpolated) << "count " << int(count) << " x " << x;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Members, DeinterlaceThresholds, ::testing::Values(DeinterlaceLinePortable, DeinterlaceLineSse2));

namespace {

struct Layout {
    int inFormat;
    int outFormat;
};

// Frames of W x H in the layout the interface expects for inFormat, with
// line size 2W as the codec library uses it.
struct FrameBuffers {
    std::vector<BYTE> y, u, v, y2;
    FrameBuffers(int w, int h) : y(size_t(w) * h * 2), u(size_t(w) * h), v(size_t(w) * h), y2(size_t(w) * h * 2) {}
};

size_t OutputSize(int w, int h, int outFormat)
{
    return outFormat == DEINTERLACE_OUT_PLANAR ? size_t(w) * h * 2
           : (outFormat == DEINTERLACE_OUT_YUY2 || outFormat == DEINTERLACE_OUT_UYVY) ? size_t(w) * 2 * h
                                                                                     : size_t(w) * h;
}

// A moving picture whose left part stands still from frame to frame.
void FillFrame(FrameBuffers &f, std::mt19937 &rng, const std::vector<BYTE> &stillPart)
{
    for (auto *plane : {&f.y, &f.u, &f.v, &f.y2})
        for (size_t i = 0; i < plane->size(); ++i)
            (*plane)[i] = (i % 64) < 40 ? stillPart[i % stillPart.size()] : BYTE(rng());
}

} // namespace

class DeinterlaceInterfacePaths : public ::testing::TestWithParam<Layout> {};

TEST_P(DeinterlaceInterfacePaths, SimdAndPortableGiveTheSameFrames)
{
    const Layout layout = GetParam();
    for (int w : {128, 136, 352, 200}) {
        const int h = w == 200 ? 42 : 48;
        CDeinterlaceInterface portable, simd;
        {
            ScopedPortable force(true);
            portable.InitDeinterlace(w, h, 2 * w, layout.inFormat, w, h, 2 * w, layout.outFormat);
        }
        simd.InitDeinterlace(w, h, 2 * w, layout.inFormat, w, h, 2 * w, layout.outFormat);
        std::mt19937 rng(uint32_t(w * 10 + layout.inFormat));
        std::vector<BYTE> stillPart(997);
        for (auto &b : stillPart)
            b = BYTE(rng());
        FrameBuffers frame(w, h);
        for (int n = 0; n < 6; ++n) {
            FillFrame(frame, rng, stillPart);
            size_t size = OutputSize(w, h, layout.outFormat);
            Guarded out[2] = {Guarded(size, 0x11), Guarded(size, 0x22)};
            CDeinterlaceInterface *objs[2] = {&portable, &simd};
            for (int m = 0; m < 2; ++m)
                EXPECT_EQ(objs[m]->DeinterlaceProcess(frame.y.data(), frame.u.data(), frame.v.data(),
                                                      frame.y2.data(), nullptr, nullptr, out[m].data(), 1),
                          0);
            SCOPED_TRACE("width " + std::to_string(w) + " frame " + std::to_string(n));
            EXPECT_EQ(out[0].Content(), out[1].Content());
            EXPECT_TRUE(out[0].GuardsIntact() && out[1].GuardsIntact());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DeinterlaceInterfacePaths,
                         ::testing::Values(Layout{1, 2}, Layout{1, 5}, Layout{2, 2}, Layout{2, 4}, Layout{3, 2},
                                           Layout{3, 5}, Layout{7, 2}, Layout{7, 0}));

namespace {

// The codec library's use: woven planar 4:2:0 in, the planar frame out.
class WovenFrames : public ::testing::Test {
protected:
    static constexpr int W = 160, H = 40;
    WovenFrames() : y(W * H), u(W * H / 2), v(W * H / 2), out(W * H * 2)
    {
        std::mt19937 rng(7);
        for (auto *p : {&y, &u, &v})
            for (auto &b : *p)
                b = BYTE(rng());
        deint.InitDeinterlace(W, H, 2 * W, DEINTERLACE_IN_I420_WOVEN, W, H, 2 * W, DEINTERLACE_OUT_PLANAR);
    }
    void Process() { deint.DeinterlaceProcess(y.data(), u.data(), v.data(), nullptr, nullptr, nullptr, out.data(), 1); }
    const BYTE *OutLine(int n) const { return out.data() + size_t(n) * W; }
    const BYTE *OutChroma(int plane, int n) const { return out.data() + W * H + plane * (W * H / 2) + size_t(n) * W; }

    CDeinterlaceInterface deint;
    std::vector<BYTE> y, u, v, out;
};

} // namespace

TEST_F(WovenFrames, StaticSceneWeavesTheFieldsOnceSettled)
{
    for (int n = 0; n < 5; ++n)
        Process();
    for (int line = 2; line < H - 2; ++line)
        EXPECT_EQ(0, std::memcmp(OutLine(line) + 2, y.data() + size_t(line) * W + 2, W - 4)) << "line " << line;
}

TEST_F(WovenFrames, EdgeLinesAndChromaComeInPairs)
{
    Process();
    Process();
    EXPECT_EQ(0, std::memcmp(OutLine(0), OutLine(1), W));
    EXPECT_EQ(0, std::memcmp(OutLine(0), y.data(), W));
    EXPECT_EQ(0, std::memcmp(OutLine(H - 2), OutLine(H - 1), W));
    EXPECT_EQ(0, std::memcmp(OutLine(H - 2), y.data() + size_t(H - 2) * W, W));
    for (int plane = 0; plane < 2; ++plane) {
        const std::vector<BYTE> &src = plane ? v : u;
        for (int k = 0; k < H / 4; ++k) {
            EXPECT_EQ(0, std::memcmp(OutChroma(plane, 2 * k), OutChroma(plane, 2 * k + 1), W / 2));
            // The first field's chroma rows lie every other chroma line.
            EXPECT_EQ(0, std::memcmp(OutChroma(plane, 2 * k), src.data() + size_t(k) * 2 * W, W / 2));
        }
    }
}

TEST(Deinterlace, TooNarrowMakesNoEngineAndLeavesTheOutput)
{
    for (int width : {120, 127}) {
        CDeinterlaceInterface deint;
        EXPECT_EQ(deint.InitDeinterlace(width, 40, 2 * width, 2, width, 40, 2 * width, 2), 1);
        std::vector<BYTE> y(width * 40, 9), u(width * 20, 9), v(width * 20, 9);
        Guarded out(size_t(width) * 80, 0x33);
        EXPECT_EQ(deint.DeinterlaceProcess(y.data(), u.data(), v.data(), nullptr, nullptr, nullptr, out.data(), 1), 0);
        EXPECT_EQ(out.Content(), std::vector<BYTE>(out.size(), 0x33));
        EXPECT_TRUE(out.GuardsIntact());
    }
    CDeinterlaceInterface never;
    BYTE one = 0x44;
    EXPECT_EQ(never.DeinterlaceProcess(&one, &one, &one, &one, &one, &one, &one, 1), 0);
    EXPECT_EQ(one, 0x44);
}

TEST(Deinterlace, ModeZeroDoublesTheFirstUyvyField)
{
    const int w = 128, h = 8;
    CDeinterlaceInterface deint;
    deint.InitDeinterlace(w, h, 2 * w, DEINTERLACE_IN_UYVY_FIELDS, w, h, 2 * w, DEINTERLACE_OUT_UYVY);
    std::vector<BYTE> field(size_t(2 * w) * h / 2);
    for (size_t i = 0; i < field.size(); ++i)
        field[i] = BYTE(i * 7 + i / 256);
    Guarded out(size_t(2 * w) * h);
    deint.DeinterlaceProcess(field.data(), nullptr, nullptr, nullptr, nullptr, nullptr, out.data(), 0);
    for (int r = 0; r < h; ++r)
        EXPECT_EQ(0, std::memcmp(out.data() + size_t(r) * 2 * w, field.data() + size_t(r / 2) * 2 * w, 2 * w)) << r;
    EXPECT_TRUE(out.GuardsIntact());
}

// Copies share one state; destroying both must free it once (checked by the
// address sanitizer), and a frame fed through one is seen by the other.
TEST(Deinterlace, CopiesShareOneStateSafely)
{
    const int w = 128, h = 16;
    std::vector<BYTE> y(w * h, 50), u(w * h / 2, 60), v(w * h / 2, 70);
    std::vector<BYTE> outA(w * h * 2), outB(w * h * 2);
    auto *a = new CDeinterlaceInterface;
    a->InitDeinterlace(w, h, 2 * w, 2, w, h, 2 * w, 2);
    auto *b = new CDeinterlaceInterface;
    *b = *a;
    CDeinterlaceInterface c(*a);
    for (int n = 0; n < 5; ++n)
        a->DeinterlaceProcess(y.data(), u.data(), v.data(), nullptr, nullptr, nullptr, outA.data(), 1);
    delete a;
    b->DeinterlaceProcess(y.data(), u.data(), v.data(), nullptr, nullptr, nullptr, outB.data(), 1);
    EXPECT_EQ(outA, outB);
    delete b;
    c.DeinterlaceProcess(y.data(), u.data(), v.data(), nullptr, nullptr, nullptr, outB.data(), 1);
    EXPECT_EQ(outA, outB);
}

} // namespace deinterlace_test
