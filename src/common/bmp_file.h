// The one writer of BMP files, for snapshots and picture conversions: the
// 14-byte file header and the 40-byte info header (uncompressed, no
// resolution, no palette), little-endian, then the pixel rows as given
// (bottom-up for a positive height, each row padded to 4 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kBmpHeadersSize = 14 + 40;

// The whole file: headers whose sizes count pixelBytes, then the pixels.
std::vector<uint8_t> BmpFileBytes(int32_t width, int32_t height, uint16_t bitCount, const uint8_t *pixels,
                                  size_t pixelBytes);
