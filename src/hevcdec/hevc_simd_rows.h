// The row walks of the copy and margin-fill members, built per instruction
// set from that set's row primitives. Included only by the members' units:
// everything here has internal linkage, so no copy compiled for one set can
// stand in for another's.
#pragma once

#include "hevcd.h"

#include <cstddef>
#include <cstdint>

namespace {

using HevcRowCopyFn = void (*)(const uint8_t *src, uint8_t *dst, int32_t width);
using HevcRowFillFn = void (*)(uint8_t *dst, uint8_t value, int32_t n);

template <HevcRowCopyFn Copy>
void CopyRowsWith(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows, int32_t stride)
{
    for (int32_t y = 0; y < rows; ++y)
        Copy(src + ptrdiff_t(y) * stride, dst + ptrdiff_t(y) * stride, width);
}

// Multi-thread decoding fills the sides row by row, so only the top and
// bottom are left to it.
template <HevcRowCopyFn Copy, HevcRowFillFn Fill>
void PadPlaneWith(int32_t threadType, uint8_t *plane, int32_t width, int32_t height, int32_t stride, int32_t marginX,
                  int32_t marginY)
{
    if (threadType != HEVCD_MULTI_THREAD) {
        for (int32_t y = 0; y < height; ++y) {
            uint8_t *row = plane + ptrdiff_t(y) * stride;
            Fill(row - marginX, row[0], marginX);
            Fill(row + width, row[width - 1], marginX);
        }
    }
    const int32_t pitch = width + 2 * marginX;
    uint8_t *first = plane - marginX;
    uint8_t *last = plane + ptrdiff_t(height - 1) * stride - marginX;
    for (int32_t y = 1; y <= marginY; ++y) {
        Copy(first, first - ptrdiff_t(y) * stride, pitch);
        Copy(last, last + ptrdiff_t(y) * stride, pitch);
    }
}

} // namespace
