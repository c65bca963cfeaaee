// SSE2 member of the line kernel: eight pixels (four column pairs) at a time.
#include "mediaplay/deinterlace/deinterlace_kernel.h"

#include <emmintrin.h>

namespace {

__m128i Load8(const BYTE *p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}

__m128i Widen8(const BYTE *p)
{
    return _mm_unpacklo_epi8(Load8(p), _mm_setzero_si128());
}

__m128i AbsDiff16(__m128i a, __m128i b)
{
    return _mm_max_epi16(_mm_sub_epi16(a, b), _mm_sub_epi16(b, a));
}

__m128i AbsDiffU8(__m128i a, __m128i b)
{
    return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

__m128i Select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Copies the even 16-bit lane of every 32-bit lane into the odd one, so both
// pixels of a column pair see the pair's value.
__m128i SpreadEven(__m128i v)
{
    v = _mm_and_si128(v, _mm_set1_epi32(0xFFFF));
    return _mm_or_si128(v, _mm_slli_epi32(v, 16));
}

struct FieldMeasure {
    __m128i pairSum; // 2 x 2 block sums in the even 16-bit lanes
    __m128i texture; // valid in the even lanes
};

FieldMeasure Measure(const BYTE *const r[2], int x)
{
    __m128i r0 = Widen8(r[0] + x);
    __m128i r1 = Widen8(r[1] + x);
    FieldMeasure m;
    m.pairSum = _mm_madd_epi16(_mm_add_epi16(r0, r1), _mm_set1_epi16(1));
    m.texture = _mm_add_epi16(AbsDiff16(r0, r1), AbsDiff16(r0, _mm_srli_si128(r0, 2)));
    return m;
}

// 0xFF bytes where the pixel is still.
__m128i StillMask(const deinterlace_rows &r, int x)
{
    FieldMeasure cur = Measure(r.cur, x), top = Measure(r.top, x);
    FieldMeasure prev = Measure(r.prev, x), old = Measure(r.old, x);
    // Pair sums stay below 1021, so the 32-bit sums compare as 16-bit lanes.
    __m128i motion = _mm_max_epi16(AbsDiff16(top.pairSum, old.pairSum), AbsDiff16(cur.pairSum, prev.pairSum));
    __m128i texture = _mm_max_epi16(_mm_max_epi16(cur.texture, top.texture),
                                    _mm_max_epi16(prev.texture, old.texture));
    motion = SpreadEven(motion);
    texture = SpreadEven(texture);
    __m128i flat = _mm_cmplt_epi16(texture, _mm_set1_epi16(kDeinterlaceFlatTexture));
    __m128i threshold = Select(flat, _mm_set1_epi16(kDeinterlaceFlatThreshold),
                                 _mm_set1_epi16(kDeinterlaceBusyThreshold));
    __m128i still = _mm_cmplt_epi16(motion, threshold);
    return _mm_packs_epi16(still, still);
}

__m128i Interpolate(const BYTE *a, const BYTE *b, int x)
{
    __m128i aL = Load8(a + x - 1), aC = Load8(a + x), aR = Load8(a + x + 1);
    __m128i bL = Load8(b + x - 1), bC = Load8(b + x), bR = Load8(b + x + 1);
    __m128i d0 = AbsDiffU8(bC, aC);
    __m128i d1 = AbsDiffU8(bL, aR);
    __m128i d2 = AbsDiffU8(bR, aL);
    __m128i d0Wins = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(d0, d1), d0), _mm_cmpeq_epi8(_mm_min_epu8(d0, d2), d0));
    __m128i d1Wins = _mm_cmpeq_epi8(_mm_min_epu8(d1, d2), d1);
    __m128i diagonal = Select(d1Wins, _mm_avg_epu8(bL, aR), _mm_avg_epu8(bR, aL));
    return Select(d0Wins, _mm_avg_epu8(bC, aC), diagonal);
}

} // namespace

void DeinterlaceLineSse2(const deinterlace_rows &r, int from, int to)
{
    const __m128i three = _mm_set1_epi8(kDeinterlaceStillFrames);
    int x = from;
    for (; x + 8 <= to; x += 8) {
        __m128i still = StillMask(r, x);
        __m128i count = Load8(r.still + x);
        __m128i settled = _mm_and_si128(still, _mm_cmpeq_epi8(count, three));
        __m128i next = _mm_and_si128(still, _mm_min_epu8(_mm_add_epi8(count, _mm_set1_epi8(1)), three));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(r.still + x), next);
        __m128i temporal = _mm_avg_epu8(Load8(r.cur[0] + x), Load8(r.prev[0] + x));
        __m128i result = Select(settled, temporal, Interpolate(r.top[0], r.top[1], x));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(r.out + x), result);
    }
    if (x < to)
        DeinterlaceLinePortable(r, x, to);
}
