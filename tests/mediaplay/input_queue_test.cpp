// The input queues: checks, classes, budgets, key-frame waits, pending
// pictures, immediate delivery and write reports, stepped by hand.
#include "decode_support.h"
#include "mediaplay/decode/encode_data_manager.h"
#include "play_fakes.h"

#include <gtest/gtest.h>

#include <memory>

namespace input_queue_test {

using namespace decodetest;

namespace {

constexpr int kPort = 7;

// Gives each test a fresh recording control and manager. The fixture starts no decode threads, so
// packets stay queued until a test calls DecodeStep or Drain, and the counts in between are exact.
class InputQueue : public ::testing::Test {
protected:
    bool Input(int port, const Bytes &frame)
    {
        return manager.InputData(port, reinterpret_cast<const char *>(frame.data()), unsigned(frame.size()));
    }
    bool Input(const frame_spec &f, int port = kPort) { return Input(port, BuildFrame(f)); }
    // A key frame of width x height whose copy is copyLength bytes.
    static frame_spec Key(size_t copyLength, uint16_t width = 352, uint16_t height = 288)
    {
        frame_spec f;
        f.key = true;
        f.ext = VideoExt(width, height, VIDEO_FORMAT_H264);
        // The video extension is 12 bytes of the copy, so Key(100) has 88 bytes of payload.
        // copyLength must be at least 12, or the subtraction wraps.
        f.payload.assign(copyLength - 12, 0x21);
        return f;
    }
    static frame_spec NonKey(size_t copyLength, uint8_t kind = SHFL_MEDIA_VIDEO)
    {
        frame_spec f;
        f.kind = kind;
        // There is no extension here, so the copy is the payload alone.
        f.payload.assign(copyLength, 0x22);
        return f;
    }
    // Sound carries the key flag because its extension goes with that flag. The copy is payload +
    // 12 bytes, so Audio(80) counts as 92.
    static frame_spec Audio(size_t payload)
    {
        frame_spec f;
        f.kind = SHFL_MEDIA_AUDIO;
        f.key = true;
        f.ext = AudioExt(1);
        f.payload.assign(payload, 0x55);
        return f;
    }
    CEncodeDataManager::port_state State(int port = kPort) { return manager.PortStateForTest(port); }
    // A failed ASSERT returns from this helper only; the test is marked as failed but runs on.
    void Open(int mode, int port = kPort) { ASSERT_TRUE(manager.SetStreamOpenMode(port, mode)); }
    // Steps until nothing is left to do (bounded).
    void Drain()
    {
        // DecodeStep returns true when it could not get further, also when a picture is still
        // refused, so Drain can end with a picture pending. The limit keeps a step that never says
        // so from hanging the test.
        for (int i = 0; i < 1000 && !manager.DecodeStep(); ++i) {
        }
    }

    // On the heap: see RecordingPlayCtrl.
    std::unique_ptr<RecordingPlayCtrl> heldControl = std::make_unique<RecordingPlayCtrl>();
    // Members are destroyed in reverse order, so the manager goes before the control it points to.
    RecordingPlayCtrl &control = *heldControl;
    CEncodeDataManager manager{&control};
};

} // namespace

// A damaged frame is answered with true, as if taken, unlike a frame refused for lack of room. The
// drop shows only in the one assert and in the unchanged queue.
TEST_F(InputQueue, MalformedFramesAreTakenAndDropped)
{
    Open(STREAM_MODE_FILE);
    Bytes good = BuildFrame(Key(100));
    // One byte less than the 68-byte header.
    Bytes shortFrame(good.begin(), good.begin() + 67);
    Bytes otherMagic = good;
    otherMagic[0] = 'X';
    // The header still states the full payload, which now ends one byte behind the buffer.
    Bytes pastEnd(good.begin(), good.end() - 1);
    frame_spec noExt = Key(100);
    noExt.ext.clear();
    frame_spec audioNoExt = Audio(50);
    audioNoExt.ext.clear();
    frame_spec oddExt = Key(100);
    oddExt.ext.resize(5);
    struct Case {
        const char *name;
        Bytes frame;
    } cases[] = {
        {"67 bytes", shortFrame},
        {"another magic", otherMagic},
        {"payload past the end", pastEnd},
        {"key frame without its extension", BuildFrame(noExt)},
        {"audio without its extension", BuildFrame(audioNoExt)},
        {"key frame with a 5-byte extension", BuildFrame(oddExt)},
    };
    for (const Case &c : cases) {
        // A new counter in each pass makes the expected count 1 per case.
        AssertCounter asserts;
        EXPECT_TRUE(Input(kPort, c.frame)) << c.name;
        EXPECT_EQ(asserts.count, 1) << c.name;
        EXPECT_EQ(State().packets, 0u) << c.name;
        EXPECT_EQ(State().queuedBytes, 0) << c.name;
    }
    AssertCounter asserts;
    EXPECT_TRUE(manager.InputData(kPort, nullptr, 100));
    EXPECT_EQ(asserts.count, 1);
    // The whole frame is exactly long enough.
    EXPECT_TRUE(Input(kPort, good));
    EXPECT_EQ(State().packets, 1u);

    // The extension goes with the key flag: a breach that leaves the frame
    // usable is reported and the frame queued.
    struct Usable {
        const char *name;
        frame_spec frame;
        int reports;
    };
    frame_spec audioNoKey = Audio(20);
    audioNoKey.key = false;
    frame_spec emptyAudio = Audio(0);
    // The 12 bytes are all extension, so the payload is empty.
    frame_spec emptyKey = Key(12);
    Usable usable[] = {
        {"audio without key flag", audioNoKey, 1},
        {"empty audio with its extension", emptyAudio, 0},
        {"empty key frame with its extension", emptyKey, 0},
    };
    for (const Usable &u : usable) {
        AssertCounter reports;
        // Nothing is decoded in this test, so packets pile up and each case is measured against
        // the count before it.
        const size_t before = State().packets;
        EXPECT_TRUE(Input(u.frame)) << u.name;
        EXPECT_EQ(reports.count, u.reports) << u.name;
        EXPECT_EQ(State().packets, before + 1) << u.name;
    }
}

TEST_F(InputQueue, UnknownPortsAndKinds)
{
    // No stream record: dropped as taken.
    EXPECT_TRUE(Input(Key(100), 99));
    // Input for a port that was never opened must not create a record for it.
    EXPECT_FALSE(State(99).exists);
    Open(STREAM_MODE_FILE);
    int mode = 0;
    EXPECT_TRUE(manager.GetStreamOpenMode(kPort, &mode));
    EXPECT_EQ(mode, STREAM_MODE_FILE);
    EXPECT_FALSE(manager.GetStreamOpenMode(99, &mode));
    EXPECT_FALSE(manager.SetBufferBudget(99, 1000, false));
    EXPECT_FALSE(manager.SetStreamOpenMode(kPort, STREAM_MODE_REALTIME)); // already has a decode engine
    // Class 0 (media kinds other than 0 to 4 and 9) is refused.
    for (uint8_t kind : {5, 8, 10, 255}) {
        AssertCounter asserts;
        frame_spec f = NonKey(10, kind);
        // False tells a refused kind from a malformed frame, which gets true. The port is also
        // still waiting for a key frame, and a video frame dropped for that reason gets true as
        // well.
        EXPECT_FALSE(Input(f)) << int(kind);
        EXPECT_EQ(asserts.count, 1);
    }
    EXPECT_EQ(State().packets, 0u);
}

TEST_F(InputQueue, NonKeyFramesWaitForAKeyFrame)
{
    // A newly opened port starts out waiting. The three non-key video frames below have payload
    // and are dropped, though Input returns true for each.
    Open(STREAM_MODE_FILE);
    EXPECT_TRUE(State().waitForKeyFrame);
    EXPECT_TRUE(Input(NonKey(100)));
    EXPECT_TRUE(Input(NonKey(100, SHFL_MEDIA_VIDEO_SHOW_NOW)));
    EXPECT_TRUE(Input(NonKey(100, SHFL_MEDIA_VIDEO_NO_SHOW)));
    EXPECT_EQ(State().packets, 0u);
    // Frames without payload, sound and end markers do not wait; bytes
    // behind an empty payload are not copied.
    frame_spec empty = NonKey(0);
    // The 30 bytes lie behind the payload in the input buffer and must not show up in queuedBytes.
    empty.extra = 30;
    EXPECT_TRUE(Input(empty));
    EXPECT_TRUE(Input(Audio(80)));
    EXPECT_TRUE(Input(NonKey(0, SHFL_MEDIA_END)));
    EXPECT_EQ(State().packets, 3u);
    // Only the sound has a copy: 80 + 12 = 92. The empty frame and the end marker add a packet
    // each but no bytes.
    EXPECT_EQ(State().queuedBytes, 92);
    EXPECT_TRUE(Input(Key(100)));
    EXPECT_FALSE(State().waitForKeyFrame);
    EXPECT_TRUE(Input(NonKey(100)));
    EXPECT_EQ(State().packets, 5u);
    // The key frame and the non-key frame after it add 100 each to the 92.
    EXPECT_EQ(State().queuedBytes, 292);

    // Clearing is passed on to the control once and puts the port back to waiting, so the next
    // non-key frame is dropped again until a key frame comes.
    EXPECT_TRUE(manager.ClearBufferData(kPort));
    EXPECT_EQ(control.Get(control.clears, kPort), 1);
    auto s = State();
    EXPECT_EQ(s.packets, 0u);
    EXPECT_EQ(s.queuedBytes, 0);
    EXPECT_TRUE(s.waitForKeyFrame);
    EXPECT_TRUE(Input(NonKey(100)));
    EXPECT_EQ(State().packets, 0u);
    EXPECT_TRUE(Input(Key(100)));
    EXPECT_EQ(State().packets, 1u);
}

TEST_F(InputQueue, AutomaticBudgetFollowsKeyFrames)
{
    Open(STREAM_MODE_FILE);
    // The budget before any key frame has given a picture size.
    EXPECT_EQ(State().budget, 51200);
    // Fits only because the key frame itself raises the budget.
    ASSERT_TRUE(Input(NonKey(0)));
    // The empty frame queued above matters: a port with nothing queued takes a frame of any size,
    // which would hide whether the budget was raised. The copy is 59932 bytes, more than 51200,
    // and fits only in the new budget of 704 x 576 x 2 = 811008.
    frame_spec big = Key(60000 - 68, 704, 576);
    ASSERT_EQ(BuildFrame(big).size(), 60000u);
    EXPECT_TRUE(Input(big));
    EXPECT_EQ(State().budget, 811008);
    EXPECT_EQ(State().queuedBytes, 60000 - 68);
    // The budget is width x height x 2 with a cap of 102400000, and it can also go down, as 1 x 1
    // gives 2. 65535 x 65535 x 2 is 8589672450, too much for 32 bits. 7155 squared x 2 is
    // 102388050, and 7156 squared x 2 is 102416672, over the cap.
    struct Case {
        uint16_t width, height;
        int32_t budget;
    } cases[] = {
        {0, 0, 811008},           // a zero size keeps the budget
        {352, 0, 811008},
        {1, 1, 2},
        {65535, 65535, 102400000}, // computed in 64 bits, capped
        {7155, 7155, 102388050},   // just below the cap
        {7156, 7156, 102400000},
    };
    for (const Case &c : cases) {
        frame_spec f = Key(20, c.width, c.height);
        // Sets the value it already has, so each row starts from the budget the row before left,
        // with the automatic mode on. The answer of Input is not checked, since the bytes queued
        // above exceed a budget of 2; only the budget counts here.
        manager.SetBufferBudget(kPort, State().budget, true);
        Input(f);
        EXPECT_EQ(State().budget, c.budget) << c.width << " x " << c.height;
    }
    // A fixed budget stays.
    manager.SetBufferBudget(kPort, 1 << 30, false);
    Input(Key(20, 704, 576));
    EXPECT_EQ(State().budget, 1 << 30);
    EXPECT_FALSE(State().automaticBudget);
}

TEST_F(InputQueue, FileModeRefusesUntilRoomIsFreed)
{
    Open(STREAM_MODE_FILE);
    manager.SetBufferBudget(kPort, 1000, false);
    // 400 + 599 = 999, which leaves room for exactly one byte.
    ASSERT_TRUE(Input(Key(400)));
    ASSERT_TRUE(Input(NonKey(599)));
    EXPECT_FALSE(Input(NonKey(2))); // 1001
    EXPECT_TRUE(Input(NonKey(1)));  // exactly 1000
    EXPECT_FALSE(Input(NonKey(1)));
    // At a full budget key frames and sound are refused like any other frame that has bytes to
    // copy.
    EXPECT_FALSE(Input(Key(13)));
    EXPECT_FALSE(Input(Audio(1)));
    EXPECT_EQ(State().packets, 3u);
    // In file mode a refusal loses nothing, as the caller can offer the frame again: the port does
    // not go back to waiting and the control is not told of a full buffer.
    EXPECT_FALSE(State().waitForKeyFrame);
    EXPECT_EQ(control.Get(control.bufferFull, kPort), 0);
    // A decode step frees the key frame's bytes.
    EXPECT_FALSE(manager.DecodeStep());
    EXPECT_EQ(State().queuedBytes, 600);
    EXPECT_TRUE(Input(NonKey(400)));
    EXPECT_FALSE(Input(NonKey(1)));
    Drain();
    EXPECT_EQ(State().queuedBytes, 0);
    // The four accepted frames, of 400, 599, 1 and 400 bytes; the refused ones left nothing
    // behind.
    EXPECT_EQ(control.Count(kPort), 4u);
}

// A frame over the whole budget could never fit, so an empty port takes it rather than refusing it
// forever. Once it is queued even one more byte is refused, and after draining the same holds for
// sound.
TEST_F(InputQueue, FrameLargerThanTheBudgetGoesToAnEmptyPort)
{
    Open(STREAM_MODE_FILE);
    manager.SetBufferBudget(kPort, 1000, false);
    AssertCounter asserts;
    EXPECT_TRUE(Input(Key(5000)));
    EXPECT_EQ(asserts.count, 1); // reported, still taken
    EXPECT_FALSE(Input(Key(5000)));
    EXPECT_FALSE(Input(NonKey(1)));
    Drain();
    EXPECT_TRUE(Input(Audio(3000)));
    EXPECT_FALSE(Input(Audio(10)));
}

TEST_F(InputQueue, RealtimeOverflowWaitsForTheNextKeyFrame)
{
    Open(STREAM_MODE_REALTIME);
    manager.SetBufferBudget(kPort, 1000, false);
    ASSERT_TRUE(Input(Key(400)));
    // 400 + 700 is over 1000. Unlike in file mode the refusal is reported to the control and the
    // port waits for a key frame, because later frames may build on the lost one.
    EXPECT_FALSE(Input(NonKey(700)));
    EXPECT_EQ(control.Get(control.bufferFull, kPort), 1);
    EXPECT_TRUE(State().waitForKeyFrame);
    EXPECT_TRUE(Input(NonKey(10))); // dropped, though it would fit
    EXPECT_EQ(State().packets, 1u);
    // A key frame that does not fit is refused and reported too, and the wait goes on: 400 + 700
    // is again over 1000.
    EXPECT_FALSE(Input(Key(700)));
    EXPECT_EQ(control.Get(control.bufferFull, kPort), 2);
    Drain();
    // With the queue empty the same key frame fits and ends the wait; the small frame behind it is
    // queued and no longer dropped.
    EXPECT_TRUE(Input(Key(700)));
    EXPECT_FALSE(State().waitForKeyFrame);
    EXPECT_TRUE(Input(NonKey(10)));
    EXPECT_EQ(State().packets, 2u);
}

TEST_F(InputQueue, AudioOverBudgetIsRefusedInEveryMode)
{
    for (int mode : {STREAM_MODE_REALTIME, STREAM_MODE_FILE, STREAM_MODE_AUDIO}) {
        // Each mode gets a port of its own, so no bytes are left over from the mode before.
        const int port = 20 + mode;
        Open(mode, port);
        manager.SetBufferBudget(port, 500, false);
        ASSERT_TRUE(Input(Audio(300), port)); // copy 312
        const bool waiting = State(port).waitForKeyFrame;
        // 176 + 12 = 188 fills the budget exactly: 312 + 188 = 500. One more byte of sound would
        // need 13.
        EXPECT_TRUE(Input(Audio(176), port)); // 500
        EXPECT_FALSE(Input(Audio(1), port)) << mode;
        // Refused sound leaves the wait as it was and is not reported as a full buffer, even in
        // realtime mode, where refused video does both.
        EXPECT_EQ(State(port).waitForKeyFrame, waiting) << mode;
        EXPECT_EQ(control.Get(control.bufferFull, port), 0) << mode;
    }
}

TEST_F(InputQueue, RefusingControlHoldsBackOnlyItsPort)
{
    const int other = kPort + 1;
    Open(STREAM_MODE_FILE);
    Open(STREAM_MODE_FILE, other);
    // The control now turns down pictures for kPort only, while both ports get the same four
    // numbered frames.
    control.Refuse(kPort, true);
    for (int port : {kPort, other}) {
        frame_spec key = Key(100);
        key.number = 1;
        ASSERT_TRUE(Input(key, port));
        for (uint32_t n = 2; n <= 4; ++n) {
            frame_spec f = NonKey(50);
            f.number = n;
            ASSERT_TRUE(Input(f, port));
        }
    }
    Drain();
    EXPECT_EQ(control.Count(other), 4u);
    EXPECT_EQ(control.Count(kPort), 0u);
    auto s = State();
    // The key frame was decoded, which freed its 100 bytes, and its picture is held for another
    // offer. The three frames of 50 bytes stay queued behind it.
    EXPECT_TRUE(s.pendingPicture);
    EXPECT_EQ(s.packets, 3u); // not decoded while the picture waits
    EXPECT_EQ(s.queuedBytes, 150);
    const int offers = control.Get(control.offers, kPort);
    // True although the picture was offered once more: a refused offer is no progress, which is
    // also what ends Drain here.
    EXPECT_TRUE(manager.DecodeStep()); // offered again, still refused
    EXPECT_EQ(control.Get(control.offers, kPort), offers + 1);

    control.Refuse(kPort, false);
    Drain();
    std::vector<received_picture> got = control.Pictures(kPort);
    ASSERT_EQ(got.size(), 4u);
    // The held picture comes first and the rest follow in input order, none lost or doubled.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(got[i].frameNumber, i + 1);
    EXPECT_FALSE(State().pendingPicture);

    // Clearing releases a waiting picture.
    control.Refuse(kPort, true);
    ASSERT_TRUE(Input(NonKey(50)));
    Drain();
    EXPECT_TRUE(State().pendingPicture);
    manager.ClearBufferData(kPort);
    EXPECT_FALSE(State().pendingPicture);
}

TEST_F(InputQueue, ShowAndDecodeOnlyFramesBypassTheQueue)
{
    Open(STREAM_MODE_FILE);
    // The rows are fed in this order and the pictures are compared by index, so the test also
    // fixes the order. delivered marks a picture that reached the control without an offer to its
    // queue.
    struct Case {
        uint8_t kind;
        bool key;
        bool delivered;
        int32_t picture;
    } cases[] = {
        {SHFL_MEDIA_VIDEO, true, false, PICTURE_VIDEO_ERROR}, // the key frame that ends the wait
        {SHFL_MEDIA_VIDEO_SHOW_NOW, false, true, PICTURE_VIDEO_ERROR},
        {SHFL_MEDIA_VIDEO_SHOW_NOW, true, true, PICTURE_VIDEO_ERROR},
        {SHFL_MEDIA_VIDEO_NO_SHOW, false, true, PICTURE_VIDEO_EMPTY},
        {SHFL_MEDIA_VIDEO_NO_SHOW, true, true, PICTURE_VIDEO_EMPTY},
    };
    for (const Case &c : cases) {
        frame_spec f = c.key ? Key(100) : NonKey(100, c.kind);
        // Key() makes a plain video frame, so the kind of the row is set afterwards for key and
        // non-key frames alike.
        f.kind = c.kind;
        ASSERT_TRUE(Input(f));
    }
    Drain();
    EXPECT_EQ(control.Get(control.offers, kPort), 1); // only the key frame went through the queue
    std::vector<received_picture> got = control.Pictures(kPort);
    ASSERT_EQ(got.size(), 5u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].delivered, cases[i].delivered) << i;
        EXPECT_EQ(got[i].kind, cases[i].picture) << i;
    }
}

TEST_F(InputQueue, MarkersBecomeEmptyAndEndPictures)
{
    Open(STREAM_MODE_FILE);
    // None of these frames has a payload, so they pass although the port still waits for a key
    // frame.
    for (uint8_t kind : {SHFL_MEDIA_END, SHFL_MEDIA_END_ALT, SHFL_MEDIA_VIDEO, SHFL_MEDIA_AUDIO,
                         SHFL_MEDIA_VIDEO_NO_SHOW}) {
        frame_spec f = NonKey(0, kind);
        // Sound keeps its key flag here but has no extension; with an empty payload it is still
        // taken.
        f.key = kind == SHFL_MEDIA_AUDIO;
        ASSERT_TRUE(Input(f));
    }
    Drain();
    std::vector<int32_t> kinds;
    for (const received_picture &p : control.Pictures(kPort))
        kinds.push_back(p.kind);
    const std::vector<int32_t> want = {PICTURE_STREAM_END, PICTURE_STREAM_END, PICTURE_VIDEO_EMPTY,
                                       PICTURE_AUDIO_EMPTY, PICTURE_VIDEO_EMPTY};
    EXPECT_EQ(kinds, want);
}

namespace {

// Plain values copied out of the callback's pointers, so they can be compared after the queue is
// drained.
struct write_report {
    int port;
    bool hasData;
    int32_t length;
    uint32_t frameNumber;
    int audio;
    int64_t time;
    int code;
};
// A global because the callback is a plain function. Its address is also the user pointer, so the
// callback can check that the pointer comes back unchanged.
std::vector<write_report> g_reports;

void OnWrite(int nPort, _media_frame_info *frame, int64_t *time, void *user, int status)
{
    EXPECT_EQ(user, &g_reports);
    g_reports.push_back({nPort, frame->pData != nullptr, frame->nDataLen, frame->nFrameNum, frame->bAudio, *time,
                         status});
}

} // namespace

TEST_F(InputQueue, WriteReportsByStatus)
{
    g_reports.clear();
    auto *engine = new FakeWriteEngine;
    // One status per packet in input order: the frame numbered n below meets status n.
    engine->statuses = {1, 2, 3, 4, 5, 6, 7, 1};
    engine->m_reports->Set(&OnWrite, &g_reports);
    ASSERT_TRUE(manager.AttachWriteEngine(kPort, engine));
    // This one lives on the stack, so a refused attach must leave it to the test.
    FakeWriteEngine second; // not taken over: the port has a record already
    EXPECT_FALSE(manager.AttachWriteEngine(kPort, &second));
    // A payload of 0 gives a frame without extension, and so without any copy; otherwise the copy
    // is payload + 12 bytes. timeA and timeB differ in the reported frames, to show which of them
    // a report carries.
    auto frame = [](uint8_t kind, size_t payload, uint32_t number, uint64_t a, uint64_t b) {
        frame_spec f = kind == SHFL_MEDIA_AUDIO ? Audio(payload) : Key(payload + 12);
        if (payload == 0)
            f = NonKey(0, kind);
        f.number = number;
        f.timeA = a;
        f.timeB = b;
        return f;
    };
    ASSERT_TRUE(Input(frame(SHFL_MEDIA_VIDEO, 88, 1, 1000, 5)));
    ASSERT_TRUE(Input(frame(SHFL_MEDIA_AUDIO, 40, 2, 0, 6)));
    ASSERT_TRUE(Input(frame(SHFL_MEDIA_VIDEO, 10, 3, 1, 1)));
    ASSERT_TRUE(Input(frame(SHFL_MEDIA_AUDIO, 10, 4, 1, 1)));
    ASSERT_TRUE(Input(frame(SHFL_MEDIA_AUDIO, 0, 5, 2000, 7)));
    ASSERT_TRUE(Input(frame(SHFL_MEDIA_END, 0, 6, 3000, 8)));
    // Counts from here through Drain, where the status of the last frame is met.
    AssertCounter asserts;
    ASSERT_TRUE(Input(frame(SHFL_MEDIA_VIDEO, 10, 7, 1, 1))); // status 7: a failed check
    Drain();
    EXPECT_EQ(asserts.count, 1);
    // All seven packets reach the engine, also those whose status leads to no report.
    std::vector<uint32_t> classes = {PACKET_VIDEO_I, PACKET_AUDIO, PACKET_VIDEO_I, PACKET_AUDIO,
                                     PACKET_AUDIO_EMPTY, PACKET_STREAM_END, PACKET_VIDEO_I};
    EXPECT_EQ(engine->classes, classes);
    ASSERT_EQ(g_reports.size(), 4u);
    // 1: the copy; 2: no data, the copy length; 3 and 4: nothing; 5: a
    // packet without copy; 6: the end entry.
    const write_report want[] = {
        {kPort, true, 100, 1, 0, 1000, 40},
        {kPort, false, 52, 2, 1, 6, 41},
        {kPort, false, 0, 5, 1, 2000, 44},
        {kPort, false, 0, 0xFFFFFFFFu, 1, 3000, 45},
    };
    for (size_t i = 0; i < 4; ++i) {
        const write_report &g = g_reports[i], &w = want[i];
        EXPECT_EQ(std::tie(g.port, g.hasData, g.length, g.frameNumber, g.audio, g.time, g.code),
                  std::tie(w.port, w.hasData, w.length, w.frameNumber, w.audio, w.time, w.code))
            << i;
    }
    // Nothing was decoded: the port only records.
    EXPECT_EQ(control.Count(kPort), 0u);

    // Stopping the record stops the reports and removes the record.
    EXPECT_TRUE(manager.StopDataRecord(kPort));
    // The port existed only for the record, so it is gone afterwards and a second stop finds
    // nothing.
    EXPECT_FALSE(State().exists);
    EXPECT_FALSE(manager.StopDataRecord(kPort));
}

TEST(DecodeThreads, CountFollowsTheProcessors)
{
    // The rows fit twice the processors up to 3, and from 4 on one and a half times, rounded down:
    // 5 gives 7. So 3 and 4 both give 6.
    const std::pair<int, int> table[] = {{1, 2}, {2, 4}, {3, 6}, {4, 6}, {5, 7}, {6, 9}, {8, 12}, {16, 24}};
    for (auto [processors, threads] : table)
        EXPECT_EQ(CEncodeDataManager::DecodeThreadCount(processors), threads) << processors;
    AssertCounter asserts;
    // A count below 1 is reported by an assert and answered like a single processor.
    EXPECT_EQ(CEncodeDataManager::DecodeThreadCount(0), 2);
    EXPECT_EQ(CEncodeDataManager::DecodeThreadCount(-3), 2);
    EXPECT_EQ(asserts.count, 2);

    auto heldControl = std::make_unique<RecordingPlayCtrl>(); // see RecordingPlayCtrl
    RecordingPlayCtrl &control = *heldControl;
    CEncodeDataManager manager(&control);
    ASSERT_TRUE(manager.StartDecodeThreads(4));
    EXPECT_EQ(manager.DecodeThreadsForTest(), 6u);
    // A second start returns true but changes nothing: 8 processors would give 12 threads, yet the
    // 6 remain.
    EXPECT_TRUE(manager.StartDecodeThreads(8)); // already running
    EXPECT_EQ(manager.DecodeThreadsForTest(), 6u);
    manager.StopDecodeThreads();
    EXPECT_EQ(manager.DecodeThreadsForTest(), 0u);
}

} // namespace input_queue_test
