// The multi-source stream: request and sub-request ids, segments built from
// the inner sources' record lists, the start and the move from segment to
// segment over scripted inner sources; over the reader (with a scripted
// store): gaps skipped, a seek replacing the request, and acknowledgements
// reaching the current segment.
#include "scripted_source.h"
#include "scripted_store.h"
#include "stream_test_support.h"
#include "streamctrl/hub/event_notify_code.h"
#include "streamctrl/sources/pb_stream_from_exdisk.h"
#include "streamctrl/sources/pb_stream_from_multisource.h"
#include "streamctrl/reader/read_stream_recby_local.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace multi_source_test {

namespace {

using streamtest::Event;
using streamtest::ListItem;
using streamtest::ScriptedSource;
const GUID &kChannel = streamtest::kTestChannel;

// Renders segments as "index:start-end" joined by single spaces, for example "0:10-40 1:40-60". No
// segments give an empty string, which is what the cases that make nothing compare against.
std::string Text(const std::vector<ms_segment> &segments)
{
    std::string out;
    for (const ms_segment &s : segments)
        out += (out.empty() ? "" : " ") + std::to_string(s.sourceIndex) + ":" + std::to_string(s.start) + "-" +
               std::to_string(s.end);
    return out;
}

TEST(Segments, BuiltFromTheRecordListsOfTheSources)
{
    struct Case {
        const char *name;
        // The position in the outer vector is the source index, and each pair is the start and end
        // second of one record. An end of 0 marks a record that is still open.
        std::vector<std::vector<std::pair<uint32_t, uint32_t>>> lists; // per source
        // In the table only kinds 3 and 4 return the segments last first; 2 and 5 keep time order.
        uint32_t kind, start, end;
        const char *want;
    };
    // Time already covered is never played twice. In "gap filled by another source", source 0
    // plays 10-20, source 1's 15-35 is cut to begin at 20, and source 0's second record 30-40 is
    // cut to begin at 35. A gap splits a source's run only if another source has records in it:
    // 10-20 and 30-40 alone play as 10-40.
    const Case cases[] = {
        {"gap within one source plays as one", {{{30, 40}, {10, 20}}}, 2, 0, 100, "0:10-40"},
        {"later source starts where the earlier ends", {{{10, 40}}, {{30, 60}}}, 2, 0, 100, "0:10-40 1:40-60"},
        {"equal starts go to the lower index", {{{10, 40}}, {{10, 60}}}, 2, 0, 100, "0:10-40 1:40-60"},
        {"equal starts, lower index longer", {{{10, 60}}, {{10, 40}}}, 2, 0, 100, "0:10-60"},
        {"contained span dropped", {{{10, 60}}, {{20, 30}}}, 2, 0, 100, "0:10-60"},
        {"touching spans of two sources", {{{10, 20}}, {{20, 30}}}, 2, 0, 100, "0:10-20 1:20-30"},
        {"gap filled by another source", {{{10, 20}, {30, 40}}, {{15, 35}}}, 2, 0, 100,
         "0:10-20 1:20-35 0:35-40"},
        {"overlapping records fold", {{{10, 30}, {20, 25}, {28, 50}}}, 2, 0, 100, "0:10-50"},
        {"open record runs to the request end", {{{10, 0}}}, 2, 0, 100, "0:10-100"},
        {"clipped to the window", {{{10, 20}, {30, 40}}}, 2, 15, 35, "0:15-35"},
        {"window edges exactly", {{{15, 35}}}, 2, 15, 35, "0:15-35"},
        {"record outside the window makes nothing", {{{50, 60}}, {{5, 8}}}, 2, 10, 40, ""},
        {"record without span makes nothing", {{{20, 20}}, {{0, 0}}}, 2, 0, 100, ""},
        {"one second is a span", {{{20, 21}}}, 2, 0, 100, "0:20-21"},
        {"backward reverses", {{{10, 40}}, {{30, 60}}}, 3, 0, 100, "1:40-60 0:10-40"},
        {"reverse key frames reverse", {{{10, 20}}, {{30, 40}}}, 4, 0, 100, "1:30-40 0:10-20"},
        {"plain playback keeps time order", {{{30, 40}}, {{10, 20}}}, 5, 0, 100, "1:10-20 0:30-40"},
    };
    ScriptedSource a, b;
    // Two entries, so a case may list at most two sources; the loop below indexes this array by
    // list position.
    CPlaybackStreamBase *sources[2] = {&a, &b};
    for (const Case &c : cases) {
        std::vector<std::pair<CPlaybackStreamBase *, record_list>> lists;
        for (size_t i = 0; i < c.lists.size(); ++i) {
            record_list l;
            for (auto [s, e] : c.lists[i])
                l.push_back(ListItem(s, e));
            lists.emplace_back(sources[i], l);
        }
        // The 7 is an arbitrary request id that must come back in every segment built.
        std::vector<ms_segment> got = CPbStream_From_MultiSource::BuildSegments(7, lists, c.kind, c.start, c.end);
        EXPECT_EQ(Text(got), c.want) << c.name;
        for (const ms_segment &s : got) {
            EXPECT_EQ(s.requestId, 7u) << c.name;
            // The pointer and the index in a segment must name the same source, also after the
            // order has been reversed.
            EXPECT_EQ(s.source, sources[s.sourceIndex]) << c.name;
        }
    }
}

// A multi-source stream over scripted inner sources, attached to a recorder.
class MultiSource : public ::testing::Test {
protected:
    // The fixture owns the scripted sources and the stream gets plain pointers to them. Sources
    // are appended to m_inner, so a test that calls this a second time must clear m_inner first,
    // or Inner(0) would still be a source of the old stream.
    void Make(size_t sources)
    {
        std::vector<CPlaybackStreamBase *> inner;
        for (size_t i = 0; i < sources; ++i) {
            m_inner.push_back(std::make_unique<ScriptedSource>());
            inner.push_back(m_inner.back().get());
        }
        m_stream = std::make_unique<CPbStream_From_MultiSource>(inner);
        m_stream->Attach(&m_sink, &m_observable);
    }
    // The recorder is registered before any stream exists, so events raised as early as the
    // opening are seen and a check for "no events yet" means something.
    void SetUp() override { m_observable.AddObserver(&m_events); }
    // Detaches while the sink and the observable are still alive. The test for null covers a test
    // that made no stream.
    void TearDown() override
    {
        if (m_stream)
            m_stream->Detach();
    }
    ScriptedSource &Inner(size_t i) { return *m_inner[i]; }
    // Returns the stream's internal request id, not the consumer's. It changes when a seek
    // replaces the request, while the consumer's id stays the same.
    uint32_t RequestOf(uint32_t id)
    {
        pb_stream_info info;
        EXPECT_TRUE(m_stream->GetStreamInfo(id, &info));
        return info.taskId;
    }
    std::vector<ms_segment> Segments(uint32_t id, int *current = nullptr)
    {
        std::vector<ms_segment> out;
        // Starts at -2 so that a call which leaves the index unset shows up in the comparison with
        // the expected segment.
        int c = -2;
        EXPECT_TRUE(m_stream->GetSegments(id, &out, &c));
        if (current)
            *current = c;
        return out;
    }

    streamtest::AssertionSink m_asserts;
    std::vector<std::unique_ptr<ScriptedSource>> m_inner;
    CPlaybackEventSyncObservable m_observable;
    streamtest::EventRecorder m_events;
    streamtest::FrameSinkRecorder m_sink;
    // Declared last and so destroyed first, before the sources, the observable and the sink it was
    // given.
    std::unique_ptr<CPbStream_From_MultiSource> m_stream;
};

// One counter serves requests and their searches. The first open takes 101 and its search 102, the
// next request 103 and its search 104. A new stream begins again at 101.
TEST_F(MultiSource, RequestAndSubRequestIdsCountFrom101)
{
    Make(1);
    ASSERT_TRUE(m_stream->OpenPlayback(&kChannel, 7, 100, 200, 0xFF, 1, 1));
    EXPECT_EQ(RequestOf(7), 101u);
    // Before the start the search is only placed at the source; no "Start 102" may appear yet.
    EXPECT_EQ(Inner(0).Calls(), std::vector<std::string>{"SearchRecordLog 102 100-200"});
    ASSERT_TRUE(m_stream->SearchRecordLog(&kChannel, 8, 100, 200, 0xFF, 0));
    EXPECT_EQ(RequestOf(8), 103u);
    EXPECT_EQ(Inner(0).Calls().back(), "SearchRecordLog 104 100-200");
    EXPECT_TRUE(m_events.Events().empty()) << "nothing runs before the start";

    // Two sources: one sub-request each; a refusing source counts as
    // answered, a request all refuse is not accepted.
    m_inner.clear();
    m_stream.reset();
    Make(2);
    Inner(1).refuseSearch = true;
    ASSERT_TRUE(m_stream->OpenPlayback(&kChannel, 7, 100, 200, 0xFF, 1, 1));
    EXPECT_EQ(RequestOf(7), 101u);
    EXPECT_EQ(Inner(0).Calls(), std::vector<std::string>{"SearchRecordLog 102 100-200"});
    // The refusing source was still asked, and its attempt used up id 103.
    EXPECT_EQ(Inner(1).Calls(), std::vector<std::string>{"SearchRecordLog 103 100-200"});
    // Source 1 still refuses from above, so now no source takes the search and the open itself
    // must fail.
    Inner(0).refuseSearch = true;
    EXPECT_FALSE(m_stream->OpenPlayback(&kChannel, 9, 100, 200, 0xFF, 1, 1));
}

TEST_F(MultiSource, PlaysTheSegmentsOfTwoSourcesOneAfterTheOther)
{
    Make(2);
    Inner(0).records = {ListItem(10, 40)};
    Inner(1).records = {ListItem(30, 60)};
    ASSERT_TRUE(m_stream->OpenPlayback(&kChannel, 7, 0, 100, 0xFF, 1, 1));
    // These sources answer their searches as soon as they are started, so searching, building the
    // segments and opening the first one all happen inside this call.
    m_stream->Start(7);
    int current = -2;
    EXPECT_EQ(Text(Segments(7, &current)), "0:10-40 1:40-60");
    EXPECT_EQ(current, 0);
    // Each search is closed once answered, before playback opens. The playback runs under the
    // request's own id 101, not under a new sub-request id.
    EXPECT_EQ(Inner(0).Calls(), (std::vector<std::string>{"SearchRecordLog 102 0-100", "Start 102", "Close 102",
                                                           "OpenPlayback 101 10-40", "Start 101"}));
    EXPECT_EQ(Inner(1).Calls(),
              (std::vector<std::string>{"SearchRecordLog 103 0-100", "Start 103", "Close 103"}));
    // The consumer saw the segment open under its own id; frames follow.
    std::vector<Event> e = m_events.Events();
    ASSERT_EQ(m_events.Codes(), (std::vector<uint32_t>{NOTIFY_STREAM_OPENED, NOTIFY_TASK_DONE}));
    EXPECT_EQ(e[0].dwId, 7u);
    // Only dwId is translated, from the internal 101 to the consumer's 7; dwParam passes through
    // as the inner source raised it.
    EXPECT_EQ(e[0].dwParam, 1101u) << "3329 keeps the inner task id";
    EXPECT_EQ(e[1].dwId, 7u);
    // Two frames and no end. With the one from source 1 below, three frames arrive under id 7.
    Inner(0).Play(101, 2, false);
    Inner(1).Play(101, 1, false); // not opened there: still the request's id
    EXPECT_EQ(m_sink.Of(7).size(), 3u);
    // No request has the internal id 999, so its frame is dropped and the total stays at three.
    Inner(0).Play(999, 1, false);
    EXPECT_EQ(m_sink.Count(), 3u);

    // The first segment ends: the second opens on source 1; 774 only after it.
    m_events.Clear();
    // No frames, only the end. Since a segment is left, this end moves the request on and is kept
    // from the consumer.
    Inner(0).Play(101, 0, true);
    EXPECT_EQ(Inner(0).Calls().back(), "Close 101");
    EXPECT_EQ(Inner(1).Calls().back(), "Start 101");
    EXPECT_EQ(m_events.OfCode(NOTIFY_STREAM_END).size(), 0u);
    Inner(1).Play(101, 0, true);
    std::vector<Event> ends = m_events.OfCode(NOTIFY_STREAM_END);
    // A consumer has to cope with more than one end for the same request.
    ASSERT_EQ(ends.size(), 2u) << "the second end of the inner playback reaches the consumer too";
    EXPECT_EQ(ends[0].dwId, 7u);
    EXPECT_EQ(ends[1].dwId, 7u);
    pb_stream_info info;
    ASSERT_TRUE(m_stream->GetStreamInfo(7, &info));
    EXPECT_EQ(info.state, uint32_t(PB_STATE_ENDED));
    // Acknowledgements go to the last segment once past the end.
    EXPECT_TRUE(m_stream->AckFrame(7, 4));
    EXPECT_EQ(Inner(1).Calls().back(), "AckFrame 101 4");
    EXPECT_FALSE(m_stream->AckFrame(8, 4));
}

TEST_F(MultiSource, BackwardStartsWithTheLastSegmentAtItsEnd)
{
    Make(2);
    Inner(0).records = {ListItem(10, 40)};
    Inner(1).records = {ListItem(30, 60)};
    ASSERT_TRUE(m_stream->OpenPlayback(&kChannel, 7, 0, 100, 0xFF, 1, 1));
    m_stream->Start(7);
    for (auto &s : m_inner)
        s->ClearCalls();
    m_events.Clear();
    FILETIME t = streamtest::At(70);
    // The backward play begins at 70 and runs down to 5, so the sources are searched again for
    // 5-70. The first open used ids 101 to 103; the replacing request gets 104 and its searches
    // 105 and 106.
    ASSERT_TRUE(m_stream->Seek(7, &t, 5));
    EXPECT_EQ(RequestOf(7), 104u);
    pb_stream_info info;
    ASSERT_TRUE(m_stream->GetStreamInfo(7, &info));
    EXPECT_EQ(info.openKind, uint32_t(PB_OPEN_BACKWARD));
    EXPECT_EQ(info.option, 1u);
    EXPECT_EQ(Text(Segments(7)), "1:40-60 0:10-40");
    EXPECT_EQ(Inner(0).Calls(),
              (std::vector<std::string>{"Close 101", "SearchRecordLog 105 5-70", "Start 105", "Close 105"}));
    // The segment is opened with its normal span and then positioned. The position is 60, the
    // segment's end, because the requested 70 lies beyond it.
    EXPECT_EQ(Inner(1).Calls(), (std::vector<std::string>{"SearchRecordLog 106 5-70", "Start 106", "Close 106",
                                                           "OpenPlayback 104 40-60", "Start 104", "Seek 104 60"}));
    Inner(1).Play(104, 0, true);
    // The following segment is entered at its own end, 40; the time of the original seek no longer
    // matters.
    EXPECT_EQ(Inner(0).Calls().back(), "Seek 104 40");
    // Key frames backwards: again from the last segment, positioned by
    // PlayReverseKeyFrames; a second call goes to the current segment.
    ASSERT_TRUE(m_stream->PlayReverseKeyFrames(7, &t, 5));
    // A new request, 107, replaces 104. Its opening position is again held to the segment's end,
    // 60 instead of 70.
    EXPECT_EQ(Inner(1).Calls().back(), "PlayReverseKeyFrames 107 60");
    EXPECT_TRUE(m_stream->PlayReverseKeyFrames(7, &t, 5));
    // Still 107, so no new search was made. A call to a segment already playing passes the time on
    // as given, hence 70 here.
    EXPECT_EQ(Inner(1).Calls().back(), "PlayReverseKeyFrames 107 70");
    // Id 9 was never opened; each of the three positioning calls must report that and not create a
    // request.
    EXPECT_FALSE(m_stream->PlayReverseKeyFrames(9, &t, 5));
    EXPECT_FALSE(m_stream->Seek(9, &t, 5));
    EXPECT_FALSE(m_stream->SeekWithMode(9, &t, 5));
}

// The key frame setting belongs to the request, not to one segment: it is given to the current
// source at once and again to every segment opened later, until normal play clears it.
TEST_F(MultiSource, KeyFrameFlagPositionsEachNewSegment)
{
    Make(2);
    Inner(0).records = {ListItem(10, 20)};
    Inner(1).records = {ListItem(30, 40)};
    ASSERT_TRUE(m_stream->OpenPlayback(&kChannel, 7, 0, 100, 0xFF, 1, 1));
    FILETIME t = streamtest::At(15);
    EXPECT_FALSE(m_stream->SetKeyFrameOnly(7, &t)) << "no segment opened yet";
    m_stream->Start(7);
    EXPECT_TRUE(m_stream->SetKeyFrameOnly(7, &t));
    // The entry ends in 0, although t stands for second 15.
    EXPECT_EQ(Inner(0).Calls().back(), "SetKeyFrameOnly 101 0");
    Inner(0).Play(101, 0, true);
    // Nobody called SetKeyFrameOnly again; moving to source 1 repeated it there.
    EXPECT_EQ(Inner(1).Calls().back(), "SetKeyFrameOnly 101 0");
    EXPECT_TRUE(m_stream->SetNormalPlay(7, &t));
    pb_stream_info info;
    ASSERT_TRUE(m_stream->GetStreamInfo(7, &info));
    EXPECT_EQ(info.keyFrameOnly, 0);
    EXPECT_TRUE(m_stream->ResumePlay(7, &t));
    // After the move, control calls go to source 1, the source of the current segment.
    EXPECT_EQ(Inner(1).Calls().back(), "ResumePlay 101 0");
}

// Two requests share one source. The exact call list shows that the answer to search 104 opens
// only 103; a second "OpenPlayback 101" would mean the first request had been restarted.
TEST_F(MultiSource, LaterAnswersDoNotReopenAPlayingRequest)
{
    Make(1);
    Inner(0).records = {ListItem(10, 20)};
    ASSERT_TRUE(m_stream->OpenPlayback(&kChannel, 7, 0, 100, 0xFF, 1, 1));
    m_stream->Start(7);
    ASSERT_TRUE(m_stream->OpenPlayback(&kChannel, 8, 0, 100, 0xFF, 1, 1));
    m_stream->Start(8);
    EXPECT_EQ(Inner(0).Calls(),
              (std::vector<std::string>{"SearchRecordLog 102 0-100", "Start 102", "Close 102", "OpenPlayback 101 10-20",
                                        "Start 101", "SearchRecordLog 104 0-100", "Start 104", "Close 104",
                                        "OpenPlayback 103 10-20", "Start 103"}));
}

TEST_F(MultiSource, RecordLogRequestAnswersOneSortedListOfBothSources)
{
    Make(2);
    Inner(0).records = {ListItem(10, 20), ListItem(50, 60)};
    Inner(1).records = {ListItem(5, 8), ListItem(30, 40)};
    // Holds the answers back so that the test decides the order in which the sources finish.
    Inner(0).answerAtStart = Inner(1).answerAtStart = false;
    std::vector<uint32_t> starts;
    // The event carries only a pointer to the list, so the starts are copied out while the
    // notification is running.
    m_events.onEvent = [&](const Event &e) {
        if (e.dwCode == NOTIFY_RECORD_LIST)
            for (const record_list_item &r : *reinterpret_cast<const record_list *>(e.dwValue))
                starts.push_back(r.start);
    };
    ASSERT_TRUE(m_stream->SearchRecordLog(&kChannel, 7, 0, 100, 0xFF, 0));
    m_stream->Start(7);
    Inner(0).AnswerSearches();
    EXPECT_TRUE(m_events.Events().empty()) << "one source still searching";
    Inner(1).AnswerSearches();
    ASSERT_EQ(m_events.Codes(), std::vector<uint32_t>{NOTIFY_RECORD_LIST});
    EXPECT_EQ(m_events.Events()[0].dwId, 7u);
    // Merged by start time across sources: 10 and 50 come from source 0, 5 and 30 from source 1.
    EXPECT_EQ(starts, (std::vector<uint32_t>{5, 10, 30, 50}));
    // The request took 101 and the searches 102 and 103; a search is closed after its answer here
    // as in playback.
    EXPECT_EQ(Inner(1).Calls().back(), "Close 103");

    Inner(0).records.clear();
    Inner(1).records.clear();
    m_events.Clear();
    ASSERT_TRUE(m_stream->SearchRecordLog(&kChannel, 8, 0, 100, 0xFF, 0));
    m_stream->Start(8);
    Inner(0).AnswerSearches();
    Inner(1).AnswerSearches();
    // With nothing found in either source the consumer gets a code of its own, not a list without
    // items.
    EXPECT_EQ(m_events.Codes(), std::vector<uint32_t>{NOTIFY_RECORD_LIST_EMPTY});
}

TEST_F(MultiSource, WindowWithoutRecordsRaises771AfterTheStart)
{
    Make(1);
    // The record lies wholly outside the requested 0-100, so no segment can be built from it.
    Inner(0).records = {ListItem(500, 600)};
    Inner(0).answerAtStart = false;
    std::string channel;
    // Reads dwParam as a channel pointer for whatever event arrives, which holds only because the
    // failure is the single event here. The text is made inside the callback, while the pointer is
    // valid.
    m_events.onEvent = [&](const Event &e) { channel = GuidToString(*reinterpret_cast<const GUID *>(e.dwParam)); };
    ASSERT_TRUE(m_stream->OpenPlayback(&kChannel, 7, 0, 100, 0xFF, 1, 1));
    m_stream->Start(7);
    EXPECT_TRUE(m_events.Events().empty());
    Inner(0).AnswerSearches();
    std::vector<Event> e = m_events.Events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].dwCode, NOTIFY_TASK_FAILED);
    EXPECT_EQ(e[0].dwId, 7u);
    EXPECT_EQ(e[0].dwValue, 0x2000001Eu);
    EXPECT_EQ(channel, GuidToString(kChannel));
    pb_stream_info info;
    ASSERT_TRUE(m_stream->GetStreamInfo(7, &info));
    // Finding nothing is reported by the event alone; the request stays known and its state does
    // not change to an error.
    EXPECT_EQ(info.state, uint32_t(PB_STATE_STARTED));
    EXPECT_FALSE(m_stream->AckFrame(7, 1)) << "a request without segments";
}

TEST_F(MultiSource, FailedSegmentIsSkippedUnseen)
{
    Make(2);
    Inner(0).records = {ListItem(10, 20)};
    Inner(1).records = {ListItem(30, 40)};
    // Makes source 0 fail the playback that starts at second 10, which is its only segment.
    Inner(0).failingStarts = {10};
    ASSERT_TRUE(m_stream->OpenPlayback(&kChannel, 7, 0, 100, 0xFF, 1, 1));
    m_stream->Start(7);
    // The failure on source 0 led straight to the segment on source 1, under the same request id.
    EXPECT_EQ(Inner(1).Calls().back(), "Start 101");
    EXPECT_TRUE(m_events.OfCode(NOTIFY_TASK_FAILED).empty());
    // The second fails too: nothing left, 774.
    Inner(1).failingStarts = {30};
    m_stream->Close(7);
    m_events.Clear();
    ASSERT_TRUE(m_stream->OpenPlayback(&kChannel, 7, 0, 100, 0xFF, 1, 1));
    m_stream->Start(7);
    EXPECT_TRUE(m_events.OfCode(NOTIFY_TASK_FAILED).empty());
    // Even when no segment could be played, the consumer sees one ordinary end and no failure.
    EXPECT_EQ(m_events.OfCode(NOTIFY_STREAM_END).size(), 1u);
    // A reader error moves nowhere but is relayed.
    m_events.Clear();
    // Source 0 still fails at 10, so the segment playing after the next start is the one on source
    // 1.
    Inner(1).failingStarts.clear();
    m_stream->Close(7);
    ASSERT_TRUE(m_stream->OpenPlayback(&kChannel, 7, 0, 100, 0xFF, 1, 1));
    m_stream->Start(7);
    m_events.Clear();
    // Handed to the stream directly, with the internal request id as an inner source would use it.
    // The consumer must receive it under 7 with the error value unchanged.
    m_stream->OnNotify(Event{NOTIFY_NO_RECORD_DATA, 0, RequestOf(7), 0, AVPSTORE_ERR_NO_RECORD_DATA, 0}, nullptr);
    ASSERT_EQ(m_events.Codes(), std::vector<uint32_t>{NOTIFY_NO_RECORD_DATA});
    EXPECT_EQ(m_events.Events()[0].dwId, 7u);
    EXPECT_EQ(m_events.Events()[0].dwValue, uint32_t(AVPSTORE_ERR_NO_RECORD_DATA));
    pb_stream_info info;
    ASSERT_TRUE(m_stream->GetStreamInfo(7, &info));
    EXPECT_EQ(info.state, uint32_t(PB_STATE_ERROR));
}

TEST_F(MultiSource, CloseEndsTheCurrentSegmentAndTheOpenSearches)
{
    Make(2);
    Inner(0).records = {ListItem(10, 20)};
    // Source 1 never answers, so the request is still collecting when it is closed and no segment
    // has been opened.
    Inner(1).answerAtStart = false;
    ASSERT_TRUE(m_stream->OpenPlayback(&kChannel, 7, 0, 100, 0xFF, 1, 1));
    m_stream->Start(7);
    m_stream->Close(7);
    EXPECT_EQ(Inner(1).Calls().back(), "Close 103") << "the search still running";
    // The request is forgotten at once. Both output pointers may be null.
    EXPECT_FALSE(m_stream->GetSegments(7, nullptr, nullptr));
    Inner(1).AnswerSearches(); // too late: nothing happens
    // Source 0's search had been closed when it answered. Had the late answer of source 1 still
    // counted, an open of 10-20 would follow here.
    EXPECT_EQ(Inner(0).Calls().back(), "Close 102");
    // Closing a request twice, or one that never existed, must do nothing.
    m_stream->Close(7);
    m_stream->Close(99);

    Inner(1).answerAtStart = true;
    ASSERT_TRUE(m_stream->OpenPlayback(&kChannel, 8, 0, 100, 0xFF, 1, 1));
    m_stream->Start(8);
    Inner(0).ClearCalls();
    m_stream->Close(8);
    // Request 7 used ids 101 to 103, so 8 became 104. Its searches were closed on being answered,
    // which leaves only the playback to close.
    EXPECT_EQ(Inner(0).Calls(), std::vector<std::string>{"Close 104"});
}

TEST_F(MultiSource, NewFrameSinkReachesEveryInnerSource)
{
    Make(2);
    Inner(0).records = {ListItem(10, 20)};
    ASSERT_TRUE(m_stream->OpenPlayback(&kChannel, 7, 0, 100, 0xFF, 1, 1));
    m_stream->Start(7);
    m_events.Clear();
    streamtest::FrameSinkRecorder next;
    // Replacing the sink makes the source announce its open playback again, so the new consumer
    // learns of a segment that began before it arrived.
    EXPECT_TRUE(m_stream->SetFrameSink(&next));
    // The replay of source 0 names the open segment under the consumer's id.
    std::vector<Event> e = m_events.OfCode(NOTIFY_STREAM_OPENED);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].dwId, 7u);
    Inner(0).Play(101, 2, false);
    EXPECT_EQ(next.Of(7).size(), 2u);
    EXPECT_EQ(m_sink.Count(), 0u);
}

// The program's arrangement: a multi-source stream over one reader-backed
// source, the reader's loop body run by hand.
class OverReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_reader.SetReadStreamFactory(&m_factory);
        m_stream.Attach(&m_sink, &m_observable);
        m_observable.AddObserver(&m_events);
    }
    void TearDown() override { m_stream.Detach(); }
    // Runs the reader until it idles; between passes, between() may act.
    void RunReader(const std::function<void()> &between = {})
    {
        // Three idle passes in a row end the loop, as work done in between() shows up only in the
        // next pass. The limit of 2000 stops a reader that never settles.
        int idle = 0;
        for (int i = 0; i < 2000 && idle < 3; ++i) {
            bool busy = m_reader.RunQueuedTask();
            // PumpFrames stands on the left so that it runs in every pass; the other way round, a
            // busy task would skip it.
            busy = m_reader.PumpFrames() || busy;
            idle = busy ? 0 : idle + 1;
            if (between)
                between();
        }
    }
    std::vector<uint64_t> Times(uint32_t id)
    {
        std::vector<uint64_t> out;
        for (const streamtest::SunkFrame &f : m_sink.Of(int(id)))
            out.push_back(f.FrameTime());
        return out;
    }
    // Frame times are the record's start times 100 plus a counter, so the time tells which record
    // a frame came from: with n = 40, record 10-20 gives 1000 to 1039.
    void FramesPerRecord(uint32_t n)
    {
        m_store.playbackFrames = [this, n](const record_log_item &r) {
            std::vector<streamtest::ScriptedStore::Answer> a;
            for (uint32_t i = 0; i < n; ++i)
                a.push_back(m_store.Frame(SHFL_MEDIA_VIDEO, r.start * 100 + i));
            return a;
        };
    }

    // The order of these members matters: the factory takes the store's address, the inner source
    // the reader's and the stream the inner source's. Destruction runs in reverse, so each user
    // goes before what it points to.
    streamtest::AssertionSink m_asserts;
    streamtest::ScriptedStore m_store;
    CReadStreamFactory_MORLVexa m_factory{&m_store};
    CLocalDiskStreamInManager m_reader;
    CPbStream_From_RecbyLocal m_inner{"local", &m_reader};
    CPbStream_From_MultiSource m_stream{{&m_inner}};
    CPlaybackEventSyncObservable m_observable;
    streamtest::EventRecorder m_events;
    streamtest::FrameSinkRecorder m_sink;
};

TEST_F(OverReader, OneSegmentOverTwoRecordsSkipsTheGap)
{
    m_store.records = {streamtest::Record(10, 20), streamtest::Record(30, 40)};
    ASSERT_TRUE(m_stream.OpenPlayback(&kChannel, 7, 0, 100, 0xFFFFFFFF, 1, 1));
    m_stream.Start(7);
    RunReader();
    std::vector<ms_segment> segments;
    int current = -2;
    ASSERT_TRUE(m_stream.GetSegments(7, &segments, &current));
    // The segment spans the gap from 20 to 30; skipping it is left to the reader, which opens one
    // playback for each record.
    EXPECT_EQ(Text(segments), "0:10-40");
    EXPECT_EQ(m_store.CountCalls("CreatePlayback 10-20"), 1);
    EXPECT_EQ(m_store.CountCalls("CreatePlayback 30-40"), 1);
    // Counts every playback whatever its span, so nothing was opened for the gap.
    EXPECT_EQ(m_store.CountCalls("CreatePlayback"), 2);
    EXPECT_EQ(Times(7), (std::vector<uint64_t>{1000, 1001, 1002, 3000, 3001, 3002}));
    EXPECT_EQ(m_sink.Count(), 6u);
    std::vector<uint32_t> codes = m_events.Codes();
    EXPECT_EQ(codes, (std::vector<uint32_t>{NOTIFY_STREAM_OPENED, NOTIFY_TASK_DONE, NOTIFY_STREAM_END,
                                            NOTIFY_STREAM_END}));
    for (const Event &e : m_events.Events())
        EXPECT_EQ(e.dwId, 7u);
    // The search's task is gone, the playback's stays until the close.
    EXPECT_EQ(m_reader.PendingCount() + m_reader.QueuedCount() + m_reader.RunningCount(), 1u);
    m_stream.Close(7);
    EXPECT_EQ(m_reader.PendingCount() + m_reader.QueuedCount() + m_reader.RunningCount(), 0u);
}

TEST_F(OverReader, SeekWithModeReplacesTheRequestUnderTheSameId)
{
    m_store.records = {streamtest::Record(10, 20), streamtest::Record(30, 40)};
    FramesPerRecord(40);
    ASSERT_TRUE(m_stream.OpenPlayback(&kChannel, 7, 0, 100, 0xFFFFFFFF, 1, 1));
    m_stream.Start(7);
    RunReader();
    // Eighty frames are available, but nobody acknowledges, so delivery stops after 15.
    ASSERT_EQ(m_sink.Of(7).size(), 15u) << "the reader waits for acknowledgements";
    pb_stream_info inner;
    ASSERT_TRUE(m_inner.GetStreamInfo(101, &inner));
    // Taken before the seek, since afterwards the inner request 101 no longer leads to this task.
    const uint32_t oldTask = inner.taskId;
    m_sink.Clear();
    // The scripted store also answers the record before the new window.
    m_asserts.Expect("ReadStream_From_RecbyLocal", 611);
    FILETIME t = streamtest::At(35);
    ASSERT_TRUE(m_stream.SeekWithMode(7, &t, 40));
    read_task_state record;
    EXPECT_FALSE(m_reader.GetTaskState(oldTask, &record)) << "the old read task is closed";
    RunReader();
    // The record 30-40 is cut to the new window, and the store is asked for 35-40 only.
    EXPECT_EQ(m_store.CountCalls("CreatePlayback 35-40"), 1);
    std::vector<uint64_t> times = Times(7);
    // The replacing request starts with a fresh allowance, so another 15 frames arrive although
    // the earlier ones were never acknowledged.
    ASSERT_EQ(times.size(), 15u);
    // The store is given the cut record, so the first time is 35 * 100 and not 3000.
    EXPECT_EQ(times.front(), 3500u);
    EXPECT_EQ(m_sink.Count(), 15u) << "all under the consumer's id";
    pb_stream_info info;
    ASSERT_TRUE(m_stream.GetStreamInfo(7, &info));
    // Unlike the backward Seek tested above, SeekWithMode from 35 to 40 leaves a forward playback.
    EXPECT_EQ(info.openKind, uint32_t(PB_OPEN_PLAYBACK));
    EXPECT_EQ(info.start, 35u);
    EXPECT_EQ(info.end, 40u);
}

TEST_F(OverReader, AcknowledgementsReachTheCurrentSegment)
{
    m_store.records = {streamtest::Record(10, 20), streamtest::Record(30, 40)};
    FramesPerRecord(40);
    ASSERT_TRUE(m_stream.OpenPlayback(&kChannel, 7, 0, 100, 0xFFFFFFFF, 1, 1));
    m_stream.Start(7);
    // Kept across passes so that each frame is looked at once, though m_sink.Of returns the whole
    // list every time.
    size_t seen = 0;
    RunReader([&] {
        std::vector<streamtest::SunkFrame> frames = m_sink.Of(7);
        for (; seen < frames.size(); ++seen) {
            // Acknowledging 9, 18, 27 and so on stays ahead of the stop after 15 unacknowledged
            // frames.
            if (frames[seen].FrameNumber() % 9 == 0) {
                EXPECT_TRUE(m_stream.AckFrame(7, frames[seen].FrameNumber()));
            }
        }
    });
    // Both records in full, 2 * 40 frames; without the acknowledgements it would end at 15.
    EXPECT_EQ(m_sink.Of(7).size(), 80u);
    // Frame numbers run on across the two records. If they restarted with the second, the last
    // would be 40.
    EXPECT_EQ(m_sink.Of(7).back().FrameNumber(), 80u);
    EXPECT_EQ(m_events.OfCode(NOTIFY_STREAM_END).size(), 2u);
}

} // namespace

} // namespace multi_source_test
