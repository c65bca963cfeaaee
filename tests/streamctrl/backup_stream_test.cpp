// Backup streams and their manager over the fake backup writer: which
// channels and formats make streams, the frames they take, the
// acknowledgement rule, progress, errors and the end of a stream.
#include "backup_support.h"

namespace backup_stream_test {

using namespace streamtest;

namespace {

// Tests put frames in through OnFrame and play the writer's answers back through
// FakeWriter::Report; what the streams then tell their observers lands in raised. Streams that
// have to be watched before or without a start are added by the tests themselves instead of
// through AddStarted.
class BackupStreamTest : public BackupTest {
protected:
    // A started private stream of channel 1 reading hub stream 900.
    uint32_t AddStarted(uint32_t source = 900)
    {
        GUID channel = BackupChannel(1);
        uint32_t id = streams.AddBackupStream(&channel, BACKUP_FORMAT_PRIVATE, source, "cam", "/tmp", 1);
        // A gtest ASSERT needs a void function, so a failed start is only recorded here and the id
        // is returned all the same.
        EXPECT_TRUE(streams.StartBackupStream(id));
        // The recorder joins after the start, so raised holds nothing that was notified before
        // this point.
        streams.AddObserver(&raised);
        return id;
    }
    // Gives the acknowledged frame numbers in the order they were raised, which the tests compare
    // as a whole list; a missing, extra or reordered acknowledgement fails alike.
    std::vector<uint32_t> Acks()
    {
        std::vector<uint32_t> out;
        for (const Event &e : raised.OfCode(NOTIFY_FRAME_ACK))
            out.push_back(uint32_t(e.dwParam));
        return out;
    }

    EventRecorder raised;
};

// The drain timer's callback, as the services' timer thread calls it.
struct DrainTicks : CBackupStreamBase {
    using CBackupStreamBase::DrainTimer;
};

} // namespace

TEST_F(BackupStreamTest, ExportableChannelsAndFormats)
{
    GUID local = BackupChannel(1);
    GUID other = BackupChannel(7);
    GUID unknown = StringToGuid("{E0000000-0000-4000-8000-0000000000EE}");
    asserts.Expect("BackupStreamFactory_NVexa", 97);
    // The answer is the type of the device the channel hangs on, as BackupTest sets it up: 259 for
    // channel 1, 261 for channel 7. The third GUID belongs to no node, which gives -1.
    EXPECT_EQ(CBackupStreamFactory_NVexa::NodeType(local), 259);
    EXPECT_EQ(CBackupStreamFactory_NVexa::NodeType(other), 261);
    EXPECT_EQ(CBackupStreamFactory_NVexa::NodeType(unknown), -1);
    struct Case {
        const GUID *channel;
        uint32_t format;
        bool made;
    } cases[] = {{&local, 2, true}, {&local, 4, true}, {&local, 3, false}, {&other, 2, false}, {&other, 4, false},
                 {&unknown, 4, false}};
    for (const Case &c : cases) {
        CBackupStreamBase *stream = backupFactory.CreateBackupStream(c.channel, c.format);
        EXPECT_EQ(stream != nullptr, c.made) << c.format;
        // Four of the six cases made no stream, so the factory has to accept null here.
        backupFactory.DestroyBackupStream(stream);
    }
    // The count covers the whole test, the NodeType calls above as well as the six creations.
    EXPECT_EQ(asserts.Count("BackupStreamFactory_NVexa", 97), 2);
}

TEST_F(BackupStreamTest, IdsFromOneAndRemovingTwiceDoesNothing)
{
    GUID channel = BackupChannel(1);
    uint32_t first = streams.AddBackupStream(&channel, BACKUP_FORMAT_PRIVATE, 900, "a", "/tmp", 1);
    uint32_t second = streams.AddBackupStream(&channel, BACKUP_FORMAT_AVI, 901, "b", "/tmp", 0);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    // 0 is the answer for a refused stream, which is why ids start from 1.
    EXPECT_EQ(streams.AddBackupStream(&channel, 3, 902, "c", "/tmp", 0), 0u);
    streams.RemoveBackupStream(first);
    streams.RemoveBackupStream(first);
    // One stream is left: the second removal of the first id did not take another stream with it,
    // and the refused format added none.
    EXPECT_EQ(streams.StreamCount(), 1u);
    streams.RemoveBackupStream(second);
    EXPECT_EQ(streams.StreamCount(), 0u);
}

TEST_F(BackupStreamTest, AnAviExportKeepsNoFileAndNoStream)
{
    GUID channel = BackupChannel(1);
    // For AVI a zero handle is the expected answer, so a caller cannot read 0 as a failure without
    // looking at the format.
    EXPECT_EQ(streams.CreateBackupFile(&channel, BACKUP_FORMAT_AVI, "/tmp"), 0u);
    EXPECT_EQ(streams.FileCount(), 0u);
    backup_file_handle file = streams.CreateBackupFile(&channel, BACKUP_FORMAT_PRIVATE, "/tmp");
    EXPECT_NE(file, 0u);
    EXPECT_EQ(streams.FileCount(), 1u);
    streams.CloseBackupFile(file);
    EXPECT_EQ(streams.FileCount(), 0u);
    // The handle is compared with the one returned above, not with a number, because
    // FakeWriter::Reset leaves the handle counter running from test to test. One entry also shows
    // that the AVI request left no writer file to destroy.
    EXPECT_EQ(FakeWriter::Get().destroyed, (std::vector<backup_file_handle>{file}));
    // A channel no stream can be made for has no file either.
    GUID other = BackupChannel(7);
    EXPECT_EQ(streams.CreateBackupFile(&other, BACKUP_FORMAT_PRIVATE, "/tmp"), 0u);
    EXPECT_EQ(streams.FileCount(), 0u);
}

TEST_F(BackupStreamTest, AviTargetsAreOneSanitisedNamePerChannel)
{
    GUID channel = BackupChannel(1);
    uint32_t id = streams.AddBackupStream(&channel, BACKUP_FORMAT_AVI, 900, "", "/tmp/out", 0);
    std::string target = streams.StreamForTest(id)->Target();
    // rfind with position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(target.rfind("/tmp/out/", 0), 0u);
    // "/tmp/out/" is 9 characters long, so the rest is the file name. BackupTest calls the channel
    // "cam/1"; its slash taken over unchanged would point into a subfolder.
    EXPECT_EQ(target.substr(9).find('/'), std::string::npos) << target;
    // The name ".." alone would mean the parent folder, so it is replaced; dots between other
    // characters stay, as the last case shows.
    EXPECT_EQ(SanitizedFileName(".."), "channel__");
    EXPECT_EQ(SanitizedFileName("a\\b/c"), "a_b_c");
    EXPECT_EQ(SanitizedFileName("a..b"), "a..b");
}

TEST_F(BackupStreamTest, OnlyFramesOfTheSourceStreamWithDataAreTaken)
{
    uint32_t id = AddStarted();
    CBackupStreamBase *stream = streams.StreamForTest(id);
    std::string frame = Video(1, "x");
    // Each of these three calls breaks one condition only: the stream id, the data pointer, then
    // the length.
    stream->OnFrame(901, frame.data(), unsigned(frame.size()), 0);
    stream->OnFrame(900, nullptr, 10, 0);
    stream->OnFrame(900, frame.data(), 0, 0);
    // The map itself must still be empty. This has to come before frames[900] is read, since
    // operator[] inserts an entry.
    EXPECT_TRUE(FakeWriter::Get().frames.empty());
    stream->OnFrame(900, frame.data(), unsigned(frame.size()), 0);
    EXPECT_EQ(FakeWriter::Get().frames[900], (std::vector<std::string>{frame}));
}

TEST_F(BackupStreamTest, AcknowledgementsEveryNinthFrameAndAtOnceWhenFallingBack)
{
    AddStarted();
    // Numbers rise by one from 1, so an acknowledgement is due whenever nine have passed since the
    // last: 9, 18 and 27.
    for (uint32_t n = 1; n <= 27; ++n)
        FakeWriter::Get().Report(900, n, false, 0, 1);
    EXPECT_EQ(Acks(), (std::vector<uint32_t>{9, 18, 27}));
    // 5 lies below the last acknowledged 27 and is acknowledged without waiting for nine frames.
    // The second 5 only equals the last one and is acknowledged again.
    FakeWriter::Get().Report(900, 5, false, 0, 1);
    FakeWriter::Get().Report(900, 5, false, 0, 1);
    EXPECT_EQ(Acks(), (std::vector<uint32_t>{9, 18, 27, 5, 5}));
}

TEST_F(BackupStreamTest, ProgressForWrittenVideoWithItsTimeInSecondsSince1970)
{
    AddStarted();
    // A FILETIME counts 100 ns steps from 1601, and 11644473600 seconds lie between 1601 and 1970.
    // The added 9999999 is one step short of the next second, so the expected 1700000000 holds
    // only if the division rounds down.
    const uint64_t t = (1700000000ull + 11644473600ull) * 10000000ull + 9999999;
    FakeWriter::Get().Report(900, 9, true, t, 100);  // sound: acknowledged only
    FakeWriter::Get().Report(900, 18, false, t, 0);  // no length: acknowledged only
    // The numbers 9, 18 and 27 each fall due for an acknowledgement, so the three reports differ
    // only in what progress looks at. This one alone is video with a length.
    FakeWriter::Get().Report(900, 27, false, t, 64);
    EXPECT_EQ(Acks(), (std::vector<uint32_t>{9, 18, 27}));
    std::vector<Event> progress = raised.OfCode(NOTIFY_BACKUP_PROGRESS);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].dwId, 900u);
    EXPECT_EQ(progress[0].dwValue, 1700000000u);
    EXPECT_EQ(progress[0].dwExtra, 64u);
    // A nonzero result raises an error that carries the result itself in dwValue.
    FakeWriter::Get().Report(900, 28, false, t, 64, 1);
    std::vector<Event> errors = raised.OfCode(NOTIFY_BACKUP_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].dwValue, 1u);
}

TEST_F(BackupStreamTest, AStreamEndsWhenEveryKeptFrameIsReported)
{
    uint32_t id = AddStarted();
    CBackupStreamBase *stream = streams.StreamForTest(id);
    // Two kept frames; a frame without payload is not kept by the writer.
    for (const std::string &frame : {Video(1, "a"), Video(2, ""), Video(3, "b")})
        stream->OnFrame(900, frame.data(), unsigned(frame.size()), 0);
    std::string end = EndFrameBytes(4);
    stream->OnFrame(900, end.data(), unsigned(end.size()), 0);
    // Frame 3 is still outstanding, so having seen the end frame is not enough to finish.
    FakeWriter::Get().Report(900, 1, false, 0, 1);
    EXPECT_TRUE(raised.OfCode(NOTIFY_BACKUP_TASK_FINISHED).empty());
    // Frame 2 never gets a report. A stream that counted it as outstanding would wait for it and
    // never finish.
    FakeWriter::Get().Report(900, 3, false, 0, 1);
    EXPECT_EQ(raised.OfCode(NOTIFY_BACKUP_TASK_FINISHED).size(), 1u);
    EXPECT_EQ(FakeWriter::Get().frames[900].size(), 3u); // the end frame is not written
}

TEST_F(BackupStreamTest, RefusedFramesWaitInOrderUntilStarted)
{
    GUID channel = BackupChannel(1);
    // The stream is left unstarted on purpose, so the next two frames have to be held by the
    // stream.
    uint32_t id = streams.AddBackupStream(&channel, BACKUP_FORMAT_PRIVATE, 900, "cam", "/tmp", 1);
    CBackupStreamBase *stream = streams.StreamForTest(id);
    std::string a = Video(1, "a"), b = Video(2, "b"), c = Video(3, "c");
    stream->OnFrame(900, a.data(), unsigned(a.size()), 0);
    stream->OnFrame(900, b.data(), unsigned(b.size()), 0);
    EXPECT_TRUE(FakeWriter::Get().frames.empty());
    ASSERT_TRUE(streams.StartBackupStream(id));
    stream->OnFrame(900, c.data(), unsigned(c.size()), 0);
    // The check does not settle whether a and b leave at the start or along with c, only that
    // nothing is lost or doubled and that both go ahead of c.
    EXPECT_EQ(FakeWriter::Get().frames[900], (std::vector<std::string>{a, b, c}));
}

namespace {

// A player that takes every call and keeps the lengths of the frames given
// to its port.
struct FakePlayer {
    // The table entries are plain function pointers, so their lambdas can capture nothing and
    // reach the list through this static. It outlives a test, hence the clear in SetUp.
    static std::vector<int> &Inputs()
    {
        static std::vector<int> inputs;
        return inputs;
    }
    // Builds a new full table at each call, so a test can clear entries and get them back by
    // assigning it again.
    static media_play_call_table Table()
    {
        media_play_call_table t;
        t.CreatePort = [](int *port) {
            *port = 7;
            return true;
        };
        t.DestroyPort = [](int) { return true; };
        t.StartDataRecord = [](int, const char *, int) { return true; };
        t.StopDataRecord = [](int) { return true; };
        t.SetWriteFileCBFun = [](int, media_write_callback, void *) { return true; };
        t.InputData = [](int, const BYTE *, int len) {
            Inputs().push_back(len);
            return true;
        };
        return t;
    }
};

// Puts the fake player in place of the process-wide player table for one test and restores the
// former table afterwards.
class AviStreamTest : public BackupStreamTest {
protected:
    void SetUp() override
    {
        BackupStreamTest::SetUp();
        m_saved = MediaPlayCalls();
        MediaPlayCalls() = FakePlayer::Table();
        FakePlayer::Inputs().clear();
    }
    void TearDown() override
    {
        // The base teardown runs first, so player calls it causes still reach the fake and not the
        // restored table.
        BackupStreamTest::TearDown();
        MediaPlayCalls() = m_saved;
    }
    // Only adds the stream. The tests start it themselves, after they have changed the player
    // table.
    uint32_t AddAvi()
    {
        GUID channel = BackupChannel(1);
        return streams.AddBackupStream(&channel, BACKUP_FORMAT_AVI, 900, "", "/tmp", 0);
    }

private:
    media_play_call_table m_saved;
};

} // namespace

TEST_F(AviStreamTest, AStreamStartsOnlyWithEveryPlayerCall)
{
    using Entry = void (*)(media_play_call_table &);
    // Each entry empties one call. DestroyPort and StopDataRecord are not tried here.
    const Entry clear[] = {
        [](media_play_call_table &t) { t.CreatePort = nullptr; },
        [](media_play_call_table &t) { t.StartDataRecord = nullptr; },
        [](media_play_call_table &t) { t.SetWriteFileCBFun = nullptr; },
        [](media_play_call_table &t) { t.InputData = nullptr; },
    };
    for (size_t i = 0; i < std::size(clear); ++i) {
        // Refilled in each round, so that exactly one call is missing and the refusal can be put
        // down to it.
        MediaPlayCalls() = FakePlayer::Table();
        clear[i](MediaPlayCalls());
        EXPECT_FALSE(streams.StartBackupStream(AddAvi())) << i;
    }
    MediaPlayCalls() = FakePlayer::Table();
    // With the full table the same steps succeed, which ties the refusals above to the missing
    // calls.
    EXPECT_TRUE(streams.StartBackupStream(AddAvi()));
}

TEST_F(AviStreamTest, ChainedFramesAreJoinedUpToTheGatherBuffer)
{
    asserts.Expect("QOZ_AVIBackupStream", 221);
    uint32_t id = AddAvi();
    ASSERT_TRUE(streams.StartBackupStream(id));
    CBackupStreamBase *stream = streams.StreamForTest(id);
    // Cut from a real video frame, so the chain begins with a proper frame header; the rest is
    // filler.
    const std::string head = Video(1, "").substr(0, SHFL_MIN_FRAME);
    CMemPoolManager *pool = CMemPoolManager::Instance();
    // A chain of exactly the buffer is handed on whole; one byte more is
    // reported and dropped.
    for (uint32_t total : {CQOZ_AVIBackupStream::kGatherSize, CQOZ_AVIBackupStream::kGatherSize + 1}) {
        std::vector<BYTE> rest(total - head.size(), 0x5A);
        CMemBlock *block = pool->CreateMemBlock(reinterpret_cast<const BYTE *>(head.data()), uint32_t(head.size()), 0);
        // The filler is appended in pieces of at most 0x10000 bytes, the last one shorter if need
        // be, so the stream has to join the chain.
        for (size_t at = 0; at < rest.size(); at += 0x10000)
            pool->AppendMemBlock(block, rest.data() + at, uint32_t(std::min<size_t>(0x10000, rest.size() - at)), 0);
        // FRAME_LEN_MEMBLOCK in place of a length says that the pointer is a CMemBlock and not the
        // frame's bytes.
        stream->OnFrame(900, reinterpret_cast<const char *>(block), FRAME_LEN_MEMBLOCK, 0);
        pool->ReleaseMemBlock(block);
    }
    // A single entry means that the fitting chain arrived in one InputData call and that the
    // longer one was dropped whole, not cut to the buffer size.
    EXPECT_EQ(FakePlayer::Inputs(), (std::vector<int>{int(CQOZ_AVIBackupStream::kGatherSize)}));
    EXPECT_EQ(asserts.Count("QOZ_AVIBackupStream", 221), 1);
}

TEST_F(BackupStreamTest, ADrainTickIsAnotherTimersOnlyOnceTheStreamKnowsItsOwn)
{
    GUID channel = BackupChannel(1);
    uint32_t id = streams.AddBackupStream(&channel, BACKUP_FORMAT_PRIVATE, 900, "cam", "/tmp", 1);
    CBackupStreamBase *stream = streams.StreamForTest(id);
    asserts.Expect("QOZ_AVIBackupStream", 191);
    // The timer thread may run the first tick before AddTimer has returned.
    DrainTicks::DrainTimer(7, 0, stream);
    // Before the start the stream has no timer id to compare with, so a tick with any id, here 7,
    // must pass without a report.
    EXPECT_EQ(asserts.Count("QOZ_AVIBackupStream", 191), 0);
    ASSERT_TRUE(streams.StartBackupStream(id));
    // After the start the stream knows its timer's id, and a tick under a different one is
    // reported.
    DrainTicks::DrainTimer(0x7fffffff, 0, stream);
    EXPECT_EQ(asserts.Count("QOZ_AVIBackupStream", 191), 1);
}

} // namespace backup_stream_test
