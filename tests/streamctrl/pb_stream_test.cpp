// The reader-backed stream sources over the local-disk reader and a scripted
// store, the reader's thread bodies run by hand: stream ids kept apart, the
// opening and end events of a playback, the search answers, the record-log
// parsing, the frame-sink replay and closing.
#include "scripted_store.h"
#include "stream_test_support.h"
#include "streamctrl/hub/event_notify_code.h"
#include "streamctrl/sources/pb_stream_from_exdisk.h"
#include "streamctrl/reader/read_stream_recby_local.h"

#include <gtest/gtest.h>

namespace pb_stream_test {

namespace {

using streamtest::Event;
using streamtest::Record;
using streamtest::ScriptedStore;
const GUID &kChannel = streamtest::kTestChannel;

// The source sits between a reader, fed by a scripted store, and recorders for frames and events.
// The tests call the reader's loop body themselves, so they can look at the state between opening,
// starting and running. Some skip the reader and hand notifications straight to the source.
class Source : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reader refuses requests while it has no factory, so this has to come before the
        // first open.
        m_reader.SetReadStreamFactory(&m_factory);
        m_source.Attach(&m_sink, &m_observable);
        m_observable.AddObserver(&m_events);
    }
    void TearDown() override { m_source.Detach(); }
    // Runs the reader's loop body until it has nothing left to do.
    void RunReader()
    {
        // The single | runs both calls in each pass; with || the frames would not be pumped in a
        // pass that ran a task. The limit of 100 passes keeps a reader that never becomes idle
        // from hanging the test.
        for (int i = 0; i < 100 && (int(m_reader.RunQueuedTask()) | int(m_reader.PumpFrames())); ++i) {
        }
        // The last pass of a playback gives only its end mark.
        m_reader.PumpFrames();
    }
    // The reader numbers its tasks independently of the stream ids. Notifications fed by hand must
    // carry the task id, while the events coming out carry the stream id.
    uint32_t TaskOf(uint32_t id)
    {
        pb_stream_info info;
        EXPECT_TRUE(m_source.GetStreamInfo(id, &info)) << id;
        return info.taskId;
    }
    uint32_t StateOf(uint32_t id)
    {
        pb_stream_info info;
        EXPECT_TRUE(m_source.GetStreamInfo(id, &info)) << id;
        return info.state;
    }

    streamtest::AssertionSink m_asserts;
    ScriptedStore m_store;
    CReadStreamFactory_MORLVexa m_factory{&m_store};
    CLocalDiskStreamInManager m_reader;
    CPlaybackEventSyncObservable m_observable;
    streamtest::EventRecorder m_events;
    streamtest::FrameSinkRecorder m_sink;
    // Declared last and therefore destroyed first, while the reader it points to still exists.
    CPbStream_From_RecbyLocal m_source{"local", &m_reader};
};

TEST_F(Source, TwoStreamIdsEachGetOnlyTheirOwnFramesAndEvents)
{
    m_store.records = {Record(100, 200)};
    std::vector<GUID> channels;
    // For these codes dwParam is the address of a GUID. The channel is copied during delivery,
    // because a stored event keeps no more than the address.
    m_events.onEvent = [&](const Event &e) {
        if (e.dwCode == NOTIFY_TASK_DONE || e.dwCode == NOTIFY_STREAM_END)
            channels.push_back(*reinterpret_cast<const GUID *>(e.dwParam));
    };
    ASSERT_TRUE(m_source.OpenPlayback(&kChannel, 5, 100, 200, 0xFFFFFFFF, 1, 1));
    ASSERT_TRUE(m_source.OpenPlayback(&kChannel, 6, 100, 200, 0xFFFFFFFF, 1, 1));
    // 3329 at once, before anything runs, with the reader's task id.
    std::vector<Event> opened = m_events.Events();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].dwCode, NOTIFY_STREAM_OPENED);
    EXPECT_EQ(opened[0].dwId, 5u);
    EXPECT_EQ(opened[0].dwParam, TaskOf(5));
    EXPECT_EQ(opened[1].dwId, 6u);
    EXPECT_EQ(opened[1].dwParam, TaskOf(6));
    EXPECT_NE(TaskOf(5), TaskOf(6));
    EXPECT_EQ(m_reader.QueuedCount(), 0u) << "opening must not start the task";

    // Both streams are open on the same channel and time span, so the ids are all that keeps them
    // apart. Starting 5 must leave 6 untouched.
    m_source.Start(5);
    EXPECT_EQ(StateOf(5), uint32_t(PB_STATE_STARTED));
    RunReader();
    // Only stream 5 ran: its frames, its opening and its end (twice).
    EXPECT_EQ(m_sink.Of(6).size(), 0u);
    ASSERT_EQ(m_sink.Of(5).size(), 3u);
    for (const streamtest::SunkFrame &f : m_sink.Of(5))
        EXPECT_FALSE(f.endMark) << "the end mark is an event, not a frame";
    std::vector<Event> e = m_events.Events();
    // Two openings from before the start plus the opened task and two ends make five, so indexes 2
    // to 4 belong to this run.
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[2].dwCode, NOTIFY_TASK_DONE);
    EXPECT_EQ(e[2].dwExtra, NOTIFY_TAG_PLAYBACK);
    EXPECT_EQ(e[3].dwCode, NOTIFY_STREAM_END);
    EXPECT_EQ(e[4].dwCode, NOTIFY_STREAM_END);
    for (size_t i = 2; i < 5; ++i)
        EXPECT_EQ(e[i].dwId, 5u);
    ASSERT_EQ(channels.size(), 3u);
    for (const GUID &g : channels)
        EXPECT_EQ(GuidToString(g), GuidToString(kChannel));
    EXPECT_EQ(StateOf(5), uint32_t(PB_STATE_ENDED));
    EXPECT_EQ(StateOf(6), uint32_t(PB_STATE_CREATED));

    m_events.Clear();
    m_source.Start(6);
    m_source.Start(6); // a second start does nothing
    // If the second start had queued the task again, stream 6 would show more than three frames.
    // Stream 5 keeps its three from the first run.
    RunReader();
    EXPECT_EQ(m_sink.Of(6).size(), 3u);
    EXPECT_EQ(m_sink.Of(5).size(), 3u);
    for (const Event &ev : m_events.Events())
        EXPECT_EQ(ev.dwId, 6u);
    EXPECT_EQ(m_events.Codes(), (std::vector<uint32_t>{NOTIFY_TASK_DONE, NOTIFY_STREAM_END, NOTIFY_STREAM_END}));
}

// A damage the storage met reaches the stream's consumer with the stream id
// and channel, before the stream's end.
TEST_F(Source, DamageIsRelayedWithTheStreamBeforeItsEnd)
{
    m_store.records = {Record(100, 200)};
    // The damage starts two seconds into the record, so 100 becomes the 102 expected below, and it
    // reaches to the record's end.
    m_store.playbackDamage = [](const record_log_item &r) {
        avp_damage_info d{};
        d.kind = AVPSTORE_DAMAGE_INVALID;
        d.from = r.start + 2;
        d.to = r.end;
        return std::vector<avp_damage_info>{d};
    };
    std::vector<std::pair<GUID, avp_damage_info>> told;
    // Both pointers of the event are followed here: dwParam leads to the channel and dwValue to
    // the damage. The contents are copied while the event is being delivered.
    m_events.onEvent = [&](const Event &e) {
        if (e.dwCode == NOTIFY_STREAM_DAMAGE)
            told.emplace_back(*reinterpret_cast<const GUID *>(e.dwParam),
                              *reinterpret_cast<const avp_damage_info *>(e.dwValue));
    };
    ASSERT_TRUE(m_source.OpenPlayback(&kChannel, 5, 100, 200, 0xFFFFFFFF, 1, 1));
    m_source.Start(5);
    RunReader();
    // The damage has to stand after the opened task and before the first end, so that a consumer
    // which finishes at the end mark has already heard of it.
    EXPECT_EQ(m_events.Codes(), (std::vector<uint32_t>{NOTIFY_STREAM_OPENED, NOTIFY_TASK_DONE, NOTIFY_STREAM_DAMAGE,
                                                       NOTIFY_STREAM_END, NOTIFY_STREAM_END}));
    EXPECT_EQ(m_events.OfCode(NOTIFY_STREAM_DAMAGE).at(0).dwId, 5u);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(GuidToString(told[0].first), GuidToString(kChannel));
    EXPECT_EQ(told[0].second.from, 102u);
    EXPECT_EQ(told[0].second.kind, uint32_t(AVPSTORE_DAMAGE_INVALID));
}

TEST_F(Source, EndMarkWithAFlagIsNoRecordDataAndAFailedOpenIsTagged)
{
    m_store.records = {Record(100, 200)};
    ASSERT_TRUE(m_source.OpenPlayback(&kChannel, 5, 100, 200, 0xFFFFFFFF, 1, 2));
    m_events.Clear();
    uint32_t task = TaskOf(5);
    // A frame without data is an end mark. Its last argument of 7 turns it into the no-data event,
    // and the number is passed on as dwValue.
    m_source.OnFrame(int(task), nullptr, 0, 7);
    m_source.OnFrame(int(task + 100), nullptr, 0, 0); // not ours
    Event failed{NOTIFY_TASK_FAILED, 0, task, 0, 0x2000001E, 0};
    // The error value passes through unchanged, while the source adds the playback tag that the
    // reader's event did not have.
    m_source.OnNotify(failed, nullptr);
    std::vector<Event> e = m_events.Events();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].dwCode, NOTIFY_NO_RECORD_DATA);
    EXPECT_EQ(e[0].dwValue, 7u);
    EXPECT_EQ(e[1].dwCode, NOTIFY_TASK_FAILED);
    EXPECT_EQ(e[1].dwValue, 0x2000001Eu);
    EXPECT_EQ(e[1].dwExtra, NOTIFY_TAG_PLAYBACK);
    EXPECT_EQ(StateOf(5), uint32_t(PB_STATE_FAILED));
    // A no-data notification that follows the failure still changes the state, from failed to
    // error. The list of events was copied before this call and does not cover it.
    m_source.OnNotify(Event{NOTIFY_NO_RECORD_DATA, 0, task, 0, AVPSTORE_ERR_NO_RECORD_DATA, 0}, nullptr);
    EXPECT_EQ(StateOf(5), uint32_t(PB_STATE_ERROR));
}

// The window is 100 to 200. The record 50 to 120 becomes 100 to 120, the one from 150 to 260
// becomes 150 to 200, and 130 to 140 stays. The store holds them as 150, 50, 130, so the order of
// the answer comes from sorting.
TEST_F(Source, RecordLogSearchClipsToTheWindowAndSortsByStart)
{
    GUID other = StringToGuid("{A1B2C3D4-0001-4002-8003-000000000002}");
    record_log_item partlyAfter = Record(150, 260, 4, 9);
    partlyAfter.channel = other;
    m_store.records = {partlyAfter, Record(50, 120, 1, 3), Record(130, 140, 2, 5)};
    std::vector<record_list_item> got;
    // The list is copied inside the handler, since the event carries its address alone. The event
    // names the channel that was asked for, even though one of the entries belongs to another.
    m_events.onEvent = [&](const Event &e) {
        if (e.dwCode == NOTIFY_RECORD_LIST) {
            const auto *list = reinterpret_cast<const record_list *>(e.dwValue);
            got.assign(list->begin(), list->end());
            EXPECT_EQ(GuidToString(*reinterpret_cast<const GUID *>(e.dwParam)), GuidToString(kChannel));
        }
    };
    ASSERT_TRUE(m_source.SearchRecordLog(&kChannel, 9, 100, 200, 0xFF, 0));
    // Asking just registers the search; the answer needs the start and a run of the reader.
    EXPECT_TRUE(m_events.Events().empty());
    m_source.Start(9);
    RunReader();
    EXPECT_EQ(m_events.Codes(), std::vector<uint32_t>{NOTIFY_RECORD_LIST});
    ASSERT_EQ(got.size(), 3u);
    const uint32_t want[3][4] = {{100, 120, 1, 3}, {130, 140, 2, 5}, {150, 200, 4, 9}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].start, want[i][0]) << i;
        EXPECT_EQ(got[i].end, want[i][1]) << i;
        EXPECT_EQ(got[i].type, want[i][2]) << i;
        // Clipping changes the times but not the data length: the record cut from 260 to 200 still
        // reports 9.
        EXPECT_EQ(got[i].dataLength, want[i][3]) << i;
        EXPECT_EQ(got[i].tag, 2824u) << i;
    }
    EXPECT_EQ(GuidToString(got[2].channel), GuidToString(other));
    EXPECT_EQ(StateOf(9), uint32_t(PB_STATE_ANSWERED));
}

TEST(RecordLogText, ParsedEntriesAreClippedSortedStablyAndTagged)
{
    // The entries stand in the order 300, 90, 99, 200, so the parser has to sort them. An end of 0
    // means open and must not be raised to the window's start as a small number would be.
    const char xml[] = "<?xml version=\"1.0\"?><root>"
                       "<event><type>2</type><channel>{3F2504E0-4F89-41D3-9A0C-0305E82C3301}</channel>"
                       "<start>300</start><end>450</end><dataLen>7</dataLen></event>"
                       "<event><type>1</type><channel></channel><start>90</start><end>150</end><dataLen>1</dataLen></event>"
                       "<event><type>4</type><channel></channel><start>99</start><end>0</end><dataLen>2</dataLen></event>"
                       "<event><type>8</type><channel></channel><start>200</start><end>400</end><dataLen>3</dataLen></event>"
                       "</root>";
    // The length leaves out the terminating zero, which is not part of the text.
    record_list list = CPbStream_From_ExDisk::ParseRecordLog(xml, sizeof xml - 1, 100, 400);
    // Starts below 100 are raised to it (the two become equal and keep their
    // order); ends above 400 lowered; an open end stays open.
    const uint32_t want[4][3] = {{100, 150, 1}, {100, 0, 4}, {200, 400, 8}, {300, 400, 2}};
    ASSERT_EQ(list.size(), 4u);
    size_t i = 0;
    for (const record_list_item &r : list) {
        EXPECT_EQ(r.start, want[i][0]) << i;
        EXPECT_EQ(r.end, want[i][1]) << i;
        EXPECT_EQ(r.type, want[i][2]) << i;
        EXPECT_EQ(r.tag, 2824u);
        ++i;
    }
    EXPECT_EQ(GuidToString(list.back().channel), "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}");
    EXPECT_EQ(list.back().dataLength, 7u);
    // Exactly at the bounds nothing moves.
    const char edge[] = "<root><event><type>1</type><channel/><start>100</start><end>400</end>"
                        "<dataLen>0</dataLen></event></root>";
    list = CPbStream_From_ExDisk::ParseRecordLog(edge, sizeof edge - 1, 100, 400);
    // Start and end equal the window's bounds here, so a comparison that shut out the bounds
    // themselves would lose this entry.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().start, 100u);
    EXPECT_EQ(list.front().end, 400u);
    // Text that does not parse, or has no root, gives nothing.
    for (const char *bad : {"<root><event><type>1</type>", "garbage", "<other><event/></other>", ""})
        EXPECT_TRUE(CPbStream_From_ExDisk::ParseRecordLog(bad, strlen(bad), 0, 1000).empty()) << bad;
}

TEST_F(Source, BrokenRecordLogTextAnswersEmpty)
{
    ASSERT_TRUE(m_source.SearchRecordLog(&kChannel, 9, 100, 200, 0xFF, 0));
    const char bad[] = "<root><event><start>1";
    // The cut-off text is handed over as if the task had succeeded, without starting the stream.
    // The asker still gets an answer, the empty list, and the stream ends as failed.
    m_source.OnNotify(Event{NOTIFY_TASK_DONE, 0, TaskOf(9), reinterpret_cast<uintptr_t>(bad), 0, sizeof bad},
                      nullptr);
    std::vector<Event> e = m_events.Events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].dwCode, NOTIFY_RECORD_LIST_EMPTY);
    EXPECT_EQ(e[0].dwId, 9u);
    EXPECT_EQ(StateOf(9), uint32_t(PB_STATE_FAILED));
}

TEST_F(Source, RequestTheReaderRefusesAnswersFalseAndRaisesNothing)
{
    // Without a factory the reader turns requests down. The source must then forget the stream
    // again, which is why asking for stream 5 finds nothing, and no opening may be announced.
    m_reader.SetReadStreamFactory(nullptr);
    EXPECT_FALSE(m_source.OpenPlayback(&kChannel, 5, 100, 200, 0xFFFFFFFF, 1, 1));
    EXPECT_FALSE(m_source.SearchRecordLog(&kChannel, 6, 100, 200, 0xFF, 0));
    pb_stream_info info;
    EXPECT_FALSE(m_source.GetStreamInfo(5, &info));
    EXPECT_TRUE(m_events.Events().empty());
}

TEST_F(Source, DateSearchWithoutAnswerRaises2832WithTheChannel)
{
    GUID seen{};
    m_events.onEvent = [&](const Event &e) {
        if (e.dwCode == NOTIFY_DATE_LIST_FAILED)
            seen = *reinterpret_cast<const GUID *>(e.dwParam);
    };
    ASSERT_TRUE(m_source.SearchRecordDate(&kChannel, 11));
    m_source.Start(11);
    // The store was given nothing to answer a date search with, so the failure comes from a real
    // run of the reader and not from a notification made by hand.
    RunReader();
    ASSERT_EQ(m_events.Codes(), std::vector<uint32_t>{NOTIFY_DATE_LIST_FAILED});
    EXPECT_EQ(m_events.Events()[0].dwId, 11u);
    EXPECT_EQ(GuidToString(seen), GuidToString(kChannel));
    // A null channel pointer and a count of 0 are both refused. The pending count afterwards shows
    // that neither left a task in the reader.
    EXPECT_FALSE(m_source.SearchRecDate(nullptr, 2, 12));
    EXPECT_FALSE(m_source.SearchRecDate(&kChannel, 0, 12));
    EXPECT_EQ(m_reader.PendingCount(), 0u);
}

// Each search kind's answer, present and absent, fed as the reader raises it.
TEST_F(Source, SearchAnswersByOpenKind)
{
    const uint32_t key[2] = {1, 2};
    const char text[] = "<x/>";
    // The open function starts one kind of search. The last number is the smallest dwExtra that
    // counts as an answer; one less has to give the absent code.
    struct Case {
        const char *name;
        std::function<bool(uint32_t)> open;
        uint32_t present, absent, presentExtra;
    };
    std::vector<Case> cases = {
        {"date", [&](uint32_t id) { return m_source.SearchRecordDate(&kChannel, id); }, NOTIFY_DATE_LIST,
         NOTIFY_DATE_LIST_FAILED, 2},
        {"dates", [&](uint32_t id) { return m_source.SearchRecDate(&kChannel, 1, id); }, NOTIFY_DATE_LIST,
         NOTIFY_DATE_LIST_FAILED, 2},
        {"channels", [&](uint32_t id) { return m_source.SearchChannels(id, 0); }, NOTIFY_CHANNEL_LIST,
         NOTIFY_CHANNEL_LIST_FAILED, 2},
        {"picture log", [&](uint32_t id) { return m_source.SearchPictureLog(id, 1, 2); }, NOTIFY_PICTURE_LOG,
         NOTIFY_PICTURE_LOG_EMPTY, 1},
        {"picture", [&](uint32_t id) { return m_source.GetPicture(&kChannel, id, key); }, NOTIFY_PICTURE,
         NOTIFY_PICTURE_FAILED, 1},
        {"tags", [&](uint32_t id) { return m_source.SearchTag(id, 1, 2); }, NOTIFY_TAG_LIST, NOTIFY_TAG_LIST_EMPTY,
         1},
    };
    uint32_t id = 40;
    for (const Case &c : cases) {
        // For the date search this feeds 2 and then 1, for the picture log 1 and then 0. That
        // tests both sides of each kind's limit.
        for (uint32_t extra : {c.presentExtra, c.presentExtra - 1}) {
            // Each pass opens a fresh stream, because an answered one has already left its initial
            // state. Six kinds with two passes use the ids 41 to 52, clear of the 60 and above
            // used later.
            ++id;
            ASSERT_TRUE(c.open(id)) << c.name;
            m_events.Clear();
            m_source.OnNotify(Event{NOTIFY_TASK_DONE, 0, TaskOf(id), reinterpret_cast<uintptr_t>(text), 0, extra},
                              nullptr);
            std::vector<Event> e = m_events.Events();
            ASSERT_EQ(e.size(), 1u) << c.name;
            EXPECT_EQ(e[0].dwId, id);
            if (extra == c.presentExtra) {
                EXPECT_EQ(e[0].dwCode, c.present) << c.name;
                // The address itself is compared: the source passes the reader's text on without
                // copying it.
                EXPECT_EQ(e[0].dwValue, reinterpret_cast<uintptr_t>(text)) << c.name;
                EXPECT_EQ(e[0].dwExtra, extra) << c.name;
            } else {
                EXPECT_EQ(e[0].dwCode, c.absent) << c.name;
            }
        }
    }
    // Record data length: relayed as given; a failure answers nothing, as do
    // the plain playback and the edit tasks.
    ASSERT_TRUE(m_source.QueryRecordDataLength(&kChannel, 60, 1, 2, 3));
    m_events.Clear();
    m_source.OnNotify(Event{NOTIFY_TASK_DONE, 0, TaskOf(60), 77, 0x1234, 0}, nullptr);
    m_source.OnNotify(Event{NOTIFY_TASK_FAILED, 0, TaskOf(60), 0, 0x1234, 0}, nullptr);
    // Two notifications went in and one event came out, so the failed one was swallowed. The
    // length arrives in dwParam and dwValue exactly as the reader gave it.
    ASSERT_EQ(m_events.Codes(), std::vector<uint32_t>{NOTIFY_RECORD_DATA_LENGTH});
    EXPECT_EQ(m_events.Events()[0].dwParam, 77u);
    EXPECT_EQ(m_events.Events()[0].dwValue, 0x1234u);
    ASSERT_TRUE(m_source.OpenPlainPlayback(&kChannel, 61, 1, 2, 3));
    ASSERT_TRUE(m_source.OpenPictureEdit(&kChannel, 62));
    ASSERT_TRUE(m_source.OpenTagEdit(&kChannel, 63));
    m_events.Clear();
    // The 5 lies above the limit of each search kind, so the silence is due to the way these
    // streams were opened and not to an answer that is too short.
    for (uint32_t s : {61u, 62u, 63u})
        m_source.OnNotify(Event{NOTIFY_TASK_DONE, 0, TaskOf(s), reinterpret_cast<uintptr_t>(text), 0, 5}, nullptr);
    EXPECT_TRUE(m_events.Events().empty());
}

TEST_F(Source, NewFrameSinkLearnsTheOpenStreamsInIdOrder)
{
    m_store.records = {Record(100, 200)};
    // Opened as 30, 10, 20, while the replay has to run 10, 20, 30. The order of opening must not
    // show through.
    for (uint32_t id : {30u, 10u, 20u})
        ASSERT_TRUE(m_source.OpenPlayback(&kChannel, id, 100, 200, 0xFFFFFFFF, 1, 1));
    m_events.Clear();
    streamtest::FrameSinkRecorder next;
    // Changing the sink repeats the opening event for each stream, with its task id, so that the
    // new receiver can match streams it did not see being opened.
    EXPECT_TRUE(m_source.SetFrameSink(&next));
    std::vector<Event> e = m_events.Events();
    ASSERT_EQ(e.size(), 3u);
    uint32_t want = 10;
    for (const Event &ev : e) {
        EXPECT_EQ(ev.dwCode, NOTIFY_STREAM_OPENED);
        EXPECT_EQ(ev.dwId, want);
        EXPECT_EQ(ev.dwParam, TaskOf(want));
        want += 10;
    }
    m_source.Start(20);
    RunReader();
    EXPECT_EQ(next.Of(20).size(), 3u);
    // The frames of a stream opened under the old sink go to the new one, and the old sink gets
    // none.
    EXPECT_EQ(m_sink.Count(), 0u);
}

TEST_F(Source, CloseDeletesTheTaskAndRaises3330OnlyForKnownIds)
{
    m_store.records = {Record(100, 200)};
    ASSERT_TRUE(m_source.OpenPlayback(&kChannel, 5, 100, 200, 0xFFFFFFFF, 1, 1));
    m_source.Start(5);
    m_events.Clear();
    m_source.Close(99);
    EXPECT_TRUE(m_events.Events().empty());
    m_source.Close(5);
    ASSERT_EQ(m_events.Codes(), std::vector<uint32_t>{NOTIFY_STREAM_CLOSED});
    EXPECT_EQ(m_events.Events()[0].dwId, 5u);
    // The three counts are added because a started task may be waiting, queued or running. A sum
    // of 0 means it is gone from each of them.
    EXPECT_EQ(m_reader.PendingCount() + m_reader.QueuedCount() + m_reader.RunningCount(), 0u);
    FILETIME t = streamtest::At(150);
    // The id is unknown after the close, so later requests are refused and do not reach a deleted
    // task.
    EXPECT_FALSE(m_source.Seek(5, &t, 100));
    EXPECT_FALSE(m_source.AckFrame(5, 1));
}

TEST_F(Source, RequestsReachTheStreamsTask)
{
    m_store.records = {Record(100, 200)};
    ASSERT_TRUE(m_source.OpenPlayback(&kChannel, 5, 100, 200, 0xFFFFFFFF, 1, 1));
    m_source.Start(5);
    // One step of the reader opens the task without pumping frames, so the requests below meet a
    // task that is still in progress.
    m_reader.RunQueuedTask();
    FILETIME t = streamtest::At(150);
    EXPECT_TRUE(m_source.SetKeyFrameOnly(5, &t));
    pb_stream_info info;
    ASSERT_TRUE(m_source.GetStreamInfo(5, &info));
    EXPECT_EQ(info.keyFrameOnly, 1);
    read_task_state r;
    // The flag in the stream's info is the source's own note. The reader's task state shows that
    // the wish was really passed on.
    ASSERT_TRUE(m_reader.GetTaskState(TaskOf(5), &r));
    EXPECT_EQ(r.keyFrameWish, 1);
    EXPECT_TRUE(m_source.SetNormalPlay(5, &t));
    ASSERT_TRUE(m_source.GetStreamInfo(5, &info));
    EXPECT_EQ(info.keyFrameOnly, 0);
    EXPECT_EQ(info.option, 1u);
    EXPECT_EQ(info.storageStream, 1);
    EXPECT_TRUE(m_source.AckFrame(5, 3));
    EXPECT_TRUE(m_source.SeekWithMode(5, &t, 200));
    EXPECT_EQ(m_source.ProbeTask(5), 0);
    // A source without its stream of the base answers false everywhere.
    CPlaybackStreamBase base;
    EXPECT_FALSE(base.OpenPlayback(&kChannel, 1, 1, 2, 3, 0, 0));
    EXPECT_EQ(base.Attach(&m_sink, &m_observable), 0);
    EXPECT_TRUE(base.SetFrameSink(&m_sink));
}

} // namespace

} // namespace pb_stream_test
