// Packets of two separately coded fields, made by tools/fieldpair, are
// rebuilt into one frame and deinterlaced.
#include "dvr_h264_dec.h"
#include "mediaplay/h264/vfw_codec.h"
#include "video_clip_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace h264_fields_test {

using namespace videotest;

namespace {

// MakeFieldClip spells 704 and 576 out again in its commands, so a new size has to be changed
// there too. kFrames must stay above 3, or the comparison of the odd lines is never reached.
constexpr int kWidth = 704, kHeight = 576, kFrames = 6;

// Each packet is stored as a four-byte length, lowest byte first, followed by that many bytes. A
// length that runs past the end of the file stops the reading and drops that packet, so callers
// check the packet count.
std::vector<Bytes> ReadPackets(const std::string &path)
{
    std::vector<Bytes> packets;
    Bytes all = ReadFile(path);
    for (size_t at = 0; at + 4 <= all.size();) {
        // The top byte is widened before its shift, because 128 or more shifted by 24 would not
        // fit an int. The bytes 10 02 00 00 (hex) give 0x210, or 528.
        size_t len = all[at] | all[at + 1] << 8 | all[at + 2] << 16 | size_t(all[at + 3]) << 24;
        at += 4;
        if (at + len > all.size())
            break;
        packets.emplace_back(all.begin() + long(at), all.begin() + long(at + len));
        at += len;
    }
    return packets;
}

// Entry f of each vector belongs to frame f. If a command fails, the vectors stay empty, and the
// size checks in the tests report it.
struct FieldClip {
    std::vector<Bytes> packets;
    std::vector<Planes> first;  // the first fields as libavcodec decodes them
    std::vector<Planes> second; // the second fields' pictures
};

// A still scene, so the deinterlacer settles on the second fields.
FieldClip MakeFieldClip(const kivotest::TempDir &dir, const std::string &options, int frames = kFrames)
{
    FieldClip clip;
    const std::string source = dir.File("still.yuv");
    if (!Ffmpeg("-f lavfi -i testsrc2=size=704x576 -frames:v 1 -pix_fmt yuv420p -f rawvideo " + source))
        return clip;
    int status = -1;
    kivotest::RunCommand("python3 " + KIVO_SOURCE_DIR + "/tools/fieldpair/fieldpair.py --source " + source +
                             " --width 704 --height 576 --frames " + std::to_string(frames) + " --workdir " +
                             dir.Path() + " --out " + dir.File("packets.bin") + " " + options + " 2>&1",
                         &status);
    if (status != 0)
        return clip;
    clip.packets = ReadPackets(dir.File("packets.bin"));
    // With "none" in the options, both fields are read from one stream in which they alternate:
    // pictures 0 and 1 belong to frame 0, pictures 2 and 3 to frame 1. A last picture without a
    // partner is left out.
    if (options.find("none") != std::string::npos) {
        std::vector<Planes> fields = DecodeH264(ReadFile(dir.File("fields.h264")));
        for (size_t i = 0; i + 1 < fields.size(); i += 2) {
            clip.first.push_back(fields[i]);
            clip.second.push_back(fields[i + 1]);
        }
    } else {
        // For the other marks each field has its own stream, so the two lists are already in frame
        // order.
        clip.first = DecodeH264(ReadFile(dir.File("top.h264")));
        clip.second = DecodeH264(ReadFile(dir.File("bottom.h264")));
    }
    return clip;
}

// decGetFormat fills the output header that decBegin then takes, and callers size their picture
// buffers from its biSizeImage. The check is an EXPECT because ASSERT cannot be used in a function
// that returns a value.
BITMAPINFOHEADER Begin(CDvrTh246Dec &decoder)
{
    BITMAPINFOHEADER in = StreamHeader(kWidth, kHeight, vfw::FCC_H264), out{};
    decoder.decGetFormat(&in, &out);
    EXPECT_EQ(decoder.decBegin(&in, &out), 0);
    return out;
}

uint8_t LumaAt(const Bytes &yuy2, int row, int x)
{
    // YUY2 stores two bytes per pixel with luma first, so row 1, x 2 is byte (704 + 2) * 2 = 1412.
    return yuy2[(size_t(row) * kWidth + x) * 2];
}

} // namespace

class H264FieldTest : public ::testing::TestWithParam<const char *> {};

TEST_P(H264FieldTest, RebuiltAndDeinterlaced)
{
    const std::string mark = GetParam();
    kivotest::TempDir dir;
    FieldClip clip = MakeFieldClip(dir, "--mark " + mark);
    ASSERT_EQ(clip.packets.size(), size_t(kFrames));
    ASSERT_EQ(clip.first.size(), size_t(kFrames));
    ASSERT_EQ(clip.second.size(), size_t(kFrames));
    // In the shifted case, field row i is found at row i + 7 of the second picture. The loop below
    // goes up to i = 283, so that picture needs at least 291 rows.
    const int secondTop = mark == "shifted" ? 7 : 0;

    // One decoder takes all the frames in order, since the odd lines are only compared after
    // several still frames.
    CDvrTh246Dec decoder;
    BITMAPINFOHEADER out = Begin(decoder);
    for (int f = 0; f < kFrames; ++f) {
        Bytes picture(out.biSizeImage);
        long outLen = 0;
        ASSERT_EQ(decoder.decDecode(clip.packets[f].data(), long(clip.packets[f].size()), picture.data(), &outLen, 1),
                  0)
            << "frame " << f;
        ASSERT_EQ(outLen, long(kWidth * kHeight * 2));
        const Planes &first = clip.first[f], &second = clip.second[f];
        // The first field is kept: even lines (inside the repeated borders) are its rows.
        for (int i = 1; i < kHeight / 2 - 1; ++i)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(LumaAt(picture, 2 * i, x), first.y[size_t(i) * kWidth + x])
                    << "frame " << f << " line " << 2 * i << " x " << x;
        // Each chroma row of the first field serves four picture rows.
        for (int row = 0; row < kHeight; ++row)
            for (int x = 0; x < kWidth / 2; ++x)
                ASSERT_EQ(picture[(size_t(row) * kWidth + 2 * x) * 2 + 1], first.u[size_t(row / 4) * (kWidth / 2) + x])
                    << "frame " << f << " row " << row;
        // Once the scene has been still for a while, the odd lines come from
        // the second fields.
        if (f >= 3) {
            // The odd lines are held to a mean difference below one luma step, not to equality as
            // the even lines are. Two columns at each side and the last four field rows are left
            // out.
            long total = 0, count = 0;
            for (int i = 0; i < kHeight / 2 - 4; ++i)
                for (int x = 2; x < kWidth - 2; ++x, ++count)
                    total += std::abs(int(LumaAt(picture, 2 * i + 1, x)) -
                                      int(second.y[size_t(i + secondTop) * kWidth + x]));
            EXPECT_LT(double(total) / double(count), 1.0) << "frame " << f;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Marks, H264FieldTest, ::testing::Values("none", "separate", "shifted"));

// A second field that does not fit what the first one announces is refused
// before anything is read from it.
TEST(H264Fields, SecondFieldOfWrongShapeIsRefused)
{
    // The width 688 is itself within 640..720, so the refusal has to come from its mismatch with
    // the first field's 704.
    for (const char *options : {"--mark shifted --second-rows 288", "--mark separate --second-width 688"}) {
        kivotest::TempDir dir;
        FieldClip clip = MakeFieldClip(dir, options, 1);
        ASSERT_FALSE(clip.packets.empty()) << options;
        CDvrTh246Dec decoder;
        BITMAPINFOHEADER out = Begin(decoder);
        // The 0xA5 fill and the length of -1 make any write by a refused call visible.
        Bytes picture(out.biSizeImage, 0xA5);
        long outLen = -1;
        EXPECT_EQ(decoder.decDecode(clip.packets[0].data(), long(clip.packets[0].size()), picture.data(), &outLen, 1),
                  1)
            << options;
        EXPECT_EQ(outLen, -1);
        EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](BYTE b) { return b == 0xA5; })) << options;
    }
}

// Widths outside 640..720 have no second decoder and no deinterlacer.
TEST(H264Fields, FieldPacketOutsideStandardDefinitionIsRefused)
{
    // The tool is run directly here because MakeFieldClip and Begin are tied to 704x576.
    kivotest::TempDir dir;
    const std::string source = dir.File("still.yuv");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=size=352x288 -frames:v 1 -pix_fmt yuv420p -f rawvideo " + source));
    int status = -1;
    kivotest::RunCommand("python3 " + KIVO_SOURCE_DIR + "/tools/fieldpair/fieldpair.py --source " + source +
                             " --width 352 --height 288 --frames 1 --mark separate --workdir " + dir.Path() +
                             " --out " + dir.File("packets.bin") + " 2>&1",
                         &status);
    ASSERT_EQ(status, 0);
    std::vector<Bytes> packets = ReadPackets(dir.File("packets.bin"));
    ASSERT_EQ(packets.size(), 1u);
    CDvrTh246Dec decoder;
    BITMAPINFOHEADER in = StreamHeader(352, 288, vfw::FCC_H264), out{};
    decoder.decGetFormat(&in, &out);
    // Starting at this size succeeds; only the packet with two fields is refused, at decDecode.
    ASSERT_EQ(decoder.decBegin(&in, &out), 0);
    Bytes picture(out.biSizeImage);
    long outLen = 0;
    EXPECT_EQ(decoder.decDecode(packets[0].data(), long(packets[0].size()), picture.data(), &outLen, 1), 1);
}

} // namespace h264_fields_test
