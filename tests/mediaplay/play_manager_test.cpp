// The play-control manager: registration, the tick list and the groups
// behind port and group ids, teardown, the real clock after a stall, and
// many ports fed and steered from several threads at once.
#include "decode_support.h"
#include "mediaplay/play/play_ctrl_manager.h"
#include "play_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace playtest;
using decodetest::AssertCounter;
using namespace std::chrono_literals;

namespace {

// A manager whose clock the test ticks.
struct ManualManager {
    ManualManager() { manager.SetManualTicksForTest(true); }
    void Ticks(int n)
    {
        RunTicks(rec, n, [&](uint32_t t) { manager.OnTimer(manager.TimerId(), t); });
    }
    bool Feed(int port, _decoded_picture *p)
    {
        const bool taken = manager.InputPicture(port, p);
        ReleasePicture(p);
        return taken;
    }
    void Attach(int port)
    {
        ASSERT_TRUE(manager.SetDisplayCallback(port, &Recorder::OnDisplay, &rec));
        ASSERT_TRUE(manager.SetFileEndCallback(port, &Recorder::OnFileEnd, &rec));
        ASSERT_TRUE(manager.SetWaterMarkCallback(port, &Recorder::OnWaterMark, &rec));
    }

    Recorder rec;
    CPlayCtrlManager manager{&rec, &rec};
};

} // namespace

TEST(PlayCtrlManager, PortsAndGroupsShareTheIds)
{
    ManualManager m;
    EXPECT_FALSE(m.manager.Running());
    ASSERT_TRUE(m.manager.OpenPlayCtrl(1, STREAM_MODE_FILE));
    EXPECT_TRUE(m.manager.Running()) << "the first control starts the clock";
    EXPECT_EQ(m.manager.Resolution(), 1u);
    EXPECT_EQ(m.manager.Interval(), 1000u);
    EXPECT_FALSE(m.manager.OpenPlayCtrl(1, STREAM_MODE_AUDIO)) << "one control per port";
    {
        AssertCounter asserts;
        EXPECT_FALSE(m.manager.OpenPlayCtrl(2, 4));
        EXPECT_FALSE(m.manager.CreateSyncPlayCtrl(2, STREAM_MODE_REALTIME, 3));
        EXPECT_FALSE(m.manager.CreateSyncPlay(3, 3));
        EXPECT_GE(asserts.count, 3);
    }
    ASSERT_TRUE(m.manager.CreateSyncPlay(3, SYNC_PLAY_BEGIN));
    ASSERT_TRUE(m.manager.CreateSyncPlayCtrl(2, STREAM_MODE_FILE, 3));
    m.Attach(1);
    m.Attach(2);

    // A member port refuses what acts on the group; the group id takes it.
    {
        AssertCounter asserts;
        EXPECT_FALSE(m.manager.Pause(2));
        EXPECT_FALSE(m.manager.Fast(2));
        EXPECT_FALSE(m.manager.Slow(2));
        EXPECT_FALSE(m.manager.ReversePlay(2));
        EXPECT_EQ(asserts.count, 4);
        EXPECT_FALSE(m.manager.OneByOneForward(3)) << "steps go to member ports";
        EXPECT_EQ(asserts.count, 5);
    }
    EXPECT_TRUE(m.manager.Fast(3));
    EXPECT_TRUE(m.manager.Slow(3));
    EXPECT_TRUE(m.manager.ReversePlay(3));
    EXPECT_TRUE(m.manager.ReversePlay(3));
    EXPECT_TRUE(m.manager.Pause(1));
    EXPECT_TRUE(m.manager.Pause(1));
    EXPECT_FALSE(m.manager.Pause(9)) << "neither a port nor a group";
    EXPECT_FALSE(m.manager.SetDisplayCallback(9, &Recorder::OnDisplay, &m.rec));
    EXPECT_FALSE(m.manager.SetFileEndCallback(9, &Recorder::OnFileEnd, &m.rec));
    EXPECT_FALSE(m.manager.SetWaterMarkCallback(9, &Recorder::OnWaterMark, &m.rec));

    ASSERT_TRUE(m.Feed(1, Video(kT0)));
    ASSERT_TRUE(m.Feed(2, Video(kT0)));
    m.Ticks(1);
    EXPECT_EQ(m.rec.Via("display", 1).size(), 1u) << "the tick list's control";
    EXPECT_EQ(m.rec.Via("display", 2).size(), 1u) << "the group's member";

    EXPECT_TRUE(m.manager.UnregisterPlayCtrl(2));
    EXPECT_FALSE(m.manager.UnregisterPlayCtrl(2));
    EXPECT_FALSE(m.manager.SyncPlays().Group(3)->HasMembers());
    EXPECT_TRUE(m.manager.UnregisterPlayCtrl(1));
    EXPECT_TRUE(m.manager.Running()) << "the last control leaving keeps the clock";
    m.manager.DeliverPicture(1, Video(kT0)); // a port without a control drops it
    EXPECT_TRUE(m.manager.DestroySyncPlay(3));
}

TEST(PlayCtrlManager, GroupKinds)
{
    ManualManager m;
    AssertCounter asserts;
    ASSERT_TRUE(m.manager.CreateSyncPlay(1, 1));
    ASSERT_TRUE(m.manager.CreateSyncPlay(2, 2));
    EXPECT_TRUE(m.manager.SyncPlays().Group(1)->Paused()) << "kind 1: an always group, created paused";
    EXPECT_FALSE(m.manager.SyncPlays().Group(2)->Paused()) << "kind 2: a begin group, running";
    EXPECT_EQ(asserts.count, 0);
    for (int kind : {0, 3})
        EXPECT_FALSE(m.manager.CreateSyncPlay(3, kind)) << kind;
    EXPECT_FALSE(m.manager.CreateSyncPlay(2, 2)) << "an id that exists";
    EXPECT_EQ(asserts.count, 3);
    EXPECT_TRUE(m.manager.SyncPlays().Group(2) != nullptr);
}

TEST(PlayCtrlManager, ClearAndBufferFullReachThePortsControl)
{
    ManualManager m;
    ASSERT_TRUE(m.manager.OpenPlayCtrl(1, STREAM_MODE_REALTIME));
    for (uint64_t i = 0; i < 16; ++i)
        ASSERT_TRUE(m.Feed(1, Video(kT0 + i * 40 * kMs)));
    EXPECT_FALSE(m.Feed(1, Video(kT0)));
    m.manager.NotifyBufferFull(1);
    EXPECT_FALSE(m.Feed(1, Video(kT0))) << "the limit fell to the base depth";
    m.manager.ClearPictures(1);
    EXPECT_TRUE(m.Feed(1, Video(kT0)));
    EXPECT_FALSE(m.manager.AdjustDISFrameNum(1, 6)) << "timing runs since the overflow";
}

// Deleting a group with members lets the members go: they stay registered
// and call nothing that is gone (ASan shows a freed group being reached).
TEST(PlayCtrlManager, DestroyingAGroupLetsItsMembersGo)
{
    ManualManager m;
    ASSERT_TRUE(m.manager.CreateSyncPlay(10, SYNC_PLAY_BEGIN));
    ASSERT_TRUE(m.manager.CreateSyncPlayCtrl(1, STREAM_MODE_FILE, 10));
    ASSERT_TRUE(m.manager.CreateSyncPlayCtrl(2, STREAM_MODE_FILE, 10));
    m.Attach(1);
    ASSERT_TRUE(m.Feed(2, Video(kT0)));
    {
        AssertCounter asserts;
        EXPECT_TRUE(m.manager.DestroySyncPlay(10));
        EXPECT_EQ(asserts.count, 1) << "deleting a group with members is reported";
        EXPECT_FALSE(m.manager.DestroySyncPlay(10));
        EXPECT_EQ(asserts.count, 2) << "so is an id that names no group";
    }
    EXPECT_TRUE(m.manager.HasControl(1));
    ASSERT_TRUE(m.Feed(1, Video(kT0 + 40 * kMs))); // a first picture: no group to call
    m.Ticks(100);
    EXPECT_TRUE(m.rec.Via("display").empty()) << "nothing ticks a member without a group";
    {
        AssertCounter asserts;
        EXPECT_TRUE(m.manager.OneByOneForward(1)) << "a step without a group to tell";
        EXPECT_EQ(asserts.count, 1);
    }
    EXPECT_EQ(m.rec.Via("display", 1).size(), 1u);
    EXPECT_TRUE(m.manager.UnregisterPlayCtrl(1));
    EXPECT_TRUE(m.manager.UnregisterPlayCtrl(2));
}

TEST(PlayCtrlManager, JoiningAMissingGroupLeavesAnUntickedControl)
{
    ManualManager m;
    AssertCounter asserts;
    ASSERT_TRUE(m.manager.CreateSyncPlayCtrl(1, STREAM_MODE_FILE, 42));
    EXPECT_EQ(asserts.count, 1);
    m.Attach(1);
    for (uint64_t i = 0; i < 6; ++i)
        ASSERT_TRUE(m.Feed(1, Video(kT0 + i * kMs)));
    EXPECT_FALSE(m.Feed(1, Video(kT0))) << "without a group the limit holds from the first picture";
    m.Ticks(10);
    EXPECT_TRUE(m.rec.all.empty());
}

TEST(PlayCtrlManager, StopAllEndsEverything)
{
    ManualManager m;
    ASSERT_TRUE(m.manager.CreateSyncPlay(5, SYNC_PLAY_ALWAYS));
    ASSERT_TRUE(m.manager.CreateSyncPlayCtrl(1, STREAM_MODE_FILE, 5));
    ASSERT_TRUE(m.manager.OpenPlayCtrl(2, STREAM_MODE_AUDIO));
    ASSERT_TRUE(m.Feed(1, Video(kT0)));
    ASSERT_TRUE(m.Feed(2, Picture(PICTURE_AUDIO_PCM)));
    m.manager.StopAll();
    EXPECT_FALSE(m.manager.Running());
    EXPECT_FALSE(m.manager.HasControl(1));
    EXPECT_FALSE(m.manager.HasControl(2));
    EXPECT_FALSE(m.manager.SyncPlays().HasGroup(5));
    ASSERT_TRUE(m.manager.OpenPlayCtrl(1, STREAM_MODE_FILE)) << "and can start again";
    EXPECT_TRUE(m.manager.Running());
}

namespace {

// Counts its events; one of them stalls.
class StallingClock : public CPrecisionClock {
public:
    ~StallingClock() override { Stop(); }
    void OnTimer(uint32_t, uint32_t interval) override
    {
        EXPECT_EQ(interval, 1000u);
        const int n = ++events;
        if (n == stallAt) {
            std::this_thread::sleep_for(200ms);
            stallEnd = std::chrono::steady_clock::now();
            afterStall = n;
        }
        if (afterStall && std::chrono::steady_clock::now() - stallEnd.load() <= 10ms)
            inWindow = n - afterStall;
    }
    std::atomic<int> events{0};
    std::atomic<int> afterStall{0};
    std::atomic<int> inWindow{0};
    std::atomic<std::chrono::steady_clock::time_point> stallEnd{};
    int stallAt = 5;
};

} // namespace

TEST(PrecisionClock, AStallBringsNoBurst)
{
    StallingClock clock;
    ASSERT_TRUE(clock.Start());
    ASSERT_TRUE(kivotest::WaitUntil([&] { return clock.afterStall && clock.events > clock.afterStall + 30; }, 10s,
                                    "30 events after the stall"));
    clock.Stop();
    // The 200 missed events are not made up: only the next few millisecond's
    // worth.
    EXPECT_LE(clock.inWindow.load(), 10 + int(CPrecisionClock::kCatchUpIntervals) + 5);
    const int stopped = clock.events;
    EXPECT_FALSE(clock.Running());
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(clock.events, stopped) << "no event after Stop";
}

TEST(PrecisionClock, ManualTicksStopTheThread)
{
    StallingClock clock;
    clock.stallAt = 0;
    ASSERT_TRUE(clock.Start());
    ASSERT_TRUE(kivotest::WaitUntil([&] { return clock.events > 3; }, 10s, "events of the thread"));
    clock.SetManualTicksForTest(true);
    EXPECT_TRUE(clock.Running());
    const int stopped = clock.events;
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(clock.events, stopped);
    clock.SetManualTicksForTest(false);
    ASSERT_TRUE(kivotest::WaitUntil([&] { return clock.events > stopped + 3; }, 10s, "events again"));
}

// Sixteen ports (a begin group of eight, file, realtime and audio ports) fed
// by four threads while the real clock runs and another thread steers and
// finally closes them.
TEST(PlayCtrlManager, ManyPortsFromManyThreads)
{
    Recorder rec;
    CPlayCtrlManager manager(&rec, &rec);
    constexpr int kGroup = 100;
    ASSERT_TRUE(manager.CreateSyncPlay(kGroup, SYNC_PLAY_BEGIN));
    for (int port = 1; port <= 16; ++port) {
        if (port <= 8)
            ASSERT_TRUE(manager.CreateSyncPlayCtrl(port, STREAM_MODE_FILE, kGroup));
        else
            ASSERT_TRUE(manager.OpenPlayCtrl(port, port <= 12   ? STREAM_MODE_FILE
                                                   : port <= 14 ? STREAM_MODE_REALTIME
                                                                : STREAM_MODE_AUDIO));
        ASSERT_TRUE(manager.SetDisplayCallback(port, &Recorder::OnDisplay, &rec));
    }

    std::atomic<bool> closing{false};
    std::vector<std::thread> feeders;
    for (int t = 0; t < 4; ++t)
        feeders.emplace_back([&, t] {
            for (uint64_t i = 0; !closing; ++i)
                for (int port = 1 + t * 4; port <= 4 + t * 4; ++port) {
                    const int32_t kind = port > 14    ? PICTURE_AUDIO_PCM
                                         : i % 7 == 3 ? PICTURE_VIDEO_EMPTY
                                                      : PICTURE_VIDEO_FRAME;
                    _decoded_picture *p = Picture(kind, kT0 + i * 2 * kMs, uint32_t(i));
                    manager.InputPicture(port, p);
                    ReleasePicture(p);
                }
        });
    std::atomic<bool> delivered{false};
    std::thread steering([&] {
        delivered = bool(kivotest::WaitUntil([&] { return rec.Count() > 50; }, 10s, "deliveries"));
        for (int round = 0; round < 50; ++round) {
            manager.Pause(kGroup);
            manager.Pause(9);
            manager.Fast(kGroup);
            manager.Fast(10);
            manager.ReversePlay(kGroup);
            manager.ReversePlay(11);
            manager.OneByOneForward(3);
            manager.OneByOneForward(9);
            manager.Pause(kGroup);
            manager.Pause(9);
            manager.Slow(kGroup);
            manager.Slow(10);
            manager.ReversePlay(kGroup);
            manager.ReversePlay(11);
            // The realtime port empties, its timing stops and starts again
            // on the clock thread while its depth is adjusted here.
            manager.ClearPictures(13);
            manager.AdjustDISFrameNum(13, 3 + round % 5);
            manager.ClearPictures(12);
            manager.AdjustDISFrameNum(14, 3 + round % 5);
            // Let the clock run between rounds.
            const size_t before = rec.Count();
            kivotest::WaitUntil([&] { return rec.Count() > before; }, 1s, "a delivery");
        }
        closing = true;
        for (int port = 16; port >= 1; --port)
            manager.UnregisterPlayCtrl(port);
        manager.DestroySyncPlay(kGroup);
    });
    steering.join();
    for (std::thread &f : feeders)
        f.join();
    EXPECT_FALSE(manager.HasControl(1));
    EXPECT_TRUE(delivered) << "the clock delivered while the ports were fed";
}
