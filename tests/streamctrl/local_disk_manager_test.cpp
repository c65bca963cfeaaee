// The local-disk reader against a scripted store, with its thread bodies run
// by hand: task ids, the run of queued tasks and their events, the pump to
// the frame sinks, the mode changes, record sizes and closing.
#include "scripted_store.h"
#include "stream_test_support.h"
#include "streamctrl/hub/event_notify_code.h"
#include "streamctrl/reader/local_disk_stream_in_manager.h"
#include "streamctrl/reader/read_stream_recby_local.h"
#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace local_disk_manager_test {

namespace {

using streamtest::Event;
using streamtest::Record;
using streamtest::ScriptedStore;

// Checks the local-disk reader one step at a time against a scripted store. Creating a task leaves
// it pending, starting it moves it to the queue, RunQueuedTask opens or answers it, and PumpFrames
// passes the frames of running playbacks to the sinks. Record-size tasks stand apart, with a map
// and a run of their own. The tests call these steps by hand, so that counts, events and store
// calls can be compared after each one; only the host test uses the real threads. The expected
// strings are the calls logged by the store.
const char kManagerSource[] = "LocalDiskStreamInManager";
using streamtest::At;
const GUID &kChannel = streamtest::kTestChannel;

// Two sinks are attached, so that a test can show that both get the same frames and that removing
// one leaves the other served.
class Reader : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_reader.SetReadStreamFactory(&m_factory);
        m_reader.AddObserver(&m_events);
        m_reader.AddFrameSink(&m_sink1);
        m_reader.AddFrameSink(&m_sink2);
    }
    // The task is only queued when this returns. The test must call RunQueuedTask before anything
    // is opened or read.
    uint32_t StartedPlayback(uint32_t start = 100, uint32_t end = 200)
    {
        uint32_t id = m_reader.CreatePlaybackTask(&kChannel, start, end, 0xFFFFFFFF, "local", 1);
        EXPECT_TRUE(m_reader.StartTask(id));
        return id;
    }
    // Returns a copy, so it shows the task at the moment of the call; an unknown id fails the
    // test.
    read_task_state State(uint32_t id)
    {
        read_task_state r;
        EXPECT_TRUE(m_reader.GetTaskState(id, &r)) << id;
        return r;
    }
    // Events raised since the last call.
    std::vector<Event> Take()
    {
        // Copied before the recorder is cleared. Pointers inside the events are not followed here,
        // which is why tests that need the data copy it in onEvent.
        std::vector<Event> e = m_events.Events();
        m_events.Clear();
        return e;
    }

    // Declared first, so it exists before the reader is built and is destroyed after it.
    streamtest::AssertionSink m_asserts;
    ScriptedStore m_store;
    // Takes the store's address, so the store is declared ahead of it and outlives it.
    CReadStreamFactory_MORLVexa m_factory{&m_store};
    CLocalDiskStreamInManager m_reader;
    streamtest::EventRecorder m_events;
    streamtest::FrameSinkRecorder m_sink1, m_sink2;
};

TEST_F(Reader, TaskIdsStartAt67AndGrowAcrossKinds)
{
    GUID three[3] = {kChannel, kChannel, kChannel};
    const uint32_t key[2] = {1, 2};
    uint32_t start = 100, end = 200;
    // A braced list is evaluated from left to right, so the ids follow the order written here.
    // Function arguments would give no such order.
    std::vector<uint32_t> ids = {
        m_reader.CreatePlaybackTask(&kChannel, 100, 200, 1, "", 0),
        m_reader.CreateRecordSizeTask(&kChannel, 100, 200, 1, ""),
        m_reader.CreateDateTask(&kChannel, ""),
        m_reader.CreateMultiDateTask(three, 3, ""),
        m_reader.CreateChannelTask(0, ""),
        m_reader.CreatePictureLogTask(100, 200, ""),
        m_reader.CreatePictureTask(&kChannel, key, ""),
        m_reader.CreateEditTask(&kChannel, ""),
        m_reader.CreateTagTask(100, 200, ""),
        m_reader.CreateRecordLogTask(&start, &end, 1, &kChannel, "", 0),
        m_reader.CreatePlainPlaybackTask(&kChannel, 100, 200, 1, ""),
    };
    // Eleven tasks of different kinds take 67 to 77 from one counter.
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], 67 + i);
    // Ten of the eleven: the record-size task is kept in its own map and is not pending.
    EXPECT_EQ(m_reader.PendingCount(), 10u);
    EXPECT_EQ(m_reader.RecordSizeCount(), 1u);
    // 70 is the fourth task, the date search over three channels; 71 is the channel search, which
    // has none.
    EXPECT_EQ(State(70).channelCount, 3);
    EXPECT_EQ(State(71).channelCount, 0);
    // Nothing is made without a channel list or a factory; no id is used.
    EXPECT_EQ(m_reader.CreateMultiDateTask(three, 0, ""), 0u);
    EXPECT_EQ(m_reader.CreateMultiDateTask(nullptr, 3, ""), 0u);
    m_reader.SetReadStreamFactory(nullptr);
    EXPECT_EQ(m_reader.CreateChannelTask(0, ""), 0u);
    m_reader.SetReadStreamFactory(&m_factory);
    // The three refused creations used no id, so the next one is 78, directly after 77.
    EXPECT_EQ(m_reader.CreateChannelTask(0, ""), 78u);
    EXPECT_TRUE(m_events.Events().empty());
}

TEST_F(Reader, PlaybackRunsOutWithOneEndMarkAndOneStreamEnd)
{
    m_store.records = {Record(100, 200)};
    uint32_t id = StartedPlayback();
    // Starting queues the task; it counts as running only after RunQueuedTask has opened it.
    EXPECT_EQ(m_reader.QueuedCount(), 1u);
    ASSERT_TRUE(m_reader.RunQueuedTask());
    EXPECT_EQ(m_reader.RunningCount(), 1u);
    std::vector<Event> e = Take();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].dwCode, NOTIFY_STREAM_STARTED);
    EXPECT_EQ(e[0].dwId, id);
    EXPECT_EQ(State(id).lastResult, uint32_t(READ_RUN_OPENED));

    // One pass delivers one frame of this playback, and the scripted record holds three.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(m_reader.PumpFrames());
    EXPECT_FALSE(m_reader.PumpFrames()); // the end
    // Taken after the end, to show that further passes do not even ask the store.
    int pulls = m_store.Pulls();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(m_reader.PumpFrames());
    EXPECT_EQ(m_store.Pulls(), pulls);
    for (streamtest::FrameSinkRecorder *sink : {&m_sink1, &m_sink2}) {
        std::vector<streamtest::SunkFrame> f = sink->Frames();
        // Three frames and one end mark, although the pump was called four times without a frame
        // to give.
        ASSERT_EQ(f.size(), 4u);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(f[i].streamId, int(id));
            EXPECT_EQ(f[i].length, FRAME_LEN_MEMBLOCK);
            EXPECT_EQ(f[i].FrameNumber(), i + 1);
            EXPECT_EQ(f[i].FrameTime(), 10000 + i);
            EXPECT_FALSE(f[i].endMark);
        }
        EXPECT_TRUE(f[3].endMark);
        EXPECT_EQ(f[3].streamId, int(id));
    }
    // The started event was taken out above, so the end event is all that may be here, and only
    // once.
    EXPECT_EQ(m_events.Codes(), std::vector<uint32_t>{NOTIFY_STREAM_END});
    EXPECT_EQ(State(id).openMode, READ_TASK_ENDED);
    // A sink removed hears nothing more.
    m_reader.RemoveFrameSink(&m_sink2);
    // An ended playback is not gone: going back to normal play puts it into the queue again, to be
    // opened afresh.
    EXPECT_TRUE(m_reader.SetNormalPlay(id, nullptr));
    EXPECT_EQ(m_reader.QueuedCount(), 1u);
    ASSERT_TRUE(m_reader.RunQueuedTask());
    EXPECT_TRUE(m_reader.PumpFrames());
    // The four from the first run plus one new frame; the removed sink stays at four.
    EXPECT_EQ(m_sink1.Count(), 5u);
    EXPECT_EQ(m_sink2.Count(), 4u);
    // Frame numbers start again at 1 with the new opening.
    EXPECT_EQ(m_sink1.Frames().back().FrameNumber(), 1u);
}

// The storage's damage reaches the stream's observers where its frames
// stop: after the frames read before it, before the stream's end, once.
TEST_F(Reader, DamageIsRaisedWhereTheFramesStopBeforeTheEnd)
{
    m_store.records = {Record(100, 200)};
    // One damaged stretch per record, from 50 seconds after its start to its end: 150 to 200 for
    // the record 100-200.
    m_store.playbackDamage = [](const record_log_item &r) {
        avp_damage_info d{};
        d.kind = AVPSTORE_DAMAGE_CUT;
        d.from = r.start + 50;
        d.to = r.end;
        std::snprintf(d.where, sizeof d.where, "%s", "section 3 of disk /x");
        std::snprintf(d.what, sizeof d.what, "%s", "data block 7 is cut short");
        return std::vector<avp_damage_info>{d};
    };
    std::vector<avp_damage_info> told;
    size_t framesBefore = 0;
    m_events.onEvent = [&](const Event &e) {
        if (e.dwCode == NOTIFY_STREAM_DAMAGE) {
            // The event's value is a pointer to the damage record, so it is copied during the
            // call.
            told.push_back(*reinterpret_cast<const avp_damage_info *>(e.dwValue));
            // Notes how many frames were out when the damage was told, to be compared with 3
            // below.
            framesBefore = m_sink1.Count();
        }
    };
    uint32_t id = StartedPlayback();
    ASSERT_TRUE(m_reader.RunQueuedTask());
    Take();
    // Two of the three frames; the damage must not be told yet.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(m_reader.PumpFrames());
    EXPECT_TRUE(Take().empty()) << "told before its frames were out";
    // The scripted store has it once the last frame is out: told after it.
    while (m_reader.PumpFrames()) {
    }
    // One more pass after the end, to show that neither event is raised again.
    m_reader.PumpFrames();
    EXPECT_EQ(framesBefore, 3u);
    std::vector<Event> e = Take();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].dwCode, NOTIFY_STREAM_DAMAGE);
    EXPECT_EQ(e[0].dwId, id);
    EXPECT_EQ(e[1].dwCode, NOTIFY_STREAM_END);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, uint32_t(AVPSTORE_DAMAGE_CUT));
    EXPECT_EQ(told[0].from, 150u);
    EXPECT_EQ(told[0].to, 200u);
    EXPECT_STREQ(told[0].where, "section 3 of disk /x");
    // Three frames and the end mark. Damage is told to the observers only and puts nothing into
    // the sinks.
    EXPECT_EQ(m_sink1.Count(), 4u);
}

TEST_F(Reader, FailedOpenRaisesNoRecordDataOrFailureAndWaitsForASeek)
{
    // Maps the store's error to the event. 0x2000004A and the missing decode resource mean no
    // record data; the neighbours 0x20000049 and 0x2000004B, and the other errors listed, mean
    // that the task failed.
    struct Case {
        uint32_t error;
        uint32_t code;
    } cases[] = {
        {0x2000004A, NOTIFY_NO_RECORD_DATA},
        {AVPSTORE_ERR_NO_DECODE_RESOURCE, NOTIFY_NO_RECORD_DATA},
        {0x20000049, NOTIFY_TASK_FAILED},
        {0x2000004B, NOTIFY_TASK_FAILED},
        {0x2000002F, NOTIFY_TASK_FAILED},
        {AVPSTORE_ERR_NO_MORE_DATA, NOTIFY_TASK_FAILED},
    };
    for (const Case &c : cases) {
        m_store.records.clear();
        // With no records in the store, the search ends at once with this error, and the opening
        // fails with it.
        m_store.searchEndError = c.error;
        uint32_t id = StartedPlayback();
        ASSERT_TRUE(m_reader.RunQueuedTask());
        std::vector<Event> e = Take();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].dwCode, c.code) << std::hex << c.error;
        EXPECT_EQ(e[0].dwId, id);
        // The observers get the store's own error code, unchanged.
        EXPECT_EQ(e[0].dwValue, c.error);
        EXPECT_EQ(State(id).lastResult, uint32_t(READ_RUN_FAILED));
        // Skipped, not retried by itself.
        EXPECT_FALSE(m_reader.RunQueuedTask());
        // A task that failed to open is not running, so there is nothing to acknowledge.
        EXPECT_FALSE(m_reader.AckFrame(id, 1));
        // A seek with a new window re-arms it.
        m_store.records = {Record(300, 400)};
        FILETIME t = At(300);
        EXPECT_TRUE(m_reader.SeekWithMode(id, &t, 400));
        // The seek turns the failed result back into none, and the next run takes the task again.
        EXPECT_EQ(State(id).lastResult, uint32_t(READ_RUN_NONE));
        m_store.ClearCalls();
        ASSERT_TRUE(m_reader.RunQueuedTask());
        EXPECT_EQ(m_events.Codes(), std::vector<uint32_t>{NOTIFY_STREAM_STARTED});
        // The search covers 300-400, the window of the seek, and no longer the 100-200 the task
        // was created with.
        EXPECT_EQ(m_store.Calls().front(), "SearchRECLog 1 4294967295 300-400");
        Take();
        // Closed before the next case, so that no task is left over for its runs to find.
        EXPECT_TRUE(m_reader.CloseTask(id));
    }
}

TEST_F(Reader, AcknowledgementOnlyReachesARunningTask)
{
    m_store.records = {Record(100, 200)};
    uint32_t id = m_reader.CreatePlaybackTask(&kChannel, 100, 200, 0xFFFFFFFF, "", 0);
    // The same acknowledgement is tried in each state. It is refused while the task is pending,
    // again once it is queued, and accepted only after it runs.
    EXPECT_FALSE(m_reader.AckFrame(id, 0));
    EXPECT_TRUE(m_reader.StartTask(id));
    // A task can be started once; the second call finds it no longer pending.
    EXPECT_FALSE(m_reader.StartTask(id));
    EXPECT_FALSE(m_reader.AckFrame(id, 0));
    ASSERT_TRUE(m_reader.RunQueuedTask());
    EXPECT_TRUE(m_reader.PumpFrames());
    EXPECT_TRUE(m_reader.AckFrame(id, 1));
    EXPECT_FALSE(m_reader.AckFrame(id + 1, 1));
}

TEST_F(Reader, DateSearchOverThreeChannelsAnswersOnceWithTheText)
{
    m_store.text = "<response><status>0</status></response>";
    // The same channel three times, since only the number of channels matters to the scripted
    // store.
    GUID three[3] = {kChannel, kChannel, kChannel};
    uint32_t id = m_reader.CreateMultiDateTask(three, 3, "");
    ASSERT_TRUE(m_reader.StartTask(id));
    std::string text;
    // The answer arrives as a pointer to text, so the text is copied during the call.
    m_events.onEvent = [&](const Event &e) { text = reinterpret_cast<const char *>(e.dwParam); };
    ASSERT_TRUE(m_reader.RunQueuedTask());
    std::vector<Event> e = Take();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].dwCode, NOTIFY_TASK_DONE);
    EXPECT_EQ(e[0].dwId, id);
    // The length handed over is one more than the number of characters.
    EXPECT_EQ(e[0].dwExtra, m_store.text.size() + 1);
    EXPECT_EQ(text, m_store.text);
    // Three channels lead to one search and one answer, not to three.
    EXPECT_EQ(m_store.Calls().front(), "SearchRECDate 3");
    // Answered searches stay running, never pumped, until closed.
    EXPECT_EQ(m_reader.RunningCount(), 1u);
    // An answered search counts as running but has no frames, so the pump passes it by and the
    // task stays until it is closed.
    EXPECT_FALSE(m_reader.PumpFrames());
    EXPECT_FALSE(m_reader.RunQueuedTask());
    EXPECT_TRUE(m_reader.CloseTask(id));
    EXPECT_EQ(m_reader.RunningCount(), 0u);
}

TEST_F(Reader, EachKindAnswersWithItsEvent)
{
    picture_log_item p{};
    m_store.pictures = {p, p};
    uint32_t start = 100, end = 200;
    const uint32_t key[2] = {3, 4};
    // One row per task kind. A code of 0 means that the run raises no event at all.
    struct Case {
        uint32_t id;
        uint32_t code;
        uint32_t extra;
        uint32_t result;
    };
    std::vector<Case> cases;
    // Four characters, so the text answers below report 5, the length plus one.
    m_store.text = "<x/>";
    cases.push_back({m_reader.CreateRecordLogTask(&start, &end, 1, &kChannel, "", 0), NOTIFY_TASK_DONE, 0,
                     READ_RUN_DONE});
    cases.push_back({m_reader.CreateDateTask(&kChannel, ""), NOTIFY_TASK_DONE, 5, READ_RUN_DONE});
    cases.push_back({m_reader.CreateChannelTask(7, ""), NOTIFY_TASK_DONE, 5, READ_RUN_DONE});
    cases.push_back({m_reader.CreateTagTask(100, 200, ""), NOTIFY_TASK_DONE, 5, READ_RUN_DONE});
    // Here the extra value counts the pictures found, two in this store, and not bytes.
    cases.push_back({m_reader.CreatePictureLogTask(100, 200, ""), NOTIFY_TASK_DONE, 2, READ_RUN_DONE});
    cases.push_back({m_reader.CreatePictureTask(&kChannel, key, ""), NOTIFY_TASK_DONE, 4, READ_RUN_DONE});
    // The plain playback kind fails when it is run, although the task can be created and started.
    cases.push_back({m_reader.CreatePlainPlaybackTask(&kChannel, 100, 200, 1, ""), NOTIFY_TASK_FAILED, 0,
                     READ_RUN_FAILED});
    // An edit task can be queued and taken by a run, but the run does nothing with it and stays
    // silent.
    cases.push_back({m_reader.CreateEditTask(&kChannel, ""), 0, 0, READ_RUN_NOT_RUN});
    // The record-log answer is the XML with its length + 1.
    cases[0].extra = uint32_t(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root/>\r\n").size() + 1);
    for (const Case &c : cases)
        ASSERT_TRUE(m_reader.StartTask(c.id));
    // Relies on the queue giving out tasks in the order they were started, so that each run
    // belongs to the row at hand.
    for (const Case &c : cases) {
        ASSERT_TRUE(m_reader.RunQueuedTask()) << c.id;
        std::vector<Event> e = Take();
        EXPECT_EQ(State(c.id).lastResult, c.result) << c.id;
        if (c.code == 0) {
            EXPECT_TRUE(e.empty()) << c.id;
            continue;
        }
        ASSERT_EQ(e.size(), 1u) << c.id;
        EXPECT_EQ(e[0].dwCode, c.code) << c.id;
        EXPECT_EQ(e[0].dwId, c.id);
        EXPECT_EQ(e[0].dwExtra, c.extra) << c.id;
    }
    EXPECT_FALSE(m_reader.RunQueuedTask());
    // Seven of the eight. The plain playback failed, and a failed task stays in the queue.
    EXPECT_EQ(m_reader.RunningCount(), cases.size() - 1);
    // Searches that cannot start fail with the thread's last error.
    m_store.createFails = true;
    uint32_t tag = m_reader.CreateTagTask(100, 200, "");
    ASSERT_TRUE(m_reader.StartTask(tag));
    // Set directly before the run, so that no other call can change it. The failed event must
    // carry this very value.
    plat::SetLastError(0x20000049);
    ASSERT_TRUE(m_reader.RunQueuedTask());
    std::vector<Event> e = Take();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].dwCode, NOTIFY_TASK_FAILED);
    EXPECT_EQ(e[0].dwValue, 0x20000049u);
}

TEST_F(Reader, EmptyAnswerGivesNoTextAndNoLength)
{
    uint32_t id = m_reader.CreateChannelTask(0, "");
    ASSERT_TRUE(m_reader.StartTask(id));
    ASSERT_TRUE(m_reader.RunQueuedTask());
    std::vector<Event> e = Take();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].dwCode, NOTIFY_TASK_DONE);
    // No text means a null pointer and a length of 0, not a pointer to an empty string with length
    // 1. An observer must check before reading.
    EXPECT_EQ(e[0].dwParam, 0u);
    EXPECT_EQ(e[0].dwExtra, 0u);
}

TEST_F(Reader, RecordSizeTasksAnswerOnTheirThreadAndCloseByFlag)
{
    m_store.dataLength = 321;
    uint32_t id = m_reader.CreateRecordSizeTask(&kChannel, 100, 200, 6, "");
    // Record-size tasks never show up among the pending ones, not even before they are started.
    EXPECT_EQ(m_reader.PendingCount(), 0u);
    m_reader.RunRecordSizeTasks(); // not started: nothing
    EXPECT_TRUE(m_events.Events().empty());
    ASSERT_TRUE(m_reader.StartTask(id));
    EXPECT_EQ(State(id).sizeState, uint32_t(RECORD_SIZE_START));
    GUID told{};
    // In this answer the value points to the channel, while the param holds the length itself and
    // not a pointer.
    m_events.onEvent = [&](const Event &e) { told = *reinterpret_cast<const GUID *>(e.dwValue); };
    m_reader.RunRecordSizeTasks();
    std::vector<Event> e = Take();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].dwCode, NOTIFY_TASK_DONE);
    EXPECT_EQ(e[0].dwId, id);
    EXPECT_EQ(e[0].dwParam, 321u);
    EXPECT_TRUE(told == kChannel);
    EXPECT_EQ(m_store.Calls().front(), "GetChRecordDataLen 6 100-200");
    EXPECT_EQ(State(id).sizeState, uint32_t(RECORD_SIZE_ANSWERED));
    m_reader.RunRecordSizeTasks(); // answered once only
    EXPECT_TRUE(Take().empty());
    // Closing only flags it; the next wake deletes it.
    EXPECT_TRUE(m_reader.CloseTask(id));
    // Still in the map after the close: the count drops only when the record-size run comes by.
    EXPECT_EQ(m_reader.RecordSizeCount(), 1u);
    EXPECT_EQ(State(id).sizeState, uint32_t(RECORD_SIZE_CLOSE));
    m_reader.RunRecordSizeTasks();
    EXPECT_EQ(m_reader.RecordSizeCount(), 0u);
    EXPECT_TRUE(Take().empty());
    // The id is unknown once the run has deleted the task.
    EXPECT_FALSE(m_reader.CloseTask(id));
}

TEST_F(Reader, CloseAllTasksEmptiesEveryMapAndRaisesNothing)
{
    m_store.records = {Record(100, 200)};
    // The test puts one task into each place it can be: running, queued after a failure, pending,
    // and in the record-size map.
    uint32_t running = StartedPlayback();
    ASSERT_TRUE(m_reader.RunQueuedTask());
    m_store.records.clear();
    StartedPlayback(); // fails and stays queued
    ASSERT_TRUE(m_reader.RunQueuedTask());
    m_reader.CreateTagTask(1, 2, "");                        // pending
    m_reader.CreateRecordSizeTask(&kChannel, 1, 2, 1, ""); // size map
    EXPECT_TRUE(m_reader.PumpFrames());
    // Drops the events of the preparation, so that the check at the end sees only what closing
    // raises.
    m_events.Clear();
    m_reader.CloseAllTasks();
    // The counts are unsigned, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(m_reader.PendingCount() + m_reader.QueuedCount() + m_reader.RunningCount(), 0u);
    // CloseAllTasks leaves the record-size task alone; ClearRecordSizeTasks has to be called as
    // well.
    EXPECT_EQ(m_reader.RecordSizeCount(), 1u);
    m_reader.ClearRecordSizeTasks();
    EXPECT_EQ(m_reader.RecordSizeCount(), 0u);
    EXPECT_TRUE(m_events.Events().empty());
    // Every task opened in the store was given back, also the one of the playback that failed.
    EXPECT_EQ(m_store.LiveTasks(), 0u);
    EXPECT_FALSE(m_reader.CloseTask(running));
}

TEST_F(Reader, TwoPlaybacksAdvanceInTurnOneFrameEachPerPass)
{
    m_store.records = {Record(100, 200)};
    uint32_t a = StartedPlayback();
    uint32_t b = StartedPlayback();
    ASSERT_TRUE(m_reader.RunQueuedTask());
    ASSERT_TRUE(m_reader.RunQueuedTask());
    std::vector<int> order;
    for (int pass = 0; pass < 3; ++pass) {
        size_t before = m_sink1.Count();
        ASSERT_TRUE(m_reader.PumpFrames());
        // One pass takes one frame from each running playback, so the count grows by two.
        EXPECT_EQ(m_sink1.Count(), before + 2);
    }
    for (const streamtest::SunkFrame &f : m_sink1.Frames())
        order.push_back(f.streamId);
    // The tasks are served in the same order in every pass, so neither can run ahead of the other.
    EXPECT_EQ(order, (std::vector<int>{int(a), int(b), int(a), int(b), int(a), int(b)}));
}

TEST_F(Reader, PumpStopsAtTheWindowUntilAcknowledged)
{
    m_store.records = {Record(100, 200)};
    m_store.playbackFrames = [&](const record_log_item &) {
        std::vector<ScriptedStore::Answer> v;
        // Twenty frames, more than the window of fifteen, so the pump stops because of the window
        // and not for lack of frames.
        for (uint32_t i = 0; i < 20; ++i)
            v.push_back(m_store.Frame(SHFL_MEDIA_VIDEO, i));
        return v;
    };
    uint32_t id = StartedPlayback();
    ASSERT_TRUE(m_reader.RunQueuedTask());
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(m_reader.PumpFrames());
    // Fifteen frames are out and none is acknowledged; the sixteenth must wait.
    EXPECT_FALSE(m_reader.PumpFrames());
    // Acknowledging frame 1 leaves fourteen outstanding, which makes room for exactly one more,
    // number 16.
    EXPECT_TRUE(m_reader.AckFrame(id, 1));
    EXPECT_TRUE(m_reader.PumpFrames());
    EXPECT_EQ(m_sink1.Frames().back().FrameNumber(), 16u);
}

TEST_F(Reader, ModeChangesOnQueuedTasksChooseTheNextOpen)
{
    m_store.records = {Record(100, 200)};
    FILETIME t = At(150);
    // One call and the state expected right after it: the mode for the next opening, and whether
    // key frames are wished for.
    struct Step {
        const char *name;
        std::function<bool(uint32_t)> call;
        uint32_t openMode;
        uint8_t wish;
    };
    auto key = [&](uint32_t id) { return m_reader.SetKeyFrameOnly(id, &t); };
    auto normal = [&](uint32_t id) { return m_reader.SetNormalPlay(id, &t); };
    // Seek runs backward, from second 150 down to 120; SeekWithMode below runs forward, from 150
    // up to 180.
    auto back = [&](uint32_t id) { return m_reader.Seek(id, &t, 120); };
    auto fwd = [&](uint32_t id) { return m_reader.SeekWithMode(id, &t, 180); };
    auto rkeys = [&](uint32_t id) { return m_reader.PlayReverseKeyFrames(id, &t, 120); };
    auto resume = [&](uint32_t id) { return m_reader.ResumePlay(id, &t); };
    // The steps of one run act on the same task, so the result of a step depends on those before
    // it. A forward seek after the key-frame call keeps key frames, but after the reverse
    // key-frame call it gives plain forward play.
    std::vector<std::vector<Step>> runs = {
        {{"key", key, READ_OPEN_FORWARD_KEY, 1}, {"normal", normal, READ_OPEN_FORWARD, 0}},
        {{"back", back, READ_OPEN_BACKWARD, 0}, {"key keeps backward", key, READ_OPEN_BACKWARD, 1},
         {"resume", resume, READ_OPEN_FORWARD, 1}},
        {{"reverse keys", rkeys, READ_OPEN_BACKWARD_KEY, 0}, {"forward", fwd, READ_OPEN_FORWARD, 0}},
        {{"key", key, READ_OPEN_FORWARD_KEY, 1}, {"forward keeps keys", fwd, READ_OPEN_FORWARD_KEY, 1},
         {"resume keeps keys", resume, READ_OPEN_FORWARD_KEY, 1}},
    };
    for (const std::vector<Step> &run : runs) {
        // The task is started but never run, so each call changes only what the next opening will
        // do.
        uint32_t id = StartedPlayback();
        for (const Step &s : run) {
            EXPECT_TRUE(s.call(id)) << s.name;
            EXPECT_EQ(State(id).openMode, s.openMode) << s.name;
            EXPECT_EQ(State(id).keyFrameWish, s.wish) << s.name;
        }
        EXPECT_TRUE(m_reader.CloseTask(id));
    }
    // An unknown task id is refused by every one of the six calls.
    EXPECT_FALSE(key(999));
    EXPECT_FALSE(normal(999));
    EXPECT_FALSE(back(999));
    EXPECT_FALSE(fwd(999));
    EXPECT_FALSE(rkeys(999));
    EXPECT_FALSE(resume(999));
}

TEST_F(Reader, SeekOnAnEndedPlaybackQueuesItOverTheNewWindow)
{
    m_store.records = {Record(100, 200)};
    uint32_t id = StartedPlayback();
    ASSERT_TRUE(m_reader.RunQueuedTask());
    while (m_reader.PumpFrames()) {
    }
    ASSERT_EQ(State(id).openMode, READ_TASK_ENDED);
    FILETIME t = At(180);
    EXPECT_TRUE(m_reader.Seek(id, &t, 120));
    EXPECT_EQ(m_reader.QueuedCount(), 1u);
    EXPECT_EQ(State(id).openMode, uint32_t(READ_OPEN_BACKWARD));
    m_store.ClearCalls();
    ASSERT_TRUE(m_reader.RunQueuedTask());
    // Seeking back from 180 to 120 searches 120-180: the store gets the lower bound first,
    // whatever the direction.
    EXPECT_EQ(m_store.Calls().front(), "SearchRECLog 1 4294967295 120-180");
    // A backward opening rewinds the store's task once, to begin at the far end of the window.
    EXPECT_EQ(m_store.CountCalls("Rewind"), 1);
    // Running and not ended: the read stream seeks itself.
    m_store.ClearCalls();
    EXPECT_TRUE(m_reader.SeekWithMode(id, &t, 190));
    EXPECT_EQ(State(id).openMode, uint32_t(READ_OPEN_FORWARD));
    // The search is the second store call here, after one other. It was made within the seek
    // itself, with no RunQueuedTask in between.
    EXPECT_EQ(m_store.Calls()[1], "SearchRECLog 1 4294967295 180-190");
    // The task stays where it is and is not queued again, unlike the ended one above.
    EXPECT_EQ(m_reader.RunningCount(), 1u);
}

// A key-frame read runs ahead of the pictures shown and may end first;
// going back to normal play then reads on from the shown second (as a
// running task does), not from the window start again.
TEST_F(Reader, NormalPlayOnAnEndedPlaybackReadsOnFromTheShownSecond)
{
    // The shown time is cut down to whole seconds and used only if it lies strictly between 100
    // and 200. So 150.9999999 reads on from 150 and 199.5 from 199, while 99.9999999 becomes 99
    // and falls back to the full window. The end itself, 200, does the same, as nothing would be
    // left to read.
    const struct {
        const char *name;
        // One second is 10,000,000 units.
        int64_t shown; // in 100 ns after second 0; -1: no time
        const char *window;
    } cases[] = {
        {"no time", -1, "100-200"},
        {"before the window", 99 * 10000000LL + 9999999, "100-200"},
        {"at its start", 100 * 10000000LL + 5000000, "100-200"},
        {"just inside", 101 * 10000000LL, "101-200"},
        {"inside, part of a second", 150 * 10000000LL + 9999999, "150-200"},
        {"last second", 199 * 10000000LL + 5000000, "199-200"},
        {"at its end", 200 * 10000000LL, "100-200"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_store.records = {Record(100, 200)};
        uint32_t id = StartedPlayback();
        ASSERT_TRUE(m_reader.RunQueuedTask());
        while (m_reader.PumpFrames()) {
        }
        ASSERT_EQ(State(id).openMode, READ_TASK_ENDED);
        // For -1 the sum is one unit below second 0; that time is never used, because the call
        // below then passes null.
        const FILETIME t = U64ToFileTime(FileTimeToU64(At(0)) + uint64_t(c.shown));
        EXPECT_TRUE(m_reader.SetNormalPlay(id, c.shown < 0 ? nullptr : &t));
        EXPECT_EQ(m_reader.QueuedCount(), 1u);
        EXPECT_EQ(State(id).openMode, uint32_t(READ_OPEN_FORWARD));
        m_store.ClearCalls();
        ASSERT_TRUE(m_reader.RunQueuedTask());
        ASSERT_FALSE(m_store.Calls().empty());
        // The log was emptied just before the run, so its first entry is the search of the new
        // opening.
        EXPECT_EQ(m_store.Calls().front(), std::string("SearchRECLog 1 4294967295 ") + c.window);
        EXPECT_TRUE(m_reader.CloseTask(id));
    }
}

TEST_F(Reader, EditsActOnPendingTasksOnly)
{
    // An edit task is never run for its edits: each call reaches the store at once, as long as the
    // task is pending.
    uint32_t id = m_reader.CreateEditTask(&kChannel, "");
    FILETIME t = At(150);
    EXPECT_TRUE(m_reader.PictureInput(id, &t, 1, "pic", "ab", 2));
    EXPECT_TRUE(m_reader.DeletePicture(id, &t));
    EXPECT_TRUE(m_reader.AddRecordTag(id, 150, "tag"));
    EXPECT_TRUE(m_reader.DeleteRecordTag(id, nullptr));
    const std::string g = GuidToString(kChannel);
    // All four edits are in the store's log, although no run took place.
    EXPECT_EQ(m_store.Calls(), (std::vector<std::string>{"PictureInput " + g + " 1 pic 2", "DeletePicture " + g,
                                                         "AddRecordTag " + g + " 150 tag", "DeleteRecordTag " + g}));
    // Starting takes the task out of the pending ones, and from then on an edit is refused.
    ASSERT_TRUE(m_reader.StartTask(id));
    EXPECT_FALSE(m_reader.AddRecordTag(id, 150, "tag"));
    uint32_t channelTask = m_reader.CreateChannelTask(0, "");
    m_asserts.Expect(kManagerSource, 1012);
    // The task is pending but of the wrong kind. That is refused too, and reported as well.
    EXPECT_FALSE(m_reader.AddRecordTag(channelTask, 1, "x"));
    EXPECT_EQ(m_asserts.Count(kManagerSource, 1012), 1);
}

TEST_F(Reader, HostStepsStartAndStopBothThreads)
{
    m_store.records = {Record(100, 200)};
    // From here on the reader's own threads do the runs and the pumping, so the test waits for
    // events instead of calling the steps.
    m_reader.StartThreads();
    uint32_t id = StartedPlayback();
    ASSERT_TRUE(m_events.WaitFor(NOTIFY_STREAM_END, id)) << "the loop thread never ended the playback";
    // Three frames and the end mark, the same as when the steps are run by hand.
    EXPECT_EQ(m_sink1.Count(), 4u);
    uint32_t size = m_reader.CreateRecordSizeTask(&kChannel, 100, 200, 1, "");
    ASSERT_TRUE(m_reader.StartTask(size));
    ASSERT_TRUE(m_events.WaitFor(NOTIFY_TASK_DONE, size)) << "the record-size thread never answered";
    // These four lines are allowed to report, but only 85 and 86 are expected to do so.
    m_asserts.Expect(kManagerSource, 46);
    m_asserts.Expect(kManagerSource, 50);
    m_asserts.Expect(kManagerSource, 85);
    m_asserts.Expect(kManagerSource, 86);
    // Forgetting the factory while the threads run and tasks exist is reported, once for each of
    // the two lines.
    m_reader.ForgetReadStreamFactory();
    EXPECT_EQ(m_asserts.Count(kManagerSource, 85), 1);
    EXPECT_EQ(m_asserts.Count(kManagerSource, 86), 1);
    m_reader.SetReadStreamFactory(&m_factory);
    m_events.Clear();
    m_reader.StopThreads();
    // Stopping closes the remaining tasks without telling the observers.
    EXPECT_TRUE(m_events.Events().empty());
    EXPECT_EQ(m_reader.RunningCount() + m_reader.RecordSizeCount(), 0u);
    // After StopThreads the same call reports nothing, so a host has to stop the threads first.
    m_reader.ForgetReadStreamFactory();
    EXPECT_EQ(m_asserts.Count(kManagerSource, 85), 1);
    EXPECT_EQ(m_asserts.Total(), 2);
}

// A stream of the record-size kind whose length answer is neither done nor failed.
class OddSizeStream : public CReadStreamBase {
public:
    // Only the kind is overridden. The length answer comes from the base class, and that is the
    // odd one wanted here.
    uint32_t GetKind() override { return READ_TASK_RECORD_SIZE; }
};

class OddSizeFactory : public CReadStreamFactoryBase {
public:
    // Ignores the name asked for and makes a new stream for each call.
    CReadStreamBase *CreateReadStream(std::string) override { return new OddSizeStream; }
};

TEST(ReaderRecordSize, AnOddAnswerIsReportedAsAFailure)
{
    streamtest::AssertionSink asserts;
    OddSizeFactory factory;
    CLocalDiskStreamInManager reader;
    streamtest::EventRecorder events;
    reader.SetReadStreamFactory(&factory);
    reader.AddObserver(&events);
    uint32_t id = reader.CreateRecordSizeTask(&kChannel, 1, 2, 1, "");
    ASSERT_TRUE(reader.StartTask(id));
    // The odd answer trips this assertion, and the task must still end with an event, so that
    // whoever waits for the size is told.
    asserts.Expect(kManagerSource, 1139);
    reader.RunRecordSizeTasks();
    EXPECT_EQ(asserts.Count(kManagerSource, 1139), 1);
    std::vector<Event> e = events.Events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].dwCode, NOTIFY_TASK_FAILED);
    EXPECT_EQ(e[0].dwId, id);
    // The observers get an error code other than 0 even though the stream itself gave none.
    EXPECT_NE(e[0].dwValue, 0u);
    reader.ClearRecordSizeTasks();
}

TEST(ReaderSingleton, RegisteredUnderItsTypeName)
{
    CLocalDiskStreamInManager *reader = CLocalDiskStreamInManager::Instance();
    EXPECT_EQ(reader, CLocalDiskStreamInManager::Instance());
    // The exact text of a type name may differ between compilers, so only the class name inside it
    // is looked for.
    EXPECT_NE(CShareManager::Instance().SingletonName(reader).find("CLocalDiskStreamInManager"), std::string::npos);
    CLocalDiskStreamInManager::ReleaseInstance();
    // Releasing the instance also takes its name out of the registry.
    EXPECT_EQ(CShareManager::Instance().SingletonName(reader), "");
}

} // namespace

} // namespace local_disk_manager_test
