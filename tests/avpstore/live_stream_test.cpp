// Live streams of the recording side: which frames a stream takes, how the
// buffers are thinned within the memory limit and for the pre-record
// window, and how a stream's life shows in its spans and live-stream state.
#include "avpstore/base/avp_parameter.h"
#include "avpstore/record/avp_state_notify.h"
#include "avpstore/engine/read_write_control.h"
#include "avpstore/record/write_log_control.h"
#include "live_fixture.h"
#include "store_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <thread>

#include <list>

namespace live_stream_test {

namespace {

using avptest::FileTimeAtMs;
using avptest::Live;
using avptest::LiveFrame;

const GUID kChannel = StringToGuid("{5A000000-0000-4000-8000-000000000001}");
const GUID kOther = StringToGuid("{5B000000-0000-4000-8000-000000000002}");
const uint32_t kT0 = 1700000000;

class OneDir : public CPlaybackDirCount {
public:
    uint32_t PlaybackDirCount() override { return 1; }
};

class LiveStreams : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAVPParameter::ResetDefaults();
        m_mgr.SetClock([this] { return m_now; });
        m_log.SetClock([this] { return Seconds(); });
        m_mgr.SetStreamBufferLimit(1ull << 30);
        m_mgr.AddControl(GUID_NULL, false);
        m_log.SetEntryTap([this](const GUID &, const write_log_entry &e) {
            static const char *const kinds[] = {"", "start", "stop", "rec-start", "rec-stop"};
            std::lock_guard<std::mutex> g(m_entryLock);
            m_entries.push_back(std::string(kinds[e.kind]) + " " + std::to_string(e.type) + " +" +
                                std::to_string(e.time - kT0));
        });
    }
    // The span entries queued for the disk, as "start 3 +0".
    std::vector<std::string> Entries()
    {
        std::lock_guard<std::mutex> g(m_entryLock);
        return m_entries;
    }
    void TearDown() override { m_mgr.Stop(); }

    uint32_t Seconds() const { return static_cast<uint32_t>((m_now - kFileTimeOf1970) / kFileTimeUnitsPerSecond); }
    void Feed(uint32_t stream, Live kind, uint32_t number, uint32_t payload = 200)
    {
        std::string f = LiveFrame(kind, number, payload);
        m_mgr.LiveStreamInput(stream, f.data(), static_cast<uint32_t>(f.size()));
    }
    // Feeds "K1 P2 S3 A4": kind letter and number.
    void FeedAll(uint32_t stream, const std::vector<std::pair<Live, uint32_t>> &frames)
    {
        for (auto [kind, n] : frames)
            Feed(stream, kind, n);
    }
    live_stream_snapshot Snap(uint32_t stream)
    {
        live_stream_snapshot s{};
        EXPECT_TRUE(m_mgr.StreamSnapshot(stream, s));
        return s;
    }
    std::list<uint32_t> Numbers(uint32_t stream) { return Snap(stream).frameNumbers; }
    static uint32_t Size(Live kind, uint32_t payload = 200) { return uint32_t(LiveFrame(kind, 0, payload).size()); }

    OneDir m_dirs;
    CWriteLogControl m_log;
    CAVPStateNotify m_notify{&m_log};
    CRWControlManager m_mgr{&m_dirs, {&m_log, &m_notify, nullptr}};
    uint64_t m_now = FileTimeAtMs(kT0);
    std::mutex m_entryLock;
    std::vector<std::string> m_entries;
};

TEST_F(LiveStreams, ANewStreamDropsEverythingBeforeItsFirstKeyFrame)
{
    m_mgr.AddStream(1, kChannel, AVP_STREAM_SINGLE, false, 0);
    FeedAll(1, {{Live::Plain, 1}, {Live::Special, 2}, {Live::Audio, 3}});
    EXPECT_TRUE(Numbers(1).empty());
    EXPECT_FALSE(m_notify.HasLiveStream(kChannel, AVP_STREAM_SINGLE));
    EXPECT_TRUE(Entries().empty());

    FeedAll(1, {{Live::Key, 4}, {Live::Plain, 5}, {Live::Audio, 6}});
    EXPECT_EQ(Numbers(1), (std::list<uint32_t>{4, 5, 6}));
    EXPECT_TRUE(m_notify.HasLiveStream(kChannel, AVP_STREAM_SINGLE));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"start 3 +0"}));
    EXPECT_EQ(m_log.StreamStartTime(kChannel, AVP_STREAM_SINGLE), kT0);
    // The engine fills in the head: the channel, the time and the length.
    EXPECT_EQ(Snap(1).frameTimes.front(), m_now);
    EXPECT_EQ(m_mgr.BufferedBytes(), uint64_t(Size(Live::Key) + Size(Live::Plain) + Size(Live::Audio)));
}

TEST_F(LiveStreams, DropLevelsOneAndTwo)
{
    // Level 2 (a new stream): only a key frame gets in.
    m_mgr.AddStream(1, kChannel, AVP_STREAM_SINGLE, false, 0);
    FeedAll(1, {{Live::Special, 1}, {Live::Plain, 2}, {Live::Key, 3}});
    EXPECT_EQ(Numbers(1), (std::list<uint32_t>{3}));

    // Level 1: a lone key frame left after thinning refuses plain frames;
    // a special frame gets in and, with keep level 1 clear, opens the way
    // for plain frames again.
    m_mgr.AddStream(2, kOther, AVP_STREAM_SINGLE, false, 0);
    FeedAll(2, {{Live::Key, 10}, {Live::Plain, 11}});
    m_mgr.SetStreamBufferLimit(m_mgr.BufferedBytes() + Size(Live::Plain) - 1 - Size(Live::Key));
    // Stream 1 is older, but its lone key frame gives nothing back.
    m_now += kFileTimeUnitsPerSecond;
    Feed(2, Live::Plain, 12);
    EXPECT_EQ(Numbers(2), (std::list<uint32_t>{10}));
    EXPECT_EQ(Snap(2).dropLevel, 1);
    m_mgr.SetStreamBufferLimit(1ull << 30);
    FeedAll(2, {{Live::Plain, 13}, {Live::Audio, 14}, {Live::Special, 15}, {Live::Plain, 16}});
    EXPECT_EQ(Numbers(2), (std::list<uint32_t>{10, 15, 16}));
    EXPECT_EQ(Snap(2).dropLevel, 0);
}

TEST_F(LiveStreams, PreRecordKeepsTheWindowAndTheGroupReachingPastIt)
{
    // 5 frames a second, a key frame every 8 (1.6 s), for 40 s.
    const uint32_t pre = 10;
    m_mgr.AddStream(1, kChannel, AVP_STREAM_SINGLE, true, pre);
    std::vector<std::pair<uint32_t, uint32_t>> keys; // number, second
    for (uint32_t i = 0; i < 200; ++i) {
        m_now = FileTimeAtMs(kT0, i * 200);
        bool key = i % 8 == 0;
        if (key)
            keys.push_back({i, Seconds()});
        Feed(1, key ? Live::Key : Live::Plain, i);
        // The buffer begins at the last key frame at least `pre` seconds
        // old, or at the first frame while none is.
        uint32_t first = 0;
        for (auto [n, sec] : keys)
            if (sec + pre <= Seconds())
                first = n;
        std::list<uint32_t> numbers = Numbers(1);
        ASSERT_FALSE(numbers.empty());
        ASSERT_EQ(numbers.front(), first) << "after frame " << i;
        ASSERT_EQ(numbers.back(), i);
        ASSERT_EQ(numbers.size(), i - first + 1);
    }
    // Not recording: nothing left for the pump.
    m_mgr.MakeBlocks();
    EXPECT_EQ(Numbers(1).size(), 200u - Numbers(1).front());
}

TEST_F(LiveStreams, OverTheLimitTheStreamWithTheOlderFrameLosesAWholeGroup)
{
    avptest::ReportSink reports;
    m_mgr.AddStream(1, kChannel, AVP_STREAM_SINGLE, false, 0);
    m_mgr.AddStream(2, kOther, AVP_STREAM_SINGLE, false, 0);
    FeedAll(1, {{Live::Key, 1}, {Live::Plain, 2}, {Live::Plain, 3}, {Live::Key, 4}, {Live::Plain, 5}});
    m_now += 5 * kFileTimeUnitsPerSecond;
    FeedAll(2, {{Live::Key, 11}, {Live::Plain, 12}, {Live::Key, 13}});
    // Exactly at the limit nothing is lost; one byte over, a group is.
    m_mgr.SetStreamBufferLimit(m_mgr.BufferedBytes() + Size(Live::Plain));
    Feed(2, Live::Plain, 14);
    EXPECT_EQ(Numbers(1).size(), 5u);
    m_mgr.SetStreamBufferLimit(m_mgr.BufferedBytes() + Size(Live::Plain) - 1);
    Feed(2, Live::Plain, 15);
    EXPECT_EQ(Numbers(1), (std::list<uint32_t>{4, 5}));
    EXPECT_EQ(Numbers(2), (std::list<uint32_t>{11, 12, 13, 14, 15}));
    EXPECT_EQ(Snap(1).dropLevel, 0);
    EXPECT_EQ(reports.Count("E CRWControlManager:ReleaseMoreFrame Lost Frame"), 1u);

    // Further losses within 60 seconds of the message are not told.
    const uint32_t told = Seconds();
    for (uint32_t later : {60u, 61u}) {
        m_now = FileTimeAtMs(told + later);
        m_mgr.SetStreamBufferLimit(m_mgr.BufferedBytes());
        Feed(2, Live::Plain, 20 + later);
        EXPECT_EQ(reports.Count("E CRWControlManager:ReleaseMoreFrame Lost Frame"), later == 60 ? 1u : 2u);
    }
}

TEST_F(LiveStreams, ALoneKeyFrameOverTheLimitEndsTheThinning)
{
    // A stream holding only its key frame cannot give anything back: the
    // input returns, told once, and the other streams are thinned instead.
    avptest::ReportSink reports;
    m_mgr.SetStreamBufferLimit(100);
    m_mgr.AddStream(1, kChannel, AVP_STREAM_SINGLE, false, 0);
    Feed(1, Live::Key, 1, 1000);
    EXPECT_EQ(Numbers(1), (std::list<uint32_t>{1}));
    EXPECT_EQ(reports.Count("M All Stream Only One Frame!"), 1u);

    m_mgr.AddStream(2, kOther, AVP_STREAM_SINGLE, false, 0);
    m_now += kFileTimeUnitsPerSecond;
    FeedAll(2, {{Live::Key, 2}, {Live::Plain, 3}, {Live::Key, 4}, {Live::Plain, 5}});
    EXPECT_EQ(Numbers(1), (std::list<uint32_t>{1}));
    EXPECT_EQ(Numbers(2), (std::list<uint32_t>{4}));
}

TEST_F(LiveStreams, AFrameWithoutAWholeHeadIsDropped)
{
    avptest::ReportSink reports;
    m_mgr.AddStream(1, kChannel, AVP_STREAM_SINGLE, false, 0);
    std::string noMagic = LiveFrame(Live::Key, 1);
    noMagic[0] = 'X';
    std::string shortHead = LiveFrame(Live::Key, 2).substr(0, SHFL_HEAD_SIZE - 1);
    std::string headOnly = LiveFrame(Live::Key, 3).substr(0, SHFL_HEAD_SIZE);
    for (const std::string *f : {&noMagic, &shortHead})
        m_mgr.LiveStreamInput(1, f->data(), uint32_t(f->size()));
    EXPECT_TRUE(Numbers(1).empty());
    EXPECT_EQ(reports.Count("A StoreManager\\RWControlManager:240"), 2u);
    EXPECT_EQ(m_mgr.BufferedBytes(), 0u);
    // A whole head is a frame (without media information it is a plain
    // one, refused before the first key frame).
    m_mgr.LiveStreamInput(1, headOnly.data(), uint32_t(headOnly.size()));
    EXPECT_EQ(reports.Count("A StoreManager\\RWControlManager:240"), 2u);
}

// A frame is stored as its head, extension and payload: bytes handed in
// beyond them are left out (reported once per stream), and fewer bytes are
// no frame.
TEST_F(LiveStreams, AFrameIsStoredAsLongAsItsHeadSays)
{
    avptest::ReportSink reports;
    m_mgr.AddStream(1, kChannel, AVP_STREAM_SINGLE, false, 0);
    std::string cut = LiveFrame(Live::Plain, 3);
    cut.pop_back();
    const std::string frames[] = {LiveFrame(Live::Key, 1) + std::string(50, 'Z'),
                                  LiveFrame(Live::Plain, 2) + std::string(1, 'Z'), cut, LiveFrame(Live::Plain, 4)};
    for (const std::string &f : frames)
        m_mgr.LiveStreamInput(1, f.data(), uint32_t(f.size()));
    EXPECT_EQ(Numbers(1), (std::list<uint32_t>{1, 2, 4}));
    EXPECT_EQ(m_mgr.BufferedBytes(), uint64_t(Size(Live::Key) + 2 * Size(Live::Plain)));
    EXPECT_EQ(reports.Count("M CRWControlManager::LiveStreamInput frame longer than its head"), 1u);
    EXPECT_EQ(reports.Count("M CRWControlManager::LiveStreamInput frame cut short"), 1u);
}

TEST_F(LiveStreams, AfterStreamClosedTheNextKeyFrameOpensANewSpan)
{
    m_mgr.AddStream(1, kChannel, AVP_STREAM_SINGLE, false, 0);
    FeedAll(1, {{Live::Key, 1}, {Live::Plain, 2}});
    m_now += 3 * kFileTimeUnitsPerSecond;
    m_mgr.StreamClosed(1);
    EXPECT_FALSE(m_notify.HasLiveStream(kChannel, AVP_STREAM_SINGLE));
    FeedAll(1, {{Live::Plain, 3}, {Live::Special, 4}});
    EXPECT_FALSE(m_notify.HasLiveStream(kChannel, AVP_STREAM_SINGLE));
    m_now += kFileTimeUnitsPerSecond;
    FeedAll(1, {{Live::Key, 5}, {Live::Plain, 6}});
    EXPECT_EQ(Numbers(1), (std::list<uint32_t>{1, 2, 5, 6}));
    EXPECT_TRUE(m_notify.HasLiveStream(kChannel, AVP_STREAM_SINGLE));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"start 3 +0", "stop 3 +3", "start 3 +4"}));
}

TEST_F(LiveStreams, ChangeStreamTypeNeedsADeliveredFrame)
{
    m_mgr.AddStream(1, kChannel, AVP_STREAM_MAIN, false, 0);
    EXPECT_FALSE(m_mgr.ChangeStreamType(1, AVP_STREAM_SINGLE));
    EXPECT_FALSE(m_mgr.ChangeStreamType(9, AVP_STREAM_SINGLE));
    Feed(1, Live::Key, 1);
    EXPECT_FALSE(m_mgr.ChangeStreamType(1, AVP_STREAM_MAIN));
    m_now += kFileTimeUnitsPerSecond;
    EXPECT_TRUE(m_mgr.ChangeStreamType(1, AVP_STREAM_SINGLE));
    EXPECT_EQ(Snap(1).streamType, uint32_t(AVP_STREAM_SINGLE));
    EXPECT_FALSE(m_notify.HasLiveStream(kChannel, AVP_STREAM_MAIN));
    EXPECT_TRUE(m_notify.HasLiveStream(kChannel, AVP_STREAM_SINGLE));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"start 1 +0", "stop 1 +1", "start 3 +1"}));

    // Removing the stream lets its frames go and closes its span.
    m_mgr.RemoveStream(1);
    EXPECT_EQ(m_mgr.BufferedBytes(), 0u);
    EXPECT_FALSE(m_notify.HasLiveStream(kChannel, AVP_STREAM_SINGLE));
    EXPECT_EQ(Entries().back(), "stop 3 +1");
}

TEST(WriteLog, SpansNoDiskTookAreKeptAndClosedInTheLists)
{
    CWriteLogControl log;
    uint32_t now = kT0;
    log.SetClock([&] { return now; });
    log.StartRecord(kChannel, AVP_RECORD_MANUAL, 5);
    log.StartRecord(kChannel, AVP_RECORD_CONTINUOUS, 0);
    log.StreamStart(kOther, AVP_STREAM_MAIN, kT0 + 1);
    now += 10;
    EXPECT_TRUE(log.StopRecord(kChannel, AVP_RECORD_CONTINUOUS));
    EXPECT_FALSE(log.StopRecord(kChannel, AVP_RECORD_CONTINUOUS));
    log.StreamStop(kOther, AVP_STREAM_MAIN, kT0 + 9);
    auto detail = log.DetailSpans();
    ASSERT_EQ(detail.size(), 2u);
    EXPECT_EQ(detail.front().type, uint32_t(AVP_RECORD_MANUAL));
    EXPECT_EQ(detail.front().start, kT0 - 5);
    EXPECT_EQ(detail.front().end, 0u);
    EXPECT_EQ(detail.back().start, kT0);
    EXPECT_EQ(detail.back().end, kT0 + 10);
    auto streams = log.StreamSpans();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams.front().end, kT0 + 9);
    log.StopRecord(kChannel, AVP_RECORD_MANUAL);
}

TEST(LiveStreamWithoutDisk, DropsItsFramesAndTellsTheDiskUnavailable)
{
    CWriteLogControl log;
    CAVPStateNotify notify(&log);
    avptest::StateLog observer;
    notify.AddObserver(&observer);
    OneDir dirs;
    CRWControlManager mgr(&dirs, {&log, &notify, nullptr});
    mgr.SetStreamBufferLimit(1 << 20);
    mgr.AddStream(1, kChannel, AVP_STREAM_SINGLE, false, 0);
    std::string key = LiveFrame(Live::Key, 1);
    std::string plain = LiveFrame(Live::Plain, 2);
    mgr.LiveStreamInput(1, key.data(), uint32_t(key.size()));
    EXPECT_EQ(mgr.BufferedBytes(), 0u);
    EXPECT_EQ(observer.unavailable.size(), 1u);

    // The disk comes: the stream is bound and begins at a key frame.
    mgr.AddControl(GUID_NULL, false);
    live_stream_snapshot s{};
    ASSERT_TRUE(mgr.StreamSnapshot(1, s));
    EXPECT_TRUE(s.bound);
    EXPECT_EQ(s.dropLevel, 2);
    mgr.LiveStreamInput(1, plain.data(), uint32_t(plain.size()));
    mgr.LiveStreamInput(1, key.data(), uint32_t(key.size()));
    ASSERT_TRUE(mgr.StreamSnapshot(1, s));
    EXPECT_EQ(s.frameNumbers, (std::list<uint32_t>{1}));
    mgr.RemoveStream(1);
    mgr.Stop();
    notify.RemoveObserver(&observer);
}

} // namespace

namespace {

// Sections in files of a temporary folder, handed out once opened.
class SectionFiles : public CWriteSectionSource {
public:
    explicit SectionFiles(std::string folder) : m_folder(std::move(folder)) {}
    std::unique_ptr<CAVWriteFrame> OpenWriteSection(uint32_t) override
    {
        if (!open)
            return nullptr;
        auto writer = std::make_unique<CAVWriteFrame>();
        std::string path = m_folder + "/section" + std::to_string(++m_count);
        return writer->OpenBackupSection(path.c_str()) ? std::move(writer) : nullptr;
    }
    void SectionClosed(const section_summary &s) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        closed.push_back(s);
    }
    std::atomic<bool> open{false};
    std::mutex m_lock;
    std::vector<section_summary> closed;

private:
    std::string m_folder;
    int m_count = 0;
};

TEST(LiveStreamPump, AFullBlockPoolDelaysFramesAndLosesNone)
{
    CAVPParameter::ResetDefaults();
    CAVPParameter::ChBlockNumber = 2;
    CAVPParameter::BackupSectionLen = 16u << 20;
    kivotest::TempDir tmp;
    SectionFiles sections(tmp.Path());
    CWriteLogControl log;
    CAVPStateNotify notify(&log);
    OneDir dirs;
    CRWControlManager mgr(&dirs, {&log, &notify, &sections});
    mgr.SetStreamBufferLimit(64u << 20);
    mgr.AddControl(GUID_NULL, false);
    mgr.AddStream(1, kChannel, AVP_STREAM_SINGLE, false, 0);
    uint64_t total = 0;
    for (uint32_t i = 0; i < 24; ++i) {
        std::string f = LiveFrame(i % 6 == 0 ? Live::Key : Live::Plain, i, 90000 + i * 1000);
        mgr.LiveStreamInput(1, f.data(), uint32_t(f.size()));
        total += f.size();
    }
    // No section to write into: the two blocks fill and the next frame
    // waits, the others stay buffered.
    mgr.MakeBlocks();
    EXPECT_EQ(mgr.PendingCount(), 1u);
    EXPECT_GT(mgr.BufferedBytes(), 0u);
    EXPECT_EQ(mgr.Acquire(GUID_NULL)->WritePool().FreeCount(), 0u);

    sections.open = true;
    ASSERT_TRUE(kivotest::WaitUntil(
        [&] {
            mgr.MakeBlocks();
            return mgr.PendingCount() == 0 && mgr.BufferedBytes() == 0;
        },
        std::chrono::seconds(30), "every frame packed"));
    mgr.Acquire(GUID_NULL)->DrainWrites();
    ASSERT_EQ(sections.closed.size(), 1u);
    EXPECT_EQ(sections.closed[0].state, SECTION_STATE_CLOSED);
    // Every byte went in: whole blocks up to the last one.
    rec_file_header h{};
    ASSERT_TRUE(avptest::ReadFile(tmp.Path() + "/section1", 0, &h, sizeof(h)));
    uint64_t payload = CAVPParameter::BlockSize - BLOCK_TRAILER_SIZE;
    EXPECT_EQ(h.usedBlocks, (total + payload - 1) / payload);
    mgr.RemoveStream(1);
    mgr.Stop();
    CAVPParameter::ResetDefaults();
}

// A write failure reaches the state observers after the control has let go
// of its locks: an observer waiting there for another thread that needs
// them does not hang the disk.
TEST(LiveStreamPump, AWriteFailureIsToldWithNoLockOfTheControlHeld)
{
    CAVPParameter::ResetDefaults();
    CAVPParameter::ChBlockNumber = 2;
    CAVPParameter::BackupSectionLen = 16u << 20;
    kivotest::TempDir tmp;
    SectionFiles sections(tmp.Path());
    sections.open = true;
    CWriteLogControl log;
    CAVPStateNotify notify(&log);
    OneDir dirs;
    CRWControlManager mgr(&dirs, {&log, &notify, &sections});
    mgr.SetStreamBufferLimit(64u << 20);
    mgr.AddControl(GUID_NULL, false);
    std::shared_ptr<CReadWriteControl> control = mgr.Acquire(GUID_NULL);
    class Waiting : public avptest::StateLog {
    public:
        explicit Waiting(CReadWriteControl &control) : m_control(control) {}
        void OnWriteFailure(const GUID &source) override
        {
            if (other.joinable())
                return;
            other = std::thread([this] {
                m_control.FlushWriters(); // takes the control's locks
                done = true;
            });
            unblocked = static_cast<bool>(kivotest::WaitUntil([&] { return done.load(); }, std::chrono::seconds(5),
                                                              "another thread through the control's locks"));
            StateLog::OnWriteFailure(source);
        }
        std::thread other; // joined by the test, after the call
        std::atomic<bool> done{false};
        bool unblocked = false;

    private:
        CReadWriteControl &m_control;
    } observer(*control);
    notify.AddObserver(&observer);
    // The data blocks of the section (past its header and two table blocks)
    // cannot be written: the device went away.
    const uint64_t firstData = 3ull * CAVPParameter::BlockSize;
    avptest::FaultPlan gone([&](plat::FileOp op, const std::string &path, uint64_t offset, uint32_t) {
        return op == plat::FileOp::Write && path.find("/section") != std::string::npos && offset >= firstData ? ENODEV
                                                                                                              : 0;
    });
    mgr.AddStream(1, kChannel, AVP_STREAM_SINGLE, false, 0);
    for (uint32_t i = 0; i < 12; ++i) {
        std::string f = LiveFrame(i % 6 == 0 ? Live::Key : Live::Plain, i, 90000);
        mgr.LiveStreamInput(1, f.data(), uint32_t(f.size()));
    }
    // The full blocks fill the pool, so the control thread writes them.
    ASSERT_TRUE(kivotest::WaitUntil(
        [&] {
            mgr.MakeBlocks();
            return observer.writeFailures.load() > 0;
        },
        std::chrono::seconds(30), "a write failure told"));
    observer.other.join();
    EXPECT_TRUE(observer.unblocked);
    notify.RemoveObserver(&observer);
    mgr.RemoveStream(1);
    mgr.Stop();
    CAVPParameter::ResetDefaults();
}

} // namespace

namespace {

// How much a round writes for each fill of a pool of 8 blocks and each
// level the reads reached.
TEST(LiveStreamPump, TheFullerThePoolTheMoreARoundWrites)
{
    struct Case {
        uint32_t full;
        uint32_t readLevel;
        uint32_t written;
        bool more;
    };
    const Case cases[] = {
        {0, 0, 0, false}, {0, 1, 0, true},  // nothing full
        {1, 1, 0, true},  {1, 0, 1, false}, // under a quarter: only without reads
        {2, 1, 2, true},  {2, 2, 0, true},  // under half: unless reads reached 2
        {3, 2, 0, true},  {4, 2, 4, true},  // half or more: always, 16 at most
        {5, 0, 5, false}, {6, 0, 6, true},  // three quarters: all, and more may wait
    };
    CAVPParameter::ResetDefaults();
    CAVPParameter::ChBlockNumber = 8;
    CAVPParameter::BackupSectionLen = 16u << 20;
    for (const Case &c : cases) {
        kivotest::TempDir tmp;
        SectionFiles sections(tmp.Path());
        sections.open = true;
        CReadWriteControl control(GUID_NULL, nullptr, {nullptr, nullptr, &sections});
        control.SetDoubleStream(false);
        control.AddChannel(kChannel);
        uint32_t payload = CAVPParameter::BlockSize - BLOCK_TRAILER_SIZE;
        for (uint32_t i = 0; i < c.full; ++i) {
            std::string f = LiveFrame(Live::Key, i, payload - SHFL_MIN_FRAME - SHFL_EXT_SIZE);
            ASSERT_EQ(f.size(), payload);
            CFrameDataEx frame(f.data(), uint32_t(f.size()), false);
            ASSERT_TRUE(control.AddFrame(AVP_STREAM_SINGLE, kChannel, frame));
        }
        ASSERT_EQ(control.FullBlocks(), c.full);
        bool more = control.FlushWrites(c.readLevel);
        EXPECT_EQ(c.full - control.FullBlocks(), c.written) << "full " << c.full << " reads " << c.readLevel;
        EXPECT_EQ(more, c.more) << "full " << c.full << " reads " << c.readLevel;
        control.DrainWrites();
        EXPECT_EQ(control.FullBlocks(), 0u);
        EXPECT_EQ(control.WritePool().FreeCount(), 8u);
    }
    CAVPParameter::ResetDefaults();
}

} // namespace

} // namespace live_stream_test
