// Channel synchronisation on frames with chosen times: which frames a
// release pass lets go, in which order, forwards and backwards, and how the
// hub's events change the members.
#include "common/mem_block.h"
#include "hub_support.h"
#include "streamctrl/sources/playback_stream_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace sync_test {

namespace {

using namespace streamtest;

std::string Label(const SunkFrame &f)
{
    if (f.MediaKind() == SHFL_MEDIA_END)
        return "end" + std::to_string(f.streamId);
    return f.bytes.substr(SHFL_MIN_FRAME);
}

class Sync : public ::testing::Test {
protected:
    void SetUp() override
    {
        sync.SetSink(&sink);
        for (uint32_t id : {1u, 2u, 3u})
            sync.AddMember(id);
    }
    void Send(uint32_t id, const std::string &frame) { sync.OnFrame(int(id), frame.data(), unsigned(frame.size()), 7); }
    void Event(uint32_t code, uint32_t id, uintptr_t param = 0)
    {
        MV_INTERACTION_DEF::event_notify_param e{};
        e.dwCode = code;
        e.dwId = id;
        e.dwParam = param;
        sync.OnNotify(e, nullptr);
    }
    // Labels released since the last call.
    std::vector<std::string> Released()
    {
        std::vector<std::string> out;
        std::vector<SunkFrame> frames = sink.Frames();
        for (size_t i = m_seen; i < frames.size(); ++i)
            out.push_back(Label(frames[i]));
        m_seen = frames.size();
        return out;
    }
    uint64_t Mark(uint32_t id, bool reverse = false)
    {
        sync_member m;
        EXPECT_TRUE(sync.GetMember(id, &m));
        return reverse ? m.reverseMark : m.forwardMark;
    }

    streamtest::AssertionSink asserts;
    streamtest::FrameSinkRecorder sink;
    CPbStreamSyncBindCH sync;
    size_t m_seen = 0;
};

typedef std::vector<std::string> Labels;

TEST_F(Sync, ForwardFramesWaitForTheSlowestMember)
{
    sync.RemoveMember(3);
    Send(1, Video(100, "a100"));
    EXPECT_EQ(Released(), Labels{}); // member 2 has no mark yet
    Send(2, Video(100, "b100"));
    EXPECT_EQ(Released(), (Labels{"a100", "b100"}));
    Send(2, Video(201, "b201"));
    Send(1, Video(200, "a200"));
    EXPECT_EQ(Released(), (Labels{"a200"})); // threshold 200: b201 is one above
    Send(1, Video(250, "a250"));
    EXPECT_EQ(Released(), (Labels{"b201"})); // threshold 201: a250 waits
    Send(2, Video(260, "b260"));
    EXPECT_EQ(Released(), (Labels{"a250"}));
    // The frames go on with the flag they arrived with.
    for (const SunkFrame &f : sink.Frames())
        EXPECT_EQ(f.flag, 7);
}

TEST_F(Sync, ABatchComesInTimeOrderAcrossMembers)
{
    Send(1, Video(300, "a300"));
    Send(2, Video(100, "b100"));
    Send(2, Video(200, "b200"));
    Send(2, Video(400, "b400"));
    EXPECT_EQ(Released(), Labels{}); // member 3 holds all back
    Send(3, Video(350, "c350"));
    EXPECT_EQ(Released(), (Labels{"b100", "b200", "a300"}));
}

// The member's clock runs on media times once it has one; a frame without
// a frame time starts it at its media time.
TEST_F(Sync, MediaTimesMoveTheClockFromTheFirstFrameTime)
{
    Send(1, Frame(SHFL_MEDIA_VIDEO, 5000, 10, "a"));
    EXPECT_EQ(Mark(1), 5000u);
    Send(1, Frame(SHFL_MEDIA_VIDEO_NO_SHOW, 999999, 25, "b"));
    EXPECT_EQ(Mark(1), 5015u);
    Send(2, Frame(SHFL_MEDIA_VIDEO, 0, 700, "c"));
    EXPECT_EQ(Mark(2), 700u);
    // An empty video frame moves no clock and is released at once, as are
    // sound frames and kinds other than 0 and 4.
    Send(3, Frame(SHFL_MEDIA_VIDEO, 0, 9999, ""));
    Send(3, Frame(SHFL_MEDIA_AUDIO, 0, 9000, "s"));
    Send(3, Frame(SHFL_MEDIA_VIDEO_SHOW_NOW, 0, 9000, "v3"));
    EXPECT_EQ(Mark(3), 0u);
    EXPECT_EQ(Released(), (Labels{"", "s", "v3"}));
}

TEST_F(Sync, SoundBeforeAWaitingPictureGoesAndSoundAfterItWaits)
{
    sync.RemoveMember(3);
    Send(1, Video(100, "a100"));
    Send(2, Video(100, "b100"));
    Released();
    Send(2, Frame(SHFL_MEDIA_AUDIO, 0, 0, "s1"));
    Send(2, Video(200, "b200"));
    Send(2, Frame(SHFL_MEDIA_AUDIO, 0, 0, "s2"));
    EXPECT_EQ(Released(), (Labels{"s1"}));
    Send(1, Video(200, "a200"));
    EXPECT_EQ(Released(), (Labels{"a200", "b200", "s2"}));
}

TEST_F(Sync, AnEndedMemberLetsTheOthersRunAndItsSecondEndIsDropped)
{
    sync.RemoveMember(3);
    Send(1, Video(100, "a100"));
    Send(2, Video(100, "b100"));
    Send(2, Video(300, "b300"));
    EXPECT_EQ(Released(), (Labels{"a100", "b100"}));
    Event(NOTIFY_STREAM_END, 1);
    EXPECT_EQ(Released(), (Labels{"end1", "b300"}));
    Event(NOTIFY_STREAM_END, 1);
    Send(1, Video(400, "a400"));
    EXPECT_EQ(Released(), Labels{});
    std::vector<SunkFrame> frames = sink.Frames();
    const SunkFrame &end = frames[2];
    ASSERT_EQ(end.bytes.size(), 68u);
    EXPECT_EQ(end.Word(0), SHFL_MAGIC);
    EXPECT_EQ(end.FrameTime(), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(end.bytes.substr(4, 24) + end.bytes.substr(36, 8) + end.bytes.substr(45), std::string(55, '\0'));
    EXPECT_EQ(end.flag, 0);
    // Open again, it takes frames and holds the others back once more.
    Event(NOTIFY_TASK_DONE, 1);
    Send(2, Video(500, "b500"));
    Send(1, Video(450, "a450"));
    EXPECT_EQ(Released(), (Labels{"a450"}));
}

// The source raises a playback's end twice: while the first end frame
// still waits behind the member's frames, the second makes none.
TEST_F(Sync, AnEndThatWaitsIsNotDoubled)
{
    sync.RemoveMember(3);
    Send(2, Video(100, "b100"));
    Send(1, Video(200, "a200"));
    Event(NOTIFY_STREAM_END, 1);
    Event(NOTIFY_STREAM_END, 1);
    EXPECT_EQ(Released(), (Labels{"b100"}));
    Send(2, Video(300, "b300"));
    EXPECT_EQ(Released(), (Labels{"a200", "end1", "b300"}));
}

TEST_F(Sync, ReversePlayReleasesLatestFirstAsFarAsTheLeastGoneBack)
{
    sync.SetReverse(true);
    Send(1, Video(250, "a250"));
    Send(2, Video(260, "b260"));
    Send(2, Video(200, "b200"));
    EXPECT_EQ(Released(), Labels{}); // member 3 has not started back
    Send(3, Video(100, "c100"));
    EXPECT_EQ(Mark(1, true), 250u);
    EXPECT_EQ(Released(), (Labels{"b260", "a250"}));
    Send(1, Video(199, "a199"));
    EXPECT_EQ(Released(), (Labels{"b200"})); // threshold 200: a199 is one below
    Send(2, Video(150, "b150"));
    Send(3, Video(50, "c50"));
    EXPECT_EQ(Released(), (Labels{"a199"}));
    // An end frame waits behind the member's frames; in reverse it loses
    // its frame time.
    Event(NOTIFY_STREAM_END, 2);
    EXPECT_EQ(Released(), Labels{});
    Send(1, Video(100, "a100"));
    std::vector<SunkFrame> frames = sink.Frames();
    EXPECT_EQ(Released(), (Labels{"b150", "end2", "a100", "c100"}));
    ASSERT_EQ(frames.size(), 8u);
    EXPECT_EQ(Label(frames[5]), "end2");
    EXPECT_EQ(frames[5].FrameTime(), 0u);
}

// Frames a member queued before the direction is set are where it stands
// in the new direction; a member whose reader had already read all there
// was must not hold the group for good.
TEST_F(Sync, FramesQueuedBeforeTheGroupTurnsCountInTheNewDirection)
{
    sync.RemoveMember(3);
    Send(1, Video(590, "a590"));
    Send(2, Video(595, "b595"));
    EXPECT_EQ(Released(), (Labels{"a590"}));
    int64_t at = 0;
    sync.FlushMember(1, &at);
    sync.FlushMember(2, &at);
    Send(1, Video(500, "a500"));
    Send(1, Video(400, "a400"));
    Event(NOTIFY_STREAM_END, 1);
    EXPECT_EQ(Released(), Labels{}); // member 2 has nothing since its flush
    sync.SetReverse(true);
    EXPECT_EQ(Mark(1, true), 400u);
    EXPECT_EQ(Mark(2, true), kSyncNoReverseMark);
    Send(2, Video(450, "b450"));
    EXPECT_EQ(Released(), (Labels{"a500", "b450"}));
    sync.SetReverse(true); // no turn: the marks stay
    EXPECT_EQ(Mark(2, true), 450u);
    Send(2, Video(350, "b350"));
    EXPECT_EQ(Released(), (Labels{"a400", "end1", "b350"}));

    // Turned forward again the same way: what is queued sets the forward
    // mark, and a member with nothing queued holds the others until it has.
    Event(NOTIFY_TASK_DONE, 1);
    sync.FlushMember(1, &at);
    sync.FlushMember(2, &at);
    Send(2, Video(360, "b360"));
    Send(2, Frame(SHFL_MEDIA_AUDIO, 380, 0, "i380", SHFL_FRAME_INFO));
    sync.SetReverse(false);
    EXPECT_EQ(Mark(2), 380u);
    EXPECT_EQ(Mark(1), 0u);
    EXPECT_EQ(Released(), Labels{});
    Send(1, Video(365, "a365"));
    EXPECT_EQ(Released(), (Labels{"b360", "a365"}));
}

// The players turn the group first, then its members one by one: a member
// turned early reads back to its end while another still plays forward.
// Its frames and its end wait for the other's first frame back.
TEST_F(Sync, AMemberTurnedEarlyWaitsForTheOthersFirstFrameBack)
{
    sync.RemoveMember(3);
    Send(1, Video(590, "a590"));
    Send(2, Video(600, "b600"));
    EXPECT_EQ(Released(), (Labels{"a590"}));
    int64_t at = 0;
    sync.SetReverse(true);
    sync.FlushMember(1, &at);
    Send(1, Video(500, "a500"));
    Send(1, Video(400, "a400"));
    Event(NOTIFY_STREAM_END, 1);
    Send(2, Video(640, "b640")); // still forward: what it sends may go
    EXPECT_EQ(Released(), (Labels{"b600", "b640"}));
    sync_member m;
    ASSERT_TRUE(sync.GetMember(1, &m));
    EXPECT_EQ(m.active, 1);
    EXPECT_EQ(m.queue.size(), 3u);
    sync.FlushMember(2, &at);
    EXPECT_EQ(Released(), Labels{});
    Send(2, Video(450, "b450"));
    EXPECT_EQ(Released(), (Labels{"a500", "b450"}));
    Send(2, Video(350, "b350"));
    EXPECT_EQ(Released(), (Labels{"a400", "end1", "b350"}));
}

TEST_F(Sync, AFailedMemberDropsFramesUntilItOpensAgain)
{
    sync.RemoveMember(3);
    Send(2, Video(100, "b100"));
    Send(2, Video(300, "b300"));
    for (uint32_t code : {NOTIFY_TASK_FAILED, NOTIFY_NO_RECORD_DATA, NOTIFY_RECORD_LIST_EMPTY}) {
        SCOPED_TRACE(code);
        Event(NOTIFY_TASK_DONE, 1);
        Send(1, Video(500, "a500"));
        Event(code, 1);
        Send(1, Video(600, "a600"));
        sync_member m;
        ASSERT_TRUE(sync.GetMember(1, &m));
        EXPECT_EQ(m.active, 0);
        EXPECT_TRUE(m.queue.empty());
    }
    EXPECT_EQ(Released(), (Labels{"b100", "b300"}));
    Event(NOTIFY_TASK_DONE, 1);
    Send(1, Video(700, "a700"));
    Send(2, Video(800, "b800"));
    EXPECT_EQ(Released(), (Labels{"a700"}));
}

TEST_F(Sync, MembersOfOneReadTaskKeepOneMark)
{
    Event(NOTIFY_STREAM_OPENED, 1, 77);
    Event(NOTIFY_STREAM_OPENED, 2, 77);
    Event(NOTIFY_STREAM_OPENED, 3, 78);
    Send(1, Video(300, "a300"));
    EXPECT_EQ(Mark(2), 300u);
    EXPECT_EQ(Mark(3), 0u);
    sync.SetReverse(true);
    EXPECT_EQ(Mark(2, true), 300u); // from member 1's frame still queued
    Send(2, Video(200, "b200"));
    EXPECT_EQ(Mark(1, true), 200u);
    EXPECT_EQ(Mark(3, true), kSyncNoReverseMark);
    // A new task starts the member over.
    Event(NOTIFY_STREAM_OPENED, 2, 90);
    sync_member m;
    ASSERT_TRUE(sync.GetMember(2, &m));
    EXPECT_EQ(m.readTaskId, 90u);
    EXPECT_EQ(m.forwardMark, 0u);
    EXPECT_EQ(m.currentTime, 0u);
    EXPECT_EQ(m.baseMediaTime, 0u);
    EXPECT_EQ(m.reverseMark, kSyncNoReverseMark);
}

TEST_F(Sync, AnInformationFrameAtTheThresholdGoesAndOneAboveWaits)
{
    sync.RemoveMember(3);
    Send(1, Video(100, "a100"));
    Send(2, Frame(SHFL_MEDIA_AUDIO, 100, 0, "i100", SHFL_FRAME_INFO));
    EXPECT_EQ(Released(), (Labels{"a100", "i100"}));
    Send(2, Frame(SHFL_MEDIA_AUDIO, 101, 0, "i101", SHFL_FRAME_INFO));
    EXPECT_EQ(Mark(2), 101u);
    EXPECT_EQ(Released(), Labels{});
    Send(1, Video(101, "a101"));
    EXPECT_EQ(Released(), (Labels{"a101", "i101"}));
    // In reverse play an information frame still goes when not beyond the threshold.
    sync.SetReverse(true);
    Send(1, Video(90, "a90"));
    Send(2, Frame(SHFL_MEDIA_AUDIO, 95, 0, "i95", SHFL_FRAME_INFO));
    EXPECT_EQ(Released(), (Labels{"i95"}));
}

TEST_F(Sync, FramesTooShortForTheirHeadAreDropped)
{
    sync.RemoveMember(2);
    sync.RemoveMember(3);
    std::string whole = Video(100, "x");
    for (size_t len : {size_t(0), size_t(44), size_t(67)}) {
        std::string cut = whole.substr(0, len);
        sync.OnFrame(1, cut.data(), unsigned(len), 0);
    }
    sync.OnFrame(1, nullptr, 0, 0);
    EXPECT_EQ(Mark(1), 0u);
    EXPECT_EQ(sink.Count(), 0u);
    // A block frame whose head straddles two nodes is read whole; the
    // group holds a reference, not a copy.
    CMemPoolManager *pool = CMemPoolManager::Instance();
    const BYTE *bytes = reinterpret_cast<const BYTE *>(whole.data());
    CMemBlock *block = pool->CreateMemBlock(bytes, 30, 0);
    pool->AppendMemBlock(block, bytes + 30, int(whole.size()) - 30, 0);
    sync.OnFrame(1, reinterpret_cast<const char *>(block), FRAME_LEN_MEMBLOCK, 0);
    std::vector<SunkFrame> frames = sink.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].length, FRAME_LEN_MEMBLOCK);
    EXPECT_EQ(frames[0].bytes, whole);
    EXPECT_EQ(pool->ReleaseMemBlock(block), 0);
}

TEST_F(Sync, ClosingOrFlushingAMemberForgetsItsQueueAndMark)
{
    sync.RemoveMember(3);
    Event(NOTIFY_STREAM_OPENED, 1, 55);
    Send(1, Video(100, "a100"));
    Send(2, Video(50, "b50"));
    Send(1, Video(300, "a300"));
    EXPECT_EQ(Released(), (Labels{"b50"}));
    Event(NOTIFY_STREAM_CLOSED, 1);
    sync_member m;
    ASSERT_TRUE(sync.GetMember(1, &m));
    EXPECT_TRUE(m.queue.empty());
    EXPECT_EQ(m.readTaskId, 0u);
    EXPECT_EQ(m.forwardMark, 0u);
    EXPECT_EQ(m.currentTime, 0u);
    Send(1, Video(60, "a60"));
    Send(1, Video(500, "a500"));
    Send(2, Video(400, "b400"));
    EXPECT_EQ(Released(), (Labels{"a60", "b400"}));
    // A flush in forward play resets only the forward mark.
    int64_t at = 0;
    sync.FlushMember(1, &at);
    EXPECT_EQ(Mark(1), 0u);
    Send(1, Video(450, "a450"));
    EXPECT_EQ(Released(), Labels{});
    sync.SetReverse(true);
    Send(1, Video(420, "a420"));
    EXPECT_EQ(Mark(1, true), 420u);
    sync.FlushMember(1, &at);
    EXPECT_EQ(Mark(1, true), kSyncNoReverseMark);
    EXPECT_EQ(Mark(1), 450u);
    Send(2, Video(380, "b380"));
    Send(1, Video(440, "a440"));
    EXPECT_EQ(Released(), (Labels{"a440"}));
    // Removing the member that held the others back releases them.
    sync.RemoveMember(1);
    EXPECT_EQ(Released(), (Labels{"b380"}));
}

TEST(SyncSingle, FailureAndEndRemoveTheMember)
{
    streamtest::FrameSinkRecorder sink;
    CPbStreamSyncSingleCH sync;
    sync.SetSink(&sink);
    for (uint32_t code : {NOTIFY_TASK_FAILED, NOTIFY_NO_RECORD_DATA, NOTIFY_STREAM_END, NOTIFY_RECORD_LIST_EMPTY}) {
        sync.AddMember(1);
        sync.AddMember(2);
        std::string frame = Video(100, "a");
        sync.OnFrame(1, frame.data(), unsigned(frame.size()), 0);
        MV_INTERACTION_DEF::event_notify_param e{};
        e.dwCode = code;
        e.dwId = 2;
        sync.OnNotify(e, nullptr);
        sync_member m;
        EXPECT_FALSE(sync.GetMember(2, &m)) << code;
        EXPECT_TRUE(sync.GetMember(1, &m)) << code;
        sync.RemoveMember(1);
    }
    // Frames went on as the member that held them back left; no end frame made.
    EXPECT_EQ(sink.Count(), 4u);
    for (const SunkFrame &f : sink.Frames())
        EXPECT_EQ(f.MediaKind(), SHFL_MEDIA_VIDEO);
    // Its other events change nothing; a flush does nothing.
    sync.AddMember(1);
    MV_INTERACTION_DEF::event_notify_param e{};
    e.dwCode = NOTIFY_STREAM_OPENED;
    e.dwId = 1;
    e.dwParam = 5;
    sync.OnNotify(e, nullptr);
    sync_member m;
    ASSERT_TRUE(sync.GetMember(1, &m));
    EXPECT_EQ(m.readTaskId, 0u);
}

// A pass on another thread that starts while the sink holds the first
// frame must not overtake it.
TEST(SyncOrder, BatchesReachTheSinkInTheOrderTheyWereTaken)
{
    HoldingSink sink;
    CPbStreamSyncBindCH sync;
    sync.SetSink(&sink);
    sync.AddMember(1);
    sync.AddMember(2);
    std::string first = Frame(SHFL_MEDIA_AUDIO, 0, 0, "x"), second = Frame(SHFL_MEDIA_AUDIO, 0, 0, "y");
    std::thread a([&] { sync.OnFrame(1, first.data(), unsigned(first.size()), 0); });
    ASSERT_TRUE(kivotest::WaitUntil([&] { return sink.holding.load(); }, std::chrono::seconds(20), "the first delivery"));
    std::thread b([&] { sync.OnFrame(2, second.data(), unsigned(second.size()), 0); });
    // The second frame stands in its queue before the first delivery ends.
    ASSERT_TRUE(kivotest::WaitUntil(
        [&] {
            sync_member m;
            return (sync.GetMember(2, &m) && !m.queue.empty()) || sink.Order().size() > 0;
        },
        std::chrono::seconds(20), "the second frame"));
    sink.hold = false;
    a.join();
    b.join();
    EXPECT_EQ(sink.Order(), (std::vector<std::string>{"x1", "y2"}));
}

} // namespace

} // namespace sync_test
