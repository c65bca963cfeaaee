// The kernel table: every sample-processing routine of the decoder is called
// through it. Each family's entries are given their signatures by the family
// that owns them; until then an entry is an untyped slot.
#pragma once

#include "hevcdec/hevc_intra_kernels.h"
#include "hevcdec/hevc_transform.h"

#include <cstdint>

using HevcKernelEntry = void (*)();

// Motion compensation. Strides count elements of their buffer (bytes for
// sample planes, samples for 16-bit blocks). An 8-bit interpolation writes
// final samples; a 16-bit one writes the prediction scaled by 64, and every
// 16-bit member takes both fractions, using those of its direction.
using HevcInterp8Fn = void (*)(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                               int32_t height);
using HevcInterp16Fn = void (*)(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                                int32_t height, int32_t fracX, int32_t fracY);
// Output of 16-bit blocks into 8-bit samples. biased marks a block that holds
// its values minus kHevcInterpBias. log2Denom, weights and offsets are read
// as signed 16-bit numbers.
using HevcPredUniFn = void (*)(uint8_t *dst, int32_t dstStride, const int16_t *pred, int32_t predStride, int32_t width,
                               int32_t height, int32_t biased);
using HevcPredBiAverageFn = void (*)(uint8_t *dst, int32_t dstStride, const int16_t *pred0, const int16_t *pred1,
                                     int32_t predStride, int32_t width, int32_t height, int32_t biased0,
                                     int32_t biased1);
using HevcPredWeightedUniFn = void (*)(int32_t log2Denom, int32_t weight, int32_t offset, uint8_t *dst,
                                       int32_t dstStride, const int16_t *pred, int32_t predStride, int32_t width,
                                       int32_t height, int32_t biased);
using HevcPredWeightedBiFn = void (*)(int32_t log2Denom, int32_t weight0, int32_t weight1, int32_t offset0,
                                      int32_t offset1, uint8_t *dst, int32_t dstStride, const int16_t *pred0,
                                      const int16_t *pred1, int32_t predStride, int32_t width, int32_t height,
                                      int32_t biased0, int32_t biased1);
// One output slot; the slot's index says which member it holds.
union HevcPredOutEntry {
    HevcPredUniFn pfnUni; // slot 0
    HevcPredBiAverageFn pfnBiAverage; // slot 1
    HevcPredWeightedUniFn pfnWeightedUni; // slot 2
    HevcPredWeightedBiFn pfnWeightedBi; // slot 3
};
static_assert(sizeof(HevcPredOutEntry) == sizeof(HevcKernelEntry));

struct HevcPuMotion;
struct HevcSaoParams;

// Deblocking: one edge unit of 8 luma lines (two 4-line segments) or 8
// chroma lines, given by its first q0 sample. Per segment a tC of 0 leaves
// it alone; the no-filter flags may be null (the fast entries' callers pass
// none).
using HevcDeblockLumaFn = void (*)(uint8_t *q0, int32_t stride, const int32_t beta[2], const int32_t tc[2],
                                   const uint8_t noFilterP[2], const uint8_t noFilterQ[2]);
using HevcDeblockChromaFn = void (*)(uint8_t *q0, int32_t stride, const int32_t tc[2], const uint8_t noFilterP[2],
                                     const uint8_t noFilterQ[2]);
// 1 when the motion of the two sides of an edge calls for strength 1.
using HevcBsMotionFn = int (*)(const HevcPuMotion *p, const HevcPuMotion *q);
// Sample adaptive offset over one CTB area of one plane (cIdx 0..2).
using HevcSaoBandFn = void (*)(uint8_t *block, int32_t stride, const HevcSaoParams *params, int32_t width,
                               int32_t height, int32_t cIdx);
// edgeFlags: kHevcSaoEdge* bits for the picture's sides that the area touches.
using HevcSaoEdgeFn = void (*)(uint8_t *dst, const uint8_t *deblocked, int32_t stride, const HevcSaoParams *params,
                               uint32_t edgeFlags, int32_t width, int32_t height, int32_t cIdx);
using HevcCopyRowsFn = void (*)(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows, int32_t stride);
// The rounded average (a + b + 1) >> 1 of two blocks of samples into dst:
// the default bi-prediction of two whole-sample vectors, which is what the
// 16-bit copies of both blocks and their average would give.
using HevcAveragePutFn = void (*)(uint8_t *dst, int32_t dstStride, const uint8_t *src0, int32_t srcStride0,
                                  const uint8_t *src1, int32_t srcStride1, int32_t width, int32_t height);

struct HevcKernelTable {
    HevcSaoBandFn pfnSaoBand;
    HevcSaoEdgeFn pfnSaoEdge;
    HevcDequantScaledFn apfnDequantScaled[4]; // by log2 size - 2
    HevcDequantFlatFn apfnDequantFlat[4];
    HevcTransformAddFn apfnTransformAdd[6]; // in HevcTransformEntry order
    HevcDcAddFn apfnDcAdd[4]; // by log2 size - 2
    // intra prediction by log2 size - 2: planar, angular, DC, modes 26, 10,
    // 34, 2, 18; reference filters by log2 size - 3; PCM copies
    HevcIntraPlanarFn apfnIntraPlanar[4];
    HevcIntraAngularFn apfnIntraAngular[4];
    HevcIntraModeFn apfnIntraDc[4];
    HevcIntraModeFn apfnIntraVertical[4];
    HevcIntraModeFn apfnIntraHorizontal[4];
    HevcIntraModeFn apfnIntraFromTopRight[4];
    HevcIntraModeFn apfnIntraFromBottomLeft[4];
    HevcIntraModeFn apfnIntraFromTopLeft[4];
    HevcIntraFilterFn apfnIntraFilterRefs[3];
    HevcPcmCopyFn apfnPcmCopy[4];
    // copy; horizontal; vertical (1 + fracY); two-dimensional (1 + 3 fracX + fracY)
    HevcInterp16Fn apfnLumaInterp16[14];
    HevcInterp8Fn apfnLumaInterp[16]; // 4 fracX + fracY
    HevcInterp8Fn apfnChromaInterp[64]; // 8 fracX + fracY
    HevcInterp16Fn apfnChromaInterp16[4]; // copy, horizontal, vertical, two-dimensional
    HevcPredOutEntry apfnLumaPredOut[4]; // plain, average, weighted uni, weighted bi
    HevcPredOutEntry apfnChromaPredOut[4];
    // vertical, horizontal (fast), then the same two with no-filter flags
    HevcDeblockLumaFn apfnDeblockLuma[4];
    HevcDeblockChromaFn apfnDeblockChroma[4];
    HevcBsMotionFn pfnBsMotion;
    HevcCopyRowsFn apfnRowCopy[2]; // whole CTB rows; rows starting one sample left of the CTB
    HevcKernelEntry pfnPadPlane;
    // Behind the table's own families: bi-prediction from whole samples.
    HevcAveragePutFn pfnAveragePut;
};

constexpr int kHevcKernelCount = 178;
static_assert(sizeof(HevcKernelTable) == kHevcKernelCount * sizeof(HevcKernelEntry));

struct HevcDecoder;

// Fills the table with the portable kernels; with detect, stores the
// processor's flags in the decoder and installs the faster members they
// allow. KIVO_FORCE_PORTABLE=1 in the environment acts as detect 0.
void HevcInitKernels(HevcDecoder *dec, int detect);
