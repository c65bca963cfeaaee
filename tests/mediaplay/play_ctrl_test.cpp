// The free-running play controls on a clock driven tick by tick: pacing at
// each speed, the gap jump, rebasing, single steps, queue limits, the
// realtime jitter buffer, and delivery by kind with the callbacks.
#include "decode_support.h"
#include "mediaplay/play/audio_play_ctrl.h"
#include "mediaplay/play/file_play_ctrl.h"
#include "mediaplay/play/realtime_play_ctrl.h"
#include "mediaplay/play/sync_play_ctrl.h"
#include "play_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace play_ctrl_test {

using namespace playtest;
using decodetest::AssertCounter;

namespace {

// The tick a picture offset microseconds after the base is due at, with
// scaled microseconds added at every tick before anything is looked at.
int DueTick(uint64_t offset, uint64_t scaled)
{
    // Rounds up, since a picture is due at the first tick whose elapsed time reaches its offset:
    // 40000 at 1000 a tick gives 40999 / 1000 = 40. The base picture has offset 0, which would
    // give tick 0, but the first tick is number 1.
    return std::max<int>(1, int((offset + scaled - 1) / scaled));
}

// Due ticks of pictures spaced microseconds apart from the base.
std::vector<int> DueTicks(int count, uint64_t spaced, uint64_t scaled)
{
    std::vector<int> ticks;
    for (int i = 0; i < count; ++i)
        ticks.push_back(DueTick(uint64_t(i) * spaced, scaled));
    return ticks;
}

struct FileFixture {
    Recorder rec;
    // One recorder is passed for both receivers. It stands before the control so that it is built
    // first and destroyed last, as the control is given pointers to it.
    CFilePlayCtrl control{&rec, &rec, 7};
    void Ticks(int n)
    {
        RunTicks(rec, n, [&](uint32_t t) { control.ProcessTick(t); });
    }
};

} // namespace

// Each step doubles or halves the time that passes per tick: {1, -1, -1} ends at shift -1, or 500
// microseconds a tick, so pictures 40 ms apart come 80 ticks apart.
TEST(FilePlayCtrl, PacesPicturesBySpeed)
{
    struct speed_case {
        std::vector<int> steps; // +1 Fast, -1 Slow
        int shift;
    };
    for (const speed_case &c : std::vector<speed_case>{{{}, 0}, {{1}, 1}, {{1, -1, -1}, -1}, {{1, 1}, 2}}) {
        FileFixture f;
        for (int step : c.steps)
            ASSERT_TRUE(step > 0 ? f.control.Fast() : f.control.Slow());
        for (uint32_t i = 0; i < 5; ++i)
            ASSERT_TRUE(Offer(f.control, Video(kT0 + i * 40 * kMs, i)));
        f.Ticks(400);
        // A tick of 1000 microseconds scaled by 2^shift.
        const uint64_t scaled = uint64_t(std::ldexp(1000.0, c.shift));
        EXPECT_EQ(f.rec.ShowTicks(), DueTicks(5, 40000, scaled)) << "shift " << c.shift;
    }
}

TEST(FilePlayCtrl, SpeedShiftStaysWithinSixteenSteps)
{
    // Scaling keeps whole microseconds: 1000 / 512 is 1.95 and gives 1, 1000 / 1024 gives 0. At
    // the fast end 1000 * 65536 = 65536000.
    EXPECT_EQ(ScaleTick(1000, -9), 1u);
    EXPECT_EQ(ScaleTick(1000, -10), 0u) << "ten Slow from speed 1";
    EXPECT_EQ(ScaleTick(1000, 16), 65536000u);

    FileFixture f;
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(f.control.Slow()) << i;
    EXPECT_FALSE(f.control.Slow()) << "a 17th step is refused";
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(f.control.Fast()) << i;
    // Back at speed 1 only if the refused step changed nothing.
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(Offer(f.control, Video(kT0 + i * 40 * kMs)));
    f.Ticks(100);
    EXPECT_EQ(f.rec.ShowTicks(), (std::vector<int>{1, 40, 80}));

    FileFixture g;
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(g.control.Fast()) << i;
    EXPECT_FALSE(g.control.Fast());
    // At shift 16 a tick is 65.536 s: pictures 131.072 s apart are two ticks
    // apart.
    const uint64_t apart = 131072000ULL * 10;
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(Offer(g.control, Video(kT0 + i * apart)));
    g.Ticks(10);
    // The third picture lies 262.144 s after the base, which is tick 4. None of these waits is
    // taken for a gap to jump, because the gap limit counts ticks and not seconds.
    EXPECT_EQ(g.rec.ShowTicks(), (std::vector<int>{1, 2, 4}));
}

// With ten Slow a tick adds 0, so the base picture still comes at tick 1, being due at once, but
// the next one stays out of reach for all 3000 ticks. The standing clock must not set off a gap
// jump either.
TEST(FilePlayCtrl, ATickScaledToNothingStandsStill)
{
    for (int slows : {9, 10}) {
        FileFixture f;
        for (int i = 0; i < slows; ++i)
            ASSERT_TRUE(f.control.Slow());
        ASSERT_TRUE(Offer(f.control, Video(kT0)));
        ASSERT_TRUE(Offer(f.control, Video(kT0 + kMs)));
        f.Ticks(3000);
        // Shift -9: a tick of 1 microsecond, so 1 ms is 1000 ticks.
        const std::vector<int> expected = slows == 9 ? std::vector<int>{1, 1000} : std::vector<int>{1};
        EXPECT_EQ(f.rec.ShowTicks(), expected) << slows << " Slow";
    }
}

TEST(FilePlayCtrl, GapsJumpBeyond2048Ticks)
{
    struct gap_case {
        uint64_t ahead; // microseconds from the elapsed time after tick 1 to the
                        // second picture
        int due;        // tick the second picture is shown at
    };
    // Tick 1 shows the base picture (elapsed 1000); the second one is then
    // ahead by its offset less 1000. Up to 2048 ticks it is waited out;
    // beyond, the timer jumps so that it falls due 1024 ticks later.
    for (const gap_case &c : std::vector<gap_case>{
             {2048000, 1 + 2048}, {2048001, 1 + 1024}, {2049000, 1 + 1024}, {10000000 - 1000, 1 + 1024}}) {
        FileFixture f;
        ASSERT_TRUE(Offer(f.control, Video(kT0)));
        // The 1000 already elapsed at tick 1 is added back, and times 10 turns microseconds into
        // the 100 ns units of picture times. For 2048000 the offset is 2049000, reached at tick
        // 2049.
        ASSERT_TRUE(Offer(f.control, Video(kT0 + (c.ahead + 1000) * 10)));
        f.Ticks(2100);
        EXPECT_EQ(f.rec.ShowTicks(), (std::vector<int>{1, c.due})) << c.ahead;
    }
}

// Resuming, a speed change and reversing each drop the old time base, so the next picture becomes
// the new base and is due at once. After a resume, for one, the picture a second ahead would
// otherwise wait hundreds of ticks more.
TEST(FilePlayCtrl, RebaseShowsTheNextPictureAtTheNextTick)
{
    enum op { RESUME, FAST, SLOW, REVERSE };
    for (op o : {RESUME, FAST, SLOW, REVERSE}) {
        FileFixture f;
        ASSERT_TRUE(Offer(f.control, Video(kT0)));
        f.Ticks(1);
        ASSERT_TRUE(Offer(f.control, Video(kT0 + 1000 * kMs)));
        f.Ticks(5);
        switch (o) {
        case RESUME:
            ASSERT_TRUE(f.control.Pause());
            f.Ticks(5);
            // Pause is a toggle: the second call resumes.
            ASSERT_TRUE(f.control.Pause());
            break;
        case FAST:
            ASSERT_TRUE(f.control.Fast());
            break;
        case SLOW:
            ASSERT_TRUE(f.control.Slow());
            break;
        case REVERSE:
            ASSERT_TRUE(f.control.ReversePlay());
            break;
        }
        const int before = f.rec.tick;
        f.Ticks(1);
        EXPECT_EQ(f.rec.ShowTicks(), (std::vector<int>{1, before + 1})) << "op " << o;
    }
}

// In reverse the offset is the base less the picture's time, so falling times give 0, 40, 80 and
// 120 ms and ticks 1, 40, 80 and 120.
TEST(FilePlayCtrl, ReverseAcceptsFallingTimes)
{
    FileFixture f;
    ASSERT_TRUE(f.control.ReversePlay());
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(Offer(f.control, Video(kT0 - i * 40 * kMs)));
    ASSERT_TRUE(Offer(f.control, Video(kT0 + 5000 * kMs))); // later than the base: due at once
    f.Ticks(200);
    std::vector<int> expected = DueTicks(4, 40000, 1000);
    // The later time gives a negative offset. It is due straight away, but the queue is in order,
    // so it comes in the same tick 120 as the picture before it.
    expected.push_back(expected.back());
    EXPECT_EQ(f.rec.ShowTicks(), expected);
}

// One step delivers from the head of the queue up to and including the next video picture. With
// two markers, two pictures and PCM queued, the first step hands on three entries, the second one,
// and the third finds only the PCM.
TEST(FilePlayCtrl, SingleStepsWhilePaused)
{
    FileFixture f;
    f.rec.Attach(f.control);
    ASSERT_TRUE(f.control.Pause());
    ASSERT_TRUE(Offer(f.control, Picture(PICTURE_AUDIO_EMPTY)));
    ASSERT_TRUE(Offer(f.control, Picture(PICTURE_VIDEO_ERROR)));
    ASSERT_TRUE(Offer(f.control, Video(kT0)));
    ASSERT_TRUE(Offer(f.control, Video(kT0 + 40 * kMs)));
    ASSERT_TRUE(Offer(f.control, Picture(PICTURE_AUDIO_PCM)));
    f.Ticks(100);
    EXPECT_TRUE(f.rec.all.empty()) << "a paused control delivers nothing at ticks";

    EXPECT_TRUE(f.control.OneByOneForward());
    EXPECT_EQ(f.rec.Via("display").size(), 3u) << "the two markers and one video picture";
    EXPECT_EQ(f.rec.Via("show").size(), 1u);
    EXPECT_TRUE(f.control.OneByOneForward());
    EXPECT_EQ(f.rec.Via("show").size(), 2u);
    // The step empties the queue in search of a video picture, so false does not mean that nothing
    // was delivered.
    EXPECT_FALSE(f.control.OneByOneForward()) << "no video picture left";
    EXPECT_EQ(f.rec.Via("sound").size(), 1u) << "the PCM behind was still delivered";
    EXPECT_EQ(f.control.QueuedCount(), 0);

    AssertCounter asserts;
    // Toggles back to playing, so the step below meets a control that is not paused: it is
    // reported once and still carried out.
    ASSERT_TRUE(f.control.Pause());
    ASSERT_TRUE(Offer(f.control, Video(kT0 + 80 * kMs)));
    EXPECT_TRUE(f.control.OneByOneForward()) << "a playing control steps after a check";
    EXPECT_EQ(asserts.count, 1);
}

// A file control holds 6 pictures and an audio control 64. The refused 65th does not displace any
// of the others, as the tick then hands on exactly 64.
TEST(PlayCtrl, QueueLimits)
{
    Recorder rec;
    CFilePlayCtrl file(&rec, &rec, 1);
    CAudioPlayCtrl audio(&rec, &rec, 2);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(Offer(file, Video(kT0 + uint64_t(i) * kMs)));
    EXPECT_FALSE(Offer(file, Video(kT0 + 6 * kMs)));
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(Offer(audio, Picture(PICTURE_AUDIO_PCM)));
    EXPECT_FALSE(Offer(audio, Picture(PICTURE_AUDIO_PCM)));
    ++rec.tick;
    audio.ProcessTick(1000);
    EXPECT_EQ(rec.Via("sound").size(), 64u) << "one tick hands on the whole queue";
    EXPECT_EQ(audio.QueuedCount(), 0);
}

// Only video waits for the clock. The other entry carries a time 10 ms after the base and elapsed
// time is about 2 ms, yet it goes out at the very next tick and leaves the video behind it queued.
TEST(PlayCtrl, OtherKindsPassAWaitingVideoPicture)
{
    struct kind_case {
        int32_t kind;
        std::vector<std::string> ways;
    };
    for (const kind_case &c : std::vector<kind_case>{{PICTURE_AUDIO_EMPTY, {"display"}},
                                                     {PICTURE_VIDEO_EMPTY, {"display"}},
                                                     {PICTURE_AUDIO_PCM, {"sound", "display"}},
                                                     {PICTURE_STREAM_END, {"end"}},
                                                     {PICTURE_AUDIO_ERROR, {"display"}},
                                                     {PICTURE_VIDEO_ERROR, {"display"}}}) {
        FileFixture f;
        ASSERT_TRUE(Offer(f.control, Video(kT0)));
        f.Ticks(1);
        f.rec.Attach(f.control);
        ASSERT_TRUE(Offer(f.control, Picture(c.kind, kT0 + 10 * kMs)));
        ASSERT_TRUE(Offer(f.control, Video(kT0 + 1000 * kMs)));
        f.rec.Clear();
        f.Ticks(1);
        std::vector<std::string> ways;
        for (const delivery &d : f.rec.all)
            ways.push_back(d.via);
        EXPECT_EQ(ways, c.ways) << "kind " << c.kind;
        EXPECT_EQ(f.control.QueuedCount(), 1) << "the video picture waits";
    }
}

TEST(PlayCtrl, DisplayCallbackDescribesThePicture)
{
    Recorder rec;
    CFilePlayCtrl control(&rec, &rec, 3);
    rec.Attach(control);
    _decoded_picture *video = Video(kT0, 42);
    // DeliverPicture skips queue and timing, so entries arrive in exactly this order and shown[0]
    // to shown[3] can be matched to the four calls.
    control.DeliverPicture(video);
    _decoded_picture *pcm = Picture(PICTURE_AUDIO_PCM, kT0, 43);
    control.DeliverPicture(pcm);
    control.DeliverPicture(Picture(PICTURE_VIDEO_EMPTY, kT0, 44));
    control.DeliverPicture(Picture(PICTURE_AUDIO_ERROR, kT0, 45));
    const std::vector<delivery> shown = rec.Via("display");
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(rec.Via("show").size(), 1u);
    EXPECT_EQ(rec.Via("sound").size(), 1u);

    const delivery &v = shown[0];
    EXPECT_EQ(v.port, 3);
    EXPECT_NE(v.frame.pData, nullptr);
    EXPECT_EQ(v.frame.nDataLen, 8);
    EXPECT_EQ(v.frame.nFrameNum, 42u);
    EXPECT_EQ(v.frame.bAudio, 0);
    // One more than the time given to Video, which tells the reported time apart from the time
    // used for pacing.
    EXPECT_EQ(v.info.nTime, int64_t(kT0 + 1)) << "the reported time";
    EXPECT_EQ(v.info.nWidth, 4);
    EXPECT_EQ(v.info.nHeight, 1);
    EXPECT_EQ(v.info.nFormat, 0x32595559u);

    const delivery &a = shown[1];
    EXPECT_EQ(a.frame.bAudio, 1);
    EXPECT_EQ(a.frame.nDataLen, 8);
    EXPECT_EQ(a.info.nWidth, 0);
    EXPECT_EQ(a.info.nFormat, 1u) << "the audio format tag";

    for (const delivery &empty : {shown[2], shown[3]}) {
        EXPECT_EQ(empty.frame.pData, nullptr);
        EXPECT_EQ(empty.frame.nDataLen, 0);
    }
    EXPECT_EQ(shown[2].frame.bAudio, 0);
    EXPECT_EQ(shown[3].frame.bAudio, 1);
}

TEST(PlayCtrl, EndMarkerAndUnknownKinds)
{
    Recorder rec;
    CFilePlayCtrl control(&rec, &rec, 4);
    rec.Attach(control);
    control.DeliverPicture(Picture(PICTURE_STREAM_END));
    ASSERT_EQ(rec.all.size(), 1u);
    EXPECT_EQ(rec.all[0].via, "end") << "the end marker reaches FileEndCBFun only";
    EXPECT_EQ(rec.all[0].port, 4);

    AssertCounter asserts;
    for (int32_t kind : {0, 5, 7, 12, 15}) {
        // Made as a proper video picture and then relabelled, so the kind is the only reason to
        // refuse it.
        _decoded_picture *odd = Picture(PICTURE_VIDEO_FRAME);
        odd->kind = kind;
        control.DeliverPicture(odd);
    }
    EXPECT_EQ(asserts.count, 5) << "each unknown kind is reported";
    EXPECT_EQ(rec.all.size(), 1u) << "and not delivered";
}

TEST(PlayCtrl, WaterMarkReports)
{
    struct step {
        const char *mark;
        bool key;
        const char *reported; // nullptr: no call
    };
    const std::vector<step> steps{
        {"AAAABBBBCCCCDDDD", true, "AAAABBBBCCCCDDDD"},
        {"AAAABBBBCCCCDDDD", true, nullptr},  // the same mark once only
        {"EEEEFFFFGGGGHHHH", false, nullptr}, // not a key frame: ignored
        {"", false, nullptr},                 // likewise
        {"EEEEFFFFGGGGHHHH", true, "EEEEFFFFGGGGHHHH"},
        {"", true, "(null)"}, // lost once
        {"", true, nullptr},
        {"AAAABBBBCCCCDDDD", true, "AAAABBBBCCCCDDDD"},
    };
    Recorder rec;
    CFilePlayCtrl control(&rec, &rec, 5);
    rec.Attach(control);
    // One control runs through the rows, so their order matters: it remembers the last mark
    // reported. The EEEE mark on a frame that is no key frame leaves that memory alone, otherwise
    // the same mark on the key frame later would count as known.
    for (size_t i = 0; i < steps.size(); ++i) {
        _decoded_picture *p = Video(kT0);
        std::memcpy(p->watermark, steps[i].mark, std::strlen(steps[i].mark));
        p->keyFrame = steps[i].key;
        rec.Clear();
        control.DeliverPicture(p);
        const std::vector<delivery> marks = rec.Via("mark");
        if (!steps[i].reported) {
            EXPECT_TRUE(marks.empty()) << i;
            continue;
        }
        ASSERT_EQ(marks.size(), 1u) << i;
        EXPECT_EQ(marks[0].mark, steps[i].reported) << i;
        // For a mark, the recorder keeps the reported length in the time field: 16 for a real mark
        // and 0 for a lost one.
        EXPECT_EQ(marks[0].time, std::string(steps[i].reported) == "(null)" ? 0u : 16u) << "the length";
        EXPECT_EQ(rec.all.back().via, "display") << "the mark is reported before the display callback";
    }

    // Without a display callback no watermark is looked at.
    CFilePlayCtrl silent(&rec, &rec, 6);
    silent.SetWaterMarkCallback(&Recorder::OnWaterMark, &rec);
    rec.Clear();
    _decoded_picture *p = Video(kT0);
    std::memcpy(p->watermark, "AAAABBBBCCCCDDDD", 16);
    // Key frame and new mark would call for a report, so the missing display callback alone
    // accounts for the silence.
    p->keyFrame = 1;
    silent.DeliverPicture(p);
    EXPECT_TRUE(rec.Via("mark").empty());
}

// The limit is the base depth of 4 plus an allowance that shrinks as more controls are alive: 4 +
// 12 = 16 for the first, 4 + 9 = 13 for the sixth, 4 + 1 = 5 for the 37th.
TEST(RealtimePlayCtrl, LimitFollowsTheLiveCount)
{
    struct allowance_case {
        uint32_t count;
        int32_t allowance;
    };
    for (const allowance_case &c : std::vector<allowance_case>{
             {1, 12}, {4, 12}, {5, 9}, {9, 9}, {10, 6}, {16, 6}, {17, 3}, {36, 3}, {37, 1}, {100, 1}})
        EXPECT_EQ(RealtimeJitterAllowance(c.count), c.allowance) << c.count;

    Recorder rec;
    std::vector<std::unique_ptr<CRealtimePlayCtrl>> live;
    std::vector<int32_t> limits;
    // The vector keeps the controls alive, since the count goes down again when one is destroyed.
    for (int i = 1; i <= 37; ++i) {
        live.push_back(std::make_unique<CRealtimePlayCtrl>(&rec, &rec, i));
        limits.push_back(live.back()->Limit());
    }
    EXPECT_EQ(limits[0], 16);
    EXPECT_EQ(limits[5], 13) << "a new one with five alive";
    EXPECT_EQ(limits[36], 5) << "the 37th";
    EXPECT_EQ(live[0]->Limit(), 16) << "existing controls keep theirs";
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Offer(*live[36], Video(kT0 + uint64_t(i) * kMs)));
    EXPECT_FALSE(Offer(*live[36], Video(kT0 + 5 * kMs)));
    live.clear();
    CRealtimePlayCtrl alone(&rec, &rec, 99);
    EXPECT_EQ(alone.Limit(), 16) << "the count falls as controls go";
}

// Nothing is shown until four pictures are queued or the queue spans 400 ms, which is 4000000 in
// picture time units; 3999999 is just short. The last case shows that three pictures are enough if
// the span from first to last is long.
TEST(RealtimePlayCtrl, TimingStartsAtTheBaseDepthOrALongSpan)
{
    struct start_case {
        std::vector<uint64_t> times;
        bool starts;
    };
    for (const start_case &c : std::vector<start_case>{{{0, 40 * kMs, 80 * kMs}, false},
                                                       {{0, 40 * kMs, 80 * kMs, 120 * kMs}, true},
                                                       {{0, 3999999}, false},
                                                       {{0, 4000000}, true},
                                                       {{0, 10 * kMs, 4000000}, true}}) {
        Recorder rec;
        CRealtimePlayCtrl control(&rec, &rec, 1);
        for (uint64_t t : c.times)
            ASSERT_TRUE(Offer(control, Video(kT0 + t)));
        ++rec.tick;
        control.ProcessTick(1000);
        EXPECT_EQ(rec.Via("show").size(), c.starts ? 1u : 0u) << c.times.size() << " " << c.times.back();
    }
}

TEST(RealtimePlayCtrl, DueHalfATickEarly)
{
    for (uint64_t ahead : {1500u, 1501u}) {
        Recorder rec;
        CRealtimePlayCtrl control(&rec, &rec, 1);
        // Lowers the base depth to 2, so that the two pictures below start the timing.
        ASSERT_TRUE(control.AdjustDISFrameNum(2));
        ASSERT_TRUE(Offer(control, Video(kT0)));
        ASSERT_TRUE(Offer(control, Video(kT0 + ahead * 10)));
        RunTicks(rec, 3, [&](uint32_t t) { control.ProcessTick(t); });
        // After tick 1 the elapsed time is 1000: 500 microseconds early is due.
        const std::vector<int> expected = ahead == 1500 ? std::vector<int>{1, 1} : std::vector<int>{1, 2};
        EXPECT_EQ(rec.ShowTicks(), expected) << ahead;
    }
}

// The refused 17th picture starts the catch-up. During it time runs half as fast again until the
// queue is down to the base depth of 4, and then speed and limit go back to normal.
TEST(RealtimePlayCtrl, CatchesUpAfterARefusal)
{
    Recorder rec;
    CRealtimePlayCtrl control(&rec, &rec, 1);
    ASSERT_EQ(control.Limit(), 16);
    EXPECT_FALSE(control.CatchingUp());
    control.NotifyBufferFull();
    EXPECT_EQ(control.Limit(), 16) << "only an overflow during catch-up lowers the limit";
    for (uint32_t i = 0; i < 16; ++i)
        ASSERT_TRUE(Offer(control, Video(kT0 + i * 40 * kMs, i)));
    EXPECT_FALSE(Offer(control, Video(kT0 + 16 * 40 * kMs)));
    EXPECT_TRUE(control.CatchingUp());
    // The same call as above now has an effect: it drops the limit from 16 to the base depth.
    control.NotifyBufferFull();
    EXPECT_EQ(control.Limit(), 4) << "an overflow during catch-up lowers the limit";

    RunTicks(rec, 600, [&](uint32_t t) { control.ProcessTick(t); });
    const std::vector<int> ticks = rec.ShowTicks();
    ASSERT_EQ(ticks.size(), 16u);
    // While more than 4 are queued, 1.5 ms pass per tick after the first:
    // picture n (from 0) is due once 1500 k >= 40000 n.
    for (int n = 0; n < 12; ++n)
        EXPECT_EQ(ticks[size_t(n)], std::max(1, int(std::ceil(40000.0 * n / 1500)))) << n;
    // The 12th leaves 4: catch-up ends, the timing restarts at speed 1.
    EXPECT_EQ(ticks[12], ticks[11] + 1);
    // With picture 11 at tick ceil(440000 / 1500) = 294, picture 12 comes at 295 as the new base
    // and picture 13 at 334.
    EXPECT_EQ(ticks[13], ticks[12] + 39) << "half a tick early";
    EXPECT_FALSE(control.CatchingUp());
    EXPECT_EQ(control.Limit(), 16);
}

// The limit follows the base depth: 3 + 12 = 15 at first and 8 + 12 = 20 later, with this control
// alone alive. The depth decides when timing begins, so it is fixed while timing runs.
TEST(RealtimePlayCtrl, AdjustDepthOnlyBeforeTiming)
{
    Recorder rec;
    CRealtimePlayCtrl control(&rec, &rec, 1);
    ASSERT_TRUE(control.AdjustDISFrameNum(3));
    EXPECT_EQ(control.Limit(), 15);
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(Offer(control, Video(kT0 + i * 40 * kMs)));
    EXPECT_FALSE(control.AdjustDISFrameNum(8)) << "timing runs from the third picture";
    EXPECT_EQ(control.Limit(), 15);
    RunTicks(rec, 200, [&](uint32_t t) { control.ProcessTick(t); });
    ASSERT_EQ(rec.Via("show").size(), 3u);
    EXPECT_TRUE(control.AdjustDISFrameNum(8)) << "an empty queue stops the timing";
    EXPECT_EQ(control.Limit(), 20);
}

TEST(PlayTimers, ElapsedAndDifference)
{
    AssertCounter asserts;
    CElapsedTimer elapsed;
    EXPECT_FALSE(elapsed.Add(5)) << "stopped: nothing added";
    elapsed.Start();
    EXPECT_TRUE(elapsed.Add(5));
    elapsed.Subtract(5);
    EXPECT_EQ(elapsed.Time(), 0u);
    EXPECT_EQ(asserts.count, 0) << "the whole time may be taken back";
    // The time is 0 at this point, so taking back even 1 is too much.
    elapsed.Subtract(1);
    EXPECT_EQ(asserts.count, 1) << "more than the time is reported";

    CDifferenceTimer difference;
    int64_t offset = -1;
    EXPECT_FALSE(difference.Forward(kT0, offset));
    difference.Start();
    ASSERT_TRUE(difference.Forward(kT0, offset));
    EXPECT_EQ(offset, 0) << "the first time is the base";
    // The division by 10 rounds towards zero: -25 gives -2, and Backward below gives 2 from the
    // same base. In unsigned arithmetic the negative difference would turn into a huge number.
    ASSERT_TRUE(difference.Forward(kT0 - 25, offset));
    EXPECT_EQ(offset, -2) << "signed division in microseconds";
    ASSERT_TRUE(difference.Backward(kT0 - 25, offset));
    EXPECT_EQ(offset, 2);
}

TEST(PlayCtrl, NullPicturesAreRefused)
{
    Recorder rec;
    CFilePlayCtrl file(&rec, &rec, 1);
    CRealtimePlayCtrl realtime(&rec, &rec, 2);
    CAudioPlayCtrl audio(&rec, &rec, 3);
    CSyncPlayCtrl member(&rec, &rec, 4);
    AssertCounter asserts;
    for (CPlayCtrlBase *c : std::vector<CPlayCtrlBase *>{&file, &realtime, &audio, &member})
        EXPECT_FALSE(c->InputPicture(nullptr));
    EXPECT_EQ(asserts.count, 4);
}

TEST(PlayCtrl, UnsupportedOperationsAreRefused)
{
    Recorder rec;
    CRealtimePlayCtrl realtime(&rec, &rec, 1);
    CAudioPlayCtrl audio(&rec, &rec, 2);
    CFilePlayCtrl file(&rec, &rec, 3);
    AssertCounter asserts;
    for (CPlayCtrlBase *c : std::vector<CPlayCtrlBase *>{&realtime, &audio}) {
        EXPECT_FALSE(c->Pause());
        EXPECT_FALSE(c->Fast());
        EXPECT_FALSE(c->Slow());
        EXPECT_FALSE(c->OneByOneForward());
        EXPECT_FALSE(c->ReversePlay());
    }
    EXPECT_FALSE(audio.AdjustDISFrameNum(5));
    EXPECT_FALSE(file.AdjustDISFrameNum(5));
    // Two controls with five refused operations each, plus the two refused depth changes: 2 * 5 +
    // 2 = 12 reports.
    EXPECT_EQ(asserts.count, 12);
}

} // namespace play_ctrl_test
