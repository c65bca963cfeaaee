// The codecs against Python's audioop, which implements the same standard
// G.711 and IMA ADPCM; expected bytes are made at test time.
#include "common/share_manager.h"
#include "mediaplay/audio/audio_decoders.h"
#include "mediaplay/audio/audio_encoders.h"
#include "audioop_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace audio_codec_test {

namespace {

using audiotest::Audioop;
using Bytes = audiotest::Bytes;

// Copies the samples in the machine's byte order, which is also the order audioop uses for 16-bit
// samples.
Bytes FromSamples(const std::vector<short> &pcm)
{
    Bytes b(pcm.size() * 2);
    std::memcpy(b.data(), pcm.data(), b.size());
    return b;
}

// Inputs for the table: silence, extremes, tones, steps and noise.
std::vector<std::vector<short>> SignalTable()
{
    // The order of the signals matters to the tests: the round trip takes the tone at index 3, and
    // the running-state test encodes the table in groups of three, 0 to 2, 3 to 5 and 6 to 7.
    std::vector<std::vector<short>> table;
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 rng(2024);
    auto make = [&](auto fn) {
        std::vector<short> s(320);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = short(fn(int(i)));
        table.push_back(s);
    };
    make([](int) { return 0; });
    // Full-scale jumps at each sample are the hardest input for ADPCM, whose step size has to grow
    // before it can follow.
    make([](int i) { return i % 2 ? 32767 : -32768; });
    make([](int i) { return i < 160 ? -32768 : 32767; });
    make([](int i) { return 12000 * std::sin(i * 0.07); });
    make([](int i) { return 32767 * std::sin(i * 0.9); });
    // A square wave that changes sign every 20 samples: samples 0 to 19 are -3000, 20 to 39 are
    // 3000.
    make([](int i) { return (i / 20 % 2) ? 3000 : -3000; });
    make([&](int) { return short(rng()); });
    // Quiet noise from -32 to 31, beside the full-range noise of the line above.
    make([&](int) { return int(rng() % 64) - 32; });
    return table;
}

// Collects the asserts raised while it exists, so a test declares it just before the calls whose
// reports it counts. Messages and errors are ignored and do not disturb the count.
struct ReportLog : CShareLogSink {
    struct Entry {
        std::string text, file;
        int line;
    };
    ReportLog() { CShareManager::Instance().AddLogSink(this); }
    // The manager is a singleton that outlives the test; without the removal it would go on
    // calling a destroyed sink.
    ~ReportLog() override { CShareManager::Instance().RemoveLogSink(this); }
    void OnAssert(const char *text, const char *, const char *file, int line) override
    {
        // Text and file are copied into strings, so an entry can be compared after the caller's
        // buffers are gone.
        asserts.push_back({text, file, line});
    }
    void OnMessage(const char *, const char *, const char *, int) override {}
    void OnError(const char *, const char *, const char *, int) override {}
    std::vector<Entry> asserts;
};

// Runs one decode and returns the PCM as bytes, ready to compare with audioop's output. It expects
// true even for damaged payloads, which the decoders report but do not refuse. The capacity is in
// bytes: 512 gives 256 samples and 8 guards.
Bytes Decode(CAudioDecoderBase &dec, const Bytes &payload, size_t pcmCapacity, int *outLen = nullptr)
{
    std::vector<short> pcm(pcmCapacity / 2 + 8, 0x5A5A); // guard samples past the capacity
    int len = -1;
    EXPECT_TRUE(dec.Decode(payload.data(), int(payload.size()), pcm.data(), &len));
    for (size_t i = pcmCapacity / 2; i < pcm.size(); ++i)
        EXPECT_EQ(pcm[i], 0x5A5A) << "written past the PCM bound";
    if (outLen)
        *outLen = len;
    const BYTE *bytes = reinterpret_cast<const BYTE *>(pcm.data());
    // A length left at -1 gives an empty result instead of an invalid range; outLen still receives
    // the raw value.
    return Bytes(bytes, bytes + std::max(len, 0));
}

Bytes Encode(CAudioEncoderBase &enc, const std::vector<short> &pcm)
{
    // The coded forms tested here are no longer than the PCM apart from a block header of 4 or 8
    // bytes, so 16 spare bytes are enough.
    Bytes out(pcm.size() * 2 + 16);
    int len = -1;
    EXPECT_TRUE(enc.Encode(pcm.data(), int(pcm.size() * 2), out.data(), &len));
    out.resize(size_t(std::max(len, 0)));
    return out;
}

Bytes G711Block(const Bytes &coded)
{
    // The third byte counts the coded data in 16-bit words, without the header: 160 bytes give 80.
    // With the high byte fixed at 0 the helper suits blocks of an even size up to 510 bytes.
    Bytes b = {0x00, 0x01, BYTE(coded.size() / 2), 0x00};
    b.insert(b.end(), coded.begin(), coded.end());
    return b;
}

Bytes AdpcmBlock(const Bytes &coded, short predicted, int index)
{
    // Unlike the G.711 count, this one includes the 4 bytes of decoder state: 160 coded bytes give
    // (160 + 4) / 2 = 82 words.
    WORD words = WORD((coded.size() + 4) / 2);
    // The starting sample is stored low byte first, so -1234, which is 0xFB2E, becomes 2E FB. The
    // step index and a zero byte complete the 8-byte header.
    Bytes b = {0x00, 0x01, BYTE(words), BYTE(words >> 8), BYTE(predicted), BYTE(WORD(predicted) >> 8),
               BYTE(index), 0x00};
    b.insert(b.end(), coded.begin(), coded.end());
    return b;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Despite the name these are pseudo-random bytes, not a counting range; the same seed gives the
// same bytes.
Bytes Range(size_t n, int seed)
{
    Bytes b(n);
    std::mt19937 rng(seed);
    for (auto &x : b)
        x = BYTE(rng());
    return b;
}

} // namespace

// Every coded byte, expanded by the plain and the framed decoders.
TEST(AudioDecoders, G711ExpansionMatchesAudioopForEveryByte)
{
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = BYTE(i);
    // Each out() in the script adds one entry to the result, so expected[0] is the A-law expansion
    // and expected[1] the µ-law one.
    auto expected = Audioop("out(audioop.alaw2lin(IN[0], 2)); out(audioop.ulaw2lin(IN[0], 2))", {all});
    ASSERT_EQ(expected.size(), 2u);
    CG711AAudioDecoder alaw;
    CG711UAudioDecoder ulaw;
    EXPECT_EQ(Decode(alaw, all, 512), expected[0]);
    EXPECT_EQ(Decode(ulaw, all, 512), expected[1]);

    // The same bytes in blocks of 2, 254, 0 and 0 coded bytes.
    Bytes framed = Concat({G711Block(Bytes(all.begin(), all.begin() + 2)), G711Block(Bytes(all.begin() + 2, all.end())),
                           G711Block({}), G711Block({})});
    CFramedG711AAudioDecoder framedA;
    CFramedG711UAudioDecoder framedU;
    EXPECT_EQ(Decode(framedA, framed, 2 * framed.size()), expected[0]);
    EXPECT_EQ(Decode(framedU, framed, 2 * framed.size()), expected[1]);
}

TEST(AudioDecoders, G711EdgeValues)
{
    // A-law has no zero: its smallest values are 8 and -8. µ-law does have one, at 0xFF, and 0x80
    // is its largest positive sample.
    struct Case {
        bool alaw;
        BYTE coded;
        short sample;
    } cases[] = {{true, 0xD5, 8}, {true, 0x55, -8}, {false, 0xFF, 0}, {false, 0x80, 32124}};
    for (const Case &c : cases) {
        // The cast gives both branches of the conditional the same pointer type, which it needs to
        // compile.
        std::unique_ptr<CAudioDecoderBase> dec(c.alaw ? static_cast<CAudioDecoderBase *>(new CG711AAudioDecoder)
                                                      : new CG711UAudioDecoder);
        short pcm = 0;
        int len = 0;
        EXPECT_TRUE(dec->Decode(&c.coded, 1, &pcm, &len));
        EXPECT_EQ(len, 2);
        EXPECT_EQ(pcm, c.sample) << int(c.coded);
    }
}

TEST(AudioDecoders, TwoFramedAlawBlocksGive640Bytes)
{
    Bytes payload = Concat({G711Block(Range(160, 1)), G711Block(Range(160, 2))});
    // Two blocks of 4 + 160 bytes. The headers make no sound, so the 320 coded bytes expand to 640
    // although the buffer has room for 656.
    ASSERT_EQ(payload.size(), 328u);
    CFramedG711AAudioDecoder dec;
    int len = 0;
    Decode(dec, payload, 656, &len);
    EXPECT_EQ(len, 640);
}

// Every 16-bit sample, compressed by the plain and the framed encoders.
TEST(AudioEncoders, G711CompressionMatchesAudioopForEverySample)
{
    // Sample s stands at index s + 32768, which is how the frame around zero is picked out below.
    std::vector<short> all(65536);
    for (int i = 0; i < 65536; ++i)
        all[i] = short(i - 32768);
    auto expected = Audioop("out(audioop.lin2alaw(IN[0], 2)); out(audioop.lin2ulaw(IN[0], 2))", {FromSamples(all)});
    ASSERT_EQ(expected.size(), 2u);
    CG711AAudioEncoder alaw(640);
    CG711UAudioEncoder ulaw(640);
    // All 131072 bytes go in with one call: the frame size of 640 given to the constructor does
    // not limit a direct Encode.
    EXPECT_EQ(Encode(alaw, all), expected[0]);
    EXPECT_EQ(Encode(ulaw, all), expected[1]);

    CFramedG711AAudioEncoder framedA(640);
    CFramedG711UAudioEncoder framedU(640);
    // Samples -160 to 159 make 320 coded bytes, a count of 160 words, which still fits the
    // header's single count byte.
    std::vector<short> frame(all.begin() + 32768 - 160, all.begin() + 32768 + 160); // around zero
    EXPECT_EQ(Encode(framedA, frame), G711Block(Bytes(expected[0].begin() + 32768 - 160, expected[0].begin() + 32768 + 160)));
    EXPECT_EQ(Encode(framedU, frame), G711Block(Bytes(expected[1].begin() + 32768 - 160, expected[1].begin() + 32768 + 160)));
}

// Plain ADPCM keeps its state from call to call; the framed decoder takes it
// from each block, including the extreme states.
TEST(AudioDecoders, AdpcmMatchesAudioop)
{
    // Each ADPCM byte holds two samples, so the 97 bytes of b decode to 388 bytes of PCM. The odd
    // size checks that a call need not hold whole words.
    Bytes a = Range(160, 3), b = Range(97, 4), c = Range(60, 5), d = Range(2, 6);
    auto expected = Audioop(R"(
r, s = audioop.adpcm2lin(IN[0], 2, None); out(r)
r, s = audioop.adpcm2lin(IN[1], 2, s); out(r)
out(audioop.adpcm2lin(IN[0], 2, (0, 0))[0] + audioop.adpcm2lin(IN[2], 2, (-32768, 88))[0]
    + audioop.adpcm2lin(IN[3], 2, (32767, 0))[0] + audioop.adpcm2lin(IN[2], 2, (-1234, 41))[0])
)",
                            {a, b, c, d});
    ASSERT_EQ(expected.size(), 3u);
    CADPCMAudioDecoder plain;
    // These two calls belong in this order: b is expected to start from the state that a leaves
    // behind, as in the script.
    EXPECT_EQ(Decode(plain, a, 4 * a.size()), expected[0]);
    EXPECT_EQ(Decode(plain, b, 4 * b.size()), expected[1]);

    // The blocks start from both ends of the sample range and of the step table, 0 and 88,
    // whatever state the block before ended in. The last one holds its state and no data, and must
    // add nothing and raise no report.
    Bytes framed = Concat({AdpcmBlock(a, 0, 0), AdpcmBlock(c, -32768, 88), AdpcmBlock(d, 32767, 0),
                           AdpcmBlock(c, -1234, 41), AdpcmBlock({}, 77, 3)});
    CFramedADPCMDVI4AudioDecoder dec;
    ReportLog log;
    EXPECT_EQ(Decode(dec, framed, 4 * framed.size()), expected[2]);
    EXPECT_TRUE(log.asserts.empty());
}

// Three frames in a row over the table of signals: the encoders' state runs
// on, and each framed block's header carries the state it starts from.
TEST(AudioEncoders, AdpcmMatchesAudioopWithRunningState)
{
    std::vector<std::vector<short>> table = SignalTable();
    std::vector<Bytes> inputs;
    for (const auto &s : table)
        inputs.push_back(FromSamples(s));
    // The state is packed before the frame is coded, so a header describes where its block starts,
    // not where it ends. The first frame of each group starts from (0, 0).
    auto expected = Audioop(R"(
for i in range(0, len(IN), 3):
    s = None
    for f in IN[i:i + 3]:
        before = s or (0, 0)
        r, s = audioop.lin2adpcm(f, 2, s)
        out(struct.pack('<BBHhH', 0, 1, (len(r) + 4) // 2, before[0], before[1]) + r)
)",
                            inputs);
    ASSERT_EQ(expected.size(), table.size());
    for (size_t i = 0; i < table.size(); i += 3) {
        // New encoders for each group match the script, which resets its state every three frames;
        // within a group the same encoder must be used throughout.
        CFramedADPCMDVI4AudioEncoder framed(640);
        CADPCMAudioEncoder plain(640);
        for (size_t f = i; f < std::min(i + 3, table.size()); ++f) {
            SCOPED_TRACE("signal " + std::to_string(f));
            EXPECT_EQ(Encode(framed, table[f]), expected[f]);
            // Without the 8 header bytes, a framed block must equal the plain encoder's output for
            // the same frame.
            EXPECT_EQ(Encode(plain, table[f]), Bytes(expected[f].begin() + 8, expected[f].end()));
        }
    }
}

TEST(AudioEncoders, FramedAdpcmRoundTripsThroughTheFramedDecoder)
{
    std::vector<short> tone = SignalTable()[3];
    CFramedADPCMDVI4AudioEncoder enc(640);
    // The second block starts from the state the first left, so the two together must decode like
    // one stream of the doubled tone.
    Bytes first = Encode(enc, tone), second = Encode(enc, tone);
    Bytes payload = Concat({first, second});
    auto expected = Audioop("out(audioop.adpcm2lin(audioop.lin2adpcm(IN[0] + IN[0], 2, None)[0], 2, None)[0])",
                            {FromSamples(tone)});
    CFramedADPCMDVI4AudioDecoder dec;
    EXPECT_EQ(Decode(dec, payload, 4 * payload.size()), expected.at(0));
}

// A block that announces more bytes than remain is decoded only up to the
// payload's end, and the payload is reported; so are a header cut short, an
// ADPCM count too small for its own state and a step index beyond the table.
TEST(AudioDecoders, DamagedFramedPayloadsStopAtTheirEndAndReport)
{
    Bytes coded = Range(120, 8);
    Bytes full = G711Block(Range(100, 9));
    struct Case {
        const char *what;
        // Made with new in the table and taken over by a unique_ptr in the loop.
        CAudioDecoderBase *dec;
        Bytes payload;
        size_t cut; // bytes missing at the payload's end
        // A G.711 byte gives 2 bytes of PCM and an ADPCM byte 4. A cut of 20 leaves 100 of the
        // last block's 120 bytes: 200 + 2 * 100 = 400 for A-law, 480 + 4 * 100 = 880 for ADPCM. A
        // count of 1 announces 2 bytes, less than the 4 of state, so decoding stops there and the
        // 120 bytes behind it give nothing.
        int pcmBytes;
    } cases[] = {
        {"A-law, last block cut", new CFramedG711AAudioDecoder, Concat({full, G711Block(coded)}), 20, 200 + 2 * 100},
        {"µ-law, last block cut", new CFramedG711UAudioDecoder, Concat({full, G711Block(coded)}), 20, 200 + 2 * 100},
        {"µ-law, header cut", new CFramedG711UAudioDecoder, Concat({full, Bytes{0x00, 0x01, 0x10}}), 0, 200},
        {"ADPCM, last block cut", new CFramedADPCMDVI4AudioDecoder,
         Concat({AdpcmBlock(coded, 5, 5), AdpcmBlock(coded, 5, 5)}), 20, 480 + 4 * 100},
        {"ADPCM, count 1", new CFramedADPCMDVI4AudioDecoder,
         Concat({AdpcmBlock(coded, 5, 5), Bytes{0, 1, 1, 0, 0, 0, 0, 0}, coded}), 0, 480},
        {"ADPCM, count 0", new CFramedADPCMDVI4AudioDecoder, Concat({Bytes{0, 1, 0, 0, 0, 0, 0, 0}, coded}), 0, 0},
        {"ADPCM, header cut", new CFramedADPCMDVI4AudioDecoder, Concat({AdpcmBlock(coded, 5, 5), Bytes{0, 1, 9}}),
         0, 480},
        {"ADPCM, step index 89", new CFramedADPCMDVI4AudioDecoder, AdpcmBlock(coded, 0, 89), 0, 0},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CAudioDecoderBase> dec(c.dec);
        // Cut after the blocks are built, so the last header still announces the full size.
        c.payload.resize(c.payload.size() - c.cut);
        ReportLog log;
        int len = -1;
        Bytes pcm = Decode(*dec, c.payload, 4 * c.payload.size(), &len);
        EXPECT_EQ(len, c.pcmBytes);
        // One report per payload, however much of it was lost.
        EXPECT_EQ(log.asserts.size(), 1u);
    }
}

TEST(AudioDecoders, CutBlockKeepsTheSoundThatIsThere)
{
    Bytes coded = Range(160, 10);
    Bytes payload = G711Block(coded);
    payload.resize(payload.size() - 60);
    // 60 of the 160 coded bytes are missing; the 100 that remain must decode exactly as they would
    // on their own, to 200 bytes.
    auto expected = Audioop("out(audioop.alaw2lin(IN[0], 2))", {Bytes(coded.begin(), coded.end() - 60)});
    CFramedG711AAudioDecoder dec;
    ReportLog log;
    EXPECT_EQ(Decode(dec, payload, 2 * payload.size()), expected.at(0));
    EXPECT_EQ(log.asserts.size(), 1u);
}

TEST(AudioDecoders, MissingInputIsReported)
{
    CPCMAudioDecoder pcmDec;
    CG711AAudioDecoder alaw;
    ReportLog log;
    short pcm[4] = {};
    BYTE data[4] = {1, 2, 3, 4};
    int len = -1;
    EXPECT_FALSE(alaw.Decode(nullptr, 4, pcm, &len));
    EXPECT_EQ(len, 0);
    EXPECT_FALSE(alaw.Decode(data, 4, nullptr, &len));
    // Empty input differs from a missing pointer: the call succeeds with a length of 0, yet it is
    // reported too, which makes the third assert.
    EXPECT_TRUE(pcmDec.Decode(data, 0, pcm, &len));
    EXPECT_EQ(len, 0);
    EXPECT_EQ(log.asserts.size(), 3u);
    EXPECT_TRUE(pcmDec.Decode(data, 4, pcm, &len));
    EXPECT_EQ(len, 4);
    // PCM passes through the decoder unchanged.
    EXPECT_EQ(std::memcmp(pcm, data, 4), 0);
}

TEST(AudioDecoders, FormatBlocksFromTheExtension)
{
    // reserved, channels 2, format, 16 bits, reserved, 16000 per second
    const BYTE ext[12] = {0, 2, 2, 0, 16, 0, 0, 0, 0x80, 0x3E, 0, 0};
    // Codes 0 and 2 take the rate from the extension, whose bytes 80 3E are 0x3E80 = 16000 with
    // the low byte first. The other codes give 8000 although they are handed the same extension.
    struct Case {
        DWORD code;
        audio_format_block block;
    } cases[] = {{0, {1, 0, 2, 16, 16000}}, {2, {1, 0, 2, 16, 16000}}, {1, {1, 0, 2, 16, 8000}},
                 {3, {1, 0, 2, 16, 8000}},  {6, {1, 0, 2, 16, 8000}},  {7, {1, 0, 2, 16, 8000}}};
    for (const Case &c : cases) {
        std::unique_ptr<CAudioDecoderBase> dec(CreateAudioDecoder(c.code));
        ASSERT_TRUE(dec);
        audio_format_block block{};
        EXPECT_TRUE(dec->GetFormat(ext, &block));
        EXPECT_EQ(std::memcmp(&block, &c.block, sizeof(block)), 0) << c.code;
    }
}

TEST(AudioFactories, CodesWithoutCodecAreReported)
{
    ReportLog log;
    for (DWORD code : {4u, 5u, 8u, 255u}) {
        EXPECT_EQ(CreateAudioDecoder(code), nullptr);
        EXPECT_EQ(CreateAudioEncoder(code), nullptr);
    }
    // Four codes through two factories make eight reports, alternating between decoder and
    // encoder, so entries 0 and 1 both belong to code 4.
    ASSERT_EQ(log.asserts.size(), 8u);
    // The whole text is compared, final newline included, and so are the file name and line passed
    // with it; a change to any of them in the factories must be made here as well.
    EXPECT_EQ(log.asserts[0].text, "MediaPlay创建音频解码器失败: dwAudioFormat = 4\n");
    EXPECT_EQ(log.asserts[0].file, "MediaDecoder\\DecoderFactory");
    EXPECT_EQ(log.asserts[0].line, 58);
    EXPECT_EQ(log.asserts[1].text, "MediaPlay创建音频编码器失败: dwAudioFormat = 4\n");
    EXPECT_EQ(log.asserts[1].file, "MediaEncoder\\EncoderFactory");
    EXPECT_EQ(log.asserts[1].line, 55);
}

TEST(AudioFactories, EncoderFormatsAndFrameSizes)
{
    // In each row the fourth number is the rate times the fifth, as in 16000 * 2 = 32000. The
    // frame size counts 16-bit input samples: 1280 bytes at 16 kHz and 640 at 8 kHz both last 40
    // ms.
    struct Case {
        DWORD code;
        audio_encode_format format;
        int frameSize;
    } cases[] = {
        {0, {0, 1, 16000, 32000, 2, 16, 18}, 1280}, {1, {1, 1, 8000, 8000, 1, 8, 18}, 640},
        {2, {2, 1, 8000, 16000, 2, 16, 18}, 640},   {3, {3, 1, 8000, 8000, 1, 8, 18}, 640},
        {6, {6, 1, 8000, 8000, 1, 8, 18}, 640},     {7, {7, 1, 8000, 8000, 1, 8, 18}, 640},
    };
    for (const Case &c : cases) {
        std::unique_ptr<CAudioEncoderBase> enc(CreateAudioEncoder(c.code));
        ASSERT_TRUE(enc);
        audio_encode_format format{};
        EXPECT_TRUE(enc->GetFormat(&format));
        EXPECT_EQ(std::memcmp(&format, &c.format, sizeof(format)), 0) << c.code;
        EXPECT_EQ(enc->FrameSize(), c.frameSize);
    }
}

TEST(AudioEncoders, FeedDropsEveryOddSampleExceptForPcm)
{
    // The samples rise by 37 each time, from -9000 to 14643, so keeping the wrong one of a pair
    // would show.
    std::vector<short> pcm16k(640);
    for (size_t i = 0; i < pcm16k.size(); ++i)
        pcm16k[i] = short(i * 37 - 9000);
    Bytes input = FromSamples(pcm16k);

    std::unique_ptr<CAudioEncoderBase> g711(CreateAudioEncoder(AUDIO_FORMAT_G711A));
    // Feed returns the input bytes it took, not those it stored: 1280 are used up, while the frame
    // holds 640 after every second sample is dropped.
    EXPECT_EQ(g711->Feed(input.data(), 1280), 1280);
    EXPECT_EQ(g711->FrameFill(), 640);
    for (int i = 0; i < 320; ++i)
        ASSERT_EQ(g711->FrameData()[i], pcm16k[2 * i]) << i;

    std::unique_ptr<CAudioEncoderBase> pcm(CreateAudioEncoder(AUDIO_FORMAT_PCM));
    EXPECT_EQ(pcm->Feed(input.data(), 1000), 1000);
    EXPECT_EQ(pcm->Feed(input.data() + 1000, 280), 280);
    EXPECT_EQ(std::memcmp(pcm->FrameData(), input.data(), 1280), 0);

    // A full buffer takes nothing more and is reported.
    ReportLog log;
    // Both frames are full from the calls above, so neither encoder takes the 4 bytes, and each
    // adds one report.
    EXPECT_EQ(g711->Feed(input.data(), 4), 0);
    EXPECT_EQ(pcm->Feed(input.data(), 4), 0);
    EXPECT_EQ(log.asserts.size(), 2u);
    // Emptying the frame makes room again: 600 input bytes are taken and 300 of them kept.
    g711->EmptyFrame();
    EXPECT_EQ(g711->Feed(input.data(), 600), 600);
    EXPECT_EQ(g711->FrameFill(), 300);
}

} // namespace audio_codec_test
