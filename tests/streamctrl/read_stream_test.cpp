// The local-record read task against a scripted store: the 15-frame window,
// frame stamping, record collection and merging, the directions at a record
// change, the mode switches and the searches.
#include "scripted_store.h"
#include "stream_test_support.h"
#include "streamctrl/reader/read_stream_recby_local.h"

#include <gtest/gtest.h>

#include <memory>

namespace read_stream_test {

namespace {

using streamtest::Record;
using streamtest::ScriptedStore;

// Drives a playback stream over a scripted store and checks it from two sides: the frames and
// numbers it hands out, and the calls it makes to the store. A stream is initialised with a window
// of seconds, opened in a direction, then pulled and acknowledged in turn; without
// acknowledgements it stops reading. Opening first searches the records, then creates a playback
// for one of them, and the rest wait until that one ends. The store numbers its tasks across
// searches and playbacks, so the task number in a call shows whether the stream was reopened.
// Expected assertion reports are announced before the call that raises them.
const char kReadSource[] = "ReadStream_From_RecbyLocal";
using streamtest::At;
const GUID &kChannel = streamtest::kTestChannel;

// The stream borrows the store, so a test's stream must be gone before the fixture is. The helpers
// below pull frames with or without acknowledging them: Pull leaves that to the test, Drain does
// it itself.
class ReadStream : public ::testing::Test {
protected:
    // A playback stream over [start, end] with the store's records.
    std::unique_ptr<CReadStream_From_RecbyLocal> Playback(uint32_t start, uint32_t end, uint32_t mask = 0xFFFFFFFF)
    {
        auto s = std::make_unique<CReadStream_From_RecbyLocal>(&m_store);
        EXPECT_TRUE(s->Init(READ_TASK_PLAYBACK, start, end, mask, "local", 1));
        return s;
    }
    // The next frame's number, or the result when there is no frame.
    int64_t Pull(CReadStream_From_RecbyLocal &s, uint8_t *kind = nullptr)
    {
        CFrameDataEx *frame = nullptr;
        int n = s.GetNextFrame(&frame);
        // Frame numbers start at 1, so they cannot be mistaken for the two results without a
        // frame: 0 when the stream has ended, -1 when this call gave nothing but a later one may.
        if (n <= 0)
            return n;
        EXPECT_NE(frame, nullptr);
        int64_t number = frame->Head()->frameNumber;
        EXPECT_EQ(frame->Head()->frameType, SHFL_FRAME_FROM_READER);
        // The media kind is the first byte after the frame head. It lies in the frame's own
        // segment, so it is read before the frame is deleted.
        if (kind)
            *kind = static_cast<const uint8_t *>(frame->Segments().front().data)[SHFL_HEAD_SIZE];
        delete frame;
        return number;
    }
    // Frame markers (the frame time the store gave) until the stream ends.
    std::vector<uint32_t> Drain(CReadStream_From_RecbyLocal &s)
    {
        std::vector<uint32_t> out;
        // An answer of -1 is tried again, so the limit keeps a stream that neither ends nor
        // delivers from hanging the test.
        for (int i = 0; i < 1000; ++i) {
            CFrameDataEx *frame = nullptr;
            int n = s.GetNextFrame(&frame);
            if (n == 0)
                return out;
            if (n > 0) {
                out.push_back(uint32_t(frame->Head()->frameTime));
                // Without this the window would close after 15 frames and the remaining polls
                // would all answer -1.
                s.AckFrame(frame->Head()->frameNumber);
                delete frame;
            }
        }
        ADD_FAILURE() << "stream did not end";
        return out;
    }
    // Keeps the calls in the order they were made. The text must match from its first character,
    // so "Keyframe" does not pick up "PreviousKeyframe". Prefixes should not overlap, or a call
    // would be listed twice.
    std::vector<std::string> CallsLike(const std::vector<std::string> &prefixes)
    {
        std::vector<std::string> out;
        for (const std::string &c : m_store.Calls())
            for (const std::string &p : prefixes)
                if (c.compare(0, p.size(), p) == 0)
                    out.push_back(c);
        return out;
    }

    streamtest::AssertionSink m_asserts;
    ScriptedStore m_store;
};

TEST_F(ReadStream, WindowOfFifteenFramesAheadOfTheAcknowledgement)
{
    // One record with more frames than the test takes, 60 against 41, so a refusal to read comes
    // from the window and not from the end of the data.
    m_store.records = {Record(100, 200)};
    m_store.playbackFrames = [&](const record_log_item &) {
        std::vector<ScriptedStore::Answer> a;
        for (uint32_t i = 0; i < 60; ++i)
            a.push_back(m_store.Frame(SHFL_MEDIA_VIDEO, i));
        return a;
    };
    auto s = Playback(100, 200);
    ASSERT_EQ(s->OpenPlayback(1, &kChannel, READ_OPEN_FORWARD), READ_RESULT_OPENED);
    for (int64_t want = 1; want <= 10; ++want)
        ASSERT_EQ(Pull(*s), want);
    s->AckFrame(10);
    ASSERT_EQ(s->AckedSequence(), 10u);
    ASSERT_EQ(s->NextSequence(), 11u);
    // With 10 acknowledged, numbers up to 10 + 15 = 25 may be read.
    for (int64_t want = 11; want <= 25; ++want)
        ASSERT_EQ(Pull(*s), want);
    // Next is 26: nothing is read until an acknowledgement of 11 or more.
    int pulls = m_store.Pulls();
    EXPECT_EQ(Pull(*s), -1);
    s->AckFrame(10);
    EXPECT_EQ(Pull(*s), -1);
    // A closed window is noticed before the store is asked, so no frame is taken from it and lost.
    EXPECT_EQ(m_store.Pulls(), pulls);

    // The order matters: the two ignored values must leave 10 in place before the last one moves
    // it. An acknowledgement may be as high as the next number, here 26, though that frame has not
    // been handed out yet.
    struct Case {
        uint32_t ack;
        uint32_t acked; // afterwards
    } cases[] = {
        {0xFFFFFFFFu, 10}, // above next as an unsigned number: ignored
        {27, 10},          // one above next: ignored
        {26, 26},          // equal to next: taken
    };
    for (const Case &c : cases) {
        s->AckFrame(c.ack);
        EXPECT_EQ(s->AckedSequence(), c.acked) << c.ack;
    }
    // Acknowledging 26 before it was read allows numbers up to 26 + 15 = 41. That makes 16 frames
    // this time, 26 to 41, which the pull count below confirms.
    for (int64_t want = 26; want <= 41; ++want)
        ASSERT_EQ(Pull(*s), want);
    EXPECT_EQ(Pull(*s), -1);
    EXPECT_EQ(m_store.Pulls(), pulls + 16);
    s->Stop();
}

TEST_F(ReadStream, AudioCarriesTheNextVideoNumberAndShortHeadsAreDropped)
{
    // A video frame takes the next number and moves it on; other kinds carry the next number
    // without moving it. The script gives 1 for the first video, 2 for both audio frames, 2 for
    // the show-now frame, nothing for the cut head, 3 for the no-show frame, 4 for the end kind
    // and 4 again for the video after it.
    m_store.records = {Record(100, 200)};
    m_store.playbackFrames = [&](const record_log_item &) {
        return std::vector<ScriptedStore::Answer>{
            m_store.Frame(SHFL_MEDIA_VIDEO, 1),
            m_store.Frame(SHFL_MEDIA_AUDIO, 2),
            m_store.Frame(SHFL_MEDIA_AUDIO, 3),
            m_store.Frame(SHFL_MEDIA_VIDEO_SHOW_NOW, 4),
            m_store.Frame(SHFL_MEDIA_VIDEO, 5, 43), // head cut after 43 bytes
            m_store.Frame(SHFL_MEDIA_VIDEO_NO_SHOW, 6),
            m_store.Frame(SHFL_MEDIA_END, 7),
            m_store.Frame(SHFL_MEDIA_VIDEO, 8, 44), // head whole, media info not
            ScriptedStore::Answer{0, "x", 0},       // nothing, yet a buffer
            ScriptedStore::Answer{100, "bytes", 0}, // a byte answer, not a frame
            ScriptedStore::Answer{AVPSTORE_FRAME_RESULT, nullptr, 0},
            m_store.Frame(SHFL_MEDIA_VIDEO, 9),
        };
    };
    auto s = Playback(100, 200);
    ASSERT_EQ(s->OpenPlayback(1, &kChannel, READ_OPEN_FORWARD), READ_RESULT_OPENED);
    m_asserts.Expect(kReadSource, 360);
    uint8_t kind = 0;
    EXPECT_EQ(Pull(*s, &kind), 1);
    EXPECT_EQ(Pull(*s, &kind), 2);
    EXPECT_EQ(kind, SHFL_MEDIA_AUDIO);
    EXPECT_EQ(Pull(*s), 2);
    EXPECT_EQ(Pull(*s, &kind), 2);
    EXPECT_EQ(kind, SHFL_MEDIA_VIDEO_SHOW_NOW);
    EXPECT_EQ(Pull(*s), -1); // the short head: reported, dropped, not numbered
    EXPECT_EQ(m_asserts.Count(kReadSource, 360), 1);
    // The dropped frame left no gap: the frame before it was 2 and this one is 3.
    EXPECT_EQ(Pull(*s), 3);
    EXPECT_EQ(Pull(*s), 4); // an end kind is not video
    // A frame cut right behind its 44-byte head is still delivered and numbered, because the head
    // is what the stamping needs.
    EXPECT_EQ(Pull(*s), 4);
    EXPECT_EQ(s->NextSequence(), 5u);
    // The next three answers do not fit together as result and buffer. They give no frame and
    // raise three reports, one under the first number and two under the second.
    m_asserts.Expect(kReadSource, 434);
    m_asserts.Expect(kReadSource, 358);
    EXPECT_EQ(Pull(*s), -1);
    EXPECT_EQ(Pull(*s), -1);
    EXPECT_EQ(Pull(*s), -1);
    EXPECT_EQ(m_asserts.Count(kReadSource, 434), 1);
    EXPECT_EQ(m_asserts.Count(kReadSource, 358), 2);
    // None of the three used up a number, so the last video frame gets 5.
    EXPECT_EQ(Pull(*s), 5);
    s->Stop();
}

TEST_F(ReadStream, ShortHeadIsNeverWrittenInto)
{
    m_store.records = {Record(100, 200)};
    // The store announces 40 bytes, 4 short of a whole head. The test keeps the answer to look
    // into its block afterwards.
    ScriptedStore::Answer cut = m_store.Frame(SHFL_MEDIA_VIDEO, 5, 40);
    m_store.playbackFrames = [&](const record_log_item &) { return std::vector<ScriptedStore::Answer>{cut}; };
    auto s = Playback(100, 200);
    ASSERT_EQ(s->OpenPlayback(1, &kChannel, READ_OPEN_FORWARD), READ_RESULT_OPENED);
    m_asserts.Expect(kReadSource, 360);
    EXPECT_EQ(Pull(*s), -1);
    _shfl_frame_head head;
    // Reads the head back from the store's own block. The number and type the store put there are
    // unchanged, so the stream checked the length before it stamped anything.
    auto *block = static_cast<CMemBlock *>(const_cast<void *>(cut.buffer));
    ASSERT_EQ(CMemPoolManager::Instance()->CopyMemBlock(block, 0, &head, sizeof head), sizeof head);
    EXPECT_EQ(head.frameNumber, 0xDEADBEEFu);
    EXPECT_EQ(head.frameType, 0);
    s->Stop();
}

TEST_F(ReadStream, ReopenCountsFromOneAndModeChangesGoOnFromTheAcknowledgement)
{
    m_store.records = {Record(100, 200)};
    m_store.playbackFrames = [&](const record_log_item &) {
        std::vector<ScriptedStore::Answer> a;
        for (uint32_t i = 0; i < 40; ++i)
            a.push_back(m_store.Frame(SHFL_MEDIA_VIDEO, i));
        return a;
    };
    auto s = Playback(100, 200);
    ASSERT_EQ(s->OpenPlayback(1, &kChannel, READ_OPEN_FORWARD), READ_RESULT_OPENED);
    for (int64_t want = 1; want <= 8; ++want)
        ASSERT_EQ(Pull(*s), want);
    // Frames 6 to 8 are out but not acknowledged. The mode change gives them up, and the next
    // frame gets number 5, the acknowledged one, instead of 9.
    s->AckFrame(5);
    FILETIME t = At(150);
    EXPECT_TRUE(s->SetKeyFrameOnly(&t));
    EXPECT_EQ(Pull(*s), 5);
    // Equal to the next number, so it is taken, and the switch back to normal play goes on from 6.
    s->AckFrame(6);
    EXPECT_TRUE(s->SetNormalPlay(&t));
    EXPECT_EQ(Pull(*s), 6);
    // A seek to a new window reopens the playback: numbers start again.
    EXPECT_TRUE(s->SeekWithMode(&t, 190));
    EXPECT_EQ(s->AckedSequence(), 0u);
    EXPECT_EQ(Pull(*s), 1);
    s->AckFrame(1);
    EXPECT_TRUE(s->Seek(&t, 120));
    EXPECT_EQ(Pull(*s), 1);
    s->Stop();
}

TEST_F(ReadStream, CollectedRecordsAreClippedMergedAndOpenRecordsEndAtTheWindowEnd)
{
    // The playbacks expected for a window of 100-200. Records are clipped to the window, sorted by
    // start and joined where they touch or overlap. In the second case 120-160 lies inside 100-180
    // and changes nothing, then 170-190 moves the end to 190.
    struct Case {
        const char *name;
        std::vector<record_log_item> records;
        uint32_t mask;
        std::vector<std::string> opened; // CreatePlayback calls in order
    } cases[] = {
        {"touching records merge", {Record(100, 150), Record(150, 200)}, 0xFFFFFFFF, {"100-200"}},
        {"overlap keeps the later end", {Record(100, 180), Record(120, 160), Record(170, 190)}, 0xFFFFFFFF,
         {"100-190"}},
        {"unsorted, gap kept", {Record(160, 170), Record(100, 150)}, 0xFFFFFFFF, {"100-150", "160-170"}},
        {"open record plays to the window end", {Record(120, 0)}, 0xFFFFFFFF, {"120-200"}},
        {"clipped to the window", {Record(50, 120), Record(180, 400)}, 0xFFFFFFFF, {"100-120", "180-200"}},
        {"type outside the mask", {Record(100, 120, 8), Record(130, 140, 2)}, 2, {"130-140"}},
        {"empty after clipping dropped", {Record(200, 300), Record(120, 130)}, 0xFFFFFFFF, {"120-130"}},
        {"inverted after clipping dropped", {Record(250, 300), Record(120, 130)}, 0xFFFFFFFF, {"120-130"}},
    };
    // Announced once for the whole table, as a single case raises it: 250-300 clipped to 250-200.
    m_asserts.Expect(kReadSource, 611);
    for (const Case &c : cases) {
        m_store.records = c.records;
        m_store.ClearCalls();
        auto s = Playback(100, 200, c.mask);
        ASSERT_EQ(s->OpenPlayback(1, &kChannel, READ_OPEN_FORWARD), READ_RESULT_OPENED) << c.name;
        // Later records are opened only when the one before has ended, so the stream must be read
        // to its end before the calls are compared.
        Drain(*s);
        std::vector<std::string> want;
        for (const std::string &o : c.opened)
            want.push_back("CreatePlayback " + o + " stream 1");
        EXPECT_EQ(CallsLike({"CreatePlayback"}), want) << c.name;
        // One search for each open, made with the caller's mask and window.
        EXPECT_EQ(CallsLike({"SearchRECLog"}), std::vector<std::string>{"SearchRECLog 1 " +
                                                                          std::to_string(c.mask) + " 100-200"})
            << c.name;
        s->Stop();
    }
    // Only the record that starts after the window end is reported; one
    // clipped to nothing ([200, 200]) is not.
    EXPECT_EQ(m_asserts.Count(kReadSource, 611), 1);
}

TEST_F(ReadStream, TornLastRecordIsReportedAndNotTaken)
{
    m_store.records = {Record(100, 150)};
    // Behind the whole record come 40 bytes of another. They are reported, and the open goes on
    // with what arrived whole.
    m_store.tornBytes = 40;
    // The store has nothing on the first poll, so the open must ask again and not take that for an
    // empty list.
    m_store.emptyPollsBeforeRecords = 1;
    m_asserts.Expect(kReadSource, 618);
    auto s = Playback(100, 200);
    ASSERT_EQ(s->OpenPlayback(1, &kChannel, READ_OPEN_FORWARD), READ_RESULT_OPENED);
    EXPECT_EQ(m_asserts.Count(kReadSource, 618), 1);
    // The whole record has already left the list to be played, so an empty list shows that the
    // fragment was not queued.
    EXPECT_TRUE(s->PendingRecords().empty());
    EXPECT_EQ(CallsLike({"CreatePlayback"}), std::vector<std::string>{"CreatePlayback 100-150 stream 1"});
    s->Stop();
}

TEST_F(ReadStream, EmptyWindowAnswersFailedAndKeepsNoTask)
{
    m_store.records = {Record(300, 400)};
    m_asserts.Expect(kReadSource, 611); // clipped to [300, 200]
    auto s = Playback(100, 200);
    EXPECT_EQ(s->OpenPlayback(1, &kChannel, READ_OPEN_FORWARD), READ_RESULT_FAILED);
    // The failed open leaves the kind at playback but no task, and that is the state the mode
    // switches below report. On a stream of another kind they answer false without a report.
    EXPECT_EQ(s->GetKind(), uint32_t(READ_TASK_PLAYBACK));
    EXPECT_EQ(s->Task(), 0u);
    EXPECT_EQ(m_store.LiveTasks(), 0u);
    // Without a task the mode switches are reported.
    m_asserts.Expect(kReadSource, 156);
    m_asserts.Expect(kReadSource, 178);
    FILETIME t = At(150);
    EXPECT_FALSE(s->SetKeyFrameOnly(&t));
    EXPECT_FALSE(s->SetNormalPlay(&t));
    EXPECT_EQ(m_asserts.Count(kReadSource, 156), 1);
    EXPECT_EQ(m_asserts.Count(kReadSource, 178), 1);
    // A search that cannot be created opens nothing either.
    m_store.createFails = true;
    EXPECT_EQ(s->OpenPlayback(1, &kChannel, READ_OPEN_FORWARD), READ_RESULT_FAILED);
}

TEST_F(ReadStream, RecordThatCannotOpenIsSkippedAtOpenButEndsThePlayLater)
{
    m_store.records = {Record(100, 110), Record(120, 130), Record(140, 150)};
    // At open, 100 is passed over and 120 plays. When that ends, 140 fails and the stream answers
    // 0, which ends the drain.
    m_store.failingStarts = {100, 140};
    auto s = Playback(100, 200);
    ASSERT_EQ(s->OpenPlayback(1, &kChannel, READ_OPEN_FORWARD), READ_RESULT_OPENED);
    // These are the frames of the record that starts at 120: 120 * 100 plus 0, 1 and 2.
    EXPECT_EQ(Drain(*s), (std::vector<uint32_t>{12000, 12001, 12002}));
    // Failed attempts are recorded too, so three calls stand for one playback that opened.
    EXPECT_EQ(CallsLike({"CreatePlayback"}).size(), 3u);
    EXPECT_EQ(s->Task(), 0u);
}

TEST_F(ReadStream, UnknownTaskIsNotARecordChange)
{
    m_store.records = {Record(100, 110), Record(120, 130)};
    m_store.playbackFrames = [&](const record_log_item &) {
        // The first answer is an error and not the end of the record. If it were taken for an end,
        // the second record would be opened and leave the list of pending ones.
        return std::vector<ScriptedStore::Answer>{ScriptedStore::Answer{-1, nullptr, AVPSTORE_ERR_INVALID_TASK},
                                                  ScriptedStore::Answer{0, nullptr, 0}};
    };
    auto s = Playback(100, 200);
    ASSERT_EQ(s->OpenPlayback(1, &kChannel, READ_OPEN_FORWARD), READ_RESULT_OPENED);
    EXPECT_EQ(Pull(*s), -1);
    EXPECT_EQ(Pull(*s), -1);
    EXPECT_EQ(s->PendingRecords().size(), 1u);
    EXPECT_EQ(CallsLike({"CreatePlayback"}).size(), 1u);
    s->Stop();
}

// At a record change the direction chooses how the next record starts.
// Backward key-frame play stays backward key-frame play.
TEST_F(ReadStream, DirectionsAtARecordChange)
{
    // Forward play takes the records by rising time and backward play by falling time. Except in
    // plain forward play, each new task is then placed: backward at the record's end, forward by
    // key frames at its start. Tasks count from 2 because the search was task 1.
    struct Case {
        uint32_t mode;
        uint32_t direction;
        std::vector<std::string> calls;
    } cases[] = {
        {READ_OPEN_FORWARD,
         READ_DIR_FORWARD,
         {"CreatePlayback 100-110", "CreatePlayback 120-130", "CreatePlayback 140-150"}},
        {READ_OPEN_BACKWARD,
         READ_DIR_BACKWARD,
         {"CreatePlayback 140-150", "Rewind 2 at 150", "CreatePlayback 120-130", "Rewind 3 at 130",
          "CreatePlayback 100-110", "Rewind 4 at 110"}},
        {READ_OPEN_FORWARD_KEY,
         READ_DIR_FORWARD_KEY,
         {"CreatePlayback 100-110", "Keyframe 2 at 100", "CreatePlayback 120-130", "Keyframe 3 at 120",
          "CreatePlayback 140-150", "Keyframe 4 at 140"}},
        {READ_OPEN_BACKWARD_KEY,
         READ_DIR_BACKWARD_KEY,
         {"CreatePlayback 140-150", "PreviousKeyframe 2 at 150", "CreatePlayback 120-130",
          "PreviousKeyframe 3 at 130", "CreatePlayback 100-110", "PreviousKeyframe 4 at 110"}},
    };
    for (const Case &c : cases) {
        // A fresh store for each case starts the task numbers again, which the expected calls rely
        // on.
        ScriptedStore store;
        store.records = {Record(120, 130), Record(100, 110), Record(140, 150)};
        CReadStream_From_RecbyLocal s(&store);
        s.Init(READ_TASK_PLAYBACK, 100, 200, 0xFFFFFFFF, "", 0);
        ASSERT_EQ(s.OpenPlayback(1, &kChannel, c.mode), READ_RESULT_OPENED) << c.mode;
        EXPECT_EQ(s.GetDirection(), c.direction) << c.mode;
        std::vector<uint32_t> frames;
        // Three records of three frames make 9. Polls that give no frame are allowed within the
        // limit of 100, and the next call must then report the end.
        for (int i = 0; i < 100 && frames.size() < 9; ++i) {
            CFrameDataEx *frame = nullptr;
            if (s.GetNextFrame(&frame) > 0) {
                frames.push_back(uint32_t(frame->Head()->frameTime / 100));
                s.AckFrame(frame->Head()->frameNumber);
                delete frame;
            }
        }
        CFrameDataEx *frame = nullptr;
        EXPECT_EQ(s.GetNextFrame(&frame), 0) << c.mode;
        std::vector<std::string> calls;
        // Searches and task removals are left out, and the stream number is cut off. A call
        // without that suffix stays whole, because find then gives npos and substr takes
        // everything.
        for (const std::string &call : store.Calls())
            if (call.find("Search") == std::string::npos && call.find("Destroy") == std::string::npos)
                calls.push_back(call.substr(0, call.find(" stream")));
        EXPECT_EQ(calls, c.calls) << c.mode;
        EXPECT_EQ(s.GetDirection(), c.direction) << c.mode;
        s.Stop();
    }
}

// Mode switches from each direction: the direction afterwards, the store
// call made and the answer.
TEST_F(ReadStream, ModeSwitchesByDirection)
{
    enum Op { KeyOnly, Normal, Rewind, ReverseKeys, Resume };
    // A switch that would change nothing answers false and makes no call, as does a forward switch
    // out of plain backward play. Reverse key frames entered from forward have a direction of
    // their own, which a repeated request keeps. Resume leaves the direction as it is.
    struct Case {
        uint32_t openMode;
        bool reverseFirst; // direction 3: reverse key frames entered from forward
        Op op;
        bool answer;
        uint32_t direction;
        const char *call; // null: no store call
    } cases[] = {
        {READ_OPEN_FORWARD, false, KeyOnly, true, READ_DIR_FORWARD_KEY, "Keyframe"},
        {READ_OPEN_BACKWARD, false, KeyOnly, false, READ_DIR_BACKWARD, nullptr},
        {READ_OPEN_FORWARD_KEY, false, KeyOnly, false, READ_DIR_FORWARD_KEY, nullptr},
        {READ_OPEN_FORWARD, true, KeyOnly, true, READ_DIR_FORWARD_KEY, "Keyframe"},
        {READ_OPEN_BACKWARD_KEY, false, KeyOnly, true, READ_DIR_FORWARD_KEY, "Keyframe"},
        {READ_OPEN_FORWARD_KEY, false, Normal, true, READ_DIR_FORWARD, "Playback"},
        {READ_OPEN_FORWARD, false, Normal, false, READ_DIR_FORWARD, nullptr},
        {READ_OPEN_BACKWARD, false, Normal, false, READ_DIR_BACKWARD, nullptr},
        {READ_OPEN_FORWARD, false, Rewind, true, READ_DIR_BACKWARD, "Rewind"},
        {READ_OPEN_FORWARD_KEY, false, Rewind, true, READ_DIR_BACKWARD, "Rewind"},
        {READ_OPEN_FORWARD, true, Rewind, true, READ_DIR_BACKWARD, "Rewind"},
        {READ_OPEN_BACKWARD, false, Rewind, false, READ_DIR_BACKWARD, nullptr},
        {READ_OPEN_FORWARD, false, ReverseKeys, true, READ_DIR_BACKWARD_KEY_FROM_FORWARD, "PreviousKeyframe"},
        {READ_OPEN_BACKWARD, false, ReverseKeys, true, READ_DIR_BACKWARD_KEY, "PreviousKeyframe"},
        {READ_OPEN_FORWARD_KEY, false, ReverseKeys, true, READ_DIR_BACKWARD_KEY, "PreviousKeyframe"},
        {READ_OPEN_FORWARD, true, ReverseKeys, true, READ_DIR_BACKWARD_KEY_FROM_FORWARD, "PreviousKeyframe"},
        {READ_OPEN_BACKWARD, false, Resume, true, READ_DIR_BACKWARD, "Playback"},
        {READ_OPEN_BACKWARD_KEY, false, Resume, true, READ_DIR_BACKWARD_KEY, "Playback"},
    };
    int i = 0;
    for (const Case &c : cases) {
        ScriptedStore store;
        store.records = {Record(100, 200)};
        CReadStream_From_RecbyLocal s(&store);
        s.Init(READ_TASK_PLAYBACK, 100, 200, 0xFFFFFFFF, "", 0);
        ASSERT_EQ(s.OpenPlayback(1, &kChannel, c.openMode), READ_RESULT_OPENED);
        FILETIME t = At(150);
        if (c.reverseFirst) {
            ASSERT_TRUE(s.PlayReverseKeyFrames(&t, 150));
        }
        // Drops the calls of the open and of the preparing reverse switch, so the list holds what
        // the tested switch did.
        store.ClearCalls();
        bool answer = false;
        switch (c.op) {
        case KeyOnly:
            answer = s.SetKeyFrameOnly(&t);
            // The flag follows the request even where the switch itself is refused, as in the
            // second case.
            EXPECT_TRUE(s.KeyFrameFlag()) << i;
            break;
        case Normal:
            answer = s.SetNormalPlay(&t);
            EXPECT_FALSE(s.KeyFrameFlag()) << i;
            break;
        case Rewind:
            // The limit equals the second of the start time, so the stream stays in its window and
            // the switch goes to the existing task, number 2.
            answer = s.Seek(&t, 150);
            break;
        case ReverseKeys:
            answer = s.PlayReverseKeyFrames(&t, 150);
            break;
        case Resume:
            answer = s.ResumePlay(&t);
            break;
        }
        EXPECT_EQ(answer, c.answer) << i;
        EXPECT_EQ(s.GetDirection(), c.direction) << i;
        std::vector<std::string> want;
        if (c.call)
            want.push_back(std::string(c.call) + " 2 at 150");
        EXPECT_EQ(store.Calls(), want) << i;
        s.Stop();
        ++i;
    }
}

TEST_F(ReadStream, ModeSwitchesAnswerFalseOutsidePlayback)
{
    CReadStream_From_RecbyLocal s(&m_store);
    // Any kind but playback turns the switches away before the store is reached. Reading a frame
    // answers 0, as at the end of a stream.
    s.Init(READ_TASK_DATE, 0, 0, 0, "", 0);
    FILETIME t = At(150);
    EXPECT_FALSE(s.SetKeyFrameOnly(&t));
    EXPECT_FALSE(s.SetNormalPlay(&t));
    EXPECT_FALSE(s.Seek(&t, 100));
    EXPECT_FALSE(s.SeekWithMode(&t, 200));
    EXPECT_FALSE(s.PlayReverseKeyFrames(&t, 100));
    EXPECT_FALSE(s.ResumePlay(&t));
    s.AckFrame(0);
    CFrameDataEx *frame = nullptr;
    EXPECT_EQ(s.GetNextFrame(&frame), 0);
    EXPECT_TRUE(m_store.Calls().empty());
}

TEST_F(ReadStream, ResumeInAForwardDirectionIsReported)
{
    m_store.records = {Record(100, 200)};
    auto s = Playback(100, 200);
    ASSERT_EQ(s->OpenPlayback(1, &kChannel, READ_OPEN_FORWARD), READ_RESULT_OPENED);
    // Resuming is meant for the backward directions. Going forward it is reported but still
    // carried out, so the answer is true.
    m_asserts.Expect(kReadSource, 858);
    FILETIME t = At(150);
    EXPECT_TRUE(s->ResumePlay(&t));
    EXPECT_EQ(m_asserts.Count(kReadSource, 858), 1);
    s->Stop();
}

TEST_F(ReadStream, SeekWithModeKeepsTheKeyFrameChoice)
{
    m_store.records = {Record(100, 200)};
    auto s = Playback(100, 200);
    ASSERT_EQ(s->OpenPlayback(1, &kChannel, READ_OPEN_FORWARD_KEY), READ_RESULT_OPENED);
    m_store.ClearCalls();
    FILETIME t = At(150);
    // The limit falls in the same second as the time, so there is no new window. What remains is a
    // switch to key frames, which are already on, hence false.
    EXPECT_FALSE(s->SeekWithMode(&t, 150));
    // A limit in another second opens the window 150-180 anew, and the key-frame choice is carried
    // over. The new search is task 3 and the playback task 4.
    EXPECT_TRUE(s->SeekWithMode(&t, 180));
    EXPECT_EQ(CallsLike({"SearchRECLog", "Keyframe"}),
              (std::vector<std::string>{"SearchRECLog 1 4294967295 150-180", "Keyframe 4 at 150"}));
    EXPECT_EQ(s->GetDirection(), uint32_t(READ_DIR_FORWARD_KEY));
    m_store.ClearCalls();
    // Going backward, the limit is the window's start and the given time its end: 120-150. The
    // search takes task 5, the playback task 6.
    EXPECT_TRUE(s->PlayReverseKeyFrames(&t, 120));
    EXPECT_EQ(CallsLike({"SearchRECLog", "PreviousKeyframe"}),
              (std::vector<std::string>{"SearchRECLog 1 4294967295 120-150", "PreviousKeyframe 6 at 150"}));
    s->Stop();
}

// Previous Frame steps back from a picture within its second: the window
// ends at that second, but the key frame looked for is the one before the
// picture itself (the key frame of the group shown may lie in the same
// second), not the one before the second began. A later step, already
// reading backward by key frames, hands the picture's time on as it is.
TEST_F(ReadStream, ABackwardKeyFrameOpenLooksBeforeThePictureNotItsSecond)
{
    m_store.records = {Record(100, 200)};
    auto s = Playback(100, 200);
    ASSERT_EQ(s->OpenPlayback(1, &kChannel, READ_OPEN_FORWARD), READ_RESULT_OPENED);
    m_store.ClearCalls();
    FILETIME t = At(150);
    // FILETIME counts 100 ns units, so 6000000 is 0.6 s. The sum is made in 64 bits so that a
    // carry out of the low half reaches the high half.
    uint64_t units = (uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) + 6000000; // 150.6 s
    t.dwLowDateTime = DWORD(units);
    t.dwHighDateTime = DWORD(units >> 32);
    EXPECT_TRUE(s->PlayReverseKeyFrames(&t, 120));
    // The search works in whole seconds and ends at 150, while the key-frame call keeps the 0.6 s.
    // Cutting it to 150 would miss a key frame between 150.0 and 150.6.
    EXPECT_EQ(CallsLike({"SearchRECLog", "PreviousKeyframe"}),
              (std::vector<std::string>{"SearchRECLog 1 4294967295 120-150", "PreviousKeyframe 4 at 150+6000000"}));
    m_store.ClearCalls();
    // Here the limit matches the time's second, so the stream keeps task 4 and passes the full
    // time on.
    EXPECT_TRUE(s->PlayReverseKeyFrames(&t, 150));
    EXPECT_EQ(CallsLike({"PreviousKeyframe"}), (std::vector<std::string>{"PreviousKeyframe 4 at 150+6000000"}));
    s->Stop();
}

TEST_F(ReadStream, StopResetAndDestructorChecks)
{
    m_store.records = {Record(100, 200)};
    {
        auto s = Playback(100, 200);
        ASSERT_EQ(s->OpenPlayback(1, &kChannel, READ_OPEN_FORWARD), READ_RESULT_OPENED);
        // Resetting an open playback is reported. After Stop the same call is silent, so the count
        // stays at 1: stop first, then reset.
        m_asserts.Expect(kReadSource, 87);
        s->Reset();
        EXPECT_EQ(m_asserts.Count(kReadSource, 87), 1);
        s->Stop();
        EXPECT_EQ(s->GetKind(), uint32_t(READ_TASK_IDLE));
        EXPECT_EQ(m_store.LiveTasks(), 0u);
        s->Reset();
        EXPECT_EQ(m_asserts.Count(kReadSource, 87), 1);
    }
    {
        auto s = Playback(100, 200);
        ASSERT_EQ(s->OpenPlayback(1, &kChannel, READ_OPEN_FORWARD), READ_RESULT_OPENED);
        // The stream leaves scope while still open. Its destructor reports that but also releases
        // the task, as the live count shows.
        m_asserts.Expect(kReadSource, 51);
    }
    EXPECT_EQ(m_asserts.Count(kReadSource, 51), 1);
    EXPECT_EQ(m_store.LiveTasks(), 0u);

    CReadStream_From_RecbyLocal s(&m_store);
    m_asserts.Expect(kReadSource, 68);
    m_asserts.Expect(kReadSource, 81);
    // A start after the end is reported but accepted. The two calls differ on equal times:
    // InitSearch reports 100-100, while Init takes it silently, so its count stays at 1 below.
    EXPECT_TRUE(s.Init(READ_TASK_PLAYBACK, 200, 100, 0, "", 0));
    EXPECT_TRUE(s.InitSearch(READ_TASK_RECORD_LOG, 100, 100, 0, 0));
    EXPECT_EQ(m_asserts.Count(kReadSource, 68), 1);
    EXPECT_EQ(m_asserts.Count(kReadSource, 81), 1);
    s.Init(READ_TASK_PLAYBACK, 100, 100, 0, "", 0);
    EXPECT_EQ(m_asserts.Count(kReadSource, 68), 1);
}

} // namespace

} // namespace read_stream_test
