/*
 * Packs sixteen pixels of both rows per step by interleaving bytes, and leaves the last zero to
 * seven pairs to the portable member.
 */
#include "mediaplay/video/yuy2_pack.h"

#include <emmintrin.h>

void PackYuy2RowPairSse2(const uint8_t *y0, const uint8_t *y1, const uint8_t *u, const uint8_t *v, uint32_t pairs,
                         uint8_t *row0, uint8_t *row1)
{
    uint32_t i = 0;
    for (; i + 8 <= pairs; i += 8) {
        // uv holds U0 V0 U1 V1 and so on; interleaved with luma it gives Y0 U0 Y1 V0, the low half
        // filling the first 16 output bytes and the high half the next 16.
        const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(u + i)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i *>(v + i)));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y0 + 2 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y1 + 2 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row0 + 4 * i), _mm_unpacklo_epi8(a, uv));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row0 + 4 * i + 16), _mm_unpackhi_epi8(a, uv));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row1 + 4 * i), _mm_unpacklo_epi8(b, uv));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row1 + 4 * i + 16), _mm_unpackhi_epi8(b, uv));
    }
    PackYuy2RowPairPortable(y0 + 2 * i, y1 + 2 * i, u + i, v + i, pairs - i, row0 + 4 * i, row1 + 4 * i);
}
