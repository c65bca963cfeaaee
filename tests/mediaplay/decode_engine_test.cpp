// The decode engine: classes, decoder remakes, the picture pool, the
// watermark trailer and both picture times.
#include "audioop_support.h"
#include "decode_support.h"
#include "common/share_manager.h"
#include "mediaplay/decode/decode_engine.h"
#include "video_clip_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace decode_engine_test {

using namespace decodetest;

namespace {

// Gives back the test's reference only. While a test holds a picture the engine cannot use its
// record again, which is what the pool sizes further down depend on.
struct PictureDeleter {
    void operator()(_decoded_picture *p) const { ReleasePicture(p); }
};
using PicturePtr = std::unique_ptr<_decoded_picture, PictureDeleter>;

// Feeds one packet and takes over the reference to the picture that comes out. The copy may begin
// with format data, while payloadLength counts only the bytes behind it. A failed decode is
// recorded but does not stop the test, and the result is then null, so callers check it before
// use.
PicturePtr Decode(CDecodeEngine &engine, uint32_t cls, const Bytes &copy, uint32_t payloadLength, uint64_t timeA = 0,
                  uint64_t timeB = 0, uint32_t number = 0)
{
    _decoded_picture *out = nullptr;
    decode_packet_fields fields{cls, number, payloadLength, timeA, timeB};
    EXPECT_TRUE(engine.Decode(fields, copy.data(), int(copy.size()), &out)) << "class " << cls;
    return PicturePtr(out);
}

// A key frame copy of 352 x 288 H.264 around payload (which does not decode).
Bytes KeyCopy(const Bytes &payload, uint16_t width = 352, uint16_t height = 288)
{
    return Concat(VideoExt(width, height, VIDEO_FORMAT_H264), payload);
}

// Makes the 24 bytes that end a key frame's payload: six marker bytes, two that do not matter, and
// sixteen coded characters, each 13 above the one before and wrapping at 256.
Bytes Trailer(const BYTE sixBytes[6], BYTE base)
{
    Bytes t(sixBytes, sixBytes + 6);
    t.push_back(0xEE); // bytes 6 and 7 are not read
    t.push_back(0xEE);
    for (int i = 0; i < 16; ++i)
        t.push_back(BYTE(base + i * 13));
    return t;
}

} // namespace

TEST(DecodeEngine, WatermarkTrailerOfKeyFrames)
{
    static const BYTE magic[6] = {0, 0, 0, 1, 0x66, 0xE5};
    static const BYTE other[6] = {0, 0, 0, 1, 0x66, 0xE4};
    struct Case {
        const char *name;
        size_t before; // payload bytes before the trailer
        const BYTE *six;
        bool cut;      // drop the trailer's first byte: n = 23
        bool read;
    };
    const Case cases[] = {
        {"n = 24: trailer alone, step 0", 0, magic, false, true},
        {"n = 23: too short", 0, magic, true, false},
        {"step 3", 51, magic, false, true},
        {"step 1 rounding down", 33, magic, false, true},
        {"without its magic", 51, other, false, false},
    };
    CDecodeEngine engine;
    // All cases share one engine, so a record from the pool may still carry the watermark of an
    // earlier case. The cases that read none therefore also show that the old text is cleared.
    for (const Case &c : cases) {
        Bytes payload(c.before);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = BYTE(200 + i * 7);
        payload = Concat(payload, Trailer(c.six, 0x41));
        // The trailer is the whole payload in this case, so removing its first byte leaves 23
        // bytes.
        if (c.cut)
            payload.erase(payload.begin());
        PicturePtr p = Decode(engine, PACKET_VIDEO_I, KeyCopy(payload), uint32_t(payload.size()));
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->kind, PICTURE_VIDEO_ERROR) << c.name; // the payload is no picture
        EXPECT_EQ(p->keyFrame, 1) << c.name;
        // One byte more than the sixteen characters, so that the comparison covers the closing
        // zero as well.
        char expected[17] = {};
        if (c.read) {
            // Each character is its coded byte plus a payload byte, taken step bytes further on
            // each time. With 51 bytes before the trailer n is 75 and the step 51 / 17 = 3; with
            // 33 it is 1, rounded down. With step 0 each character adds payload[0], which is the
            // marker's first byte, 0.
            const size_t n = payload.size(), step = (n - 24) / 17;
            for (size_t i = 0; i < 16; ++i)
                expected[i] = char(BYTE(payload[n - 16 + i] + payload[i * step]));
        }
        EXPECT_EQ(std::memcmp(p->watermark, expected, 17), 0) << c.name;
    }
    // A non-key frame reads no trailer and clears the pooled record's flag.
    Bytes payload = Trailer(magic, 1);
    // The trailer is complete and has its marker, so only the packet's class keeps it from being
    // read.
    PicturePtr p = Decode(engine, PACKET_VIDEO_P, payload, uint32_t(payload.size()));
    EXPECT_EQ(p->keyFrame, 0);
    EXPECT_EQ(p->watermark[0], 0);
}

// A remake with time A set stores the base A - B, and later frames with time A are scheduled at B
// plus the base. The first key frame gives 10000 - 4000 = 6000, so time B 8000 becomes 14000. A
// frame without time A uses B for both times. Empty frames are scheduled at B without the base.
TEST(DecodeEngine, TimesFollowTheBaseOfTheLastRemake)
{
    CDecodeEngine engine;
    const Bytes junk(40, 0x11);
    struct Step {
        const char *name;
        uint32_t cls;
        uint16_t width;
        uint64_t timeA, timeB;
        uint64_t reported, schedule;
    };
    // The order matters, as each step builds on the base left by those before it. In the wrapping
    // step the base is 100 - 300, an unsigned value that wraps; adding 1300 wraps back and gives
    // 1100.
    const Step steps[] = {
        {"first key frame sets the base", PACKET_VIDEO_I, 352, 10000, 4000, 10000, 10000},
        {"time A 0: time B for both", PACKET_VIDEO_P, 0, 0, 7000, 7000, 7000},
        {"time A set: B shifted by the base", PACKET_VIDEO_P, 0, 20000, 8000, 20000, 14000},
        {"same size key frame keeps the base", PACKET_VIDEO_I, 352, 90000, 1000, 90000, 7000},
        {"remake without time A keeps the base", PACKET_VIDEO_I, 704, 0, 500, 500, 500},
        {"old base still holds", PACKET_VIDEO_P, 0, 1, 2000, 1, 8000},
        {"remake with time A below B: wraps", PACKET_VIDEO_I, 352, 100, 300, 100, 100},
        {"later frame with the new base", PACKET_VIDEO_P, 0, 5, 1300, 5, 1100},
        {"another codec alone remakes", PACKET_VIDEO_I, 352, 600, 100, 600, 600},
        {"another height alone remakes", PACKET_VIDEO_I, 352, 900, 100, 900, 900},
        {"empty video frame", PACKET_VIDEO_EMPTY, 0, 77, 99, 77, 99},
        {"empty audio frame without time A", PACKET_AUDIO_EMPTY, 0, 0, 99, 99, 99},
    };
    for (const Step &s : steps) {
        const std::string name = s.name;
        // The codec and the height are picked by words in the step's name, so renaming a step can
        // change what it feeds.
        const bool mjpeg = name.find("codec") != std::string::npos || name.find("height") != std::string::npos;
        const uint32_t codec = mjpeg ? VIDEO_FORMAT_MJPG : VIDEO_FORMAT_H264;
        // Nine elevenths of the width gives the usual heights: 288 for 352 and 576 for 704. The
        // height step differs from the one before it only in its 240 rows.
        const uint16_t height = name.find("height") != std::string::npos ? 240 : uint16_t(s.width * 9 / 11);
        // Steps without a width send the payload alone, as only key frames bring a video format
        // with them.
        Bytes copy = s.width ? Concat(VideoExt(s.width, height, codec), junk) : junk;
        PicturePtr p = Decode(engine, s.cls, copy, uint32_t(junk.size()), s.timeA, s.timeB, 42);
        ASSERT_TRUE(p) << s.name;
        EXPECT_EQ(p->reportedTime, s.reported) << s.name;
        EXPECT_EQ(p->scheduleTime, s.schedule) << s.name;
        EXPECT_EQ(p->frameNumber, 42u) << s.name;
    }
    PicturePtr end = Decode(engine, PACKET_STREAM_END, {}, 0, 5, 6);
    EXPECT_EQ(end->kind, PICTURE_STREAM_END);
    EXPECT_EQ(end->dataLength, 4);
    EXPECT_EQ(end->reportedTime, 0u); // an end marker carries no times
}

// A refusal gives false and a null picture. A missing decoder is an ordinary state and is not
// reported, while bad lengths, formats and classes give one report each.
TEST(DecodeEngine, RefusesWhatItCannotDecode)
{
    CDecodeEngine engine;
    const Bytes junk(40, 0x11);
    struct Case {
        const char *name;
        uint32_t cls;
        Bytes copy;
        uint32_t payloadLength;
        int reports;
    };
    // The order counts: the first case needs an engine that has not seen a key frame, and the last
    // one relies on the failed remakes before it having left no decoder. The payload is 40 bytes,
    // so a length of 41 reaches one byte past the copy. At two bytes a pixel, 65535 x 65535 would
    // need more than 8 billion bytes, beyond a 32-bit length.
    const Case cases[] = {
        {"no key frame yet: no decoder", PACKET_VIDEO_P, junk, 40, 0},
        {"payload past the copy", PACKET_VIDEO_I, KeyCopy(junk), 41, 1},
        {"audio payload past the copy", PACKET_AUDIO, Concat(AudioExt(1), junk), 41, 1},
        {"unknown codec", PACKET_VIDEO_I, Concat(VideoExt(352, 288, MakeFourCC('X', 'V', 'I', 'D')), junk), 40, 1},
        {"zero width", PACKET_VIDEO_I, Concat(VideoExt(0, 288, VIDEO_FORMAT_H264), junk), 40, 1},
        {"a size the decoder cannot open", PACKET_VIDEO_I, Concat(VideoExt(100, 100, VIDEO_FORMAT_H264), junk), 40, 1},
        {"a picture too large to address", PACKET_VIDEO_I, Concat(VideoExt(65535, 65535, VIDEO_FORMAT_MJPG), junk),
         40, 1},
        {"a picture larger than any recorder's", PACKET_VIDEO_I, Concat(VideoExt(8193, 8192, VIDEO_FORMAT_MJPG), junk),
         40, 1},
        {"class 0", PACKET_INVALID, junk, 40, 1},
        {"class 11", 11, junk, 40, 1},
        {"a frame after a failed remake", PACKET_VIDEO_P, junk, 40, 0},
    };
    for (const Case &c : cases) {
        AssertCounter asserts;
        // A value that is not null, so that the check below proves the engine clears the pointer
        // even when it refuses. It must not be followed.
        _decoded_picture *out = reinterpret_cast<_decoded_picture *>(1);
        decode_packet_fields fields{c.cls, 0, c.payloadLength, 0, 0};
        EXPECT_FALSE(engine.Decode(fields, c.copy.data(), int(c.copy.size()), &out)) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
        EXPECT_EQ(asserts.count, c.reports) << c.name << ": " << asserts.last;
    }
}

TEST(DecodedPicture, EveryRecordHasData)
{
    AssertCounter asserts;
    _decoded_picture *one = NewPicture(PICTURE_VIDEO_FRAME, 1);
    EXPECT_EQ(asserts.count, 0);
    EXPECT_EQ(one->dataLength, 1);
    EXPECT_EQ(one->refCount.load(), 1);
    // A length of zero is reported and replaced by 4 bytes, so the data can be read in any record.
    _decoded_picture *none = NewPicture(PICTURE_VIDEO_FRAME, 0);
    EXPECT_EQ(asserts.count, 1);
    EXPECT_EQ(none->dataLength, 4);
    // A new record starts with one reference. This raises it to two, so the record is still there
    // to be looked at after the first release and goes with the second.
    AddRefPicture(one);
    ReleasePicture(one);
    EXPECT_EQ(one->refCount.load(), 1);
    ReleasePicture(one);
    ReleasePicture(none);
    // Releasing null is allowed.
    ReleasePicture(nullptr);
}

TEST(DecodeEngine, AudioFormatChangeReplacesTheDecoder)
{
    Bytes alaw(320), ulaw(320), big(3000);
    // The factors are odd, so any 256 bytes in a row take each value once: every A-law and mu-law
    // code goes through its decoder.
    for (size_t i = 0; i < alaw.size(); ++i)
        alaw[i] = BYTE(i * 37 + 5), ulaw[i] = BYTE(i * 53 + 11);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = BYTE(i * 101 + 3);
    auto expected = audiotest::Audioop(
        "out(audioop.alaw2lin(IN[0], 2)); out(audioop.ulaw2lin(IN[1], 2)); out(audioop.ulaw2lin(IN[2], 2))",
        {alaw, ulaw, big});
    // The results are indexed below, so a script that failed must end the test here.
    ASSERT_EQ(expected.size(), 3u);

    CDecodeEngine engine;
    // Time A is 0 in this packet, so both times of the picture come from time B, 900.
    PicturePtr a = Decode(engine, PACKET_AUDIO, Concat(AudioExt(1), alaw), 320, 0, 900, 3);
    ASSERT_EQ(a->kind, PICTURE_AUDIO_PCM);
    EXPECT_EQ(Bytes(a->data, a->data + a->dataLength), expected[0]);
    // The tag describes the sound that comes out, which is PCM, and not the coded format that went
    // in.
    EXPECT_EQ(a->format.audio.wFormatTag, 1);
    EXPECT_EQ(a->format.audio.nSamplesPerSec, 8000u);
    EXPECT_EQ(a->format.audio.wBitsPerSample, 16);
    EXPECT_EQ(a->reportedTime, 900u);
    EXPECT_EQ(a->scheduleTime, 900u);
    // Decoded with the A-law table the same bytes would differ.
    PicturePtr u = Decode(engine, PACKET_AUDIO, Concat(AudioExt(6), ulaw), 320, 5, 900);
    EXPECT_EQ(Bytes(u->data, u->data + u->dataLength), expected[1]);
    EXPECT_NE(expected[0], audiotest::Audioop("out(audioop.alaw2lin(IN[0], 2))", {ulaw})[0]);

    // More sound than one frame should hold: reported, yet decoded whole
    // into a buffer sized for it.
    AssertCounter asserts;
    // 3000 coded bytes become 6000 bytes of PCM. The report is only a notice here, and the sound
    // must not be cut to the usual size.
    PicturePtr b = Decode(engine, PACKET_AUDIO, Concat(AudioExt(6), big), uint32_t(big.size()));
    EXPECT_EQ(asserts.count, 1);
    ASSERT_EQ(b->kind, PICTURE_AUDIO_PCM);
    EXPECT_EQ(Bytes(b->data, b->data + b->dataLength), expected[2]);

    // A format without a codec: no picture.
    _decoded_picture *none = nullptr;
    decode_packet_fields fields{PACKET_AUDIO, 0, 320, 0, 0};
    Bytes copy = Concat(AudioExt(4), alaw);
    EXPECT_FALSE(engine.Decode(fields, copy.data(), int(copy.size()), &none));
}

TEST(DecodeEngine, SizeChangeRemakesTheDecoderAndEmptiesThePool)
{
    using namespace videotest;
    kivotest::TempDir dir;
    const std::string small = dir.File("small.h264"), large = dir.File("large.h264");
    // Without B pictures each packet gives its picture at once, which feed relies on. A key frame
    // at every third picture matches the i % 3 below.
    const std::string codec = "-c:v libx264 -preset veryfast -bf 0 -g 3 -pix_fmt yuv420p -f h264";
    ASSERT_TRUE(MakeClip(small, 352, 288, 8, codec));
    ASSERT_TRUE(MakeClip(large, 704, 576, 2, codec));
    std::vector<Bytes> smallPackets = SplitPackets(ReadFile(small), Codec::H264);
    std::vector<Bytes> largePackets = SplitPackets(ReadFile(large), Codec::H264);
    std::vector<Bytes> expected = Yuy2Pictures(small, 352, 288, Chroma::Rows420);
    // The large clip's pictures follow the small one's, so a single running index serves both.
    for (Bytes &p : Yuy2Pictures(large, 704, 576, Chroma::Rows420))
        expected.push_back(std::move(p));
    ASSERT_EQ(smallPackets.size(), 8u);
    ASSERT_EQ(largePackets.size(), 2u);

    CDecodeEngine engine;
    std::vector<PicturePtr> held; // a play control holding the last two pictures
    std::vector<size_t> poolSizes;
    // Decodes one packet and compares its picture with the next expected one. Only key frames get
    // the format data in front, as in a real stream.
    auto feed = [&](const Bytes &packet, bool key, uint16_t width, uint16_t height) {
        Bytes copy = key ? Concat(VideoExt(width, height, VIDEO_FORMAT_H264), packet) : packet;
        PicturePtr p = Decode(engine, key ? PACKET_VIDEO_I : PACKET_VIDEO_P, copy, uint32_t(packet.size()));
        // Taken before the push, so it is the number of pictures fed so far.
        const size_t index = poolSizes.size();
        // Measured while the new picture and up to two held ones are still referenced, so none of
        // their records can be used for another picture.
        poolSizes.push_back(engine.PoolSize());
        EXPECT_EQ(p->kind, PICTURE_VIDEO_FRAME) << index;
        EXPECT_EQ(p->format.video.width, width);
        EXPECT_EQ(p->format.video.fourcc, VIDEO_OUTPUT_YUY2);
        EXPECT_EQ(p->dataLength, width * height * 2);
        // Decoded into planes; packed only once its data is read.
        EXPECT_NE(p->planes, nullptr) << index;
        EXPECT_FALSE(p->packed.load()) << index;
        // PictureData does the packing on first use. The checks for the unpacked state therefore
        // have to stand before this line, and the one for the packed state after it.
        EXPECT_TRUE(Bytes(PictureData(p.get()), PictureData(p.get()) + p->dataLength) == expected[index])
            << "picture " << index;
        EXPECT_TRUE(p->packed.load()) << index;
        // The new picture goes in before the oldest leaves, so from the second packet on two
        // pictures stay referenced during the next decode. Those of the old size remain usable
        // after the pool is emptied, as the test still owns them.
        held.push_back(std::move(p));
        if (held.size() > 2)
            held.erase(held.begin());
    };
    for (size_t i = 0; i < smallPackets.size(); ++i)
        feed(smallPackets[i], i % 3 == 0, 352, 288);
    for (size_t i = 0; i < largePackets.size(); ++i)
        feed(largePackets[i], i == 0, 704, 576);
    // Two held plus the one being decoded: the pool stops at three, also
    // across the same-size key frames 3 and 6, and starts again at one.
    const std::vector<size_t> want = {1, 2, 3, 3, 3, 3, 3, 3, 1, 2};
    EXPECT_EQ(poolSizes, want);
    EXPECT_EQ(engine.CurrentVideo().width, 704);
    EXPECT_EQ(engine.CurrentVideo().pictureSize, 704u * 576 * 2);
}

TEST(DecodeEngine, DisplayWithoutTheFormatAsksFor24Bits)
{
    // The callback says that the display cannot take the format it is asked about. The output then
    // has no format code and three bytes a pixel: 352 * 288 * 3 = 304128. The format is filled in
    // even though the payload does not decode.
    CDecodeEngine engine([](uint32_t) { return false; });
    const Bytes junk(40, 0x11);
    PicturePtr p = Decode(engine, PACKET_VIDEO_I, KeyCopy(junk), uint32_t(junk.size()));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->format.video.fourcc, 0u);
    EXPECT_EQ(p->format.video.pictureSize, 352u * 288 * 3);
    EXPECT_EQ(p->dataLength, 352 * 288 * 3);
}

} // namespace decode_engine_test

namespace decode_engine_test {

namespace {

// Counts failed checks for as long as it lives and keeps the last one's place and text for the
// test's message. It registers its own address with the manager, so the destructor has to take it
// out again. Plain messages and errors are not counted.
class AssertCount : public CShareLogSink {
public:
    AssertCount() { CShareManager::Instance().AddLogSink(this); }
    ~AssertCount() override { CShareManager::Instance().RemoveLogSink(this); }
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

// Tells whether a packet holds an H.265 random access picture, before which the format data
// belongs. It looks at the byte behind each 00 00 01 start code and passes over other units, such
// as parameter sets. The bound i + 3 keeps that byte inside the packet, also when the packet is
// shorter than four bytes.
bool IsIrap(const Bytes &packet)
{
    for (size_t i = 0; i + 3 < packet.size(); ++i)
        if (packet[i] == 0 && packet[i + 1] == 0 && packet[i + 2] == 1) {
            // The type is the six bits below the top one: 0x26 gives 19. Types 16 to 23 are the
            // random access pictures.
            const int type = (packet[i + 3] >> 1) & 0x3F;
            if (type >= 16 && type <= 23)
                return true;
        }
    return false;
}

// One packet as the decode threads hand it over: again and again while the
// engine hands out pictures it held back instead of decoding it.
void Step(CDecodeEngine &engine, uint32_t cls, const Bytes &copy, uint32_t payloadLength, uint32_t number,
          std::vector<PicturePtr> &out)
{
    // The limit makes an engine that keeps asking for the same packet fail the test instead of
    // hanging it.
    for (int round = 0; round < 64; ++round) {
        _decoded_picture *picture = nullptr;
        bool again = false;
        // Both times follow from the number, with time A 1000 above time B: number 3 gives 1201000
        // and 1200000. A picture's times thus show which frame they were taken from.
        const decode_packet_fields fields{cls, number, payloadLength, 1000 + uint64_t(number) * 400000,
                                          uint64_t(number) * 400000};
        // A picture and a request to come again can arrive together, so the picture is stored
        // before the flag is looked at. A false result is no failure here, since the frame's
        // picture may just be held back.
        if (engine.Decode(fields, copy.data(), int(copy.size()), &picture, &again))
            out.emplace_back(picture);
        if (!again)
            return;
    }
    ADD_FAILURE() << "packet " << number << " never went through";
}

} // namespace

// H.265 with B pictures held back by the decoder, and a stream that goes on
// with a sequence keeping more pictures (its decoder is made again): a
// frame whose picture is held back shows nothing (no picture, no failed
// check); every picture comes out once, in ffmpeg's order, the last ones
// at the stream's end and before the decoder is made again; and each takes
// the number and times of the frames in their order, as if none was held.
TEST(DecodeEngine, PicturesHeldBackComeOutOnceInOrderWithTheirFramesTimes)
{
    KIVO_REQUIRE_COMMANDS("ffmpeg");
    kivotest::TempDir dir;
    const std::string codec = "-c:v libx265 -preset ultrafast -x265-params log-level=error:";
    const std::string first = dir.File("first.hevc"), second = dir.File("second.hevc"), both = dir.File("both.hevc");
    ASSERT_TRUE(videotest::MakeClip(first, 176, 144, 12, codec + "bframes=3:ref=2:keyint=6 -pix_fmt yuv420p -f hevc"));
    ASSERT_TRUE(
        videotest::MakeClip(second, 176, 144, 17, codec + "bframes=4:ref=6:keyint=8 -pix_fmt yuv420p -f hevc"));
    // H.265 byte streams can be joined end to end, as each begins with its own parameter sets. The
    // second one's show the decoder that it has to keep more pictures.
    Bytes joined = videotest::ReadFile(first);
    const Bytes tail = videotest::ReadFile(second);
    joined.insert(joined.end(), tail.begin(), tail.end());
    videotest::WriteFile(both, joined);
    const std::vector<Bytes> packets = videotest::SplitPackets(joined, videotest::Codec::HEVC);
    const std::vector<Bytes> expected = videotest::Yuy2Pictures(both, 176, 144, videotest::Chroma::Rows420);
    // 12 pictures of the first clip and 17 of the second.
    ASSERT_EQ(packets.size(), 29u);
    ASSERT_EQ(expected.size(), 29u);

    AssertCount checks;
    CDecodeEngine engine([](uint32_t) { return true; });
    std::vector<PicturePtr> shown;
    // Entry i is the total after packet i + 1, so entry 11 closes the first sequence and entry 12
    // belongs to the packet that opens the second.
    std::vector<size_t> shownAfter; // pictures out after each packet
    for (size_t i = 0; i < packets.size(); ++i) {
        const bool key = IsIrap(packets[i]);
        const Bytes copy = key ? Concat(VideoExt(176, 144, VIDEO_FORMAT_HEVC), packets[i]) : packets[i];
        Step(engine, key ? PACKET_VIDEO_I : PACKET_VIDEO_P, copy, uint32_t(packets[i].size()), uint32_t(i + 1), shown);
        shownAfter.push_back(shown.size());
    }
    EXPECT_EQ(shownAfter[0], 0u) << "the first picture waits for the B pictures before it in display order";
    EXPECT_LT(shownAfter[11], 12u);
    // The 13th packet brings out what was left of the first 12 pictures, but its own is held back,
    // so the total is exactly 12.
    EXPECT_EQ(shownAfter[12], 12u) << "the first sequence's last pictures come before the next decoder";
    // The end goes through Step as well, because it is offered again until the held pictures are
    // out.
    Step(engine, PACKET_STREAM_END, {}, 0, 0, shown);
    EXPECT_EQ(checks.asserts, 0) << checks.last;
    // One more than the pictures, for the end marker.
    ASSERT_EQ(shown.size(), expected.size() + 1);
    EXPECT_EQ(shown.back()->kind, PICTURE_STREAM_END) << "the end comes after the last picture";
    for (size_t i = 0; i < expected.size(); ++i) {
        const _decoded_picture *p = shown[i].get();
        ASSERT_EQ(p->kind, PICTURE_VIDEO_FRAME) << i;
        // Packets arrive in decoding order and pictures leave in display order, yet the numbers
        // must rise by one. The i-th picture shown takes its number, its times and its key flag
        // from the i-th packet, even when another packet carried it.
        EXPECT_EQ(p->frameNumber, i + 1) << "picture " << i;
        EXPECT_EQ(p->reportedTime, 1000 + uint64_t(i + 1) * 400000) << "picture " << i;
        EXPECT_EQ(p->keyFrame, IsIrap(packets[i]) ? 1 : 0) << "picture " << i;
        EXPECT_EQ(std::memcmp(PictureData(p), expected[i].data(), expected[i].size()), 0) << "picture " << i;
    }
    // Each frame that waited for a picture has been paired with one, so no number or time is left
    // over for a later stream.
    EXPECT_EQ(engine.WaitingFrames(), 0u);
}

} // namespace decode_engine_test
