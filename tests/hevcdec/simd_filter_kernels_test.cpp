// The SSE4.1 members of the loop-filter families against their portable
// twins: the luma deblocking pair and the motion test. Whole buffers are
// compared, so a member that writes beyond the samples its twin may change
// fails as surely as one that computes a wrong sample.
#include "hevcdec/hevc_cpu.h"
#include "hevcdec/hevc_deblock_kernels.h"
#include "hevcdec/hevc_inter.h"
#include "hevcdec/hevc_simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

bool HasSse41()
{
    return (HevcDetectCpu() & kHevcCpuSse41) != 0;
}

constexpr int kStride = 32;
constexpr int kRows = 24;
constexpr int kEdgeAt = 8 * kStride + 12; // q0 of the edge unit's first line

// Edge-unit shapes: each line runs from p3 to q3 across the edge; a segment
// is a flat or sloped side on each side of a step plus noise, which is what
// takes the filter through its strong, normal and hands-off decisions.
struct Shape {
    int p, q, slope, noise;
};

// Fills the buffer at random, then shapes the 8 x 8 samples around the edge
// (segment s from shapes[s]). across is the distance between p0 and q0.
std::vector<uint8_t> EdgeBuffer(const Shape shapes[2], int across, int along, std::mt19937 &rng)
{
    std::vector<uint8_t> buf(kStride * kRows);
    for (uint8_t &v : buf)
        v = uint8_t(rng());
    for (int k = 0; k < 8; ++k) {
        const Shape &s = shapes[k >> 2];
        for (int i = -4; i < 4; ++i) {
            const int base = i < 0 ? s.p : s.q;
            const int noise = s.noise ? int(rng() % unsigned(2 * s.noise + 1)) - s.noise : 0;
            buf[size_t(kEdgeAt + k * along + i * across)] = uint8_t(std::clamp(base + s.slope * i + noise, 0, 255));
        }
    }
    return buf;
}

const Shape kShapes[] = {
    {0, 0, 0, 0},     {255, 255, 0, 0}, {0, 255, 0, 0},   {255, 0, 0, 0},  // extremes
    {100, 104, 0, 0}, {100, 103, 0, 1}, {60, 80, 0, 1},   {120, 118, 1, 2}, // flat sides, small steps
    {100, 110, 2, 3}, {50, 70, -3, 5}, {128, 128, 0, 40}, {0, 0, 0, 255},   // ramps and noise
    {250, 255, 1, 2}, {5, 0, -1, 2},  {0, 250, 0, 3},   {255, 6, 0, 3},
};

TEST(SimdFilterKernels, LumaDeblockEqualsPortable)
{
    if (!HasSse41())
        GTEST_SKIP() << "no SSE4.1";
    struct Pair {
        HevcDeblockLumaFn portable, fast;
        bool vertical;
    };
    const Pair pairs[] = {{&HevcDeblockLumaV, &HevcDeblockLumaVSse41, true},
                          {&HevcDeblockLumaH, &HevcDeblockLumaHSse41, false}};
    // beta and tC from both ends of their tables, and segments that differ:
    // the fast callers pass equal betas, but each segment keeps its own.
    const int32_t betas[][2] = {{0, 0}, {6, 6}, {18, 18}, {38, 38}, {64, 64}, {64, 6}, {7, 40}, {255, 1000}};
    const int32_t tcs[][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {4, 17}, {24, 24}, {13, 0}, {999, 1001}, {5000, 24}};
    const uint8_t flagSets[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const int shapeCount = int(std::size(kShapes));
    std::mt19937 rng(4413);
    int changed = 0, strongTouched = 0;
    for (const Pair &pr : pairs) {
        const int across = pr.vertical ? 1 : kStride, along = pr.vertical ? kStride : 1;
        for (int si = 0; si < shapeCount * shapeCount; si += 3)
            for (const auto &beta : betas)
                for (const auto &tc : tcs)
                    for (int f = -1; f < 16; f += (si % 2 ? 1 : 5)) { // every pair of P and Q flags, or none
                        const Shape shapes[2] = {kShapes[si % shapeCount], kShapes[si / shapeCount]};
                        std::vector<uint8_t> a = EdgeBuffer(shapes, across, along, rng);
                        const std::vector<uint8_t> before = a;
                        std::vector<uint8_t> b = a;
                        const uint8_t *np = f < 0 ? nullptr : flagSets[f & 3];
                        const uint8_t *nq = f < 0 ? nullptr : flagSets[f >> 2];
                        pr.portable(a.data() + kEdgeAt, kStride, beta, tc, np, nq);
                        pr.fast(b.data() + kEdgeAt, kStride, beta, tc, np, nq);
                        ASSERT_EQ(a, b) << (pr.vertical ? "V" : "H") << " shapes " << si % shapeCount << ","
                                        << si / shapeCount << " beta " << beta[0] << "," << beta[1] << " tc "
                                        << tc[0] << "," << tc[1] << " flags " << f;
                        changed += a != before;
                        // only the strong filter moves p2 or q2
                        for (int k = 0; k < 8; ++k)
                            strongTouched += a[size_t(kEdgeAt + k * along - 3 * across)] !=
                                                 before[size_t(kEdgeAt + k * along - 3 * across)] ||
                                             a[size_t(kEdgeAt + k * along + 2 * across)] !=
                                                 before[size_t(kEdgeAt + k * along + 2 * across)];
                    }
    }
    // the table reaches the filters, strong ones included
    EXPECT_GT(changed, 1000);
    EXPECT_GT(strongTouched, 100);
}

// Motion records from the lists used, the reference slots and vectors
// whose components lie 3 and 4 quarter samples apart, or at the ends of the
// 16-bit range.
std::vector<HevcPuMotion> MotionRecords()
{
    const uint8_t flags[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const uint8_t slots[][2] = {{0, 0}, {0, 1}, {1, 0}, {2, 1}};
    const int16_t mvs[][4] = {{0, 0, 0, 0},     {3, 0, 0, -3},         {4, 0, 0, 0},  {0, -4, 3, 3},
                              {32767, 0, 0, 0}, {-32768, 0, 0, 4},     {0, 3, -3, 4}, {-4, -4, 4, 4}};
    std::vector<HevcPuMotion> records;
    for (const auto &f : flags)
        for (const auto &s : slots)
            for (const auto &mv : mvs) {
                HevcPuMotion m = HevcNoMotion();
                m.predFlag[0] = f[0];
                m.predFlag[1] = f[1];
                m.uiRefSlot[0] = s[0];
                m.uiRefSlot[1] = s[1];
                m.Mv[0] = HevcMv{mv[0], mv[1]};
                m.Mv[1] = HevcMv{mv[2], mv[3]};
                records.push_back(m);
            }
    return records;
}

TEST(SimdFilterKernels, MotionTestEqualsPortable)
{
    if (!HasSse41())
        GTEST_SKIP() << "no SSE4.1";
    const std::vector<HevcPuMotion> records = MotionRecords();
    int ones = 0;
    for (size_t i = 0; i < records.size(); ++i)
        for (size_t j = 0; j < records.size(); ++j) {
            const int want = HevcBsMotion(&records[i], &records[j]);
            ASSERT_EQ(HevcBsMotionSse41(&records[i], &records[j]), want) << "records " << i << ", " << j;
            ones += want;
        }
    EXPECT_GT(ones, 0);
    EXPECT_LT(ones, int(records.size() * records.size()));
    // The ends of the range lie 65535 apart, not 1 as 16-bit arithmetic has it.
    HevcPuMotion p = HevcNoMotion(), q = HevcNoMotion();
    p.predFlag[0] = q.predFlag[0] = 1;
    p.predFlag[1] = q.predFlag[1] = 1;
    p.uiRefSlot[1] = q.uiRefSlot[1] = 1;
    p.Mv[0] = HevcMv{32767, 0};
    q.Mv[0] = HevcMv{-32768, 0};
    EXPECT_EQ(HevcBsMotionSse41(&p, &q), 1);
    q.Mv[0] = HevcMv{32764, 0};
    EXPECT_EQ(HevcBsMotionSse41(&p, &q), 0);
    q.Mv[0] = HevcMv{32763, 0};
    EXPECT_EQ(HevcBsMotionSse41(&p, &q), 1);
}

} // namespace
