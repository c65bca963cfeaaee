// The sound output: PCM pictures of the sound port through ALSA's file
// plugin and through a scripted device, and the speaker volume.
#include "audioop_support.h"
#include "decode_support.h"
#include "mediaplay/audio/audio_decoders.h"
#include "mediaplay/sound/audio_play.h"
#include "sound_fakes.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace audio_play_test {

namespace {

using audiotest::Bytes;
using decodetest::AssertCounter;
using soundtest::fake_mixer_state;
using soundtest::fake_pcm_state;
using soundtest::FakeDevices;

// Pictures are counted records, so the smart pointer gives its reference back through
// ReleasePicture instead of deleting the record.
struct PictureRelease {
    void operator()(_decoded_picture *p) const { ReleasePicture(p); }
};
using Picture = std::unique_ptr<_decoded_picture, PictureRelease>;

// Builds a picture as the decoder would hand it over: NewPicture allocates room for the bytes, the
// sound is copied in and the format filled. The default is 16-bit mono, two bytes a frame, so 320
// bytes at 8000 Hz are 160 frames or 20 ms.
Picture PcmPicture(const Bytes &pcm, uint32_t rate, uint16_t channels = 1, uint16_t bits = 16)
{
    Picture p(NewPicture(PICTURE_AUDIO_PCM, int32_t(pcm.size())));
    std::copy(pcm.begin(), pcm.end(), p->data);
    p->format.audio = {AUDIO_TAG_PCM, 0, channels, bits, rate};
    return p;
}

// Samples as bytes: a ramp that differs per seed.
Bytes Ramp(size_t bytes, int seed)
{
    // The vector starts zeroed, so the last byte of an odd length stays 0.
    Bytes out(bytes);
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        // Neighbouring samples differ by 14, as i moves by two bytes: seed 1 starts at -19000,
        // -18986. Long ramps pass the 16-bit range and wrap in the cast, which does no harm
        // because only equality matters.
        int16_t s = int16_t(seed * 1000 + int(i) * 7 - 20000);
        out[i] = BYTE(s & 0xFF);
        out[i + 1] = BYTE((s >> 8) & 0xFF);
    }
    return out;
}

// A file that cannot be opened gives an empty vector, which then fails the comparison with the
// expected sound.
Bytes ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Takes the samples in the machine's byte order. This equals the low-byte-first order that Ramp
// writes on a little-endian machine.
Bytes AsBytes(const std::vector<int16_t> &samples)
{
    const BYTE *p = reinterpret_cast<const BYTE *>(samples.data());
    return Bytes(p, p + samples.size() * 2);
}

TEST(SoundOutputFile, SoundPortPicturesOfAG711ClipMakeTheDecodedPcm)
{
    KIVO_REQUIRE_COMMANDS("python3");
    // A-law frames of 20 ms, made and expanded again by the oracle.
    std::vector<Bytes> clip = audiotest::Audioop(
        "import math\n"
        "for k in range(12):\n"
        "    pcm = b''.join(struct.pack('<h', int(9000 * math.sin((k * 160 + i) * 0.045))) for i in range(160))\n"
        "    a = audioop.lin2alaw(pcm, 2)\n"
        "    out(a)\n"
        "    out(audioop.alaw2lin(a, 2))\n");
    // Each of the 12 rounds prints two lines, the A-law frame and its expansion. The loop below
    // reads clip[k + 1] without a further check, so a short result must stop the test here.
    ASSERT_EQ(clip.size(), 24u);

    kivotest::TempDir dir;
    std::string path = dir.File("out.raw");
    // ALSA's file plugin writes the frames it is given to the path as raw samples, so the file's
    // content is the sound that was played.
    CAudioPlayManager manager(plat::AlsaSoundDevices("file:'" + path + "',raw"));
    ASSERT_TRUE(manager.SetSoundPort(3));
    CG711AAudioDecoder decoder;
    Bytes expected;
    // Steps over pairs: clip[k] is the A-law frame to decode, clip[k + 1] the PCM that the oracle
    // makes of it.
    for (size_t k = 0; k < clip.size(); k += 2) {
        // One A-law byte expands to one 16-bit sample, so 160 bytes need 320.
        Bytes pcm(clip[k].size() * 2);
        int len = 0;
        ASSERT_TRUE(decoder.Decode(clip[k].data(), int(clip[k].size()), reinterpret_cast<short *>(pcm.data()), &len));
        EXPECT_TRUE(manager.PlayAudio(3, PcmPicture(pcm, 8000).get()));
        // Another port's sound is not heard.
        EXPECT_TRUE(manager.PlayAudio(4, PcmPicture(Ramp(pcm.size(), int(k)), 8000).get()));
        expected.insert(expected.end(), clip[k + 1].begin(), clip[k + 1].end());
    }
    EXPECT_TRUE(manager.Device().IsOpen());
    EXPECT_EQ(manager.CurrentFormat().nSamplesPerSec, 8000u);
    // A period is as long as the picture that opened the device, 320 bytes, and the ring holds as
    // many whole periods as fit into 65536 bytes: 204.
    EXPECT_EQ(manager.Device().BufferSize(), 320);
    EXPECT_EQ(manager.Device().BufferCount(), 65536 / 320);

    // Port -1 means no sound port. Choosing it closes the device and clears the format, and the
    // file is read only after that, when playing has ended.
    ASSERT_TRUE(manager.SetSoundPort(-1));
    EXPECT_FALSE(manager.Device().IsOpen());
    EXPECT_EQ(manager.CurrentFormat().nChannels, 0);
    EXPECT_EQ(ReadFile(path), expected);
    // Without a sound port nothing plays, and the device stays closed.
    EXPECT_TRUE(manager.PlayAudio(3, PcmPicture(Ramp(320, 1), 8000).get()));
    EXPECT_FALSE(manager.Device().IsOpen());
}

// Both pictures last 20 ms, but the sample rate doubles, so the period must grow from 320 to 640
// bytes and the count fall from 204 to 102. Keeping the open device would play the second picture
// at half speed.
TEST(SoundOutputFile, AFormatChangeReopensWithPeriodsOfTheNewPictures)
{
    kivotest::TempDir dir;
    std::string path = dir.File("out.raw");
    CAudioPlayManager manager(plat::AlsaSoundDevices("file:'" + path + "',raw"));
    manager.SetSoundPort(0);
    EXPECT_TRUE(manager.PlayAudio(0, PcmPicture(Ramp(320, 1), 8000).get()));
    EXPECT_EQ(manager.Device().BufferSize(), 320);

    Bytes wide = Ramp(640, 2);
    EXPECT_TRUE(manager.PlayAudio(0, PcmPicture(wide, 16000).get()));
    EXPECT_EQ(manager.CurrentFormat().nSamplesPerSec, 16000u);
    EXPECT_EQ(manager.Device().BufferSize(), 640);
    EXPECT_EQ(manager.Device().BufferCount(), 65536 / 640);
    manager.SetSoundPort(-1);
    // The reopened file holds the new format's sound alone.
    EXPECT_EQ(ReadFile(path), wide);
}

// A manager on a scripted device whose state the test shares: the test sets errors and room in pcm
// and reads back what was written. pcm has to be declared before manager, because members are
// initialized in that order and the manager's devices are made from it. SetUp chooses port 1, the
// port that Play sends to.
struct FakeOutput : ::testing::Test {
    std::shared_ptr<fake_pcm_state> pcm = std::make_shared<fake_pcm_state>();
    CAudioPlayManager manager{FakeDevices(pcm)};
    void SetUp() override { manager.SetSoundPort(1); }
    BOOL Play(const Bytes &data, uint32_t rate = 8000) { return manager.PlayAudio(1, PcmPicture(data, rate).get()); }
};

TEST_F(FakeOutput, AFullRingDropsTheBlockAndTheNextPlaysOnceRoomFrees)
{
    Bytes a = Ramp(320, 1), b = Ramp(320, 2), c = Ramp(320, 3);
    // Room is counted in frames, and a 320-byte mono block takes 160 of them.
    pcm->room = 2 * 160; // two blocks, and the device never frees them
    EXPECT_TRUE(Play(a));
    EXPECT_TRUE(Play(b));
    AssertCounter reports;
    EXPECT_FALSE(Play(c)); // dropped at once: the fake would refuse a write
    EXPECT_EQ(reports.count, 1);
    // The written sound is kept as 16-bit samples, so 320 here means the two blocks a and b, not
    // one block of 320 bytes.
    EXPECT_EQ(pcm->written.size(), 320u);
    EXPECT_EQ(pcm->recovers, 0); // a full ring is no underrun

    // A block is played whole or not at all: with room for 159 of its 160 frames nothing of it may
    // be written, or the final comparison would find a torn block before c.
    pcm->room = 159; // one frame short
    EXPECT_FALSE(Play(c));
    pcm->room = 160;
    EXPECT_TRUE(Play(c));
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), c.begin(), c.end());
    EXPECT_EQ(AsBytes(pcm->written), all);
    // Dropping a block leaves the device open, so all of this ran on a single open.
    EXPECT_EQ(pcm->opens, 1);
}

TEST(SoundDevice, PlaysOnlyWholeFramesWhileOpen)
{
    auto pcm = std::make_shared<fake_pcm_state>();
    CAudioPlay play(FakeDevices(pcm));
    Bytes data = Ramp(16, 1);
    EXPECT_FALSE(play.Play(data.data(), 16)); // closed
    // A stereo frame of 16-bit samples takes 4 bytes, so 3 bytes hold no frame, and 14 bytes hold
    // three frames (12 bytes) with 2 bytes left over.
    ASSERT_TRUE(play.Open({AUDIO_TAG_PCM, 0, 2, 16, 8000}, 16));
    EXPECT_FALSE(play.Play(data.data(), 3)); // less than one stereo frame
    EXPECT_FALSE(play.Play(nullptr, 16));
    EXPECT_TRUE(pcm->written.empty());
    EXPECT_TRUE(play.Play(data.data(), 14)); // three frames; the rest is no frame
    EXPECT_EQ(AsBytes(pcm->written), Bytes(data.begin(), data.begin() + 12));
}

// The period is set by the first picture, 320 bytes. A later one of 960 bytes still fits the ring,
// so it is written in full without opening the device again.
TEST_F(FakeOutput, APictureLongerThanAPeriodIsWrittenWhole)
{
    EXPECT_TRUE(Play(Ramp(320, 1)));
    Bytes longer = Ramp(320 * 3, 2);
    EXPECT_TRUE(Play(longer));
    EXPECT_EQ(pcm->opens, 1);
    EXPECT_EQ(pcm->written.size(), 160u * 4);
    Bytes heard = AsBytes(pcm->written);
    // The first 320 bytes heard belong to the first picture and are skipped.
    EXPECT_EQ(Bytes(heard.begin() + 320, heard.end()), longer);
}

TEST_F(FakeOutput, AnUnderrunIsRecoveredAndTheBlockPlays)
{
    EXPECT_TRUE(Play(Ramp(320, 1)));
    // EPIPE is the code ALSA gives for an underrun. It is met while asking for room, before the
    // block is written, so after one recovery the block can still be played.
    pcm->availError = -EPIPE;
    EXPECT_TRUE(Play(Ramp(320, 2)));
    EXPECT_EQ(pcm->recovers, 1);
    EXPECT_EQ(pcm->written.size(), 320u);

    // A device that cannot be brought back drops the block.
    pcm->availError = -EPIPE;
    pcm->recoverError = -ENODEV;
    AssertCounter reports;
    EXPECT_FALSE(Play(Ramp(320, 3)));
    EXPECT_EQ(reports.count, 1);
    // Still the two blocks of 160 samples from before: nothing of the third was written.
    EXPECT_EQ(pcm->written.size(), 320u);
}

TEST_F(FakeOutput, AFailedOpenLeavesTheDeviceClosedAndTheNextPictureTriesAgain)
{
    // The device is busy at the first attempt only, so the next picture finds it usable again.
    pcm->openError = -EBUSY;
    AssertCounter reports;
    EXPECT_FALSE(Play(Ramp(320, 1)));
    EXPECT_EQ(reports.count, 1);
    EXPECT_FALSE(manager.Device().IsOpen());
    // The format stays zero after a failed open. A remembered format would describe a device that
    // is not there.
    EXPECT_EQ(manager.CurrentFormat().nSamplesPerSec, 0u);

    EXPECT_TRUE(Play(Ramp(320, 2)));
    // The failed attempt is counted too. The picture that met it is lost, not queued: only the
    // second ramp is heard.
    EXPECT_EQ(pcm->opens, 2);
    EXPECT_TRUE(manager.Device().IsOpen());
    EXPECT_EQ(AsBytes(pcm->written), Ramp(320, 2));
}

TEST_F(FakeOutput, PicturesWithoutSoundOrFormatAreReportedAndNotPlayed)
{
    AssertCounter reports;
    EXPECT_FALSE(manager.PlayAudio(1, nullptr));
    Picture none = PcmPicture(Ramp(320, 1), 8000);
    // The data pointer is put aside and restored after the call, so that the record is whole again
    // when its last reference is released.
    BYTE *data = none->data;
    none->data = nullptr;
    EXPECT_FALSE(manager.PlayAudio(1, none.get()));
    none->data = data;
    Picture zero = PcmPicture(Ramp(320, 1), 8000);
    // Set after the picture is made, because NewPicture does not give a record of length zero: it
    // reports the request and makes one of 4 bytes.
    zero->dataLength = 0;
    EXPECT_FALSE(manager.PlayAudio(1, zero.get()));
    struct {
        uint16_t channels, bits;
        uint32_t rate;
    } bad[] = {{0, 16, 8000}, {1, 0, 8000}, {1, 16, 0}, {1, 8, 8000}};
    // No channels, no bits, no rate, and 8-bit samples, each with otherwise valid values, so that
    // a single field decides the refusal.
    for (auto f : bad)
        EXPECT_FALSE(manager.PlayAudio(1, PcmPicture(Ramp(320, 1), f.rate, f.channels, f.bits).get()));
    EXPECT_EQ(pcm->opens, 0);
    // Seven pictures were refused: the null one, one without data, one of length zero and four
    // with a bad format. Each has to leave at least one report, and none may reach an open.
    EXPECT_GE(reports.count, 7);
    EXPECT_TRUE(Play(Ramp(320, 1)));
}

// The number of periods is 65536 divided by the picture's bytes, rounded down, but not below two.
// 21845 bytes still give 3, 21846 give 2, and 70000 would give 0 and are raised to 2.
TEST_F(FakeOutput, TheRingHoldsAtLeastTwoPeriods)
{
    struct {
        int bytes;
        unsigned periods;
    } cases[] = {{320, 204}, {4096, 16}, {16384, 4}, {21845, 3}, {21846, 2}, {32768, 2}, {65536, 2}, {70000, 2}};
    for (auto c : cases) {
        // Leaving the port and coming back closes the device, so each case opens it anew with its
        // own period. Otherwise a smaller picture would just use the ring of the case before.
        manager.SetSoundPort(-1);
        manager.SetSoundPort(1);
        // Odd sizes are cut to whole samples: 21845 becomes 21844 bytes, or 10922 frames, the same
        // as 21845 / 2 in the check below.
        EXPECT_TRUE(Play(Ramp(size_t(c.bytes) & ~size_t(1), 1))) << c.bytes;
        EXPECT_EQ(pcm->params.periods, c.periods) << c.bytes;
        EXPECT_EQ(pcm->params.periodFrames, unsigned(c.bytes / 2)) << c.bytes;
    }
}

// The limit is the ring, not the period: 65280 bytes fill it exactly and keep the device, while
// one more sample cannot fit. The reopened device takes periods of 32641 frames, and the count,
// which would be 1, is raised to 2.
TEST_F(FakeOutput, APictureLargerThanTheRingReopensTheDevice)
{
    EXPECT_TRUE(Play(Ramp(320, 1))); // ring of 204 * 320 = 65280 bytes
    EXPECT_TRUE(Play(Ramp(65280, 2)));
    EXPECT_EQ(pcm->opens, 1);
    EXPECT_TRUE(Play(Ramp(65282, 3)));
    EXPECT_EQ(pcm->opens, 2);
    EXPECT_EQ(pcm->params.periodFrames, 65282u / 2);
    EXPECT_EQ(pcm->params.periods, 2u);
}

TEST_F(FakeOutput, ChoosingAnotherSoundPortClosesTheDevice)
{
    EXPECT_TRUE(Play(Ramp(320, 1)));
    manager.SetSoundPort(1); // the same port changes nothing
    EXPECT_TRUE(pcm->open);
    manager.SetSoundPort(2);
    EXPECT_FALSE(pcm->open);
    EXPECT_EQ(manager.Device().BufferSize(), 0);
    EXPECT_EQ(manager.Device().BufferCount(), 0);
    EXPECT_EQ(manager.GetSoundPort(), 2);
}

// A closed device has nothing queued. Once open, the count is the 160 frames written plus the 480
// that the device adds.
TEST_F(FakeOutput, QueuedFramesCountTheDeviceLatency)
{
    EXPECT_EQ(manager.Device().QueuedFrames(), 0);
    EXPECT_TRUE(Play(Ramp(320, 1)));
    pcm->addedLatency = 480;
    EXPECT_EQ(manager.Device().QueuedFrames(), 160 + 480);
}

// Setting writes min + (max - min) * volume / 100, rounded down; getting rounds the percentage up
// to undo that loss. With 0..87, volume 50 writes 43, and 43 * 100 / 87 = 49.4 reads as 50. Volume
// 1 writes 0 there and so reads as 0. With INT_MAX the product no longer fits 32 bits.
TEST(SoundVolume, MixerValuesFollowTheSetAndRoundedUpGetFormulas)
{
    struct {
        long min, max;
        int volume;
        long written;
        int read;
    } cases[] = {
        {0, 65535, 0, 0, 0},           {0, 65535, 1, 655, 1},           {0, 65535, 50, 32767, 50},
        {0, 65535, 99, 64879, 99},     {0, 65535, 100, 65535, 100},     {0, 87, 0, 0, 0},
        {0, 87, 1, 0, 0},              {0, 87, 50, 43, 50},             {0, 87, 99, 86, 99},
        {0, 87, 100, 87, 100},         {-10239, 0, 0, -10239, 0},       {-10239, 0, 1, -10137, 1},
        {-10239, 0, 50, -5120, 50},    {-10239, 0, 99, -103, 99},       {-10239, 0, 100, 0, 100},
        {0, INT_MAX, 99, 2126008810, 99}, {0, INT_MAX, 100, INT_MAX, 100},
    };
    for (auto c : cases) {
        auto mixer = std::make_shared<fake_mixer_state>();
        mixer->min = c.min;
        mixer->max = c.max;
        CAudioPlay play(FakeDevices(std::make_shared<fake_pcm_state>(), mixer));
        int volume = c.volume;
        EXPECT_TRUE(play.Volume(&volume, true));
        EXPECT_EQ(mixer->value, c.written) << c.min << ".." << c.max << " volume " << c.volume;
        // The same variable carries the value in and out, so it is overwritten first: a get that
        // left it alone would otherwise appear to succeed.
        volume = -1;
        EXPECT_TRUE(play.Volume(&volume, false));
        EXPECT_EQ(volume, c.read) << c.min << ".." << c.max << " volume " << c.volume;
    }
}

TEST(SoundVolume, MixerFailuresAndBadVolumesGiveFalse)
{
    auto mixer = std::make_shared<fake_mixer_state>();
    CAudioPlay play(FakeDevices(std::make_shared<fake_pcm_state>(), mixer));
    // Just above and, further down, just below the allowed range of 0 to 100.
    int volume = 101;
    AssertCounter reports;
    EXPECT_FALSE(play.Volume(&volume, true));
    volume = -1;
    EXPECT_FALSE(play.Volume(&volume, true));
    EXPECT_FALSE(play.Volume(nullptr, false));
    // The bad values are refused before the mixer is touched.
    EXPECT_EQ(mixer->sets, 0);
    volume = 100;
    EXPECT_TRUE(play.Volume(&volume, true)); // 100 is allowed
    mixer->failSet = true;
    EXPECT_FALSE(play.Volume(&volume, true));
    mixer->failGet = true;
    EXPECT_FALSE(play.Volume(&volume, false));
    // A control without a range would divide by zero.
    mixer->failGet = mixer->failSet = false;
    mixer->min = mixer->max = 5;
    EXPECT_FALSE(play.Volume(&volume, false));
    EXPECT_FALSE(play.Volume(&volume, true));
}

// Without a mixer the manager keeps the volume itself and scales the samples on their way to the
// device. Scaling rounds toward zero: at 50 a sample of -3 becomes -1, 3 becomes 1, and 1 and -1
// both become 0.
TEST(SoundVolume, WithoutAMixerTheSamplesCarryTheVolume)
{
    auto pcm = std::make_shared<fake_pcm_state>();
    CAudioPlayManager manager(FakeDevices(pcm)); // no mixer
    manager.SetSoundPort(0);
    std::vector<int16_t> samples = {1000, -3, 3, -32768, 32767, 0, 1, -1};
    Bytes data = AsBytes(samples);
    struct {
        int volume;
        std::vector<int16_t> heard;
    } cases[] = {
        {100, samples},
        {0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {50, {500, -1, 1, -16384, 16383, 0, 0, 0}},
    };
    for (auto &c : cases) {
        int volume = c.volume;
        EXPECT_TRUE(manager.Volume(&volume, true));
        volume = -1;
        EXPECT_TRUE(manager.Volume(&volume, false));
        EXPECT_EQ(volume, c.volume);
        pcm->written.clear();
        EXPECT_TRUE(manager.PlayAudio(0, PcmPicture(data, 8000).get()));
        EXPECT_EQ(pcm->written, c.heard) << "volume " << c.volume;
    }
    // Scaling stops at the count it is given.
    int16_t guarded[3] = {100, 100, 100};
    // Two samples at volume 0; the third lies beyond the count and shows an overrun if it changes.
    CAudioPlay::ScaleSamples(guarded, 2, 0);
    EXPECT_EQ(guarded[1], 0);
    EXPECT_EQ(guarded[2], 100);
    // The picture itself keeps its samples.
    Picture p = PcmPicture(data, 8000);
    // The volume is still 50 from the last case, so these samples are scaled while playing. The
    // scaling must work on a copy, as others may hold the same picture.
    manager.PlayAudio(0, p.get());
    EXPECT_EQ(Bytes(p->data, p->data + p->dataLength), data);
}

} // namespace

namespace {

TEST(SoundDeviceNames, DefaultUnlessTheEnvironmentNamesAnother)
{
    const char *old = std::getenv("KIVO_SOUND_DEVICE");
    // Copied before the variable is changed, because the text getenv points to may not survive
    // setenv or unsetenv.
    std::string saved = old ? old : "";
    unsetenv("KIVO_SOUND_DEVICE");
    EXPECT_EQ(plat::DefaultPlaybackDevice(), "default");
    // A variable that is set but empty counts as not set.
    setenv("KIVO_SOUND_DEVICE", "", 1);
    EXPECT_EQ(plat::DefaultPlaybackDevice(), "default");
    setenv("KIVO_SOUND_DEVICE", "null", 1);
    EXPECT_EQ(plat::DefaultPlaybackDevice(), "null");
    // The environment belongs to the whole process, so the value from before is put back for the
    // tests that follow. Here old only tells whether there was one.
    if (old)
        setenv("KIVO_SOUND_DEVICE", saved.c_str(), 1);
    else
        unsetenv("KIVO_SOUND_DEVICE");
    // Without a card behind it a device has no mixer: the samples carry the volume.
    EXPECT_EQ(plat::AlsaSoundDevices("null").mixer(), nullptr);
}

} // namespace

} // namespace audio_play_test
