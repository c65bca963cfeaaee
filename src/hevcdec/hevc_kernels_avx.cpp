// AVX members: the whole-row copy and the margin fill, 32 bytes a move.
// Only intrinsics and file-local helpers here (see hevc_kernels_sse2.cpp).
#include "hevcdec/hevc_simd.h"
#include "hevcdec/hevc_simd_rows.h"

#include <immintrin.h>

#include <cstring>

namespace {

// Rows under 32 bytes go to memcpy, because the closing move below would start before the row. The
// two rows must not overlap.
void CopyRow(const uint8_t *src, uint8_t *dst, int32_t width)
{
    if (width < 32) {
        memcpy(dst, src, size_t(width));
        return;
    }
    int32_t x = 0;
    for (; x + 32 <= width; x += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + x)));
    // For width 70 the loop covers 0..63 and this move covers 38..69, writing 38..63 a second time
    // with the same values.
    if (x < width) // the last 32 bytes again, ending at the row's end
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + width - 32),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + width - 32)));
}

// n must not be negative, since memset would take it as a huge size.
void FillRow(uint8_t *dst, uint8_t value, int32_t n)
{
    if (n < 32) {
        memset(dst, value, size_t(n));
        return;
    }
    const __m256i v = _mm256_set1_epi8(char(value));
    int32_t x = 0;
    for (; x + 32 <= n; x += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x), v);
    if (x < n)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + n - 32), v);
}

} // namespace

void HevcCopyRowsAvx(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows, int32_t stride)
{
    // CopyRow is local to this unit, so this instantiation of the shared template is too, and
    // cannot be merged with the SSE2 one.
    CopyRowsWith<&CopyRow>(src, dst, width, rows, stride);
}

void HevcPadPlaneAvx(int32_t threadType, uint8_t *plane, int32_t width, int32_t height, int32_t stride,
                     int32_t marginX, int32_t marginY)
{
    PadPlaneWith<&CopyRow, &FillRow>(threadType, plane, width, height, stride, marginX, marginY);
}
