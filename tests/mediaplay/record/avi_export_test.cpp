// Exports of clips through the data record, read back by ffprobe and
// ffmpeg: the stream formats, the video packets in order at their slots,
// and the sound as the G.711 expansion of the payloads with the silence
// the record places.
#include "avi_support.h"

#include "mediaplay/audioop_support.h"
#include "mediaplay/clip_frames.h"
#include "mediaplay/video_clip_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/md5.h>
}

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>

namespace avi_export_test {

using namespace avitest;

namespace {

// Gives the digest as 32 lower-case hex digits, the form in which the test compares it with the
// digests of the packets read back from the file.
std::string Md5(const Bytes &data)
{
    uint8_t sum[16];
    av_md5_sum(sum, data.data(), int(data.size()));
    // Two digits for each of the 16 bytes and one terminator: every snprintf writes three bytes,
    // and the next pair overwrites the terminator of the last.
    char text[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", sum[i]);
    return text;
}

// An access unit with an IDR slice (NAL type 5) is a key frame.
bool HasIdr(const Bytes &unit)
{
    // The bound is written as i + 3 < size because size() - 3 would wrap around for a unit shorter
    // than three bytes. A four-byte start code is found too, since it ends in the three-byte one.
    // The low five bits of the byte after it are the NAL type: 0x65 & 0x1F is 5.
    for (size_t i = 0; i + 3 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5)
            return true;
    return false;
}

// ffprobe's description of the file's streams, "key=value" lines.
std::string Probe(const std::string &path)
{
    // The lines come in ffprobe's own order, not in the order asked for here, so the multi-line
    // strings the tests search for follow ffprobe's order, with codec_name before codec_type.
    return kivotest::RunCommand("ffprobe -v error -show_entries "
                                "stream=codec_type,codec_name,width,height,r_frame_rate,sample_rate,channels "
                                "-of default=nw=1 '" + path + "'");
}

// Decodes the sound stream to raw 16-bit little-endian samples without a header, so that the
// result can be compared byte by byte with computed PCM. The check is an EXPECT because an ASSERT
// cannot be used in a function that returns a value.
Bytes DecodedSound(const std::string &path)
{
    kivotest::TempDir dir;
    const std::string out = dir.File("sound.raw");
    EXPECT_TRUE(videotest::Ffmpeg("-i '" + path + "' -map 0:a -f s16le -c:a pcm_s16le " + out));
    return videotest::ReadFile(out);
}

// One parameter set of the export test. The text in what becomes part of the test's name, so it
// has to be unique and made of letters and digits; rate33 selects 30000/1001 pictures per second
// instead of 25.
struct export_case {
    const char *what;
    videotest::Codec codec;
    int width, height;
    bool rate33;
    bool sound;
};

class AviExport : public ::testing::TestWithParam<export_case> {};

} // namespace

// Twelve pictures, the eighth of which never arrives; with sound, 40 ms
// G.711 frames from the first picture on, of which five in the middle are
// missing.
TEST_P(AviExport, FfmpegReadsTheClipBack)
{
    KIVO_REQUIRE_COMMANDS("ffmpeg", "ffprobe", "python3");
    const export_case &c = GetParam();
    kivotest::TempDir dir;
    const bool h264 = c.codec == videotest::Codec::H264;
    const std::string clip = dir.File(h264 ? "clip.h264" : "clip.mjpeg");
    // Without B-frames the packets come in display order, so the packet number is also the
    // picture's place in time. Key frames are at most five pictures apart, so the clip has key and
    // other pictures on both sides of the missing one.
    ASSERT_TRUE(videotest::MakeClip(clip, c.width, c.height, 12,
                                    h264 ? "-c:v libx264 -preset veryfast -bf 0 -g 5 -f h264" : "-c:v mjpeg -f mjpeg"));
    const std::vector<Bytes> pictures = videotest::SplitPackets(videotest::ReadFile(clip), c.codec);
    ASSERT_EQ(pictures.size(), 12u);
    Bytes alaw;
    if (c.sound) {
        // 0.48 s at 8,000 samples per second and one byte per sample is 3,840 bytes: twelve frames
        // of 320 bytes, one for each 40 ms picture.
        ASSERT_TRUE(videotest::Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.48 -f alaw " +
                                      dir.File("sound.alaw")));
        alaw = videotest::ReadFile(dir.File("sound.alaw"));
        ASSERT_EQ(alaw.size(), 3840u);
    }

    // The packet's time B counts 100 ns units while kT0 counts milliseconds, hence the factor
    // 10,000. A picture lasts 400,000 units at 25 per second and 333,666 at 30000/1001; the
    // fraction cut off adds up to less than 8 units over the clip, far too little to move a
    // picture to another slot.
    const uint64_t start = kT0 * 10000;
    const uint64_t frameTicks = c.rate33 ? 10000000ULL * 1001 / 30000 : 400000;
    std::vector<std::string> sent;
    std::vector<int64_t> slots;
    Bytes placed; // G.711 of the frames written, in order
    std::vector<std::pair<size_t, size_t>> silences; // at a PCM offset, bytes
    std::string path;
    {
        // The engine lives in this block alone, because the file is complete only once the engine
        // has closed it. The path is taken before the block ends.
        CWriteFileEngine engine(dir.File("cam"));
        for (size_t i = 0; i < pictures.size(); ++i) {
            if (i == 7)
                continue;
            const bool key = h264 ? HasIdr(pictures[i]) : true;
            // A file is opened by a key frame, so the first picture has to be one or the writes
            // below would be refused.
            ASSERT_TRUE(key || i > 0);
            packet p = key ? Key(0, pictures[i], uint16_t(c.width), uint16_t(c.height),
                                 h264 ? kH264 : kMjpg, c.rate33)
                           : Other(0, pictures[i]);
            p.fields.timeB = start + i * frameTicks;
            ASSERT_EQ(Feed(engine, p), WRITE_STATUS_WRITTEN) << "picture " << i;
            sent.push_back(Md5(pictures[i]));
            slots.push_back(int64_t(i));
            const size_t frame = i; // 40 ms of sound per picture time
            // Frames 0 to 3 and 9 to 11 are sent. Before frame 9, 4 * 320 = 1,280 coded bytes have
            // been placed, so the gap begins at PCM offset 2,560 and lasts five frames of 640
            // bytes, 3,200 in all.
            if (c.sound && (frame < 4 || frame > 8)) {
                const Bytes payload(alaw.begin() + 320 * frame, alaw.begin() + 320 * (frame + 1));
                if (frame == 9)
                    silences.push_back({placed.size() * 2, 5 * 640});
                ASSERT_EQ(Feed(engine, Audio(kT0 + 40 * frame, 1, payload)), WRITE_STATUS_WRITTEN);
                placed.insert(placed.end(), payload.begin(), payload.end());
            }
        }
        path = engine.CurrentPath();
    }

    const std::string probe = Probe(path);
    const std::string codecName = h264 ? "h264" : "mjpeg";
    EXPECT_NE(probe.find("codec_name=" + codecName + "\ncodec_type=video\nwidth=" + std::to_string(c.width) +
                         "\nheight=" + std::to_string(c.height)),
              std::string::npos)
        << probe;
    EXPECT_NE(probe.find(c.rate33 ? "r_frame_rate=30000/1001" : "r_frame_rate=25/1"), std::string::npos) << probe;

    // The timestamps count slots of the frame clock, so the expected list runs from 0 to 6 and
    // goes on at 8: the picture left out shows as a jump and does not pull the later ones forward.
    const std::vector<cliptest::copied_packet> read = cliptest::CopiedVideoPackets(path);
    std::vector<std::string> md5s;
    std::vector<int64_t> pts;
    for (const cliptest::copied_packet &p : read) {
        md5s.push_back(p.md5);
        pts.push_back(p.pts);
    }
    EXPECT_EQ(md5s, sent) << "the payloads, unchanged and in order";
    EXPECT_EQ(pts, slots) << "each picture at its slot of the frame clock";

    if (!c.sound) {
        // A clip without sound has no sound stream, not an empty one.
        EXPECT_EQ(probe.find("codec_type=audio"), std::string::npos) << probe;
        return;
    }
    EXPECT_NE(probe.find("codec_name=pcm_s16le\ncodec_type=audio\nsample_rate=8000\nchannels=1"), std::string::npos)
        << probe;
    // Python's audioop serves as a second, independent A-law decoder, so the expected samples do
    // not come from the code under test.
    Bytes expected = audiotest::Audioop("out(audioop.alaw2lin(IN[0], 2))", {placed}).at(0);
    // The offsets refer to the PCM before any silence is put in. Going from the last gap to the
    // first keeps the earlier offsets valid.
    for (auto it = silences.rbegin(); it != silences.rend(); ++it)
        expected.insert(expected.begin() + std::ptrdiff_t(it->first), it->second, 0);
    EXPECT_EQ(DecodedSound(path), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, AviExport,
    ::testing::Values(export_case{"H264At25", videotest::Codec::H264, 352, 288, false, false},
                      export_case{"H264At30000Over1001", videotest::Codec::H264, 320, 240, true, false},
                      export_case{"Mjpeg", videotest::Codec::MJPEG, 320, 240, false, false},
                      export_case{"H264WithG711", videotest::Codec::H264, 176, 144, false, true}),
    [](const ::testing::TestParamInfo<export_case> &info) { return std::string(info.param.what); });

// The header states the format the sound was decoded to, and sound of
// another format is kept out of the file.
TEST(AviExportSound, TheHeaderStatesTheDecodedFormat)
{
    KIVO_REQUIRE_COMMANDS("ffmpeg", "ffprobe");
    kivotest::TempDir dir;
    // 1,280 bytes are 20 ms of 16-bit stereo at 16,000 Hz (64 bytes per millisecond), so the next
    // frame at kT0 + 20 joins without silence.
    Bytes pcm(1280);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = BYTE(i * 7);
    std::string path;
    {
        CWriteFileEngine engine(dir.File("cam"));
        ASSERT_EQ(Feed(engine, Key(kT0)), WRITE_STATUS_WRITTEN);
        ASSERT_EQ(Feed(engine, Audio(kT0, 0, pcm, 2, 16, 16000)), WRITE_STATUS_WRITTEN);
        // The first sound fixed the file's format at 16 kHz stereo. G.711 gives 8 kHz mono and the
        // next packet has one channel, so both are refused. They take no room on the time line
        // either: the matching frame at the same time follows without a gap.
        EXPECT_EQ(Feed(engine, Audio(kT0 + 20, 1, Bytes(160, 0xD5))), WRITE_STATUS_UNDECODABLE);
        EXPECT_EQ(Feed(engine, Audio(kT0 + 20, 0, pcm, 1, 16, 16000)), WRITE_STATUS_UNDECODABLE);
        ASSERT_EQ(Feed(engine, Audio(kT0 + 20, 0, pcm, 2, 16, 16000)), WRITE_STATUS_WRITTEN);
        path = engine.CurrentPath();
    }
    const walk w = Walk(path);
    EXPECT_EQ(w.facts.at("astrf"), "1 2 16000 64000 4 16 18");
    // The length of 640 counts sample frames, not bytes: two chunks of 1,280 bytes divided by 4
    // bytes per frame.
    EXPECT_EQ(w.facts.at("astrh"), "auds 00000000 0 0 0 0 4 64000 0 640 4 4294967295 4 0 0 0 0");
    EXPECT_EQ(w.AudioSizes(), std::vector<uint32_t>({1280, 1280}));
    const std::string probe = Probe(path);
    EXPECT_NE(probe.find("sample_rate=16000\nchannels=2"), std::string::npos) << probe;
    Bytes twice = pcm;
    twice.insert(twice.end(), pcm.begin(), pcm.end());
    EXPECT_EQ(DecodedSound(path), twice);
}

// A payload that decodes to more than one frame's 4,096 bytes of PCM.
TEST(AviExportSound, ALargeSoundFrameIsWrittenWhole)
{
    KIVO_REQUIRE_COMMANDS("python3");
    kivotest::TempDir dir;
    // Stepping by 13, an odd number, runs through all 256 byte values, so the whole A-law table is
    // compared.
    Bytes alaw(3000);
    for (size_t i = 0; i < alaw.size(); ++i)
        alaw[i] = BYTE(i * 13);
    std::string path;
    {
        CWriteFileEngine engine(dir.File("cam"));
        ASSERT_EQ(Feed(engine, Key(kT0)), WRITE_STATUS_WRITTEN);
        ASSERT_EQ(Feed(engine, Audio(kT0, 1, alaw)), WRITE_STATUS_WRITTEN);
        path = engine.CurrentPath();
    }
    const walk w = Walk(path);
    ASSERT_EQ(w.AudioSizes(), std::vector<uint32_t>{6000});
    const Bytes file = videotest::ReadFile(path);
    const chunk &sound = w.chunks.at(1);
    // Chunk offsets count from the movi FOURCC at byte 2044, and 8 more bytes skip the chunk's own
    // head. Chunk 0 is the key frame, chunk 1 the sound.
    const Bytes written(file.begin() + 2044 + sound.offset + 8, file.begin() + 2044 + sound.offset + 8 + 6000);
    EXPECT_EQ(written, audiotest::Audioop("out(audioop.alaw2lin(IN[0], 2))", {alaw}).at(0));
}

// Framed ADPCM gives four bytes of PCM per coded byte, the most of any
// codec: eight blocks of 200 coded bytes decode to 6,400 bytes.
TEST(AviExportSound, ADpcmFrameDecodesToFourBytesPerCodedByte)
{
    KIVO_REQUIRE_COMMANDS("python3");
    kivotest::TempDir dir;
    Bytes payload;
    // Each block is an 8-byte head and 200 coded bytes. Bytes 4 and 5 hold the starting sample,
    // byte 6 the step index; both differ from block to block, so a decoder that carried its state
    // over from the block before would give other samples.
    for (int block = 0; block < 8; ++block) {
        const Bytes head = {0x00, 0x01, 102, 0, BYTE(block * 16), BYTE(block), BYTE(block * 5), 0};
        payload.insert(payload.end(), head.begin(), head.end());
        for (int i = 0; i < 200; ++i)
            payload.push_back(BYTE(i * 29 + block));
    }
    std::string path;
    {
        CWriteFileEngine engine(dir.File("cam"));
        ASSERT_EQ(Feed(engine, Key(kT0)), WRITE_STATUS_WRITTEN);
        ASSERT_EQ(Feed(engine, Audio(kT0, 2, payload)), WRITE_STATUS_WRITTEN);
        path = engine.CurrentPath();
    }
    const walk w = Walk(path);
    ASSERT_EQ(w.AudioSizes(), std::vector<uint32_t>{6400});
    const Bytes file = videotest::ReadFile(path);
    const uint32_t at = 2044 + w.chunks.at(1).offset + 8;
    const Bytes written(file.begin() + at, file.begin() + at + 6400);
    // Cuts the payload into its 208-byte blocks and decodes each from the state in its own head.
    // 200 bytes hold 400 four-bit codes, which make 800 bytes of PCM, and eight blocks make 6,400.
    const std::string script = "pcm = b''\n"
                               "for k in range(8):\n"
                               "    b = IN[0][208 * k:208 * (k + 1)]\n"
                               "    state = (struct.unpack('<h', b[4:6])[0], b[6])\n"
                               "    pcm += audioop.adpcm2lin(b[8:], 2, state)[0]\n"
                               "out(pcm)";
    EXPECT_EQ(written, audiotest::Audioop(script, {payload}).at(0));
}

} // namespace avi_export_test
