// The faster kernel members and the installers that put them in the table.
// Each instruction set lives in a translation unit of its own, compiled for
// that set only; nothing here may be called unless the processor's flags
// allow it.
#pragma once

#include "hevcdec/hevc_kernels.h"

#include <cstdint>

// SSE2
void HevcDeblockChromaVSse2(uint8_t *q0, int32_t stride, const int32_t tc[2], const uint8_t noFilterP[2],
                            const uint8_t noFilterQ[2]);
void HevcDeblockChromaHSse2(uint8_t *q0, int32_t stride, const int32_t tc[2], const uint8_t noFilterP[2],
                            const uint8_t noFilterQ[2]);
// One stride serves both source and destination, so the two buffers must share a row layout. The
// row walk covers rows 0 to rows - 1, and a count of zero copies nothing.
void HevcCopyRowsSse2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows, int32_t stride);
void HevcCopyRowsUnalignedSse2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows, int32_t stride);
// Writes outside the plane: marginX bytes to each side and marginY rows above and below, which the
// caller must own. The top and bottom rows are copied with their side margins, width + 2 * marginX
// bytes each, so for HEVCD_MULTI_THREAD, where the sides are skipped here, they must be filled
// already or stale corners are copied. A width of 1920 with a margin of 80 copies 2080 bytes per
// row.
void HevcPadPlaneSse2(int32_t threadType, uint8_t *plane, int32_t width, int32_t height, int32_t stride,
                      int32_t marginX, int32_t marginY);
void HevcAveragePutSse2(uint8_t *dst, int32_t dstStride, const uint8_t *src0, int32_t srcStride0, const uint8_t *src1,
                        int32_t srcStride1, int32_t width, int32_t height);

// SSE4.1
void HevcTranspose8x8(const int16_t *src, int32_t srcStride, int16_t *dst, int32_t dstStride);
// The dequant members take a single coefficient pointer and no destination, so the result replaces
// the input.
void HevcDequantFlat4Sse41(int32_t count, int32_t scale, int16_t *coeffs);
void HevcDequantFlat8Sse41(int32_t count, int32_t scale, int16_t *coeffs);
void HevcDequantFlat16Sse41(int32_t count, int32_t scale, int16_t *coeffs);
void HevcDequantFlat32Sse41(int32_t count, int32_t scale, int16_t *coeffs);
// HEVC uses the sine transform just for 4x4 intra luma blocks, so it has one size while the cosine
// transform has four.
void HevcIdst4AddSse41(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t nonZeroColumns);
void HevcIdct4AddSse41(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t nonZeroColumns);
void HevcIdct8AddSse41(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t nonZeroColumns);
void HevcIdct16AddSse41(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t nonZeroColumns);
void HevcIdct32AddSse41(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t nonZeroColumns);
void HevcTransformSkipAddSse41(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t nonZeroColumns);
// The DC members take one residual by value in place of a coefficient array.
void HevcDcAdd4Sse41(int32_t stride, int32_t residual, uint8_t *dst);
void HevcDcAdd8Sse41(int32_t stride, int32_t residual, uint8_t *dst);
void HevcDcAdd16Sse41(int32_t stride, int32_t residual, uint8_t *dst);
void HevcDcAdd32Sse41(int32_t stride, int32_t residual, uint8_t *dst);
// In HEVC's naming q0 is the first sample on the Q side, so the P side lies before it in memory
// and must be readable and writable too. The sides have separate flags because one block of an
// edge, a lossless one for example, may have to stay unchanged while its neighbour is filtered.
void HevcDeblockLumaVSse41(uint8_t *q0, int32_t stride, const int32_t beta[2], const int32_t tc[2],
                           const uint8_t noFilterP[2], const uint8_t noFilterQ[2]);
void HevcDeblockLumaHSse41(uint8_t *q0, int32_t stride, const int32_t beta[2], const int32_t tc[2],
                           const uint8_t noFilterP[2], const uint8_t noFilterQ[2]);
int HevcBsMotionSse41(const HevcPuMotion *p, const HevcPuMotion *q);
void HevcSaoBandSse41(uint8_t *block, int32_t stride, const HevcSaoParams *params, int32_t width, int32_t height,
                      int32_t cIdx);
// Edge offset compares a sample with its neighbours as they were after deblocking, so it reads
// from a separate copy; in place, later comparisons would see samples already offset. Band offset
// depends on the sample's own value alone and can work in one block.
void HevcSaoEdgeSse41(uint8_t *dst, const uint8_t *deblocked, int32_t stride, const HevcSaoParams *params,
                      uint32_t edgeFlags, int32_t width, int32_t height, int32_t cIdx);
// The size is pasted into the names, so N = 8 declares HevcIntraPlanar8Sse41 and six more.
#define HEVC_DECLARE_INTRA_SSE41(N)                                                                                   \
    void HevcIntraPlanar##N##Sse41(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst);            \
    void HevcIntraAngular##N##Sse41(int32_t cIdx, int32_t mode, uint8_t *top, uint8_t *left, int32_t stride,          \
                                    uint8_t *dst);                                                                    \
    void HevcIntraVertical##N##Sse41(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst);        \
    void HevcIntraHorizontal##N##Sse41(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst);      \
    void HevcIntraFromTopRight##N##Sse41(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst);    \
    void HevcIntraFromBottomLeft##N##Sse41(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst);  \
    void HevcIntraFromTopLeft##N##Sse41(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst);
HEVC_INTRA_SIZES(HEVC_DECLARE_INTRA_SSE41)
#undef HEVC_DECLARE_INTRA_SSE41

// The 28 SSE4.1 intra members by log2 size - 2, in the table's group order:
// planar, angular, then modes 26, 10, 34, 2 and 18.
struct HevcIntraSse41Members {
    // Index 0 is 4x4 and index 3 is 32x32.
    HevcIntraPlanarFn planar[4];
    // These take the mode as an argument, so one member per size serves many directions.
    HevcIntraAngularFn angular[4];
    // The first index follows the group order, not the mode number: mode 34 at 16x16 is
    // modes[2][2].
    HevcIntraModeFn modes[5][4];
};
// A namespace-scope const has internal linkage by default; extern makes the units share one table.
extern const HevcIntraSse41Members kHevcIntraSse41;

// AVX
void HevcCopyRowsAvx(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows, int32_t stride);
void HevcPadPlaneAvx(int32_t threadType, uint8_t *plane, int32_t width, int32_t height, int32_t stride,
                     int32_t marginX, int32_t marginY);

// The installers, each touching only its family, run in this order by
// HevcInstallFasterKernels.
void HevcInstallDeblockKernels(HevcKernelTable *table, uint32_t flags);
void HevcInstallSaoKernels(HevcKernelTable *table, uint32_t flags);
void HevcInstallTransformKernels(HevcKernelTable *table, uint32_t flags);
void HevcInstallIntraKernels(HevcKernelTable *table, uint32_t flags);
void HevcInstallMcKernels(HevcKernelTable *table, uint32_t flags);
void HevcInstallRowCopyKernels(HevcKernelTable *table, uint32_t flags);
void HevcInstallPadKernels(HevcKernelTable *table, uint32_t flags);
void HevcInstallAverageKernels(HevcKernelTable *table, uint32_t flags);

void HevcFillPortableKernels(HevcKernelTable *table);
void HevcInstallFasterKernels(HevcKernelTable *table, uint32_t flags);
