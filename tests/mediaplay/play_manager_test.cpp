// The play-control manager: registration, the tick list and the groups
// behind port and group ids, teardown, the real clock after a stall, and
// many ports fed and steered from several threads at once.
#include "decode_support.h"
#include "mediaplay/play/play_ctrl_manager.h"
#include "play_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace play_manager_test {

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
    // On the heap: see RecordingPlayCtrl.
    std::unique_ptr<CPlayCtrlManager> heldManager = std::make_unique<CPlayCtrlManager>(&rec, &rec);
    CPlayCtrlManager &manager = *heldManager;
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

// Counts its events and the deadline of each; one of them can stall (the
// test holds a gate), and it can ask to sleep.
class StallingClock : public CPrecisionClock {
public:
    ~StallingClock() override { Stop(); }
    void OnTimer(uint32_t, uint32_t interval) override
    {
        EXPECT_EQ(interval, 1000u);
        {
            std::lock_guard<std::mutex> guard(lock);
            deadlines.push_back(DeadlineNs());
        }
        if (++events == stallAt)
            while (gate.load())
                std::this_thread::sleep_for(1ms);
    }
    bool WantsTicks() override { return wanted.load(); }
    std::vector<int64_t> Deadlines()
    {
        std::lock_guard<std::mutex> guard(lock);
        return deadlines;
    }
    std::atomic<int> events{0};
    std::atomic<bool> gate{true};
    std::atomic<bool> wanted{true};
    int stallAt = 0;
    std::mutex lock;
    std::vector<int64_t> deadlines;
};

// The clock's time as a test makes it pass.
std::atomic<int64_t> g_testNow{1'000'000'000};
int64_t TestNow()
{
    return g_testNow.load();
}
constexpr int64_t kTickNs = 1'000'000;

} // namespace

TEST(PrecisionClock, AStalledThreadRunsEveryMissedEventInOrder)
{
    StallingClock clock;
    clock.stallAt = 5;
    ASSERT_TRUE(clock.Start());
    ASSERT_TRUE(kivotest::WaitUntil([&] { return clock.events >= 5; }, 10s, "the stalling event"));
    const int64_t released = int64_t(plat::MonotonicNs()) + 40 * kTickNs;
    while (int64_t(plat::MonotonicNs()) < released)
        std::this_thread::sleep_for(1ms); // the stall: at least 40 events fall due
    clock.gate = false;
    ASSERT_TRUE(kivotest::WaitUntil([&] { return clock.Deadlines().back() > released; }, 10s, "the catch-up"));
    clock.Stop();
    // Every millisecond since the start had its event, one after the other:
    // none was dropped and none counted twice.
    const std::vector<int64_t> deadlines = clock.Deadlines();
    for (size_t i = 1; i < deadlines.size(); ++i)
        ASSERT_EQ(deadlines[i] - deadlines[i - 1], kTickNs) << "event " << i;
    const int stopped = clock.events;
    EXPECT_FALSE(clock.Running());
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(clock.events, stopped) << "no event after Stop";
}

// With the test's time: each run makes up exactly the events due by then,
// with their own deadlines; beyond a minute the oldest are dropped.
TEST(PrecisionClock, DueEventsFollowTheClocksTime)
{
    StallingClock clock;
    clock.SetManualTicksForTest(true);
    clock.SetTimeSourceForTest(&TestNow);
    const int64_t start = g_testNow;
    ASSERT_TRUE(clock.Start());
    EXPECT_EQ(clock.RunDueTicks(), 0u);
    g_testNow = start + kTickNs - 1;
    EXPECT_EQ(clock.RunDueTicks(), 0u) << "one nanosecond before the first deadline";
    g_testNow = start + kTickNs;
    EXPECT_EQ(clock.RunDueTicks(), 1u);
    g_testNow = start + 31 * kTickNs + kTickNs / 2;
    EXPECT_EQ(clock.RunDueTicks(), 30u) << "a stall of 30 ms";
    const std::vector<int64_t> deadlines = clock.Deadlines();
    ASSERT_EQ(deadlines.size(), 31u);
    for (size_t i = 0; i < deadlines.size(); ++i)
        EXPECT_EQ(deadlines[i], start + int64_t(i + 1) * kTickNs);

    const int64_t limit = CPrecisionClock::kMaxCatchUpIntervals;
    for (int64_t extra : {int64_t(0), int64_t(1)}) {
        SCOPED_TRACE(extra);
        const int64_t from = clock.Deadlines().back();
        g_testNow = from + (limit + extra) * kTickNs;
        EXPECT_EQ(clock.RunDueTicks(), uint32_t(limit));
        EXPECT_EQ(clock.Deadlines().back(), g_testNow.load()) << "the newest events run";
    }
    // Without the test's time, a change in manual mode runs nothing.
    clock.SetTimeSourceForTest(nullptr);
    const size_t before = clock.Deadlines().size();
    clock.CatchUp();
    EXPECT_EQ(clock.Deadlines().size(), before);
}

// When the events find nothing to do the thread sleeps; a wake counts
// afresh from then, without a burst of the events it slept through.
TEST(PrecisionClock, SleepsWhenNothingWantsTicksAndCountsAfreshOnAWake)
{
    StallingClock clock;
    clock.wanted = false;
    ASSERT_TRUE(clock.Start());
    ASSERT_TRUE(kivotest::WaitUntil([&] { return clock.Asleep(); }, 10s, "the clock asleep"));
    const int asleepAt = clock.events;
    const int64_t sleptUntil = int64_t(plat::MonotonicNs()) + 30 * kTickNs;
    while (int64_t(plat::MonotonicNs()) < sleptUntil)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(clock.events, asleepAt) << "no event while asleep";
    clock.wanted = true;
    const int64_t woken = int64_t(plat::MonotonicNs());
    clock.WakeTicks();
    ASSERT_TRUE(kivotest::WaitUntil([&] { return clock.events > asleepAt + 3; }, 10s, "events again"));
    EXPECT_FALSE(clock.Asleep());
    const std::vector<int64_t> deadlines = clock.Deadlines();
    EXPECT_GT(deadlines[size_t(asleepAt)], woken) << "the first event after the wake is due after it";
}

// A change waits for the events a held-up clock thread still owes, so that
// they count under the state before it.
TEST(PrecisionClock, CatchUpReturnsOnceTheEventsDueBeforeItRan)
{
    StallingClock clock;
    clock.stallAt = 3;
    ASSERT_TRUE(clock.Start());
    ASSERT_TRUE(kivotest::WaitUntil([&] { return clock.events >= 3; }, 10s, "the stalling event"));
    std::atomic<bool> caughtUp{false};
    std::atomic<int64_t> asked{0};
    std::thread changer([&] {
        asked = int64_t(plat::MonotonicNs());
        clock.CatchUp();
        caughtUp = true;
    });
    ASSERT_TRUE(kivotest::WaitUntil([&] { return asked != 0; }, 10s, "the change"));
    EXPECT_FALSE(caughtUp.load()) << "the stalled event still runs";
    clock.gate = false;
    changer.join();
    EXPECT_GE(clock.Deadlines().back() + kTickNs, asked.load()) << "every event due by the change ran";
    // On the clock's own thread, asleep, or stopped, nothing is waited for.
    clock.Stop();
    clock.CatchUp();
}

namespace {

// A begin group of two members on a clock whose time the test makes pass
// while its thread is held up: member 1 has pictures every 10 ms from kT0,
// member 2 every 10 ms from kT0 + 5 ms.
struct StalledGroup : ManualManager {
    static constexpr int kGroup = 7;
    StalledGroup()
    {
        g_testNow = 5'000'000'000;
        manager.SetTimeSourceForTest(&TestNow);
        EXPECT_TRUE(manager.CreateSyncPlay(kGroup, SYNC_PLAY_BEGIN));
        for (int port : {1, 2}) {
            EXPECT_TRUE(manager.CreateSyncPlayCtrl(port, STREAM_MODE_FILE, kGroup));
            Attach(port);
            for (uint64_t k = 0; k < 6; ++k)
                EXPECT_TRUE(Feed(port, Video(kT0 + (port == 2 ? 5 : 0) * kMs + k * 10 * kMs)));
        }
    }
    // Time passes; the clock thread does not run.
    void Pass(int ms) { g_testNow += ms * kTickNs; }
    // Schedule times shown through the display callback, in order, as
    // milliseconds after kT0.
    std::vector<uint64_t> Shown()
    {
        std::vector<uint64_t> ms;
        for (const delivery &d : rec.Via("display"))
            ms.push_back((d.time - 1 - kT0) / kMs); // the callback reports schedule time + 1
        return ms;
    }
    uint64_t GroupMs() { return (manager.SyncPlays().Group(kGroup)->CurrentTime() - kT0) / kMs; }
    uint64_t GroupTime() { return manager.SyncPlays().Group(kGroup)->CurrentTime(); }
};

} // namespace

TEST(PlayCtrlManager, AStalledClockDeliversWhatFellDueInOrderAndGroupTimeFollows)
{
    StalledGroup g;
    g.Pass(30);
    EXPECT_EQ(g.manager.RunDueTicks(), 30u);
    EXPECT_EQ(g.Shown(), (std::vector<uint64_t>{0, 5, 10, 15, 20, 25, 30}));
    EXPECT_EQ(g.GroupTime(), kT0 + 30 * kMs) << "the group time is the time that passed";
    g.Pass(7);
    g.manager.RunDueTicks();
    EXPECT_EQ(g.GroupMs(), 37u);
    EXPECT_EQ(g.Shown().back(), 35u);
}

// A pause made while the clock thread was held up takes effect at the
// moment it was made: the 10 ms before it count, the 20 ms after do not.
TEST(PlayCtrlManager, PauseAndStepAcrossAStall)
{
    StalledGroup g;
    g.Pass(10);
    ASSERT_TRUE(g.manager.Pause(StalledGroup::kGroup));
    EXPECT_EQ(g.GroupTime(), kT0 + 10 * kMs);
    EXPECT_EQ(g.Shown(), (std::vector<uint64_t>{0, 5, 10}));
    g.Pass(20);
    g.manager.RunDueTicks();
    EXPECT_EQ(g.GroupMs(), 10u) << "paused";
    EXPECT_EQ(g.Shown().size(), 3u);
    ASSERT_TRUE(g.manager.OneByOneForward(2));
    EXPECT_EQ(g.Shown().back(), 15u);
    EXPECT_EQ(g.GroupMs(), 15u) << "the step moves the group time";
    ASSERT_TRUE(g.manager.Pause(StalledGroup::kGroup));
    g.Pass(5);
    g.manager.RunDueTicks();
    EXPECT_EQ(g.GroupTime(), kT0 + 20 * kMs) << "on from the stepped picture";
    EXPECT_EQ(g.Shown(), (std::vector<uint64_t>{0, 5, 10, 15, 20}));
}

// Ticks before a speed step made during a stall run at the old speed,
// those after it at the new one.
TEST(PlayCtrlManager, ASpeedChangeDuringAStallCountsFromWhenItWasMade)
{
    StalledGroup g;
    g.Pass(10);
    ASSERT_TRUE(g.manager.Fast(StalledGroup::kGroup));
    EXPECT_EQ(g.GroupTime(), kT0 + 10 * kMs);
    g.Pass(10);
    g.manager.RunDueTicks();
    EXPECT_EQ(g.GroupTime(), kT0 + 30 * kMs) << "10 ms at speed 1, then 10 ms at speed 2";
    ASSERT_TRUE(g.manager.Slow(StalledGroup::kGroup));
    ASSERT_TRUE(g.manager.Slow(StalledGroup::kGroup));
    g.Pass(10);
    g.manager.RunDueTicks();
    EXPECT_EQ(g.GroupTime(), kT0 + 35 * kMs) << "then 10 ms at half speed";
    EXPECT_EQ(g.Shown(), (std::vector<uint64_t>{0, 5, 10, 15, 20, 25, 30, 35}));
}

namespace {

// A thread whose end the test waits for within a bound. A deadlock cannot be
// undone: past the bound the program ends with a message instead of
// hanging the suite.
class BoundedThread {
public:
    BoundedThread(std::function<void()> work, const char *what)
        : m_what(what), m_thread([this, work] {
              work();
              m_done = true;
          })
    {
    }
    ~BoundedThread() { Join(); }
    void Join()
    {
        if (!m_thread.joinable())
            return;
        if (!kivotest::WaitUntil([&] { return m_done.load(); }, 10s, m_what)) {
            std::fprintf(stderr, "FAILED: %s did not end within 10 s (a deadlock)\n", m_what);
            std::fflush(stderr);
            std::_Exit(1);
        }
        m_thread.join();
    }

private:
    const char *m_what;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// A display callback that holds a delivery until the test lets it go,
// notes whether the Pause under test had returned before the delivery
// ended, and can pause its own port or group from inside a delivery.
struct HeldDisplay {
    static void OnDisplay(int, _media_frame_info *, _media_picture_info *info, void *user)
    {
        static_cast<HeldDisplay *>(user)->Shown(uint64_t(info->nTime));
    }
    void Shown(uint64_t reported)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            shown.push_back((reported - 1 - kT0) / kMs); // reported: schedule time + 1
        }
        if (pauseInside.exchange(false))
            pausedInside = manager->Pause(id);
        inside = true;
        if (hold) {
            EXPECT_TRUE(kivotest::WaitUntil([&] { return !hold.load(); }, 10s, "the held delivery let go"));
        }
        if (pauseReturned)
            endedAfterPause = true;
        inside = false;
    }
    // The pictures shown, as milliseconds after kT0.
    std::vector<uint64_t> Ms()
    {
        std::lock_guard<std::mutex> guard(lock);
        return shown;
    }

    CPlayCtrlManager *manager = nullptr;
    int id = 0;
    std::atomic<bool> hold{false}, inside{false}, pauseReturned{false}, endedAfterPause{false};
    std::atomic<bool> pauseInside{false}, pausedInside{false};
    std::mutex lock;
    std::vector<uint64_t> shown;
};

} // namespace

// A picture the clock took before a pause is out when Pause returns: the
// pause waits for its delivery in flight (here held by the callback), and
// nothing reaches the screen or a callback after it. From inside a
// delivery on the clock's own thread Pause does not wait. The picture at
// the pause stays the last shown; resuming goes on with the next, none
// lost. For a group's member and for a port ticked on its own.
TEST(PlayCtrlManager, PauseReturnsOnceThePictureTakenBeforeItIsDelivered)
{
    constexpr int kPort = 1;
    constexpr int kGroup = 7;
    for (bool group : {true, false}) {
        SCOPED_TRACE(group ? "a group's member" : "a port of its own");
        ManualManager m;
        HeldDisplay held;
        held.manager = &m.manager;
        held.id = group ? kGroup : kPort;
        if (group) {
            ASSERT_TRUE(m.manager.CreateSyncPlay(kGroup, SYNC_PLAY_BEGIN));
            ASSERT_TRUE(m.manager.CreateSyncPlayCtrl(kPort, STREAM_MODE_FILE, kGroup));
        } else {
            ASSERT_TRUE(m.manager.OpenPlayCtrl(kPort, STREAM_MODE_FILE));
        }
        ASSERT_TRUE(m.manager.SetDisplayCallback(kPort, &HeldDisplay::OnDisplay, &held));
        for (uint64_t k = 0; k < 3; ++k)
            ASSERT_TRUE(m.Feed(kPort, Video(kT0 + k * 10 * kMs)));

        // A thread standing in for the clock's is held delivering the first
        // picture while another pauses.
        held.hold = true;
        BoundedThread clock([&] { m.Ticks(1); }, "the held tick");
        ASSERT_TRUE(kivotest::WaitUntil([&] { return held.inside.load(); }, 10s, "the first delivery"));
        BoundedThread pausing(
            [&] {
                EXPECT_TRUE(m.manager.Pause(held.id));
                held.pauseReturned = true;
            },
            "Pause while a delivery is held");
        EXPECT_FALSE(kivotest::WaitUntil([&] { return held.pauseReturned.load(); }, 100ms, "Pause"))
            << "Pause returned while the picture taken before it was still being delivered";
        held.hold = false;
        pausing.Join();
        clock.Join();
        EXPECT_FALSE(held.endedAfterPause) << "a delivery ended after Pause returned";
        const size_t shows = m.rec.Via("show").size();
        m.Ticks(50);
        EXPECT_EQ(held.Ms(), (std::vector<uint64_t>{0})) << "paused";
        EXPECT_EQ(m.rec.Via("show").size(), shows) << "nothing more on the screen";

        // Resumed; the next picture's callback pauses again from inside.
        ASSERT_TRUE(m.manager.Pause(held.id));
        held.pauseInside = true;
        BoundedThread ticking([&] { m.Ticks(50); }, "a pause from inside a delivery");
        ticking.Join();
        EXPECT_TRUE(held.pausedInside);
        EXPECT_EQ(held.Ms(), (std::vector<uint64_t>{0, 10})) << "paused at the picture that paused";

        ASSERT_TRUE(m.manager.Pause(held.id));
        m.Ticks(50);
        EXPECT_EQ(held.Ms(), (std::vector<uint64_t>{0, 10, 20})) << "on from the next picture";
        ASSERT_TRUE(m.manager.UnregisterPlayCtrl(kPort));
        if (group) {
            EXPECT_TRUE(m.manager.DestroySyncPlay(kGroup));
        }
    }
}

TEST(PrecisionClock, ManualTicksStopTheThread)
{
    StallingClock clock;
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
    auto heldManager = std::make_unique<CPlayCtrlManager>(&rec, &rec); // see RecordingPlayCtrl
    CPlayCtrlManager &manager = *heldManager;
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

} // namespace play_manager_test
