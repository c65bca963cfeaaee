// SSE4.1 members of the sample-adaptive-offset family. Both find each
// sample's offset with one byte shuffle from a 16-entry table (band: the
// distance of the sample's band from the first of the four, capped at 4
// for "none"; edge: 2 plus the two signs) and add it with a saturating
// signed-byte add on the samples shifted by 128, which is the clip to
// 0..255 for every 8-bit offset. Rows run 16 samples at a time, then 8, and
// the last few one by one, so nothing beyond the area is read or written.
#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_sao_kernels.h"
#include "hevcdec/hevc_simd.h"

#include <smmintrin.h>

#include <algorithm>
#include <cstddef>

namespace {

__m128i Bias()
{
    return _mm_set1_epi8(char(0x80));
}

// s + the offset per byte, clipped to 0..255.
__m128i AddClipped(__m128i s, __m128i offset)
{
    return _mm_xor_si128(_mm_adds_epi8(_mm_xor_si128(s, Bias()), offset), Bias());
}

uint8_t AddClipped(int s, int offset)
{
    return uint8_t(std::clamp(s + offset, 0, 255));
}

__m128i Load(const uint8_t *p, int width)
{
    return width == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(p))
                       : _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}

void Store(uint8_t *p, __m128i v, int width)
{
    if (width == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
}

// Runs vector(x, width) over [x0, x1) in steps of 16, then 8, and one(x)
// over what is left.
template <typename Vector, typename One>
void Walk(int x0, int x1, Vector vector, One one)
{
    int x = x0;
    for (; x + 16 <= x1; x += 16)
        vector(x, 16);
    if (x + 8 <= x1) {
        vector(x, 8);
        x += 8;
    }
    for (; x < x1; ++x)
        one(x);
}

// -1, 0 or 1 per byte: the sign of s - n for unsigned samples.
__m128i Sign(__m128i s, __m128i n)
{
    const __m128i ss = _mm_xor_si128(s, Bias()), nn = _mm_xor_si128(n, Bias());
    return _mm_sub_epi8(_mm_cmpgt_epi8(nn, ss), _mm_cmpgt_epi8(ss, nn));
}

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

} // namespace

void HevcSaoBandSse41(uint8_t *block, int32_t stride, const HevcSaoParams *params, int32_t width, int32_t height,
                      int32_t cIdx)
{
    const int8_t *off = params->SaoOffsetVal[cIdx];
    const int position = params->sao_band_position[cIdx];
    const __m128i table = _mm_setr_epi8(off[1], off[2], off[3], off[4], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i first = _mm_set1_epi8(char(position)), bandMask = _mm_set1_epi8(31), none = _mm_set1_epi8(4);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *row = block + ptrdiff_t(y) * stride;
        Walk(
            0, width,
            [&](int x, int w) {
                const __m128i s = Load(row + x, w);
                const __m128i band = _mm_and_si128(_mm_srli_epi16(s, 3), bandMask);
                const __m128i k = _mm_min_epu8(_mm_and_si128(_mm_sub_epi8(band, first), bandMask), none);
                Store(row + x, AddClipped(s, _mm_shuffle_epi8(table, k)), w);
            },
            [&](int x) {
                const int k = ((row[x] >> 3) - position) & 31;
                row[x] = AddClipped(row[x], k < 4 ? off[k + 1] : 0);
            });
    }
}

void HevcSaoEdgeSse41(uint8_t *dst, const uint8_t *deblocked, int32_t stride, const HevcSaoParams *params,
                      uint32_t edgeFlags, int32_t width, int32_t height, int32_t cIdx)
{
    const HevcSaoEdgeSpan span = HevcSaoEdgeSpanOf(params, edgeFlags, width, height, cIdx);
    const int8_t *off = params->SaoOffsetVal[cIdx];
    // by 2 + the two signs: valleys and corners up, peaks down, flat 0
    const int8_t byEdge[5] = {off[1], off[2], off[0], off[3], off[4]};
    const __m128i table =
        _mm_setr_epi8(byEdge[0], byEdge[1], byEdge[2], byEdge[3], byEdge[4], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i two = _mm_set1_epi8(2);
    const ptrdiff_t a = ptrdiff_t(span.dy) * stride + span.dx;
    for (int y = span.y0; y < span.y1; ++y) {
        const uint8_t *src = deblocked + ptrdiff_t(y) * stride;
        uint8_t *out = dst + ptrdiff_t(y) * stride;
        Walk(
            span.x0, span.x1,
            [&](int x, int w) {
                const __m128i s = Load(src + x, w);
                const __m128i e = _mm_add_epi8(two, _mm_add_epi8(Sign(s, Load(src + x + a, w)),
                                                                 Sign(s, Load(src + x - a, w))));
                Store(out + x, AddClipped(s, _mm_shuffle_epi8(table, e)), w);
            },
            [&](int x) {
                const int s = src[x];
                out[x] = AddClipped(s, byEdge[2 + Sign(s - src[x + a]) + Sign(s - src[x - a])]);
            });
    }
}
