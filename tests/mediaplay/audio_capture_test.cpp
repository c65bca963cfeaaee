// Sound capture: blocks read through ALSA's file plugin and encoded for
// every registered format, starts and stops from two threads, the
// microphone choice, and the frame-by-frame encoding.
#include "audioop_support.h"
#include "decode_support.h"
#include "mediaplay/sound/audio_capture.h"
#include "sound_fakes.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace audio_capture_test {

namespace {

using audiotest::Bytes;
using decodetest::AssertCounter;
using namespace std::chrono_literals;

// The chunks one registration received.
struct Collector {
    // Guards chunks, because Receive appends on a thread of the capture manager while the test
    // polls Count from its own.
    std::mutex lock;
    std::vector<Bytes> chunks;
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return chunks.size();
    }
    static void Receive(int, BYTE *data, int len, void *user)
    {
        // The user pointer handed to StartCapture leads back to the collector, so one static
        // function serves several registrations. The bytes are copied, so a chunk does not depend
        // on the buffer once the callback has returned.
        auto *c = static_cast<Collector *>(user);
        std::lock_guard<std::mutex> guard(c->lock);
        c->chunks.emplace_back(data, data + len);
    }
};

// A capture PCM that reads its sound from infile.
std::string WriteCaptureConfig(const kivotest::TempDir &dir, const std::string &infile)
{
    // The file plugin takes what is read from infile instead of from its null slave, so no sound
    // card is needed; what it writes out goes to /dev/null.
    std::string path = dir.File("asound.conf");
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // configuration is complete on disk before the path is returned.
    std::ofstream(path) << "pcm.kivocapture {\n"
                        << "    type file\n"
                        << "    slave { pcm { type null } }\n"
                        << "    file \"/dev/null\"\n"
                        << "    infile \"" << infile << "\"\n"
                        << "    format \"raw\"\n"
                        << "}\n";
    return path;
}

TEST(SoundCaptureFile, EveryRegistrationGetsItsEncodingOfEachBlock)
{
    KIVO_REQUIRE_COMMANDS("python3");
    constexpr int kBlocks = 5;
    // Each block of 16 kHz sound; then its A-law and its µ-law encoding of
    // every second sample.
    std::vector<Bytes> oracle = audiotest::Audioop(
        "import math\n"
        "for k in range(5):\n"
        "    pcm = b''.join(struct.pack('<h', int(700 + 12000 * math.sin((k * 640 + i) * 0.031 * (k + 1))))\n"
        "                   for i in range(640))\n"
        "    half = b''.join(pcm[i:i + 2] for i in range(0, len(pcm), 4))\n"
        "    out(pcm)\n"
        "    out(audioop.lin2alaw(half, 2))\n"
        "    out(audioop.lin2ulaw(half, 2))\n");
    // Three outputs per block: oracle[3k] is the PCM, oracle[3k + 1] its A-law and oracle[3k + 2]
    // its µ-law bytes. Block 2, for example, uses entries 6, 7 and 8.
    ASSERT_EQ(oracle.size(), size_t(3 * kBlocks));

    // The sound comes through a pipe, one block per write, so the capture
    // reads nothing before both registrations stand.
    kivotest::TempDir dir;
    std::string fifo = dir.File("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading and writing does not wait for a peer on Linux, whereas a
    // write-only open would block here, with the reader not started yet. The open descriptor also
    // keeps the capture from meeting the end of the file before the blocks are written.
    int writer = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    CAudioCaptureManager manager(plat::AlsaSoundDevices("kivocapture", WriteCaptureConfig(dir, fifo)));
    Collector alaw, ulaw;
    ASSERT_TRUE(manager.StartCapture(1, AUDIO_FORMAT_G711A, Collector::Receive, &alaw));
    ASSERT_TRUE(manager.StartCapture(2, AUDIO_FORMAT_G711U, Collector::Receive, &ulaw));
    EXPECT_TRUE(manager.IsCapturing());
    // A block is 640 samples of 2 bytes, 1280 bytes in all. The five blocks make 6400 bytes, which
    // fit in a pipe's usual buffer, so the writes do not depend on how fast the capture reads.
    for (int k = 0; k < kBlocks; ++k)
        ASSERT_EQ(write(writer, oracle[3 * k].data(), oracle[3 * k].size()), ssize_t(kCaptureBlockBytes));
    EXPECT_TRUE(kivotest::WaitUntil([&] { return alaw.Count() >= kBlocks && ulaw.Count() >= kBlocks; }, 20s,
                                    "the encoded blocks"));
    // At the end of the pipe's sound the capture reads silence.
    close(writer);
    // The two ports share one running capture: stopping the first must leave it going for the
    // second, and stopping the last ends it. A further stop finds no registration for the port and
    // returns false.
    EXPECT_TRUE(manager.StopCapture(1));
    EXPECT_TRUE(manager.IsCapturing());
    EXPECT_TRUE(manager.StopCapture(2));
    EXPECT_FALSE(manager.IsCapturing());
    EXPECT_FALSE(manager.StopCapture(2));

    // Both threads are joined: the chunks stay as they are.
    for (int k = 0; k < kBlocks && k < int(alaw.Count()) && k < int(ulaw.Count()); ++k) {
        // Silence read after the close may have added chunks, so the first five alone are
        // compared. The loop is also bounded by both counts, which keeps a failed wait above from
        // indexing past the end.
        EXPECT_EQ(alaw.chunks[size_t(k)], oracle[3 * k + 1]) << "A-law block " << k;
        EXPECT_EQ(ulaw.chunks[size_t(k)], oracle[3 * k + 2]) << "µ-law block " << k;
    }
}

// Each thread owns one port, so its starts and stops must succeed however they fall between those
// of the other thread. That covers a start that arrives just as the other port's stop ends the
// shared capture.
TEST(SoundCaptureThreads, StartsAndStopsFromTwoThreads)
{
    CAudioCaptureManager manager(plat::AlsaSoundDevices("null"));
    Collector a, b;
    auto run = [&](int port, DWORD format, Collector *c) {
        for (int i = 0; i < 8; ++i) {
            EXPECT_TRUE(manager.StartCapture(port, format, Collector::Receive, c));
            EXPECT_TRUE(manager.StopCapture(port));
        }
    };
    std::thread one(run, 1, DWORD(AUDIO_FORMAT_G711A), &a);
    std::thread two(run, 2, DWORD(AUDIO_FORMAT_FRAMED_ADPCM_DVI4), &b);
    one.join();
    two.join();
    // Each of the sixteen starts was paired with a stop, so no registration is left to keep the
    // capture running.
    EXPECT_FALSE(manager.IsCapturing());
}

TEST(SoundCaptureFake, AFailedStartLeavesNothingAndTheNextStartTriesAgain)
{
    auto pcm = std::make_shared<soundtest::fake_pcm_state>();
    auto mixer = std::make_shared<soundtest::fake_mixer_state>();
    mixer->hasSources = true;
    // The first field marks a selector that holds one source at a time; the names and their
    // selected flags follow in the same order. Line is selected at the start, so a switch to Mic
    // can be seen.
    mixer->sources = {true, {"Line", "Mic"}, {true, false}};
    // The test never clears this error, yet expects the later start to open the device: the fake
    // spends it on a single open.
    pcm->openError = -ENODEV;
    CAudioCaptureManager manager(soundtest::FakeDevices(pcm, mixer));
    Collector c;
    {
        // The counter lives in its own scope so that it sees the reports of the failed start
        // alone.
        AssertCounter reports;
        EXPECT_FALSE(manager.StartCapture(1, AUDIO_FORMAT_G711A, Collector::Receive, &c));
        EXPECT_EQ(reports.count, 1);
    }
    EXPECT_FALSE(manager.IsCapturing());
    EXPECT_FALSE(manager.StopCapture(1)); // nothing stayed registered
    // An unknown format registers nothing either.
    EXPECT_FALSE(manager.StartCapture(1, 4, Collector::Receive, &c));
    // Still the one failed attempt: the unknown format was turned down before the device was
    // opened.
    EXPECT_EQ(pcm->opens, 1);

    // PCM is delivered at the capture's own rate. The device is asked for 16000 mono frames per
    // second in periods of 640, so a period lasts 40 ms and holds 1280 bytes.
    EXPECT_TRUE(manager.StartCapture(1, AUDIO_FORMAT_PCM, Collector::Receive, &c));
    EXPECT_EQ(pcm->opens, 2);
    EXPECT_EQ(pcm->params.rate, 16000u);
    EXPECT_EQ(pcm->params.channels, 1u);
    EXPECT_EQ(pcm->params.periodFrames, 640u);
    EXPECT_EQ(mixer->sources.selected, (std::vector<bool>{false, true}));
    // Silent blocks of 16 kHz PCM come out as they are.
    EXPECT_TRUE(kivotest::WaitUntil([&] { return c.Count() >= 2; }, 10s, "two captured blocks"));
    EXPECT_TRUE(manager.StopCapture(1));
    EXPECT_FALSE(pcm->open);
    std::lock_guard<std::mutex> guard(c.lock);
    // PCM neither drops samples nor adds a header, so a silent block arrives as the same number of
    // zero bytes.
    EXPECT_EQ(c.chunks[0], Bytes(kCaptureBlockBytes, 0));
}

TEST(SoundCaptureFake, ACaptureOpensOnceAndNeedsACallback)
{
    auto pcm = std::make_shared<soundtest::fake_pcm_state>();
    CAudioCapture capture(soundtest::FakeDevices(pcm));
    auto ignore = [](const BYTE *, int, void *) {};
    AssertCounter reports;
    // The missing callback is refused before the device is touched, which the count of zero opens
    // shows. The second refusal below comes from opening a capture that is already open; it leaves
    // the first open in place, so opens stays at 1 and the two refusals make two reports.
    EXPECT_FALSE(capture.Open(nullptr, nullptr));
    EXPECT_EQ(pcm->opens, 0);
    EXPECT_TRUE(capture.Open(ignore, nullptr));
    EXPECT_FALSE(capture.Open(ignore, nullptr));
    EXPECT_EQ(pcm->opens, 1);
    EXPECT_EQ(reports.count, 2);
    capture.Close();
    EXPECT_FALSE(capture.IsOpen());
    EXPECT_FALSE(pcm->open);
}

TEST(SoundCaptureFake, AtMostFiftyBlocksWaitWhileTheEncodingStands)
{
    auto pcm = std::make_shared<soundtest::fake_pcm_state>();
    // With a single block readable, the encode thread is sure to have taken it off the queue
    // before the others arrive. Were all 80 offered at once, the queue could fill before the first
    // block was taken, and the number delivered would vary.
    pcm->readLimit = 1; // the rest once the first block is held
    CAudioCaptureManager manager(soundtest::FakeDevices(pcm));
    // The first callback holds the encode thread until the device has given
    // all its blocks.
    struct Gate {
        std::mutex lock;
        std::condition_variable wake;
        bool open = false;
        int calls = 0;
    } gate;
    auto hold = [](int, BYTE *, int, void *user) {
        auto *g = static_cast<Gate *>(user);
        std::unique_lock<std::mutex> guard(g->lock);
        // Counting and waiting happen under the same lock. The wait releases it, so the test can
        // read calls and open the gate meanwhile. Later calls pass straight through, and the time
        // limit keeps a failed test from hanging in StopCapture.
        if (++g->calls == 1)
            g->wake.wait_for(guard, 20s, [&] { return g->open; });
    };
    AssertCounter reports;
    ASSERT_TRUE(manager.StartCapture(1, AUDIO_FORMAT_G711A, hold, &gate));
    // The capture thread changes reads while the test polls it, so the fake's own lock is taken
    // for each look; calls does the same with the gate's lock.
    auto reads = [&] {
        std::lock_guard<std::mutex> guard(pcm->lock);
        return pcm->reads;
    };
    auto calls = [&] {
        std::lock_guard<std::mutex> guard(gate.lock);
        return gate.calls;
    };
    ASSERT_TRUE(kivotest::WaitUntil([&] { return calls() == 1; }, 20s, "the first block held"));
    {
        std::lock_guard<std::mutex> guard(pcm->lock);
        pcm->readLimit = 80;
    }
    // The gate stays shut until the device has given all its blocks, so nothing leaves the queue
    // while it fills: 80 = 1 held + 50 waiting + 29 dropped.
    EXPECT_TRUE(kivotest::WaitUntil([&] { return reads() == 80; }, 20s, "80 blocks read"));
    {
        std::lock_guard<std::mutex> guard(gate.lock);
        gate.open = true;
    }
    gate.wake.notify_all();
    // The held block, then the fifty that waited; the other 29 were dropped
    // with one report.
    EXPECT_TRUE(kivotest::WaitUntil([&] { return calls() >= 51; }, 20s, "the waiting blocks"));
    EXPECT_TRUE(manager.StopCapture(1));
    // Checked again after the stop, since the wait above would also accept more than 51 calls.
    EXPECT_EQ(calls(), 51);
    EXPECT_EQ(reports.count, 1);
}

TEST(SoundCaptureMicrophone, SelectorsTakeOneMicrophoneSwitchesEvery)
{
    struct {
        // The flag in front tells a selector (true) from independent switches (false). A selector
        // ends with one microphone on and the other sources off; with switches, the microphones
        // are turned on and the rest keep their state, so Line and CD stay on in the third case.
        plat::capture_sources before;
        // The cases fix what counts as a microphone: "Front MIC" matches despite its capitals and
        // "Mic Boost" despite the added word, while "Line" and "CD" do not.
        bool found;
        std::vector<bool> after;
    } cases[] = {
        {{true, {"Line", "Mic", "Front Mic"}, {true, false, false}}, true, {false, true, false}},
        {{true, {"Front MIC", "Line"}, {false, true}}, true, {true, false}},
        {{false, {"Line", "Mic", "CD", "Rear Mic"}, {true, false, true, false}}, true, {true, true, true, true}},
        {{false, {"Line", "Mic Boost"}, {false, false}}, true, {false, true}},
        {{true, {"Line", "CD"}, {false, true}}, false, {false, true}},
        {{false, {"Line"}, {false}}, false, {false}},
    };
    for (auto &c : cases) {
        auto state = std::make_shared<soundtest::fake_mixer_state>();
        state->hasSources = true;
        state->sources = c.before;
        soundtest::FakeMixer mixer(state);
        EXPECT_EQ(CAudioCapture::SelectMicrophone(mixer), c.found) << c.before.items[0];
        EXPECT_EQ(state->sources.selected, c.after) << c.before.items[0];
        // The new selection is written in one call, and without a microphone nothing is written,
        // so the card's earlier choice survives.
        EXPECT_EQ(state->sets, c.found ? 1 : 0);
    }
    // A card without a capture-source control is left alone.
    auto none = std::make_shared<soundtest::fake_mixer_state>();
    // A microphone is listed here, but hasSources is not set as it was above, so the list must not
    // be used.
    none->sources = {true, {"Mic"}, {false}};
    soundtest::FakeMixer mixer(none);
    EXPECT_FALSE(CAudioCapture::SelectMicrophone(mixer));
    EXPECT_EQ(none->sets, 0);
}

// 16 kHz input in pieces; the oracle encodes the whole stream in frames.
TEST(SoundEncodeBlock, FillsTheFrameAcrossCallsAndReturnsWholeFrames)
{
    KIVO_REQUIRE_COMMANDS("python3");
    std::vector<Bytes> oracle = audiotest::Audioop(
        "import math\n"
        "pcm = b''.join(struct.pack('<h', int(15000 * math.sin(i * 0.013) + 300 * math.cos(i * 1.7))) for i in range(4 * 640))\n"
        "out(pcm)\n"
        "half = b''.join(pcm[i:i + 2] for i in range(0, len(pcm), 4))\n"
        "for f in range(4):\n"
        "    out(audioop.lin2alaw(half[f * 640:(f + 1) * 640], 2))\n");
    // One entry for the whole input of 5120 bytes, then four A-law frames. A frame is 640 bytes of
    // 8 kHz samples, which code to 320 bytes.
    ASSERT_EQ(oracle.size(), 5u);
    const Bytes &pcm = oracle[0];
    std::unique_ptr<CAudioEncoderBase> encoder(CreateAudioEncoder(AUDIO_FORMAT_G711A));
    Bytes out(2048);
    // Starts at -1 so that a length of 0 proves that the call wrote it.
    int len = -1;
    // 1000 bytes leave the frame short: nothing yet.
    EXPECT_FALSE(CAudioCaptureManager::EncodeBlock(encoder.get(), pcm.data(), 1000, out.data(), &len, 2048));
    EXPECT_EQ(len, 0);
    // 280 more complete the first frame exactly.
    EXPECT_TRUE(CAudioCaptureManager::EncodeBlock(encoder.get(), pcm.data() + 1000, 280, out.data(), &len, 2048));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + len), oracle[1]);
    // Two and a half frames: two come out, the half waits.
    EXPECT_TRUE(CAudioCaptureManager::EncodeBlock(encoder.get(), pcm.data() + 1280, 3200, out.data(), &len, 2048));
    // 3200 input bytes shrink to 1600, which is 640 + 640 + 320. Both finished frames are returned
    // back to back in one call.
    Bytes two = oracle[2];
    two.insert(two.end(), oracle[3].begin(), oracle[3].end());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + len), two);
    // The last 640 input bytes supply the 320 that the waiting half frame lacks, so no sample is
    // lost or repeated between calls.
    EXPECT_TRUE(CAudioCaptureManager::EncodeBlock(encoder.get(), pcm.data() + 4480, 640, out.data(), &len, 2048));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + len), oracle[4]);
}

TEST(SoundEncodeBlock, OutputRoomAndArgumentsAreChecked)
{
    std::unique_ptr<CAudioEncoderBase> encoder(CreateAudioEncoder(AUDIO_FORMAT_PCM)); // 1280-byte frames
    Bytes pcm(1280, 1), out(2048);
    int len = -1;
    AssertCounter reports;
    // The coded frame might need 1288 bytes.
    EXPECT_FALSE(CAudioCaptureManager::EncodeBlock(encoder.get(), pcm.data(), 1280, out.data(), &len, 1287));
    // The room needed is judged as the 1280-byte frame plus 8, so 1287 is one byte short and 1288
    // below is just enough. The refusal leaves the frame in the encoder.
    EXPECT_EQ(len, 0);
    EXPECT_EQ(reports.count, 1);
    // The full frame waits and comes out with the next call.
    EXPECT_TRUE(CAudioCaptureManager::EncodeBlock(encoder.get(), pcm.data(), 2, out.data(), &len, 1288));
    EXPECT_EQ(len, 1280);
    // Each call leaves out one pointer in turn: the encoder, the input, the output and the length.
    EXPECT_FALSE(CAudioCaptureManager::EncodeBlock(nullptr, pcm.data(), 2, out.data(), &len, 2048));
    EXPECT_FALSE(CAudioCaptureManager::EncodeBlock(encoder.get(), nullptr, 2, out.data(), &len, 2048));
    EXPECT_FALSE(CAudioCaptureManager::EncodeBlock(encoder.get(), pcm.data(), 2, nullptr, &len, 2048));
    EXPECT_FALSE(CAudioCaptureManager::EncodeBlock(encoder.get(), pcm.data(), 2, out.data(), nullptr, 2048));
}

TEST(SoundPortEncoders, OnePerPortForAFormatWithAnEncoder)
{
    CAudioCaptureManager manager(soundtest::FakeDevices(std::make_shared<soundtest::fake_pcm_state>()));
    Bytes pcm(1280, 0), out(2048);
    int len = -1;
    // No encoder was added for the port yet; the call fails but still sets the length to 0.
    EXPECT_FALSE(manager.EncodePort(5, pcm.data(), 1280, out.data(), &len, 2048));
    EXPECT_EQ(len, 0);
    EXPECT_TRUE(manager.AddPortEncoder(5, AUDIO_FORMAT_FRAMED_G711U));
    {
        AssertCounter reports;
        // The port already has an encoder, which the refusal must leave as it is: the 324 bytes
        // below can come only from the framed format. The next call fails because format 5 has no
        // encoder, and each refusal is reported once.
        EXPECT_FALSE(manager.AddPortEncoder(5, AUDIO_FORMAT_G711A));
        EXPECT_FALSE(manager.AddPortEncoder(6, 5));
        EXPECT_EQ(reports.count, 2);
    }
    EXPECT_TRUE(manager.EncodePort(5, pcm.data(), 1280, out.data(), &len, 2048));
    // 1280 input bytes are 640 samples; half of them are kept, and each becomes one byte.
    EXPECT_EQ(len, 4 + 320); // the block header and 320 µ-law bytes
    EXPECT_TRUE(manager.RemovePortEncoder(5));
    EXPECT_FALSE(manager.RemovePortEncoder(5));
    EXPECT_FALSE(manager.EncodePort(5, pcm.data(), 1280, out.data(), &len, 2048));
}

} // namespace

} // namespace audio_capture_test
