// Byte-matrix transposes for the SIMD members. Included only by the
// members' units: everything here has internal linkage, so each unit gets
// a copy compiled for its own instruction set.
#pragma once

#include <emmintrin.h>

namespace {

// Transposes 8 rows of 8 bytes (the low halves of r[0..7]) in place; row k
// of the result is again in the low half of r[k].
[[maybe_unused]] void TransposeBytes8x8(__m128i r[8])
{
    const __m128i t0 = _mm_unpacklo_epi8(r[0], r[1]), t1 = _mm_unpacklo_epi8(r[2], r[3]);
    const __m128i t2 = _mm_unpacklo_epi8(r[4], r[5]), t3 = _mm_unpacklo_epi8(r[6], r[7]);
    const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
    const __m128i v[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2), _mm_unpacklo_epi32(u1, u3),
                          _mm_unpackhi_epi32(u1, u3)};
    for (int i = 0; i < 4; ++i) {
        r[2 * i] = v[i];
        r[2 * i + 1] = _mm_srli_si128(v[i], 8);
    }
}

// Transposes 16 rows of 16 bytes in place: four rounds of interleaving row
// i with row i + 8 bring every byte to its place.
[[maybe_unused]] void TransposeBytes16x16(__m128i r[16])
{
    for (int round = 0; round < 4; ++round) {
        __m128i n[16];
        for (int i = 0; i < 8; ++i) {
            n[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
            n[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
        }
        for (int i = 0; i < 16; ++i)
            r[i] = n[i];
    }
}

} // namespace
