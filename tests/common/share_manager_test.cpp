/*
 * Tests the process-wide CShareManager hub, which passes reports to log sinks, runs loop and
 * one-shot threads, fires timers and keeps a registry of singletons, along with CSingleton and
 * CResourceCount. The hub is shared by the tests, so sinks, threads and timers are taken out again
 * before the objects they point to go away. Locking tests hold one callback inside a Gate and
 * check from other threads what can still proceed. Most timer tests mute the timer thread and tick
 * by hand, which makes the results independent of real time.
 */
#include "common/share_manager.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace share_manager_test {

namespace {

// Registered with the hub for exactly as long as it lives. Reports may arrive on any reporting
// thread, hence the lock around the lines.
class RecordingSink : public CShareLogSink {
public:
    RecordingSink() { CShareManager::Instance().AddLogSink(this); }
    // This runs before the members are destroyed, and the removal waits for a report in flight, so
    // no callback can touch a dead lock or vector.
    ~RecordingSink() override { CShareManager::Instance().RemoveLogSink(this); }

    void OnAssert(const char *text, const char *localTime, const char *file, int line) override
    {
        Add("A", text, localTime, file, line);
    }
    void OnMessage(const char *text, const char *localTime, const char *file, int line) override
    {
        Add("M", text, localTime, file, line);
    }
    void OnError(const char *text, const char *localTime, const char *file, int line) override
    {
        Add("E", text, localTime, file, line);
    }

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_lines;
    }
    // Read directly, without the lock, so only once the reporting calls have returned.
    std::string lastTime;

private:
    void Add(const char *kind, const char *text, const char *localTime, const char *file, int line)
    {
        std::lock_guard<std::mutex> g(m_lock);
        // One line per report, such as "M|hello|Store|7", lets a test compare kind, text, source
        // and line at once.
        m_lines.push_back(std::string(kind) + "|" + text + "|" + file + "|" + std::to_string(line));
        lastTime = localTime;
    }
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

struct Counter {
    std::atomic<int> calls{0};
};

void CountProc(void *p)
{
    ++static_cast<Counter *>(p)->calls;
}

// The test raises tick and the callback only reads it, so each entry tells on which tick the timer
// fired and what elapsed time it was given.
struct TimerLog {
    std::vector<std::pair<int, unsigned>> fired; // (tick number, elapsed)
    int tick = 0;
};

void LogTimer(int, unsigned elapsed, void *user)
{
    auto *log = static_cast<TimerLog *>(user);
    log->fired.push_back({log->tick, elapsed});
}

// Holds a callee inside its call until the test opens it (bounded waits).
class Gate {
public:
    // Tells the test that the callee has arrived, then blocks until Open or for at most 10
    // seconds, so that a failing test ends instead of hanging. Once opened, the gate stays open.
    void Enter()
    {
        std::unique_lock<std::mutex> l(m_lock);
        m_inside = true;
        m_changed.notify_all();
        m_changed.wait_for(l, std::chrono::seconds(10), [&] { return m_open; });
    }
    // Returns false if nobody entered within 10 seconds. The predicate also covers a callee that
    // arrived before this call.
    bool WaitInside()
    {
        std::unique_lock<std::mutex> l(m_lock);
        return m_changed.wait_for(l, std::chrono::seconds(10), [&] { return m_inside; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_inside = false;
    bool m_open = false;
};

// A sink held at the gate by the report "wait".
class GatedSink : public CShareLogSink {
public:
    // The gate is borrowed and must outlive the sink's registration.
    explicit GatedSink(Gate *gate) : m_gate(gate) {}
    void OnAssert(const char *, const char *, const char *, int) override {}
    void OnMessage(const char *text, const char *, const char *, int) override
    {
        // Other reports pass straight through, so "meanwhile" can reach this sink on a second
        // thread while "wait" is still held.
        if (std::string(text) == "wait")
            m_gate->Enter();
    }
    void OnError(const char *, const char *, const char *, int) override {}

private:
    Gate *m_gate;
};

// Shorter than the gate's own 10 seconds, so a call that is really blocked is noticed before the
// gate gives way by itself.
constexpr auto kReturns = std::chrono::seconds(5);
// Long enough for a call that does not wait to have returned.
constexpr auto kStillWaiting = std::chrono::milliseconds(50);

// Drives the timer service by hand: the timer thread's own ticks are muted.
class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { CShareManager::Instance().SetManualTicksForTest(true); }
    void TearDown() override { CShareManager::Instance().SetManualTicksForTest(false); }
    void Tick(TimerLog &log, int n)
    {
        for (int i = 0; i < n; ++i) {
            // Raised before the tick runs, so callbacks record ticks counted from 1.
            ++log.tick;
            CShareManager::Instance().TickTimersForTest();
        }
    }
};

} // namespace

TEST(ShareManager, ReportsReachSinksWithLocalTime)
{
    RecordingSink sink;
    CShareManager::ReportAssert("MediaManager\\X", "ASSERT", 12);
    CShareManager::ReportMessage("hello", "Store", 7);
    CShareManager::ReportError("lost");
    auto lines = sink.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "A|ASSERT|MediaManager\\X|12");
    EXPECT_EQ(lines[1], "M|hello|Store|7");
    // ReportError takes only a text; the source and line in the record are fixed values from the
    // hub.
    EXPECT_EQ(lines[2], "E|lost|StoreManager\\RWControlManager|278");
    // The time has the form 2019-02-28 23:05:09: 19 characters, with a dash at index 4 and a colon
    // at index 13.
    EXPECT_EQ(sink.lastTime.size(), 19u);
    EXPECT_EQ(sink.lastTime[4], '-');
    EXPECT_EQ(sink.lastTime[13], ':');
}

// A sink writing a file must not hold up other reporters, nor sinks coming
// and going; a removal still waits for the sink's report in flight.
TEST(ShareManager, SinksRunWithNoLockOfTheHubHeld)
{
    Gate gate;
    GatedSink gated(&gate);
    CShareManager::Instance().AddLogSink(&gated);
    std::thread reporter([] { CShareManager::ReportMessage("wait", "test", 1); });
    // Only from here on is it certain that the reporter is inside the sink, which the two steps
    // below depend on.
    ASSERT_TRUE(gate.WaitInside());
    auto other = std::async(std::launch::async, [] {
        RecordingSink sink;
        CShareManager::ReportMessage("meanwhile", "test", 2);
        return sink.Lines();
    });
    const bool otherReturned = other.wait_for(kReturns) == std::future_status::ready;
    auto removal = std::async(std::launch::async, [&] { CShareManager::Instance().RemoveLogSink(&gated); });
    const bool removalWaited = removal.wait_for(kStillWaiting) == std::future_status::timeout;
    // Opened before the results are checked, because the reporter and the removal can finish only
    // after this.
    gate.Open();
    reporter.join();
    EXPECT_TRUE(otherReturned) << "a sink came, reported and went while another sink ran";
    EXPECT_EQ(other.get(), std::vector<std::string>{"M|meanwhile|test|2"});
    EXPECT_TRUE(removalWaited) << "RemoveLogSink returned while its sink ran";
    EXPECT_EQ(removal.wait_for(kReturns), std::future_status::ready);
}

TEST(ShareManager, LoopThreadRunsUntilDestroyed)
{
    Counter c;
    // With an interval of 0 the procedure is called again and again without a pause.
    HTHREAD t = CShareManager::CreateLoopThread(CountProc, &c, 0, "test", 1, "busy loop");
    ASSERT_NE(t, nullptr);
    EXPECT_NE(CShareManager::GetThreadId(t), 0u);
    while (c.calls < 100)
        plat::SleepMs(1);
    CShareManager::DestoryThread(t, "test", 2);
    // Read after DestoryThread, which joins the thread, so the number must be final. The handle is
    // then forgotten and its id reads as 0.
    int after = c.calls;
    plat::SleepMs(20);
    EXPECT_EQ(c.calls, after) << "no call after the join";
    EXPECT_EQ(CShareManager::GetThreadId(t), 0u);
    CShareManager::DestoryThread(t, "test", 3); // unknown now: nothing happens
}

TEST(ShareManager, LongIntervalIsCutShortByTheStopEvent)
{
    Counter c;
    HTHREAD t = CShareManager::CreateLoopThread(CountProc, &c, 10000, "test", 1, "slow loop");
    ASSERT_NE(t, nullptr);
    while (c.calls < 1)
        plat::SleepMs(1);
    uint64_t start = plat::TickCount64();
    CShareManager::DestoryThread(t, "test", 2);
    // Far below the 10 s interval: the stop event woke the wait.
    EXPECT_LT(plat::TickCount64() - start, 5000u);
    // The loop calls first and waits afterwards. The stop event must end that wait without one
    // more call.
    EXPECT_EQ(c.calls, 1);
}

TEST(ShareManager, OnceThreadRunsOnceAndStaysRegistered)
{
    Counter c;
    // Created before the thread so that it also catches the report made on creation.
    RecordingSink sink;
    HTHREAD t = CShareManager::CreateOnceThread(CountProc, &c, "src", 9, "one shot");
    ASSERT_NE(t, nullptr);
    while (c.calls < 1)
        plat::SleepMs(1);
    plat::SleepMs(5);
    // The procedure has returned by now, but the handle stays known until DestoryThread, which is
    // therefore still needed for one-shot threads.
    EXPECT_NE(CShareManager::GetThreadId(t), 0u);
    CShareManager::DestoryThread(t, "src", 10);
    EXPECT_EQ(c.calls, 1);
    auto lines = sink.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "M|one shot|src|9");
    EXPECT_EQ(lines[1], "M|SHARESDK:one shot:DestoryThread|src|10");
}

TEST_F(TimerTest, PeriodsFireOnTheNearestStep)
{
    struct Case {
        unsigned period;
        std::vector<std::pair<int, unsigned>> fired; // over 10 ticks
    };
    // A tick stands for 100 ms, and a timer fires on the tick nearest its due time, a tie going to
    // the earlier one. With period 150 the due times 150, 300, 450 and 600 fire on ticks 1, 3, 4
    // and 6. The second number is the time since the last firing, so rounding does not add up: the
    // seven values sum to 1000. Periods of 0 and 50 fire once per tick, not more often.
    const Case cases[] = {
        {0, {{1, 100}, {2, 100}, {3, 100}, {4, 100}, {5, 100}, {6, 100}, {7, 100}, {8, 100}, {9, 100}, {10, 100}}},
        {50, {{1, 100}, {2, 100}, {3, 100}, {4, 100}, {5, 100}, {6, 100}, {7, 100}, {8, 100}, {9, 100}, {10, 100}}},
        {150, {{1, 100}, {3, 200}, {4, 100}, {6, 200}, {7, 100}, {9, 200}, {10, 100}}},
        {250, {{2, 200}, {5, 300}, {7, 200}, {10, 300}}},
        {1000, {{10, 1000}}},
    };
    for (const Case &c : cases) {
        TimerLog log;
        int id = CShareManager::AddTimer(LogTimer, c.period, &log);
        ASSERT_GT(id, 0);
        Tick(log, 10);
        CShareManager::RemoveTimer(id);
        EXPECT_EQ(log.fired, c.fired) << "period " << c.period;
    }
}

TEST_F(TimerTest, TimerThreadLivesWhileTimersExist)
{
    CShareManager &hub = CShareManager::Instance();
    // A null callback is refused with id 0 and must not start the timer thread.
    EXPECT_EQ(CShareManager::AddTimer(nullptr, 500, nullptr), 0);
    EXPECT_FALSE(hub.HasTimerThread());
    TimerLog a, b;
    int id1 = CShareManager::AddTimer(LogTimer, 100, &a);
    int id2 = CShareManager::AddTimer(LogTimer, 100, &b);
    EXPECT_EQ(id2, id1 + 1);
    EXPECT_TRUE(hub.HasTimerThread());
    EXPECT_TRUE(CShareManager::RemoveTimer(id1));
    EXPECT_TRUE(hub.HasTimerThread());
    // An unknown id also gives true, so the result does not prove that a timer was removed.
    EXPECT_TRUE(CShareManager::RemoveTimer(12345));
    EXPECT_TRUE(CShareManager::RemoveTimer(id2));
    // Removing the last timer ends the thread before RemoveTimer returns, and the next AddTimer
    // starts a new one.
    EXPECT_FALSE(hub.HasTimerThread());
    int id3 = CShareManager::AddTimer(LogTimer, 100, &a);
    EXPECT_EQ(id3, id2 + 1) << "ids keep counting";
    EXPECT_TRUE(hub.HasTimerThread());
    CShareManager::RemoveTimer(id3);
    EXPECT_FALSE(hub.HasTimerThread());
}

// A timer callback may take any lock while timers come and go on other
// threads; RemoveTimer returns only once the removed timer's callback has.
TEST_F(TimerTest, CallbacksRunWithNoLockOfTheHubHeld)
{
    Gate gate;
    int id = CShareManager::AddTimer([](int, unsigned, void *g) { static_cast<Gate *>(g)->Enter(); }, 100, &gate);
    // A manual tick runs the callbacks on the thread that calls it, so this thread is the one held
    // at the gate.
    std::thread ticker([] { CShareManager::Instance().TickTimersForTest(); });
    ASSERT_TRUE(gate.WaitInside());
    auto other = std::async(std::launch::async, [] {
        TimerLog log;
        // The timer is added and removed in one expression, while its log is still in scope.
        return CShareManager::RemoveTimer(CShareManager::AddTimer(LogTimer, 100, &log));
    });
    const bool otherReturned = other.wait_for(kReturns) == std::future_status::ready;
    auto removal = std::async(std::launch::async, [id] { return CShareManager::RemoveTimer(id); });
    // A timeout here means that RemoveTimer is still waiting for the held callback, as it should.
    const bool removalWaited = removal.wait_for(kStillWaiting) == std::future_status::timeout;
    gate.Open();
    ticker.join();
    EXPECT_TRUE(otherReturned) << "a timer came and went while another's callback ran";
    EXPECT_TRUE(removalWaited) << "RemoveTimer returned while its callback ran";
    EXPECT_EQ(removal.wait_for(kReturns), std::future_status::ready);
}

// Does not use the TimerTest fixture, so the timer thread's own ticks count. The callback runs on
// that thread, hence the atomic counter.
TEST(ShareManager, TimerThreadTicksByItself)
{
    std::atomic<int> calls{0};
    int id = CShareManager::AddTimer([](int, unsigned, void *u) { ++*static_cast<std::atomic<int> *>(u); }, 100,
                                     &calls);
    while (calls < 2)
        plat::SleepMs(10);
    // Must come before calls goes out of scope, since the callback writes to it.
    CShareManager::RemoveTimer(id);
    EXPECT_FALSE(CShareManager::Instance().HasTimerThread());
}

TEST(ShareManager, SingletonRegistry)
{
    RecordingSink sink;
    int a = 0, never = 0;
    CShareManager::RegisterSingleton(&a, "First");
    CShareManager::RegisterSingleton(&a, "Second");
    // The first name registered for an address stays; the second call changes nothing and reports
    // nothing.
    EXPECT_EQ(CShareManager::Instance().SingletonName(&a), "First");
    CShareManager::UnregisterSingleton(&a);
    EXPECT_EQ(CShareManager::Instance().SingletonName(&a), "");
    EXPECT_TRUE(sink.Lines().empty());
    // Unregistering an address that was never registered gives one assert report, carrying the
    // hub's own source name and line.
    CShareManager::UnregisterSingleton(&never);
    auto lines = sink.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("A|SHARESDK:", 0), 0u);
    EXPECT_NE(lines[0].find("|ShareManager|372"), std::string::npos);
}

namespace {
struct Widget {
    int value = 42;
};
} // namespace

TEST(ShareManager, SingletonAccessorRegistersByTypeName)
{
    Widget *w = CSingleton<Widget>::Instance();
    EXPECT_EQ(CSingleton<Widget>::Instance(), w);
    // The text of typeid names differs between compilers, so it is compared with the same
    // expression, not with a literal.
    EXPECT_EQ(CShareManager::Instance().SingletonName(w), typeid(Widget).name());
    CSingleton<Widget>::DestroyInstance();
    EXPECT_EQ(CShareManager::Instance().SingletonName(w), "");
}

namespace {
// Counts constructions. The counter is static and outlives the object, so each round sets it back
// to 0.
struct Counted {
    static inline std::atomic<int> made{0};
    Counted() { ++made; }
};
} // namespace

// The first callers on several threads at once agree on one object, made once.
TEST(ShareManager, SingletonMadeOnceWhenThreadsAskTogether)
{
    for (int round = 0; round < 20; ++round) {
        Counted::made = 0;
        std::atomic<bool> go{false};
        std::vector<Counted *> seen(6);
        std::vector<std::thread> threads;
        // The threads spin until go is set, so that their first calls fall together. Each writes
        // only its own element of seen, and the joins come before the elements are read.
        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&, i] {
                while (!go)
                    std::this_thread::yield();
                seen[i] = CSingleton<Counted>::Instance();
            });
        go = true;
        for (std::thread &t : threads)
            t.join();
        EXPECT_EQ(Counted::made, 1) << "round " << round;
        for (Counted *p : seen)
            EXPECT_EQ(p, seen[0]) << "round " << round;
        // Without this the next round would find the old object and count no construction.
        CSingleton<Counted>::DestroyInstance();
    }
}

TEST(ResourceCount, EmptyTableAdmitsEverything)
{
    CResourceCount &rc = CResourceCount::Instance();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(rc.IncrementCountType(0x10));
    rc.DecrementCountType(0x10);
}

TEST(ResourceCount, WeightedLimitRefusesAndUndoes)
{
    CResourceCount &rc = CResourceCount::Instance();
    // Two playbacks of weight 1 fit into 2; a third is refused and leaves the count at 2.
    rc.SetEntryForTest(0x30, {2.0f, 0.0f, 1.0f});
    // This entry alone would have room for ten, so the refusal of the third playback comes from
    // the limit of 2 in the other one.
    rc.SetEntryForTest(0x10, {10.0f, 0.0f, 1.0f});
    EXPECT_TRUE(rc.IncrementCountType(0x10));
    EXPECT_TRUE(rc.IncrementCountType(0x10));
    EXPECT_FALSE(rc.IncrementCountType(0x10));
    rc.DecrementCountType(0x10);
    // Shows that the refusal was undone: 2 less 1 leaves 1, and one more fits. Had the refused
    // attempt been counted, this would make 3 and fail.
    EXPECT_TRUE(rc.IncrementCountType(0x10));
    // The instance is shared by the whole process, so the limits must not stay behind for other
    // tests.
    rc.ClearForTest();
}

} // namespace share_manager_test
