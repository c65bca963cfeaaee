// The deblocking kernels against the standard's decisions and filters,
// written out here per sample as the standard states them.
#include "hevcdec/hevc_deblock_kernels.h"
#include "hevcdec/hevc_inter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <vector>

namespace deblock_kernels_test {

namespace {

// The lower bound is tested first. The callers below pass lo <= hi, since the tc they use is never
// negative.
int Clip3(int lo, int hi, int v)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Only 8-bit samples are covered: 255 is fixed here and EdgeBlock stores one byte per sample.
int Clip1(int v)
{
    return Clip3(0, 255, v);
}

// One line across an edge: p[3] p[2] p[1] p[0] | q[0] q[1] q[2] q[3].
struct Line {
    int p[4];
    int q[4];
};

// dE is 0 for no filtering, 1 for the normal filter and 2 for the strong one. dEp and dEq tell
// whether the normal filter also changes p[1] and q[1]; the strong filter ignores them.
struct LumaDecision {
    int dE, dEp, dEq;
};

// The luma decisions of one 4-line segment and the filtered lines.
LumaDecision OracleLuma(std::array<Line, 4> &l, int beta, int tc, bool noP, bool noQ)
{
    // The second difference measures how far a side is from a straight ramp. A ramp gives 0, while
    // p2..p0 of 70, 73, 70 gives |70 - 146 + 70| = 6.
    auto dP = [&](int k) { return abs(l[k].p[2] - 2 * l[k].p[1] + l[k].p[0]); };
    auto dQ = [&](int k) { return abs(l[k].q[2] - 2 * l[k].q[1] + l[k].q[0]); };
    const int dp0 = dP(0), dp3 = dP(3), dq0 = dQ(0), dq3 = dQ(3);
    const int dpq0 = dp0 + dq0, dpq3 = dp3 + dq3;
    const int dp = dp0 + dp3, dq = dq0 + dq3, d = dpq0 + dpq3;
    LumaDecision r{0, 0, 0};
    // The lines stay untouched and all three decisions are 0. As d cannot be negative, a beta of 0
    // ends here whatever the samples are.
    if (d >= beta)
        return r;
    // The shifts cut fractions, so the limits move in steps. With dpq = 6 and 2 * dpq = 12, beta
    // 52 gives a limit of 13 and passes, while beta 51 gives 12 and fails. With tc 0 the last
    // limit is (0 + 1) >> 1 = 0, which no step is below, so the strong filter is out of reach.
    auto dSam = [&](int k, int dpq) {
        return 2 * dpq < (beta >> 2) && abs(l[k].p[3] - l[k].p[0]) + abs(l[k].q[0] - l[k].q[3]) < (beta >> 3) &&
               abs(l[k].p[0] - l[k].q[0]) < ((5 * tc + 1) >> 1);
    };
    // Both outer lines must pass for the strong filter; one that fails puts the whole segment on
    // the normal one.
    r.dE = dSam(0, dpq0) && dSam(3, dpq3) ? 2 : 1;
    r.dEp = dp < ((beta + (beta >> 1)) >> 3);
    r.dEq = dq < ((beta + (beta >> 1)) >> 3);
    for (Line &s : l) {
        // Every formula reads the unfiltered samples of this copy, so no result feeds into the
        // next one.
        const Line o = s;
        const int *p = o.p, *q = o.q;
        // np and nq count the samples written back on each side, nearest the edge first. They stay
        // 0 when the normal filter finds the step too large.
        int np = 0, nq = 0;
        int pn[3] = {p[0], p[1], p[2]}, qn[3] = {q[0], q[1], q[2]};
        if (r.dE == 2) {
            // No Clip1 is needed in this branch: each weighted mean of samples lies in 0..255, and
            // the clip only pulls it back towards the old sample. For p 60, 67, 67, 60 against q
            // 61 and tc 1, the mean for p[0] is 508 >> 3 = 63 and the clip makes it 62.
            pn[0] = Clip3(p[0] - 2 * tc, p[0] + 2 * tc, (p[2] + 2 * p[1] + 2 * p[0] + 2 * q[0] + q[1] + 4) >> 3);
            pn[1] = Clip3(p[1] - 2 * tc, p[1] + 2 * tc, (p[2] + p[1] + p[0] + q[0] + 2) >> 2);
            pn[2] = Clip3(p[2] - 2 * tc, p[2] + 2 * tc, (2 * p[3] + 3 * p[2] + p[1] + p[0] + q[0] + 4) >> 3);
            qn[0] = Clip3(q[0] - 2 * tc, q[0] + 2 * tc, (p[1] + 2 * p[0] + 2 * q[0] + 2 * q[1] + q[2] + 4) >> 3);
            qn[1] = Clip3(q[1] - 2 * tc, q[1] + 2 * tc, (p[0] + q[0] + q[1] + q[2] + 2) >> 2);
            qn[2] = Clip3(q[2] - 2 * tc, q[2] + 2 * tc, (p[0] + q[0] + q[1] + 3 * q[2] + 2 * q[3] + 4) >> 3);
            np = nq = 3;
        } else {
            // On flat sides this comes to about 3/8 of the step: for 60 against 111 it is (459 -
            // 153 + 8) >> 4 = 19.
            int delta = (9 * (q[0] - p[0]) - 3 * (q[1] - p[1]) + 8) >> 4;
            // A large delta is taken for picture content and left alone. With tc 2 the limit is
            // 20, so a delta of 19 filters and one of 20 does not. With tc 0 the test cannot hold,
            // so such a segment never changes even though dE may be 1.
            if (abs(delta) < tc * 10) {
                delta = Clip3(-tc, tc, delta);
                pn[0] = Clip1(p[0] + delta);
                qn[0] = Clip1(q[0] - delta);
                // The second sample moves by at most half of tc, and its formula uses the delta
                // that has already been clipped.
                if (r.dEp)
                    pn[1] = Clip1(p[1] + Clip3(-(tc >> 1), tc >> 1, (((p[2] + p[0] + 1) >> 1) - p[1] + delta) >> 1));
                if (r.dEq)
                    qn[1] = Clip1(q[1] + Clip3(-(tc >> 1), tc >> 1, (((q[2] + q[0] + 1) >> 1) - q[1] - delta) >> 1));
                // The flags are 0 or 1, so one or two samples are written on a side.
                np = r.dEp + 1;
                nq = r.dEq + 1;
            }
        }
        // A side that is switched off is only kept from being written. Its samples still take part
        // in the decisions and in the other side's result.
        if (noP)
            np = 0;
        if (noQ)
            nq = 0;
        for (int i = 0; i < np; ++i)
            s.p[i] = pn[i];
        for (int i = 0; i < nq; ++i)
            s.q[i] = qn[i];
    }
    return r;
}

// The chroma filter of one line.
void OracleChroma(Line &s, int tc, bool noP, bool noQ)
{
    // Chroma has no activity decision and no 10 * tc limit: the clip to tc is the only bound, so
    // tc 0 leaves the line as it is.
    const int delta = Clip3(-tc, tc, ((((s.q[0] - s.p[0]) << 2) + s.p[1] - s.q[1] + 4) >> 3));
    if (!noP)
        s.p[0] = Clip1(s.p[0] + delta);
    if (!noQ)
        s.q[0] = Clip1(s.q[0] - delta);
}

// A 16x16 block with an edge at position 8, vertical (lines are rows) or
// horizontal (lines are columns); everything off the 8 lines is filler.
struct EdgeBlock {
    // The block is 16 samples each way, which leaves room for the four samples on both sides of
    // the edge at 8 and for filler around the 8 lines.
    static constexpr int kStride = 16;
    bool vertical;
    std::vector<uint8_t> px = std::vector<uint8_t>(kStride * kStride);

    explicit EdgeBlock(bool v) : vertical(v)
    {
        // As 37 is odd, the 256 filler bytes are all different, so a stray write by a kernel is
        // likely to show when whole blocks are compared.
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = uint8_t(i * 37 + 11);
    }
    // Sample i of line k, i = -4..3 (p3 .. q3).
    uint8_t &At(int k, int i)
    {
        // With i no lower than -4 the index stays positive before the cast: the smallest is 4 for
        // a vertical edge and 64 for a horizontal one.
        return vertical ? px[size_t(k * kStride + 8 + i)] : px[size_t((8 + i) * kStride + k)];
    }
    uint8_t *Q0() { return &At(0, 0); }
    void Put(int k, const Line &l)
    {
        // p[i] lies at -1 - i, so p[0] touches the edge and p[3] is farthest from it.
        for (int i = 0; i < 4; ++i) {
            At(k, -1 - i) = uint8_t(l.p[i]);
            At(k, i) = uint8_t(l.q[i]);
        }
    }
};

// Takes the samples in the order they are met when crossing the edge, so the p side has to be
// reversed: {67, 60, 60, 60} sets p[3] to 67.
Line Make(std::array<int, 4> p3to0, std::array<int, 4> q0to3)
{
    Line l;
    for (int i = 0; i < 4; ++i) {
        l.p[i] = p3to0[size_t(3 - i)];
        l.q[i] = q0to3[size_t(i)];
    }
    return l;
}

// Runs a luma kernel on an edge unit whose segment 0 holds the lines and
// segment 1 the same lines with tC 0, against the oracle, in both directions.
LumaDecision CheckLumaUnit(const std::array<Line, 4> &lines, int beta, int tc, bool noP, bool noQ,
                           HevcDeblockLumaFn v, HevcDeblockLumaFn h, const char *what)
{
    // OracleLuma filters in place, so it works on a copy and the kernels still get the unfiltered
    // lines.
    std::array<Line, 4> expect = lines;
    LumaDecision d = OracleLuma(expect, beta, tc, noP, noQ);
    for (bool vertical : {true, false}) {
        EdgeBlock b(vertical);
        for (int k = 0; k < 4; ++k) {
            b.Put(k, lines[size_t(k)]);
            b.Put(k + 4, lines[size_t(k)]);
        }
        EdgeBlock want = b;
        for (int k = 0; k < 4; ++k)
            want.Put(k, expect[size_t(k)]);
        // Segment 1 keeps the same beta, so it may well pass the activity test; only its own tc
        // holds it back. A kernel that used the first tc for both segments would fail.
        const int32_t betas[2] = {beta, beta};
        const int32_t tcs[2] = {tc, 0};
        const uint8_t fp[2] = {uint8_t(noP), 0}, fq[2] = {uint8_t(noQ), 0};
        (vertical ? v : h)(b.Q0(), EdgeBlock::kStride, betas, tcs, fp, fq);
        // The whole block is compared, which also catches writes to the filler or too far from the
        // edge.
        EXPECT_EQ(b.px, want.px) << what << (vertical ? " vertical" : " horizontal");
    }
    return d;
}

// The expected decisions are those of the oracle, so the table checks the oracle itself before the
// kernels are measured against it.
struct LumaCase {
    const char *what;
    std::array<int, 4> p, q; // p3..p0, q0..q3 of lines 0..2
    std::array<int, 4> p3, q3; // line 3 (all zero: like line 0)
    int beta, tc;
    int dE, dEp, dEq;
    bool changes;
};

TEST(DeblockLuma, DecisionsAtTheirLimits)
{
    // Most cases come in pairs that sit on either side of one limit. For a step of 20, tc 9 gives
    // (45 + 1) >> 1 = 23 and the strong filter, while tc 8 gives 41 >> 1 = 20 and the normal one.
    const LumaCase cases[] = {
        {"d one below beta", {70, 70, 73, 70}, {90, 90, 90, 90}, {}, {}, 13, 4, 1, 0, 1, true},
        {"d equal to beta", {70, 70, 73, 70}, {90, 90, 90, 90}, {}, {}, 12, 4, 0, 0, 0, false},
        {"2dpq below beta/4", {60, 60, 63, 60}, {66, 66, 66, 66}, {}, {}, 52, 4, 2, 0, 1, true},
        {"2dpq at beta/4", {60, 60, 63, 60}, {66, 66, 66, 66}, {}, {}, 51, 4, 1, 0, 1, true},
        {"p3 step below beta/8", {67, 60, 60, 60}, {66, 66, 66, 66}, {}, {}, 64, 4, 2, 1, 1, true},
        {"p3 step at beta/8", {67, 60, 60, 60}, {66, 66, 66, 66}, {}, {}, 63, 4, 1, 1, 1, true},
        {"q3 step at beta/8", {60, 60, 60, 60}, {66, 66, 66, 74}, {}, {}, 64, 4, 1, 1, 1, true},
        {"step below (5tc+1)/2", {60, 60, 60, 60}, {80, 80, 80, 80}, {}, {}, 64, 9, 2, 1, 1, true},
        {"step at (5tc+1)/2", {60, 60, 60, 60}, {80, 80, 80, 80}, {}, {}, 64, 8, 1, 1, 1, true},
        {"line 3 not strong", {67, 60, 60, 60}, {66, 66, 66, 66}, {68, 60, 60, 60}, {66, 66, 66, 66},
         64, 4, 1, 1, 1, true},
        {"delta below 10tc", {60, 60, 60, 60}, {111, 111, 111, 111}, {}, {}, 64, 2, 1, 1, 1, true},
        {"delta at 10tc", {60, 60, 60, 60}, {112, 112, 112, 112}, {}, {}, 64, 2, 1, 1, 1, false},
        {"dp below the side limit", {60, 60, 61, 60}, {100, 100, 100, 100}, {}, {}, 27, 4, 1, 1, 1, true},
        {"dp at the side limit", {60, 60, 61, 60}, {100, 100, 100, 100}, {}, {}, 26, 4, 1, 0, 1, true},
        {"q0 clipped at 255", {100, 150, 200, 250}, {255, 255, 255, 255}, {}, {}, 20, 8, 1, 1, 1, true},
        {"q0 clipped at 0", {155, 105, 55, 5}, {0, 0, 0, 0}, {}, {}, 20, 8, 1, 1, 1, true},
        {"strong change clipped to 2tc", {60, 67, 67, 60}, {61, 61, 61, 61}, {}, {}, 64, 1, 2, 0, 1, true},
        {"tc 0", {60, 60, 60, 60}, {66, 66, 66, 66}, {}, {}, 64, 0, 1, 1, 1, false},
    };
    for (const LumaCase &c : cases) {
        std::array<Line, 4> lines;
        lines.fill(Make(c.p, c.q));
        if (c.p3[0] != 0)
            lines[3] = Make(c.p3, c.q3);
        std::array<Line, 4> out = lines;
        LumaDecision d = OracleLuma(out, c.beta, c.tc, false, false);
        EXPECT_EQ(d.dE, c.dE) << c.what;
        EXPECT_EQ(d.dEp, c.dEp) << c.what;
        EXPECT_EQ(d.dEq, c.dEq) << c.what;
        bool changed = false;
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 4; ++i)
                changed |= out[size_t(k)].p[i] != lines[size_t(k)].p[i] || out[size_t(k)].q[i] != lines[size_t(k)].q[i];
        EXPECT_EQ(changed, c.changes) << c.what;
        // Bit 0 switches off the p side and bit 1 the q side, so each case runs with all four
        // combinations, each in both directions.
        for (int flags = 0; flags < 4; ++flags)
            CheckLumaUnit(lines, c.beta, c.tc, flags & 1, flags & 2, HevcDeblockLumaV, HevcDeblockLumaH, c.what);
    }
}

TEST(DeblockLuma, FixedCasesPinnedByHand)
{
    // Strong: p0' = (60 + 120 + 120 + 160 + 80 + 4) >> 3 = 68, q0' = 73.
    std::array<Line, 4> lines;
    // These numbers do not pass through the oracle, so an error shared by oracle and kernel would
    // still show. The sides are flat and the step of 20 is below 23, hence the strong filter; no
    // change comes near the limit of 2 * tc = 18.
    lines.fill(Make({60, 60, 60, 60}, {80, 80, 80, 80}));
    EdgeBlock b(true);
    for (int k = 0; k < 8; ++k)
        b.Put(k, lines[0]);
    const int32_t beta[2] = {64, 64}, tc[2] = {9, 9};
    HevcDeblockLumaV(b.Q0(), EdgeBlock::kStride, beta, tc, nullptr, nullptr);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(b.At(k, -1), 68);
        EXPECT_EQ(b.At(k, 0), 73);
        EXPECT_EQ(b.At(k, -2), (60 + 60 + 60 + 80 + 2) >> 2);
        EXPECT_EQ(b.At(k, -3), (120 + 180 + 60 + 60 + 80 + 4) >> 3);
        EXPECT_EQ(b.At(k, -4), 60);
    }
}

// Random lines near an edge with small steps and ripples, so that every
// decision is taken both ways; each segment against the oracle.
TEST(DeblockLuma, RandomSegmentsMatchTheEquations)
{
    std::mt19937 rng(4242);
    int seen[3] = {};
    for (int n = 0; n < 20000; ++n) {
        // tc runs over 0..24 and beta over 1..64, up to the largest values the table test below
        // expects.
        const int tc = int(rng() % 25);
        const int beta = 1 + int(rng() % 64);
        const int base = int(rng() % 256);
        // The step lies in -(2 * tc + 4)..2 * tc + 4, so it grows with tc and takes both signs. A
        // ripple of 1 gives flat sides, as the remainder is then 0.
        const int step = int(rng() % (4 * tc + 9)) - (2 * tc + 4);
        const int ripple = 1 + int(rng() % 6);
        std::array<Line, 4> lines;
        for (Line &l : lines)
            for (int i = 0; i < 4; ++i) {
                l.p[i] = Clip1(base + int(rng() % unsigned(ripple)));
                l.q[i] = Clip1(base + step + int(rng() % unsigned(ripple)));
            }
        const bool noP = rng() % 8 == 0, noQ = rng() % 8 == 0;
        LumaDecision d = CheckLumaUnit(lines, beta, tc, noP, noQ, HevcDeblockLumaV, HevcDeblockLumaH, "random");
        ++seen[d.dE];
        // Stops at the first mismatch; the fixed seed makes the case number enough to find it
        // again.
        if (HasFailure()) {
            ADD_FAILURE() << "case " << n << " seed 4242";
            return;
        }
    }
    // Guards the test itself: if the ranges above were changed so that one decision became rare,
    // the comparison would still pass but prove little.
    EXPECT_GT(seen[0], 1000);
    EXPECT_GT(seen[1], 1000);
    EXPECT_GT(seen[2], 1000);
}

TEST(DeblockLuma, SegmentsTakeTheirOwnBetaAndTc)
{
    // Segment 0 filters, segment 1 does not (tC 0), and the other way round.
    for (int seg = 0; seg < 2; ++seg) {
        EdgeBlock b(false);
        const Line l = Make({60, 60, 60, 60}, {80, 80, 80, 80});
        for (int k = 0; k < 8; ++k)
            b.Put(k, l);
        int32_t beta[2] = {64, 64}, tc[2] = {0, 0};
        tc[seg] = 9;
        // The idle segment is switched off twice, by tc 0 and by beta 0, so a kernel that took
        // either value from the wrong segment would leave the active one unfiltered.
        beta[1 - seg] = 0;
        HevcDeblockLumaH(b.Q0(), EdgeBlock::kStride, beta, tc, nullptr, nullptr);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(b.At(k, 0), k / 4 == seg ? 73 : 80) << "segment " << seg << " line " << k;
    }
}

TEST(DeblockChroma, FiltersOneSampleEachSideWithinTc)
{
    std::mt19937 rng(77);
    for (int n = 0; n < 5000; ++n) {
        // Each segment of four lines draws its own tc and flags, so mixing up the two segments
        // shows. The outer samples p[2], p[3], q[2] and q[3] must survive unchanged.
        const int tc[2] = {int(rng() % 26), int(rng() % 26)};
        const bool noP[2] = {rng() % 4 == 0, rng() % 4 == 0}, noQ[2] = {rng() % 4 == 0, rng() % 4 == 0};
        Line lines[8];
        for (Line &l : lines) {
            const int base = int(rng() % 256), step = int(rng() % 81) - 40;
            for (int i = 0; i < 4; ++i) {
                l.p[i] = Clip1(base + int(rng() % 9) - 4);
                l.q[i] = Clip1(base + step + int(rng() % 9) - 4);
            }
        }
        for (bool vertical : {true, false}) {
            EdgeBlock b(vertical), want(vertical);
            for (int k = 0; k < 8; ++k) {
                b.Put(k, lines[k]);
                Line e = lines[k];
                OracleChroma(e, tc[k / 4], noP[k / 4], noQ[k / 4]);
                want.Put(k, e);
            }
            const int32_t tcs[2] = {tc[0], tc[1]};
            const uint8_t fp[2] = {noP[0], noP[1]}, fq[2] = {noQ[0], noQ[1]};
            (vertical ? HevcDeblockChromaV : HevcDeblockChromaH)(b.Q0(), EdgeBlock::kStride, tcs, fp, fq);
            // The assertion ends the test at the first bad block rather than reporting thousands.
            ASSERT_EQ(b.px, want.px) << "case " << n << (vertical ? " vertical" : " horizontal");
        }
    }
}

TEST(DeblockChroma, ClipsToTheSampleRange)
{
    // Delta = ((255 - 250) * 4 + 200 - 255 + 4) >> 3 = -4: q0 259 -> 255.
    // Delta = ((0 - 5) * 4 + 55 - 0 + 4) >> 3 = 4: q0 -4 -> 0.
    const Line lines[2] = {Make({0, 0, 200, 250}, {255, 255, 0, 0}), Make({0, 0, 55, 5}, {0, 0, 0, 0})};
    // The p side pins the rounding: -31 >> 3 is -4 and gives 246, where a division towards zero
    // would give -3 and 247. tc 10 does not limit either delta.
    const int want[2][2] = {{246, 255}, {9, 0}};
    for (int c = 0; c < 2; ++c) {
        EdgeBlock b(true);
        for (int k = 0; k < 8; ++k)
            b.Put(k, lines[c]);
        const int32_t tc[2] = {10, 10};
        HevcDeblockChromaV(b.Q0(), EdgeBlock::kStride, tc, nullptr, nullptr);
        EXPECT_EQ(b.At(5, -1), want[c][0]);
        EXPECT_EQ(b.At(5, 0), want[c][1]);
    }
}

TEST(DeblockTables, BetaTcAndChromaQpAtTheirSteps)
{
    // The table jumps from 0 to 6 at Q 16, so the slope check below starts at 17. Together with
    // the value at 16 it fixes every entry up to 51: 6 + 12 = 18 at 28, then 18 + 2 * 23 = 64.
    const int betaAt[][2] = {{0, 0}, {15, 0}, {16, 6}, {28, 18}, {29, 20}, {50, 62}, {51, 64}};
    for (auto [q, v] : betaAt)
        EXPECT_EQ(kHevcBetaTable[q], v) << "beta Q " << q;
    // beta' rises by 1 from Q 16 to 28 and by 2 after.
    for (int q = 17; q < 52; ++q)
        EXPECT_EQ(kHevcBetaTable[q] - kHevcBetaTable[q - 1], q <= 28 ? 1 : 2) << q;
    const int tcAt[][2] = {{17, 0}, {18, 1}, {26, 1}, {27, 2}, {30, 2}, {31, 3}, {35, 4}, {38, 5}, {40, 6},
                           {42, 7}, {43, 8}, {46, 11}, {47, 13}, {48, 14}, {49, 16}, {53, 24}};
    for (auto [q, v] : tcAt)
        EXPECT_EQ(kHevcTcTable[q], v) << "tc Q " << q;
    // With no entry allowed to fall, equal values at both ends of a run fix all between them: 1 at
    // Q 18 and at Q 26 leaves only 1 for 19 to 25.
    for (int q = 1; q < 54; ++q)
        EXPECT_GE(kHevcTcTable[q], kHevcTcTable[q - 1]) << q;
    // Values below 30, negative ones included, pass unchanged, and from 43 on the result is 6
    // less. Between them some neighbours share a result, such as 34 and 35, which both give 33.
    const int qpc[][2] = {{-3, -3}, {0, 0}, {29, 29}, {30, 29}, {31, 30}, {34, 33}, {35, 33}, {36, 34},
                          {37, 34}, {38, 35}, {39, 35}, {40, 36}, {41, 36}, {42, 37}, {43, 37}, {44, 38},
                          {51, 45}, {57, 51}};
    for (auto [qpi, v] : qpc)
        EXPECT_EQ(HevcChromaQp(qpi), v) << "qPi " << qpi;
}

// The slot names the reference picture, and refIdx stays 0 in the list in use. Two motions with
// different slots thus have equal indices, and the strength must come from the slot.
HevcPuMotion Uni(int list, int slot, int mvx, int mvy)
{
    HevcPuMotion m{};
    m.predFlag[list] = 1;
    m.uiRefSlot[list] = uint8_t(slot);
    m.Mv[list] = HevcMv{int16_t(mvx), int16_t(mvy)};
    m.refIdx[1 - list] = -1;
    return m;
}

// Both refIdx stay 0, whatever the slots, so two lists can point at one picture by being given the
// same slot.
HevcPuMotion Bi(int slot0, int mv0x, int mv0y, int slot1, int mv1x, int mv1y)
{
    HevcPuMotion m{};
    m.predFlag[0] = m.predFlag[1] = 1;
    m.uiRefSlot[0] = uint8_t(slot0);
    m.uiRefSlot[1] = uint8_t(slot1);
    m.Mv[0] = HevcMv{int16_t(mv0x), int16_t(mv0y)};
    m.Mv[1] = HevcMv{int16_t(mv1x), int16_t(mv1y)};
    return m;
}

TEST(DeblockMotion, StrengthOneFromPicturesVectorCountsAndDistances)
{
    // Vectors are in quarter samples, so a difference of 4 in either component is one whole sample
    // and is the first to give strength 1.
    struct Case {
        const char *what;
        HevcPuMotion p, q;
        int bs;
    };
    // When both vectors of each side use one picture, either pairing may match. Vectors 0 and 20
    // against 20 and 0 are far apart straight but equal when crossed, giving 0; against 10 and 10
    // both pairings are 10 apart, giving 1.
    const Case cases[] = {
        {"same picture, 3 apart", Uni(0, 2, 10, 0), Uni(0, 2, 13, 0), 0},
        {"same picture, 4 apart", Uni(0, 2, 10, 0), Uni(0, 2, 14, 0), 1},
        {"same picture, -4 apart vertically", Uni(0, 2, 0, 10), Uni(0, 2, 0, 6), 1},
        {"same picture, 3 apart vertically", Uni(0, 2, 0, -10), Uni(0, 2, 0, -7), 0},
        {"different pictures", Uni(0, 2, 0, 0), Uni(0, 3, 0, 0), 1},
        {"same picture through the other list", Uni(0, 2, 5, 5), Uni(1, 2, 5, 5), 0},
        {"one vector against two", Uni(0, 2, 0, 0), Bi(2, 0, 0, 2, 0, 0), 1},
        {"two pictures, lists swapped", Bi(1, 0, 0, 2, 8, 8), Bi(2, 8, 8, 1, 0, 0), 0},
        {"two pictures, lists swapped, 4 apart", Bi(1, 0, 0, 2, 8, 8), Bi(2, 8, 12, 1, 0, 0), 1},
        {"two pictures, same lists, 3 apart", Bi(1, 0, 0, 2, 8, 8), Bi(1, 3, 0, 2, 8, 5), 0},
        {"two pictures, same lists, 4 apart", Bi(1, 0, 0, 2, 8, 8), Bi(1, 0, 0, 2, 4, 8), 1},
        {"two pictures against others", Bi(1, 0, 0, 2, 0, 0), Bi(1, 0, 0, 3, 0, 0), 1},
        {"one picture twice, crossed pairs close", Bi(1, 0, 0, 1, 20, 0), Bi(1, 20, 0, 1, 0, 0), 0},
        {"one picture twice, straight pairs close", Bi(1, 0, 0, 1, 20, 0), Bi(1, 3, 0, 1, 17, 0), 0},
        {"one picture twice, both pairings far", Bi(1, 0, 0, 1, 20, 0), Bi(1, 10, 0, 1, 10, 0), 1},
        {"one picture twice, against two pictures", Bi(1, 0, 0, 1, 0, 0), Bi(1, 0, 0, 2, 0, 0), 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HevcBsMotion(&c.p, &c.q), c.bs) << c.what;
        // The strength belongs to the edge, so exchanging the two sides must not change it.
        EXPECT_EQ(HevcBsMotion(&c.q, &c.p), c.bs) << c.what << " (sides swapped)";
    }
}

} // namespace

} // namespace deblock_kernels_test
