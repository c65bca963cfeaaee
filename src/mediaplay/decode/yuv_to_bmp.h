// Snapshots: 'YV12' and 'YUY2' pictures to 24-bit bottom-up BMP pixels
// (B, G, R, rows without padding, the last source row first) and files.
#pragma once

#include "kivo_frame.h"
#include "mediaplay/media_info.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t PICTURE_FORMAT_YV12 = MakeFourCC('Y', 'V', '1', '2');

#pragma pack(push, 1)
struct BITMAPFILEHEADER {
    uint16_t bfType; // "BM"
    uint32_t bfSize; // whole file
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits; // 54: both headers
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14, "the BMP file header is 14 bytes");
static_assert(offsetof(BITMAPFILEHEADER, bfSize) == 2);
static_assert(offsetof(BITMAPFILEHEADER, bfOffBits) == 10);

// Fills header from pic and sets *pInOutLen to the bytes needed. FALSE when
// out is null or *pInOutLen was smaller, when the picture's size is not
// positive, too large or odd where its sampling needs pairs, when len is
// shorter than the picture, or for another format.
BOOL YUVConvertToBMP(BITMAPINFOHEADER *header, const BYTE *data, int len, const _media_picture_info *pic, BYTE *out,
                     int *pInOutLen);
// Writes a BMP file of the picture at path ("wb+").
BOOL YUVConvertToBMPFile(const BYTE *data, const _media_picture_info *pic, int len, const char *path);
