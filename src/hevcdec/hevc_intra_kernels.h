// Kernels of the intra family: prediction of an N x N block from its two
// reference arrays, the reference smoothing filter and the PCM copies.
//
// Reference arrays: `top` holds p[x][-1] at top[x] and `left` p[-1][y] at
// left[y], x, y = 0..2N-1; index -1 of both holds the corner p[-1][-1]. Each
// has room for N more entries in front of the corner, which the angular and
// mode-18 kernels fill with the projected samples of the other array.
#pragma once

#include <cstdint>

// planar
using HevcIntraPlanarFn = void (*)(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst);
// DC and modes 2, 10, 18, 26, 34; cIdx 0 (luma) enables the boundary filters
using HevcIntraModeFn = void (*)(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst);
// every other angular mode
using HevcIntraAngularFn = void (*)(int32_t cIdx, int32_t mode, uint8_t *top, uint8_t *left, int32_t stride,
                                    uint8_t *dst);
// smooths both arrays in place when the mode asks for it at the size
using HevcIntraFilterFn = void (*)(int32_t strongSmoothing, int32_t mode, uint8_t *left, uint8_t *top);
// writes the low byte of each of the N x N 16-bit samples
using HevcPcmCopyFn = void (*)(int32_t stride, const int16_t *samples, uint8_t *dst);

// The standard's angle per mode (0 for planar and DC) and inverse angle
// (non-zero for modes 11..25).
extern const int32_t kHevcIntraPredAngle[35];
extern const int32_t kHevcInvAngle[35];

// The main reference of an angular mode at size n, ref[i] = main[i - 1]
// (`top` for modes 18 and up, else `left`), extended in front of the
// corner with the projected samples of the other array when the angle is
// negative enough to reach them.
uint8_t *HevcIntraAngularRef(int32_t n, int32_t mode, uint8_t *top, uint8_t *left);

#define HEVC_INTRA_SIZES(X) X(4) X(8) X(16) X(32)
#define HEVC_DECLARE_INTRA(N)                                                                                         \
    void HevcIntraPlanar##N(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst);                   \
    void HevcIntraAngular##N(int32_t cIdx, int32_t mode, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst);  \
    void HevcIntraDc##N(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst);                     \
    void HevcIntraVertical##N(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst);               \
    void HevcIntraHorizontal##N(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst);             \
    void HevcIntraFromTopRight##N(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst);           \
    void HevcIntraFromBottomLeft##N(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst);         \
    void HevcIntraFromTopLeft##N(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst);            \
    void HevcPcmCopy##N(int32_t stride, const int16_t *samples, uint8_t *dst);
HEVC_INTRA_SIZES(HEVC_DECLARE_INTRA)
#undef HEVC_DECLARE_INTRA

void HevcIntraFilterRefs8(int32_t strongSmoothing, int32_t mode, uint8_t *left, uint8_t *top);
void HevcIntraFilterRefs16(int32_t strongSmoothing, int32_t mode, uint8_t *left, uint8_t *top);
void HevcIntraFilterRefs32(int32_t strongSmoothing, int32_t mode, uint8_t *left, uint8_t *top);
