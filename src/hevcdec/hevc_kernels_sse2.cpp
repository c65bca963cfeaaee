// SSE2 members: the fast chroma deblocking pair, the row copies, the
// margin fill and the average of two blocks. Only intrinsics and file-local helpers here, so that no
// inline function compiled for this set is shared with other units.
#include "hevcdec/hevc_deblock_kernels.h"
#include "hevcdec/hevc_simd.h"
#include "hevcdec/hevc_simd_rows.h"

#include <emmintrin.h>

#include <cstring>

namespace {

// tC of segment 0 in lanes 0..3, of segment 1 in lanes 4..7.
__m128i TcLanes(const int32_t tc[2])
{
    return _mm_setr_epi16(int16_t(tc[0]), int16_t(tc[0]), int16_t(tc[0]), int16_t(tc[0]), int16_t(tc[1]),
                          int16_t(tc[1]), int16_t(tc[1]), int16_t(tc[1]));
}

bool AnyFlag(const uint8_t f[2])
{
    return f && (f[0] || f[1]);
}

// The new p0 (bytes 0..7) and q0 (bytes 8..15) of eight lines, given the
// four samples of each line as 16-bit lanes.
__m128i ChromaFilter(__m128i p1, __m128i p0, __m128i q0, __m128i q1, const int32_t tc[2])
{
    const __m128i t = TcLanes(tc);
    __m128i d = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1));
    d = _mm_srai_epi16(_mm_add_epi16(d, _mm_set1_epi16(4)), 3);
    d = _mm_max_epi16(_mm_min_epi16(d, t), _mm_sub_epi16(_mm_setzero_si128(), t));
    return _mm_packus_epi16(_mm_add_epi16(p0, d), _mm_sub_epi16(q0, d));
}

__m128i Widen(const uint8_t *p)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128());
}

void CopyRow(const uint8_t *src, uint8_t *dst, int32_t width)
{
    if (width < 16) {
        memcpy(dst, src, size_t(width));
        return;
    }
    int32_t x = 0;
    for (; x + 16 <= width; x += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x)));
    if (x < width) // the last 16 bytes again, ending at the row's end
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + width - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + width - 16)));
}

void FillRow(uint8_t *dst, uint8_t value, int32_t n)
{
    if (n < 16) {
        memset(dst, value, size_t(n));
        return;
    }
    const __m128i v = _mm_set1_epi8(char(value));
    int32_t x = 0;
    for (; x + 16 <= n; x += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), v);
    if (x < n)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + n - 16), v);
}

} // namespace

void HevcDeblockChromaVSse2(uint8_t *q0, int32_t stride, const int32_t tc[2], const uint8_t noFilterP[2],
                            const uint8_t noFilterQ[2])
{
    if (AnyFlag(noFilterP) || AnyFlag(noFilterQ)) {
        HevcDeblockChromaV(q0, stride, tc, noFilterP, noFilterQ);
        return;
    }
    if (tc[0] == 0 && tc[1] == 0)
        return;
    // p1 p0 q0 q1 of each line as the bytes of one 32-bit lane.
    int32_t line[8];
    for (int k = 0; k < 8; ++k)
        memcpy(&line[k], q0 + ptrdiff_t(k) * stride - 2, 4);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + 4));
    const __m128i low = _mm_set1_epi32(0xFF);
    auto sample = [&](int i) {
        return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 8 * i), low),
                               _mm_and_si128(_mm_srli_epi32(b, 8 * i), low));
    };
    alignas(16) uint8_t out[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(out), ChromaFilter(sample(0), sample(1), sample(2), sample(3), tc));
    for (int k = 0; k < 8; ++k) {
        if (tc[k >> 2] == 0)
            continue;
        uint8_t *l = q0 + ptrdiff_t(k) * stride;
        l[-1] = out[k];
        l[0] = out[8 + k];
    }
}

void HevcDeblockChromaHSse2(uint8_t *q0, int32_t stride, const int32_t tc[2], const uint8_t noFilterP[2],
                            const uint8_t noFilterQ[2])
{
    if (AnyFlag(noFilterP) || AnyFlag(noFilterQ)) {
        HevcDeblockChromaH(q0, stride, tc, noFilterP, noFilterQ);
        return;
    }
    if (tc[0] == 0 && tc[1] == 0)
        return;
    const __m128i r = ChromaFilter(Widen(q0 - 2 * stride), Widen(q0 - stride), Widen(q0), Widen(q0 + stride), tc);
    // A segment with tC 0 comes out unchanged, so both rows are written whole.
    _mm_storel_epi64(reinterpret_cast<__m128i *>(q0 - stride), r);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(q0), _mm_srli_si128(r, 8));
}

void HevcCopyRowsSse2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows, int32_t stride)
{
    CopyRowsWith<&CopyRow>(src, dst, width, rows, stride);
}

// The rows start one sample left of a CTB, so no alignment is assumed.
void HevcCopyRowsUnalignedSse2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows, int32_t stride)
{
    HevcCopyRowsSse2(src, dst, width, rows, stride);
}

void HevcPadPlaneSse2(int32_t threadType, uint8_t *plane, int32_t width, int32_t height, int32_t stride,
                      int32_t marginX, int32_t marginY)
{
    PadPlaneWith<&CopyRow, &FillRow>(threadType, plane, width, height, stride, marginX, marginY);
}

// The unsigned byte average is (a + b + 1) >> 1. Rows go 16 samples at a
// time, then 8, 4 and single samples, so that nothing right of the block is
// written.
void HevcAveragePutSse2(uint8_t *dst, int32_t dstStride, const uint8_t *src0, int32_t srcStride0, const uint8_t *src1,
                        int32_t srcStride1, int32_t width, int32_t height)
{
    for (int32_t y = 0; y < height; ++y, dst += dstStride, src0 += srcStride0, src1 += srcStride1) {
        int32_t x = 0;
        for (; x + 16 <= width; x += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src0 + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src1 + x));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_avg_epu8(a, b));
        }
        if (x + 8 <= width) {
            const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src0 + x));
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src1 + x));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + x), _mm_avg_epu8(a, b));
            x += 8;
        }
        if (x + 4 <= width) {
            int32_t a, b;
            memcpy(&a, src0 + x, 4);
            memcpy(&b, src1 + x, 4);
            const int32_t v = _mm_cvtsi128_si32(_mm_avg_epu8(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b)));
            memcpy(dst + x, &v, 4);
            x += 4;
        }
        for (; x < width; ++x)
            dst[x] = uint8_t((src0[x] + src1[x] + 1) >> 1);
    }
}
