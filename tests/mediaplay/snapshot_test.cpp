// Snapshots: 'YUY2' and 'YV12' pictures to 24-bit BMP pixels and files,
// against ffmpeg's full-range conversion and ImageMagick's reading.
#include "decode_support.h"
#include "mediaplay/decode/yuv_to_bmp.h"
#include "mediaplay/video/video_decoder.h"
#include "video_clip_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace snapshot_test {

using decodetest::Bytes;

namespace {

_media_picture_info Info(int width, int height, uint32_t format)
{
    return _media_picture_info{width, height, 0, format};
}

// ffmpeg's bgr24 of a raw picture (top-down rows).
Bytes FfmpegBgr(const Bytes &raw, const char *pixFmt, int width, int height)
{
    kivotest::TempDir dir;
    videotest::WriteFile(dir.File("in.yuv"), raw);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // in_range=full makes ffmpeg read the samples as 0 to 255; otherwise it would take them as
    // limited range and stretch them. A failure is only an EXPECT because ASSERT macros can't be
    // used in a function that returns a value.
    EXPECT_TRUE(videotest::Ffmpeg("-f rawvideo -pix_fmt " + std::string(pixFmt) + " -s " + size + " -i " +
                                  dir.File("in.yuv") + " -vf scale=in_range=full -pix_fmt bgr24 -f rawvideo " +
                                  dir.File("out.bgr")));
    return videotest::ReadFile(dir.File("out.bgr"));
}

// Largest difference of a channel between our bottom-up and ffmpeg's top-down pixels.
int MaxDifference(const Bytes &bottomUp, const Bytes &topDown, int width, int height)
{
    // Row y of ffmpeg's picture is paired with row height - 1 - y of ours, so at height 32 its row
    // 0 meets our row 31. Both buffers must hold width * height * 3 bytes without row padding;
    // nothing here checks that, so callers compare the sizes first.
    int worst = 0;
    const size_t row = size_t(width) * 3;
    for (int y = 0; y < height; ++y)
        for (size_t i = 0; i < row; ++i)
            worst = std::max(worst, std::abs(int(bottomUp[(height - 1 - y) * row + i]) - int(topDown[y * row + i])));
    return worst;
}

// Random luma; chroma in a band that keeps both formulas away from
// clamping, changing slowly so ffmpeg's chroma filter barely matters.
struct TestPicture {
    int width = 64, height = 32;
    Bytes y, u, v; // v and u at half width; rows at full or half height
};

TestPicture MakePicture(int chromaRows)
{
    TestPicture p;
    // The fixed seed gives the same picture on every run, and the standard fixes the output of
    // mt19937, so the tolerances in the tests meet the same data each time.
    std::mt19937 rng(7);
    p.y.resize(size_t(p.width) * p.height);
    for (BYTE &b : p.y)
        b = BYTE(16 + rng() % 224);
    // The caller picks the chroma height: 32 rows match the full-height chroma of 'YUY2', 16 the
    // half-height planes of 'YV12'.
    for (int r = 0; r < chromaRows; ++r)
        for (int x = 0; x < p.width / 2; ++x) {
            // U stays within 70 to 185 and V within 71 to 180. In row 0, x = 28 gives U 70 + 112 =
            // 182, and x = 29 wraps back to 70.
            p.u.push_back(BYTE(70 + (x * 4 + r) % 116));
            p.v.push_back(BYTE(180 - (x * 3 + r * 2) % 110));
        }
    return p;
}

Bytes Convert(const Bytes &data, int width, int height, uint32_t format)
{
    BITMAPINFOHEADER header{};
    _media_picture_info info = Info(width, height, format);
    // Goes in as the capacity of out, exactly three bytes a pixel (6144 for 64 x 32), so a
    // conversion that needs more is refused and fails the expectation below.
    int len = width * height * 3;
    Bytes out(static_cast<size_t>(len));
    EXPECT_TRUE(YUVConvertToBMP(&header, data.data(), int(data.size()), &info, out.data(), &len));
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biHeight, height); // positive: bottom-up
    return out;
}

} // namespace

TEST(Snapshot, Yuy2MatchesFfmpegFullRange)
{
    TestPicture p = MakePicture(32);
    Bytes yuy2;
    for (int r = 0; r < p.height; ++r)
        for (int x = 0; x < p.width; x += 2) {
            // Two neighbouring pixels share one U and one V, and a chroma row holds width / 2
            // samples: r = 1, x = 6 gives 32 + 3 = 35.
            const size_t c = size_t(r) * (p.width / 2) + x / 2;
            // Packed order is Y, U, Y, V, four bytes for two pixels. The width has to be even, or
            // x + 1 would run into the next row.
            yuy2.insert(yuy2.end(), {p.y[r * p.width + x], p.u[c], p.y[r * p.width + x + 1], p.v[c]});
        }
    Bytes ours = Convert(yuy2, p.width, p.height, VIDEO_OUTPUT_YUY2);
    Bytes theirs = FfmpegBgr(yuy2, "yuyv422", p.width, p.height);
    // Must stop the test on a mismatch, since MaxDifference indexes both buffers by width and
    // height alone.
    ASSERT_EQ(theirs.size(), ours.size());
    EXPECT_LE(MaxDifference(ours, theirs, p.width, p.height), 2);
}

TEST(Snapshot, Yv12MatchesFfmpegFullRange)
{
    TestPicture p = MakePicture(16);
    // 'YV12' stores V before U while ffmpeg's yuv420p expects U first, so the same planes are
    // joined in both orders. A converter that mixed up U and V would then differ clearly from
    // ffmpeg.
    Bytes yv12 = decodetest::Concat(decodetest::Concat(p.y, p.v), p.u);
    Bytes i420 = decodetest::Concat(decodetest::Concat(p.y, p.u), p.v);
    Bytes ours = Convert(yv12, p.width, p.height, PICTURE_FORMAT_YV12);
    Bytes theirs = FfmpegBgr(i420, "yuv420p", p.width, p.height);
    ASSERT_EQ(theirs.size(), ours.size());
    // The green weight of U is the 'YUY2' one; twice it misses by far more.
    EXPECT_LE(MaxDifference(ours, theirs, p.width, p.height), 4);
}

TEST(Snapshot, OutputLengthAndRefusals)
{
    // Exactly enough for 4 x 2 pixels: 'YUY2' takes 2 bytes a pixel, 16 in all, and 'YV12' takes 8
    // luma plus 2 + 2 chroma bytes, 12 in all.
    const Bytes yuy2(16, 128), yv12(12, 128);
    BITMAPINFOHEADER header{};
    Bytes out(64, 0xCC);
    struct Case {
        const char *name;
        _media_picture_info info;
        const Bytes *data;
        int len;
        int given;
        bool ok;
        // -1 stands for a length that must stay as given.
        int needed; // *pInOutLen afterwards
    };
    // A buffer that is too small is refused but still reports the 24 bytes needed, whereas bad
    // input leaves the length alone. The odd sizes come with enough data (3 x 2 'YUY2' needs only
    // 12 of the 16 bytes), so the refusal is due to the dimension. The oversized width would need
    // 6 * 2^30 output bytes, more than an int holds.
    const Case cases[] = {
        {"4 x 2 YUY2 with 24 bytes", Info(4, 2, VIDEO_OUTPUT_YUY2), &yuy2, 16, 24, true, 24},
        {"4 x 2 YUY2 with 20 bytes", Info(4, 2, VIDEO_OUTPUT_YUY2), &yuy2, 16, 20, false, 24},
        {"4 x 2 YUY2 with 23 bytes", Info(4, 2, VIDEO_OUTPUT_YUY2), &yuy2, 16, 23, false, 24},
        {"4 x 2 YV12 with 24 bytes", Info(4, 2, PICTURE_FORMAT_YV12), &yv12, 12, 24, true, 24},
        {"YUY2 one byte short", Info(4, 2, VIDEO_OUTPUT_YUY2), &yuy2, 15, 24, false, -1},
        {"YV12 one byte short", Info(4, 2, PICTURE_FORMAT_YV12), &yv12, 11, 24, false, -1},
        {"zero width", Info(0, 2, VIDEO_OUTPUT_YUY2), &yuy2, 16, 24, false, -1},
        {"negative height", Info(4, -2, VIDEO_OUTPUT_YUY2), &yuy2, 16, 24, false, -1},
        {"oversized width", Info(1 << 30, 2, VIDEO_OUTPUT_YUY2), &yuy2, 16, 24, false, -1},
        {"odd YUY2 width", Info(3, 2, VIDEO_OUTPUT_YUY2), &yuy2, 16, 24, false, -1},
        {"odd YV12 width", Info(3, 2, PICTURE_FORMAT_YV12), &yv12, 12, 24, false, -1},
        {"odd YV12 height", Info(4, 1, PICTURE_FORMAT_YV12), &yv12, 12, 24, false, -1},
        {"odd YUY2 height is fine", Info(4, 1, VIDEO_OUTPUT_YUY2), &yuy2, 16, 24, true, 12},
        {"another format", Info(4, 2, MakeFourCC('I', '4', '2', '0')), &yuy2, 16, 24, false, -1},
        {"no data length", Info(4, 2, VIDEO_OUTPUT_YUY2), &yuy2, 0, 24, false, -1},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case, because the call may overwrite it.
        int len = c.given;
        EXPECT_EQ(YUVConvertToBMP(&header, c.data->data(), c.len, &c.info, out.data(), &len), c.ok ? TRUE : FALSE)
            << c.name;
        EXPECT_EQ(len, c.needed == -1 ? c.given : c.needed) << c.name;
    }
    // Without an output buffer the call fails yet still lowers len from 64 to the 24 bytes needed.
    // That leaves enough room for the calls after it, so each of those can only fail on its null
    // argument.
    int len = 64;
    _media_picture_info info = Info(4, 2, VIDEO_OUTPUT_YUY2);
    EXPECT_FALSE(YUVConvertToBMP(&header, yuy2.data(), 16, &info, nullptr, &len));
    EXPECT_EQ(len, 24);
    EXPECT_FALSE(YUVConvertToBMP(&header, yuy2.data(), 16, &info, out.data(), nullptr));
    EXPECT_FALSE(YUVConvertToBMP(nullptr, yuy2.data(), 16, &info, out.data(), &len));
    EXPECT_FALSE(YUVConvertToBMP(&header, yuy2.data(), 16, nullptr, out.data(), &len));
    // Set up just before the null data call, which is expected to raise exactly one assert.
    decodetest::AssertCounter asserts;
    EXPECT_FALSE(YUVConvertToBMP(&header, nullptr, 16, &info, out.data(), &len));
    EXPECT_EQ(asserts.count, 1);
}

TEST(Snapshot, FileIsA24BitBmp)
{
    kivotest::TempDir dir;
    const std::string path = dir.File("shot.bmp");
    const Bytes yuy2 = {16, 128, 235, 128, 81, 90, 145, 240, 41, 240, 170, 16, 210, 16, 106, 202};
    _media_picture_info info = Info(4, 2, VIDEO_OUTPUT_YUY2);
    ASSERT_TRUE(YUVConvertToBMPFile(yuy2.data(), &info, int(yuy2.size()), path.c_str()));
    Bytes file = videotest::ReadFile(path);
    // 14 bytes of file header, 40 of info header and two rows of 12 pixel bytes. A row of 12 is
    // already a multiple of 4, so BMP adds no padding. The reads below index the file directly and
    // rely on this size.
    ASSERT_EQ(file.size(), 78u);
    // BMP header fields are little-endian, so the lowest byte comes first.
    auto u32 = [&](size_t at) { return uint32_t(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24); };
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // Offset 2 holds the file size, 10 the start of the pixels (14 + 40) and 14 the size of the
    // info header.
    EXPECT_EQ(u32(2), 78u);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    // The same picture is converted in memory, and everything after the 54 header bytes has to
    // match it byte for byte.
    int len = 24;
    BITMAPINFOHEADER header{};
    Bytes pixels(24);
    ASSERT_TRUE(YUVConvertToBMP(&header, yuy2.data(), 16, &info, pixels.data(), &len));
    EXPECT_TRUE(Bytes(file.begin() + 54, file.end()) == pixels);

    // Prints width, height, bits per channel and channel names. Only the first 8 characters are
    // compared, so the text after "sr" may vary.
    const std::string described = kivotest::RunCommand("identify -format '%w %h %z %[channels]' " + path);
    EXPECT_EQ(described.substr(0, 8), "4 2 8 sr") << described;

    // A path that cannot be written, and a picture that cannot be converted.
    EXPECT_FALSE(YUVConvertToBMPFile(yuy2.data(), &info, 16, dir.File("no/such/dir.bmp").c_str()));
    // With an odd 'YUY2' width the conversion is refused, and no file may be left behind.
    _media_picture_info odd = Info(3, 2, VIDEO_OUTPUT_YUY2);
    EXPECT_FALSE(YUVConvertToBMPFile(yuy2.data(), &odd, 16, dir.File("odd.bmp").c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir.File("odd.bmp")));
}

} // namespace snapshot_test
