/*
 * Runs H.264 packets through the decoder class and through the driver procedure, and compares the
 * bytes that come out with ffmpeg's pictures of the same clip. MakeH264 supplies both sides of
 * that comparison. The class is driven in the order decGetFormat, decBegin, decDecode, and the
 * driver by the matching messages between DRV_OPEN and DRV_CLOSE. Output buffers are often filled
 * with a guard byte first, so that writes outside the expected area show. The YUY2 to BGR tests
 * use neither a clip nor a begun decoder, since they feed hand-made pixels and compare with values
 * worked out here. No state passes from one test to another.
 */
#include "dvr_h264_dec.h"
#include "mediaplay/h264/h264_driver.h"
#include "video_clip_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace h264_decoder_test {

using namespace videotest;

namespace {

// Fills output buffers before a call. A byte that still holds it afterwards counts as untouched,
// so it is looked for only where nothing may be written; a real picture can contain the same
// value.
constexpr BYTE kGuard = 0xA5;

// The driver tests also copy this header and overwrite compression and bit count to get their
// output header, so width and height agree on both sides unless a test changes them.
BITMAPINFOHEADER H264Header(int width, int height)
{
    return StreamHeader(width, height, vfw::FCC_H264, 24);
}

// An H.264 clip of width x height in packets, with ffmpeg's pictures of it as 'YUY2'.
struct H264Clip {
    // One entry per coded picture, in stream order. packets[i] must decode to pictures[i], and the
    // packets have to be fed from index 0 because later ones may refer to earlier pictures.
    std::vector<Bytes> packets;
    // These have the coded size of the clip, which in some tests is not the size announced to the
    // decoder, so row lengths and row counts must be taken from the coded size when reading them.
    std::vector<Bytes> pictures;
};

// Encodes a clip into dir, then reads it back twice: split into packets, and as ffmpeg's own
// decoded pictures. When encoding fails both lists stay empty, so callers assert the packet count
// before indexing.
H264Clip MakeH264(const kivotest::TempDir &dir, int width, int height, int frames,
                  const std::string &extra = "-pix_fmt yuv420p")
{
    H264Clip clip;
    // The name depends on the size alone, so two clips of one size in the same directory would use
    // the same file. The tests here make a single clip per directory.
    std::string path = dir.File("clip_" + std::to_string(width) + "x" + std::to_string(height) + ".h264");
    // Without B-frames (-bf 0) decoding order equals display order, so packet i belongs to picture
    // i. With -g 3 a key frame comes at least every three pictures, and the first packet can be
    // decoded without any other.
    if (!MakeClip(path, width, height, frames, "-c:v libx264 -preset veryfast -bf 0 -g 3 " + extra + " -f h264"))
        return clip;
    clip.packets = SplitPackets(ReadFile(path), Codec::H264);
    clip.pictures = Yuy2Pictures(path, width, height, Chroma::Rows420);
    return clip;
}

// Begins a decoder for width x height into 'YUY2'.
void Begin(CDvrTh246Dec &decoder, int width, int height, BITMAPINFOHEADER &out)
{
    // decGetFormat fills the output header that decBegin then takes, so the order is fixed. The
    // header leaves through a reference because gtest's ASSERT macros need a function returning
    // void.
    BITMAPINFOHEADER in = H264Header(width, height);
    ASSERT_EQ(decoder.decGetFormat(&in, &out), 0);
    ASSERT_EQ(decoder.decBegin(&in, &out), 0);
}

} // namespace

// The parameter is width and height. The clip is coded and announced at the same size here; the
// differing sizes have tests of their own below.
class H264ClipTest : public ::testing::TestWithParam<std::pair<int, int>> {};

// One decoder takes all three packets in a row, so the pictures it keeps for prediction are tested
// along with the single key frame.
TEST_P(H264ClipTest, PicturesEqualFfmpegPictures)
{
    const auto [width, height] = GetParam();
    kivotest::TempDir dir;
    H264Clip clip = MakeH264(dir, width, height, 3);
    ASSERT_EQ(clip.packets.size(), 3u);
    ASSERT_EQ(clip.pictures.size(), 3u);

    CDvrTh246Dec decoder;
    BITMAPINFOHEADER out{};
    Begin(decoder, width, height, out);
    EXPECT_EQ(out.biCompression, vfw::FCC_YUY2);
    EXPECT_EQ(out.biBitCount, 16);
    // Asserted rather than expected, because the picture buffers below are allocated from this
    // value. For 352x288 it is 352 * 288 * 2 = 202752 bytes.
    ASSERT_EQ(out.biSizeImage, uint32_t(width * height * 2));

    for (size_t i = 0; i < clip.packets.size(); ++i) {
        // A new zeroed buffer for each packet, so a picture left over from the packet before
        // cannot pass as the current one.
        Bytes picture(out.biSizeImage, 0);
        long written = 0;
        ASSERT_EQ(decoder.decDecode(clip.packets[i].data(), long(clip.packets[i].size()), picture.data(), &written, 1),
                  0)
            << "packet " << i;
        EXPECT_EQ(written, long(out.biSizeImage));
        EXPECT_TRUE(picture == clip.pictures[i]) << "picture " << i;
    }
}

// H.264 codes whole blocks of 16x16, so some sizes rely on cropping: 1080 lines are coded as 1088
// (68 * 16) and a width of 360 as 368 (23 * 16), yet the pictures must come out at 1080 and 360.
INSTANTIATE_TEST_SUITE_P(Sizes, H264ClipTest,
                         ::testing::Values(std::make_pair(352, 288), std::make_pair(704, 576),
                                           std::make_pair(1280, 720), std::make_pair(1920, 1080),
                                           std::make_pair(360, 480),   // rows of exactly 360 pixels
                                           std::make_pair(352, 368))); // 368 lines kept when coded as such

TEST(H264Decoder, BeginRefusesSizesOutsideTheList)
{
    struct Case {
        int width, height;
        // The value decBegin must return: 0 accepts the size, 1 refuses it.
        int result;
    } cases[] = {{1366, 768, 1}, {100, 100, 1}, {0, 0, 1},       {-352, 288, 1},  {16384, 16384, 1},
                 {352, 288, 0},  {704, 576, 0}, {1920, 1080, 0}, {480, 360, 0},   {360, 480, 0},
                 {2592, 1944, 0}, {1944, 2592, 0}, {1080, 1920, 0}, {1920, 1088, 0},
                 // no side above 8192, whichever it is
                 {8192, 16, 0},  {8208, 16, 1},  {16, 8192, 0},   {16, 8208, 1}};
    for (const Case &c : cases) {
        CDvrTh246Dec decoder;
        BITMAPINFOHEADER in = H264Header(c.width, c.height), out{};
        // The result is not looked at, since the case is decided by decBegin alone. Both headers
        // are passed on whatever this call returned.
        decoder.decGetFormat(&in, &out);
        EXPECT_EQ(decoder.decBegin(&in, &out), c.result) << c.width << "x" << c.height;
        // Tried only after the same size was accepted, so that the refusal can come from nothing
        // but the missing header.
        if (c.result == 0) { // either header missing
            EXPECT_EQ(decoder.decBegin(nullptr, &out), 1);
            EXPECT_EQ(decoder.decBegin(&in, nullptr), 1);
        }
    }
}

// Coded sizes that differ from the announced one: never more rows than the
// output holds, and the rows beyond the coded picture stay untouched.
TEST(H264Decoder, CodedHeightDifferingFromOutput)
{
    struct Case {
        // The last number is how many rows must be written, the smaller of coded and output
        // height: 368 into 360 gives 360, while 1072 into 1080 gives 1072 and leaves 8 rows alone.
        int codedWidth, codedHeight, width, height, rows;
    } cases[] = {{480, 368, 480, 360, 360}, {1920, 1088, 1920, 1080, 1080}, {1920, 1072, 1920, 1080, 1072}};
    for (const Case &c : cases) {
        kivotest::TempDir dir;
        H264Clip clip = MakeH264(dir, c.codedWidth, c.codedHeight, 1);
        ASSERT_EQ(clip.packets.size(), 1u);
        CDvrTh246Dec decoder;
        BITMAPINFOHEADER out{};
        Begin(decoder, c.width, c.height, out);
        // For 1072 rows in a 1080-row output, size is 1920 * 1080 * 2 = 4147200 and written is
        // 1920 * 1072 * 2 = 4116480, so 30720 bytes inside the picture must keep the guard value.
        const size_t size = size_t(c.width) * c.height * 2, written = size_t(c.width) * c.rows * 2;
        // The 64 extra bytes catch rows written past the end. Where the whole output is filled,
        // they are all that the guard check below looks at.
        Bytes picture(size + 64, kGuard);
        long outLen = 0;
        ASSERT_EQ(decoder.decDecode(clip.packets[0].data(), long(clip.packets[0].size()), picture.data(), &outLen, 1),
                  0)
            << c.codedHeight;
        // The two pictures can be compared as one run of bytes because coded and output width are
        // equal in these cases. ffmpeg's picture has at least c.rows rows, so the comparison stays
        // inside it.
        auto diff = std::mismatch(picture.begin(), picture.begin() + long(written), clip.pictures[0].begin());
        // Comparing the distance instead of a plain yes or no puts the offset of the first wrong
        // byte into the failure message.
        EXPECT_EQ(diff.first - picture.begin(), long(written)) << c.codedHeight;
        EXPECT_TRUE(std::all_of(picture.begin() + long(written), picture.end(), [](BYTE b) { return b == kGuard; }))
            << c.codedHeight << ": written past " << c.rows << " rows";
    }
}

// Coded widths that differ from the announced one: 1944 into 1952, and 1088
// taken as 1080. The picture keeps the output's row length; the columns past
// the width written stay untouched, and any other difference is refused.
TEST(H264Decoder, CodedWidthDifferingFromOutput)
{
    constexpr int kHeight = 32;
    struct Case {
        // A written width below the output width leaves columns over even when the coded width
        // fits: 1088 into 1088 fills 1080 columns and skips 8.
        int codedWidth, width, written; // written 0: refused
    } cases[] = {
        {1944, 1952, 1944}, {1952, 1952, 1952}, {1936, 1952, 0}, {1944, 1936, 0},
        {1088, 1088, 1080}, {1080, 1088, 1080}, {1072, 1088, 0}, {1096, 1088, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "coded " << c.codedWidth << " into " << c.width);
        kivotest::TempDir dir;
        H264Clip clip = MakeH264(dir, c.codedWidth, kHeight, 1);
        ASSERT_EQ(clip.packets.size(), 1u);
        ASSERT_EQ(clip.pictures.size(), 1u);
        CDvrTh246Dec decoder;
        BITMAPINFOHEADER out{};
        Begin(decoder, c.width, kHeight, out);
        // The row lengths differ, for instance 1952 * 2 = 3904 bytes in the output and 1944 * 2 =
        // 3888 in ffmpeg's picture, so the rows have to be stepped through separately.
        const size_t row = size_t(c.width) * 2, codedRow = size_t(c.codedWidth) * 2;
        Bytes picture(row * kHeight, kGuard);
        long outLen = 0;
        const long result =
            decoder.decDecode(clip.packets[0].data(), long(clip.packets[0].size()), picture.data(), &outLen, 1);
        // A refused picture must fail the call and also leave the whole output as it was, with no
        // partly written rows.
        if (c.written == 0) {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](BYTE b) { return b == kGuard; }));
            continue;
        }
        ASSERT_EQ(result, 0);
        const size_t written = size_t(c.written) * 2;
        for (int r = 0; r < kHeight; ++r) {
            // Each side advances by its own row length. Using one for both would shift the
            // comparison further with every row.
            const BYTE *got = picture.data() + r * row, *want = clip.pictures[0].data() + r * codedRow;
            EXPECT_TRUE(std::equal(got, got + written, want)) << "row " << r;
            // For 1944 into 1952 this covers the last 16 bytes of the row. For 1952 into 1952 the
            // range is empty and the check passes.
            EXPECT_TRUE(std::all_of(got + written, got + row, [](BYTE b) { return b == kGuard; })) << "row " << r;
        }
    }
}

// A 1944-wide picture in a 1952-wide output of every colour space: the
// conversion stays inside the rows it owns (no run-away SIMD packing), and in
// packed outputs the columns past the picture stay untouched.
TEST(H264Driver, NarrowerPictureInEveryColourSpace)
{
    using namespace vfw;
    constexpr int kCoded = 1944, kWidth = 1952, kHeight = 16;
    kivotest::TempDir dir;
    H264Clip clip = MakeH264(dir, kCoded, kHeight, 1);
    ASSERT_EQ(clip.packets.size(), 1u);
    struct Output {
        uint32_t compression;
        uint16_t bitCount;
        // Also steers the checks: planar outputs are sized at 3/2 bytes per pixel and skip the
        // column check, as their rows are not one run of whole pixels.
        int bytesPerPixel; // 0: planar
    } outputs[] = {{FCC_YUY2, 16, 2}, {FCC_UYVY, 16, 2}, {FCC_YVYU, 16, 2}, {BI_RGB, 16, 2},
                   {BI_RGB, 24, 3},   {BI_RGB, 32, 4},   {FCC_I420, 12, 0}, {FCC_YV12, 12, 0}};
    vfw::ICOPEN open{};
    open.dwSize = sizeof open;
    open.fccType = FCC_VIDC;
    // DRV_OPEN returns the instance that the later messages take as their first argument, and 0
    // when it fails. One instance serves all the outputs, with a begin and an end around each.
    const uintptr_t driver = uintptr_t(H264DriverProc(0, nullptr, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&open)));
    ASSERT_NE(driver, 0u);
    for (const Output &o : outputs) {
        SCOPED_TRACE(testing::Message() << "compression " << std::hex << o.compression << std::dec << " bits "
                                        << o.bitCount);
        BITMAPINFOHEADER in = H264Header(kWidth, kHeight), out = in;
        out.biCompression = o.compression;
        out.biBitCount = o.bitCount;
        ASSERT_EQ(H264DriverProc(driver, nullptr, ICM_DECOMPRESS_GET_FORMAT, reinterpret_cast<LPARAM>(&in),
                                 reinterpret_cast<LPARAM>(&out)),
                  ICERR_OK);
        ASSERT_EQ(H264DriverProc(driver, nullptr, ICM_DECOMPRESS_BEGIN, reinterpret_cast<LPARAM>(&in),
                                 reinterpret_cast<LPARAM>(&out)),
                  ICERR_OK);
        // At 32 bits this is 1952 * 4 * 16 = 124928 bytes, and for the planar formats 1952 * 16 *
        // 3 / 2 = 46848.
        const size_t size = o.bytesPerPixel ? size_t(kWidth) * o.bytesPerPixel * kHeight : size_t(kWidth) * kHeight * 3 / 2;
        // The tail is far longer than the 8 spare columns of a row, which take 32 bytes at most,
        // so an overrun of the last row lands in checked memory.
        Bytes picture(size + 4096, kGuard);
        // A copy for each output, so the clip's own bytes stay the same for the next colour space
        // whatever happens to this buffer.
        Bytes packet = clip.packets[0];
        // The driver learns the packet's length from the input header, as the request below has no
        // field for it. It must be set before the message is sent.
        in.biSizeImage = uint32_t(packet.size());
        ICDECOMPRESS request{0, &in, packet.data(), &out, picture.data(), 0};
        EXPECT_EQ(H264DriverProc(driver, nullptr, ICM_DECOMPRESS, reinterpret_cast<LPARAM>(&request), 0), ICERR_OK);
        EXPECT_TRUE(std::all_of(picture.begin() + long(size), picture.end(), [](BYTE b) { return b == kGuard; }))
            << "written past the output";
        for (int r = 0; o.bytesPerPixel && r < kHeight; ++r) {
            const BYTE *row = picture.data() + size_t(r) * kWidth * o.bytesPerPixel;
            // The 8 columns from 1944 to 1951 take 16, 24 or 32 bytes, depending on the format.
            EXPECT_TRUE(std::all_of(row + kCoded * o.bytesPerPixel, row + kWidth * o.bytesPerPixel,
                                    [](BYTE b) { return b == kGuard; }))
                << "row " << r;
        }
        // Ends this output format so that the next round can begin with another on the same
        // instance.
        H264DriverProc(driver, nullptr, ICM_DECOMPRESS_END, 0, 0);
    }
    EXPECT_EQ(H264DriverProc(driver, nullptr, DRV_CLOSE, 0, 0), 1);
}

TEST(H264Decoder, RefusesPicturesThatAreNot420)
{
    kivotest::TempDir dir;
    H264Clip clip = MakeH264(dir, 352, 288, 1, "-pix_fmt yuv422p");
    ASSERT_EQ(clip.packets.size(), 1u);
    CDvrTh246Dec decoder;
    BITMAPINFOHEADER out{};
    Begin(decoder, 352, 288, out);
    Bytes picture(out.biSizeImage, kGuard);
    // A value no successful call would give, so finding it again below proves that the failed call
    // did not store a length.
    long outLen = -1;
    EXPECT_EQ(decoder.decDecode(clip.packets[0].data(), long(clip.packets[0].size()), picture.data(), &outLen, 1), 1);
    EXPECT_EQ(outLen, -1);
    EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](BYTE b) { return b == kGuard; }));
}

// The bad calls come between a begin and a good packet, so the good packet shows that none of them
// spoiled the decoder.
TEST(H264Decoder, BrokenOrMissingInputFailsAndDecoderStaysUsable)
{
    kivotest::TempDir dir;
    H264Clip clip = MakeH264(dir, 352, 288, 2);
    ASSERT_EQ(clip.packets.size(), 2u);
    CDvrTh246Dec decoder;
    BITMAPINFOHEADER out{};
    Begin(decoder, 352, 288, out);
    Bytes picture(out.biSizeImage);
    long outLen = 0;
    // The bytes hold no zero, hence no start code, and nothing in them can be taken for a unit of
    // the stream.
    Bytes garbage(5000, 0x5A);
    EXPECT_EQ(decoder.decDecode(garbage.data(), long(garbage.size()), picture.data(), &outLen, 1), 1);
    EXPECT_EQ(decoder.decDecode(nullptr, 100, picture.data(), &outLen, 1), 1);
    EXPECT_EQ(decoder.decDecode(clip.packets[0].data(), 0, picture.data(), &outLen, 1), 1);
    EXPECT_EQ(decoder.decDecode(clip.packets[0].data(), long(clip.packets[0].size()), nullptr, &outLen, 1), 1);
    // The first packet is a key frame and needs nothing from the failed calls. Its picture must be
    // exact, not merely decoded without an error.
    ASSERT_EQ(decoder.decDecode(clip.packets[0].data(), long(clip.packets[0].size()), picture.data(), &outLen, 1), 0);
    EXPECT_TRUE(picture == clip.pictures[0]);
    // After decEnd even a valid packet is refused until the decoder is begun again.
    decoder.decEnd();
    EXPECT_EQ(decoder.decDecode(clip.packets[1].data(), long(clip.packets[1].size()), picture.data(), &outLen, 1), 1);
}

// Each copy owns its driver instance: both decode on their own and both can
// be destroyed.
TEST(H264Decoder, CopiesOwnTheirDriverInstance)
{
    kivotest::TempDir dir;
    H264Clip clip = MakeH264(dir, 352, 288, 3);
    ASSERT_EQ(clip.packets.size(), 3u);
    BITMAPINFOHEADER out{};
    Bytes picture;
    long outLen = 0;
    // Built without a begin; the assignment inside the lambda has to give it everything it needs
    // to decode.
    CDvrTh246Dec assigned;
    // The original is gone before its copies decode.
    CDvrTh246Dec copy = [&] {
        CDvrTh246Dec original;
        Begin(original, 352, 288, out);
        picture.resize(out.biSizeImage);
        // Moves the original past its first packet before it is copied, so the copies are taken
        // from a decoder in use and not from one just begun.
        EXPECT_EQ(original.decDecode(clip.packets[0].data(), long(clip.packets[0].size()), picture.data(), &outLen, 1),
                  0);
        assigned = original;
        // Names the copy explicitly. Returning the local itself would let the compiler move it or
        // build it in place, and the copy constructor might not run.
        return CDvrTh246Dec(original);
    }();
    // The copy must carry the output format over, as nobody calls decBegin on it.
    EXPECT_EQ(copy.GetDeCompressBmpInfo().biSizeImage, out.biSizeImage);
    for (CDvrTh246Dec *decoder : {&copy, &assigned}) {
        // A fresh instance starts at the key frame again.
        for (size_t i = 0; i < clip.packets.size(); ++i) {
            // Neither copy is begun here. The second runs after the first has decoded the whole
            // clip, and would be disturbed if the two shared one instance.
            ASSERT_EQ(decoder->decDecode(clip.packets[i].data(), long(clip.packets[i].size()), picture.data(), &outLen,
                                         1),
                      0);
            EXPECT_TRUE(picture == clip.pictures[i]) << i;
        }
    }
}

TEST(H264Decoder, Yuy2ToBottomUpBgr)
{
    CDvrTh246Dec decoder;
    // Row 0: grey pair; row 1: Y 128 with V 255 (red clamps).
    BYTE yuy2[] = {128, 128, 128, 128, 128, 128, 128, 255};
    // Two rows of two pixels at 3 bytes each, stored as B, G, R. Bytes 2 and 5 are therefore the
    // red values of the first output row: 128 + 1.4075 * 127 = 306.75, clamped to 255.
    BYTE bgr[12] = {};
    long outLen = 0;
    // Works on a decoder that was never begun and with an empty header; the size comes from the
    // arguments alone.
    EXPECT_EQ(decoder.decDecodeto24RGB(BITMAPINFOHEADER{}, yuy2, 2, 2, bgr, outLen), 0);
    EXPECT_EQ(outLen, 12);
    // Bottom-up: the last input row comes first.
    EXPECT_EQ(bgr[2], 255);
    EXPECT_EQ(bgr[5], 255);
    // Bytes 6 to 11 are the grey input row. With U and V at 128 both chroma offsets are 0, so all
    // three channels equal Y.
    for (int i = 6; i < 12; ++i)
        EXPECT_EQ(bgr[i], 128) << i;

    // Missing buffers and empty sizes convert nothing.
    BYTE untouched[12];
    std::fill(std::begin(untouched), std::end(untouched), kGuard);
    std::fill(std::begin(bgr), std::end(bgr), kGuard);
    const struct {
        BYTE *in, *out;
        long width, height;
    } refused[] = {{nullptr, bgr, 2, 2}, {yuy2, nullptr, 2, 2}, {yuy2, bgr, 0, 2}, {yuy2, bgr, 2, 0}};
    for (const auto &r : refused) {
        outLen = -1;
        // The call returns 0 here as well, so the unchanged length and the unchanged buffer are
        // what tell a refusal from a conversion.
        EXPECT_EQ(decoder.decDecodeto24RGB(BITMAPINFOHEADER{}, r.in, r.width, r.height, r.out, outLen), 0);
        EXPECT_EQ(outLen, -1);
        EXPECT_TRUE(std::equal(std::begin(bgr), std::end(bgr), std::begin(untouched)));
    }
    // Rows of up to 65535 pixels.
    Bytes wideIn(65536 * 2, 128), wideOut(65536 * 3, kGuard);
    // Both buffers have room for 65536 pixels, so the refusal is due to the width limit and not to
    // a short buffer.
    outLen = -1;
    decoder.decDecodeto24RGB(BITMAPINFOHEADER{}, wideIn.data(), 65536, 1, wideOut.data(), outLen);
    EXPECT_EQ(outLen, -1);
    decoder.decDecodeto24RGB(BITMAPINFOHEADER{}, wideIn.data(), 65535, 1, wideOut.data(), outLen);
    // The largest width accepted gives 65535 * 3 = 196605 bytes.
    EXPECT_EQ(outLen, 65535 * 3);
}

// Every pair of a grid of Y, U and V values against the conversion computed
// here: R = Y + 1.4075 V', G = Y - 0.3455 U' - 0.7169 V', B = Y + 1.779 U'
// (U' = U - 128, V' = V - 128), clamped to 0..255, then truncated.
TEST(H264Decoder, Yuy2ToBgrFollowsTheCoefficients)
{
    static const int kY[] = {0, 16, 77, 128, 181, 235, 255};
    static const int kChroma[] = {0, 31, 90, 128, 149, 213, 255};
    struct Pixel {
        int y0, y1, u, v;
    };
    // Every chroma value against a few of the other, so that a coefficient a
    // few ten-thousandths off moves some result across a whole number.
    std::vector<Pixel> pairs;
    // Makes 7 * 256 * 7 = 12544 pairs. The second pixel gets 255 - y, which never equals y because
    // 255 is odd, so swapped Y bytes would show.
    for (int y : kY)
        for (int c = 0; c < 256; ++c)
            for (int other : kChroma)
                pairs.push_back({y, 255 - y, c, other});
    // 12544 pairs make a row of 25088 pixels. Anyone extending the grid must keep this at 65535 or
    // less, or the conversion refuses the row.
    const int width = int(pairs.size()) * 2, height = 2;
    // Row 0 holds the pairs, row 1 the same pairs with U and V swapped.
    Bytes yuy2(size_t(width) * 2 * height);
    for (int row = 0; row < height; ++row) {
        for (size_t i = 0; i < pairs.size(); ++i) {
            // A pair takes 4 bytes in the order Y0, U, Y1, V. The swap in row 1 lets V run through
            // all 256 values as U does in row 0.
            BYTE *q = yuy2.data() + size_t(row) * width * 2 + 4 * i;
            const Pixel &p = pairs[i];
            q[0] = BYTE(p.y0);
            q[1] = BYTE(row ? p.v : p.u);
            q[2] = BYTE(p.y1);
            q[3] = BYTE(row ? p.u : p.v);
        }
    }
    // Clamping comes before the cut to a whole number, so nothing is rounded up: Y 128 with V' 127
    // gives a green of about 36.95, which becomes 36.
    auto channel = [](float value) { return int(std::clamp(value, 0.0f, 255.0f)); };
    CDvrTh246Dec decoder;
    Bytes bgr(size_t(width) * 3 * height);
    long outLen = 0;
    ASSERT_EQ(decoder.decDecodeto24RGB(BITMAPINFOHEADER{}, yuy2.data(), width, height, bgr.data(), outLen), 0);
    EXPECT_EQ(outLen, long(bgr.size()));
    int mismatches = 0;
    for (int row = 0; row < height; ++row) {
        const BYTE *outRow = bgr.data() + size_t(height - 1 - row) * width * 3; // bottom-up
        for (size_t i = 0; i < pairs.size(); ++i) {
            const Pixel &p = pairs[i];
            const float u = float(row ? p.v : p.u) - 128.0f, v = float(row ? p.u : p.v) - 128.0f;
            for (int k = 0; k < 2; ++k) {
                const float y = float(k ? p.y1 : p.y0);
                // Listed as B, G, R to match the byte order of the output, so index c means the
                // same channel in want and got.
                const int want[3] = {channel(y + 1.779f * u), channel(y - 0.3455f * u - 0.7169f * v),
                                     channel(y + 1.4075f * v)};
                const BYTE *got = outRow + (2 * i + k) * 3;
                for (int c = 0; c < 3; ++c) {
                    // The count goes up on each mismatch but only the first ten are printed, so
                    // one wrong coefficient does not flood the log. The total is checked at the
                    // end.
                    if (got[c] != want[c] && ++mismatches <= 10)
                        ADD_FAILURE() << "row " << row << " Y " << y << " U' " << u << " V' " << v << " byte " << c
                                      << ": " << int(got[c]) << " instead of " << want[c];
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Output heights may be negative (top-down RGB): the query compares their
// size, the format's image size counts them positive, and a top-down RGB
// picture is the bottom-up one with its rows in the other order.
TEST(H264Driver, NegativeOutputHeights)
{
    using namespace vfw;
    vfw::ICOPEN open{};
    open.dwSize = sizeof open;
    open.fccType = FCC_VIDC;
    const uintptr_t driver = uintptr_t(H264DriverProc(0, nullptr, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&open)));
    ASSERT_NE(driver, 0u);
    // Takes both headers by value, so a message that changed them could not affect the next case.
    auto query = [&](BITMAPINFOHEADER in, BITMAPINFOHEADER out) {
        return H264DriverProc(driver, nullptr, ICM_DECOMPRESS_QUERY, reinterpret_cast<LPARAM>(&in),
                              reinterpret_cast<LPARAM>(&out));
    };
    const BITMAPINFOHEADER in = H264Header(352, 288);
    BITMAPINFOHEADER out = in;
    out.biCompression = BI_RGB;
    out.biBitCount = 24;
    const struct {
        int height;
        LRESULT result;
    } heights[] = {{288, ICERR_OK}, {-288, ICERR_OK}, {-287, ICERR_BADFORMAT}, {-289, ICERR_BADFORMAT},
                   {287, ICERR_BADFORMAT}, {-576, ICERR_BADFORMAT}};
    for (const auto &h : heights) {
        // Only the height varies from case to case, so a different result can come from nothing
        // else.
        out.biHeight = h.height;
        EXPECT_EQ(query(in, out), h.result) << h.height;
    }
    out.biHeight = -288;
    ASSERT_EQ(H264DriverProc(driver, nullptr, ICM_DECOMPRESS_GET_FORMAT, reinterpret_cast<LPARAM>(&in),
                             reinterpret_cast<LPARAM>(&out)),
              ICERR_OK);
    // 352 * 3 = 1056 is a multiple of 4, so the rows need no padding and the size is plainly 1056
    // * 288 = 304128.
    EXPECT_EQ(out.biSizeImage, 352u * 3 * 288);
    EXPECT_EQ(out.biHeight, -288);

    kivotest::TempDir dir;
    H264Clip clip = MakeH264(dir, 352, 288, 1);
    ASSERT_EQ(clip.packets.size(), 1u);
    Bytes pictures[2];
    // Index 0 takes the bottom-up picture and index 1 the top-down one. Both start from a new
    // begin and decode the same key frame, so the row order is the only difference expected.
    for (int topDown = 0; topDown < 2; ++topDown) {
        BITMAPINFOHEADER header = in, rgb = out;
        rgb.biHeight = topDown ? -288 : 288;
        ASSERT_EQ(H264DriverProc(driver, nullptr, ICM_DECOMPRESS_BEGIN, reinterpret_cast<LPARAM>(&header),
                                 reinterpret_cast<LPARAM>(&rgb)),
                  ICERR_OK);
        pictures[topDown].assign(size_t(352) * 3 * 288, 0);
        Bytes packet = clip.packets[0];
        header.biSizeImage = uint32_t(packet.size());
        ICDECOMPRESS request{0, &header, packet.data(), &rgb, pictures[topDown].data(), 0};
        EXPECT_EQ(H264DriverProc(driver, nullptr, ICM_DECOMPRESS, reinterpret_cast<LPARAM>(&request), 0), ICERR_OK);
        H264DriverProc(driver, nullptr, ICM_DECOMPRESS_END, 0, 0);
    }
    const size_t row = size_t(352) * 3;
    // Row r of the top-down picture must be row 287 - r of the other, so row 0 pairs with 287.
    for (int r = 0; r < 288; ++r)
        ASSERT_TRUE(std::equal(pictures[1].begin() + long(r * row), pictures[1].begin() + long((r + 1) * row),
                               pictures[0].begin() + long((287 - r) * row)))
            << "row " << r;
    // Without this, a blank or vertically symmetric picture would pass the row check even if the
    // sign of the height were ignored.
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_EQ(H264DriverProc(driver, nullptr, DRV_CLOSE, 0, 0), 1);
}

TEST(H264Driver, Messages)
{
    using namespace vfw;
    vfw::ICOPEN open{};
    open.dwSize = sizeof open;
    open.fccType = MakeFourCC('a', 'u', 'd', 'c');
    EXPECT_EQ(H264DriverProc(0, nullptr, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&open)), 0);
    open.fccType = FCC_VIDC;
    // Preset to a value other than ICERR_OK, so the check below proves that opening stored a
    // result.
    open.dwError = 99;
    const uintptr_t driver = uintptr_t(H264DriverProc(0, nullptr, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&open)));
    ASSERT_NE(driver, 0u);
    EXPECT_EQ(open.dwError, ICERR_OK);

    EXPECT_EQ(H264DriverProc(driver, nullptr, DRV_LOAD, 0, 0), 1);
    EXPECT_EQ(H264DriverProc(driver, nullptr, DRV_CONFIGURE, 0, 0), 0);
    EXPECT_EQ(H264DriverProc(driver, nullptr, 0x4321, 0, 0), ICERR_UNSUPPORTED);
    // With no buffer given, the message answers with the size a state block needs.
    EXPECT_EQ(H264DriverProc(driver, nullptr, ICM_GETSTATE, 0, 0), LRESULT(h264core::kConfigSize));
    EXPECT_EQ(H264DriverProc(driver, nullptr, ICM_H264_SET_FLAGS, 7, 1), ICERR_OK);
    EXPECT_EQ(H264DriverProc(driver, nullptr, ICM_H264_SET_EXTRA, 2, 0), ICERR_UNSUPPORTED);

    // A state block round-trips whole.
    std::vector<BYTE> state(h264core::kConfigSize, 0x11), back(h264core::kConfigSize);
    // Set before the block is sent, and part of what is compared: the four zeros must come back as
    // zeros along with the rest.
    state[0] = state[1] = state[2] = state[3] = 0; // processor features: detect
    EXPECT_EQ(H264DriverProc(driver, nullptr, ICM_SETSTATE, reinterpret_cast<LPARAM>(state.data()), 0), ICERR_OK);
    EXPECT_EQ(H264DriverProc(driver, nullptr, ICM_GETSTATE, reinterpret_cast<LPARAM>(back.data()), 0), ICERR_OK);
    EXPECT_EQ(state, back);

    ICINFO info{};
    // 500 bytes cannot hold the whole structure, so nothing is filled in and the result is 0, the
    // number of bytes stored.
    EXPECT_EQ(H264DriverProc(driver, nullptr, ICM_GETINFO, reinterpret_cast<LPARAM>(&info), 500), 0);
    EXPECT_EQ(info.fccHandler, 0u);
    EXPECT_EQ(H264DriverProc(driver, nullptr, ICM_GETINFO, reinterpret_cast<LPARAM>(&info), sizeof info),
              LRESULT(sizeof info));
    EXPECT_EQ(info.fccType, FCC_VIDC);
    EXPECT_EQ(info.fccHandler, FCC_H264);
    EXPECT_EQ(info.dwFlags, 0xA8u);
    EXPECT_EQ(info.dwVersionICM, 0x104u);
    EXPECT_EQ(std::u16string(info.szDescription), u"H264 MPEG-4 Codec");

    BITMAPINFOHEADER in = H264Header(1280, 720), out = in;
    out.biCompression = FCC_YUY2;
    out.biBitCount = 16;
    // Without an output header the message returns the size of the header it would fill, 40 bytes.
    EXPECT_EQ(H264DriverProc(driver, nullptr, ICM_DECOMPRESS_GET_FORMAT, reinterpret_cast<LPARAM>(&in), 0), 40);
    EXPECT_EQ(H264DriverProc(driver, nullptr, ICM_DECOMPRESS_GET_FORMAT, reinterpret_cast<LPARAM>(&in),
                             reinterpret_cast<LPARAM>(&out)),
              ICERR_OK);
    // 1280 * 720 * 2 bytes.
    EXPECT_EQ(out.biSizeImage, 1843200u);
    EXPECT_EQ(H264DriverProc(driver, nullptr, ICM_DECOMPRESS_QUERY, reinterpret_cast<LPARAM>(&in),
                             reinterpret_cast<LPARAM>(&out)),
              ICERR_OK);
    out.biWidth = 1282;
    EXPECT_EQ(H264DriverProc(driver, nullptr, ICM_DECOMPRESS_QUERY, reinterpret_cast<LPARAM>(&in),
                             reinterpret_cast<LPARAM>(&out)),
              ICERR_BADFORMAT);
    // The width is put back first, so the next refusal is caused by the compression alone.
    out.biWidth = 1280;
    out.biCompression = MakeFourCC('N', 'V', '1', '2');
    EXPECT_EQ(H264DriverProc(driver, nullptr, ICM_DECOMPRESS_QUERY, reinterpret_cast<LPARAM>(&in),
                             reinterpret_cast<LPARAM>(&out)),
              ICERR_BADFORMAT);
    // Missing headers give a general error, unlike the bad format reported for headers that do not
    // fit.
    EXPECT_EQ(H264DriverProc(driver, nullptr, ICM_DECOMPRESS_QUERY, 0, 0), ICERR_ERROR);
    // Decompressing before begin fails instead of touching a missing decoder.
    ICDECOMPRESS request{0, &in, state.data(), &out, back.data(), 0};
    // A non-zero length and, on the next line, an output format accepted above leave the missing
    // begin as the reason to fail. The state and back buffers serve merely as non-null pointers.
    in.biSizeImage = 16;
    out.biCompression = FCC_YUY2;
    EXPECT_EQ(H264DriverProc(driver, nullptr, ICM_DECOMPRESS, reinterpret_cast<LPARAM>(&request), 0), ICERR_ERROR);
    EXPECT_EQ(H264DriverProc(driver, nullptr, DRV_CLOSE, 0, 0), 1);
}

} // namespace h264_decoder_test
