/*
 * Applies sample adaptive offset to one rectangle of 8-bit samples, sample by sample. Band offset
 * works in place, because each result depends on that sample alone. Edge offset reads one plane
 * and writes another, so that no comparison sees a sample already changed; HevcSaoEdgeSpanOf first
 * narrows its loops to samples whose neighbours lie in the picture. Source and destination share
 * one stride throughout.
 */
#include "hevcdec/hevc_sao_kernels.h"

#include "hevcdec/hevc_sao.h"

#include <algorithm>
#include <cstring>

namespace {

inline uint8_t Clip1(int v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

inline int Sign(int v)
{
    return (v > 0) - (v < 0);
}

// Neighbour a of each class (b is its mirror): horizontal, vertical, 135, 45
// degrees.
const int kEoDx[4] = {-1, 0, -1, 1};
const int kEoDy[4] = {0, -1, -1, -1};

// edgeIdx 0..4 from 2 + the two signs, with 0, 1, 2 turned into 1, 2, 0.
const uint8_t kEdgeIdx[5] = {1, 2, 0, 3, 4};

} // namespace

// Only the axis along which the class looks is shortened: at the left picture side class 0 starts
// at x 1 but keeps all rows, while class 1 keeps all columns.
HevcSaoEdgeSpan HevcSaoEdgeSpanOf(const HevcSaoParams *params, uint32_t edgeFlags, int32_t width, int32_t height,
                                  int32_t cIdx)
{
    const int eoClass = params->SaoEoClass[cIdx] & 3;
    const int dx = kEoDx[eoClass], dy = kEoDy[eoClass];
    return HevcSaoEdgeSpan{dx,
                           dy,
                           dx != 0 && (edgeFlags & kHevcSaoEdgeLeft) ? 1 : 0,
                           dx != 0 && (edgeFlags & kHevcSaoEdgeRight) ? width - 1 : width,
                           dy != 0 && (edgeFlags & kHevcSaoEdgeTop) ? 1 : 0,
                           dy != 0 && (edgeFlags & kHevcSaoEdgeBottom) ? height - 1 : height};
}

void HevcSaoBand(uint8_t *block, int32_t stride, const HevcSaoParams *params, int32_t width, int32_t height,
                 int32_t cIdx)
{
    // Bands are 8 values wide and those not listed keep offset 0. The four bands wrap around:
    // position 30 fills 30, 31, 0 and 1, so sample 245 (band 30) gets SaoOffsetVal[cIdx][1].
    int offsetOfBand[32] = {};
    for (int k = 0; k < 4; ++k)
        offsetOfBand[(params->sao_band_position[cIdx] + k) & 31] = params->SaoOffsetVal[cIdx][k + 1];
    for (int y = 0; y < height; ++y) {
        uint8_t *row = block + y * stride;
        for (int x = 0; x < width; ++x)
            row[x] = Clip1(row[x] + offsetOfBand[row[x] >> 3]);
    }
}

void HevcSaoEdge(uint8_t *dst, const uint8_t *deblocked, int32_t stride, const HevcSaoParams *params,
                 uint32_t edgeFlags, int32_t width, int32_t height, int32_t cIdx)
{
    const HevcSaoEdgeSpan span = HevcSaoEdgeSpanOf(params, edgeFlags, width, height, cIdx);
    const int8_t *offset = params->SaoOffsetVal[cIdx];
    const int a = span.dy * stride + span.dx;
    for (int y = span.y0; y < span.y1; ++y) {
        const uint8_t *src = deblocked + y * stride;
        uint8_t *out = dst + y * stride;
        for (int x = span.x0; x < span.x1; ++x) {
            const int s = src[x];
            // A sample 10 between two 12s gives 2 - 1 - 1 = 0, hence offset[1]; one above a single
            // neighbour and equal to the other gives 3, hence offset[3]. Flat and sloping samples
            // reach offset[0], which must be 0 to leave them unchanged.
            const int edgeIdx = kEdgeIdx[2 + Sign(s - src[x + a]) + Sign(s - src[x - a])];
            out[x] = Clip1(s + offset[edgeIdx]);
        }
    }
}

void HevcCopyRows(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows, int32_t stride)
{
    for (int y = 0; y < rows; ++y)
        memcpy(dst + y * stride, src + y * stride, size_t(width));
}
