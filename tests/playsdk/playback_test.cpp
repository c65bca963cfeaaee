// Clips played through the player's interface in the players' calling
// order: every picture reaches DisplayCBFun in order as ffmpeg decodes it,
// the sound as the G.711 expansion of the payloads, and the end once.
#include "playsdk_support.h"

#include "kivo_frame.h"
#include "mediaplay/audioop_support.h"
#include "mediaplay/video_clip_support.h"

#include <cstring>

namespace playback_test {

namespace {

using namespace playtest;

constexpr uint32_t kYuy2 = MakeFourCC('Y', 'U', 'Y', '2');

// Keeps the order of the calls and drops those without data, so an index into the result counts
// real pictures or sound blocks.
std::vector<shown> WithData(const std::vector<shown> &all, bool audio)
{
    std::vector<shown> out;
    for (const shown &s : all)
        if (s.audio == audio && !s.data.empty())
            out.push_back(s);
    return out;
}

class Playback : public PlayerTest {};

TEST_F(Playback, ClipsShowAndSoundAsFfmpegDecodesThem)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg");
    kivotest::TempDir dir;
    const std::vector<Bytes> frames = cliptest::WrapClips(
        dir, "--clip h264:352x288:6 --clip h264:704x576:3 --clip h264:1920x1080:3 --clip mjpeg:320x240:3 "
             "--clip alaw:400 --clip mulaw:400");
    ASSERT_EQ(frames.size(), 12u + 3 + 10 + 10);
    // WrapClips returns the clips' frames in the order of the options: 0 to 11 are H.264, 12 to 14
    // JPEG, 15 to 34 sound. The three H.264 clips go to one port, so its picture size changes
    // twice within the stream.
    const std::vector<Bytes> h264(frames.begin(), frames.begin() + 12), mjpeg(frames.begin() + 12, frames.begin() + 15),
        sound(frames.begin() + 15, frames.end());

    PlayedPort video(704, 576), jpeg(320, 240), audio(160, 120);
    ASSERT_TRUE(video.ok && jpeg.ok && audio.ok);
    ASSERT_TRUE(FeedAll(video.port, h264));
    ASSERT_TRUE(FeedAll(jpeg.port, mjpeg));
    ASSERT_TRUE(FeedAll(audio.port, sound));
    // Waiting starts only after all three ports are fed, so they play side by side.
    for (PortLog *log : {&video.log, &jpeg.log, &audio.log})
        ASSERT_TRUE(WaitEnd(*log));

    // The clips' MD5s are joined in feeding order, so md5s[i] belongs to picture i across the size
    // changes.
    std::vector<std::string> md5s;
    for (const char *clip : {"clip0.h264", "clip1.h264", "clip2.h264"})
        for (const std::string &m : cliptest::FrameMd5s(dir.File(clip)))
            md5s.push_back(m);
    ASSERT_EQ(md5s.size(), 12u);
    const std::vector<shown> pictures = WithData(video.log.Shown(), false);
    ASSERT_EQ(pictures.size(), 12u);
    for (size_t i = 0; i < pictures.size(); ++i) {
        const shown &p = pictures[i];
        // Pictures 0 to 5 are 352 x 288, 6 to 8 are 704 x 576 and 9 to 11 are 1920 x 1080.
        const int width = i < 6 ? 352 : i < 9 ? 704 : 1920, height = i < 6 ? 288 : i < 9 ? 576 : 1080;
        // Numbers run on over a change of clip: the first 704 x 576 picture is number 7.
        EXPECT_EQ(p.frameNumber, i + 1) << "in order";
        ASSERT_EQ(p.picture.nWidth, width) << i;
        ASSERT_EQ(p.picture.nHeight, height) << i;
        EXPECT_EQ(p.picture.nFormat, kYuy2) << i;
        // YUY2 takes two bytes a pixel, so a 352 x 288 picture has 202752 bytes.
        ASSERT_EQ(p.data.size(), size_t(width) * height * 2) << i;
        Bytes yuv;
        ASSERT_TRUE(cliptest::Yuy2ToI420(p.data.data(), width, height, yuv)) << "chroma rows of picture " << i;
        EXPECT_EQ(cliptest::Md5(yuv), md5s[i]) << "picture " << i;
    }
    for (size_t i = 1; i < pictures.size(); ++i)
        EXPECT_GT(pictures[i].picture.nTime, pictures[i - 1].picture.nTime) << "times rise, picture " << i;

    const std::vector<Bytes> jpegs =
        videotest::Yuy2Pictures(dir.File("clip3.mjpeg"), 320, 240, videotest::Chroma::Jpeg420);
    const std::vector<shown> jpegShown = WithData(jpeg.log.Shown(), false);
    ASSERT_EQ(jpegs.size(), 3u);
    ASSERT_EQ(jpegShown.size(), 3u);
    // Compared byte for byte in YUY2, without the way back to I420 that the H.264 pictures take.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(jpegShown[i].data == jpegs[i]) << "picture " << i;

    // The blocks are joined before the comparison, so it does not depend on how the sound is cut
    // into calls.
    Bytes pcm;
    for (const shown &s : WithData(audio.log.Shown(), true)) {
        EXPECT_EQ(s.picture.nFormat, 1u) << "PCM";
        EXPECT_EQ(s.picture.nWidth, 0);
        pcm.insert(pcm.end(), s.data.begin(), s.data.end());
    }
    const Bytes alaw = videotest::ReadFile(dir.File("clip4.alaw")), ulaw = videotest::ReadFile(dir.File("clip5.mulaw"));
    // A-law comes first, as it was fed. Each payload byte expands to one 16-bit sample, so 1000
    // bytes become 2000 bytes of PCM.
    auto expected = audiotest::Audioop("out(audioop.alaw2lin(IN[0], 2) + audioop.ulaw2lin(IN[1], 2))", {alaw, ulaw});
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_TRUE(pcm == expected[0]) << "PCM of " << pcm.size() << " bytes, expected " << expected[0].size();

    for (PortLog *log : {&video.log, &jpeg.log, &audio.log}) {
        // WaitEnd is content with one end or more; this catches a second one.
        EXPECT_EQ(log->Ends(), 1) << log->port;
        EXPECT_EQ(log->wrongPort, 0) << log->port;
    }
}

} // namespace

} // namespace playback_test
