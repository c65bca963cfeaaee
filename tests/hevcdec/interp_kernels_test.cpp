// The motion-compensation kernels against the interpolation and weighted
// prediction equations of H.265 written out plainly here: every slot of the
// six groups, every block size and fraction the drivers use, with guard
// samples around each destination and sources that end exactly at the
// filters' reach.
#include "hevc_harness.h"
#include "std_inter.h"

#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_interp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace interp_kernels_test {

using namespace hevctest;

namespace {

const int kLumaSizes[] = {4, 8, 12, 16, 24, 32, 48, 64};
const int kChromaSizes[] = {2, 4, 6, 8, 12, 16, 24, 32};

// A square reference area: the block at (before, before) with the filters'
// reach around it.
struct RefArea {
    int taps; // 8 luma, 4 chroma
    int size; // block size plus reach
    std::vector<uint8_t> samples;

    RefArea(int t, int maxBlock, std::mt19937 &rng, bool extremes) : taps(t), size(maxBlock + t - 1)
    {
        samples.resize(static_cast<size_t>(size) * size);
        for (uint8_t &s : samples)
            s = extremes ? (rng() & 1) * 255 : static_cast<uint8_t>(rng());
    }
    int Before() const { return taps / 2 - 1; }
    int At(int x, int y) const { return samples[static_cast<size_t>(y + Before()) * size + x + Before()]; }

    // The standard's prediction sample at 14-bit precision.
    int Predict(int x, int y, int fx, int fy) const
    {
        return StdPredict(taps, [this](int xx, int yy) { return At(xx, yy); }, x, y, fx, fy);
    }

    // A copy of the reach of a width x height block in a buffer of exactly
    // that size, so that any read beyond the reach leaves the allocation;
    // `slack` more samples (of 0) at the end of each row.
    std::vector<uint8_t> Exact(int width, int height, int slack) const
    {
        const int w = width + taps - 1, h = height + taps - 1, stride = w + slack;
        std::vector<uint8_t> out(static_cast<size_t>(stride) * h);
        for (int y = 0; y < h; ++y)
            std::copy_n(&samples[static_cast<size_t>(y) * size], w, &out[static_cast<size_t>(y) * stride]);
        return out;
    }
};

// A destination with kGuard samples of a known value on every side.
template <typename T> struct Guarded {
    static constexpr int kGuard = 4;
    static constexpr T kFill = static_cast<T>(0x5A5A);
    int width, height, stride;
    std::vector<T> buf;
    Guarded(int w, int h) : width(w), height(h), stride(w + 2 * kGuard), buf(static_cast<size_t>(stride) * (h + 2 * kGuard), kFill) {}
    T *Block() { return &buf[static_cast<size_t>(kGuard) * stride + kGuard]; }
    T At(int x, int y) const { return buf[static_cast<size_t>(y + kGuard) * stride + x + kGuard]; }
    // The number of guard samples changed.
    int GuardHits() const
    {
        int hits = 0;
        for (int y = -kGuard; y < height + kGuard; ++y)
            for (int x = -kGuard; x < width + kGuard; ++x)
                if ((x < 0 || y < 0 || x >= width || y >= height) && At(x, y) != kFill)
                    ++hits;
        return hits;
    }
};

// The tables under test: the portable members, and the members the
// processor gets.
std::vector<std::pair<const char *, HevcKernelTable>> Tables()
{
    static Harness h;
    auto *dec = static_cast<HevcDecoder *>(h.Create());
    HevcKernelTable detected = dec->stKernels;
    HevcInitKernels(dec, 0);
    return {{"portable", dec->stKernels}, {"detected", detected}};
}

int LumaSlot16(int fx, int fy)
{
    if (fx == 0 && fy == 0)
        return 0;
    if (fy == 0)
        return 1;
    return fx == 0 ? 1 + fy : 1 + 3 * fx + fy;
}

int ChromaSlot16(int fx, int fy)
{
    return (fx != 0) + 2 * (fy != 0);
}

struct GroupCase {
    const char *name;
    int taps;
    int positions;
    const int *sizes;
};

// Runs every position and every width x height pair of one plane's groups
// over a reference area and compares with the standard's samples.
void CheckInterpGroups(const HevcKernelTable &table, const GroupCase &g, const RefArea &area, int slack)
{
    const int maxBlock = g.sizes[7];
    for (int fx = 0; fx < g.positions; ++fx)
        for (int fy = 0; fy < g.positions; ++fy) {
            std::vector<int> expected(static_cast<size_t>(maxBlock) * maxBlock);
            for (int y = 0; y < maxBlock; ++y)
                for (int x = 0; x < maxBlock; ++x)
                    expected[static_cast<size_t>(y) * maxBlock + x] = area.Predict(x, y, fx, fy);
            const bool luma = g.taps == 8;
            const HevcInterp8Fn put = luma ? table.apfnLumaInterp[fx * 4 + fy] : table.apfnChromaInterp[fx * 8 + fy];
            const HevcInterp16Fn fill16 =
                luma ? table.apfnLumaInterp16[LumaSlot16(fx, fy)] : table.apfnChromaInterp16[ChromaSlot16(fx, fy)];
            const int bias = luma && fx && fy ? kHevcInterpBias : 0;
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 8; ++j) {
                    const int w = g.sizes[i], h = g.sizes[j];
                    SCOPED_TRACE(testing::Message() << g.name << " fx " << fx << " fy " << fy << " " << w << "x" << h);
                    std::vector<uint8_t> src = area.Exact(w, h, slack);
                    const int srcStride = w + g.taps - 1 + slack;
                    const uint8_t *origin = &src[static_cast<size_t>(area.Before()) * srcStride + area.Before()];
                    Guarded<uint8_t> out8(w, h);
                    Guarded<int16_t> out16(w, h);
                    put(out8.Block(), out8.stride, origin, srcStride, w, h);
                    fill16(out16.Block(), out16.stride, origin, srcStride, w, h, fx, fy);
                    int wrong8 = 0, wrong16 = 0;
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            const int p = expected[static_cast<size_t>(y) * maxBlock + x];
                            wrong8 += out8.At(x, y) != StdClip((p + 32) >> 6);
                            wrong16 += out16.At(x, y) != p - bias;
                        }
                    ASSERT_EQ(wrong8, 0) << "8-bit samples differ";
                    ASSERT_EQ(wrong16, 0) << "16-bit samples differ";
                    ASSERT_EQ(out8.GuardHits(), 0);
                    ASSERT_EQ(out16.GuardHits(), 0);
                }
        }
}

const GroupCase kLumaGroups{"luma", 8, 4, kLumaSizes};
const GroupCase kChromaGroups{"chroma", 4, 8, kChromaSizes};

// Both tables, over random samples and over samples of 0 and 255 only. The
// portable members read exactly the filters' reach; the faster ones may
// read on to 16 samples past a row's last sample, which the reference
// margins hold.
void CheckAllTables(const GroupCase &g)
{
    for (const auto &[name, table] : Tables())
        for (bool extremes : {false, true}) {
            SCOPED_TRACE(testing::Message() << name << (extremes ? " 0/255 samples" : " random samples"));
            std::mt19937 rng(g.taps + extremes);
            const int slack = strcmp(name, "portable") == 0 ? 0 : 16 - g.taps / 2;
            CheckInterpGroups(table, g, RefArea(g.taps, g.sizes[7], rng, extremes), slack);
        }
}

TEST(InterpKernels, EveryLumaSlotSizeAndFractionMatchesTheStandard)
{
    CheckAllTables(kLumaGroups);
}

TEST(InterpKernels, EveryChromaSlotSizeAndFractionMatchesTheStandard)
{
    CheckAllTables(kChromaGroups);
}

TEST(InterpKernels, FlatAreaGivesItsValueAtEveryPosition)
{
    const HevcKernelTable table = Tables()[0].second;
    std::vector<uint8_t> flat(71 * 71);
    for (int s : {0, 1, 128, 255}) {
        std::fill(flat.begin(), flat.end(), static_cast<uint8_t>(s));
        const uint8_t *origin = &flat[3 * 71 + 3];
        for (int fx = 0; fx < 8; ++fx)
            for (int fy = 0; fy < 8; ++fy) {
                SCOPED_TRACE(testing::Message() << "value " << s << " fx " << fx << " fy " << fy);
                uint8_t out8[8 * 8];
                int16_t out16[8 * 8];
                table.apfnChromaInterp[fx * 8 + fy](out8, 8, origin, 71, 8, 8);
                EXPECT_EQ(std::count(out8, out8 + 64, s), 64);
                table.apfnChromaInterp16[ChromaSlot16(fx, fy)](out16, 8, origin, 71, 8, 8, fx, fy);
                EXPECT_EQ(std::count(out16, out16 + 64, s << 6), 64);
                if (fx >= 4 || fy >= 4)
                    continue;
                table.apfnLumaInterp[fx * 4 + fy](out8, 8, origin, 71, 8, 8);
                EXPECT_EQ(std::count(out8, out8 + 64, s), 64);
                table.apfnLumaInterp16[LumaSlot16(fx, fy)](out16, 8, origin, 71, 8, 8, fx, fy);
                const int expected = (s << 6) - (fx && fy ? 8192 : 0);
                EXPECT_EQ(std::count(out16, out16 + 64, expected), 64);
            }
    }
}

// 255 where the product of the horizontal and vertical half-sample taps is
// positive, 0 elsewhere: the largest two-dimensional luma value, 33150.
TEST(InterpKernels, LargestHalfHalfLumaValueIsStoredBiased)
{
    const HevcKernelTable table = Tables()[0].second;
    uint8_t area[8 * 8];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            area[y * 8 + x] = kStdLuma[2][x] * kStdLuma[2][y] > 0 ? 255 : 0;
    const uint8_t *origin = &area[3 * 8 + 3];
    int16_t value = 0;
    table.apfnLumaInterp16[1 + 3 * 2 + 2](&value, 1, origin, 8, 1, 1, 2, 2);
    EXPECT_EQ(value, 24958);
    uint8_t out = 0;
    table.apfnLumaPredOut[0].pfnUni(&out, 1, &value, 1, 1, 1, 1);
    EXPECT_EQ(out, 255);
    out = 0;
    table.apfnLumaInterp[2 * 4 + 2](&out, 1, origin, 8, 1, 1);
    EXPECT_EQ(out, 255);
}

// Intermediate blocks as the interpolation leaves them: biased ones from
// the two-dimensional luma kernel, plain ones from every other.
std::vector<int16_t> RandomPred(std::mt19937 &rng, bool biased)
{
    std::uniform_int_distribution<int> value(biased ? -25022 : -10000, biased ? 24958 : 22440);
    std::vector<int16_t> pred(64 * 64);
    for (int16_t &v : pred)
        v = static_cast<int16_t>(value(rng));
    // The ends of the range first.
    pred[0] = static_cast<int16_t>(biased ? -25022 : -10000);
    pred[1] = static_cast<int16_t>(biased ? 24958 : 22440);
    return pred;
}

// Runs one output kernel on a width x height block and compares with the
// standard. Weights go in as the drivers pass them: 16-bit values widened
// without sign extension.
void CheckOutput(const HevcPredOutEntry *group, int slot, int width, int height, const int16_t *a, const int16_t *b,
                 int biasedA, int biasedB, const StdWeights &wt)
{
    SCOPED_TRACE(testing::Message() << "slot " << slot << " " << width << "x" << height << " biased " << biasedA
                                    << biasedB << " denom " << wt.log2Denom << " w " << wt.w0 << "," << wt.w1
                                    << " o " << wt.o0 << "," << wt.o1);
    auto u16 = [](int v) { return static_cast<int32_t>(static_cast<uint16_t>(v)); };
    Guarded<uint8_t> out(width, height);
    const int stride = kHevcPredStride;
    switch (slot) {
    case 0:
        group[0].pfnUni(out.Block(), out.stride, a, stride, width, height, biasedA);
        break;
    case 1:
        group[1].pfnBiAverage(out.Block(), out.stride, a, b, stride, width, height, biasedA, biasedB);
        break;
    case 2:
        group[2].pfnWeightedUni(u16(wt.log2Denom), u16(wt.w0), u16(wt.o0), out.Block(), out.stride, a, stride, width,
                                height, biasedA);
        break;
    default:
        group[3].pfnWeightedBi(u16(wt.log2Denom), u16(wt.w0), u16(wt.w1), u16(wt.o0), u16(wt.o1), out.Block(),
                               out.stride, a, b, stride, width, height, biasedA, biasedB);
    }
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int i = y * stride + x;
            const int p0 = a[i] + kHevcInterpBias * biasedA;
            const int p1 = slot & 1 ? b[i] + kHevcInterpBias * biasedB : 0;
            wrong += out.At(x, y) != StdOutput(p0, slot & 1 ? &p1 : nullptr, slot >= 2 ? &wt : nullptr);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(out.GuardHits(), 0);
}

TEST(PredOutKernels, AllFourMatchTheStandardForBothBiasFlags)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> denom(0, 7), delta(-128, 127), offset(-128, 127);
    for (const auto &[name, table] : Tables())
        for (const HevcPredOutEntry *group : {table.apfnLumaPredOut, table.apfnChromaPredOut})
            for (int biasedA : {0, 1})
                for (int biasedB : {0, 1}) {
                    SCOPED_TRACE(name);
                    const auto a = RandomPred(rng, biasedA), b = RandomPred(rng, biasedB);
                    for (int size : {2, 4, 6, 12, 24, 64}) {
                        // A weight is 2^denom plus a delta of -128..127.
                        const int d = denom(rng);
                        const StdWeights wt{d, (1 << d) + delta(rng), (1 << d) + delta(rng), offset(rng), offset(rng)};
                        for (int slot = 0; slot < 4; ++slot)
                            CheckOutput(group, slot, size, size == 64 ? 8 : size, a.data(), b.data(), biasedA,
                                        biasedB, wt);
                    }
                }
}

TEST(PredOutKernels, AverageOfOneBiasedBlockIsTheSameWhicheverCarriesTheFlag)
{
    const HevcKernelTable table = Tables()[0].second;
    std::mt19937 rng(9);
    const auto plain = RandomPred(rng, false), biased = RandomPred(rng, true);
    uint8_t first[64 * 8], second[64 * 8];
    table.apfnLumaPredOut[1].pfnBiAverage(first, 64, plain.data(), biased.data(), 64, 64, 8, 0, 1);
    table.apfnLumaPredOut[1].pfnBiAverage(second, 64, biased.data(), plain.data(), 64, 64, 8, 1, 0);
    EXPECT_EQ(memcmp(first, second, sizeof(first)), 0);
    // 8256 = 64 + 8192: an unbiased sum of 64 rounds up to 1, 63 down to 0.
    const int16_t biasedValues[2] = {-8192 + 64, -8192 + 63}, zero[2] = {0, 0};
    uint8_t out[2];
    table.apfnLumaPredOut[1].pfnBiAverage(out, 2, biasedValues, zero, 2, 2, 1, 1, 0);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 0);
    table.apfnLumaPredOut[1].pfnBiAverage(out, 2, zero, biasedValues, 2, 2, 1, 0, 1);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 0);
}

TEST(PredOutKernels, WeightedExtremesClipAtBothEnds)
{
    const HevcKernelTable table = Tables()[0].second;
    // Denominator 0, weight 128, offset 127 on an overshooting value.
    const int16_t high[3] = {16384, 24958, 32767};
    uint8_t out[3] = {};
    table.apfnLumaPredOut[2].pfnWeightedUni(0, 128, 127, out, 3, high, 3, 3, 1, 0);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[2], 255);
    table.apfnLumaPredOut[2].pfnWeightedUni(0, 128, 127, out, 3, high, 3, 3, 1, 1);
    EXPECT_EQ(out[1], 255) << "biased 24958 is 33150";
    // Weight -127 (as a 16-bit value) with offset 0 on positive values.
    const int16_t positive[3] = {64, 8192, 22440};
    table.apfnLumaPredOut[2].pfnWeightedUni(0, 0xFF81, 0, out, 3, positive, 3, 3, 1, 0);
    EXPECT_EQ(out[0] | out[1] | out[2], 0);
    table.apfnChromaPredOut[3].pfnWeightedBi(0, 0xFF81, 0xFF81, 0, 0, out, 3, positive, positive, 3, 3, 1, 0, 0);
    EXPECT_EQ(out[0] | out[1] | out[2], 0);
    table.apfnChromaPredOut[3].pfnWeightedBi(0, 128, 128, 127, 127, out, 3, high, high, 3, 3, 1, 0, 0);
    EXPECT_EQ(out[0] & out[1] & out[2], 255);
}

TEST(PredOutKernels, UnitWeightsWithoutOffsetsEqualThePlainKernels)
{
    const HevcKernelTable table = Tables()[0].second;
    std::mt19937 rng(21);
    for (int biased : {0, 1}) {
        const auto a = RandomPred(rng, biased), b = RandomPred(rng, !biased);
        uint8_t plain[64 * 64], weighted[64 * 64];
        table.apfnLumaPredOut[0].pfnUni(plain, 64, a.data(), 64, 64, 64, biased);
        for (int denom = 0; denom < 8; ++denom) {
            SCOPED_TRACE(testing::Message() << "denominator " << denom << " biased " << biased);
            table.apfnLumaPredOut[2].pfnWeightedUni(denom, 1 << denom, 0, weighted, 64, a.data(), 64, 64, 64, biased);
            EXPECT_EQ(memcmp(plain, weighted, sizeof(plain)), 0);
        }
        table.apfnLumaPredOut[1].pfnBiAverage(plain, 64, a.data(), b.data(), 64, 64, 64, biased, !biased);
        for (int denom = 0; denom < 8; ++denom) {
            SCOPED_TRACE(testing::Message() << "denominator " << denom << " biased " << biased);
            table.apfnLumaPredOut[3].pfnWeightedBi(denom, 1 << denom, 1 << denom, 0, 0, weighted, 64, a.data(),
                                                   b.data(), 64, 64, 64, biased, !biased);
            EXPECT_EQ(memcmp(plain, weighted, sizeof(plain)), 0);
        }
    }
}

TEST(InterpKernels, SharedSlotsHoldOneMemberEach)
{
    const HevcKernelTable table = Tables()[0].second;
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(table.apfnLumaInterp16[i], table.apfnLumaInterp16[2]);
    for (int i = 5; i < 14; ++i)
        EXPECT_EQ(table.apfnLumaInterp16[i], table.apfnLumaInterp16[5]);
    EXPECT_EQ(table.apfnLumaInterp16[0], table.apfnChromaInterp16[0]);
    EXPECT_EQ(table.apfnLumaInterp[0], table.apfnChromaInterp[0]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(table.apfnLumaPredOut[i].pfnUni, table.apfnChromaPredOut[i].pfnUni);
}

} // namespace

} // namespace interp_kernels_test
