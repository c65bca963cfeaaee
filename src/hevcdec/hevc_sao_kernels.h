// The portable sample-adaptive-offset kernels and the row-block copy.
#pragma once

#include "hevcdec/hevc_kernels.h"

#include <cstdint>

// Picture sides an edge-offset area touches; samples on such a side keep
// their values for every class that would read beyond it.
constexpr uint32_t kHevcSaoEdgeLeft = 1;
constexpr uint32_t kHevcSaoEdgeTop = 2;
constexpr uint32_t kHevcSaoEdgeRight = 4;
constexpr uint32_t kHevcSaoEdgeBottom = 8;

// The samples an edge-offset area changes, [x0, x1) x [y0, y1), and the
// offset (dx, dy) of the first neighbour its class compares with; the
// second lies opposite.
struct HevcSaoEdgeSpan {
    int32_t dx, dy, x0, x1, y0, y1;
};
HevcSaoEdgeSpan HevcSaoEdgeSpanOf(const HevcSaoParams *params, uint32_t edgeFlags, int32_t width, int32_t height,
                                  int32_t cIdx);

void HevcSaoBand(uint8_t *block, int32_t stride, const HevcSaoParams *params, int32_t width, int32_t height,
                 int32_t cIdx);
// Reads the area and its one-sample ring from deblocked, writes dst.
void HevcSaoEdge(uint8_t *dst, const uint8_t *deblocked, int32_t stride, const HevcSaoParams *params,
                 uint32_t edgeFlags, int32_t width, int32_t height, int32_t cIdx);
void HevcCopyRows(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows, int32_t stride);
