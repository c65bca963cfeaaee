// Dequantisation and inverse transforms against the standard's equations
// computed here in 64-bit arithmetic: every kernel of the family on random
// and extreme blocks, and the residual routine's choice of path.
#include "hevc_harness.h"
#include "scoped_env.h"

#include "hevcdec/hevc_transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace transform_test {

using hevctest::Harness;

namespace {

// Level scale for qP % 6; each further 6 in qP doubles it. qP 30 gives 40 << 5 = 1280.
// ReferenceScale applies the table to compute expected values, and the tests also build the
// kernels' scale arguments from it, so a wrong entry would shift both sides alike.
const int kLevelScale[6] = {40, 45, 51, 57, 64, 72};

// Both bounds are inclusive. The arguments are 64-bit so that sums and products reach the clip
// before anything narrows them.
int64_t Clip3(int64_t lo, int64_t hi, int64_t v)
{
    return std::min(hi, std::max(lo, v));
}

// The N-point basis: rows of the 32x32 matrix 32 / N apart, their first N
// entries; the 4x4 DST has its own rows.
int Basis(int n, bool dst, int k, int i)
{
    // Valid for n = 4 only: with dst set, Basis ignores n and indexes these rows with k and i
    // directly.
    static const int kDst[4][4] = {{29, 55, 74, 84}, {74, 74, 0, -74}, {84, -29, -74, 55}, {55, -84, 74, -29}};
    // For n = 8 and k = 3 this reads row 3 * 4 = 12 of the 32-point matrix and only its first 8
    // entries.
    return dst ? kDst[k][i] : kHevcTransMatrix[k * (32 / n)][i];
}

// Standard two-stage inverse transform plus the clipped add.
void ReferenceTransformAdd(int n, bool dst, const std::vector<int16_t> &c, uint8_t *pred, int stride)
{
    // Holds the whole first stage, the columns, before any row is transformed. The stages can't be
    // swapped or merged, because the clip between them makes the result depend on the order.
    std::vector<int64_t> g(size_t(n * n));
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            int64_t e = 0;
            for (int k = 0; k < n; ++k)
                e += int64_t(Basis(n, dst, k, y)) * c[size_t(k * n + x)];
            // Adding 64 before the shift by 7 rounds to nearest, and the clip keeps the
            // intermediate within 16 bits. A lone DC of 63 gives (63 * 64 + 64) >> 7 = 32 in every
            // row of column 0.
            g[size_t(y * n + x)] = Clip3(-32768, 32767, (e + 64) >> 7);
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            int64_t r = 0;
            for (int k = 0; k < n; ++k)
                r += int64_t(Basis(n, dst, k, x)) * g[size_t(y * n + k)];
            uint8_t &s = pred[y * stride + x];
            // The second stage rounds with 2048 before the shift by 12 and clips only after the
            // prediction is added. Continuing the DC of 63, (64 * 32 + 2048) >> 12 = 1, so each
            // sample rises by one; a DC of 62 gives 31 and then 0.
            s = uint8_t(Clip3(0, 255, s + ((r + 2048) >> 12)));
        }
}

// A destination plane with a border of guard samples around the block.
struct Dest {
    // Guard samples on each side of the block. A 4x4 block gets stride 20 and a 400-byte plane,
    // with its first sample at index 8 * 20 + 8 = 168.
    static constexpr int kBorder = 8;
    // The constructor sizes plane from stride, so stride must stay declared before plane: members
    // are initialised in declaration order.
    int n, stride;
    std::vector<uint8_t> plane;
    explicit Dest(int size, std::mt19937 &rng) : n(size), stride(size + 2 * kBorder), plane(size_t(stride * stride))
    {
        // Fills the guard and the block alike, so the block starts as a random prediction and a
        // stray write rarely matches the byte it replaces.
        for (uint8_t &v : plane)
            v = uint8_t(rng());
    }
    uint8_t *Block() { return plane.data() + kBorder * stride + kBorder; }
    // The block's top-left sample in a copy of the plane.
    uint8_t *BlockIn(std::vector<uint8_t> &copy) const { return copy.data() + kBorder * stride + kBorder; }
};

// Expected plane: the kernel touches only the block.
void ExpectSamePlane(const Dest &got, const std::vector<uint8_t> &want, const std::string &what)
{
    // Positions are reported relative to the block, so a coordinate below 0 or at least n points
    // to a guard sample. ASSERT_EQ leaves only this helper; a caller that must stop has to ask
    // HasFatalFailure itself.
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got.plane[i], want[i]) << what << " at x " << int(i % size_t(got.stride)) - Dest::kBorder << " y "
                                         << int(i / size_t(got.stride)) - Dest::kBorder;
}

// One kernel with the size and basis the reference needs to reproduce it; name appears only in
// failure messages.
struct TransformCase {
    const char *name;
    HevcTransformAddFn kernel;
    int n;
    bool dst;
};

// The order matters: other tests pick the 16-point and 32-point DCTs as entries 3 and 4.
const TransformCase kTransforms[] = {
    {"DST 4", HevcIdst4Add, 4, true},       {"DCT 4", HevcIdct4Add, 4, false},
    {"DCT 8", HevcIdct8Add, 8, false},      {"DCT 16", HevcIdct16Add, 16, false},
    {"DCT 32", HevcIdct32Add, 32, false},
};

// The value distributions RandomBlock can draw; the numeric value of the enumerator is printed in
// failure messages.
enum class Fill { Small, Full, Extreme, Sparse };

std::vector<int16_t> RandomBlock(int n, Fill fill, std::mt19937 &rng)
{
    std::vector<int16_t> c(size_t(n * n), 0);
    for (int16_t &v : c) {
        switch (fill) {
        // The remainder is converted to int before the subtraction; in unsigned arithmetic the
        // values below 100 would wrap instead of going down to -100.
        case Fill::Small: v = int16_t(int(rng() % 201) - 100); break;
        case Fill::Full: v = int16_t(int(rng() % 65536) - 32768); break;
        case Fill::Extreme: v = rng() % 2 ? 32767 : -32768; break;
        // About one position in eight is drawn from -2000..2000 and the rest are zero. The
        // residual tests use this fill for blocks that are mostly empty.
        case Fill::Sparse: v = rng() % 8 == 0 ? int16_t(int(rng() % 4001) - 2000) : 0; break;
        }
    }
    return c;
}

// Runs a kernel on a copy of c over a guarded destination against the
// reference on the same prediction.
void ExpectTransform(const TransformCase &t, const std::vector<int16_t> &c, int columns, std::mt19937 &rng,
                     const std::string &what)
{
    // The reference runs first, on a copy of the plane, because the kernel overwrites the
    // prediction in place. The reference reads every coefficient while the kernel is told only of
    // the first columns, so the caller must pass zeros beyond them.
    Dest d(t.n, rng);
    std::vector<uint8_t> want = d.plane;
    ReferenceTransformAdd(t.n, t.dst, c, d.BlockIn(want), d.stride);
    // Sized for the largest transform; smaller ones fill and use only the first n * n entries.
    // Working on a copy also leaves the caller's c unchanged.
    alignas(16) int16_t block[32 * 32];
    std::copy(c.begin(), c.end(), block);
    t.kernel(d.stride, block, d.Block(), columns);
    ExpectSamePlane(d, want, what);
}

TEST(TransformMatrix, HoldsTheStandardsRows)
{
    // Basis takes the DCT rows from kHevcTransMatrix, so the literal rows in this test are what
    // ties the reference transform to known values.
    const int kDct8[8][8] = {
        {64, 64, 64, 64, 64, 64, 64, 64},         {89, 75, 50, 18, -18, -50, -75, -89},
        {83, 36, -36, -83, -83, -36, 36, 83},     {75, -18, -89, -50, 50, 89, 18, -75},
        {64, -64, -64, 64, 64, -64, -64, 64},     {50, -89, 18, 75, -75, -18, 89, -50},
        {36, -83, 83, -36, -36, 83, -83, 36},     {18, -50, 75, -89, 89, -75, 50, -18},
    };
    // The 8-point rows lie 4 apart in the 32-point matrix, so row 3 here is compared with the
    // first 8 entries of row 12.
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(kHevcTransMatrix[k * 4][i], kDct8[k][i]) << "8-point row " << k << " entry " << i;
    // First half of row 1. The second half is the same values in reverse with the sign changed, so
    // entry 31 must be -90.
    const int kOdd32[16] = {90, 90, 88, 85, 82, 78, 73, 67, 61, 54, 46, 38, 31, 22, 13, 4};
    const int kOdd16[8] = {90, 87, 80, 70, 57, 43, 25, 9};
    const int kColumn0[32] = {64, 90, 90, 90, 89, 88, 87, 85, 83, 82, 80, 78, 75, 73, 70, 67,
                              64, 61, 57, 54, 50, 46, 43, 38, 36, 31, 25, 22, 18, 13, 9,  4};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(kHevcTransMatrix[1][i], kOdd32[i]) << i;
        EXPECT_EQ(kHevcTransMatrix[1][31 - i], -kOdd32[i]) << i;
    }
    // Row 2 is the first odd row of the 16-point transform, so its antisymmetry is about the
    // middle of its first 16 entries, not of all 32.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(kHevcTransMatrix[2][i], kOdd16[i]) << i;
        EXPECT_EQ(kHevcTransMatrix[2][15 - i], -kOdd16[i]) << i;
    }
    // The magnitudes of row 1 in reverse with alternating signs, which catches a wrong sign
    // pattern in the highest row.
    const int kRow31[16] = {4, -13, 22, -31, 38, -46, 54, -61, 67, -73, 78, -82, 85, -88, 90, -90};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(kHevcTransMatrix[31][i], kRow31[i]) << i;
    // Even rows are symmetric and odd rows antisymmetric about the middle.
    for (int k = 0; k < 32; ++k) {
        // Column 0 pins the magnitude and sign at the start of each row, while the mirror check
        // below it only relates the two halves of a row to each other.
        EXPECT_EQ(kHevcTransMatrix[k][0], kColumn0[k]) << "row " << k;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(kHevcTransMatrix[k][31 - i], (k % 2 ? -1 : 1) * kHevcTransMatrix[k][i]) << k << "," << i;
    }
}

TEST(InverseTransform, EverySizeOnRandomAndExtremeBlocks)
{
    // The fixed seed makes a failure repeatable. Blocks and planes come from the same generator,
    // so a case added in the middle changes the data of every later one.
    std::mt19937 rng(4101);
    for (const TransformCase &t : kTransforms)
        for (Fill fill : {Fill::Small, Fill::Full, Fill::Extreme, Fill::Sparse})
            for (int round = 0; round < 6; ++round) {
                std::vector<int16_t> c = RandomBlock(t.n, fill, rng);
                // Passing t.n as the column count asks for the full transform, which random blocks
                // with values in every column need.
                ExpectTransform(t, c, t.n, rng,
                                std::string(t.name) + " fill " + std::to_string(int(fill)) + " round " +
                                    std::to_string(round));
                // The assertion inside ExpectTransform returns only from its helper; without this
                // check the loops would go on and report each later mismatch too.
                if (HasFatalFailure())
                    return;
            }
}

// A column of 32767 in a 32x32 block sums far beyond 16 bits in the first
// stage; the standard saturates before the second stage.
TEST(InverseTransform, FirstStageSaturatesBeyondSixteenBits)
{
    std::mt19937 rng(4102);
    // Both directions are needed, since the upper and lower limits of the clip are separate.
    for (int sign : {1, -1}) {
        std::vector<int16_t> c(32 * 32, 0);
        for (int k = 0; k < 32; ++k)
            c[size_t(k * 32)] = int16_t(sign * (kHevcTransMatrix[k][0] >= 0 ? 32767 : -32767));
        // Repeats the first stage for row 0 to prove the input is strong enough. The column 0
        // entries add up to 1862, so the positive case gives (1862 * 32767 + 64) >> 7 = 476657,
        // far above 32767.
        int64_t e = 0;
        for (int k = 0; k < 32; ++k)
            e += int64_t(kHevcTransMatrix[k][0]) * c[size_t(k * 32)];
        ASSERT_GT(std::abs((e + 64) >> 7), 32767) << "the case must overflow 16 bits";
        // Four columns suffice because only column 0 holds values.
        ExpectTransform(kTransforms[4], c, 4, rng, "saturated column");
        // A lone such value in an otherwise flat prediction: without the
        // saturation the samples of row 0 would differ.
        Dest d(32, rng);
        // Sets guard and block to mid-grey, so the expected sample can be worked out by hand
        // without the reference transform.
        std::fill(d.plane.begin(), d.plane.end(), uint8_t(128));
        alignas(16) int16_t block[32 * 32];
        std::copy(c.begin(), c.end(), block);
        HevcIdct32Add(d.stride, block, d.Block(), 4);
        // First stage value 32767 (or -32768) at (0, 0), times 64 >> 12.
        const int g = sign > 0 ? 32767 : -32768;
        // Only column 0 is occupied, so the second stage has the single term 64 * g. It yields 512
        // for 32767 and -512 for -32768, and the sample ends at 255 or 0.
        EXPECT_EQ(d.Block()[0], Clip3(0, 255, 128 + ((64 * g + 2048) >> 12)));
    }
}

// The large sizes transform only the first nonZeroColumns columns; the
// result equals the full transform when the others are zero.
TEST(InverseTransform, ColumnShortcutEqualsTheFullTransform)
{
    std::mt19937 rng(4103);
    // Entries 3 and 4 of kTransforms, the 16-point and 32-point DCTs.
    for (int t = 3; t <= 4; ++t) {
        const TransformCase &tc = kTransforms[t];
        for (int columns = 4; columns <= tc.n; columns += 4) {
            std::vector<int16_t> c = RandomBlock(tc.n, Fill::Full, rng);
            // Clears what the kernel is told to skip. The reference still sums over these columns,
            // so the two can agree only if they are zero.
            for (int y = 0; y < tc.n; ++y)
                for (int x = columns; x < tc.n; ++x)
                    c[size_t(y * tc.n + x)] = 0;
            // The last transformed column holds a value in every row.
            for (int y = 0; y < tc.n; ++y)
                c[size_t(y * tc.n + columns - 1)] = int16_t(1000 + y);
            ExpectTransform(tc, c, columns, rng, std::string(tc.name) + " columns " + std::to_string(columns));
        }
        // DC only: one value, four columns.
        std::vector<int16_t> dc(size_t(tc.n * tc.n), 0);
        // First stage (3000 * 64 + 64) >> 7 = 1500, second stage (1500 * 64 + 2048) >> 12 = 23, so
        // every sample rises by 23 before clipping.
        dc[0] = 3000;
        ExpectTransform(tc, dc, 4, rng, std::string(tc.name) + " DC only");
        // No columns: the block adds a zero residual.
        Dest d(tc.n, rng);
        // A zero residual leaves the prediction as it is, so the untouched copy is already the
        // expected plane.
        std::vector<uint8_t> want = d.plane;
        alignas(16) int16_t block[32 * 32] = {};
        tc.kernel(d.stride, block, d.Block(), 0);
        ExpectSamePlane(d, want, std::string(tc.name) + " no columns");
    }
}

TEST(InverseTransform, TransformSkipScalesByOneThirtySecondAndClamps)
{
    struct Case {
        int16_t c;
        uint8_t pred;
        uint8_t want;
    };
    // The neighbours of a rounding step are here on purpose: 15 gives 0 but 16 gives (16 + 16) >>
    // 5 = 1, while -16 gives 0 and -17 gives -1. 8000 adds exactly 250, reaching 255 from 5
    // without needing the clip.
    const Case cases[] = {
        {32767, 0, 255},  {-32768, 255, 0}, {100, 10, 13}, // (100 + 16) >> 5 = 3
        {-100, 10, 7},    {15, 7, 7},       {16, 7, 8},    {-17, 7, 6}, {-16, 7, 7},
        {8000, 5, 255},   {8000, 0, 250},   {-8000, 250, 0},
    };
    std::mt19937 rng(4104);
    for (const Case &k : cases) {
        Dest d(4, rng);
        std::vector<uint8_t> want = d.plane;
        alignas(16) int16_t block[16];
        std::fill(block, block + 16, k.c);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // want was copied while the block was still random, so the prediction goes into d
                // and the result into want, leaving the guards of both identical.
                d.Block()[y * d.stride + x] = k.pred;
                want[size_t((Dest::kBorder + y) * d.stride + Dest::kBorder + x)] = k.want;
            }
        // Shares the signature of the transforms, but the column count of 0 must not matter: all
        // 16 samples are expected to change as if the block were full.
        HevcTransformSkipAdd(d.stride, block, d.Block(), 0);
        ExpectSamePlane(d, want, "coefficient " + std::to_string(k.c) + " on " + std::to_string(k.pred));
    }
    // Random blocks against ((c << 7) + 2048) >> 12.
    for (int round = 0; round < 50; ++round) {
        Dest d(4, rng);
        std::vector<uint8_t> want = d.plane;
        alignas(16) int16_t block[16];
        for (int i = 0; i < 16; ++i) {
            block[i] = int16_t(int(rng() % 65536) - 32768);
            uint8_t &s = want[size_t((Dest::kBorder + i / 4) * d.stride + Dest::kBorder + i % 4)];
            // Multiplying by 128 stands for the shift by 7, so a negative coefficient is never
            // shifted left.
            s = uint8_t(Clip3(0, 255, s + ((int64_t(block[i]) * 128 + 2048) >> 12)));
        }
        HevcTransformSkipAdd(d.stride, block, d.Block(), 0);
        ExpectSamePlane(d, want, "random round " + std::to_string(round));
    }
}

// The standard's scaling: c x m x levelScale << qPer, rounded by bdShift,
// clipped to 16 bits; m is 16 without scaling lists.
int16_t ReferenceScale(int16_t c, int m, int qp, int log2n)
{
    // The shift for 8-bit samples grows with the block size: 5 for 4x4 up to 8 for 32x32. At qP 4
    // with m = 16, a level of 1 becomes (16 * 64 + 16) >> 5 = 32 in a 4x4 block.
    const int bdShift = log2n + 3;
    // The product can reach about 1.5e11 in magnitude (32768 * 255 * 72 * 256), so it has to be
    // formed in 64 bits and clipped only after the shift.
    const int64_t v = (int64_t(c) * m * kLevelScale[qp % 6] * (int64_t(1) << (qp / 6)) + (int64_t(1) << (bdShift - 1))) >>
                      bdShift;
    return int16_t(Clip3(-32768, 32767, v));
}

// Both tables are indexed by log2 size - 2, which is also the order the decoder's kernel table is
// checked against.
const HevcDequantFlatFn kFlat[4] = {HevcDequantFlat4, HevcDequantFlat8, HevcDequantFlat16, HevcDequantFlat32};
const HevcDequantScaledFn kScaled[4] = {HevcDequantScaled4, HevcDequantScaled8, HevcDequantScaled16,
                                        HevcDequantScaled32};

std::vector<int16_t> DequantInput(int samples, std::mt19937 &rng)
{
    std::vector<int16_t> c(static_cast<size_t>(samples));
    for (int16_t &v : c) {
        const unsigned pick = rng() % 4;
        // A quarter of the values are the 16-bit extremes, a quarter span the full range and half
        // lie in -30..30, so saturation and fine rounding both occur within one block.
        v = pick == 0 ? int16_t(rng() % 2 ? 32767 : -32768) : pick == 1 ? int16_t(int(rng() % 65536) - 32768)
                                                                          : int16_t(int(rng() % 61) - 30);
    }
    return c;
}

TEST(Dequantisation, FlatForEveryQpAndSize)
{
    std::mt19937 rng(4105);
    for (int log2n = 2; log2n <= 5; ++log2n) {
        const int samples = 1 << (2 * log2n);
        for (int qp = 0; qp <= 51; ++qp) {
            std::vector<int16_t> c = DequantInput(samples, rng);
            // The values past count are zero, as the parser leaves them.
            const int count = qp % 3 == 0 ? samples : int(rng() % unsigned(samples)) + 1;
            // A zero scales to zero, since the rounding term alone shifts away. That lets the loop
            // below compare the whole block, whether or not the kernel touches values past count.
            std::fill(c.begin() + count, c.end(), int16_t(0));
            std::vector<int16_t> got = c;
            // The scale already includes the qP / 6 shift, 57 << 8 = 14592 at qP 51, while the
            // factor of 16 and the shift by size are left to the kernel.
            kFlat[log2n - 2](count, kLevelScale[qp % 6] << (qp / 6), got.data());
            for (int i = 0; i < samples; ++i)
                ASSERT_EQ(got[size_t(i)], ReferenceScale(c[size_t(i)], 16, qp, log2n))
                    << "size " << (1 << log2n) << " qP " << qp << " index " << i << " value " << c[size_t(i)];
        }
    }
}

TEST(Dequantisation, FlatScalesOnlyTheFirstCountValues)
{
    alignas(16) int16_t c[16];
    std::fill(c, c + 16, int16_t(7));
    // With count 1 only c[0] is scaled: 7 * 16 * 18432 is 2064384, which shifted by 5 gives 64512
    // and clips to 32767.
    HevcDequantFlat4(1, 72 << 8, c);
    EXPECT_EQ(c[0], 32767);
    EXPECT_EQ(c[1], 7) << "the values beyond count are not touched";
}

TEST(Dequantisation, ScaledForEveryQpSizeAndFactor)
{
    std::mt19937 rng(4106);
    for (int log2n = 2; log2n <= 5; ++log2n) {
        const int samples = 1 << (2 * log2n);
        for (int qp = 0; qp <= 51; ++qp) {
            std::vector<int> m(static_cast<size_t>(samples));
            std::vector<int16_t> factors(static_cast<size_t>(samples));
            for (int i = 0; i < samples; ++i) {
                // Position 0 always gets the largest factor and the others get 1..255; zero is not
                // drawn.
                m[size_t(i)] = i == 0 ? 255 : int(rng() % 255) + 1;
                // The largest product, 255 * 72 = 18360, still fits in 16 bits. The qP / 6 part
                // can't be folded in here and is passed to the kernel separately.
                factors[size_t(i)] = int16_t(m[size_t(i)] * kLevelScale[qp % 6]);
            }
            std::vector<int16_t> c = DequantInput(samples, rng);
            const int count = qp % 2 ? samples : int(rng() % unsigned(samples)) + 1;
            std::fill(c.begin() + count, c.end(), int16_t(0));
            std::vector<int16_t> got = c;
            kScaled[log2n - 2](count, factors.data(), qp / 6, got.data());
            for (int i = 0; i < samples; ++i)
                ASSERT_EQ(got[size_t(i)], ReferenceScale(c[size_t(i)], m[size_t(i)], qp, log2n))
                    << "size " << (1 << log2n) << " qP " << qp << " index " << i << " value " << c[size_t(i)]
                    << " m " << m[size_t(i)];
        }
    }
}

// qP 51 and 32767: the product saturates, is shifted by qPer - bdShift and
// saturates again; qPer just below and at bdShift for each size.
TEST(Dequantisation, ScaledAroundTheShiftChange)
{
    for (int log2n = 2; log2n <= 5; ++log2n) {
        const int bdShift = log2n + 3;
        // For 8x8 blocks bdShift is 6, so qPer runs 5, 6, 7 and covers a net right shift, no shift
        // and a net left shift.
        for (int qPer = bdShift - 1; qPer <= std::min(8, bdShift + 1); ++qPer)
            for (int16_t c : {int16_t(32767), int16_t(-32768), int16_t(1), int16_t(-1), int16_t(3), int16_t(-700)})
                for (int m : {1, 16, 255}) {
                    // Remainder 5 selects 72, the largest level scale. With qPer 8 this gives 53,
                    // beyond the top qP of 51, and the case is skipped.
                    const int qp = qPer * 6 + 5;
                    if (qp > 51)
                        continue;
                    const int16_t f = int16_t(m * kLevelScale[5]);
                    int16_t v = c;
                    kScaled[log2n - 2](1, &f, qPer, &v);
                    EXPECT_EQ(v, ReferenceScale(c, m, qp, log2n))
                        << "size " << (1 << log2n) << " qPer " << qPer << " c " << c << " m " << m;
                }
    }
}

// A decoder with its own SPS and PPS for the residual routine.
struct ResidualFixture {
    // Must stay declared before dec, whose initialiser calls h.Create().
    Harness h;
    HevcDecoder *dec;
    // Value-initialised, so a test sets only the flags it cares about.
    std::unique_ptr<HevcSps> sps = std::make_unique<HevcSps>();
    std::unique_ptr<HevcPps> pps = std::make_unique<HevcPps>();
    ResidualFixture() : dec(static_cast<HevcDecoder *>(h.Create()))
    {
        // The decoder receives plain pointers while the fixture keeps ownership, so the fixture
        // has to live as long as dec is used.
        dec->pCurSPS = sps.get();
        dec->pCurPPS = pps.get();
    }
};

HevcResidualParams Params(int log2n, int qp, int predMode = kHevcPredIntra, int component = 0)
{
    // Bypass, skip and matrix id start at zero. Count and column width describe a full block, 64
    // values and 8 columns for log2n = 3, and a test that wants a shortcut must lower them itself.
    HevcResidualParams p{};
    p.iPredMode = predMode;
    p.iComponent = component;
    p.iQp = qp;
    p.iLog2Size = log2n;
    p.iCoeffCount = 1 << (2 * log2n);
    p.iNonZeroColumns = 1 << log2n;
    return p;
}

// The expected samples: flat scaling then the transform the block takes.
std::vector<uint8_t> Expected(const Dest &d, const std::vector<int16_t> &c, const HevcResidualParams &p, bool dst,
                              bool skip)
{
    const int n = 1 << p.iLog2Size;
    std::vector<int16_t> scaled(c.size());
    for (size_t i = 0; i < c.size(); ++i)
        scaled[i] = ReferenceScale(c[i], 16, p.iQp, p.iLog2Size);
    // Reads the prediction from d, so Expected must be called before the routine under test
    // overwrites it.
    std::vector<uint8_t> want = d.plane;
    uint8_t *block = d.BlockIn(want);
    // skip is tested first, so dst has no effect when both are set.
    if (skip) {
        for (int i = 0; i < n * n; ++i) {
            uint8_t &s = block[i / n * d.stride + i % n];
            s = uint8_t(Clip3(0, 255, s + ((int64_t(scaled[size_t(i)]) * 128 + 2048) >> 12)));
        }
    } else {
        ReferenceTransformAdd(n, dst, scaled, block, d.stride);
    }
    return want;
}

TEST(ReconstructResidual, ChoosesTheTransformOfTheBlock)
{
    struct Case {
        const char *name;
        int log2n;
        int predMode, component;
        int ppsSkip, tuSkip;
        bool wantDst, wantSkip;
    };
    // The DST is expected only for 4x4 intra blocks of component 0. Skip replaces either 4x4
    // transform, but only when both the PPS and the block set their flags; with the block's flag
    // alone the DST stays.
    const Case cases[] = {
        {"4x4 intra luma", 2, kHevcPredIntra, 0, 0, 0, true, false},
        {"4x4 intra Cb", 2, kHevcPredIntra, 2, 0, 0, false, false},
        {"4x4 intra Cr", 2, kHevcPredIntra, 3, 0, 0, false, false},
        {"4x4 inter luma", 2, 0, 0, 0, 0, false, false},
        {"4x4 intra luma, skip", 2, kHevcPredIntra, 0, 1, 1, false, true},
        {"4x4 inter chroma, skip", 2, 0, 2, 1, 1, false, true},
        {"skip flag without the PPS's", 2, kHevcPredIntra, 0, 0, 1, true, false},
        {"8x8", 3, kHevcPredIntra, 0, 1, 0, false, false},
        {"16x16", 4, 0, 0, 0, 0, false, false},
        {"32x32", 5, kHevcPredIntra, 0, 0, 0, false, false},
    };
    std::mt19937 rng(4107);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ResidualFixture f;
        f.pps->transform_skip_enabled_flag = k.ppsSkip;
        // qP 30 scales by 40 << 5, so even small levels leave a visible residual that tells the
        // transforms apart.
        HevcResidualParams p = Params(k.log2n, 30, k.predMode, k.component);
        p.bTransformSkip = uint8_t(k.tuSkip);
        const int n = 1 << k.log2n;
        std::vector<int16_t> c = RandomBlock(n, Fill::Sparse, rng);
        Dest d(n, rng);
        std::vector<uint8_t> want = Expected(d, c, p, k.wantDst, k.wantSkip);
        alignas(16) int16_t block[32 * 32];
        std::copy(c.begin(), c.end(), block);
        HevcReconstructResidual(f.dec, &p, d.stride, block, d.Block());
        ExpectSamePlane(d, want, k.name);
    }
}

// A block whose only coded value is its DC takes a shortcut for the DCTs:
// against the full transform, on extreme values, across the rounding steps
// and on predictions at both ends; with the portable and the faster kernels.
// The DST and transform skip of a DC-only block keep their own transform.
TEST(ReconstructResidual, DcOnlyBlockEqualsTheFullTransform)
{
    struct Case {
        int log2n, predMode, component, tuSkip;
        bool wantDst, wantSkip;
    };
    // The first five use a DCT and may take the shortcut. The last two have the same single
    // coefficient but expect the DST and transform skip, whose residual is not one flat value.
    const Case cases[] = {
        {2, 0, 0, 0, false, false}, {2, kHevcPredIntra, 2, 0, false, false}, {3, kHevcPredIntra, 0, 0, false, false},
        {4, 0, 0, 0, false, false}, {5, kHevcPredIntra, 0, 0, false, false}, {2, kHevcPredIntra, 0, 0, true, false},
        {2, 0, 2, 1, false, true},
    };
    // qP 51 saturates the largest to the residual's ends, +-256; qP 4 (scale
    // 64 / 16 per level step) walks the second stage's rounding, which steps
    // every 128 levels.
    const int16_t kDc[] = {32767, -32768, 1, -1, 63, 64, -64, -65, 127, 128, -128, -129, 3000};
    std::mt19937 rng(4110);
    for (const char *portable : {"1", "0"}) {
        // Set before the fixture, so the decoder is created with the variable in place; each pass
        // creates a new decoder.
        hevctest::ScopedEnv env("KIVO_FORCE_PORTABLE", portable);
        ResidualFixture f;
        // Enabled for every case, which leaves the choice of transform skip to the block's own
        // flag.
        f.pps->transform_skip_enabled_flag = 1;
        for (const Case &k : cases)
            for (int qp : {4, 51})
                for (int16_t dc : kDc)
                    for (uint8_t pred : {uint8_t(0), uint8_t(255), uint8_t(0x80)}) {
                        const int n = 1 << k.log2n;
                        HevcResidualParams p = Params(k.log2n, qp, k.predMode, k.component);
                        p.bTransformSkip = uint8_t(k.tuSkip);
                        // A count of 1 is what presents the block as DC-only; the default from
                        // Params would describe a full block with the same contents.
                        p.iCoeffCount = 1;
                        p.iNonZeroColumns = 4;
                        std::vector<int16_t> c(size_t(n * n), 0);
                        c[0] = dc;
                        Dest d(n, rng);
                        // Fills only the block; the guard keeps its random bytes, so a flat add
                        // that runs too wide still shows.
                        for (int y = 0; y < n; ++y)
                            std::fill_n(d.Block() + y * d.stride, n, pred);
                        std::vector<uint8_t> want = Expected(d, c, p, k.wantDst, k.wantSkip);
                        alignas(16) int16_t block[32 * 32];
                        std::copy(c.begin(), c.end(), block);
                        HevcReconstructResidual(f.dec, &p, d.stride, block, d.Block());
                        ExpectSamePlane(d, want,
                                        std::string("portable ") + portable + " size " + std::to_string(n) +
                                            " dst " + std::to_string(k.wantDst) + " skip " +
                                            std::to_string(k.wantSkip) + " qP " + std::to_string(qp) + " DC " +
                                            std::to_string(dc) + " prediction " + std::to_string(pred));
                        if (HasFatalFailure())
                            return;
                    }
    }
}

TEST(ReconstructResidual, KernelTableHoldsTheFamily)
{
    hevctest::ScopedEnv portable("KIVO_FORCE_PORTABLE", "1"); // the faster members are checked elsewhere
    Harness h;
    auto *dec = static_cast<HevcDecoder *>(h.Create());
    const HevcKernelTable &t = dec->stKernels;
    for (int i = 0; i < 4; ++i) {
        // Entry i serves log2 size i + 2. The tests above check these functions directly, and this
        // one ties them to the slots the decoder holds.
        EXPECT_EQ(t.apfnDequantFlat[i], kFlat[i]) << i;
        EXPECT_EQ(t.apfnDequantScaled[i], kScaled[i]) << i;
    }
    // The two 4x4 transforms take entries 0 and 1, which moves the larger DCTs up by one.
    EXPECT_EQ(t.apfnTransformAdd[0], HevcIdst4Add);
    EXPECT_EQ(t.apfnTransformAdd[1], HevcIdct4Add);
    // The DCT of log2 size 3..5 lies log2 size - 1 entries after the DST.
    EXPECT_EQ(t.apfnTransformAdd[2], HevcIdct8Add);
    EXPECT_EQ(t.apfnTransformAdd[3], HevcIdct16Add);
    EXPECT_EQ(t.apfnTransformAdd[4], HevcIdct32Add);
    EXPECT_EQ(t.apfnTransformAdd[5], HevcTransformSkipAdd);
    // There is no DST entry here, so the index is log2 size - 2: 8x8 is entry 1, against entry 2
    // among the transforms.
    EXPECT_EQ(t.apfnDcAdd[0], HevcDcAdd4);
    EXPECT_EQ(t.apfnDcAdd[1], HevcDcAdd8);
    EXPECT_EQ(t.apfnDcAdd[2], HevcDcAdd16);
    EXPECT_EQ(t.apfnDcAdd[3], HevcDcAdd32);
}

// Bypass adds the coefficients themselves and clips like every other block;
// without the PPS's flag the CU's flag is ignored.
TEST(ReconstructResidual, BypassAddsTheCoefficientsClipped)
{
    std::mt19937 rng(4108);
    for (int log2n = 2; log2n <= 5; ++log2n) {
        const int n = 1 << log2n;
        ResidualFixture f;
        f.pps->transquant_bypass_enabled_flag = 1;
        f.pps->transform_skip_enabled_flag = 1;
        // The highest qP and the skip flag are set along with bypass, so scaling or skipping by
        // mistake would change the samples.
        HevcResidualParams p = Params(log2n, 51);
        p.bTransquantBypass = 1;
        p.bTransformSkip = 1;
        Dest d(n, rng);
        alignas(16) int16_t block[32 * 32];
        std::vector<uint8_t> want = d.plane;
        for (int i = 0; i < n * n; ++i) {
            uint8_t &pred = d.Block()[i / n * d.stride + i % n];
            // Row 0 overflows, row 1 underflows, the rest stays inside.
            const int row = i / n;
            // In a 4x4 block, row 0 starts at 250 + 10 = 260 and clips to 255; row 1 starts at i =
            // 4 with 5 - 14 = -9 and clips to 0.
            pred = row == 0 ? 250 : row == 1 ? 5 : uint8_t(rng() % 256);
            block[i] = row == 0 ? int16_t(10 + i) : row == 1 ? int16_t(-10 - i) : int16_t(int(rng() % 511) - 255);
            want[size_t((Dest::kBorder + row) * d.stride + Dest::kBorder + i % n)] =
                uint8_t(Clip3(0, 255, pred + block[i]));
        }
        // Taken after the block is filled and before the call, to show that the bypass path only
        // reads the coefficients.
        std::vector<int16_t> before(block, block + n * n);
        HevcReconstructResidual(f.dec, &p, d.stride, block, d.Block());
        ExpectSamePlane(d, want, "bypass " + std::to_string(n));
        EXPECT_TRUE(std::equal(before.begin(), before.end(), block)) << "the block keeps its coefficients";
    }
    // The PPS does not allow bypass: dequantised and transformed.
    ResidualFixture f;
    HevcResidualParams p = Params(3, 22);
    // The PPS of this new fixture leaves bypass off, so the expected samples come from ordinary
    // flat scaling and the 8-point DCT.
    p.bTransquantBypass = 1;
    std::vector<int16_t> c = RandomBlock(8, Fill::Sparse, rng);
    Dest d(8, rng);
    std::vector<uint8_t> want = Expected(d, c, p, false, false);
    alignas(16) int16_t block[64];
    std::copy(c.begin(), c.end(), block);
    HevcReconstructResidual(f.dec, &p, d.stride, block, d.Block());
    ExpectSamePlane(d, want, "bypass flag without the PPS's");
}

// With scaling lists every size and matrix reads its own table of the PPS;
// 32x32 blocks read the intra table for matrix 0 and the inter one for 3.
TEST(ReconstructResidual, ScalingListsSelectTheMatrixTable)
{
    std::mt19937 rng(4109);
    ResidualFixture f;
    // Without this flag the tables filled below would not be the expected source; the other
    // residual tests leave it at zero and expect the flat factor of 16.
    f.sps->scaling_list_enabled_flag = 1;
    // Factor of matrix m at size s: (s * 6 + m + 1) at every position.
    for (int sizeId = 0; sizeId < 4; ++sizeId)
        for (int m = 0; m < (sizeId == 3 ? 2 : 6); ++m)
            for (int k = 0; k < 6; ++k) {
                // One table per size, matrix and qP % 6, with the level scale already multiplied
                // in. A size has 16 << (2 * sizeId) entries, 64 for 8x8, and 32x32 has two
                // matrices instead of six.
                int16_t *t = HevcDequantTable(f.pps->stDequant, sizeId, m, k);
                std::fill(t, t + (16 << (2 * sizeId)), int16_t((sizeId * 6 + m + 1) * kLevelScale[k]));
            }
    for (int log2n = 2; log2n <= 5; ++log2n)
        for (int matrixId = 0; matrixId < 6; ++matrixId) {
            // 32x32 has tables only for ids 0 and 3.
            if (log2n == 5 && matrixId != 0 && matrixId != 3)
                continue;
            const int n = 1 << log2n;
            // Id 3 of a 32x32 block becomes table 1, so its expected factor is 3 * 6 + 1 + 1 = 20,
            // matching the value stored above.
            const int tableMatrix = log2n == 5 ? matrixId / 3 : matrixId;
            const int m = (log2n - 2) * 6 + tableMatrix + 1;
            // These give remainders 0, 5 and 3 and shifts 0, 4 and 8, so different tables and
            // shift amounts are used.
            for (int qp : {0, 29, 51}) {
                // Prediction mode 0 keeps 4x4 luma on the DCT, as the reference below assumes. It
                // stays the same for all ids, so iMatrixId alone has to select the table.
                HevcResidualParams p = Params(log2n, qp, 0, matrixId % 3 == 0 ? 0 : 2);
                p.iMatrixId = matrixId;
                std::vector<int16_t> c(size_t(n * n), 0);
                c[0] = int16_t(int(rng() % 40) + 1);
                // A second nonzero level means the residual varies across the row, unlike that of
                // a DC-only block.
                c[1] = -3;
                std::vector<int16_t> scaled(c.size());
                for (size_t i = 0; i < c.size(); ++i)
                    scaled[i] = ReferenceScale(c[i], m, qp, log2n);
                Dest d(n, rng);
                std::vector<uint8_t> want = d.plane;
                ReferenceTransformAdd(n, false, scaled, d.BlockIn(want), d.stride);
                alignas(16) int16_t coeffs[32 * 32];
                std::copy(c.begin(), c.end(), coeffs);
                HevcReconstructResidual(f.dec, &p, d.stride, coeffs, d.Block());
                ExpectSamePlane(d, want,
                                "size " + std::to_string(n) + " matrix " + std::to_string(matrixId) + " qP " +
                                    std::to_string(qp));
            }
        }
}

} // namespace

} // namespace transform_test
