// Conversion of decoded 4:2:0 pictures into the caller's colour space with
// xvidcore's processor-specific routines.
#pragma once

#include "kivo_types.h"

#include <cstdint>
#include <vector>

namespace h264core {

// Output colour-space codes (xvidcore's values); flip marks bottom-up RGB.
constexpr int CSP_I420 = 2;
constexpr int CSP_YV12 = 4;
constexpr int CSP_YUY2 = 8;
constexpr int CSP_UYVY = 16;
constexpr int CSP_YVYU = 32;
constexpr int CSP_BGRA = 0x40;
constexpr int CSP_BGR = 0x200;
constexpr int CSP_RGB555 = 0x400;
constexpr int CSP_UNSUPPORTED = 0x4000;
constexpr int CSP_VFLIP = int(0x80000000u);

int ColourSpaceOf(const BITMAPINFOHEADER &header);
inline bool IsSupported(int csp)
{
    return csp != CSP_UNSUPPORTED;
}
// Bytes per output row as the driver lays them out.
int OutputLineSize(const BITMAPINFOHEADER &header);

// Chooses xvidcore's routines for the processor: a negative word is taken as
// the forced feature set, any other word means detect.
void InitColourConversion(int cpuFeatures);

// A planar picture, planes anywhere.
struct planar_picture {
    const uint8_t *y, *u, *v;
    int yStride, uStride, vStride;
};

// Converts width x rows of the picture into out. xvidcore reads one
// contiguous YV12 block with rows exactly width bytes apart, so the planes
// are gathered into scratch first.
bool ConvertPicture(const planar_picture &picture, int width, int rows, std::vector<uint8_t> &scratch, int csp,
                    uint8_t *out, int outStride);

// The same for a picture already laid out as xvidcore reads it: luma
// width x rows, then V and U planes of width/2 x rows/2.
bool ConvertContiguous(uint8_t *yv12, int width, int rows, int csp, uint8_t *out, int outStride);

// Planar outputs (I420, YV12) are copied, not converted: rows of width
// bytes (half of it in the chroma planes), the planes one after the other
// for outRows rows; the rows from rows on are zero.
inline bool IsPlanar(int csp)
{
    return csp == CSP_I420 || csp == CSP_YV12;
}
bool CopyPlanar(const planar_picture &picture, int width, int rows, int outRows, int csp, uint8_t *out);

} // namespace h264core
