#include "common/bmp_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace bmp_file_test {

// The headers byte by byte as the format lays them down, for a 2 x 2
// picture of 24 bits (rows of 6 bytes padded to 8) and for a top-down one
// (negative height) of 32 bits.
TEST(BmpFile, HeadersAreTheFormatsBytesThenThePixels)
{
    const std::vector<uint8_t> pixels{1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    const std::vector<uint8_t> file = BmpFileBytes(2, 2, 24, pixels.data(), pixels.size());
    const std::vector<uint8_t> headers{
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, // file: size 54 + 16, pixels at 54
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,         // info: its size, width, height
        1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,        // planes, bits, BI_RGB, image size
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(file.size(), 70u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 54), headers);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.end()), pixels);

    const std::vector<uint8_t> topDown = BmpFileBytes(1, -2, 32, pixels.data(), 8);
    ASSERT_EQ(topDown.size(), 62u);
    EXPECT_EQ(topDown[2], 62);
    EXPECT_EQ(std::vector<uint8_t>(topDown.begin() + 22, topDown.begin() + 30),
              (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 32, 0}));
    EXPECT_EQ(topDown[34], 8);
}

} // namespace bmp_file_test
