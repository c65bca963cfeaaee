// The SSE4.1 motion-compensation members against their portable twins, slot
// by slot: every block size and fraction the drivers pass (and odd sizes,
// which the kernels accept too), random and extreme samples, the ends of the
// 16-bit ranges and weighted prediction at its limits. Destinations carry
// guard samples on every side; the members write the block and nothing else.
#include "hevcdec/hevc_cpu.h"
#include "hevcdec/hevc_interp.h"
#include "hevcdec/hevc_interp_sse41.h"
#include "hevcdec/hevc_simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <random>
#include <vector>

namespace interp_sse41_test {

namespace {

bool HasSse41()
{
    return (HevcDetectCpu() & kHevcCpuSse41) != 0;
}

HevcKernelTable PortableTable()
{
    HevcKernelTable t;
    HevcFillPortableKernels(&t);
    return t;
}

HevcKernelTable Sse41Table()
{
    HevcKernelTable t;
    HevcFillPortableKernels(&t);
    HevcInstallMcKernels(&t, kHevcCpuSse41);
    return t;
}

const int kLumaSizes[] = {4, 8, 12, 16, 24, 32, 48, 64};
const int kChromaSizes[] = {2, 4, 6, 8, 12, 16, 24, 32};
// Sizes no driver passes, which the kernels take all the same.
const int kOddSizes[] = {1, 3, 5, 7, 9, 17, 33, 63};

enum Pattern { kRandom, kZero, kFull, kRandomExtremes, kTapSigns, kTapSignsInverted, kPatterns };

// A reference plane with a generous margin on every side: the block sits
// at (kMargin, kMargin).
struct Plane {
    static constexpr int kMargin = 24;
    static constexpr int kStride = 64 + 2 * kMargin;
    std::vector<uint8_t> samples = std::vector<uint8_t>(size_t(kStride) * kStride);

    // For the tap-sign patterns, 255 where the product of the horizontal and
    // vertical taps at that offset is positive (or negative), period 8: the
    // largest (smallest) filter results fall on every eighth sample.
    Plane(Pattern p, const int32_t *tapsH, const int32_t *tapsV, int taps, std::mt19937 &rng)
    {
        for (int y = 0; y < kStride; ++y)
            for (int x = 0; x < kStride; ++x) {
                uint8_t &s = samples[size_t(y) * kStride + x];
                const int product = tapsH[x % taps] * tapsV[y % taps];
                switch (p) {
                case kRandom: s = uint8_t(rng()); break;
                case kZero: s = 0; break;
                case kFull: s = 255; break;
                case kRandomExtremes: s = (rng() & 1) ? 255 : 0; break;
                case kTapSigns: s = product > 0 ? 255 : 0; break;
                default: s = product < 0 ? 255 : 0; break;
                }
            }
    }
    const uint8_t *Block() const { return &samples[size_t(kMargin) * kStride + kMargin]; }
};

// A destination of width x height with guard samples around it, filled
// with a pattern both members see alike.
template <typename T> struct Guarded {
    static constexpr int kGuard = 24;
    int width, height, stride;
    std::vector<T> buf;
    Guarded(int w, int h, uint32_t seed) : width(w), height(h), stride(w + 2 * kGuard)
    {
        buf.resize(size_t(stride) * (h + 2 * kGuard));
        for (size_t i = 0; i < buf.size(); ++i)
            buf[i] = T(((uint32_t(i) + seed) * 2654435761u) >> 11);
    }
    T *Block() { return &buf[size_t(kGuard) * stride + kGuard]; }
    bool Inside(size_t i) const
    {
        const int x = int(i % size_t(stride)) - kGuard, y = int(i / size_t(stride)) - kGuard;
        return x >= 0 && y >= 0 && x < width && y < height;
    }
};

// The first difference between the portable result a and the SSE4.1
// result b, or "" when they agree; outside the block b must still hold
// the guard pattern the portable member also left alone.
template <typename T> std::string FirstDifference(const Guarded<T> &a, const Guarded<T> &b)
{
    for (size_t i = 0; i < a.buf.size(); ++i)
        if (a.buf[i] != b.buf[i]) {
            const int x = int(i % size_t(a.stride)) - a.kGuard, y = int(i / size_t(a.stride)) - a.kGuard;
            return std::string(a.Inside(i) ? "sample" : "write outside the block") + " at (" +
                   std::to_string(x) + "," + std::to_string(y) + "): portable " + std::to_string(int(a.buf[i])) +
                   ", sse4.1 " + std::to_string(int(b.buf[i]));
        }
    return "";
}

// Every width x height pair of the drivers' sizes, and the odd sizes with a
// few heights.
std::vector<std::pair<int, int>> BlockSizes(const int (&sizes)[8])
{
    std::vector<std::pair<int, int>> out;
    for (int w : sizes)
        for (int h : sizes)
            out.push_back({w, h});
    for (int w : kOddSizes)
        for (int h : {1, 3, 63})
            out.push_back({w, h});
    return out;
}

const int32_t *Taps(int n, int frac)
{
    return n == 8 ? kHevcLumaTaps[frac] : kHevcChromaTaps[frac];
}

// The fractions a 16-bit slot is called with.
std::vector<std::pair<int, int>> Fractions16(bool luma, int slot)
{
    const int positions = luma ? 4 : 8;
    std::vector<std::pair<int, int>> out;
    if (luma && slot >= 5)
        return {{1 + (slot - 5) / 3, 1 + (slot - 5) % 3}};
    if (luma && slot >= 2)
        return {{0, slot - 1}};
    for (int fx = 0; fx < positions; ++fx)
        for (int fy = 0; fy < positions; ++fy) {
            const int s = luma ? (fy ? -1 : fx ? 1 : 0) : (fx != 0) + 2 * (fy != 0);
            if (s == slot)
                out.push_back({fx, fy});
        }
    return out;
}

// Runs one slot's portable and SSE4.1 members, call(member, out, src, w, h,
// fx, fy), over every pattern and size at the given fractions.
template <typename T, typename Call>
void CompareSlot(const std::string &what, bool luma, const std::vector<std::pair<int, int>> &fractions,
                 std::mt19937 &rng, Call call)
{
    const int n = luma ? 8 : 4;
    for (auto [fx, fy] : fractions)
        for (int p = 0; p < kPatterns; ++p) {
            const Plane src(Pattern(p), Taps(n, fx), Taps(n, fy), n, rng);
            for (auto [w, h] : BlockSizes(luma ? kLumaSizes : kChromaSizes)) {
                Guarded<T> da(w, h, uint32_t(w * 100 + h)), db = da;
                call(false, da, src, w, h, fx, fy);
                call(true, db, src, w, h, fx, fy);
                ASSERT_EQ(FirstDifference(da, db), "")
                    << what << " fx " << fx << " fy " << fy << " pattern " << p << " " << w << "x" << h;
            }
        }
}

void CheckInterp8(bool luma)
{
    const HevcKernelTable tables[2] = {PortableTable(), Sse41Table()};
    const int positions = luma ? 4 : 8;
    std::mt19937 rng(luma ? 8 : 4);
    for (int slot = 0; slot < positions * positions; ++slot)
        CompareSlot<uint8_t>(luma ? "luma" : "chroma", luma, {{slot / positions, slot % positions}}, rng,
                             [&](bool fast, Guarded<uint8_t> &out, const Plane &src, int w, int h, int, int) {
                                 const HevcKernelTable &t = tables[fast];
                                 const HevcInterp8Fn f = luma ? t.apfnLumaInterp[slot] : t.apfnChromaInterp[slot];
                                 f(out.Block(), out.stride, src.Block(), Plane::kStride, w, h);
                             });
}

void CheckInterp16(bool luma)
{
    const HevcKernelTable tables[2] = {PortableTable(), Sse41Table()};
    std::mt19937 rng(luma ? 16 : 6);
    for (int slot = 0; slot < (luma ? 14 : 4); ++slot)
        CompareSlot<int16_t>(std::string(luma ? "luma" : "chroma") + " 16-bit slot " + std::to_string(slot), luma,
                             Fractions16(luma, slot), rng,
                             [&](bool fast, Guarded<int16_t> &out, const Plane &src, int w, int h, int fx, int fy) {
                                 const HevcKernelTable &t = tables[fast];
                                 const HevcInterp16Fn f = luma ? t.apfnLumaInterp16[slot] : t.apfnChromaInterp16[slot];
                                 f(out.Block(), out.stride, src.Block(), Plane::kStride, w, h, fx, fy);
                             });
}

TEST(InterpSse41, Luma8BitSlotsEqualPortable)
{
    if (!HasSse41())
        GTEST_SKIP() << "no SSE4.1";
    CheckInterp8(true);
}

TEST(InterpSse41, Chroma8BitSlotsEqualPortable)
{
    if (!HasSse41())
        GTEST_SKIP() << "no SSE4.1";
    CheckInterp8(false);
}

TEST(InterpSse41, Luma16BitSlotsEqualPortable)
{
    if (!HasSse41())
        GTEST_SKIP() << "no SSE4.1";
    CheckInterp16(true);
}

TEST(InterpSse41, Chroma16BitSlotsEqualPortable)
{
    if (!HasSse41())
        GTEST_SKIP() << "no SSE4.1";
    CheckInterp16(false);
}

// The ends of the two-dimensional ranges, known independently: the luma
// half/half value over the tap-sign pattern is 33150, stored as 24958, and
// its 8-bit sample 255; the chroma (3, 3) extremes are 22216 and -5897,
// the ends of the chroma range.
TEST(InterpSse41, TwoDimensionalExtremes)
{
    if (!HasSse41())
        GTEST_SKIP() << "no SSE4.1";
    const HevcKernelTable fast = Sse41Table();
    std::mt19937 rng(1);
    struct Case {
        bool luma;
        int frac;
        Pattern pattern;
        int16_t expected;
    };
    const Case cases[] = {{true, 2, kTapSigns, 24958}, {false, 3, kTapSigns, 22216}, {false, 3, kTapSignsInverted, -5897}};
    for (const Case &c : cases) {
        const int n = c.luma ? 8 : 4;
        const Plane src(c.pattern, Taps(n, c.frac), Taps(n, c.frac), n, rng);
        // The sample whose filter windows start on the period.
        const int at = n / 2 - 1 - Plane::kMargin % n + n;
        const uint8_t *origin = src.Block() + (at % n) * (Plane::kStride + 1);
        int16_t block[16 * 64];
        const HevcInterp16Fn fill = c.luma ? fast.apfnLumaInterp16[1 + 3 * c.frac + c.frac] : fast.apfnChromaInterp16[3];
        fill(block, 64, origin, Plane::kStride, 16, 16, c.frac, c.frac);
        EXPECT_EQ(block[0], c.expected) << (c.luma ? "luma" : "chroma");
        EXPECT_EQ(block[n * 64 + n], c.expected) << "a period later";
        uint8_t out = 0;
        fast.apfnLumaPredOut[0].pfnUni(&out, 1, block, 64, 1, 1, c.luma);
        EXPECT_EQ(out, c.expected > 0 ? 255 : 0);
        const HevcInterp8Fn put = c.luma ? fast.apfnLumaInterp[c.frac * 5] : fast.apfnChromaInterp[c.frac * 9];
        put(&out, 1, origin, Plane::kStride, 1, 1);
        EXPECT_EQ(out, c.expected > 0 ? 255 : 0);
    }
}

// ---- output kernels

enum PredKind { kPlainRange, kBiasedRange, kFullRange, kAllMax, kAllMin, kAll20000, kPredKinds };

std::vector<int16_t> Pred(PredKind kind, std::mt19937 &rng)
{
    std::vector<int16_t> p(64 * 64);
    for (int16_t &v : p) {
        switch (kind) {
        case kPlainRange: v = int16_t(int(rng() % (22440 + 6120 + 1)) - 6120); break;
        case kBiasedRange: v = int16_t(int(rng() % (24958 + 25022 + 1)) - 25022); break;
        case kFullRange: v = int16_t(rng()); break;
        case kAllMax: v = 32767; break;
        case kAllMin: v = -32768; break;
        default: v = 20000; break;
        }
    }
    // the ends of the biased range in every kind but the constant ones
    if (kind <= kFullRange)
        p[1] = 24958, p[2] = -25022, p[3] = 32767, p[4] = -32768;
    return p;
}

struct Weights {
    int denom, w0, w1, o0, o1;
};

// Slice weights lie in -128..255 and offsets in -128..127; the 16-bit
// extremes and denominators beyond 7 reach paths no slice takes.
const Weights kWeights[] = {
    {0, 128, 128, 127, 127},      {0, -127, -127, 0, 0},        {0, -128, 255, -128, 127},
    {7, 255, -128, 127, -128},    {7, 128, 128, 0, 0},          {3, 8, 8, 0, 0},
    {6, 101, -36, 5, -9},         {1, 2, 0, -1, 0},             {0, 1, 1, 0, 0},
    {0, 32767, 32767, 32767, 32767}, {0, -32768, -32768, -32768, -32768}, {7, -32768, 32767, 100, -100},
    {5, 20000, -20000, 0, 0},     {8, 300, 300, 0, 0},          {15, 1000, -1000, 3, 3},
};

// The blocks end exactly at the block's last sample, so that a read beyond
// it leaves the allocation (which the sanitizer build reports).
void CheckOutput(int slot, const HevcPredOutEntry *pa, const HevcPredOutEntry *pb, int w, int h,
                 const std::vector<int16_t> &whole0, const std::vector<int16_t> &whole1, int biased0, int biased1,
                 const Weights &wt)
{
    const std::vector<int16_t> p0(whole0.begin(), whole0.begin() + (h - 1) * 64 + w);
    const std::vector<int16_t> p1(whole1.begin(), whole1.begin() + (h - 1) * 64 + w);
    auto u16 = [](int v) { return int32_t(uint16_t(v)); };
    Guarded<uint8_t> da(w, h, uint32_t(w + 7 * h + slot)), db = da;
    for (auto [entry, d] : {std::pair{pa, &da}, std::pair{pb, &db}}) {
        switch (slot) {
        case 0: entry[0].pfnUni(d->Block(), d->stride, p0.data(), 64, w, h, biased0); break;
        case 1: entry[1].pfnBiAverage(d->Block(), d->stride, p0.data(), p1.data(), 64, w, h, biased0, biased1); break;
        case 2:
            entry[2].pfnWeightedUni(u16(wt.denom), u16(wt.w0), u16(wt.o0), d->Block(), d->stride, p0.data(), 64, w,
                                    h, biased0);
            break;
        default:
            entry[3].pfnWeightedBi(u16(wt.denom), u16(wt.w0), u16(wt.w1), u16(wt.o0), u16(wt.o1), d->Block(),
                                   d->stride, p0.data(), p1.data(), 64, w, h, biased0, biased1);
        }
    }
    ASSERT_EQ(FirstDifference(da, db), "") << "slot " << slot << " " << w << "x" << h << " biased " << biased0
                                           << biased1 << " denom " << wt.denom << " weights " << wt.w0 << ","
                                           << wt.w1 << " offsets " << wt.o0 << "," << wt.o1;
}

TEST(InterpSse41, OutputKernelsEqualPortable)
{
    if (!HasSse41())
        GTEST_SKIP() << "no SSE4.1";
    const HevcKernelTable portable = PortableTable(), fast = Sse41Table();
    std::mt19937 rng(12);
    std::vector<std::vector<int16_t>> preds;
    for (int k = 0; k < kPredKinds; ++k)
        preds.push_back(Pred(PredKind(k), rng));
    const int widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 24, 32, 48, 63, 64};
    for (int slot = 0; slot < 4; ++slot)
        for (int k0 = 0; k0 < kPredKinds; ++k0)
            for (int b0 : {0, 1})
                for (int b1 : {0, 1})
                    for (const Weights &wt : kWeights) {
                        if (slot < 2 && &wt != &kWeights[0])
                            continue; // unweighted: once is enough
                        const auto &p1 = preds[size_t((k0 + 1) % kPredKinds)];
                        for (int w : widths)
                            for (int h : {1, 2, 7}) {
                                CheckOutput(slot, portable.apfnLumaPredOut, fast.apfnLumaPredOut, w, h,
                                            preds[size_t(k0)], p1, b0, b1, wt);
                                if (HasFailure())
                                    return;
                            }
                        CheckOutput(slot, portable.apfnChromaPredOut, fast.apfnChromaPredOut, 64, 64,
                                    preds[size_t(k0)], p1, b0, b1, wt);
                    }
}

// The single values the limits are known for, whatever the portable
// member says.
TEST(InterpSse41, WeightedLimits)
{
    if (!HasSse41())
        GTEST_SKIP() << "no SSE4.1";
    const HevcKernelTable fast = Sse41Table();
    const HevcPredOutEntry *out = fast.apfnLumaPredOut;
    uint8_t d[2] = {};
    // denominator 0, weight 128, offset 127 on 20000: far above 255
    const int16_t high[2] = {20000, 16384};
    out[2].pfnWeightedUni(0, 128, 127, d, 2, high, 2, 2, 1, 0);
    EXPECT_EQ(d[0], 255);
    EXPECT_EQ(d[1], 255);
    // weight -127 on a positive value: below 0
    const int16_t positive[2] = {64, 22440};
    out[2].pfnWeightedUni(0, 0xFF81, 0, d, 2, positive, 2, 2, 1, 0);
    EXPECT_EQ(d[0] | d[1], 0);
    // weight 1 with denominator 0 is the plain output: (v + 32) >> 6,
    // the biased block 8192 higher
    const int16_t edge[2] = {64 * 100 - 33, 64 * 100 - 32};
    out[2].pfnWeightedUni(0, 1, 0, d, 2, edge, 2, 2, 1, 0);
    EXPECT_EQ(d[0], 99);
    EXPECT_EQ(d[1], 100);
    out[2].pfnWeightedUni(0, 1, 0, d, 2, edge, 2, 2, 1, 1);
    EXPECT_EQ(d[0], 227);
    EXPECT_EQ(d[1], 228);
    // two weights of 128 over 20000 and offsets of -128 each: still 255
    out[3].pfnWeightedBi(0, 128, 128, 0xFF80, 0xFF80, d, 2, high, high, 2, 2, 1, 0, 0);
    EXPECT_EQ(d[0], 255);
}

// ---- the installed table

TEST(InterpSse41, InstallerFillsEveryMotionSlotUnderSse41Only)
{
    const HevcKernelTable portable = PortableTable();
    constexpr size_t kFirst = offsetof(HevcKernelTable, apfnLumaInterp16) / sizeof(HevcKernelEntry);
    constexpr size_t kCount = 106;
    static_assert(offsetof(HevcKernelTable, apfnDeblockLuma) / sizeof(HevcKernelEntry) == kFirst + kCount);
    auto slot = [](const HevcKernelTable &t, size_t i) {
        HevcKernelEntry e;
        memcpy(&e, reinterpret_cast<const char *>(&t) + i * sizeof(e), sizeof(e));
        return e;
    };
    for (uint32_t flags : {0u, 0x10u, 0x400u, ~0x80u, 0x80u, 0x90u, 0x490u}) {
        HevcKernelTable t = portable;
        HevcInstallMcKernels(&t, flags);
        for (size_t i = 0; i < size_t(kHevcKernelCount); ++i) {
            const bool mc = i >= kFirst && i < kFirst + kCount;
            if (mc && (flags & kHevcCpuSse41))
                EXPECT_NE(slot(t, i), slot(portable, i)) << "slot " << i << " flags " << flags;
            else
                EXPECT_EQ(slot(t, i), slot(portable, i)) << "slot " << i << " flags " << flags;
        }
    }
    // The output group is one set of four members for both planes.
    const HevcKernelTable fast = Sse41Table();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fast.apfnLumaPredOut[i].pfnUni, fast.apfnChromaPredOut[i].pfnUni);
}

} // namespace

} // namespace interp_sse41_test
