// SSE4.1 members of the deblocking family: the fast luma edge pair and the
// motion test. The eight lines of an edge unit are the eight 16-bit lanes of
// one register per sample position (p3 .. q3); the decisions, made per
// 4-line segment on lines 0 and 3, are taken from those lanes exactly as the
// portable kernel takes them. Each segment keeps its own beta and honours its
// no-filter flags, so the members equal the portable kernels for every
// argument, not only for the equal betas and absent flags the fast callers
// pass.
#include "hevcdec/hevc_deblock_kernels.h"
#include "hevcdec/hevc_inter.h"
#include "hevcdec/hevc_simd.h"
#include "hevcdec/hevc_simd_transpose.h"

#include <smmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// The samples of one edge unit, lane k = line k.
struct Lines {
    __m128i p[4], q[4]; // p[i] is p_i, q[i] is q_i
};

// Segment 0 in lanes 0..3, segment 1 in lanes 4..7.
__m128i PerSegment(int a, int b)
{
    return _mm_setr_epi16(int16_t(a), int16_t(a), int16_t(a), int16_t(a), int16_t(b), int16_t(b), int16_t(b),
                          int16_t(b));
}

__m128i Mask(bool a, bool b)
{
    return PerSegment(a ? -1 : 0, b ? -1 : 0);
}

__m128i Clamp(__m128i v, __m128i lo, __m128i hi)
{
    return _mm_max_epi16(_mm_min_epi16(v, hi), lo);
}

// col[0..7] are the byte vectors of p3 .. q3, eight lines each.
Lines Widen(const __m128i col[8])
{
    Lines l;
    for (int i = 0; i < 4; ++i) {
        l.p[i] = _mm_cvtepu8_epi16(col[3 - i]);
        l.q[i] = _mm_cvtepu8_epi16(col[4 + i]);
    }
    return l;
}

// What the decisions found, as lane masks (all of a segment's four lanes
// alike), so that the filters blend by them without a trip through bools.
struct Decision {
    __m128i normal, strong; // the segment takes that filter
    __m128i dEp, dEq; // the normal filter also moves p1 (q1)
    int active; // bit s: segment s is filtered
};

// Segment 0's value in lanes 0..3, segment 1's in 4..7, saturated to 16
// bits: every sum a decision compares with lies in 0..2040, so the
// comparisons come out as with the full values.
__m128i PerSegmentSat(int32_t a, int32_t b)
{
    return _mm_packs_epi32(_mm_set1_epi32(a), _mm_set1_epi32(b));
}

// Line 3 of each segment moved to the segment's first lane.
__m128i LineThreeDown(__m128i v)
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 2, 1, 3)), _MM_SHUFFLE(3, 2, 1, 3));
}

// Lane 0 over lanes 0..3 and lane 4 over lanes 4..7: a segment's decision,
// taken in its first lane, over the whole segment.
__m128i Spread(__m128i v)
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0), 0);
}

// Beyond this tC every limit of the filters is wider than any change an
// 8-bit sample can take, and all the products stay inside 16 bits.
constexpr int kTcCap = 1000;

// tC of each segment, capped, in its lanes.
__m128i TcLanes(const int32_t tc[2])
{
    return PerSegment(std::min(tc[0], kTcCap), std::min(tc[1], kTcCap));
}

// The decisions of both segments in the lanes of their lines 0 and 3.
[[gnu::always_inline]] inline Decision Decide(const Lines &l, const int32_t beta[2], const int32_t tc[2])
{
    auto second = [](__m128i a, __m128i b, __m128i c) {
        return _mm_abs_epi16(_mm_add_epi16(_mm_sub_epi16(a, _mm_slli_epi16(b, 1)), c));
    };
    auto below = [](__m128i v, __m128i limit) { return _mm_cmpgt_epi16(limit, v); };
    const __m128i dp = second(l.p[2], l.p[1], l.p[0]);
    const __m128i dq = second(l.q[2], l.q[1], l.q[0]);
    const __m128i dpq = _mm_add_epi16(dp, dq);
    const __m128i flat = _mm_add_epi16(_mm_abs_epi16(_mm_sub_epi16(l.p[3], l.p[0])),
                                       _mm_abs_epi16(_mm_sub_epi16(l.q[0], l.q[3])));
    const __m128i step = _mm_abs_epi16(_mm_sub_epi16(l.p[0], l.q[0]));
    const int32_t b0 = beta[0], b1 = beta[1];
    const __m128i active = below(_mm_add_epi16(dpq, LineThreeDown(dpq)), PerSegmentSat(b0, b1));
    const __m128i sideLimit = PerSegmentSat((b0 + (b0 >> 1)) >> 3, (b1 + (b1 >> 1)) >> 3);
    const __m128i dEp = below(_mm_add_epi16(dp, LineThreeDown(dp)), sideLimit);
    const __m128i dEq = below(_mm_add_epi16(dq, LineThreeDown(dq)), sideLimit);
    __m128i strongLine = below(_mm_slli_epi16(dpq, 1), PerSegmentSat(b0 >> 2, b1 >> 2));
    strongLine = _mm_and_si128(strongLine, below(flat, PerSegmentSat(b0 >> 3, b1 >> 3)));
    strongLine = _mm_and_si128(strongLine, below(step, PerSegmentSat((5 * tc[0] + 1) >> 1, (5 * tc[1] + 1) >> 1)));
    const __m128i strong = _mm_and_si128(strongLine, LineThreeDown(strongLine));
    // A segment with tC 0 is never filtered.
    const __m128i tcSet = _mm_xor_si128(_mm_cmpeq_epi16(TcLanes(tc), _mm_setzero_si128()), _mm_set1_epi32(-1));
    const __m128i on = _mm_and_si128(Spread(active), tcSet);
    Decision d;
    d.strong = _mm_and_si128(Spread(strong), on);
    d.normal = _mm_andnot_si128(d.strong, on);
    d.dEp = Spread(dEp);
    d.dEq = Spread(dEq);
    const int bits = _mm_movemask_epi8(on);
    d.active = (bits & 1) | ((bits >> 7) & 2);
    return d;
}

// The strong filter's samples, each kept within 2 * tC of its start.
struct Strong {
    __m128i p[3], q[3];
};

__m128i Shifted(__m128i v, int round, int shift)
{
    return _mm_sra_epi16(_mm_add_epi16(v, _mm_set1_epi16(int16_t(round))), _mm_cvtsi32_si128(shift));
}

[[gnu::always_inline]] inline Strong StrongFilter(const Lines &l, __m128i t)
{
    const __m128i t2 = _mm_slli_epi16(t, 1);
    const __m128i P0 = l.p[0], P1 = l.p[1], P2 = l.p[2], P3 = l.p[3];
    const __m128i Q0 = l.q[0], Q1 = l.q[1], Q2 = l.q[2], Q3 = l.q[3];
    auto add = [](__m128i a, __m128i b) { return _mm_add_epi16(a, b); };
    auto dbl = [](__m128i v) { return _mm_slli_epi16(v, 1); };
    auto near = [&](__m128i v, __m128i around) { return Clamp(v, _mm_sub_epi16(around, t2), add(around, t2)); };
    const __m128i pq = add(P0, Q0);
    Strong s;
    s.p[0] = near(Shifted(add(add(P2, dbl(P1)), add(dbl(pq), Q1)), 4, 3), P0);
    s.p[1] = near(Shifted(add(add(P2, P1), pq), 2, 2), P1);
    s.p[2] = near(Shifted(add(add(dbl(P3), _mm_mullo_epi16(P2, _mm_set1_epi16(3))), add(P1, pq)), 4, 3), P2);
    s.q[0] = near(Shifted(add(add(P1, dbl(pq)), add(dbl(Q1), Q2)), 4, 3), Q0);
    s.q[1] = near(Shifted(add(pq, add(Q1, Q2)), 2, 2), Q1);
    s.q[2] = near(Shifted(add(add(pq, Q1), add(_mm_mullo_epi16(Q2, _mm_set1_epi16(3)), dbl(Q3))), 4, 3), Q2);
    return s;
}

// The normal filter's p1 .. q1 and the lanes where |delta| < 10 * tC.
struct Normal {
    __m128i p[2], q[2], small;
};

[[gnu::always_inline]] inline Normal NormalFilter(const Lines &l, __m128i t)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i tHalf = _mm_srai_epi16(t, 1), minusHalf = _mm_sub_epi16(zero, tHalf);
    const __m128i P0 = l.p[0], P1 = l.p[1], P2 = l.p[2];
    const __m128i Q0 = l.q[0], Q1 = l.q[1], Q2 = l.q[2];
    auto add = [](__m128i a, __m128i b) { return _mm_add_epi16(a, b); };
    __m128i delta = _mm_sub_epi16(_mm_mullo_epi16(_mm_sub_epi16(Q0, P0), _mm_set1_epi16(9)),
                                  _mm_mullo_epi16(_mm_sub_epi16(Q1, P1), _mm_set1_epi16(3)));
    delta = Shifted(delta, 8, 4);
    Normal n;
    n.small = _mm_cmpgt_epi16(_mm_mullo_epi16(t, _mm_set1_epi16(10)), _mm_abs_epi16(delta));
    delta = Clamp(delta, _mm_sub_epi16(zero, t), t);
    n.p[0] = add(P0, delta);
    n.q[0] = _mm_sub_epi16(Q0, delta);
    n.p[1] = add(P1, Clamp(_mm_srai_epi16(add(_mm_sub_epi16(Shifted(add(P2, P0), 1, 1), P1), delta), 1),
                           minusHalf, tHalf));
    n.q[1] = add(Q1, Clamp(_mm_srai_epi16(_mm_sub_epi16(_mm_sub_epi16(Shifted(add(Q2, Q0), 1, 1), Q1), delta), 1),
                           minusHalf, tHalf));
    return n;
}

// Filters the lines in place; a lane keeps its samples unless its segment
// is active and its side not flagged. Each filter is computed only when a
// segment takes it.
[[gnu::always_inline]] inline void Filter(Lines &l, const Decision &d, const int32_t tc[2],
                                          const uint8_t noFilterP[2], const uint8_t noFilterQ[2])
{
    const __m128i t = TcLanes(tc);
    __m128i p[3] = {l.p[0], l.p[1], l.p[2]}, q[3] = {l.q[0], l.q[1], l.q[2]};
    if (_mm_movemask_epi8(d.normal)) {
        const Normal n = NormalFilter(l, t);
        const __m128i m = _mm_and_si128(d.normal, n.small);
        p[0] = _mm_blendv_epi8(p[0], n.p[0], m);
        q[0] = _mm_blendv_epi8(q[0], n.q[0], m);
        p[1] = _mm_blendv_epi8(p[1], n.p[1], _mm_and_si128(m, d.dEp));
        q[1] = _mm_blendv_epi8(q[1], n.q[1], _mm_and_si128(m, d.dEq));
    }
    if (_mm_movemask_epi8(d.strong)) {
        const Strong s = StrongFilter(l, t);
        for (int i = 0; i < 3; ++i) {
            p[i] = _mm_blendv_epi8(p[i], s.p[i], d.strong);
            q[i] = _mm_blendv_epi8(q[i], s.q[i], d.strong);
        }
    }
    // The no-filter flags are rare: without them every lane takes its result.
    const __m128i all = _mm_set1_epi32(-1);
    const __m128i sideP = noFilterP ? Mask(!noFilterP[0], !noFilterP[1]) : all;
    const __m128i sideQ = noFilterQ ? Mask(!noFilterQ[0], !noFilterQ[1]) : all;
    for (int i = 0; i < 3; ++i) {
        l.p[i] = _mm_blendv_epi8(l.p[i], p[i], sideP);
        l.q[i] = _mm_blendv_epi8(l.q[i], q[i], sideQ);
    }
}

// The steps are forced inline into the two members: called, they passed
// the eight line registers and the decision masks through memory.
[[gnu::always_inline]] inline Decision DecideAndFilter(Lines &l, const int32_t beta[2], const int32_t tc[2],
                                                      const uint8_t noFilterP[2], const uint8_t noFilterQ[2])
{
    const Decision d = Decide(l, beta, tc);
    if (d.active)
        Filter(l, d, tc, noFilterP, noFilterQ);
    return d;
}

// p2 .. q2 of the lines as bytes, clipped to 0..255 (the strong filter's
// results are already inside).
void Narrow(const Lines &l, __m128i out[6])
{
    for (int i = 0; i < 3; ++i) {
        out[i] = _mm_packus_epi16(l.p[2 - i], l.p[2 - i]);
        out[3 + i] = _mm_packus_epi16(l.q[i], l.q[i]);
    }
}

__m128i Load8(const uint8_t *p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}

} // namespace

void HevcDeblockLumaVSse41(uint8_t *q0, int32_t stride, const int32_t beta[2], const int32_t tc[2],
                           const uint8_t noFilterP[2], const uint8_t noFilterQ[2])
{
    if (tc[0] == 0 && tc[1] == 0)
        return;
    __m128i r[8];
    for (int k = 0; k < 8; ++k)
        r[k] = Load8(q0 + ptrdiff_t(k) * stride - 4);
    TransposeBytes8x8(r);
    Lines l = Widen(r);
    const Decision d = DecideAndFilter(l, beta, tc, noFilterP, noFilterQ);
    if (!d.active)
        return;
    __m128i c[8];
    c[0] = r[0];
    c[7] = r[7];
    Narrow(l, c + 1);
    TransposeBytes8x8(c);
    // Only p2 .. q2 of the lines of active segments are written.
    for (int k = 0; k < 8; ++k) {
        if (!((d.active >> (k >> 2)) & 1))
            continue;
        alignas(16) uint8_t row[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(row), c[k]);
        memcpy(q0 + ptrdiff_t(k) * stride - 3, row + 1, 6);
    }
}

void HevcDeblockLumaHSse41(uint8_t *q0, int32_t stride, const int32_t beta[2], const int32_t tc[2],
                           const uint8_t noFilterP[2], const uint8_t noFilterQ[2])
{
    if (tc[0] == 0 && tc[1] == 0)
        return;
    __m128i r[8];
    for (int k = 0; k < 8; ++k)
        r[k] = Load8(q0 + ptrdiff_t(k - 4) * stride);
    Lines l = Widen(r);
    const Decision d = DecideAndFilter(l, beta, tc, noFilterP, noFilterQ);
    if (!d.active)
        return;
    __m128i out[6];
    Narrow(l, out);
    for (int i = 0; i < 6; ++i) {
        uint8_t *row = q0 + ptrdiff_t(i - 3) * stride;
        if (d.active == 3) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(row), out[i]);
            continue;
        }
        const int s = d.active & 1 ? 0 : 1;
        const int32_t half = _mm_cvtsi128_si32(s ? _mm_srli_si128(out[i], 4) : out[i]);
        memcpy(row + 4 * s, &half, 4);
    }
}

// Both vectors of each side against both of the other, straight and crossed,
// in one comparison; a side with a single list takes the portable test.
int HevcBsMotionSse41(const HevcPuMotion *p, const HevcPuMotion *q)
{
    if (p->predFlag[0] + p->predFlag[1] != 2 || q->predFlag[0] + q->predFlag[1] != 2)
        return HevcBsMotion(p, q);
    const int pa = p->uiRefSlot[0], pb = p->uiRefSlot[1], qa = q->uiRefSlot[0], qb = q->uiRefSlot[1];
    const bool straight = pa == qa && pb == qb;
    const bool crossed = pa == qb && pb == qa;
    if (!straight && !crossed)
        return 1;
    static_assert(sizeof(p->Mv) == 8);
    int64_t pm, qm;
    memcpy(&pm, p->Mv, 8);
    memcpy(&qm, q->Mv, 8);
    // 32-bit lanes: p's two vectors; q's; q's with its vectors swapped
    const __m128i pw = _mm_cvtepi16_epi32(_mm_cvtsi64_si128(pm));
    const __m128i qs = _mm_cvtepi16_epi32(_mm_cvtsi64_si128(qm));
    const __m128i qc = _mm_shuffle_epi32(qs, _MM_SHUFFLE(1, 0, 3, 2));
    auto far = [&](__m128i other) {
        const __m128i d = _mm_abs_epi32(_mm_sub_epi32(pw, other));
        return !_mm_testz_si128(_mm_cmpgt_epi32(d, _mm_set1_epi32(3)), _mm_set1_epi32(-1));
    };
    if (pa != pb)
        return straight ? far(qs) : far(qc);
    return far(qs) && far(qc);
}
