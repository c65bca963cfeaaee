// The decoder interface and its three adapters: H.265 through the HEVC
// decoder double, MJPEG through the MJPEG library, H.264 through the
// decoder object.
#include "common/share_manager.h"
#include "mediaplay/video/h264_video_decoder.h"
#include "mediaplay/video/h265_video_decoder.h"
#include "mediaplay/video/mjpeg_video_decoder.h"
#include "video_clip_support.h"

#include <gtest/gtest.h>

#include <memory>

using namespace videotest;

namespace {

class CountingSink : public CShareLogSink {
public:
    void OnAssert(const char *text, const char *, const char *file, int line) override
    {
        ++asserts;
        last = std::string(file) + ":" + std::to_string(line) + " " + text;
    }
    void OnMessage(const char *, const char *, const char *, int) override {}
    void OnError(const char *, const char *, const char *, int) override {}
    int asserts = 0;
    std::string last;
};

// Opens the adapter for the stream and decodes every packet, then flushes
// with empty calls; returns the pictures in order.
std::vector<Bytes> DecodeAll(CVideoDecoderBase &decoder, const std::vector<Bytes> &packets, int width, int height,
                             int flushCalls)
{
    BITMAPINFOHEADER in = StreamHeader(width, height, 0), out{};
    std::vector<Bytes> pictures;
    EXPECT_TRUE(decoder.GetOutputFormat(&in, &out));
    EXPECT_TRUE(decoder.Open(&in, &out));
    auto take = [&](const BYTE *data, int len) {
        Bytes picture(out.biSizeImage);
        int outLen = -1;
        EXPECT_TRUE(decoder.Decode(data, len, picture.data(), &outLen));
        if (outLen != -1) {
            EXPECT_EQ(outLen, width * height * 2);
            pictures.push_back(std::move(picture));
        }
    };
    for (const Bytes &packet : packets)
        take(packet.data(), int(packet.size()));
    static const BYTE none = 0;
    for (int i = 0; i < flushCalls; ++i)
        take(&none, 0);
    decoder.Close();
    return pictures;
}

} // namespace

TEST(VideoDecoderFactory, OneAdapterPerCodecCode)
{
    std::unique_ptr<CVideoDecoderBase> h264(CreateVideoDecoder(VIDEO_FORMAT_H264));
    std::unique_ptr<CVideoDecoderBase> hevc(CreateVideoDecoder(VIDEO_FORMAT_HEVC));
    std::unique_ptr<CVideoDecoderBase> mjpg(CreateVideoDecoder(VIDEO_FORMAT_MJPG));
    EXPECT_NE(dynamic_cast<CH264VideoDecoder *>(h264.get()), nullptr);
    EXPECT_NE(dynamic_cast<CH265VideoDecoder *>(hevc.get()), nullptr);
    EXPECT_NE(dynamic_cast<CMJPEGVideoDecoder *>(mjpg.get()), nullptr);

    CountingSink sink;
    CShareManager::Instance().AddLogSink(&sink);
    EXPECT_EQ(CreateVideoDecoder(0), nullptr);
    CShareManager::Instance().RemoveLogSink(&sink);
    EXPECT_EQ(sink.asserts, 1);
    EXPECT_NE(sink.last.find("MediaDecoder\\DecoderFactory:84"), std::string::npos) << sink.last;
    EXPECT_NE(sink.last.find("dwVideoFormat = 0"), std::string::npos) << sink.last;

    // Every adapter answers with a 'YUY2' header of two bytes per pixel.
    for (auto *decoder : {h264.get(), hevc.get(), mjpg.get()}) {
        BITMAPINFOHEADER in = StreamHeader(1280, 720, MakeFourCC('H', '2', '6', '4')), out{};
        EXPECT_TRUE(decoder->GetOutputFormat(&in, &out));
        EXPECT_EQ(out.biCompression, VIDEO_OUTPUT_YUY2);
        EXPECT_EQ(out.biSizeImage, 1843200u);
    }
}

TEST(VideoAdapters, H265PicturesMatchFfmpeg)
{
    kivotest::TempDir dir;
    const std::string clip = dir.File("clip.hevc");
    ASSERT_TRUE(MakeClip(clip, 320, 240, 4,
                         "-c:v libx265 -preset ultrafast -x265-params bframes=0:log-level=error -pix_fmt yuv420p -f hevc"));
    std::vector<Bytes> packets = SplitPackets(ReadFile(clip), Codec::HEVC);
    ASSERT_EQ(packets.size(), 4u);
    std::vector<Bytes> expected = Yuy2Pictures(clip, 320, 240, Chroma::Rows420);
    ASSERT_EQ(expected.size(), 4u);

    CH265VideoDecoder decoder;
    std::vector<Bytes> pictures = DecodeAll(decoder, packets, 320, 240, 3);
    ASSERT_EQ(pictures.size(), expected.size());
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_TRUE(pictures[i] == expected[i]) << "picture " << i;
}

TEST(VideoAdapters, H265FlushWithoutPictureLeavesLengthAlone)
{
    CH265VideoDecoder decoder;
    BITMAPINFOHEADER in = StreamHeader(320, 240, 0), out{};
    ASSERT_TRUE(decoder.GetOutputFormat(&in, &out));
    ASSERT_TRUE(decoder.Open(&in, &out));
    Bytes picture(out.biSizeImage);
    int outLen = -1;
    const BYTE none = 0;
    EXPECT_TRUE(decoder.Decode(&none, 0, picture.data(), &outLen));
    EXPECT_EQ(outLen, -1);
    // Sizes the decoder refuses make Open fail.
    BITMAPINFOHEADER wide = StreamHeader(4100, 240, 0);
    EXPECT_FALSE(decoder.Open(&wide, &out));
}

class MjpegAdapterTest : public ::testing::TestWithParam<Chroma> {};

TEST_P(MjpegAdapterTest, PicturesMatchFfmpeg)
{
    const Chroma chroma = GetParam();
    kivotest::TempDir dir;
    const std::string clip = dir.File("clip.mjpeg");
    const std::string pixFmt = chroma == Chroma::Jpeg420 ? "yuvj420p" : "yuvj422p";
    ASSERT_TRUE(MakeClip(clip, 320, 240, 3, "-c:v mjpeg -q:v 3 -pix_fmt " + pixFmt + " -f mjpeg"));
    std::vector<Bytes> packets = SplitPackets(ReadFile(clip), Codec::MJPEG);
    ASSERT_EQ(packets.size(), 3u);
    std::vector<Bytes> expected = Yuy2Pictures(clip, 320, 240, chroma);
    ASSERT_EQ(expected.size(), 3u);

    CMJPEGVideoDecoder decoder;
    std::vector<Bytes> pictures = DecodeAll(decoder, packets, 320, 240, 0);
    ASSERT_EQ(pictures.size(), expected.size());
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_TRUE(pictures[i] == expected[i]) << "picture " << i;
}

INSTANTIATE_TEST_SUITE_P(Sampling, MjpegAdapterTest, ::testing::Values(Chroma::Jpeg420, Chroma::Rows422));

// The output buffer is sized from the stream's announced size; a picture of
// another size is refused instead of being written into it.
TEST(VideoAdapters, DecodedSizeMustMatchTheAnnouncedSize)
{
    kivotest::TempDir dir;
    const std::string hevc = dir.File("clip.hevc"), mjpeg = dir.File("clip.mjpeg");
    ASSERT_TRUE(MakeClip(hevc, 320, 240, 2,
                         "-c:v libx265 -preset ultrafast -x265-params bframes=0:log-level=error -pix_fmt yuv420p -f hevc"));
    ASSERT_TRUE(MakeClip(mjpeg, 320, 240, 1, "-c:v mjpeg -pix_fmt yuvj420p -f mjpeg"));
    struct Case {
        std::unique_ptr<CVideoDecoderBase> decoder;
        std::vector<Bytes> packets;
    };
    Case cases[] = {{std::make_unique<CH265VideoDecoder>(), SplitPackets(ReadFile(hevc), Codec::HEVC)},
                    {std::make_unique<CMJPEGVideoDecoder>(), SplitPackets(ReadFile(mjpeg), Codec::MJPEG)}};
    for (Case &c : cases) {
        ASSERT_FALSE(c.packets.empty());
        // Announced 320 x 160: the buffer holds only two thirds of the picture.
        BITMAPINFOHEADER in = StreamHeader(320, 160, 0), out{};
        ASSERT_TRUE(c.decoder->GetOutputFormat(&in, &out));
        ASSERT_TRUE(c.decoder->Open(&in, &out));
        bool refused = false;
        for (const Bytes &packet : c.packets) {
            Bytes picture(out.biSizeImage);
            int outLen = -1;
            if (!c.decoder->Decode(packet.data(), int(packet.size()), picture.data(), &outLen))
                refused = true;
            EXPECT_EQ(outLen, -1);
        }
        EXPECT_TRUE(refused);
        c.decoder->Close();
    }
}

TEST(VideoAdapters, MissingArgumentsAreReportedAndRefused)
{
    CountingSink sink;
    CShareManager::Instance().AddLogSink(&sink);
    CMJPEGVideoDecoder mjpeg;
    CH265VideoDecoder hevc;
    CH264VideoDecoder h264;
    for (CVideoDecoderBase *decoder : std::initializer_list<CVideoDecoderBase *>{&mjpeg, &hevc, &h264}) {
        BITMAPINFOHEADER in = StreamHeader(320, 240, MakeFourCC('H', '2', '6', '4')), out{};
        ASSERT_TRUE(decoder->GetOutputFormat(&in, &out));
        decoder->Open(&in, &out);
        int outLen = -1;
        const BYTE byte = 0;
        EXPECT_FALSE(decoder->Decode(&byte, 1, nullptr, &outLen));
        EXPECT_EQ(outLen, -1);
        decoder->Close();
    }
    CShareManager::Instance().RemoveLogSink(&sink);
    EXPECT_EQ(sink.asserts, 3);
}
