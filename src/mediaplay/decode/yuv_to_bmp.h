// Snapshots: 'YV12' and 'YUY2' pictures to 24-bit bottom-up BMP pixels
// (B, G, R, rows without padding, the last source row first) and files.
#pragma once

#include "kivo_frame.h"
#include "media_play_picture.h"
#include "mediaplay/media_info.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t PICTURE_FORMAT_YV12 = MakeFourCC('Y', 'V', '1', '2');

// YUVConvertToBMP and YUVConvertToBMPFile: media_play_picture.h.
