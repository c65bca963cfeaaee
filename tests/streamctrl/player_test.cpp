// The pane players over a fake port: opening and closing, the input with its
// pending list and retry, the gather buffer, the acknowledgement rule, the
// decoded pictures and the port's other callbacks.
#include "common/frame_data.h"
#include "common/share_manager.h"
#include "player_support.h"

#include <gtest/gtest.h>

namespace player_test {

namespace {

using namespace streamtest;

// GoogleTest takes the suite name from the fixture name, so this alias lists the tests as
// "Player.*" while the fixture stays PlayerTest. Its SetUp opens the stream and registers the
// player source's check lines as expected.
typedef PlayerTest Player;

// A length beyond what a port takes is refused before the gather buffer
// (the input lock's) is touched, so the test calls it without that lock.
bool InputOversized(CQOZ_PlaybackStreamPlay *p, int port, unsigned len) NO_THREAD_SAFETY_ANALYSIS
{
    // The data is a one-character literal, far shorter than the length claimed, so the length has
    // to be refused before a byte is read.
    return CQOZ_PlaybackStreamPlay::InputFrame("x", p, port, len);
}

// 100 ns units since 1601 of a second since 1970.
int64_t PictureTime(uint32_t seconds)
{
    // The seconds are widened to 64 bits before the addition, because neither the sum nor the
    // product fits in 32 bits. For 1000 the result is (1000 + 11644473600) * 10000000 =
    // 116444746000000000.
    return (int64_t(seconds) + 11644473600LL) * 10000000LL;
}

// Walks one player through open, close and open again, and delivers a frame through the hub in
// each phase. The number of port inputs tells whether the player is registered as a sink at that
// moment.
TEST_F(Player, OpenShowsAFilePortInTheWindowAndCloseTakesItDown)
{
    CQOZ_PlaybackStreamPlay p(&hub);
    EXPECT_EQ(p.Port(), -1);
    EXPECT_EQ(p.State(), PLAY_STATE_IDLE);
    OpenPlayer(p);
    // The whole call list is compared, so the order matters as well: the port is created, then
    // given its mode, then played, and an extra call would fail the test too.
    EXPECT_EQ(port.Calls(), (std::vector<std::string>{"CreatePort", "SetStreamOpenMode 7 2", "Play 7"}));
    EXPECT_EQ(p.Port(), FakePort::kPort);
    // The player is a frame sink of the hub now.
    factory.Source(0)->Deliver(stream, Video(1000, "a"));
    EXPECT_EQ(port.Inputs().size(), 1u);
    p.Close();
    EXPECT_EQ(port.Calls().back(), "DestroyPort 7");
    EXPECT_EQ(p.Port(), -1);
    factory.Source(0)->Deliver(stream, Video(1001, "b"));
    // The count stays at 1 because Close has taken the player off the hub. Otherwise the frame
    // would be headed for a port that has been destroyed.
    EXPECT_EQ(port.Inputs().size(), 1u);
    // Opened again, it is a frame sink again.
    OpenPlayer(p);
    factory.Source(0)->Deliver(stream, Video(1002, "c"));
    EXPECT_EQ(port.Inputs().size(), 2u);
    p.Close();
    // The base stores what it is given and answers 0 with a window.
    CSinglePlay base;
    EXPECT_EQ(base.Open(FakeWindow(), 5, &playerEvents, 1), 0);
    EXPECT_EQ(base.PlayHandle(), 5u);
    EXPECT_EQ(base.Window(), FakeWindow());
}

TEST_F(Player, OpenIntoACellUsesTheSharedWindowCall)
{
    CQOZ_PlaybackStreamPlay p(&hub);
    EXPECT_EQ(p.OpenEx(FakeWindow(), 77, 3, &playerEvents, 1), 0);
    EXPECT_EQ(port.Calls().back(), "PlayEx 7 3");
    CSinglePlay base;
    // The base class refuses the cell variant with -1, although its plain Open answers 0 for the
    // same window, so a derived player has to supply OpenEx itself.
    EXPECT_EQ(base.OpenEx(FakeWindow(), 77, 3, &playerEvents, 1), -1);
    p.Close();
}

TEST_F(Player, OpenFailsWithoutAWindowOrAPort)
{
    CQOZ_PlaybackStreamPlay p(&hub);
    EXPECT_EQ(p.Open(nullptr, 77, &playerEvents, 1), -1);
    EXPECT_TRUE(port.Calls().empty());
    port.createOk = false;
    // The sink counts over the whole test, so the checks are measured as a difference from this
    // point. The refused null window comes earlier and is not part of it.
    int before = asserts.Total();
    EXPECT_EQ(p.Open(FakeWindow(), 77, &playerEvents, 1), -1);
    EXPECT_EQ(asserts.Total(), before + 1);
    EXPECT_EQ(p.Port(), -1);
    // A table without the stream-mode entry (an interface not there yet)
    // fails the same way, and the player takes no frame.
    port.createOk = true;
    PlayerCalls().SetStreamOpenMode = nullptr;
    CQOZ_PlaybackStreamPlay q(&hub);
    EXPECT_EQ(q.Open(FakeWindow(), 78, &playerEvents, 1), -1);
    EXPECT_EQ(asserts.Total(), before + 2);
    // The player gets the id of the very stream whose frame follows, so the frame is not turned
    // away merely as one of another stream.
    q.SetStreamId(stream);
    // Pointer and size come from two separate temporaries with equal content. Both live until the
    // end of the full expression, so the pointer stays valid during the call.
    q.OnFrame(int(stream), Video(1, "x").data(), unsigned(Video(1, "x").size()), 0);
    EXPECT_TRUE(port.Inputs().empty());
    p.Close();
    q.Close();
}

TEST_F(Player, FramesOfOtherStreamsAndNullFramesAreIgnored)
{
    CQOZ_PlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    std::string f = Video(1, "f");
    // OnFrame is called directly here, so the player's own comparison of stream ids is tested and
    // not the hub's routing.
    p.OnFrame(int(stream + 1), f.data(), unsigned(f.size()), 0);
    p.OnFrame(int(stream), nullptr, 0, 0);
    // Zero is what StreamId() answers when no stream is held, so a frame with id 0 must not get in
    // by matching an id that was never set.
    p.OnFrame(0, f.data(), unsigned(f.size()), 0);
    EXPECT_TRUE(port.Inputs().empty());
    EXPECT_EQ(p.PendingCount(), 0u);
    // The sound stream is taken as well.
    EXPECT_TRUE(p.OpenSound(stream + 1));
    p.OnFrame(int(stream + 1), f.data(), unsigned(f.size()), 0);
    p.OnFrame(int(stream), f.data(), unsigned(f.size()), 0);
    EXPECT_EQ(port.Inputs().size(), 2u);
    p.CloseSound();
    // The same frame was taken two calls earlier. CloseSound withdrew the second id, so the count
    // stays at 2.
    p.OnFrame(int(stream + 1), f.data(), unsigned(f.size()), 0);
    EXPECT_EQ(port.Inputs().size(), 2u);
    EXPECT_EQ(port.Calls("PlaySound"), std::vector<std::string>{"PlaySound 7"});
    EXPECT_EQ(port.Calls("StopSound").size(), 1u);
    p.CloseSound(); // no sound open: no second stop
    EXPECT_EQ(port.Calls("StopSound").size(), 1u);
    p.Close();
}

TEST_F(Player, RefusedFramesReachThePortInArrivalOrder)
{
    // With manual ticks the retry runs when the test calls TickTimersForTest, so no timer can
    // empty the pending list between a delivery and the check of its count.
    CShareManager::Instance().SetManualTicksForTest(true);
    CQOZ_PlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    port.refuse = true;
    for (const char *label : {"A", "B", "C"})
        factory.Source(0)->Deliver(stream, Video(1000, label));
    EXPECT_TRUE(port.Inputs().empty());
    EXPECT_EQ(p.PendingCount(), 3u);
    // The next frame takes the waiting ones in first, then itself.
    port.refuse = false;
    // The port would accept D at once, but sending it first would put it ahead of A, B and C. New
    // input therefore has to empty the waiting list before its own frame.
    factory.Source(0)->Deliver(stream, Video(1000, "D"));
    std::vector<std::string> got;
    // Video puts SHFL_MIN_FRAME bytes in front of the label, so cutting them off leaves the label
    // to compare.
    for (const std::string &in : port.Inputs())
        got.push_back(in.substr(SHFL_MIN_FRAME));
    EXPECT_EQ(got, (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(p.PendingCount(), 0u);

    // Without a next frame the 100 ms retry feeds them.
    port.refuse = true;
    for (const char *label : {"E", "F"})
        factory.Source(0)->Deliver(stream, Video(1000, label));
    // A tick against a port that still refuses must leave both frames waiting, in their order, for
    // the next attempt.
    CShareManager::Instance().TickTimersForTest();
    EXPECT_EQ(p.PendingCount(), 2u);
    port.refuse = false;
    CShareManager::Instance().TickTimersForTest();
    EXPECT_EQ(p.PendingCount(), 0u);
    ASSERT_EQ(port.Inputs().size(), 6u);
    EXPECT_EQ(port.Inputs()[4].substr(SHFL_MIN_FRAME), "E");
    EXPECT_EQ(port.Inputs()[5].substr(SHFL_MIN_FRAME), "F");

    // A port that would take a short frame but not the long one waiting:
    // the short one waits behind it.
    port.refuseLongerThan = SHFL_MIN_FRAME + 4;
    // The limit is SHFL_MIN_FRAME + 4. "long frame" has 10 bytes after the header and is refused;
    // "G" has one and would fit, so the frame waiting ahead is all that holds it back.
    factory.Source(0)->Deliver(stream, Video(1000, "long frame"));
    factory.Source(0)->Deliver(stream, Video(1000, "G"));
    EXPECT_EQ(port.Inputs().size(), 6u);
    EXPECT_EQ(p.PendingCount(), 2u);
    // The retry keeps the same rule: it stops at the first frame refused and does not go on to a
    // shorter one behind it, so the input count stays at 6.
    CShareManager::Instance().TickTimersForTest();
    EXPECT_EQ(port.Inputs().size(), 6u);
    // With the limit taken off, the delivery of H feeds the two waiting frames and then itself,
    // which brings the count from 6 to 9.
    port.refuseLongerThan = 0;
    factory.Source(0)->Deliver(stream, Video(1000, "H"));
    ASSERT_EQ(port.Inputs().size(), 9u);
    EXPECT_EQ(port.Inputs()[6].substr(SHFL_MIN_FRAME), "long frame");
    EXPECT_EQ(port.Inputs()[7].substr(SHFL_MIN_FRAME), "G");
    EXPECT_EQ(port.Inputs()[8].substr(SHFL_MIN_FRAME), "H");
    p.Close();
    // The share manager is a singleton that outlives this test, so the manual mode has to be
    // switched off again for the tests after it.
    CShareManager::Instance().SetManualTicksForTest(false);
}

TEST_F(Player, TheRetryTimerOfAnotherIdIsReportedAndStillRetries)
{
    CShareManager::Instance().SetManualTicksForTest(true);
    CQOZ_PlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    // The id is nonzero while the player is open and 0 again after Close, as the last check of
    // this test shows.
    const int timer = p.RetryTimerId();
    EXPECT_NE(timer, 0);
    port.refuse = true;
    factory.Source(0)->Deliver(stream, Video(1000, "A"));
    port.refuse = false;
    int before = asserts.Total();
    // The callback is called directly so that the test can choose the id it receives. With the
    // player's own id it feeds A and reports nothing.
    CQOZ_PlaybackStreamPlay::RetryTimer(timer, 100, &p);
    EXPECT_EQ(asserts.Total(), before);
    EXPECT_EQ(port.Inputs().size(), 1u);
    port.refuse = true;
    factory.Source(0)->Deliver(stream, Video(1000, "B"));
    port.refuse = false;
    // A foreign id costs one reported check but does not stop the work: B still reaches the port
    // and the count rises to 2.
    CQOZ_PlaybackStreamPlay::RetryTimer(timer + 1, 100, &p);
    EXPECT_EQ(asserts.Total(), before + 1);
    EXPECT_EQ(port.Inputs().size(), 2u);
    p.Close();
    EXPECT_EQ(p.RetryTimerId(), 0);
    CShareManager::Instance().SetManualTicksForTest(false);
}

TEST_F(Player, FlushDropsThePendingFramesAndClearsThePort)
{
    CQOZ_PlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    port.refuse = true;
    factory.Source(0)->Deliver(stream, Video(1000, "A"));
    EXPECT_EQ(p.PendingCount(), 1u);
    p.DropPendingFrames();
    EXPECT_EQ(p.PendingCount(), 0u);
    // Flushing takes two calls. DropPendingFrames empties the player's own waiting list, and
    // ClearBufferData passes the request on to the port with its number.
    EXPECT_TRUE(p.ClearBufferData());
    EXPECT_EQ(port.Calls().back(), "ClearBufferData 7");
    p.Close();
}

// A block chain of total bytes in segments of at most 600 KiB.
CMemBlock *Chain(const std::string &bytes)
{
    CMemPoolManager *pool = CMemPoolManager::Instance();
    // A string of 2097152 bytes becomes four segments: three of 614400 bytes and a last one of
    // 253952.
    const size_t node = 600 * 1024;
    // The minimum covers strings shorter than one segment. They end up in this first block alone
    // and the loop below does not run.
    CMemBlock *chain = pool->CreateMemBlock(reinterpret_cast<const BYTE *>(bytes.data()),
                                            int(std::min(node, bytes.size())), 0);
    for (size_t at = node; at < bytes.size(); at += node)
        pool->AppendMemBlock(chain, reinterpret_cast<const BYTE *>(bytes.data() + at),
                             int(std::min(node, bytes.size() - at)), 0);
    // The caller owns the chain and gives it back with ReleaseMemBlock.
    return chain;
}

TEST_F(Player, ABlockChainIsGatheredUpToTwoMebibytes)
{
    CQOZ_PlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    // The payload is shortened by the header, so the whole frame is exactly 2 MiB, the largest
    // size that still has to go through.
    std::string whole = Video(1000, std::string(2097152 - SHFL_MIN_FRAME, 'w'));
    // A last byte that differs from the rest makes a gather that stops short or repeats a byte
    // visible in the comparison.
    whole[whole.size() - 1] = 'z';
    ASSERT_EQ(whole.size(), 2097152u);
    CMemBlock *chain = Chain(whole);
    int before = asserts.Total();
    // With FRAME_LEN_MEMBLOCK as the length, the pointer is taken as the head of a block chain and
    // not as frame bytes.
    p.OnFrame(int(stream), reinterpret_cast<const char *>(chain), FRAME_LEN_MEMBLOCK, 0);
    ASSERT_EQ(port.Inputs().size(), 1u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 2 MiB.
    EXPECT_TRUE(port.Inputs()[0] == whole);
    EXPECT_EQ(asserts.Total(), before);
    CMemPoolManager::Instance()->ReleaseMemBlock(chain);

    // A segment of one byte is joined like any other.
    {
        std::string small = Video(1000, "abcdef");
        CMemPoolManager *pool = CMemPoolManager::Instance();
        // The three pieces are the header, "a" and "bcdef", so the one-byte segment lies in the
        // middle and has to be joined on both sides.
        CMemBlock *pieces = pool->CreateMemBlock(reinterpret_cast<const BYTE *>(small.data()), SHFL_MIN_FRAME, 0);
        pool->AppendMemBlock(pieces, reinterpret_cast<const BYTE *>(small.data() + SHFL_MIN_FRAME), 1, 0);
        pool->AppendMemBlock(pieces, reinterpret_cast<const BYTE *>(small.data() + SHFL_MIN_FRAME + 1), 5, 0);
        p.OnFrame(int(stream), reinterpret_cast<const char *>(pieces), FRAME_LEN_MEMBLOCK, 0);
        pool->ReleaseMemBlock(pieces);
        ASSERT_EQ(port.Inputs().size(), 2u);
        EXPECT_TRUE(port.Inputs()[1] == small);
    }
    // A contiguous length beyond what the port takes: reported, dropped,
    // not read.
    EXPECT_TRUE(InputOversized(&p, FakePort::kPort, 0x80000000u));
    EXPECT_EQ(asserts.Total(), before + 1);
    EXPECT_EQ(port.Inputs().size(), 2u);
    before = asserts.Total();

    // One byte more: reported and dropped; nothing written past the buffer.
    std::string over = whole + "!";
    chain = Chain(over);
    p.OnFrame(int(stream), reinterpret_cast<const char *>(chain), FRAME_LEN_MEMBLOCK, 0);
    EXPECT_EQ(asserts.Total(), before + 1);
    EXPECT_EQ(port.Inputs().size(), 2u);
    // An oversized frame must not be queued either. It would be too long on each retry and, since
    // order is kept, would hold back the frames behind it.
    EXPECT_EQ(p.PendingCount(), 0u);
    CMemPoolManager::Instance()->ReleaseMemBlock(chain);

    // A refused chain waits with a block reference and is fed later.
    port.refuse = true;
    chain = Chain(Video(1000, "chained"));
    p.OnFrame(int(stream), reinterpret_cast<const char *>(chain), FRAME_LEN_MEMBLOCK, 0);
    // The test gives up its reference while the frame is still waiting. From here on the player's
    // own reference has to keep the blocks alive until the port takes them.
    CMemPoolManager::Instance()->ReleaseMemBlock(chain);
    EXPECT_EQ(p.PendingCount(), 1u);
    port.refuse = false;
    factory.Source(0)->Deliver(stream, Video(1000, "next"));
    ASSERT_EQ(port.Inputs().size(), 4u);
    EXPECT_EQ(port.Inputs()[2].substr(SHFL_MIN_FRAME), "chained");
    p.Close();
}

// ---- acknowledgement ----

struct AckCase {
    const char *name;
    std::vector<uint32_t> shown;     // frame numbers shown in order (0 entries: empty)
    std::vector<uintptr_t> expected; // acknowledged numbers
    int setup;                       // 0 plain, 1 plain at x4, 2 Vexa key frames, 3 Vexa reverse
};

// Runs each row on newly built players, so the last acknowledged number starts at 0. The rule
// under test limits acknowledgements in normal forward play and drops that limit for fast,
// key-frame and reverse play.
TEST_F(Player, AcknowledgementTable)
{
    std::vector<uint32_t> upTo27;
    for (uint32_t i = 1; i <= 27; ++i)
        upTo27.push_back(i);
    // In the plain rows a number is acknowledged when it is at least 9 above the last acknowledged
    // one, or not above it. For 9, 10, 9, 12, 3: 9 is 9 above 0; 10 is only 1 above; the second 9
    // is not above 9; 12 is only 3 above; 3 is below. That gives 9, 9, 3.
    const std::vector<AckCase> cases = {
        {"every ninth", upTo27, {9, 18, 27}, 0},
        {"8 above: none; 9 above: one", {8, 9}, {9}, 0},
        {"a number not above the last at once", {9, 10, 9, 12, 3}, {9, 9, 3}, 0},
        {"from a reopened stream", {30, 31, 1, 2, 10}, {30, 1, 10}, 0},
        {"x4 of the plain player: every frame", {1, 2, 3}, {1, 2, 3}, 1},
        {"key frames only: every frame", {1, 2, 3}, {1, 2, 3}, 2},
        {"reverse: every frame", {5, 4, 3}, {5, 4, 3}, 3},
    };
    for (const AckCase &c : cases) {
        SCOPED_TRACE(c.name);
        CQOZ_PlaybackStreamPlay plain(&hub);
        CQOZ_VexaPlaybackStreamPlay vexa(&hub);
        // Both operands are lvalues, so the conditional yields a reference to the base part of the
        // chosen object. Nothing is copied, and virtual calls still reach the Vexa player.
        CQOZ_PlaybackStreamPlay &p = c.setup >= 2 ? vexa : plain;
        OpenPlayer(p);
        // Play comes first because it installs the display callback through which port.Show
        // reaches the player.
        p.Control(PLAY_CMD_PLAY, 0, 0);
        if (c.setup == 1) {
            p.Control(PLAY_CMD_FAST, 0, 0);
            p.Control(PLAY_CMD_FAST, 0, 0);
        } else if (c.setup == 2) {
            for (int i = 0; i < 3; ++i)
                p.Control(PLAY_CMD_FAST, 0, 0);
            // If the player had not entered this mode, the row would fail on its acknowledgements
            // with no hint of the cause, so the mode is asserted first.
            ASSERT_TRUE(vexa.KeyFrameMode());
        } else if (c.setup == 3) {
            p.Control(PLAY_CMD_REVERSE, 0, 0);
        }
        // Whatever the commands above have raised is discarded, so the comparison covers the shown
        // pictures alone.
        playerEvents.Clear();
        std::string picture(16, 'p');
        for (uint32_t n : c.shown)
            port.Show(n, &picture, 4, 4, PictureTime(1000));
        // The event carries the frame number in dwParam and the stream in dwId, which is the
        // stream id and not the play handle 77.
        EXPECT_EQ(playerEvents.Params(NOTIFY_FRAME_ACK), c.expected);
        for (const Event &e : playerEvents.OfCode(NOTIFY_FRAME_ACK))
            EXPECT_EQ(e.dwId, stream);
        p.Close();
    }
}

TEST_F(Player, EmptyEntriesCountAndNoStreamIdMeansNoAcknowledgement)
{
    CQOZ_PlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    p.Control(PLAY_CMD_PLAY, 0, 0);
    PictureRecorder pictures;
    p.AddDecodedFrameObserver(&pictures);
    // Entries without a picture still count towards the acknowledgement: the ninth raises it. They
    // reach no observer and leave the last picture time at 0.
    for (uint32_t n = 1; n <= 9; ++n)
        port.Show(n, nullptr, 0, 0, 0);
    EXPECT_EQ(playerEvents.Params(NOTIFY_FRAME_ACK), std::vector<uintptr_t>{9});
    EXPECT_TRUE(pictures.Seen().empty());
    EXPECT_EQ(p.LastPictureTime(), 0);
    // Without a stream id nothing is acknowledged; pictures still go out.
    EXPECT_EQ(p.TakeStreamId(), stream);
    EXPECT_EQ(p.StreamId(), 0u);
    EXPECT_EQ(p.Window(), nullptr);
    std::string picture(8, 'q');
    // Frame 1 is not above the last acknowledged 9, so with a stream id it would be acknowledged
    // at once. Here the missing id alone prevents that.
    port.Show(1, &picture, 2, 2, PictureTime(5));
    EXPECT_EQ(playerEvents.Params(NOTIFY_FRAME_ACK).size(), 1u);
    EXPECT_EQ(pictures.Seen().size(), 1u);
    EXPECT_FALSE(p.SetStreamId(0));
    p.Close();
}

TEST_F(Player, AReopenedPlayerStartsCountingAgain)
{
    CQOZ_PlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    p.Control(PLAY_CMD_PLAY, 0, 0);
    port.Show(9, nullptr, 0, 0, 0);
    EXPECT_EQ(p.LastAckSequence(), 9u);
    p.Close();
    OpenPlayer(p);
    // If the 9 were left over, frame 1 of the new stream would count as a step back and be
    // acknowledged at once instead of the player waiting for frame 9.
    EXPECT_EQ(p.LastAckSequence(), 0u);
    p.Close();
}

// ---- decoded pictures and the other callbacks ----

TEST_F(Player, DecodedPicturesGoToTheObserversWithoutACopy)
{
    CQOZ_PlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    p.Control(PLAY_CMD_PLAY, 0, 0);
    PictureRecorder pictures;
    EXPECT_TRUE(p.AddDecodedFrameObserver(&pictures));
    // The sound gets a stream id of its own, so the checks below can tell which id each decoded
    // entry was given.
    EXPECT_TRUE(p.OpenSound(stream + 5));
    std::string video(24, 'v'), sound(10, 's');
    port.Show(12, &video, 6, 2, PictureTime(1234), false, 0x32595559);
    port.Show(13, &sound, 0, 0, PictureTime(1235), true, 1);
    std::vector<SeenPicture> seen = pictures.Seen();
    ASSERT_EQ(seen.size(), 2u);
    // The recorder notes the pointer it was handed before copying the bytes. An equal address
    // shows that the observer was given the port's own buffer.
    EXPECT_EQ(seen[0].address, video.data());
    EXPECT_EQ(seen[0].bytes, video);
    EXPECT_EQ(seen[0].kind, 2u);
    EXPECT_EQ(seen[0].streamId, stream);
    EXPECT_EQ(seen[0].width, 6);
    EXPECT_EQ(seen[0].height, 2);
    EXPECT_EQ(seen[0].format, 0x32595559u);
    EXPECT_EQ(seen[0].time, PictureTime(1234));
    EXPECT_EQ(seen[0].frameNumber, 12u);
    EXPECT_EQ(seen[1].kind, 3u);
    EXPECT_EQ(seen[1].streamId, stream + 5);
    EXPECT_EQ(seen[1].format, 1u);
    EXPECT_EQ(seen[1].frameNumber, 13u);
    // The sound entry was shown last, so its time replaces that of the picture: sound moves this
    // value too.
    EXPECT_EQ(p.LastPictureTime(), PictureTime(1235));
    // An observer removed takes nothing more.
    p.RemoveObserver(&pictures);
    port.Show(14, &video, 6, 2, PictureTime(1236));
    EXPECT_EQ(pictures.Seen().size(), 2u);
    p.Close();
}

TEST_F(Player, TurningPicturesRaiseTheOrientationOncePerChange)
{
    CQOZ_PlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    p.Control(PLAY_CMD_PLAY, 0, 0);
    std::string picture(32, 'o'), sound(4, 's');
    struct Step {
        int w, h;
        bool audio;
    };
    // The player starts as landscape, so the first picture raises nothing. 1080x1920 raises 1 and
    // its repeat nothing. The 0x0 sound entry must be skipped, or it would count as a turn back
    // and the next picture as another. 1920x1080 raises 0, and the square picture counts as
    // landscape, leaving 1, 0.
    for (Step s : {Step{1920, 1080, false}, Step{1080, 1920, false}, Step{1080, 1920, false}, Step{0, 0, true},
                   Step{1080, 1920, false}, Step{1920, 1080, false}, Step{1920, 1080, false}, Step{1000, 1000, false}})
        port.Show(1, &picture, s.w, s.h, PictureTime(1), s.audio);
    EXPECT_EQ(playerEvents.Params(NOTIFY_PICTURE_ORIENTATION), (std::vector<uintptr_t>{1, 0}));
    // This event is identified by the play handle passed to Open, unlike the acknowledgement,
    // which carries the stream id.
    for (const Event &e : playerEvents.OfCode(NOTIFY_PICTURE_ORIENTATION))
        EXPECT_EQ(e.dwId, 77u);
    EXPECT_FALSE(p.IsPortrait());
    // One pixel less in width than in height is enough to count as portrait.
    port.Show(1, &picture, 1079, 1080, PictureTime(1));
    EXPECT_TRUE(p.IsPortrait());
    p.Close();
}

TEST_F(Player, FileEndAndWatermarkBecomeEvents)
{
    CQOZ_PlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    p.Control(PLAY_CMD_PLAY, 0, 0);
    port.EndOfFile();
    const char mark[] = "0123456789ABCDEF";
    port.WaterMark(mark, 16);
    std::vector<Event> end = playerEvents.OfCode(NOTIFY_FILE_END);
    ASSERT_EQ(end.size(), 1u);
    // The file end carries the stream id, while the watermark below carries the play handle 77, so
    // a receiver has to look them up differently.
    EXPECT_EQ(end[0].dwId, stream);
    std::vector<Event> water = playerEvents.OfCode(NOTIFY_WATERMARK);
    ASSERT_EQ(water.size(), 1u);
    EXPECT_EQ(water[0].dwId, 77u);
    // The pointer is passed on as it came and not copied, so it is good for no longer than the
    // port's buffer behind it.
    EXPECT_EQ(water[0].dwParam, reinterpret_cast<uintptr_t>(mark));
    EXPECT_EQ(water[0].dwValue, 16u);
    // Without a stream id no watermark is raised.
    p.TakeStreamId();
    port.WaterMark(nullptr, 0);
    EXPECT_EQ(playerEvents.OfCode(NOTIFY_WATERMARK).size(), 1u);
    p.Close();
}

TEST_F(Player, PlaySetsTheCallbacksAndReportsTheState)
{
    CQOZ_PlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    // The ratio is set before play and remembered. The list below shows it going to the port
    // during PLAY, after the stream has been opened.
    p.SetAspectRatio(16, 9);
    port.ClearCalls();
    EXPECT_TRUE(p.Control(PLAY_CMD_PLAY, 0, 0));
    EXPECT_EQ(port.Calls(), (std::vector<std::string>{"OpenStream 7 0", "SetDisplayCBFun", "SetFileEndCBFun",
                                                      "SetAspectRatio 16:9", "SetDisplayWaterMarkCBFun"}));
    // The port hands this pointer back to the callbacks, and it is how a static callback finds its
    // player.
    EXPECT_EQ(port.DisplayUser(), static_cast<void *>(&p));
    EXPECT_TRUE(p.Control(PLAY_CMD_PAUSE, 0, 0));
    EXPECT_EQ(p.State(), PLAY_STATE_PAUSED);
    // PAUSE is a toggle. The port gets the same Pause call both times, so the new state comes from
    // the one the player keeps.
    EXPECT_TRUE(p.Control(PLAY_CMD_PAUSE, 0, 0));
    EXPECT_EQ(p.State(), PLAY_STATE_PLAYING);
    EXPECT_TRUE(p.Control(PLAY_CMD_STOP, 0, 0));
    EXPECT_EQ(p.State(), PLAY_STATE_STOPPED);
    // One event follows each change: 518 for playing, 519 for paused, 518 again on resuming and
    // 517 for stopped.
    EXPECT_EQ(playerEvents.Params(NOTIFY_PLAY_STATE), (std::vector<uintptr_t>{518, 519, 518, 517}));
    for (const Event &e : playerEvents.OfCode(NOTIFY_PLAY_STATE))
        EXPECT_EQ(e.dwId, 77u);
    EXPECT_EQ(port.Calls("Pause"), (std::vector<std::string>{"Pause 7", "Pause 7"}));
    EXPECT_EQ(port.Calls("CloseStream"), std::vector<std::string>{"CloseStream 7"});
    // Command 7 and unknown ones do nothing and answer true; the base answers false.
    port.ClearCalls();
    EXPECT_TRUE(p.Control(7, 0, 0));
    EXPECT_TRUE(p.Control(99, 0, 0));
    EXPECT_TRUE(port.Calls().empty());
    CSinglePlay base;
    EXPECT_FALSE(base.Control(PLAY_CMD_PLAY, 0, 0));
    p.Close();
}

// A play group that only records what its members ask of it.
class RecordingGroup : public CSinglePlay {
public:
    std::vector<std::string> calls;
    bool AddMember(CSinglePlay *, int port) override
    {
        // The port number is recorded because the group needs it to drive the member's port in the
        // member's place.
        calls.push_back("AddMember " + std::to_string(port));
        return false;
    }
    bool RemoveMember(CSinglePlay *) override
    {
        calls.push_back("RemoveMember");
        return true;
    }
};

TEST_F(Player, APlayerInAGroupLeavesTheGroupsCallsToIt)
{
    // The group is declared before the player and so destroyed after it, which keeps the player's
    // pointer to it valid throughout.
    RecordingGroup group;
    CQOZ_VexaPlaybackStreamPlay p(&hub);
    EXPECT_TRUE(p.SetSyncCtrl(&group));
    // A group is itself a CSinglePlay, but the base class refuses to join another one.
    EXPECT_FALSE(group.SetSyncCtrl(&p));
    OpenPlayer(p);
    port.ClearCalls();
    p.Control(PLAY_CMD_PLAY, 0, 0);
    EXPECT_EQ(group.calls, std::vector<std::string>{"AddMember 7"});
    // AddMember answered false, and still the member does not open the stream itself. Being in a
    // group is what decides, not the answer.
    EXPECT_TRUE(port.Calls("OpenStream").empty());
    // The display callback stays the member's own task, as its decoded pictures come from its own
    // port.
    EXPECT_EQ(port.Calls("SetDisplayCBFun").size(), 1u);
    for (int cmd : {PLAY_CMD_PAUSE, PLAY_CMD_FAST, PLAY_CMD_SLOW, PLAY_CMD_REVERSE, PLAY_CMD_STOP})
        p.Control(cmd, 1, 0);
    for (const char *own : {"Pause", "Fast", "Slow", "ReversePlay", "CloseStream"})
        EXPECT_TRUE(port.Calls(own).empty()) << own;
    // Steps are the member's own.
    p.Control(PLAY_CMD_STEP_FORWARD, 0, 0);
    EXPECT_EQ(port.Calls("OneByOneForward").size(), 1u);
    p.Close();
    // Close has to withdraw the player, or the group would be left with a member whose port is
    // gone.
    EXPECT_EQ(group.calls.back(), "RemoveMember");
}

// ---- display operations ----

int g_drawCalls = 0;
void DrawInto(int port, HDC dc, void *user)
{
    EXPECT_EQ(port, FakePort::kPort);
    EXPECT_EQ(dc, reinterpret_cast<HDC>(uintptr_t(0x55)));
    // Adding the user value instead of 1 tests two things at once: a total of 42 means one call
    // that arrived with the right user pointer.
    g_drawCalls += *static_cast<int *>(user);
}
int g_resolutionCalls = 0;
void ResolutionChanged(int port, void *user)
{
    EXPECT_EQ(port, FakePort::kPort);
    g_resolutionCalls += *static_cast<int *>(user);
}

TEST_F(Player, DrawAndResolutionCallbacksGoThroughTheTrampolines)
{
    CQOZ_PlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    int answer = 42;
    p.SetDrawFun(DrawInto, &answer);
    p.SetResolutionChangeCallback(ResolutionChanged, &answer);
    port.Draw(reinterpret_cast<HDC>(uintptr_t(0x55)));
    EXPECT_EQ(g_drawCalls, 42);
    port.ResolutionChanged();
    EXPECT_EQ(g_resolutionCalls, 42);
    // A null callback also switches the callback off at the port, which the "off" entries below
    // confirm.
    p.SetDrawFun(nullptr, nullptr);
    p.SetResolutionChangeCallback(nullptr, nullptr);
    EXPECT_EQ(port.Calls("SetDrawFun"), (std::vector<std::string>{"SetDrawFun", "SetDrawFun off"}));
    EXPECT_EQ(port.Calls("SetResolutionChangeCBFun").back(), "SetResolutionChangeCBFun off");
    // A trampoline with a player but no callback does nothing; without a
    // player it reports and goes on.
    CQOZ_PlaybackStreamPlay::DrawTrampoline(7, nullptr, &p);
    EXPECT_EQ(g_drawCalls, 42);
    int before = asserts.Total();
    CQOZ_PlaybackStreamPlay::DrawTrampoline(7, nullptr, nullptr);
    CQOZ_PlaybackStreamPlay::ResolutionTrampoline(7, nullptr);
    EXPECT_EQ(asserts.Total(), before + 2);
    p.Close();
}

TEST_F(Player, StatePicturesAreKeptBySlot)
{
    // The second round opens the player with osd 0. The slots are kept just the same, but showing
    // and hiding single pictures no longer reaches the port.
    for (uint8_t osd : {1, 0}) {
        SCOPED_TRACE(osd);
        CQOZ_PlaybackStreamPlay p(&hub);
        OpenPlayer(p, osd);
        port.ClearCalls();
        // The slot is the code shifted right by 8 bits: 0x0305 belongs to slot 3, and 0x0112 and
        // 0x01FF both to slot 1, whatever their low byte.
        EXPECT_TRUE(p.ShowStatePicture(0x0305, true));
        EXPECT_TRUE(p.ShowStatePicture(0x0112, true));
        EXPECT_TRUE(p.ShowStatePicture(0x01FF, false));
        EXPECT_TRUE(p.ShowStatePicture(0x0700, false)); // never shown: not remembered
        // A hidden slot stays in the map with 0 instead of being erased, so that it can be shown
        // again. Slot 7 was hidden without having been shown and gets no entry.
        EXPECT_EQ(p.StatePictureSlots(), (std::map<uint32_t, uint8_t>{{1, 0}, {3, 1}}));
        // Reshowing covers the hidden slot 1 as well. The low byte was not kept, so the port gets
        // 0x100 and 0x300, in the ascending order of the map.
        EXPECT_TRUE(p.ReshowStatePictures(true));
        EXPECT_EQ(p.StatePictureSlots(), (std::map<uint32_t, uint8_t>{{1, 1}, {3, 1}}));
        p.HideStatePicture();
        EXPECT_TRUE(p.StatePictureSlots().empty());
        std::vector<std::string> expected = {"ShowStatePicture 0x305", "ShowStatePicture 0x112",
                                             "HideStatePicture 0x1ff", "HideStatePicture 0x700",
                                             "ShowStatePicture 0x100", "ShowStatePicture 0x300",
                                             "HideStatePicture 0x100", "HideStatePicture 0x300"};
        if (!osd) // only remembered; hiding them all still reaches the port
            expected = {"HideStatePicture 0x100", "HideStatePicture 0x300"};
        EXPECT_EQ(port.Calls(), expected);
        p.Close();
    }
}

TEST_F(Player, TextsSnapshotsAndPortCallsPassThrough)
{
    CQOZ_PlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    port.ClearCalls();
    EXPECT_TRUE(p.ShowText("a"));
    // A text equal to the last one is answered with true but not sent again, so the port sees "a"
    // once.
    EXPECT_TRUE(p.ShowText("a"));
    EXPECT_TRUE(p.ShowText("b"));
    EXPECT_EQ(port.Calls("ShowText"), (std::vector<std::string>{"ShowText a", "ShowText b"}));
    BITMAPINFOHEADER header{};
    header.biWidth = 352;
    header.biHeight = 288;
    header.biCompression = 0x32595559;
    EXPECT_TRUE(p.SaveSnapshot("bytes", 5, header, "/tmp/x.bmp"));
    EXPECT_EQ(port.Calls("ConvertToBMPFile").back(), "ConvertToBMPFile 5 352x288 0x32595559 /tmp/x.bmp");
    EXPECT_TRUE(p.Resize(640, 480));
    EXPECT_EQ(port.Calls("Resize").back(), "Resize 640x480");
    EXPECT_TRUE(p.Refresh());
    EXPECT_FALSE(p.AddRenderWnd(FakeWindow()));
    EXPECT_FALSE(p.RemoveRenderWnd(FakeWindow()));
    for (bool ok : {p.ShowPicture("x"), p.ShowTopLeftText("t", 0), p.ShowBottomLeftText("w", 0),
                    p.ShowBottomRightText("r"), p.ShowMiddleText("m")})
        EXPECT_TRUE(ok);
    int64_t time = 0;
    EXPECT_FALSE(p.GetPlayFrameTime(&time));
    port.Set([](FakePort &f) { f.shownTime = 99; });
    EXPECT_TRUE(p.GetPlayFrameTime(&time));
    EXPECT_EQ(time, 99);
    uint8_t block[kOverlaySettingsSize];
    // The product is cut to a byte: for index 527, 3689 becomes 105. This gives a pattern in which
    // a shifted or shortened copy would show.
    for (size_t i = 0; i < sizeof block; ++i)
        block[i] = uint8_t(i * 7);
    EXPECT_FALSE(p.SetOverlaySettings(nullptr));
    EXPECT_EQ(p.OverlaySettings(), nullptr);
    EXPECT_TRUE(p.SetOverlaySettings(block));
    // Changing the caller's block afterwards shows that the player holds a copy: its first byte is
    // still 0.
    block[0] = 1;
    EXPECT_EQ(p.OverlaySettings()[0], 0);
    EXPECT_EQ(p.OverlaySettings()[527], uint8_t(527 * 7));
    p.Close();
}

TEST_F(Player, APausedPlayerRepublishesItsPictureToANewObserver)
{
    CQOZ_PlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    p.Control(PLAY_CMD_PLAY, 0, 0);
    port.Set([](FakePort &f) {
        f.picture = "paused picture bytes";
        f.pictureInfo = _media_picture_info{352, 240, PictureTime(777), 0x32595559};
    });
    // The recorders are declared after the player and so destroyed before it, which lets their
    // destructors detach while the player still exists.
    PictureRecorder first, second, third;
    EXPECT_TRUE(p.AddDecodedFrameObserver(&first)); // playing: nothing republished
    EXPECT_TRUE(first.Seen().empty());
    p.Control(PLAY_CMD_PAUSE, 0, 0);
    // Adding the second observer publishes the paused picture to all observers, so the first one,
    // which had seen nothing so far, gets it too.
    EXPECT_TRUE(p.AddDecodedFrameObserver(&second));
    for (PictureRecorder *r : {&first, &second}) {
        std::vector<SeenPicture> seen = r->Seen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].bytes, "paused picture bytes");
        EXPECT_EQ(seen[0].kind, 2u);
        EXPECT_EQ(seen[0].streamId, stream);
        EXPECT_EQ(seen[0].width, 352);
        EXPECT_EQ(seen[0].height, 240);
        EXPECT_EQ(seen[0].format, 0x32595559u);
        EXPECT_EQ(seen[0].time, PictureTime(777));
        // This picture was fetched from the port and did not come through the display callback, so
        // it has no frame number and reports 0.
        EXPECT_EQ(seen[0].frameNumber, 0u);
    }
    // A null observer while paused is refused; while playing answered true.
    EXPECT_FALSE(p.AddDecodedFrameObserver(nullptr));
    // A picture that grew between the size and the copy is not published.
    port.Set([](FakePort &f) { f.growPictureTo = "a larger picture than before"; });
    // The size is asked for first and the bytes are copied afterwards. When the picture no longer
    // fits that size, nothing is published, but the observer is still added and the answer is
    // true.
    EXPECT_TRUE(p.AddDecodedFrameObserver(&third));
    EXPECT_TRUE(third.Seen().empty());
    EXPECT_EQ(first.Seen().size(), 1u);
    // The second PAUSE resumes play. There is then nothing to republish, and the null observer is
    // answered with true.
    p.Control(PLAY_CMD_PAUSE, 0, 0);
    EXPECT_TRUE(p.AddDecodedFrameObserver(nullptr));
    p.Close();
}

} // namespace

namespace {

TEST(DecodeFrameData, BorrowsOrOwnsItsBytesAndCountsReferences)
{
    std::string bytes = "decoded picture bytes";
    // With false the record just points at the caller's bytes, so they have to outlive it.
    CDecodeFrameData borrowed(bytes.data(), unsigned(bytes.size()), false);
    EXPECT_EQ(borrowed.Bytes(), bytes.data());
    EXPECT_EQ(borrowed.GetLength(), bytes.size());
    EXPECT_EQ(borrowed.kind, 0u);
    EXPECT_EQ(borrowed.FrameNumber(), 0u);
    EXPECT_EQ(borrowed.secondTime, 0);

    // An owning record keeps its own copy and goes with its last reference
    // (a leak or a double free shows under ASan).
    auto *owned = new CDecodeFrameData(bytes.data(), unsigned(bytes.size()), true);
    EXPECT_NE(owned->Bytes(), bytes.data());
    // The count starts at 0 and not at 1, so whoever creates a record has to take the first
    // reference itself.
    EXPECT_EQ(owned->AddRef(), 1);
    EXPECT_EQ(owned->AddRef(), 2);
    // Changing the source after the construction shows that the owning record reads from its own
    // copy.
    bytes[0] = 'X';
    EXPECT_EQ(std::string(owned->Bytes(), owned->GetLength()), "decoded picture bytes");
    EXPECT_EQ(owned->Release(), 1);
    // The release that answers 0 also deletes the record, so the pointer must not be used after
    // this line.
    EXPECT_EQ(owned->Release(), 0);
}

} // namespace

} // namespace player_test
