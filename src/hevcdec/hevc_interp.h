// Motion-compensation kernels: 8-tap luma and 4-tap chroma interpolation at
// quarter (luma) and eighth (chroma) sample positions, into the picture or
// into 16-bit intermediate blocks, and the output of those blocks with
// rounding, averaging or explicit weights. All samples are 8-bit 4:2:0.
#pragma once

#include "hevcdec/hevc_kernels.h"

#include <cstdint>

// A two-dimensional luma 16-bit result can reach 33150; such blocks hold
// their values minus this bias, which the output kernels add back.
constexpr int32_t kHevcInterpBias = 8192;
// Intermediate blocks are kept with this row stride, in samples.
constexpr int32_t kHevcPredStride = 64;

// Taps per fractional position (index 0 unused): luma for samples -3..+4,
// chroma for samples -1..+2 around the integer position.
inline constexpr int32_t kHevcLumaTaps[4][8] = {
    {0, 0, 0, 64, 0, 0, 0, 0},
    {-1, 4, -10, 58, 17, -5, 1, 0},
    {-1, 4, -11, 40, 40, -11, 4, -1},
    {0, 1, -5, 17, 58, -10, 4, -1},
};
inline constexpr int32_t kHevcChromaTaps[8][4] = {
    {0, 64, 0, 0}, {-2, 58, 10, -2}, {-4, 54, 16, -2}, {-6, 46, 28, -4},
    {-4, 36, 36, -4}, {-4, 28, 46, -6}, {-2, 16, 54, -4}, {-2, 10, 58, -2},
};

// Puts the portable members into all motion-compensation slots.
void HevcFillInterpKernels(HevcKernelTable *table);

void HevcInterpCopy(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                    int32_t height);
void HevcInterpCopy16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                      int32_t height, int32_t fracX, int32_t fracY);
void HevcLumaInterpH16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                       int32_t height, int32_t fracX, int32_t fracY);
void HevcLumaInterpV16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                       int32_t height, int32_t fracX, int32_t fracY);
void HevcLumaInterpHv16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                        int32_t height, int32_t fracX, int32_t fracY);
void HevcChromaInterpH16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                         int32_t height, int32_t fracX, int32_t fracY);
void HevcChromaInterpV16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                         int32_t height, int32_t fracX, int32_t fracY);
void HevcChromaInterpHv16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                          int32_t height, int32_t fracX, int32_t fracY);

void HevcPredUni(uint8_t *dst, int32_t dstStride, const int16_t *pred, int32_t predStride, int32_t width,
                 int32_t height, int32_t biased);
void HevcAveragePut(uint8_t *dst, int32_t dstStride, const uint8_t *src0, int32_t srcStride0, const uint8_t *src1,
                    int32_t srcStride1, int32_t width, int32_t height);
void HevcPredBiAverage(uint8_t *dst, int32_t dstStride, const int16_t *pred0, const int16_t *pred1,
                       int32_t predStride, int32_t width, int32_t height, int32_t biased0, int32_t biased1);
void HevcPredWeightedUni(int32_t log2Denom, int32_t weight, int32_t offset, uint8_t *dst, int32_t dstStride,
                         const int16_t *pred, int32_t predStride, int32_t width, int32_t height, int32_t biased);
void HevcPredWeightedBi(int32_t log2Denom, int32_t weight0, int32_t weight1, int32_t offset0, int32_t offset1,
                        uint8_t *dst, int32_t dstStride, const int16_t *pred0, const int16_t *pred1,
                        int32_t predStride, int32_t width, int32_t height, int32_t biased0, int32_t biased1);
