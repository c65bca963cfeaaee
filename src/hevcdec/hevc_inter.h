// Inter prediction: motion vectors and the motion of prediction units, the
// vector clamp and scaling, and the drivers that turn a vector into
// prediction samples through the motion-compensation kernels.
#pragma once

#include "hevcdec/hevc_kernels.h"

#include <cstdint>

struct HevcPicture;
struct HevcPredWeights;

// A motion vector in quarter luma samples.
struct HevcMv {
    int16_t x, y;
    bool operator==(const HevcMv &) const = default;
};

// The motion of one prediction unit; index 0 is list 0, 1 list 1. Sixteen
// bytes, aligned: a copy is one vector move, where the 14 bytes it had took
// two overlapping loads that stalled on the narrow stores just made.
struct alignas(16) HevcPuMotion {
    HevcMv Mv[2];
    uint8_t predFlag[2];
    uint8_t uiRefSlot[2]; // picture-store slot of the reference picture
    int8_t refIdx[2]; // -1 when the list is not used
    uint8_t aucPad[2];
};
static_assert(sizeof(HevcPuMotion) == 16);

// Motion that uses neither list.
inline HevcPuMotion HevcNoMotion()
{
    return {{}, {0, 0}, {0, 0}, {-1, -1}, {}};
}

// A prediction block in luma samples.
struct HevcPb {
    int32_t x, y, w, h;
};

// The intermediate blocks of one reconstructing thread, one per list and
// plane, each with rows of kHevcPredStride samples.
struct HevcPredScratch {
    alignas(16) int16_t aiLuma[2][64 * 64];
    alignas(16) int16_t aiCb[2][32 * 64];
    alignas(16) int16_t aiCr[2][32 * 64];
};

// Moves a vector whose block would start more than 71 samples outside a
// width x height picture to 71 samples (left, top) or 7 samples (right,
// bottom) outside: the block then reads only margin samples, which repeat
// the edge, so the prediction is unchanged and every read stays in the
// 128-sample luma and 64-sample chroma margins.
HevcMv HevcClampMv(HevcMv mv, int32_t xPb, int32_t yPb, int32_t picWidth, int32_t picHeight);

// Scales a vector by the ratio of POC distances tb / td (each clipped to
// -128..127; a td of 0 counts as 1). Equal distances leave it unscaled.
HevcMv HevcScaleMv(HevcMv mv, int32_t td, int32_t tb);

// 16-bit prediction of a block from a reference picture into a block of
// stride kHevcPredStride. The luma driver returns 1 when the block holds
// its values biased (two-dimensional interpolation), else 0.
int32_t HevcLumaMc16(const HevcKernelTable &k, int16_t *dst, const HevcPicture &ref, const HevcPb &pb, HevcMv mv);
void HevcChromaMc16(const HevcKernelTable &k, int16_t *dstCb, int16_t *dstCr, const HevcPicture &ref,
                    const HevcPb &pb, HevcMv mv);
// 8-bit prediction straight into the block's place in the current picture.
void HevcLumaMcPut(const HevcKernelTable &k, HevcPicture &cur, const HevcPicture &ref, const HevcPb &pb, HevcMv mv);
void HevcChromaMcPut(const HevcKernelTable &k, HevcPicture &cur, const HevcPicture &ref, const HevcPb &pb,
                     HevcMv mv);

// Writes the prediction of a block with the given motion into the current
// picture. refs holds the reference picture of each list the motion uses;
// weights is null unless explicit weighted prediction is on.
void HevcPredictPb(const HevcKernelTable &k, HevcPredScratch *scratch, HevcPicture &cur,
                   const HevcPicture *const refs[2], const HevcPuMotion &motion, const HevcPb &pb,
                   const HevcPredWeights *weights);
