// Snapshots: 'YV12' and 'YUY2' pictures to 24-bit bottom-up BMP pixels
// (B, G, R, rows without padding, the last source row first) and files.
#pragma once

#include "kivo_frame.h"
#include "media_play_picture.h"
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

// YUVConvertToBMP and YUVConvertToBMPFile: media_play_picture.h.
