// Snapshots and picture conversions through the player's C interface: the
// shown picture's bytes, its BMP pixels and file (the snapshot answers the
// conversion's and the file's result), and one key frame decoded to BMP
// pixels outside any port.
#include "mediaplayview/view_fixture.h"

#include "kivo_frame.h"
#include "media_play_picture.h"
#include "mediaplay/video/video_decoder.h"
#include "mediaplay/video_clip_support.h"
#include "mediaplay/decode_support.h"

#include <filesystem>

namespace picture_exports_test {

using namespace viewtest;

namespace {

// Keeps the bytes given to the port, so a test can compare what the player hands back with what
// went in.
class PictureExports : public ViewFixture {
protected:
    // A port showing a random 'YUY2' picture of the size.
    int ShowingPicture(int width, int height, uint64_t scheduleTime)
    {
        const int port = NewPort();
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. A
        // failure here is recorded and the test goes on with the port.
        EXPECT_TRUE(MEDIA_PLAY_Play(port, Window(160, 120)));
        // Varied bytes reveal a shifted or swapped sample that a flat picture would hide.
        m_yuv = RandomYuy2(width, height, 11);
        // The reported time is 5 and the schedule time comes from the caller; tests pass another
        // value there when they need to tell the two apart.
        EXPECT_TRUE(Give(port, MakePicture(width, height, kYuy2, m_yuv, 5, scheduleTime)));
        return port;
    }

    Bytes m_yuv;
};

// Our conversion of bytes in a format, the reference for the snapshots.
Bytes Converted(const Bytes &data, const _media_picture_info &info, BITMAPINFOHEADER *header)
{
    // Three bytes per pixel and no row padding, so 64x48 needs 9216 bytes. BMP rows are padded to
    // a multiple of four bytes, which the widths used here already meet: 64, 8 and 176 give 192,
    // 24 and 528.
    int len = info.nWidth * info.nHeight * 3;
    Bytes out(static_cast<size_t>(len));
    EXPECT_TRUE(YUVConvertToBMP(header, data.data(), int(data.size()), &info, out.data(), &len));
    return out;
}

} // namespace

TEST_F(PictureExports, TheSnapshotsAreTheConversionOfTheShownBytes)
{
    const int width = 64, height = 48;
    const int port = ShowingPicture(width, height, 123456789);

    // The shown bytes, their format and schedule time.
    int len = 0;
    _media_picture_info info{};
    Bytes yuv(m_yuv.size());
    // The call fails but still tells the full length, 64 * 48 * 2 = 6144, so a caller can allocate
    // and ask again.
    EXPECT_FALSE(MEDIA_PLAY_GetPicYUV(port, yuv.data(), int(yuv.size()) - 1, &len, &info)) << "one byte short";
    EXPECT_EQ(len, width * height * 2);
    ASSERT_TRUE(MEDIA_PLAY_GetPicYUV(port, yuv.data(), int(yuv.size()), &len, &info));
    EXPECT_TRUE(yuv == m_yuv);
    EXPECT_EQ(info.nWidth, width);
    EXPECT_EQ(info.nHeight, height);
    // The schedule time, not the reported time of 5 that the picture also carries.
    EXPECT_EQ(info.nTime, 123456789);
    EXPECT_EQ(info.nFormat, kYuy2);

    BITMAPINFOHEADER expectedHeader{};
    const Bytes expected = Converted(yuv, info, &expectedHeader);
    const int needed = width * height * 3;
    Bytes bmp(static_cast<size_t>(needed));
    BITMAPINFOHEADER header{};
    ASSERT_TRUE(MEDIA_PLAY_GetPicBMP(port, bmp.data(), needed, &len, &header));
    EXPECT_EQ(len, needed);
    EXPECT_TRUE(bmp == expected);
    // Both headers start zeroed, so a field that the conversion leaves alone compares equal as
    // well.
    EXPECT_EQ(0, std::memcmp(&header, &expectedHeader, sizeof header));

    const std::string path = m_dir.File("snapshot.bmp");
    ASSERT_TRUE(MEDIA_PLAY_GetPicBMPFile(port, path.c_str()));
    const Bytes file = videotest::ReadFile(path);
    // A BMP file starts with a 14-byte file header and a 40-byte info header, so the pixels begin
    // at byte 54 and the whole file has 9270 bytes.
    ASSERT_EQ(file.size(), 54u + size_t(needed));
    EXPECT_EQ(0, std::memcmp(file.data() + 14, &expectedHeader, sizeof expectedHeader));
    EXPECT_TRUE(Bytes(file.begin() + 54, file.end()) == expected);
    // Asked for only here, so the byte checks above do not depend on the tool.
    KIVO_REQUIRE_COMMANDS("identify");
    const std::string described = kivotest::RunCommand("identify -format '%w %h %m' " + path);
    // Only the first nine characters are compared, which leaves out whatever follows the format
    // name.
    EXPECT_EQ(described.substr(0, 9), "64 48 BMP") << described;
}

TEST_F(PictureExports, ASnapshotThatIsNotMadeAnswersFalse)
{
    const int width = 64, height = 48, needed = width * height * 3;
    const int port = ShowingPicture(width, height, 1);
    Bytes bmp(static_cast<size_t>(needed));
    BITMAPINFOHEADER header{};
    int len = 0;
    // A buffer one byte short: the size is told, nothing is converted.
    bmp.assign(bmp.size(), 0xAB);
    EXPECT_FALSE(MEDIA_PLAY_GetPicBMP(port, bmp.data(), needed - 1, &len, &header));
    EXPECT_EQ(len, needed);
    // An unbroken 0xAB fill shows that the refused call wrote no pixels at all.
    EXPECT_TRUE(std::all_of(bmp.begin(), bmp.end(), [](uint8_t b) { return b == 0xAB; }));
    EXPECT_FALSE(MEDIA_PLAY_GetPicBMP(port, nullptr, needed, &len, &header)) << "the size query";
    EXPECT_EQ(len, needed);
    // A file that cannot be written.
    const std::string unwritable = m_dir.File("no/such/folder/snapshot.bmp");
    // The parent folders do not exist, and the call must not create them or leave a file behind.
    EXPECT_FALSE(MEDIA_PLAY_GetPicBMPFile(port, unwritable.c_str()));
    EXPECT_FALSE(std::filesystem::exists(unwritable));

    // A display without a picture, and no display at all (reported).
    const int empty = NewPort();
    // Played but never given a picture, so the three snapshot calls below have a display and still
    // nothing to return.
    ASSERT_TRUE(MEDIA_PLAY_Play(empty, Window(64, 48)));
    _media_picture_info info{};
    EXPECT_FALSE(MEDIA_PLAY_GetPicYUV(empty, bmp.data(), needed, &len, &info));
    EXPECT_FALSE(MEDIA_PLAY_GetPicBMP(empty, bmp.data(), needed, &len, &header));
    EXPECT_FALSE(MEDIA_PLAY_GetPicBMPFile(empty, m_dir.File("empty.bmp").c_str()));
    // Opened only now, so the one report counted is that of the port without a display.
    wintest::ExpectReports reports;
    EXPECT_FALSE(MEDIA_PLAY_GetPicBMPFile(NewPort(), m_dir.File("none.bmp").c_str()));
    EXPECT_EQ(reports.Texts().size(), 1u);
}

TEST_F(PictureExports, ConversionsStartFromTheCallersSize)
{
    const int width = 8, height = 4, needed = width * height * 3;
    const Bytes yuv = RandomYuy2(width, height, 3);
    // In order: width, height, time, format.
    _media_picture_info info{width, height, 0, kYuy2};
    BITMAPINFOHEADER header{};
    int len = -1;
    Bytes out(static_cast<size_t>(needed));
    // 8 * 4 * 3 = 96 bytes are needed and 95 are offered: the call fails, yet the length says 96.
    EXPECT_FALSE(MEDIA_PLAY_ConvertToBMP(yuv.data(), int(yuv.size()), &info, out.data(), needed - 1, &len, &header));
    EXPECT_EQ(len, needed) << "the size needed";
    ASSERT_TRUE(MEDIA_PLAY_ConvertToBMP(yuv.data(), int(yuv.size()), &info, out.data(), needed, &len, &header));
    BITMAPINFOHEADER expectedHeader{};
    EXPECT_TRUE(out == Converted(yuv, info, &expectedHeader));
    // The same arguments as the successful call except for the missing length, which is therefore
    // required.
    EXPECT_FALSE(MEDIA_PLAY_ConvertToBMP(yuv.data(), int(yuv.size()), &info, out.data(), needed, nullptr, &header));

    const std::string path = m_dir.File("converted.bmp");
    ASSERT_TRUE(MEDIA_PLAY_ConvertToBMPFile(yuv.data(), int(yuv.size()), &info, path.c_str()));
    // 54 header bytes and 96 pixel bytes make 150.
    EXPECT_EQ(videotest::ReadFile(path).size(), 54u + size_t(needed));
    // Differs from the picture info above only in its format, so that alone causes the refusal.
    _media_picture_info bgr{width, height, 0, 0};
    wintest::ExpectReports reports; // a format without a conversion
    EXPECT_FALSE(MEDIA_PLAY_ConvertToBMPFile(yuv.data(), int(yuv.size()), &bgr, m_dir.File("bgr.bmp").c_str()));
}

namespace {

// Encodes one picture for each test and keeps both its packet and ffmpeg's own decoding of it. A
// test wraps the packet in a frame, has the player decode it and compares the result with the
// independent picture. No port is opened.
class DecodeOneFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        using namespace videotest;
        const std::string clip = m_dir.File("key.h264");
        // The first and only frame of a stream is a key frame, and yuv420p matches the Rows420
        // reference made below.
        ASSERT_TRUE(MakeClip(clip, kWidth, kHeight, 1, "-c:v libx264 -preset veryfast -bf 0 -pix_fmt yuv420p -f h264"));
        const std::vector<Bytes> packets = SplitPackets(ReadFile(clip), Codec::H264);
        // Has to stop the setup on failure, since the next line takes the first element.
        ASSERT_EQ(packets.size(), 1u);
        m_payload = packets[0];
        const std::vector<Bytes> pictures = Yuy2Pictures(clip, kWidth, kHeight, Chroma::Rows420);
        ASSERT_EQ(pictures.size(), 1u);
        m_yuy2 = pictures[0];
    }

    // Builds a frame around the encoded packet. The payload is the same for each kind and flag, so
    // a refusal is due to the head and not to the data; only key frames get the extension with
    // size and codec.
    Bytes Frame(uint8_t kind, bool key, uint64_t timeA, uint64_t timeB) const
    {
        decodetest::frame_spec spec;
        spec.kind = kind;
        spec.key = key;
        spec.ext = key ? decodetest::VideoExt(kWidth, kHeight, VIDEO_FORMAT_H264) : Bytes{};
        spec.payload = m_payload;
        spec.timeA = timeA;
        spec.timeB = timeB;
        return decodetest::BuildFrame(spec);
    }

    // The BMP size of one picture: 176 * 144 * 3 = 76032 bytes.
    static constexpr int kWidth = 176, kHeight = 144, kNeeded = kWidth * kHeight * 3;
    kivotest::TempDir m_dir;
    Bytes m_payload, m_yuy2;
};

} // namespace

TEST_F(DecodeOneFrame, AKeyFrameBecomesBmpPixelsWithItsScheduleTime)
{
    // The first time goes into the frame's head and the second is the media time; they differ so
    // that the result shows which one was used.
    const Bytes frame = Frame(SHFL_MEDIA_VIDEO, true, 0x01D0000000000000ULL, 5000);
    int len = 0;
    BITMAPINFOHEADER header{};
    int64_t time = 0;
    // The size query: no buffer, or one byte too few.
    EXPECT_TRUE(MEDIA_PLAY_DecodeOneFrameToBMP(frame.data(), int(frame.size()), nullptr, 0, &len, &header, &time));
    // A size query answers true here, unlike MEDIA_PLAY_GetPicBMP, which answers false to a
    // missing or short buffer while telling the length.
    EXPECT_EQ(len, kNeeded);
    Bytes out(static_cast<size_t>(kNeeded), 0xAB);
    // Cleared, so the second query has to set the length by itself.
    len = 0;
    EXPECT_TRUE(MEDIA_PLAY_DecodeOneFrameToBMP(frame.data(), int(frame.size()), out.data(), kNeeded - 1, &len, &header,
                                               &time));
    EXPECT_EQ(len, kNeeded);
    // The time comes with the decoded picture, so a query that stops at the size leaves it alone.
    EXPECT_EQ(time, 0) << "nothing decoded";
    ASSERT_TRUE(
        MEDIA_PLAY_DecodeOneFrameToBMP(frame.data(), int(frame.size()), out.data(), kNeeded, &len, &header, &time));
    BITMAPINFOHEADER expectedHeader{};
    _media_picture_info info{kWidth, kHeight, 0, VIDEO_OUTPUT_YUY2};
    // The expected pixels start from ffmpeg's YUY2 picture, so this covers both the decoding and
    // the conversion.
    EXPECT_TRUE(out == Converted(m_yuy2, info, &expectedHeader)) << "ffmpeg's picture, converted";
    EXPECT_EQ(0, std::memcmp(&header, &expectedHeader, sizeof header));
    EXPECT_EQ(time, int64_t(0x01D0000000000000ULL)) << "a first key frame is scheduled by its head's time";

    // A head time of zero counts as none, and the media time of 5000 takes its place.
    const Bytes untimed = Frame(SHFL_MEDIA_VIDEO, true, 0, 5000);
    ASSERT_TRUE(MEDIA_PLAY_DecodeOneFrameToBMP(untimed.data(), int(untimed.size()), out.data(), kNeeded, &len,
                                               &header, &time));
    EXPECT_EQ(time, 5000) << "without a head time, the media time";
}

TEST_F(DecodeOneFrame, FramesThatAreNotWholeVideoKeyFramesAreRefused)
{
    const Bytes good = Frame(SHFL_MEDIA_VIDEO, true, 1, 1);
    Bytes badMagic = good;
    // One flipped bit spoils the first byte and keeps the length right, so the length check cannot
    // be what refuses it.
    badMagic[0] ^= 1;
    // A complete key frame head with its extension, but the payload stays empty.
    decodetest::frame_spec empty;
    empty.key = true;
    empty.ext = decodetest::VideoExt(kWidth, kHeight, VIDEO_FORMAT_H264);
    decodetest::frame_spec broken = empty;
    // The 0xFF bytes contain no 00 00 01 start code, so an H.264 decoder finds nothing to decode.
    broken.payload.assign(600, 0xFF); // no picture in it
    // A len of -2 stands for the whole frame; -1 is passed on as it is, being a case of its own.
    struct refused {
        const char *name;
        Bytes frame;
        int len;
        bool reports;
    };
    // Frames whose bytes or length are malformed are reported. Well-formed frames that merely give
    // no picture are refused silently.
    const std::vector<refused> cases{
        {"no frame", {}, 0, true},
        {"wrong magic", badMagic, int(good.size()), true},
        {"one byte short", good, int(good.size()) - 1, true},
        {"a head only", good, int(SHFL_MIN_FRAME) - 1, true},
        {"negative length", good, -1, true},
        {"not a key frame", Frame(SHFL_MEDIA_VIDEO, false, 1, 1), -2, false},
        {"audio", Frame(SHFL_MEDIA_AUDIO, true, 1, 1), -2, false},
        {"an empty payload", decodetest::BuildFrame(empty), -2, false},
        {"a payload that decodes to no picture", decodetest::BuildFrame(broken), -2, false},
    };
    for (const refused &c : cases) {
        const int len = c.len == -2 ? int(c.frame.size()) : c.len;
        Bytes out(static_cast<size_t>(kNeeded));
        int outLen = 0;
        BITMAPINFOHEADER header{};
        int64_t time = 0;
        wintest::ExpectReports reports;
        // The case without bytes passes a null pointer explicitly, because data() of an empty
        // vector need not be null.
        EXPECT_FALSE(MEDIA_PLAY_DecodeOneFrameToBMP(c.frame.empty() ? nullptr : c.frame.data(), len, out.data(),
                                                    kNeeded, &outLen, &header, &time))
            << c.name;
        // The length is set in each of the refused cases, even without a frame.
        EXPECT_EQ(outLen, kNeeded) << c.name << ": the caller's size first";
        EXPECT_EQ(reports.Texts().size(), c.reports ? 1u : 0u) << c.name;
    }
    // The whole frame, for contrast.
    Bytes out(static_cast<size_t>(kNeeded));
    int outLen = 0;
    BITMAPINFOHEADER header{};
    int64_t time = 0;
    // The unaltered frame at its full length succeeds, so the refusals above come from what each
    // case changed.
    EXPECT_TRUE(
        MEDIA_PLAY_DecodeOneFrameToBMP(good.data(), int(good.size()), out.data(), kNeeded, &outLen, &header, &time));
}

TEST_F(PictureExports, TheProgramReadsTheShownPictureWithoutACopy)
{
    const int width = 64, height = 48;
    const int port = ShowingPicture(width, height, 4242);
    // The returned picture carries a reference that the caller gives back with ReleasePicture.
    _decoded_picture *picture = GetPortPicture(port);
    ASSERT_TRUE(picture);
    // Two bytes per pixel: 64 * 48 * 2 = 6144.
    EXPECT_EQ(PictureLength(picture), width * height * 2);
    EXPECT_TRUE(Bytes(PictureData(picture), PictureData(picture) + PictureLength(picture)) == m_yuv);
    const _media_picture_info info = PictureInfo(picture);
    EXPECT_EQ(info.nWidth, width);
    EXPECT_EQ(info.nHeight, height);
    EXPECT_EQ(info.nTime, 4242) << "the schedule time";
    EXPECT_EQ(info.nFormat, kYuy2);
    // The value ShowingPicture gave as the reported time, kept apart from the schedule time above.
    EXPECT_EQ(PictureReportedTime(picture), 5u);
    // The caller's reference keeps the picture after the display let it go.
    ASSERT_TRUE(MEDIA_PLAY_Stop(port));
    // Read after the display has gone and before the release; the pointer must not be used once
    // the reference is given back.
    EXPECT_TRUE(Bytes(PictureData(picture), PictureData(picture) + PictureLength(picture)) == m_yuv);
    ReleasePicture(picture);
    // Null is accepted by the release and by the accessors, which answer null, zero or an empty
    // info, so a caller may use a failed lookup without a check.
    ReleasePicture(nullptr);
    EXPECT_EQ(PictureData(nullptr), nullptr);
    EXPECT_EQ(PictureLength(nullptr), 0);
    EXPECT_EQ(PictureInfo(nullptr).nWidth, 0);
    wintest::ExpectReports reports;
    // The port was stopped above, so this lookup finds no display: it returns null and reports
    // once.
    EXPECT_EQ(GetPortPicture(port), nullptr) << "no display";
    EXPECT_EQ(reports.Texts().size(), 1u);
}

} // namespace picture_exports_test
