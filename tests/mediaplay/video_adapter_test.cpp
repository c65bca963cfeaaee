// The decoder interface and its three adapters: H.265 through the HEVC
// decoder library, MJPEG through the MJPEG library, H.264 through the
// decoder object.
#include "common/share_manager.h"
#include "mediaplay/decode/decoded_picture.h"
#include "mediaplay/video/h264_video_decoder.h"
#include "mediaplay/video/h265_reorder.h"
#include "mediaplay/video/h265_video_decoder.h"
#include "mediaplay/video/mjpeg_video_decoder.h"
#include "mediaplay/video/yuy2_pack.h"
#include "hevcd.h"
#include "video_clip_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <random>

namespace video_adapter_test {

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

// Opens the adapter for a stream of width x height as the decode engine
// does; returns the output header.
BITMAPINFOHEADER OpenAdapter(CVideoDecoderBase &decoder, int width, int height)
{
    BITMAPINFOHEADER in = StreamHeader(width, height, 0), out{};
    EXPECT_TRUE(decoder.GetOutputFormat(&in, &out));
    EXPECT_TRUE(decoder.Open(&in, &out));
    return out;
}

// Opens the adapter for the stream and decodes every packet, then flushes
// with empty calls; returns the pictures in order.
std::vector<Bytes> DecodeAll(CVideoDecoderBase &decoder, const std::vector<Bytes> &packets, int width, int height,
                             int flushCalls)
{
    const BITMAPINFOHEADER out = OpenAdapter(decoder, width, height);
    std::vector<Bytes> pictures;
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

// A width x height H.265 clip of the x265 parameters, in packets, with
// ffmpeg's pictures of it in display order; false unless there is one packet
// and one picture per frame.
bool MakeHevc(int width, int height, int frames, const std::string &x265Params, std::vector<Bytes> &packets,
              std::vector<Bytes> &pictures)
{
    kivotest::TempDir dir;
    const std::string clip = dir.File("clip.hevc");
    if (!MakeClip(clip, width, height, frames,
                  "-c:v libx265 -preset ultrafast -x265-params " + x265Params +
                      ":log-level=error -pix_fmt yuv420p -f hevc"))
        return false;
    packets = SplitPackets(ReadFile(clip), Codec::HEVC);
    pictures = Yuy2Pictures(clip, width, height, Chroma::Rows420);
    return packets.size() == size_t(frames) && pictures.size() == size_t(frames);
}

// Feeds the packets one per call to an opened adapter; every call must
// succeed and hand out the next expected picture at once.
void ExpectOnePicturePerCall(CVideoDecoderBase &decoder, const std::vector<Bytes> &packets,
                             const std::vector<Bytes> &expected, int outSize)
{
    for (size_t i = 0; i < packets.size(); ++i) {
        Bytes picture(static_cast<size_t>(outSize));
        int outLen = -1;
        ASSERT_TRUE(decoder.Decode(packets[i].data(), int(packets[i].size()), picture.data(), &outLen)) << i;
        ASSERT_EQ(outLen, int(expected[i].size())) << "frame " << i << " gave no picture in its own call";
        EXPECT_TRUE(std::equal(expected[i].begin(), expected[i].end(), picture.begin())) << "frame " << i;
    }
}

// One 320 x 240 frame as an H.265 and as an MJPEG clip in dir.
bool MakeOneFrameClips(const kivotest::TempDir &dir, std::string &hevc, std::string &mjpeg)
{
    hevc = dir.File("clip.hevc");
    mjpeg = dir.File("clip.mjpeg");
    return MakeClip(hevc, 320, 240, 1,
                    "-c:v libx265 -preset ultrafast -x265-params bframes=0:log-level=error -pix_fmt yuv420p -f hevc") &&
           MakeClip(mjpeg, 320, 240, 1, "-c:v mjpeg -pix_fmt yuvj420p -f mjpeg");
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
    // The H.265 and MJPEG adapters take sides of 1 to 65535 pixels.
    const struct {
        int width, height;
        uint32_t size; // 0: refused
    } sizes[] = {{1, 1, 2}, {65535, 1, 131070}, {1, 65535, 131070}, {0, 1, 0}, {1, 0, 0}, {65536, 1, 0}, {1, 65536, 0}};
    for (auto *decoder : {hevc.get(), mjpg.get()}) {
        for (const auto &s : sizes) {
            BITMAPINFOHEADER in = StreamHeader(s.width, s.height, 0), out{};
            EXPECT_EQ(decoder->GetOutputFormat(&in, &out), s.size != 0) << s.width << "x" << s.height;
            EXPECT_EQ(out.biSizeImage, s.size) << s.width << "x" << s.height;
        }
    }
}

// A recorder's stream (no B pictures, one reference): every frame's
// picture leaves in the call that fed it, from the first frame on, and an
// empty call afterwards finds nothing left.
TEST(VideoAdapters, H265EachFrameGivesItsPictureInItsOwnCall)
{
    std::vector<Bytes> packets, expected;
    ASSERT_TRUE(MakeHevc(320, 240, 5, "bframes=0:ref=1", packets, expected));
    CH265VideoDecoder decoder;
    const BITMAPINFOHEADER out = OpenAdapter(decoder, 320, 240);
    ExpectOnePicturePerCall(decoder, packets, expected, int(out.biSizeImage));
    Bytes picture(out.biSizeImage);
    int outLen = -1;
    const BYTE none = 0;
    EXPECT_TRUE(decoder.Decode(&none, 0, picture.data(), &outLen));
    EXPECT_EQ(outLen, -1);
}

// A key frame of a new size makes the engine open a new decoder for it;
// decoding goes on at the new size, again one picture per call.
TEST(VideoAdapters, H265ReopenedForANewSizeGoesOn)
{
    std::vector<Bytes> first, firstPictures, second, secondPictures;
    ASSERT_TRUE(MakeHevc(320, 240, 3, "bframes=0:ref=1", first, firstPictures));
    ASSERT_TRUE(MakeHevc(176, 144, 3, "bframes=0:ref=1", second, secondPictures));
    CH265VideoDecoder decoder;
    BITMAPINFOHEADER out = OpenAdapter(decoder, 320, 240);
    ExpectOnePicturePerCall(decoder, first, firstPictures, int(out.biSizeImage));
    out = OpenAdapter(decoder, 176, 144);
    ExpectOnePicturePerCall(decoder, second, secondPictures, int(out.biSizeImage));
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
    // One byte is no flush: the decoder takes it, finishes no picture and
    // that is no failure.
    EXPECT_TRUE(decoder.Decode(&none, 1, picture.data(), &outLen));
    EXPECT_EQ(outLen, -1);
    // Sizes the decoder refuses make Open fail.
    BITMAPINFOHEADER wide = StreamHeader(4100, 240, 0);
    EXPECT_FALSE(decoder.Open(&wide, &out));
}

// With KIVO_DEBUG set the decoder's messages reach stderr with their
// arguments in place: a unit of the reserved type 41 names its type.
TEST(VideoAdapters, H265MessagesAreShownWithTheirArguments)
{
    CH265VideoDecoder decoder;
    BITMAPINFOHEADER in = StreamHeader(320, 240, 0), out{};
    ASSERT_TRUE(decoder.GetOutputFormat(&in, &out));
    ASSERT_TRUE(decoder.Open(&in, &out));
    Bytes picture(out.biSizeImage);
    int outLen = -1;
    const BYTE reserved[] = {0, 0, 1, 41 << 1, 1, 0xAA, 0, 0, 1, 41 << 1, 1, 0xAA};
    setenv("KIVO_DEBUG", "1", 1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(decoder.Decode(reserved, int(sizeof reserved), picture.data(), &outLen));
    const std::string shown = testing::internal::GetCapturedStderr();
    unsetenv("KIVO_DEBUG");
    EXPECT_NE(shown.find("HEVCD_Decode : The NAL type 41 is not support !\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('%'), std::string::npos) << shown;
}

// A stream that keeps more reference pictures than the two a decoder is
// first made for decodes whole, each frame's picture in its own call: the
// adapter makes its decoder again for what the sequence parameter set
// keeps (sps_max_dec_pic_buffering, as ffmpeg reads it), before the first
// picture.
TEST(VideoAdapters, H265DecoderKeepsWhatTheStreamKeeps)
{
    for (int references : {1, 2, 3, 4, 6}) {
        SCOPED_TRACE(testing::Message() << references << " reference pictures");
        std::vector<Bytes> packets, expected;
        ASSERT_TRUE(MakeHevc(320, 240, 8, "bframes=0:ref=" + std::to_string(references), packets, expected));
        videodec::h265_sequence_needs needs{};
        ASSERT_TRUE(videodec::H265SequenceNeeds(packets[0].data(), packets[0].size(), &needs));
        ASSERT_GT(needs.bufferedPictures, uint32_t(references)) << "the references and the picture decoded";
        const int32_t kept = int32_t(needs.bufferedPictures);
        CH265VideoDecoder decoder;
        const BITMAPINFOHEADER out = OpenAdapter(decoder, 320, 240);
        EXPECT_EQ(decoder.References(), 2);
        EXPECT_EQ(decoder.RemadeBy(packets[0].data(), int(packets[0].size())), kept > 2);
        ExpectOnePicturePerCall(decoder, packets, expected, int(out.biSizeImage));
        EXPECT_EQ(decoder.References(), std::max(2, kept));
        EXPECT_FALSE(decoder.RemadeBy(packets[0].data(), int(packets[0].size()))) << "made for it already";
    }
}

// A stream with B pictures leaves in display order: every picture equal to
// ffmpeg's decoding and in its order, the last ones at the closing flushes.
TEST(VideoAdapters, H265StreamWithBPicturesGivesEveryPicture)
{
    // One and two B pictures between references, and B pictures on a
    // temporal sub-layer of their own. Short key frame intervals keep x265
    // within the two references the adapter announces.
    const char *const params[] = {"bframes=1:b-adapt=0:b-pyramid=0:ref=1:keyint=3",
                                  "bframes=2:b-adapt=0:b-pyramid=0:ref=1:keyint=4",
                                  "bframes=1:b-adapt=0:ref=1:temporal-layers=1:keyint=3"};
    const int kFrames = 9, kFlushCalls = 12;
    for (const char *p : params) {
        std::vector<Bytes> packets, shown; // shown: ffmpeg's, in display order
        ASSERT_TRUE(MakeHevc(320, 240, kFrames, p, packets, shown)) << p;
        CH265VideoDecoder decoder;
        const std::vector<Bytes> pictures = DecodeAll(decoder, packets, 320, 240, kFlushCalls);
        ASSERT_EQ(pictures.size(), shown.size()) << p;
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_TRUE(pictures[i] == shown[i]) << p << ": picture " << i << " out of order or wrong";
    }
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

// The output buffer is sized from the stream's announced size. Recorders
// announce the coded size (1080 lines as 1088), so a smaller picture is handed
// out with its own size; only one wider or taller than the buffer is refused.
TEST(VideoAdapters, PicturesUpToTheAnnouncedSizeAreHandedOut)
{
    kivotest::TempDir dir;
    std::string hevc, mjpeg;
    ASSERT_TRUE(MakeOneFrameClips(dir, hevc, mjpeg));
    struct Stream {
        const char *name;
        std::vector<Bytes> packets;
        Bytes expected;
        int flushCalls;
    };
    const Stream streams[] = {
        {"hevc", SplitPackets(ReadFile(hevc), Codec::HEVC), Yuy2Pictures(hevc, 320, 240, Chroma::Rows420).at(0), 3},
        {"mjpeg", SplitPackets(ReadFile(mjpeg), Codec::MJPEG), Yuy2Pictures(mjpeg, 320, 240, Chroma::Jpeg420).at(0), 0},
    };
    struct Announced {
        int width, height;
        bool handedOut;
    };
    const Announced sizes[] = {
        {320, 240, true},  {320, 256, true},  {336, 240, true}, // coded sizes above the picture
        {320, 238, false}, {318, 240, false},                  // one row or column pair short
        {640, 120, false},                                     // as many bytes, but too few rows
    };
    const BYTE kUntouched = 0x5A;
    for (const Stream &s : streams) {
        ASSERT_EQ(s.packets.size(), 1u) << s.name;
        for (const Announced &a : sizes) {
            std::unique_ptr<CVideoDecoderBase> decoder(
                CreateVideoDecoder(s.flushCalls ? VIDEO_FORMAT_HEVC : VIDEO_FORMAT_MJPG));
            BITMAPINFOHEADER in = StreamHeader(a.width, a.height, 0), out{};
            ASSERT_TRUE(decoder->GetOutputFormat(&in, &out));
            ASSERT_TRUE(decoder->Open(&in, &out));
            Bytes picture(out.biSizeImage, kUntouched);
            int outLen = -1;
            bool ok = decoder->Decode(s.packets[0].data(), int(s.packets[0].size()), picture.data(), &outLen);
            static const BYTE none = 0;
            for (int i = 0; outLen == -1 && ok && i < s.flushCalls; ++i)
                ok = decoder->Decode(&none, 0, picture.data(), &outLen);
            decoder->Close();
            const std::string what = std::string(s.name) + " announced " + std::to_string(a.width) + "x" +
                                     std::to_string(a.height);
            if (!a.handedOut) {
                EXPECT_FALSE(ok) << what;
                EXPECT_EQ(outLen, -1) << what;
                EXPECT_EQ(picture, Bytes(out.biSizeImage, kUntouched)) << what << ": the buffer stays untouched";
                continue;
            }
            EXPECT_TRUE(ok) << what;
            ASSERT_EQ(outLen, 320 * 240 * 2) << what;
            EXPECT_TRUE(std::equal(s.expected.begin(), s.expected.end(), picture.begin())) << what;
            EXPECT_TRUE(std::all_of(picture.begin() + outLen, picture.end(), [&](BYTE b) { return b == kUntouched; }))
                << what << ": nothing written past the picture";
        }
    }
}

// ffmpeg's I420 planes of a width x height picture placed at the top left
// of the planes of an announced size, zero elsewhere.
static Bytes PlacedPlanes(const Bytes &i420, int width, int height, int announcedWidth, int announcedHeight)
{
    const size_t w = size_t(width), h = size_t(height), aw = size_t(announcedWidth), ah = size_t(announcedHeight);
    Bytes placed(PlanesBytes(uint32_t(aw), uint32_t(ah)), 0);
    const uint8_t *src = i420.data();
    BYTE *dst = placed.data();
    for (auto [pw, ph, apw, aph] : {std::array<size_t, 4>{w, h, aw, ah}, {w / 2, h / 2, aw / 2, ah / 2},
                                    {w / 2, h / 2, aw / 2, ah / 2}}) {
        for (size_t r = 0; r < ph; ++r)
            std::copy(src + r * pw, src + (r + 1) * pw, dst + r * apw);
        src += pw * ph;
        dst += apw * aph;
    }
    return placed;
}

// Each adapter hands the planes it decodes into over as they are, placed
// in the planes of the announced size with zero around them, and names the
// picture's own size; what it cannot place it refuses, writing nothing.
TEST(VideoAdapters, PlanesMatchFfmpegAndAreZeroAroundThePicture)
{
    kivotest::TempDir dir;
    std::string hevc, mjpeg;
    ASSERT_TRUE(MakeOneFrameClips(dir, hevc, mjpeg));
    const std::string h264 = dir.File("clip.h264");
    ASSERT_TRUE(MakeClip(h264, 1920, 1080, 1, "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -f h264"));
    struct Stream {
        const char *name;
        uint32_t codec;
        int width, height; // coded
        std::vector<Bytes> packets;
        Bytes i420;
        int flushCalls;
    };
    const Stream streams[] = {
        {"hevc", VIDEO_FORMAT_HEVC, 320, 240, SplitPackets(ReadFile(hevc), Codec::HEVC),
         RawPictures(hevc, "yuv420p", PlanesBytes(320, 240)).at(0), 3},
        {"mjpeg", VIDEO_FORMAT_MJPG, 320, 240, SplitPackets(ReadFile(mjpeg), Codec::MJPEG),
         RawPictures(mjpeg, "yuvj420p", PlanesBytes(320, 240)).at(0), 0},
        {"h264", VIDEO_FORMAT_H264, 1920, 1080, SplitPackets(ReadFile(h264), Codec::H264),
         RawPictures(h264, "yuv420p", PlanesBytes(1920, 1080)).at(0), 0},
    };
    struct Announced {
        const char *stream;
        int width, height;
        int ownWidth, ownHeight; // 0: refused
    };
    const Announced cases[] = {
        {"hevc", 320, 240, 320, 240},   {"hevc", 320, 256, 320, 240},  {"hevc", 336, 240, 320, 240},
        {"hevc", 320, 238, 0, 0},       {"hevc", 318, 240, 0, 0},      {"mjpeg", 320, 240, 320, 240},
        {"mjpeg", 336, 256, 320, 240},  {"mjpeg", 318, 240, 0, 0},     {"mjpeg", 640, 120, 0, 0},
        // The H.264 driver fills the planes it was opened for: 1080 rows of
        // a stream announced with 1088, the rest zero.
        {"h264", 1920, 1080, 1920, 1080}, {"h264", 1920, 1088, 1920, 1088},
    };
    const BYTE kUntouched = 0x5A;
    for (const Announced &a : cases) {
        const Stream &s = *std::find_if(std::begin(streams), std::end(streams),
                                        [&](const Stream &t) { return std::string(t.name) == a.stream; });
        const std::string what = std::string(s.name) + " announced " + std::to_string(a.width) + "x" +
                                 std::to_string(a.height);
        ASSERT_EQ(s.packets.size(), 1u) << what;
        std::unique_ptr<CVideoDecoderBase> decoder(CreateVideoDecoder(s.codec));
        BITMAPINFOHEADER in = StreamHeader(a.width, a.height, s.codec), out{};
        ASSERT_TRUE(decoder->GetOutputFormat(&in, &out)) << what;
        BITMAPINFOHEADER planar = PlanarOutputFormat(in);
        EXPECT_EQ(planar.biSizeImage, PlanesBytes(uint32_t(a.width), uint32_t(a.height))) << what;
        ASSERT_TRUE(decoder->Open(&in, &planar)) << what;
        Bytes planes(planar.biSizeImage, kUntouched);
        uint16_t width = 0, height = 0;
        bool ok = decoder->DecodePlanes(s.packets[0].data(), int(s.packets[0].size()), planes.data(), &width, &height);
        static const BYTE none = 0;
        for (int i = 0; width == 0 && ok && i < s.flushCalls; ++i)
            ok = decoder->DecodePlanes(&none, 0, planes.data(), &width, &height);
        decoder->Close();
        if (a.ownWidth == 0) {
            EXPECT_FALSE(ok) << what;
            EXPECT_EQ(planes, Bytes(planar.biSizeImage, kUntouched)) << what << ": the planes stay untouched";
            continue;
        }
        EXPECT_TRUE(ok) << what;
        EXPECT_EQ(width, a.ownWidth) << what;
        EXPECT_EQ(height, a.ownHeight) << what;
        EXPECT_TRUE(planes == PlacedPlanes(s.i420, s.width, s.height, a.width, a.height)) << what;
    }
}

// Every packing member gives the portable member's bytes, on either side of
// its blocks of 8 pixel pairs, and writes nothing past the rows; the
// portable member is checked against the packing rule itself.
TEST(VideoAdapters, PackingMembersAgree)
{
    std::mt19937 rng(7);
    for (uint32_t pairs : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 40u}) {
        SCOPED_TRACE(pairs);
        Bytes y0(2 * pairs), y1(2 * pairs), u(pairs), v(pairs);
        for (Bytes *b : {&y0, &y1, &u, &v})
            for (uint8_t &x : *b)
                x = uint8_t(rng());
        Bytes rule(8 * pairs);
        for (uint32_t i = 0; i < pairs; ++i)
            for (int r = 0; r < 2; ++r) {
                const Bytes &y = r ? y1 : y0;
                BYTE *out = rule.data() + r * 4 * pairs + 4 * i;
                out[0] = y[2 * i];
                out[1] = u[i];
                out[2] = y[2 * i + 1];
                out[3] = v[i];
            }
        for (Yuy2RowPairFn member : {&PackYuy2RowPairPortable, &PackYuy2RowPairSse2}) {
            Bytes out(8 * pairs + 16, 0xA5);
            member(y0.data(), y1.data(), u.data(), v.data(), pairs, out.data(), out.data() + 4 * pairs);
            EXPECT_TRUE(std::equal(rule.begin(), rule.end(), out.begin()));
            EXPECT_TRUE(std::all_of(out.begin() + long(rule.size()), out.end(), [](BYTE b) { return b == 0xA5; }));
        }
    }
}

// Packing takes only pictures with even, non-zero sides that fit the buffer
// and planes that hold their rows.
TEST(VideoAdapters, PackingRefusesPicturesItCannotPack)
{
    std::vector<uint8_t> plane(64 * 16, 100);
    const videodec::decoded_planes good{plane.data(), plane.data(), plane.data(), 8, 4, 8, 4};
    struct Case {
        const char *what;
        void (*damage)(videodec::decoded_planes &);
    } cases[] = {
        {"no damage", [](videodec::decoded_planes &) {}},
        {"width 0", [](videodec::decoded_planes &p) { p.width = 0; }},
        {"height 0", [](videodec::decoded_planes &p) { p.height = 0; }},
        {"odd width", [](videodec::decoded_planes &p) { p.width = 7; }},
        {"odd height", [](videodec::decoded_planes &p) { p.height = 3; }},
        {"no Y plane", [](videodec::decoded_planes &p) { p.y = nullptr; }},
        {"no U plane", [](videodec::decoded_planes &p) { p.u = nullptr; }},
        {"no V plane", [](videodec::decoded_planes &p) { p.v = nullptr; }},
        {"luma rows shorter than the width", [](videodec::decoded_planes &p) { p.yStride = 7; }},
        {"chroma rows shorter than half the width", [](videodec::decoded_planes &p) { p.uvStride = 3; }},
    };
    for (const Case &c : cases) {
        videodec::decoded_planes p = good;
        c.damage(p);
        Bytes out(8 * 4 * 2, 0x5A);
        EXPECT_EQ(videodec::PackYuy2(p, 8, 4, out.data()), std::string(c.what) == "no damage") << c.what;
    }
    EXPECT_FALSE(videodec::PackYuy2(good, 8, 4, nullptr)) << "no output";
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

// A packet that would give a picture still gives nothing without a length
// to report it in.
TEST(VideoAdapters, APictureWithoutItsLengthIsRefused)
{
    kivotest::TempDir dir;
    std::string hevc, mjpeg;
    ASSERT_TRUE(MakeOneFrameClips(dir, hevc, mjpeg));
    CH265VideoDecoder hevcDecoder;
    CMJPEGVideoDecoder mjpegDecoder;
    const std::pair<CVideoDecoderBase *, Bytes> cases[] = {{&hevcDecoder, ReadFile(hevc)}, {&mjpegDecoder, ReadFile(mjpeg)}};
    CountingSink sink;
    CShareManager::Instance().AddLogSink(&sink);
    for (const auto &[decoder, packet] : cases) {
        const BITMAPINFOHEADER out = OpenAdapter(*decoder, 320, 240);
        Bytes picture(out.biSizeImage, 0x5A);
        EXPECT_FALSE(decoder->Decode(packet.data(), int(packet.size()), picture.data(), nullptr));
        EXPECT_EQ(picture, Bytes(out.biSizeImage, 0x5A));
        decoder->Close();
    }
    CShareManager::Instance().RemoveLogSink(&sink);
    EXPECT_EQ(sink.asserts, 2);
}

} // namespace video_adapter_test
