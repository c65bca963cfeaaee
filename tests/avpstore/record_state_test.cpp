// The record state of the recording side: reasons queued as jobs, the
// conditions the observers see, and the live streams opened per channel.
#include "avpstore/base/avp_parameter.h"
#include "avpstore/record/avp_state_notify.h"
#include "avpstore/engine/read_write_control.h"
#include "avpstore/record/record_state_proc.h"
#include "avpstore/record/write_log_control.h"
#include "live_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace record_state_test {

namespace {

using avptest::Live;
using avptest::LiveFrame;

const GUID kC = StringToGuid("{6C000000-0000-4000-8000-000000000001}");
const GUID kD = StringToGuid("{6D000000-0000-4000-8000-000000000002}");

class OneDir : public CPlaybackDirCount {
public:
    uint32_t PlaybackDirCount() override { return 1; }
};

class RecordState : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAVPParameter::ResetDefaults();
        m_live.SetStreamBufferLimit(1 << 24);
        m_live.AddControl(GUID_NULL, false);
    }
    void TearDown() override
    {
        m_proc.StreamCtrl().CloseAll();
        m_live.Stop();
        m_notify.ClearObservers();
    }
    std::vector<uint32_t> QueuedFlags()
    {
        std::vector<uint32_t> out;
        m_proc.ForEachQueued([&](const CRECStateTaskBase &job) {
            if (auto *set = dynamic_cast<const CSetRECStateTask *>(&job))
                out.push_back(set->flags);
        });
        return out;
    }
    uint32_t StreamType(uint32_t handle)
    {
        live_stream_snapshot s{};
        return m_live.StreamSnapshot(handle, s) ? s.streamType : 0;
    }
    void Key(uint32_t handle)
    {
        std::string f = LiveFrame(Live::Key, 1);
        m_live.LiveStreamInput(handle, f.data(), uint32_t(f.size()));
    }

    OneDir m_dirs;
    CWriteLogControl m_log;
    CAVPStateNotify m_notify{&m_log};
    CChannelRecordInfo m_info;
    CRWControlManager m_live{&m_dirs, {&m_log, &m_notify, nullptr}};
    CRecordStateProc m_proc{&m_live, &m_notify, &m_info};
    avptest::FakeProvider m_provider;
};

TEST_F(RecordState, ReasonsQueueOneJobEachWithTheResultingFlags)
{
    m_proc.AddRECState(kC, AVP_RECORD_CONTINUOUS);
    m_proc.AddRECState(kC, AVP_RECORD_MANUAL);
    EXPECT_EQ(m_proc.Flags(kC), 3u);
    m_proc.RemoveRECState(kC, 3);
    EXPECT_EQ(QueuedFlags(), (std::vector<uint32_t>{2, 3, 0}));
    EXPECT_EQ(m_proc.Flags(kC), 0u);

    // The thread runs them in order: the observers see the last state.
    avptest::StateLog observer;
    m_notify.AddObserver(&observer);
    ASSERT_TRUE(m_proc.Start());
    ASSERT_TRUE(kivotest::WaitUntil([&] { return observer.States().size() == 3; }, std::chrono::seconds(10),
                                    "three record states"));
    m_proc.Stop();
    auto states = observer.States();
    EXPECT_EQ(states[0].second, 2u | AVP_COND_NO_LIVE_STREAM);
    EXPECT_EQ(states[1].second, 3u | AVP_COND_NO_LIVE_STREAM);
    EXPECT_EQ(states[2].second, 0u);
    EXPECT_TRUE(QueuedFlags().empty());
}

TEST_F(RecordState, ConditionsAreToldWhenAChannelEntersOrLeavesThemAll)
{
    avptest::StateLog first;
    m_notify.AddObserver(&first);
    const GUID disk = StringToGuid("{D1500000-0000-4000-8000-000000000001}");
    m_log.SetDiskOfChannel(kC, disk);
    m_notify.SetRECState(kC, 2);
    m_notify.SetDiskUnavailable(disk);
    m_notify.AddLiveStream(kC, AVP_STREAM_SINGLE);
    // Only the first report: the disk condition and the live stream came
    // and went while another condition remained.
    ASSERT_EQ(first.States().size(), 1u);
    EXPECT_EQ(first.States()[0].second, 2u | AVP_COND_NO_LIVE_STREAM);
    EXPECT_EQ(m_notify.Flags(kC), 2u | AVP_COND_DISK_UNAVAILABLE);
    EXPECT_EQ(first.unavailable.size(), 1u);
    m_notify.SetDiskUnavailable(disk); // known already: nothing new
    EXPECT_EQ(first.unavailable.size(), 1u);

    // A channel without conditions is told when its last stream goes and
    // when one comes back.
    m_notify.AddLiveStream(kD, AVP_STREAM_MAIN);
    m_notify.SetRECState(kD, 1);
    m_notify.RemoveLiveStream(kD, AVP_STREAM_MAIN);
    m_notify.AddLiveStream(kD, AVP_STREAM_MAIN);
    auto states = first.States();
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(states[1].second, 1u);
    EXPECT_EQ(states[2].second, 1u | AVP_COND_NO_LIVE_STREAM);
    EXPECT_EQ(states[3].second, 1u);

    // A new observer hears every recording channel and the unavailable disk
    // before anything new happens.
    avptest::StateLog second;
    m_notify.AddObserver(&second);
    auto replay = second.States();
    ASSERT_EQ(replay.size(), 2u);
    EXPECT_EQ(replay[0], std::make_pair(kC, 2u | AVP_COND_DISK_UNAVAILABLE));
    EXPECT_EQ(replay[1], std::make_pair(kD, 1u));
    EXPECT_EQ(second.unavailable.size(), 1u);
    // The first observer heard the replay too.
    EXPECT_EQ(first.States().size(), 6u);

    m_notify.SetRECState(kC, 0);
    EXPECT_EQ(second.States().back(), std::make_pair(kC, 0u));
    EXPECT_EQ(m_notify.Flags(kC), 0u);
    m_notify.RemoveLiveStream(kC, AVP_STREAM_SINGLE);
    m_notify.RemoveLiveStream(kD, AVP_STREAM_MAIN);
}

TEST_F(RecordState, DoubleStreamOpensAndRetagsTheStreams)
{
    channel_record_info info{};
    info.eventStream.mainStream = 0; // single stream: the sub stream
    m_info.Set(kC, &info);
    m_proc.StreamCtrl().SetProvider(&m_provider);
    m_proc.StreamCtrl().SetRECState(AVP_RECORD_MANUAL, kC);
    EXPECT_EQ(m_provider.Trace(), "sub:1");
    EXPECT_EQ(StreamType(1), uint32_t(AVP_STREAM_SINGLE));
    Key(1);

    m_info.SetDoubleStream(true);
    m_proc.StreamCtrl().ApplyDoubleStream();
    EXPECT_EQ(m_provider.Trace(), "sub:1 main:2");
    EXPECT_EQ(StreamType(1), uint32_t(AVP_STREAM_SUB));
    EXPECT_EQ(StreamType(2), uint32_t(AVP_STREAM_MAIN));
    Key(2);

    m_info.SetDoubleStream(false);
    m_proc.StreamCtrl().ApplyDoubleStream();
    EXPECT_EQ(m_provider.Trace(), "sub:1 main:2 close:2");
    EXPECT_EQ(StreamType(1), uint32_t(AVP_STREAM_SINGLE));
    EXPECT_EQ(StreamType(2), 0u);

    // With the main stream chosen, double stream off opens only the main.
    info.eventStream.mainStream = 1;
    m_info.Set(kD, &info);
    m_proc.StreamCtrl().SetRECState(AVP_RECORD_MANUAL, kD);
    EXPECT_EQ(m_provider.Trace(), "sub:1 main:2 close:2 main:3");
    EXPECT_EQ(StreamType(3), uint32_t(AVP_STREAM_SINGLE));

    // Nothing to record and no pre-record window: the streams close.
    m_proc.StreamCtrl().SetRECState(0, kC);
    EXPECT_EQ(m_provider.Trace(), "sub:1 main:2 close:2 main:3 close:1");
    EXPECT_EQ(StreamType(1), 0u);
}

TEST_F(RecordState, APreRecordStreamRecordsWhileTheChannelHasAReason)
{
    channel_record_info info{};
    info.eventStream.mainStream = 1;
    info.preRecordSeconds = 10;
    m_info.Set(kC, &info);
    m_proc.StreamCtrl().SetProvider(&m_provider);
    m_proc.SetPerrecord({kC});
    m_proc.AddRECState(kC, AVP_RECORD_MANUAL);
    m_proc.RemoveRECState(kC, AVP_RECORD_MANUAL);
    std::vector<uint8_t> recording;
    auto look = [&] {
        live_stream_snapshot s{};
        recording.push_back(m_live.StreamSnapshot(1, s) ? s.recording : 9);
    };
    // Run the jobs one at a time, as the thread does.
    std::list<std::unique_ptr<CRECStateTaskBase>> jobs;
    m_proc.ForEachQueued([&](const CRECStateTaskBase &job) {
        if (auto *set = dynamic_cast<const CSetRECStateTask *>(&job))
            jobs.push_back(std::make_unique<CSetRECStateTask>(set->channel, set->flags));
        else
            jobs.push_back(std::make_unique<CSetPerrecordTask>(kC));
    });
    for (auto &job : jobs) {
        job->Execute(m_proc, m_live, m_notify);
        look();
    }
    EXPECT_EQ(recording, (std::vector<uint8_t>{0, 1, 0}));
    EXPECT_EQ(m_provider.Trace(), "main:1");
    m_proc.Start();
    m_proc.Stop();
}

TEST_F(RecordState, SettingsFollowTheReasonsAndTheMode)
{
    // Mode 1: schedule-only recording takes the schedule settings, any other
    // reason the event settings; a change of choice swaps the stream.
    channel_record_info info{};
    info.scheduleStream = {10, 20, 30, 0, 0, 1};
    info.eventStream = {10, 20, 30, 0, 1, 0};
    info.preRecordSeconds = 5;
    m_info.Set(kC, &info);
    m_proc.StreamCtrl().SetProvider(&m_provider);
    m_proc.StreamCtrl().SetRECState(AVP_RECORD_CONTINUOUS, kC);
    EXPECT_EQ(m_provider.Trace(), "main:1");
    m_proc.StreamCtrl().SetRECState(AVP_RECORD_CONTINUOUS | AVP_RECORD_MANUAL, kC);
    EXPECT_EQ(m_provider.Trace(), "main:1 on:1 close:1 sub:2");
    // Flags 0 with a pre-record window keeps the event settings' stream,
    // now buffering only.
    m_proc.StreamCtrl().SetRECState(0, kC);
    EXPECT_EQ(m_provider.Trace(), "main:1 on:1 close:1 sub:2");
    live_stream_snapshot s{};
    ASSERT_TRUE(m_live.StreamSnapshot(2, s));
    avp_stream_record r{};
    ASSERT_TRUE(m_proc.StreamCtrl().Record(kC, r));
    EXPECT_EQ(r.flags, 0u);
    // Mode 2 has no pre-record streams.
    m_info.SetStorageMode(STORAGE_MODE_AUTO_INTENSIVE);
    m_proc.StreamCtrl().SetPerrecord(kC);
    m_proc.StreamCtrl().SetRECState(0, kC);
    EXPECT_EQ(m_provider.Trace(), "main:1 on:1 close:1 sub:2 off:2 close:2");
}

} // namespace

namespace {

// Counts its calls; with leave set it removes itself inside its first call.
class Leaving : public CAVPStoreStateObserver {
public:
    Leaving(CAVPStateNotify &notify, bool leave) : m_notify(notify), m_leave(leave) {}
    void OnRecordState(const GUID &, uint32_t) override { Called(); }
    void OnWriteFailure(const GUID &) override { Called(); }
    void OnBadBlock(const GUID &) override { Called(); }
    void OnFirstDiskSet(const GUID &, bool) override { Called(); }
    void OnSecondDiskSet(const GUID &, bool) override { Called(); }
    void OnDiskUnavailable(const GUID &, bool) override { Called(); }
    int calls = 0;

private:
    void Called()
    {
        if (++calls == 1 && m_leave)
            m_notify.RemoveObserver(this);
    }
    CAVPStateNotify &m_notify;
    bool m_leave;
};

} // namespace

// No lock of the notifier is held while an observer runs: an observer may
// remove itself inside any of its calls, is not called again, and the
// others go on hearing every change, whatever change it was.
TEST_F(RecordState, ObserversRemoveThemselvesInsideTheirOwnCalls)
{
    const GUID disk = StringToGuid("{D1600000-0000-4000-8000-000000000001}");
    const GUID disk2 = StringToGuid("{D1600000-0000-4000-8000-000000000002}");
    m_log.SetDiskOfChannel(kD, disk2);
    struct Case {
        const char *name;
        std::function<void(CAVPStateNotify &)> change; // told to every observer, twice
    };
    const Case cases[] = {
        {"a record state", [](CAVPStateNotify &n) { n.SetRECState(kC, 2); }},
        {"a write failure", [&](CAVPStateNotify &n) { n.NotifyWriteFailure(disk); }},
        {"a bad block", [&](CAVPStateNotify &n) { n.NotifyBadBlock(disk); }},
        {"a disk that went away, with its channel's condition",
         [&, k = 0](CAVPStateNotify &n) mutable {
             n.SetDiskUnavailable(k++ == 0 ? disk2 : disk);
         }},
        {"the last live stream of a channel gone",
         [](CAVPStateNotify &n) {
             n.AddLiveStream(kC, AVP_STREAM_SINGLE);
             n.SetRECState(kC, 1);
             n.RemoveLiveStream(kC, AVP_STREAM_SINGLE);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CAVPStateNotify notify(&m_log);
        Leaving leaving(notify, true), staying(notify, false);
        notify.AddObserver(&leaving);
        notify.AddObserver(&staying);
        int before = staying.calls;
        c.change(notify);
        int once = staying.calls;
        EXPECT_GT(once, before);
        EXPECT_EQ(leaving.calls, 1);
        c.change(notify);
        EXPECT_GT(staying.calls, once);
        EXPECT_EQ(leaving.calls, 1);
        notify.RemoveObserver(&staying);
        notify.SetRECState(kC, 0);
    }
    // Inside the replay that a new observer starts.
    CAVPStateNotify notify(&m_log);
    notify.SetRECState(kC, 2);
    notify.SetRECState(kD, 2);
    Leaving leaving(notify, true);
    notify.AddObserver(&leaving);
    EXPECT_EQ(leaving.calls, 1);
    notify.SetRECState(kC, 0);
    notify.SetRECState(kD, 0);
}

// A removal on one thread waits while a call to that observer runs on
// another: once RemoveObserver returns, the observer is never in a call.
TEST_F(RecordState, RemovingAnObserverWaitsForItsCallInFlight)
{
    class Slow : public avptest::StateLog {
    public:
        void OnBadBlock(const GUID &) override
        {
            inCall = true;
            // The removal must not end while this call runs: it is given
            // time to, and must not take it.
            removedDuringCall = static_cast<bool>(kivotest::WaitUntil(
                [&] { return removed.load(); }, std::chrono::milliseconds(200), "the removal"));
            inCall = false;
        }
        std::atomic<bool> inCall{false}, removed{false};
        bool removedDuringCall = false;
    } slow;
    m_notify.AddObserver(&slow);
    std::thread teller([&] { m_notify.NotifyBadBlock(kC); });
    ASSERT_TRUE(kivotest::WaitUntil([&] { return slow.inCall.load(); }, std::chrono::seconds(10), "the call"));
    m_notify.RemoveObserver(&slow);
    slow.removed = true;
    EXPECT_FALSE(slow.inCall);
    teller.join();
    EXPECT_FALSE(slow.removedDuringCall);
    m_notify.NotifyBadBlock(kC); // no longer heard
}

} // namespace record_state_test
