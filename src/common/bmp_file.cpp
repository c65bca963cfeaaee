/*
 * Builds a BMP file in memory by appending header fields byte by byte, so the result does not
 * depend on the host's byte order or struct padding.
 */
#include "common/bmp_file.h"

namespace {

void PutLe(std::vector<uint8_t> &out, uint32_t value, int bytes)
{
    // Lowest byte first: 0x4D42 in 2 bytes gives 0x42, 0x4D.
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

} // namespace

std::vector<uint8_t> BmpFileBytes(int32_t width, int32_t height, uint16_t bitCount, const uint8_t *pixels,
                                  size_t pixelBytes)
{
    std::vector<uint8_t> file;
    file.reserve(kBmpHeadersSize + pixelBytes);
    const uint32_t image = uint32_t(pixelBytes);
    PutLe(file, 0x4D42, 2); // "BM"
    PutLe(file, kBmpHeadersSize + image, 4);
    PutLe(file, 0, 4);
    PutLe(file, kBmpHeadersSize, 4);
    PutLe(file, 40, 4);
    PutLe(file, uint32_t(width), 4);
    // A negative height keeps its two's complement bits through the cast.
    PutLe(file, uint32_t(height), 4);
    PutLe(file, 1, 2);          // planes
    PutLe(file, bitCount, 2);
    PutLe(file, 0, 4);          // BI_RGB
    PutLe(file, image, 4);
    for (int i = 0; i < 4; ++i) // resolution and palette: none
        PutLe(file, 0, 4);
    // With null pixels only the 54 header bytes are returned, though their size fields still count
    // pixelBytes.
    if (pixels)
        file.insert(file.end(), pixels, pixels + pixelBytes);
    return file;
}
