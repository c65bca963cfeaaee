// The SSE4.1 members of the loop-filter families against their portable
// twins: the luma deblocking pair, the motion test and both offset kernels. Whole buffers are
// compared, so a member that writes beyond the samples its twin may change
// fails as surely as one that computes a wrong sample.
#include "hevcdec/hevc_cpu.h"
#include "hevcdec/hevc_deblock_kernels.h"
#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_inter.h"
#include "hevcdec/hevc_sao_kernels.h"
#include "hevcdec/hevc_simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace simd_filter_kernels_test {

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
    // Limits past 16 bits (and a negative beta) must decide as the full
    // values do.
    const int32_t betas[][2] = {{0, 0},  {6, 6},  {18, 18},     {38, 38},    {64, 64},
                                {64, 6}, {7, 40}, {255, 1000}, {40000, -3}, {-70000, 32768}};
    const int32_t tcs[][2] = {{0, 0},   {0, 1},  {1, 0},      {1, 1},     {4, 17},
                              {24, 24}, {13, 0}, {999, 1001}, {5000, 24}, {20000, 3}};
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

// The fast callers always pass two equal betas and no flags, but the
// members do not lean on it: a segment filters by its own beta, and a
// flagged side keeps its samples, as in the portable kernels.
TEST(SimdFilterKernels, LumaSegmentsKeepTheirOwnBetaAndFlags)
{
    if (!HasSse41())
        GTEST_SKIP() << "no SSE4.1";
    const Shape smallStep[2] = {{100, 106, 0, 0}, {100, 106, 0, 0}};
    const int32_t tc[2] = {6, 6};
    struct Case {
        int32_t beta[2];
        uint8_t noP[2], noQ[2];
        bool moves[2][2]; // per segment: p side, q side
    };
    const Case cases[] = {
        {{0, 64}, {0, 0}, {0, 0}, {{false, false}, {true, true}}},
        {{64, 0}, {0, 0}, {0, 0}, {{true, true}, {false, false}}},
        {{64, 64}, {1, 0}, {0, 1}, {{false, true}, {true, false}}},
    };
    std::mt19937 rng(7);
    for (bool vertical : {true, false}) {
        const int across = vertical ? 1 : kStride, along = vertical ? kStride : 1;
        for (const Case &c : cases) {
            std::vector<uint8_t> a = EdgeBuffer(smallStep, across, along, rng);
            const std::vector<uint8_t> before = a;
            std::vector<uint8_t> b = a;
            (vertical ? HevcDeblockLumaV : HevcDeblockLumaH)(a.data() + kEdgeAt, kStride, c.beta, tc, c.noP, c.noQ);
            (vertical ? HevcDeblockLumaVSse41 : HevcDeblockLumaHSse41)(b.data() + kEdgeAt, kStride, c.beta, tc,
                                                                        c.noP, c.noQ);
            EXPECT_EQ(a, b) << "beta " << c.beta[0] << "," << c.beta[1] << (vertical ? " V" : " H");
            for (int seg = 0; seg < 2; ++seg) {
                const size_t line = size_t(kEdgeAt + 4 * seg * along);
                EXPECT_EQ(b[line - size_t(across)] != before[line - size_t(across)], c.moves[seg][0])
                    << "p0 of segment " << seg << (vertical ? " V" : " H");
                EXPECT_EQ(b[line] != before[line], c.moves[seg][1]) << "q0 of segment " << seg;
            }
        }
    }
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

// SAO areas: every width up to past two vectors, as picture edges cut
// them, and the CTB sizes of both planes.
const int kSaoWidths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 40, 64};
const int kSaoHeights[] = {1, 2, 3, 8, 17};
constexpr int kSaoStride = 80;
constexpr int kSaoOrigin = 2 * kSaoStride + 4; // guard rows and columns all round

std::vector<uint8_t> SaoSamples(int pattern, std::mt19937 &rng)
{
    std::vector<uint8_t> buf(size_t(kSaoStride * 24));
    for (size_t i = 0; i < buf.size(); ++i) {
        switch (pattern) {
        case 0: buf[i] = uint8_t(rng()); break;
        case 1: buf[i] = 0; break;
        case 2: buf[i] = 255; break;
        case 3: buf[i] = uint8_t(128 + int(rng() % 3) - 1); break; // many equal neighbours
        case 4: buf[i] = (i / 3) & 1 ? 255 : 0; break;
        default: buf[i] = uint8_t(i * 7); break; // every band, in runs
        }
    }
    return buf;
}

// Offsets of one component: random small ones, or the ends of the signed
// byte that only the clip keeps in range.
HevcSaoParams SaoParams(int cIdx, int kind, std::mt19937 &rng)
{
    HevcSaoParams p{};
    for (int c = 0; c < 3; ++c) {
        p.sao_band_position[c] = int8_t(rng() % 32);
        p.SaoEoClass[c] = int8_t(rng() % 4);
        for (int k = 1; k < 5; ++k)
            p.SaoOffsetVal[c][k] = int8_t(int(rng() % 15) - 7);
    }
    int8_t *o = p.SaoOffsetVal[cIdx];
    if (kind == 1)
        o[1] = o[2] = 127, o[3] = o[4] = -128;
    if (kind == 2)
        o[1] = o[2] = -128, o[3] = o[4] = 127;
    if (kind == 3) // the record's leading 0 is read for flat samples
        o[0] = 5;
    return p;
}

TEST(SimdFilterKernels, SaoBandEqualsPortable)
{
    if (!HasSse41())
        GTEST_SKIP() << "no SSE4.1";
    std::mt19937 rng(114);
    for (int position = 0; position < 32; ++position) // 29..31 wrap round to bands 0..2
        for (int pattern = 0; pattern < 6; ++pattern)
            for (int kind = 0; kind < 3; ++kind)
                for (int w : kSaoWidths) {
                    const int h = kSaoHeights[size_t(position + w) % std::size(kSaoHeights)];
                    const int cIdx = position % 3;
                    HevcSaoParams p = SaoParams(cIdx, kind, rng);
                    p.sao_band_position[cIdx] = int8_t(position);
                    std::vector<uint8_t> a = SaoSamples(pattern, rng), b = a;
                    HevcSaoBand(a.data() + kSaoOrigin, kSaoStride, &p, w, h, cIdx);
                    HevcSaoBandSse41(b.data() + kSaoOrigin, kSaoStride, &p, w, h, cIdx);
                    ASSERT_EQ(a, b) << "position " << position << " pattern " << pattern << " offsets " << kind
                                    << " size " << w << "x" << h;
                }
}

// The four bands from position 30 are 30, 31, 0, 1, whatever the kernel.
TEST(SimdFilterKernels, SaoBandWrapsRoundTheBands)
{
    if (!HasSse41())
        GTEST_SKIP() << "no SSE4.1";
    HevcSaoParams p{};
    p.sao_band_position[0] = 30;
    const int8_t offsets[4] = {1, 2, 3, 4};
    std::copy(offsets, offsets + 4, p.SaoOffsetVal[0] + 1);
    std::vector<uint8_t> row(32 * 8);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = uint8_t(i);
    HevcSaoBandSse41(row.data(), 0, &p, int(row.size()), 1, 0);
    for (int v = 0; v < 256; ++v) {
        const int band = v >> 3;
        const int want = band == 30 ? 1 : band == 31 ? 2 : band == 0 ? 3 : band == 1 ? 4 : 0;
        ASSERT_EQ(int(row[size_t(v)]), std::min(255, v + want)) << "sample " << v;
    }
}

TEST(SimdFilterKernels, SaoEdgeEqualsPortable)
{
    if (!HasSse41())
        GTEST_SKIP() << "no SSE4.1";
    std::mt19937 rng(1140);
    for (int eoClass = 0; eoClass < 4; ++eoClass)
        for (uint32_t edges = 0; edges < 16; ++edges)
            for (int pattern = 0; pattern < 6; ++pattern)
                for (int w : kSaoWidths) {
                    const int h = kSaoHeights[size_t(int(edges) + w + pattern) % std::size(kSaoHeights)];
                    const int cIdx = (w + pattern) % 3;
                    HevcSaoParams p = SaoParams(cIdx, (w + int(edges)) % 4, rng);
                    p.SaoEoClass[cIdx] = int8_t(eoClass);
                    const std::vector<uint8_t> deblocked = SaoSamples(pattern, rng);
                    std::vector<uint8_t> a = SaoSamples(0, rng), b = a;
                    HevcSaoEdge(a.data() + kSaoOrigin, deblocked.data() + kSaoOrigin, kSaoStride, &p, edges, w, h,
                                cIdx);
                    HevcSaoEdgeSse41(b.data() + kSaoOrigin, deblocked.data() + kSaoOrigin, kSaoStride, &p, edges,
                                     w, h, cIdx);
                    ASSERT_EQ(a, b) << "class " << eoClass << " edges " << edges << " pattern " << pattern
                                    << " size " << w << "x" << h;
                }
}

} // namespace

} // namespace simd_filter_kernels_test
