/*
 * Smooths luma and chroma samples across block edges in place, judges whether two blocks' motion
 * differs enough to matter, and installs these routines in a kernel table. The vertical and
 * horizontal entry points differ only in which step goes across the edge and which along it; one
 * shared unit routine per component does the work, segment by segment. Callers pass beta and tC
 * ready-made, so no filter reads the tables itself. The SSE4.1 luma and motion members must match
 * this arithmetic exactly, so a change here needs its twin there.
 */
#include "hevcdec/hevc_deblock_kernels.h"

#include "hevcdec/hevc_inter.h"
#include "hevcdec/hevc_sao_kernels.h"

#include <algorithm>
#include <cstdlib>

// Entries below 16 are 0, which switches luma filtering off, since no activity sum is below 0. The
// index isn't checked anywhere here.
const uint8_t kHevcBetaTable[52] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
    16, 17, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64,
};

// The first nonzero entry is at 18; a tC of 0 makes both the luma and chroma kernels skip the
// segment.
const uint8_t kHevcTcTable[54] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  1,  1,  1,  1,  1,  1,  1,  1,  1,
    2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 22, 24,
};

namespace {

// QpC for qPi 30..43; below 30 it equals qPi, above 43 it is qPi - 6.
const uint8_t kChromaQpMid[14] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37};

inline uint8_t Clip1(int v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

inline int Clip3(int lo, int hi, int v)
{
    return std::clamp(v, lo, hi);
}

// The decisions and filters of one 4-line luma segment; s[i * across] is
// q_i, s[-(i + 1) * across] is p_i, lines follow at along.
void LumaSegment(uint8_t *s, int across, int along, int beta, int tc, bool noP, bool noQ)
{
    // Only saves work: with tC 0 the strong clip has no room and the normal test rejects every
    // delta.
    if (tc == 0)
        return;
    auto P = [&](uint8_t *l, int i) -> uint8_t & { return l[-(i + 1) * across]; };
    auto Q = [&](uint8_t *l, int i) -> uint8_t & { return l[i * across]; };
    uint8_t *l0 = s;
    uint8_t *l3 = s + 3 * along;
    const int dp0 = abs(P(l0, 2) - 2 * P(l0, 1) + P(l0, 0));
    const int dp3 = abs(P(l3, 2) - 2 * P(l3, 1) + P(l3, 0));
    const int dq0 = abs(Q(l0, 2) - 2 * Q(l0, 1) + Q(l0, 0));
    const int dq3 = abs(Q(l3, 2) - 2 * Q(l3, 1) + Q(l3, 0));
    const int dpq0 = dp0 + dq0;
    const int dpq3 = dp3 + dq3;
    if (dpq0 + dpq3 >= beta)
        return;
    // With beta 64 and tC 10, a line passes when dpq is at most 7, the flatness sum at most 7 and
    // the step across the edge at most 24.
    auto strongLine = [&](uint8_t *l, int dpq) {
        return 2 * dpq < (beta >> 2) && abs(P(l, 3) - P(l, 0)) + abs(Q(l, 0) - Q(l, 3)) < (beta >> 3) &&
               abs(P(l, 0) - Q(l, 0)) < ((5 * tc + 1) >> 1);
    };
    const bool strong = strongLine(l0, dpq0) && strongLine(l3, dpq3);
    // About 3/16 of beta, 12 for beta 64; a side bending less than this also has its second sample
    // moved.
    const int sideLimit = (beta + (beta >> 1)) >> 3;
    const bool dEp = dp0 + dp3 < sideLimit;
    const bool dEq = dq0 + dq3 < sideLimit;
    for (int k = 0; k < 4; ++k) {
        uint8_t *l = s + k * along;
        // Taken before any write, because the Q formulas also use P samples that the P branch
        // overwrites.
        const int p0 = P(l, 0), p1 = P(l, 1), p2 = P(l, 2), p3 = P(l, 3);
        const int q0 = Q(l, 0), q1 = Q(l, 1), q2 = Q(l, 2), q3 = Q(l, 3);
        if (strong) {
            const int t2 = 2 * tc;
            if (!noP) {
                // No clip to 0..255 is needed: the weights add up to the divisor, so the average
                // is in range, and limiting it only moves it towards the old sample.
                P(l, 0) = uint8_t(Clip3(p0 - t2, p0 + t2, (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3));
                P(l, 1) = uint8_t(Clip3(p1 - t2, p1 + t2, (p2 + p1 + p0 + q0 + 2) >> 2));
                P(l, 2) = uint8_t(Clip3(p2 - t2, p2 + t2, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3));
            }
            if (!noQ) {
                Q(l, 0) = uint8_t(Clip3(q0 - t2, q0 + t2, (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3));
                Q(l, 1) = uint8_t(Clip3(q1 - t2, q1 + t2, (p0 + q0 + q1 + q2 + 2) >> 2));
                Q(l, 2) = uint8_t(Clip3(q2 - t2, q2 + t2, (p0 + q0 + q1 + 3 * q2 + 2 * q3 + 4) >> 3));
            }
            continue;
        }
        // For P samples all 100 and Q samples all 110, delta is (90 - 30 + 8) >> 4 = 4; tC 3
        // limits it to 3, giving p0 = 103 and q0 = 107.
        int delta = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4;
        // A step this large is taken as picture content, and the line stays untouched.
        if (abs(delta) >= tc * 10)
            continue;
        delta = Clip3(-tc, tc, delta);
        const int tc2 = tc >> 1;
        if (!noP) {
            P(l, 0) = Clip1(p0 + delta);
            if (dEp)
                P(l, 1) = Clip1(p1 + Clip3(-tc2, tc2, (((p2 + p0 + 1) >> 1) - p1 + delta) >> 1));
        }
        if (!noQ) {
            Q(l, 0) = Clip1(q0 - delta);
            if (dEq)
                Q(l, 1) = Clip1(q1 + Clip3(-tc2, tc2, (((q2 + q0 + 1) >> 1) - q1 - delta) >> 1));
        }
    }
}

void LumaUnit(uint8_t *q0, int across, int along, const int32_t beta[2], const int32_t tc[2],
              const uint8_t noFilterP[2], const uint8_t noFilterQ[2])
{
    // Either flag array may be null, meaning that side is filtered in both segments.
    for (int seg = 0; seg < 2; ++seg)
        LumaSegment(q0 + seg * 4 * along, across, along, beta[seg], tc[seg], noFilterP && noFilterP[seg],
                    noFilterQ && noFilterQ[seg]);
}

// Chroma has no activity decision and changes one sample on each side, reading two.
void ChromaUnit(uint8_t *q0, int across, int along, const int32_t tc[2], const uint8_t noFilterP[2],
                const uint8_t noFilterQ[2])
{
    for (int seg = 0; seg < 2; ++seg) {
        const int t = tc[seg];
        if (t == 0)
            continue;
        const bool noP = noFilterP && noFilterP[seg];
        const bool noQ = noFilterQ && noFilterQ[seg];
        for (int k = 0; k < 4; ++k) {
            uint8_t *l = q0 + (seg * 4 + k) * along;
            const int p0 = l[-across], p1 = l[-2 * across], q0s = l[0], q1 = l[across];
            // For P samples 100 and Q samples 108, delta is (32 - 8 + 4) >> 3 = 3.
            const int delta = Clip3(-t, t, ((((q0s - p0) * 4) + p1 - q1 + 4) >> 3));
            if (!noP)
                l[-across] = Clip1(p0 + delta);
            if (!noQ)
                l[0] = Clip1(q0s - delta);
        }
    }
}

// Vectors are in quarter luma samples, so a difference of one whole sample in either component is
// enough.
bool MvFar(HevcMv a, HevcMv b)
{
    return abs(a.x - b.x) >= 4 || abs(a.y - b.y) >= 4;
}

} // namespace

int32_t HevcChromaQp(int32_t qPi)
{
    if (qPi < 30)
        return qPi;
    if (qPi > 43)
        return qPi - 6;
    // For example, 36 reads entry 6 and gives 34. The two exits above keep the index within 0..13.
    return kChromaQpMid[qPi - 30];
}

void HevcDeblockLumaV(uint8_t *q0, int32_t stride, const int32_t beta[2], const int32_t tc[2],
                      const uint8_t noFilterP[2], const uint8_t noFilterQ[2])
{
    LumaUnit(q0, 1, stride, beta, tc, noFilterP, noFilterQ);
}

void HevcDeblockLumaH(uint8_t *q0, int32_t stride, const int32_t beta[2], const int32_t tc[2],
                      const uint8_t noFilterP[2], const uint8_t noFilterQ[2])
{
    LumaUnit(q0, stride, 1, beta, tc, noFilterP, noFilterQ);
}

void HevcDeblockChromaV(uint8_t *q0, int32_t stride, const int32_t tc[2], const uint8_t noFilterP[2],
                        const uint8_t noFilterQ[2])
{
    ChromaUnit(q0, 1, stride, tc, noFilterP, noFilterQ);
}

void HevcDeblockChromaH(uint8_t *q0, int32_t stride, const int32_t tc[2], const uint8_t noFilterP[2],
                        const uint8_t noFilterQ[2])
{
    ChromaUnit(q0, stride, 1, tc, noFilterP, noFilterQ);
}

// Reference pictures are told apart by their picture-store slots, whichever
// list names them.
int HevcBsMotion(const HevcPuMotion *p, const HevcPuMotion *q)
{
    // Adding the flags counts the vectors in use, which relies on each flag being 0 or 1.
    const int np = p->predFlag[0] + p->predFlag[1];
    if (np != q->predFlag[0] + q->predFlag[1])
        return 1;
    if (np == 1) {
        // The sides may use different lists, so each picks its own before slots and vectors are
        // compared.
        const int lp = p->predFlag[0] ? 0 : 1, lq = q->predFlag[0] ? 0 : 1;
        if (p->uiRefSlot[lp] != q->uiRefSlot[lq])
            return 1;
        return MvFar(p->Mv[lp], q->Mv[lq]);
    }
    if (np == 0)
        return 0;
    const int pa = p->uiRefSlot[0], pb = p->uiRefSlot[1], qa = q->uiRefSlot[0], qb = q->uiRefSlot[1];
    const bool straight = pa == qa && pb == qb;
    const bool crossed = pa == qb && pb == qa;
    if (!straight && !crossed)
        return 1;
    const bool straightFar = MvFar(p->Mv[0], q->Mv[0]) || MvFar(p->Mv[1], q->Mv[1]);
    const bool crossedFar = MvFar(p->Mv[0], q->Mv[1]) || MvFar(p->Mv[1], q->Mv[0]);
    // With two distinct pictures only one pairing can match. If both vectors use the same picture,
    // both pairings are valid, and the motion differs only when both are far: vectors (0,0), (8,0)
    // against (8,0), (0,0) give 0 through the crossed pairing.
    if (pa != pb)
        return straight ? straightFar : crossedFar;
    return straightFar && crossedFar;
}

void HevcFillFilterKernels(HevcKernelTable *table)
{
    table->pfnSaoBand = &HevcSaoBand;
    table->pfnSaoEdge = &HevcSaoEdge;
    // The entries with no-filter flags keep the portable kernels for good.
    table->apfnDeblockLuma[0] = table->apfnDeblockLuma[2] = &HevcDeblockLumaV;
    // Odd entries serve horizontal edges, even ones vertical.
    table->apfnDeblockLuma[1] = table->apfnDeblockLuma[3] = &HevcDeblockLumaH;
    table->apfnDeblockChroma[0] = table->apfnDeblockChroma[2] = &HevcDeblockChromaV;
    table->apfnDeblockChroma[1] = table->apfnDeblockChroma[3] = &HevcDeblockChromaH;
    table->pfnBsMotion = &HevcBsMotion;
    table->apfnRowCopy[0] = table->apfnRowCopy[1] = &HevcCopyRows;
}
