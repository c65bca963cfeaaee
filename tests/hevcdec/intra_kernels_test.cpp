// Intra kernels against the standard's prediction equations written here in
// its own notation (p[x][-1], p[-1][y]): every mode at every size on random
// references, the reference filter with its thresholds and the strong
// smoothing limit, the boundary filters, and the PCM copies.
#include "hevc_harness.h"

#include "hevcdec/hevc_intra_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace intra_kernels_test {

using hevctest::Harness;

namespace {

// The neighbours of one block in the standard's terms: top[x + 1] is
// p[x][-1] and left[y + 1] is p[-1][y] for x, y = -1..2N-1.
struct Neighbours {
    // The block side N. Entry 0 of both vectors is the same corner sample p[-1][-1], so code that
    // changes it in one must change it in the other.
    int n;
    std::vector<int> top, left;
    // The corner is read from top, since y == -1 wins. For y >= 0 the x argument is ignored, so
    // callers pass x = -1 there.
    int P(int x, int y) const { return y == -1 ? top[size_t(x + 1)] : left[size_t(y + 1)]; }
};

// spread must lie in 1..256. The base is drawn so that base + spread - 1 stays within 255: a
// spread of 24 gives bases 0..232, and 256 leaves only base 0.
Neighbours RandomNeighbours(int n, std::mt19937 &rng, int spread = 256)
{
    Neighbours nb{n, std::vector<int>(size_t(2 * n + 1)), std::vector<int>(size_t(2 * n + 1))};
    const int base = int(rng() % unsigned(257 - spread));
    for (int &v : nb.top)
        v = base + int(rng() % unsigned(spread));
    for (int &v : nb.left)
        v = base + int(rng() % unsigned(spread));
    nb.left[0] = nb.top[0];
    return nb;
}

// Needed by the mode 10 and 26 boundary filters only, which add half a difference to a sample: 250
// + ((255 - 200) >> 1) = 277 becomes 255. The other predictions are weighted averages and cannot
// leave the range.
int Clip1(int v)
{
    return std::clamp(v, 0, 255);
}

// Valid for the four block sizes only; whatever is not 4, 8 or 16 is taken as 32.
int Log2(int n)
{
    return n == 4 ? 2 : n == 8 ? 3 : n == 16 ? 4 : 5;
}

// Indexed by mode, in 1/32 sample per row or column. Entries 0 and 1 are placeholders, because
// planar and DC return before the table is read.
const int kAngle[35] = {0,   0,   32,  26,  21,  17,  13,  9,  5,  2,  0,  -2, -5, -9, -13, -17, -21, -26,
                        -32, -26, -21, -17, -13, -9,  -5,  -2, 0,  2,  5,  9,  13, 17, 21,  26,  32};
// Nonzero only for modes 11..25, the ones with a negative angle, which need the side reference
// projected onto the main one.
const int kInvAngle[35] = {0,     0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     -4096,
                           -1638, -910, -630, -482, -390, -315, -256, -315, -390, -482, -630,  -910,
                           -1638, -4096, 0,   0,    0,    0,    0,    0,    0,    0,    0};

// predSamples[x][y] of the standard for one mode (cIdx 0 luma).
std::vector<int> ReferencePredict(const Neighbours &p, int mode, int cIdx)
{
    const int n = p.n;
    std::vector<int> pred(size_t(n * n));
    auto at = [&](int x, int y) -> int & { return pred[size_t(y * n + x)]; };
    if (mode == 0) {
        // The four weights add up to 2n for every sample, hence the shift by Log2(n) + 1 and the n
        // added for rounding. P(n, -1) and P(-1, n) are the first samples past the block's top
        // right and bottom left corners.
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                at(x, y) = ((n - 1 - x) * p.P(-1, y) + (x + 1) * p.P(n, -1) + (n - 1 - y) * p.P(x, -1) +
                            (y + 1) * p.P(-1, n) + n) >>
                           (Log2(n) + 1);
        return pred;
    }
    if (mode == 1) {
        // Starting at n rounds the division by 2n: for n = 4 and all neighbours 100, (4 + 800) >>
        // 3 = 100.
        int sum = n;
        for (int i = 0; i < n; ++i)
            sum += p.P(i, -1) + p.P(-1, i);
        const int dc = sum >> (Log2(n) + 1);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                at(x, y) = dc;
        // Blends the first row and column of the flat block towards the neighbours: with dc 100
        // and a neighbour of 60 the sample is (60 + 300 + 2) >> 2 = 90. The corner sample has two
        // neighbours and its own weights, so both loops start at 1.
        if (cIdx == 0 && n < 32) {
            at(0, 0) = (p.P(-1, 0) + 2 * dc + p.P(0, -1) + 2) >> 2;
            for (int x = 1; x < n; ++x)
                at(x, 0) = (p.P(x, -1) + 3 * dc + 2) >> 2;
            for (int y = 1; y < n; ++y)
                at(0, y) = (p.P(-1, y) + 3 * dc + 2) >> 2;
        }
        return pred;
    }
    const int angle = kAngle[mode];
    // The origin sits n entries in because the steepest negative angle, -32, projects down to
    // ref[-n]. The highest entry read below is ref[2n].
    std::vector<int> refStore(size_t(3 * n + 2));
    int *ref = refStore.data() + n; // ref[-n .. 2n]
    const bool vertical = mode >= 18;
    // main(x) = p[-1 + x][-1] (vertical) or p[-1][-1 + x]
    auto mainRef = [&](int x) { return vertical ? p.P(-1 + x, -1) : p.P(-1, -1 + x); };
    // The opposite edge with the same indexing: x = 0 is the corner for both lambdas, so the main
    // and side references join there.
    auto sideRef = [&](int x) { return vertical ? p.P(-1, -1 + x) : p.P(-1 + x, -1); };
    for (int x = 0; x <= n; ++x)
        ref[x] = mainRef(x);
    if (angle < 0) {
        // At exactly -1 the lowest entry read is ref[0], so no extension is needed: mode 11 at n =
        // 4 gives -8 >> 5 = -1. Mode 14 at n = 4 gives -52 >> 5 = -2, and ref[-1] and ref[-2] come
        // from side positions (630 + 128) >> 8 = 2 and (1260 + 128) >> 8 = 5.
        if ((n * angle) >> 5 < -1)
            for (int x = (n * angle) >> 5; x <= -1; ++x)
                ref[x] = sideRef((x * kInvAngle[mode] + 128) >> 8);
    } else {
        for (int x = n + 1; x <= 2 * n; ++x)
            ref[x] = mainRef(x);
    }
    for (int j = 0; j < n; ++j) {
        // The shift rounds down and the mask gives the matching remainder, so fact is 0..31 for
        // negative angles too: -13 splits into idx -1 and fact 19, as -32 + 19 = -13.
        const int idx = ((j + 1) * angle) >> 5, fact = ((j + 1) * angle) & 31;
        for (int i = 0; i < n; ++i) {
            // A zero fraction is a plain copy; it also keeps the read within ref[2n] when idx
            // reaches n at angle 32.
            const int v = fact ? ((32 - fact) * ref[i + idx + 1] + fact * ref[i + idx + 2] + 16) >> 5
                               : ref[i + idx + 1];
            // j counts rows for the vertical modes and columns for the horizontal ones, so the
            // horizontal modes are the same computation transposed.
            if (vertical)
                at(i, j) = v;
            else
                at(j, i) = v;
        }
    }
    // Runs after the copy above and replaces the first column, adding half of the left edge's
    // change from the corner. Mode 10 below does the same for the first row.
    if (mode == 26 && cIdx == 0 && n < 32)
        for (int y = 0; y < n; ++y)
            at(0, y) = Clip1(p.P(0, -1) + ((p.P(-1, y) - p.P(-1, -1)) >> 1));
    if (mode == 10 && cIdx == 0 && n < 32)
        for (int x = 0; x < n; ++x)
            at(x, 0) = Clip1(p.P(-1, 0) + ((p.P(x, -1) - p.P(-1, -1)) >> 1));
    return pred;
}

// The standard's filtering of the neighbours (luma, not DC, N > 4).
Neighbours ReferenceFilter(const Neighbours &p, int mode, bool strong)
{
    const int n = p.n;
    // Callers pass 8, 16 or 32. The comparison is on the distance to the nearer of modes 10 and
    // 26; planar, mode 0, is 10 away and so is filtered at all three sizes.
    const int thres = n == 8 ? 7 : n == 16 ? 1 : 0;
    if (std::min(std::abs(mode - 26), std::abs(mode - 10)) <= thres)
        return p;
    // The filters read p and write f, so no filtered sample feeds the next one. The copy also
    // keeps the entries that the loops leave out.
    Neighbours f = p;
    const int c = p.P(-1, -1);
    if (strong && n == 32 && std::abs(c + p.P(2 * n - 1, -1) - 2 * p.P(n - 1, -1)) < 8 &&
        std::abs(c + p.P(-1, 2 * n - 1) - 2 * p.P(-1, n - 1)) < 8) {
        // Interpolates entries 1..63 of each side; the corner and the last entry keep their
        // values. From 100 to 140, i = 31 gives (3200 + 4480 + 32) >> 6 = 120.
        for (int i = 0; i <= 62; ++i) {
            f.left[size_t(i + 1)] = ((63 - i) * c + (i + 1) * p.P(-1, 63) + 32) >> 6;
            f.top[size_t(i + 1)] = ((63 - i) * c + (i + 1) * p.P(63, -1) + 32) >> 6;
        }
        return f;
    }
    const int corner = (p.P(-1, 0) + 2 * c + p.P(0, -1) + 2) >> 2;
    f.left[0] = f.top[0] = corner;
    // For i = 0 the inner neighbour is the unfiltered corner. The loop stops before the last
    // sample, which has no outer neighbour and stays as it was.
    for (int i = 0; i <= 2 * n - 2; ++i) {
        f.left[size_t(i + 1)] = (p.P(-1, i + 1) + 2 * p.P(-1, i) + p.P(-1, i - 1) + 2) >> 2;
        f.top[size_t(i + 1)] = (p.P(i + 1, -1) + 2 * p.P(i, -1) + p.P(i - 1, -1) + 2) >> 2;
    }
    return f;
}

// The kernels' arrays: n free entries, the corner, 2n neighbours, guards.
struct Arrays {
    // Entries before and after each array that must keep the fill value. The n free entries hold
    // the same fill but may be overwritten, so ExpectGuards leaves them out.
    static constexpr int kGuard = 16;
    int n;
    std::vector<uint8_t> topStore, leftStore;
    explicit Arrays(const Neighbours &p)
        : n(p.n), topStore(size_t(3 * p.n + 1 + 2 * kGuard), 0xA5), leftStore(size_t(3 * p.n + 1 + 2 * kGuard), 0x5A)
    {
        for (int i = -1; i < 2 * n; ++i) {
            Top()[i] = uint8_t(p.top[size_t(i + 1)]);
            Left()[i] = uint8_t(p.left[size_t(i + 1)]);
        }
    }
    // Points at p[0][-1]: index -1 is the corner and -2 down to -n - 1 are the free entries. Left
    // has the same layout.
    uint8_t *Top() { return topStore.data() + kGuard + n + 1; }
    uint8_t *Left() { return leftStore.data() + kGuard + n + 1; }
    // Nothing written outside the free entries and the neighbours.
    void ExpectGuards() const
    {
        for (int i = 0; i < kGuard; ++i) {
            EXPECT_EQ(topStore[size_t(i)], 0xA5);
            EXPECT_EQ(topStore[topStore.size() - 1 - size_t(i)], 0xA5);
            EXPECT_EQ(leftStore[size_t(i)], 0x5A);
            EXPECT_EQ(leftStore[leftStore.size() - 1 - size_t(i)], 0x5A);
        }
    }
};

// Predicts through the decoder's kernel table as the reconstruction does.
void Predict(const HevcKernelTable &k, int mode, int cIdx, Arrays &a, int stride, uint8_t *dst)
{
    // Table index 0 is 4x4 and 3 is 32x32. The modes with a slot of their own besides planar and
    // DC are those with angle 0 or +-32, which never interpolate; the rest share the angular
    // kernel and pass the mode on.
    const int s = Log2(a.n) - 2;
    switch (mode) {
    case 0: k.apfnIntraPlanar[s](a.Top(), a.Left(), stride, dst); break;
    case 1: k.apfnIntraDc[s](cIdx, a.Top(), a.Left(), stride, dst); break;
    case 2: k.apfnIntraFromBottomLeft[s](cIdx, a.Top(), a.Left(), stride, dst); break;
    case 10: k.apfnIntraHorizontal[s](cIdx, a.Top(), a.Left(), stride, dst); break;
    case 18: k.apfnIntraFromTopLeft[s](cIdx, a.Top(), a.Left(), stride, dst); break;
    case 26: k.apfnIntraVertical[s](cIdx, a.Top(), a.Left(), stride, dst); break;
    case 34: k.apfnIntraFromTopRight[s](cIdx, a.Top(), a.Left(), stride, dst); break;
    default: k.apfnIntraAngular[s](cIdx, mode, a.Top(), a.Left(), stride, dst); break;
    }
}

struct Kernels {
    // Must stay declared before table: members are initialised in declaration order and table's
    // initialiser calls h.Create(). The table is a reference into that decoder, not a copy.
    Harness h;
    const HevcKernelTable &table = static_cast<HevcDecoder *>(h.Create())->stKernels;
};

// Runs one mode on a guarded destination and compares with the reference.
void ExpectPrediction(const HevcKernelTable &k, const Neighbours &p, int mode, int cIdx, const std::string &what)
{
    // Four samples of 0xEE surround the block on every side, so the loop below checks the
    // prediction and stray writes near it in one pass.
    const int n = p.n, border = 4, stride = n + 2 * border;
    std::vector<uint8_t> plane(size_t(stride * (n + 2 * border)), 0xEE);
    uint8_t *dst = plane.data() + border * stride + border;
    Arrays a(p);
    Predict(k, mode, cIdx, a, stride, dst);
    const std::vector<int> want = ReferencePredict(p, mode, cIdx);
    for (int y = -border; y < n + border; ++y)
        for (int x = -border; x < n + border; ++x) {
            const bool inside = x >= 0 && y >= 0 && x < n && y < n;
            const int expect = inside ? want[size_t(y * n + x)] : 0xEE;
            ASSERT_EQ(dst[y * stride + x], expect) << what << " at x " << x << " y " << y;
        }
    a.ExpectGuards();
    // The neighbours themselves are never changed by a prediction.
    for (int i = 0; i < 2 * n; ++i) {
        ASSERT_EQ(a.Top()[i], p.top[size_t(i + 1)]) << what << " top " << i;
        ASSERT_EQ(a.Left()[i], p.left[size_t(i + 1)]) << what << " left " << i;
    }
}

TEST(IntraKernels, EveryModeAtEverySizeOnRandomReferences)
{
    Kernels k;
    // A fixed seed makes a failing case repeat from run to run.
    std::mt19937 rng(4111);
    for (int n : {4, 8, 16, 32})
        for (int mode = 0; mode <= 34; ++mode)
            for (int cIdx : {0, 1})
                for (int round = 0; round < 3; ++round) {
                    // Full-range references, then narrow ones near the ends of
                    // the range where the boundary filters clip.
                    const int spread = round == 0 ? 256 : 24;
                    Neighbours p = RandomNeighbours(n, rng, spread);
                    // Lifts the top edge and the corner to 232..255 while the left edge keeps its
                    // random band. With a left sample of 5, corner 255 and top 232, mode 10 gives
                    // 5 + (-23 >> 1) = -7, which clips to 0.
                    if (round == 2) {
                        for (int &v : p.top)
                            v = 255 - v % 24;
                        p.left[0] = p.top[0];
                    }
                    ExpectPrediction(k.table, p, mode, cIdx,
                                     "size " + std::to_string(n) + " mode " + std::to_string(mode) + " cIdx " +
                                         std::to_string(cIdx) + " round " + std::to_string(round));
                    // An ASSERT inside the helper returns from the helper only, so the loops have
                    // to be left here.
                    if (HasFatalFailure())
                        return;
                }
}

// DC and the pure horizontal and vertical modes filter their first row or
// column for luma below 32 only: chroma and 32x32 luma get the plain copy.
TEST(IntraKernels, BoundaryFiltersOnlyForLumaBelowThirtyTwo)
{
    Kernels k;
    std::mt19937 rng(4112);
    for (int n : {4, 8, 16, 32})
        for (int mode : {1, 10, 26}) {
            Neighbours p = RandomNeighbours(n, rng);
            // A corner far from the rest makes every filtered sample differ.
            p.top[0] = p.left[0] = 0;
            // Keeps all other neighbours within 100..200. In mode 26 the first sample becomes 140
            // + ((180 - 0) >> 1) = 230 where the plain copy has 140.
            for (int i = 1; i <= 2 * n; ++i) {
                p.top[size_t(i)] = 100 + (i % 3) * 40;
                p.left[size_t(i)] = 200 - (i % 5) * 20;
            }
            for (int cIdx : {0, 1, 2}) {
                const std::vector<int> filtered = ReferencePredict(p, mode, 0);
                const std::vector<int> plain = ReferencePredict(p, mode, 1);
                // Checks the test's own data: were the two predictions equal, the comparison below
                // could not tell whether the kernel had filtered.
                if (n < 32) {
                    ASSERT_NE(filtered, plain);
                }
                std::vector<uint8_t> dst(size_t(n * n));
                Arrays a(p);
                Predict(k.table, mode, cIdx, a, n, dst.data());
                const std::vector<int> &want = cIdx == 0 && n < 32 ? filtered : plain;
                for (int i = 0; i < n * n; ++i)
                    ASSERT_EQ(dst[size_t(i)], want[size_t(i)])
                        << "size " << n << " mode " << mode << " cIdx " << cIdx << " sample " << i;
            }
        }
}

void ExpectFilter(const HevcKernelTable &k, const Neighbours &p, int mode, bool strong, const std::string &what)
{
    Arrays a(p);
    // Index 0 is 8x8 here, one size up from the prediction tables, and left comes before top, the
    // reverse of the prediction kernels.
    k.apfnIntraFilterRefs[Log2(p.n) - 3](strong, mode, a.Left(), a.Top());
    const Neighbours want = ReferenceFilter(p, mode, strong);
    for (int i = -1; i < 2 * p.n; ++i) {
        ASSERT_EQ(a.Top()[i], want.top[size_t(i + 1)]) << what << " top " << i;
        ASSERT_EQ(a.Left()[i], want.left[size_t(i + 1)]) << what << " left " << i;
    }
    a.ExpectGuards();
}

TEST(IntraKernels, ReferenceFilterFollowsTheModeThresholds)
{
    Kernels k;
    std::mt19937 rng(4113);
    for (int n : {8, 16, 32})
        for (int mode = 0; mode <= 34; ++mode) {
            // DC references are not filtered, but ReferenceFilter has no case for that: mode 1 is
            // 9 away from mode 10 and would pass the 8x8 threshold.
            if (mode == 1)
                continue;
            // Random edges seldom meet the strong limits, so the flag mostly has to make no
            // difference here, and at 8x8 and 16x16 it never may.
            for (bool strong : {false, true}) {
                Neighbours p = RandomNeighbours(n, rng);
                ExpectFilter(k.table, p, mode, strong,
                             "size " + std::to_string(n) + " mode " + std::to_string(mode) + " strong " +
                                 std::to_string(strong));
                if (HasFatalFailure())
                    return;
            }
        }
    // The thresholds themselves: at 8x8 modes 2 and 18 are filtered, 3 and
    // 17 not; at 16x16 modes 8 and 12 are, 9 and 11 not; at 32x32 every mode
    // but 10 and 26.
    struct Case {
        int n, mode;
        bool filtered;
    };
    const Case cases[] = {{8, 2, true},   {8, 3, false},  {8, 17, false}, {8, 18, true},  {8, 34, true},
                          {8, 33, false}, {8, 0, true},   {16, 8, true},  {16, 9, false}, {16, 11, false},
                          {16, 12, true}, {16, 0, true},  {32, 9, true},  {32, 10, false}, {32, 11, true},
                          {32, 26, false}, {32, 27, true}};
    for (const Case &c : cases) {
        Neighbours p = RandomNeighbours(c.n, rng);
        Arrays a(p);
        k.table.apfnIntraFilterRefs[Log2(c.n) - 3](0, c.mode, a.Left(), a.Top());
        bool changed = false;
        // One changed entry on either side is enough; full-range random references make an
        // unnoticed filtering practically impossible.
        for (int i = -1; i < 2 * c.n; ++i)
            changed |= a.Top()[i] != p.top[size_t(i + 1)] || a.Left()[i] != p.left[size_t(i + 1)];
        EXPECT_EQ(changed, c.filtered) << "size " << c.n << " mode " << c.mode;
    }
}

// Strong smoothing needs both |corner + last - 2 middle| below 8: 7 takes
// the bilinear references, 8 the [1 2 1] filter, on either side.
TEST(IntraKernels, StrongSmoothingAtTheLimitEight)
{
    Kernels k;
    std::mt19937 rng(4114);
    for (int deviation : {-8, -7, 0, 7, 8})
        for (bool onTop : {true, false}) {
            // Smooth neighbours: a straight line from the corner, with the
            // middle sample of one side moved to set the deviation.
            Neighbours p{32, std::vector<int>(65), std::vector<int>(65)};
            const int corner = 100, end = 140;
            // Entry 32 of the line is 120, so the side that is not moved has 100 + 140 - 240 = 0
            // and leaves the choice to the other side.
            for (int i = 0; i <= 64; ++i) {
                p.top[size_t(i)] = corner + (end - corner) * i / 64;
                p.left[size_t(i)] = corner + (end - corner) * i / 64;
            }
            std::vector<int> &side = onTop ? p.top : p.left;
            // corner + side[63] - 2 side[31] = deviation
            side[64] = end;
            // The division drops a half when the deviation is odd, so the last sample is then
            // recomputed to fit: for 7 the middle is 233 / 2 = 116 and the end 7 + 232 - 100 =
            // 139.
            side[32] = (corner + end - deviation) / 2;
            side[64] = deviation + 2 * side[32] - corner;
            ASSERT_EQ(corner + side[64] - 2 * side[32], deviation);
            const bool bilinear = std::abs(deviation) < 8;
            const std::string what = "deviation " + std::to_string(deviation) + (onTop ? " on top" : " on left");
            ExpectFilter(k.table, p, 0, true, what);
            // The two filters differ on these references, so the reference's
            // choice pins the kernel's.
            Arrays a(p);
            k.table.apfnIntraFilterRefs[2](1, 0, a.Left(), a.Top());
            const int i = 10;
            // With deviation 0 this is (5300 + 1540 + 32) >> 6 = 107, where the [1 2 1] filter
            // gives (106 + 212 + 107 + 2) >> 2 = 106.
            const int linear = ((63 - i) * corner + (i + 1) * p.top[64] + 32) >> 6;
            if (bilinear) {
                EXPECT_EQ(a.Top()[i], linear) << what;
            }
            EXPECT_EQ(a.Top()[-1], bilinear ? corner : (p.left[1] + 2 * corner + p.top[1] + 2) >> 2) << what;
            // Without the flag the [1 2 1] filter always applies.
            ExpectFilter(k.table, p, 0, false, what + " flag off");
        }
    (void)rng;
}

TEST(IntraKernels, PcmCopiesTheLowByteRowByRow)
{
    Kernels k;
    std::mt19937 rng(4115);
    for (int n : {4, 8, 16, 32}) {
        // The 12 columns right of the block and one whole row above and below it keep 0xEE, which
        // shows a copy that runs on past its row or its last line.
        const int stride = n + 12;
        std::vector<int16_t> samples(size_t(n * n));
        for (int16_t &s : samples)
            s = int16_t(rng() % 256);
        samples[1] = 0x1FF; // only its low byte is written
        std::vector<uint8_t> plane(size_t(stride * (n + 2)), 0xEE);
        k.table.apfnPcmCopy[Log2(n) - 2](stride, samples.data(), plane.data() + stride);
        for (int y = -1; y <= n; ++y)
            for (int x = 0; x < stride; ++x) {
                // y = -1 and y = n are the guard rows; the + 1 in the index below matches the
                // one-row offset passed to the kernel.
                const int want = y >= 0 && y < n && x < n ? samples[size_t(y * n + x)] & 0xFF : 0xEE;
                ASSERT_EQ(plane[size_t((y + 1) * stride + x)], want) << "size " << n << " x " << x << " y " << y;
            }
    }
}

TEST(IntraKernels, AngleTablesAreTheStandards)
{
    for (int mode = 0; mode < 35; ++mode) {
        EXPECT_EQ(kHevcIntraPredAngle[mode], kAngle[mode]) << mode;
        EXPECT_EQ(kHevcInvAngle[mode], kInvAngle[mode]) << mode;
        // invAngle is 256 * 32 / intraPredAngle, rounded.
        if (mode >= 11 && mode <= 25) {
            EXPECT_NEAR(kInvAngle[mode], 8192.0 / kAngle[mode], 0.5) << mode;
        }
    }
}

} // namespace

} // namespace intra_kernels_test
