// Storage modes through the store's exports: when a channel's record
// reasons and record spans start and stop, with the stopwatch's seconds
// driven by hand.
#include "avpstore/engine/avp_store_manager.h"
#include "avpstore/record/event_state.h"
#include "live_fixture.h"

#include <gtest/gtest.h>

namespace storage_mode_test {

namespace {

const GUID kC = StringToGuid("{7C000000-0000-4000-8000-000000000001}");
const GUID kD = StringToGuid("{7D000000-0000-4000-8000-000000000002}");
const uint32_t kT = 1700000000;

// Drives the whole store through its exported calls and reads the outcome from two places: the
// state processor's flags, which hold the current record reasons as bits, and the log's record
// spans, which hold when each began. Both time sources are under the test's control: SetClock sets
// the time of day the log sees, and Tick passes seconds to the stopwatch. Neither moves the other.
class StorageModes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the store exists, so that no real second can slip in between the ticks a test
        // gives.
        CStopwatch::SetManualTicksForTest(true);
        ASSERT_TRUE(AVPSTORE_Initial(&m_provider, nullptr, 0));
        channel_record_info c{};
        c.preRecordSeconds = 7;
        c.postRecordSeconds = 5;
        c.eventSchedule4[0] = 1; // a schedule for events of kind 4
        // The second channel has no pre-record or post-record seconds and no schedule, so its
        // spans start at the clock's own time.
        channel_record_info d{};
        ASSERT_TRUE(AVPSTORE_SetChannelRecordInfo(&kC, &c));
        ASSERT_TRUE(AVPSTORE_SetChannelRecordInfo(&kD, &d));
        SetClock(kT);
    }
    void TearDown() override
    {
        AVPSTORE_Stop();
        AVPSTORE_Quit();
        // The switch is static: left on, it would also stop the real ticking of stopwatches in
        // later tests.
        CStopwatch::SetManualTicksForTest(false);
    }

    void SetClock(uint32_t seconds)
    {
        // The value is copied into the clock, so time stands still until the next call.
        CAVPStoreManager::Enter()->Log().SetClock([seconds] { return seconds; });
    }
    uint32_t Flags(const GUID &channel) { return CAVPStoreManager::Enter()->StateProc().Flags(channel); }
    // Gives the start of the span for that reason, or 0 when the channel is not recording for it.
    uint32_t RecordStart(const GUID &channel, uint32_t bits)
    {
        return CAVPStoreManager::Enter()->Log().RecordStart(channel, bits);
    }
    void Tick(int seconds)
    {
        auto store = CAVPStoreManager::Enter();
        for (int i = 0; i < seconds; ++i)
            store->Mode()->Stopwatch().Tick();
    }

    avptest::FakeProvider m_provider;
};

TEST_F(StorageModes, ModeOneManualEventStartsWithItsPreRecordAndStopsAtOnce)
{
    ASSERT_TRUE(AVPSTORE_Start());
    EXPECT_TRUE(CAVPStoreManager::Enter()->Mode()->Stopwatch().IsRunning());
    EXPECT_TRUE(AVPSTORE_StartEventRecord(&kC, AVP_RECORD_MANUAL));
    EXPECT_EQ(Flags(kC), uint32_t(AVP_RECORD_MANUAL));
    // The span is dated back by the channel's 7 pre-record seconds.
    EXPECT_EQ(RecordStart(kC, AVP_RECORD_MANUAL), kT - 7);
    // Counted: the second start and the first stop change nothing.
    SetClock(kT + 1);
    AVPSTORE_StartEventRecord(&kC, AVP_RECORD_MANUAL);
    EXPECT_EQ(RecordStart(kC, AVP_RECORD_MANUAL), kT - 7);
    AVPSTORE_StopEventRecord(&kC, AVP_RECORD_MANUAL);
    EXPECT_EQ(Flags(kC), uint32_t(AVP_RECORD_MANUAL));
    // New settings for a recording channel leave its recording running.
    channel_record_info changed{};
    // The new value of 3 applies to later starts only; the running span keeps the 7 seconds it
    // began with.
    changed.preRecordSeconds = 3;
    changed.postRecordSeconds = 5;
    EXPECT_TRUE(AVPSTORE_SetChannelRecordInfo(&kC, &changed));
    EXPECT_EQ(Flags(kC), uint32_t(AVP_RECORD_MANUAL));
    EXPECT_EQ(RecordStart(kC, AVP_RECORD_MANUAL), kT - 7);
    // The last stop ends it at once, whatever the post-record seconds.
    EXPECT_TRUE(AVPSTORE_StopEventRecord(&kC, AVP_RECORD_MANUAL));
    EXPECT_EQ(Flags(kC), 0u);
    EXPECT_EQ(RecordStart(kC, AVP_RECORD_MANUAL), 0u);
}

// The reports counted here mark each look at a schedule. They show that the schedule was
// consulted, both at the event and again on a tick, so the zero flags are its answer and not a
// check left out.
TEST_F(StorageModes, ScheduledEventsNeverStart)
{
    avptest::ReportSink reports;
    ASSERT_TRUE(AVPSTORE_Start());
    AVPSTORE_StartEventRecord(&kC, AVP_RECORD_EVENT_A);
    AVPSTORE_StartEventRecord(&kD, AVP_RECORD_EVENT_B);
    EXPECT_EQ(Flags(kC), 0u);
    EXPECT_EQ(Flags(kD), 0u);
    size_t checks = reports.Count("A StoreManager\\Schedule.h:10");
    EXPECT_GE(checks, 1u);
    Tick(1);
    EXPECT_GT(reports.Count("A StoreManager\\Schedule.h:10"), checks);
    EXPECT_EQ(Flags(kC), 0u);
    AVPSTORE_StopEventRecord(&kC, AVP_RECORD_EVENT_A);
    AVPSTORE_StopEventRecord(&kD, AVP_RECORD_EVENT_B);
}

TEST_F(StorageModes, ModeTwoRecordsEveryChannelAndOnlyManualEvents)
{
    ASSERT_TRUE(AVPSTORE_SetStorageMode(STORAGE_MODE_AUTO_INTENSIVE));
    ASSERT_TRUE(AVPSTORE_Start());
    EXPECT_EQ(Flags(kC), uint32_t(AVP_RECORD_CONTINUOUS));
    EXPECT_EQ(Flags(kD), uint32_t(AVP_RECORD_CONTINUOUS));
    EXPECT_EQ(RecordStart(kD, AVP_RECORD_CONTINUOUS), kT);
    AVPSTORE_StartEventRecord(&kC, AVP_RECORD_EVENT_A);
    // The event is accepted by the call but adds no flag, since in this mode only a manual event
    // is recorded beside the continuous reason.
    EXPECT_EQ(Flags(kC), uint32_t(AVP_RECORD_CONTINUOUS));
    AVPSTORE_StartEventRecord(&kC, AVP_RECORD_MANUAL);
    EXPECT_EQ(Flags(kC), uint32_t(AVP_RECORD_CONTINUOUS | AVP_RECORD_MANUAL));
    EXPECT_EQ(RecordStart(kC, AVP_RECORD_MANUAL), kT - 7);
    AVPSTORE_StopEventRecord(&kC, AVP_RECORD_MANUAL);
    EXPECT_EQ(Flags(kC), uint32_t(AVP_RECORD_CONTINUOUS));
    AVPSTORE_StopEventRecord(&kC, AVP_RECORD_EVENT_A);

    // A channel forgotten by the host stops recording; an unknown one is
    // refused.
    const GUID unknown = StringToGuid("{7E000000-0000-4000-8000-000000000003}");
    EXPECT_FALSE(AVPSTORE_SetChannelRecordInfo(&unknown, nullptr));
    // Null settings mean that the channel is to be forgotten, which works only for a channel the
    // store knows.
    EXPECT_TRUE(AVPSTORE_SetChannelRecordInfo(&kD, nullptr));
    EXPECT_EQ(Flags(kD), 0u);
    EXPECT_FALSE(AVPSTORE_AddAVPStoreStateObserver(nullptr));
}

TEST_F(StorageModes, SwitchingFromOneToTwoWhileStarted)
{
    ASSERT_TRUE(AVPSTORE_Start());
    AVPSTORE_StartEventRecord(&kC, AVP_RECORD_MANUAL);
    CStorageModeBase *before = CAVPStoreManager::Enter()->Mode();
    // The clock moves on so that a restarted span can be told from the old one: kT + 3 after the
    // switch, against kT - 7 before it.
    SetClock(kT + 10);
    EXPECT_FALSE(AVPSTORE_SetStorageMode(9));
    // A mode number that is refused must leave the running mode object in place, not stop it or
    // build it again.
    EXPECT_EQ(CAVPStoreManager::Enter()->Mode(), before);
    ASSERT_TRUE(AVPSTORE_SetStorageMode(STORAGE_MODE_AUTO_INTENSIVE));
    // The old mode's manual recording stopped; the new one started it
    // again, and every channel records continuously.
    EXPECT_EQ(RecordStart(kC, AVP_RECORD_MANUAL), kT + 10 - 7);
    EXPECT_EQ(Flags(kC), uint32_t(AVP_RECORD_CONTINUOUS | AVP_RECORD_MANUAL));
    EXPECT_EQ(Flags(kD), uint32_t(AVP_RECORD_CONTINUOUS));
    EXPECT_TRUE(CAVPStoreManager::Enter()->Mode()->Stopwatch().IsRunning());
    EXPECT_TRUE(AVPSTORE_SetStorageMode(STORAGE_MODE_AUTO_INTENSIVE));
    // One stop is enough to end it: the switch carried over the single start and did not count it
    // twice.
    AVPSTORE_StopEventRecord(&kC, AVP_RECORD_MANUAL);
    EXPECT_EQ(Flags(kC), uint32_t(AVP_RECORD_CONTINUOUS));
}

// Puts CEventState together with its own log and state processor, without the store. Starts and
// stops go in at state; what comes out is read from the log's spans and from the jobs queued in
// proc.
TEST(EventState, ARestartWithinThePostRecordDelayContinuesTheRecording)
{
    CWriteLogControl log;
    uint32_t now = kT;
    // The clock reads now by reference, so adding to it moves the log's time at once.
    log.SetClock([&] { return now; });
    CChannelRecordInfo info;
    CRWControlManager live;
    CAVPStateNotify notify(&log);
    CRecordStateProc proc(&live, &notify, &info);
    CEventState state(&proc, &log);
    // Lists the flags of the queued jobs that set a channel's state, in order, and passes over
    // other kinds of job. One entry is thus one change of state that was asked for.
    auto queued = [&] {
        std::vector<uint32_t> flags;
        proc.ForEachQueued([&](const CRECStateTaskBase &job) {
            if (auto *set = dynamic_cast<const CSetRECStateTask *>(&job))
                flags.push_back(set->flags);
        });
        return flags;
    };

    state.EventStart(kC, AVP_RECORD_EVENT_A, 3);
    state.EventStop(kC, AVP_RECORD_EVENT_A, 5);
    EXPECT_EQ(state.SecondsLeft(kC, AVP_RECORD_EVENT_A), 5u);
    state.OnTick(1);
    state.OnTick(1);
    now += 2;
    state.EventStart(kC, AVP_RECORD_EVENT_A, 3);
    // Two ticks had brought the delay from 5 to 3; the new start cancels what was left instead of
    // letting it run out under the event.
    EXPECT_EQ(state.SecondsLeft(kC, AVP_RECORD_EVENT_A), 0u);
    // The span still starts at kT - 3. A new one would have started at kT + 2 - 3 = kT - 1, and
    // would have queued a second job.
    EXPECT_EQ(log.RecordStart(kC, AVP_RECORD_EVENT_A), kT - 3);
    EXPECT_EQ(queued(), (std::vector<uint32_t>{AVP_RECORD_EVENT_A}));

    // Stopped again: the recording ends on the fifth tick, not before.
    state.EventStop(kC, AVP_RECORD_EVENT_A, 5);
    for (int i = 0; i < 4; ++i)
        state.OnTick(1);
    EXPECT_TRUE(log.IsRecording(kC, AVP_RECORD_EVENT_A));
    state.OnTick(1);
    EXPECT_FALSE(log.IsRecording(kC, AVP_RECORD_EVENT_A));
    // The end of the delay queues one job with no reasons left, which is what stops the recording.
    EXPECT_EQ(queued(), (std::vector<uint32_t>{AVP_RECORD_EVENT_A, 0}));

    // A manual event never waits; a waiting event stops with its channel.
    state.EventStart(kC, AVP_RECORD_MANUAL, 0);
    state.EventStop(kC, AVP_RECORD_MANUAL, 5);
    EXPECT_FALSE(log.IsRecording(kC, AVP_RECORD_MANUAL));
    state.EventStart(kD, AVP_RECORD_EVENT_B, 0);
    state.EventStop(kD, AVP_RECORD_EVENT_B, 5);
    // Stopping the channel ends the recording without a tick and drops the 5 seconds still to
    // wait.
    state.StopChannel(kD);
    EXPECT_FALSE(log.IsRecording(kD, AVP_RECORD_EVENT_B));
    EXPECT_EQ(state.SecondsLeft(kD, AVP_RECORD_EVENT_B), 0u);
    proc.Stop();
}

} // namespace

namespace {

class Counting : public CStopwatchObserver {
public:
    void OnTick(uint32_t count) override { ticks += count; }
    void OnStop() override { ++stops; }
    // Atomic because the stopwatch's own thread may add to it while the test reads it.
    std::atomic<int> ticks{0};
    int stops = 0;
};

TEST(Stopwatch, TicksAfterEachSecondNotAtItsStart)
{
    // The thread runs once as it starts: no second has passed then.
    CStopwatch watch;
    Counting observer;
    watch.Attach(&observer);
    ASSERT_TRUE(watch.Start());
    EXPECT_TRUE(watch.IsRunning());
    // The stop follows the start well within a second, so a tick counted here could only come from
    // the thread's first run.
    watch.Stop();
    EXPECT_FALSE(watch.IsRunning());
    EXPECT_EQ(observer.ticks, 0);
    // A tick by hand reaches attached observers even when the watch is stopped, and counts as one
    // second.
    watch.Tick();
    EXPECT_EQ(observer.ticks, 1);
    // The observer is destroyed before the watch, being declared after it, so it must be detached
    // first or the watch would keep a dangling pointer.
    watch.Detach(&observer);
    EXPECT_EQ(observer.stops, 1);
}

} // namespace

} // namespace storage_mode_test
