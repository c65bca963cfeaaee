// The read task and the reader over the real storage engine, on disk images
// and a backup folder written by the format tool: frames against the tool's
// ground truth, record merging, the backward and key-frame manners across
// records, and the record-log XML.
#include "avpstore/read_fixture.h"
#include "scripted_store.h"
#include "stream_test_support.h"
#include "streamctrl/hub/event_notify_code.h"
#include "streamctrl/reader/local_disk_stream_in_manager.h"
#include "streamctrl/sources/pb_stream_from_exdisk.h"
#include "streamctrl/reader/read_stream_recby_local.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace store_read_test {

namespace {

using avptest::TruthFrame;

// Runs the read task, the reader and the stream source over the real storage engine and checks the
// result against the format tool's list of frames. Each test calls Open first, which builds a
// scenario, opens a copy of it and binds a new node GUID to each wanted channel; playback then
// goes by m_nodes, not by channel GUID. Frames are compared by SHA in order, with the stamped head
// fields cleared. CountingExports records calls in seconds from kTen, the zero point of every
// window here.
const uint32_t kTen = 1709632800; // 2024-03-05 10:00:00 UTC
// The front channel is played from backup_2ch and disk_2ch, the yard from disk_2ch, the hall and
// the gate from reader_records.json.
const char kFront[] = "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}";
const char kYard[] = "{A1B2C3D4-0001-4002-8003-000000000002}";
const char kHall[] = "{5EC0C0DE-0000-4000-8000-000000000003}";
const char kGate[] = "{5EC0C0DE-0000-4000-8000-000000000004}";

// The exports, with the record openings and positioning calls counted.
class CountingExports : public CAvpStoreCalls {
public:
    std::vector<std::string> calls;
    avp_task_handle CreatePlayback(const record_log_item *r, int stream, uint32_t start, uint32_t end) override
    {
        // Both times are unsigned, so a start before kTen would print as a huge number. The
        // expected lines begin at 0 or later because the read task opens records, not the wider
        // window asked for.
        calls.push_back("CreatePlayback " + std::to_string(start - kTen) + "-" + std::to_string(end - kTen));
        return CAvpStoreCalls::CreatePlayback(r, stream, start, end);
    }
    // Rewind, Keyframe and PreviousKeyframe are recorded. The forward Playback call is not
    // overridden, so it leaves no line in calls.
    bool Rewind(avp_task_handle task, const FILETIME *t) override
    {
        calls.push_back("Rewind " + Rel(t));
        return CAvpStoreCalls::Rewind(task, t);
    }
    bool Keyframe(avp_task_handle task, const FILETIME *t) override
    {
        calls.push_back("Keyframe " + Rel(t));
        return CAvpStoreCalls::Keyframe(task, t);
    }
    bool PreviousKeyframe(avp_task_handle task, const FILETIME *t) override
    {
        calls.push_back("PreviousKeyframe " + Rel(t));
        return CAvpStoreCalls::PreviousKeyframe(task, t);
    }

private:
    static std::string Rel(const FILETIME *t) { return std::to_string(CTimeValue::FromFileTime(*t).Seconds() - kTen); }
};

// A frame as the read task handed it out, with the two stamped head fields
// and the bytes as stored (the stamps put back to the tool's zeros).
struct Played {
    uint32_t number = 0;
    uint8_t type = 0;
    std::string stored;
    // Reads the stored bytes, where the stamped fields are zero again; number and type keep the
    // values that were handed out.
    const _shfl_frame_head &Head() const { return *reinterpret_cast<const _shfl_frame_head *>(stored.data()); }
    uint8_t MediaKind() const { return uint8_t(stored[SHFL_HEAD_SIZE]); }
};

class StoreRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
        ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
    }
    // Runs after the test body has returned, so the streams and readers local to a test are gone
    // before the engine quits.
    void TearDown() override { AVPSTORE_Quit(); }

    // Builds and opens a scenario; binds a new node GUID to each disk channel.
    void Open(const std::string &scenario, const std::vector<const char *> &channels)
    {
        std::string fixture = avptest::MakeTruthFixture(scenario, m_truth);
        ASSERT_FALSE(fixture.empty());
        // The engine works on a copy in the test's own folder, so the built fixture stays as it
        // was.
        std::string path = avptest::CopyFixture(fixture, m_tmp);
        char *xml = nullptr;
        avp_dir_handle dir = AVPSTORE_AddPlayBackDir(path.c_str(), &xml);
        ASSERT_NE(dir, 0u);
        for (const char *c : channels) {
            // The nodes are kept in the order of the channels list, so m_nodes[0] is the first
            // channel asked for.
            GUID disk = StringToGuid(c), node;
            CreateGuid(&node);
            ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(dir, &node, &disk));
            m_nodes.push_back(node);
        }
    }
    std::vector<TruthFrame> Truth(const char *channel)
    {
        std::vector<TruthFrame> out;
        // Joins sections 0 to 7 in order. Tests that need only the first section ask m_truth.Of
        // directly with 0.
        for (uint32_t section = 0; section < 8; ++section)
            for (const TruthFrame &f : m_truth.Of(channel, section))
                out.push_back(f);
        return out;
    }
    // Plays to the end, acknowledging every frame as it comes.
    std::vector<Played> PlayAll(CReadStream_From_RecbyLocal &s)
    {
        std::vector<Played> out;
        // Restarted at each frame, so the 30 seconds limit one gap between frames and not the
        // whole playback.
        auto idleSince = std::chrono::steady_clock::now();
        for (;;) {
            CFrameDataEx *frame = nullptr;
            int n = s.GetNextFrame(&frame);
            // GetNextFrame gives 0 at the end of the playback, a negative value while no frame is
            // ready, and a positive one with a frame.
            if (n == 0)
                return out;
            if (n < 0) {
                if (std::chrono::steady_clock::now() - idleSince > std::chrono::seconds(30)) {
                    ADD_FAILURE() << "playback stalled after " << out.size() << " frames";
                    return out;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            idleSince = std::chrono::steady_clock::now();
            Played p;
            auto *block = static_cast<CMemBlock *>(frame->GetData());
            CMemPoolManager *pool = CMemPoolManager::Instance();
            // The frame may be spread over several nodes, so its bytes are copied out through the
            // pool into one run.
            p.stored.resize(size_t(pool->GetMemBlockLength(block)));
            pool->CopyMemBlock(block, 0, p.stored.data(), uint32_t(p.stored.size()));
            p.number = frame->Head()->frameNumber;
            p.type = frame->Head()->frameType;
            // The truth was hashed with zeros at byte 6 and bytes 36 to 39. If the stamps stayed
            // in the copy, no SHA would match.
            p.stored[6] = 0;
            std::memset(p.stored.data() + 36, 0, 4);
            s.AckFrame(p.number);
            // The frame belongs to the caller once handed out; what is needed later was copied
            // into p.
            delete frame;
            out.push_back(p);
        }
    }
    // Opens a playback of the first node over the window and plays it out.
    std::vector<Played> PlayWindow(uint32_t start, uint32_t end, uint32_t mode)
    {
        CReadStream_From_RecbyLocal s(&m_calls);
        s.Init(READ_TASK_PLAYBACK, start, end, 0xFFFFFFFF, "", 1);
        if (s.OpenPlayback(1, &m_nodes[0], mode) != READ_RESULT_OPENED) {
            // Records a failure and returns no frames, so the caller's comparison with the truth
            // fails as well.
            ADD_FAILURE() << "playback did not open";
            return {};
        }
        std::vector<Played> played = PlayAll(s);
        s.Stop();
        return played;
    }
    std::vector<std::string> Shas(const std::vector<Played> &played)
    {
        std::vector<std::string> out;
        // The order is kept, so comparing two lists checks the sequence and the count as well as
        // the bytes.
        for (const Played &p : played)
            out.push_back(avptest::Sha256(p.stored));
        return out;
    }

    kivotest::TempDir m_tmp;
    avptest::Truth m_truth;
    std::vector<GUID> m_nodes;
    CountingExports m_calls;
    streamtest::AssertionSink m_asserts;
};

// Two records [30, 32] and [32, 34] of one channel play as one.
TEST_F(StoreRead, TouchingRecordsPlayAsOneWithEveryFrameOfTheTruth)
{
    Open("scenarios/reader_records.json", {kGate});
    // This search runs without m_calls, so the list checked below holds only what the playback
    // did.
    CReadStream_From_RecbyLocal search;
    search.InitSearch(READ_TASK_RECORD_LOG, kTen, kTen + 60, 0xFFFFFFFF, 0);
    CMarkupSTL xml;
    ASSERT_TRUE(search.SearchRecordLog(&m_nodes[0], &xml));
    const std::string &doc = xml.GetDoc();
    // The log still shows a record starting at 32. The merging happens only in playback, which
    // opens 30-34 in one call.
    EXPECT_NE(doc.find("<start>" + std::to_string(kTen + 32) + "</start>"), std::string::npos) << doc;

    CReadStream_From_RecbyLocal s(&m_calls);
    s.Init(READ_TASK_PLAYBACK, kTen + 25, kTen + 60, 0xFFFFFFFF, "", 1);
    ASSERT_EQ(s.OpenPlayback(1, &m_nodes[0], READ_OPEN_FORWARD), READ_RESULT_OPENED);
    std::vector<Played> played = PlayAll(s);
    EXPECT_EQ(m_calls.calls, std::vector<std::string>{"CreatePlayback 30-34"});
    std::vector<TruthFrame> truth = Truth(kGate);
    // 100 frames for the 4 seconds from 30 to 34, so the truth spans both records.
    ASSERT_EQ(truth.size(), 100u);
    EXPECT_EQ(Shas(played), avptest::ShaOf(truth));
    for (size_t i = 0; i < played.size(); ++i) {
        // The numbers run on from 1 across the border at 32; opening the second record separately
        // could start them again.
        EXPECT_EQ(played[i].number, i + 1);
        EXPECT_EQ(played[i].type, SHFL_FRAME_FROM_READER);
    }
    s.Stop();
}

TEST_F(StoreRead, BackupFolderPlaysEveryFrameOfTheTruth)
{
    Open("backup_2ch", {kFront});
    // The window reaches past the recording on both sides, so nothing is cut from the truth.
    std::vector<Played> played = PlayWindow(kTen - 5, kTen + 30, READ_OPEN_FORWARD);
    std::vector<TruthFrame> truth = Truth(kFront);
    ASSERT_EQ(truth.size(), 150u);
    EXPECT_EQ(Shas(played), avptest::ShaOf(truth));
}

TEST_F(StoreRead, SoundCarriesTheNumberOfTheNextPicture)
{
    Open("disk_2ch", {kYard});
    std::vector<Played> played = PlayWindow(kTen, kTen + 60, READ_OPEN_FORWARD);
    std::vector<TruthFrame> truth = m_truth.Of(kYard, 0);
    EXPECT_EQ(Shas(played), avptest::ShaOf(truth));
    ASSERT_EQ(played.size(), truth.size());
    // The number the next picture will get. Picture, picture, sound, picture must come as 1, 2, 3,
    // 3: the sound takes the 3 in advance and only a picture (kind 0) moves the count on.
    uint32_t next = 1;
    size_t sounds = 0;
    for (size_t i = 0; i < truth.size(); ++i) {
        EXPECT_EQ(played[i].number, next) << i;
        if (truth[i].kind == 0)
            ++next;
        else
            ++sounds;
    }
    // Without a sound frame in the truth the loop above would only check plain counting.
    EXPECT_GT(sounds, 0u);
}

TEST_F(StoreRead, KeyFramePlayDeliversOnlyKeyFrames)
{
    Open("disk_2ch", {kFront});
    CReadStream_From_RecbyLocal s(&m_calls);
    s.Init(READ_TASK_PLAYBACK, kTen, kTen + 60, 0xFFFFFFFF, "", 1);
    ASSERT_EQ(s.OpenPlayback(1, &m_nodes[0], READ_OPEN_FORWARD_KEY), READ_RESULT_OPENED);
    std::vector<Played> played = PlayAll(s);
    std::vector<TruthFrame> keys;
    // The expected list is built from the truth: pictures that are key frames, in stored order.
    for (const TruthFrame &f : m_truth.Of(kFront, 0))
        if (f.kind == 0 && f.key)
            keys.push_back(f);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(Shas(played), avptest::ShaOf(keys));
    // The record is opened first and then switched to key frames at its own start.
    EXPECT_EQ(m_calls.calls, (std::vector<std::string>{"CreatePlayback 0-4", "Keyframe 0"}));
    s.Stop();
}

TEST_F(StoreRead, EmptyWindowOpensNothing)
{
    Open("disk_2ch", {kFront});
    CReadStream_From_RecbyLocal s(&m_calls);
    s.Init(READ_TASK_PLAYBACK, kTen + 300, kTen + 360, 0xFFFFFFFF, "", 1);
    // No record lies 300 seconds after kTen. The open fails without creating a playback: the kind
    // is set, but the task handle is 0 and no call was recorded.
    EXPECT_EQ(s.OpenPlayback(1, &m_nodes[0], READ_OPEN_FORWARD), READ_RESULT_FAILED);
    EXPECT_EQ(s.GetKind(), uint32_t(READ_TASK_PLAYBACK));
    EXPECT_EQ(s.Task(), 0u);
    EXPECT_TRUE(m_calls.calls.empty());
}

// Which record (0, 1, 2 at 10:00:00, :10, :20) a frame belongs to.
int RecordOf(const Played &p)
{
    uint32_t seconds = uint32_t(CTimeValue::FromFileTime(p.Head().frameTime).Seconds());
    // Integer division by the 10 second spacing: a frame at 10:00:21 gives 21 / 10 = 2, one at
    // 10:00:11 gives 1.
    return int((seconds - kTen) / 10);
}

TEST_F(StoreRead, BackwardPlayGoesFromTheLatestRecordToTheOneBefore)
{
    Open("scenarios/reader_records.json", {kHall});
    CReadStream_From_RecbyLocal s(&m_calls);
    s.Init(READ_TASK_PLAYBACK, kTen - 10, kTen + 60, 0xFFFFFFFF, "", 1);
    ASSERT_EQ(s.OpenPlayback(1, &m_nodes[0], READ_OPEN_BACKWARD), READ_RESULT_OPENED);
    std::vector<Played> played = PlayAll(s);
    // Each record is opened whole and then rewound from its end, and the one before follows only
    // when it is done.
    EXPECT_EQ(m_calls.calls, (std::vector<std::string>{"CreatePlayback 20-22", "Rewind 22", "CreatePlayback 10-12",
                                                       "Rewind 12", "CreatePlayback 0-2", "Rewind 2"}));
    // Latest record first, each record's key frames latest first and all there.
    std::vector<int> records;
    // Runs of one record shrink to one entry, so 2, 2, 1, 1, 0 becomes 2, 1, 0. A jump back to an
    // earlier record would show as an extra entry.
    for (const Played &p : played)
        if (records.empty() || records.back() != RecordOf(p))
            records.push_back(RecordOf(p));
    EXPECT_EQ(records, (std::vector<int>{2, 1, 0}));
    std::vector<std::string> keysBack, gotKeys;
    std::vector<TruthFrame> truth = Truth(kHall);
    // Walks the truth from its end, which gives the key frames latest first.
    for (auto it = truth.rbegin(); it != truth.rend(); ++it)
        if (it->kind == 0 && it->key)
            keysBack.push_back(it->sha);
    // Other frames are passed over, as the test makes no claim about them, and a key frame that
    // comes twice in a row counts once.
    for (const std::string &sha : Shas(played))
        if (std::find(keysBack.begin(), keysBack.end(), sha) != keysBack.end() &&
            (gotKeys.empty() || gotKeys.back() != sha))
            gotKeys.push_back(sha);
    EXPECT_EQ(gotKeys, keysBack);
    s.Stop();
}

// On the store, backward key frames come one step at a time: the open shows
// the last key frame of the latest record, each further step the one before.
TEST_F(StoreRead, BackwardKeyFramesStepFromTheEndOfTheLatestRecord)
{
    Open("scenarios/reader_records.json", {kHall});
    CReadStream_From_RecbyLocal s(&m_calls);
    s.Init(READ_TASK_PLAYBACK, kTen - 10, kTen + 60, 0xFFFFFFFF, "", 1);
    ASSERT_EQ(s.OpenPlayback(1, &m_nodes[0], READ_OPEN_BACKWARD_KEY), READ_RESULT_OPENED);
    EXPECT_EQ(s.GetDirection(), uint32_t(READ_DIR_BACKWARD_KEY));
    std::vector<uint64_t> keys; // key frame times of the latest record
    // The latest record begins at 20, so the limit on seconds leaves its key frames only, earliest
    // first.
    for (const TruthFrame &f : Truth(kHall))
        if (f.kind == 0 && f.key && f.seconds >= kTen + 20)
            keys.push_back(f.time);
    ASSERT_EQ(keys.size(), 2u);
    std::vector<uint64_t> times;
    for (int step = 0; step < 2; ++step) {
        CFrameDataEx *frame = nullptr;
        int n = -1;
        // Waits for one frame with a limit on the tries. A 0 means the playback has ended, which
        // must not happen between steps.
        for (int i = 0; i < 30000 && n <= 0; ++i) {
            n = s.GetNextFrame(&frame);
            ASSERT_NE(n, 0) << "ended at step " << step;
            if (n < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GT(n, 0) << "no frame at step " << step;
        uint64_t time = frame->Head()->frameTime;
        times.push_back(time);
        // The count starts again with every step, so each key frame is number 1 and is
        // acknowledged as 1 below.
        EXPECT_EQ(frame->Head()->frameNumber, 1u);
        FILETIME at;
        // Taken before the frame is deleted, because the head goes with it.
        CTimeValue::FromFileTime(frame->Head()->frameTime).ToFileTime(at);
        delete frame;
        s.AckFrame(1);
        // The time of the frame just shown is the starting point for the next step: from keys[1]
        // the task goes to keys[0].
        ASSERT_TRUE(s.PlayReverseKeyFrames(&at, uint32_t(CTimeValue::FromFileTime(at).Seconds())));
    }
    EXPECT_EQ(times, (std::vector<uint64_t>{keys[1], keys[0]}));
    EXPECT_EQ(s.GetDirection(), uint32_t(READ_DIR_BACKWARD_KEY));
    s.Stop();
}

TEST_F(StoreRead, RecordLogXmlOfTheStore)
{
    Open("scenarios/reader_records.json", {kGate});
    CReadStream_From_RecbyLocal s;
    s.InitSearch(READ_TASK_RECORD_LOG, kTen, kTen + 60, 0xFFFFFFFF, 1);
    CMarkupSTL xml;
    ASSERT_TRUE(s.SearchRecordLog(&m_nodes[0], &xml));
    const std::string node = GuidToString(m_nodes[0]);
    // Builds the text expected for one record, taking its size from the engine so that the test
    // need not fix it. The channel is the node GUID, not the one on the disk.
    auto event = [&](uint32_t type, uint32_t start, uint32_t end) {
        uint32_t mib = AVPSTORE_GetChRecordDataLen(&m_nodes[0], type, start, end);
        return "<event>\r\n<type>" + std::to_string(type) + "</type>\r\n<channel>" + node +
               "</channel>\r\n<start>" + std::to_string(start) + "</start>\r\n<end>" + std::to_string(end) +
               "</end>\r\n<dataLen>" + std::to_string(mib) + "</dataLen>\r\n</event>\r\n";
    };
    // The two touching records have types 2 and 8 and stay two events in the log.
    EXPECT_EQ(xml.GetDoc(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root>\r\n" + event(2, kTen + 30, kTen + 32) +
                                event(8, kTen + 32, kTen + 34) + "</root>\r\n");
    // The comparison above would also hold if every size were 0; this asks for at least one real
    // size.
    EXPECT_NE(xml.GetDoc().find("<dataLen>1</dataLen>"), std::string::npos);
}

TEST_F(StoreRead, ReaderReportsAnEmptyWindowAsFailedAndPlaysAfterASeek)
{
    Open("disk_2ch", {kFront});
    CReadStreamFactory_MORLVexa factory;
    CLocalDiskStreamInManager reader;
    streamtest::EventRecorder events;
    streamtest::FrameSinkRecorder sink;
    reader.SetReadStreamFactory(&factory);
    reader.AddObserver(&events);
    reader.AddFrameSink(&sink);
    uint32_t id = reader.CreatePlaybackTask(&m_nodes[0], kTen + 300, kTen + 360, 0xFFFFFFFF, "", 1);
    ASSERT_TRUE(reader.StartTask(id));
    // The loop thread is not started in this test, so each queued step runs only when it is called
    // for here.
    ASSERT_TRUE(reader.RunQueuedTask());
    ASSERT_EQ(events.Events().size(), 1u);
    EXPECT_EQ(events.Events()[0].dwCode, NOTIFY_TASK_FAILED);
    EXPECT_EQ(events.Events()[0].dwValue, AVPSTORE_ERR_NO_RECORD);
    FILETIME t;
    CTimeValue(kTen, 0).ToFileTime(t);
    // The failed task still exists under its id. The seek gives it a window that holds a record
    // and queues it again, and the next RunQueuedTask opens it.
    ASSERT_TRUE(reader.SeekWithMode(id, &t, kTen + 60));
    ASSERT_TRUE(reader.RunQueuedTask());
    EXPECT_EQ(events.Events().back().dwCode, NOTIFY_STREAM_STARTED);
    // Pumped with acknowledgements until the end mark.
    for (int i = 0; i < 100000 && !events.WaitFor(NOTIFY_STREAM_END, id, 0); ++i) {
        if (!reader.PumpFrames())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<streamtest::SunkFrame> f = sink.Frames();
        if (!f.empty() && !f.back().endMark)
            reader.AckFrame(id, f.back().FrameNumber());
    }
    std::vector<streamtest::SunkFrame> frames = sink.Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames.back().endMark);
    // One more than the truth: the sink also receives the end mark.
    EXPECT_EQ(frames.size(), m_truth.Of(kFront, 0).size() + 1);
    EXPECT_TRUE(reader.CloseTask(id));
}

// Two stream ids on one stream source over the reader and the real store:
// each gets its own frames and its own opening and end events.
TEST_F(StoreRead, StreamSourceKeepsTwoStreamsApart)
{
    Open("disk_2ch", {kFront});
    CReadStreamFactory_MORLVexa factory;
    CLocalDiskStreamInManager reader;
    reader.SetReadStreamFactory(&factory);
    CPbStream_From_RecbyLocal source("local", &reader);
    CPlaybackEventSyncObservable observable;
    streamtest::EventRecorder events;
    streamtest::FrameSinkRecorder sink;
    observable.AddObserver(&events);
    source.Attach(&sink, &observable);
    for (uint32_t id : {5u, 6u})
        ASSERT_TRUE(source.OpenPlayback(&m_nodes[0], id, kTen, kTen + 60, 0xFFFFFFFF, 1, 1));
    // Both opened events come from OpenPlayback itself, before either stream is started.
    EXPECT_EQ(events.Codes(), (std::vector<uint32_t>{NOTIFY_STREAM_OPENED, NOTIFY_STREAM_OPENED}));
    source.Start(5);
    source.Start(6);
    for (int i = 0; i < 100000 && !(events.WaitFor(NOTIFY_STREAM_END, 5, 0) && events.WaitFor(NOTIFY_STREAM_END, 6, 0));
         ++i) {
        bool busy = reader.RunQueuedTask();
        // PumpFrames stands first so that it runs in every round; behind busy it would be skipped
        // whenever a queued task had run.
        if (!reader.PumpFrames() && !busy)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (uint32_t id : {5u, 6u}) {
            // Each stream is acknowledged with its own last frame. Through the stream source no
            // end mark reaches the sink, so there is none to leave out, and the counts below equal
            // the truth without one more.
            std::vector<streamtest::SunkFrame> f = sink.Of(int(id));
            if (!f.empty())
                source.AckFrame(id, f.back().FrameNumber());
        }
    }
    // One more round, so that what is still due after the loop's last check is in before the
    // events are compared.
    reader.PumpFrames();
    for (uint32_t id : {5u, 6u}) {
        EXPECT_EQ(sink.Of(int(id)).size(), m_truth.Of(kFront, 0).size()) << id;
        std::vector<uint32_t> codes;
        for (const streamtest::Event &e : events.Events()) {
            if (e.dwId == id)
                codes.push_back(e.dwCode);
            if (e.dwId == id && e.dwCode == NOTIFY_TASK_DONE) {
                EXPECT_EQ(e.dwExtra, NOTIFY_TAG_PLAYBACK);
            }
        }
        // The end comes twice because both streams are still open; they are closed only further
        // down.
        EXPECT_EQ(codes, (std::vector<uint32_t>{NOTIFY_STREAM_OPENED, NOTIFY_TASK_DONE, NOTIFY_STREAM_END,
                                                NOTIFY_STREAM_END}))
            << id;
    }
    // With the counts per id above, this shows that no frame went out under a third id.
    EXPECT_EQ(sink.Count(), 2 * m_truth.Of(kFront, 0).size());
    source.Close(5);
    source.Close(6);
    // The sink and the observable were declared after the source and are destroyed before it, so
    // the source lets go of them while they still exist.
    source.Detach();
    EXPECT_EQ(reader.RunningCount(), 0u);
}

} // namespace

} // namespace store_read_test
