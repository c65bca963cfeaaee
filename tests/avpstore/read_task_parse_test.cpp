// Frame cutting on laid-out sections: damaged frame lengths, the 32-frame
// read-ahead, rejected bodies skipped across blocks, the block pool, and the
// frames before a target after the section's last frame.
#include "avpstore/read/read_task_forward.h"
#include "avpstore/read/read_task_point.h"
#include "report_sink.h"
#include "section_builder.h"

#include <gtest/gtest.h>

namespace read_task_parse_test {

namespace {

using avptest::Delivered;
using avptest::SectionBuilder;

const GUID kChannel = StringToGuid("{21111111-2222-3333-4444-555555555555}");

class ReadTaskParse : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAVPParameter::ResetDefaults();
        m_pool.Grow();
    }
    void TearDown() override { m_pool.Clear(); }

    kivotest::TempDir m_tmp;
    CReadBlockManager m_pool;
};

std::string DamagedHead(uint32_t lengthAfterHead)
{
    std::string head(SHFL_MIN_FRAME, '\x5A');
    _shfl_frame_head h{};
    h.magic = SHFL_MAGIC;
    h.lengthAfterHead = lengthAfterHead;
    std::memcpy(head.data(), &h, sizeof(h));
    return head;
}

TEST_F(ReadTaskParse, DamagedFrameLengthsAreSkippedAndReadingResynchronises)
{
    SectionBuilder b(kChannel);
    std::vector<std::string> want;
    want.push_back(b.Frame(100, true, 3000));
    b.Raw(DamagedHead(0xFFFFFF00)); // far beyond the section
    want.push_back(b.Frame(100, false, 2000));
    b.Raw(DamagedHead(10)); // shorter than its own head
    want.push_back(b.Frame(100, false, 2500));
    b.Raw(DamagedHead(3 * 524288)); // longer than every block in use
    want.push_back(b.Frame(101, true, 1500));
    GUID source = b.Write(m_tmp.File("damaged"));

    avptest::ReportSink sink;
    CReadAllFrame task(GUID_NULL, kChannel, source, 0, &m_pool);
    ASSERT_TRUE(task.Start(0, 200, 0));
    std::vector<Delivered> got = avptest::DrainTask(task);
    ASSERT_EQ(got.size(), want.size());
    // Bytes where a head must begin may have been a frame: the frames after
    // them up to the next key frame are decoded, not shown.
    for (size_t i = 0; i < want.size(); ++i) {
        bool afterLoss = i == 1 || i == 2;
        EXPECT_EQ(got[i].Media().mediaKind, afterLoss ? SHFL_MEDIA_VIDEO_NO_SHOW : SHFL_MEDIA_VIDEO) << i;
        got[i].bytes[SHFL_HEAD_SIZE] = want[i][SHFL_HEAD_SIZE];
        EXPECT_TRUE(got[i].bytes == want[i]) << i;
    }
    EXPECT_TRUE(sink.Holds({"data block 0 holds bytes where a frame head of the channel must begin"})) << sink.Text();
    task.ReleaseBlocks();
}

// Every frame of the section lies before the target (which lies in a later
// section): its last frame is the one to show, not nothing.
TEST_F(ReadTaskParse, PreviousFrameShowsTheSectionsLastFrameBeforeALaterTarget)
{
    SectionBuilder b(kChannel);
    std::vector<std::string> want;
    want.push_back(b.Frame(100, true, 3000));
    want.push_back(b.Frame(100, false, 2000));
    want.push_back(b.Frame(101, false, 2500));
    GUID source = b.Write(m_tmp.File("before_target"));

    CReadPreviousFrame task(GUID_NULL, kChannel, source, 0, &m_pool);
    ASSERT_TRUE(task.Start(FileTimeOfSeconds(105)));
    std::vector<Delivered> got = avptest::DrainTask(task);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].Media().mediaKind, i + 1 == want.size() ? SHFL_MEDIA_VIDEO_SHOW_NOW : SHFL_MEDIA_VIDEO_NO_SHOW)
            << i;
        got[i].bytes[SHFL_HEAD_SIZE] = want[i][SHFL_HEAD_SIZE];
        EXPECT_TRUE(got[i].bytes == want[i]) << i;
    }
    task.ReleaseBlocks();
}

TEST_F(ReadTaskParse, ParsingWaitsOnceMoreThan32FramesAreQueued)
{
    SectionBuilder b(kChannel);
    for (int i = 0; i < 40; ++i)
        b.Frame(100 + i / 25, i == 0, 500);
    GUID source = b.Write(m_tmp.File("many"));
    CReadAllFrame task(GUID_NULL, kChannel, source, 0, &m_pool);
    ASSERT_TRUE(task.Start(0, 200, 0));
    ASSERT_EQ(task.ReadOneBlock(nullptr), READ_ONE_BLOCK_READ);

    CMemBlock *frame = nullptr;
    ASSERT_EQ(task.NextFrame(&frame), 1);
    CMemPoolManager::Instance()->ReleaseMemBlock(frame);
    EXPECT_EQ(task.QueuedFrames(), 32u);
    EXPECT_EQ(task.HeldBlocks(), 1u); // the rest of the block waits
    // A frame taken parses on while frames are still queued.
    ASSERT_EQ(task.NextFrame(&frame), 1);
    CMemPoolManager::Instance()->ReleaseMemBlock(frame);
    EXPECT_EQ(task.QueuedFrames(), 32u);
    task.ProcessBlocks();
    EXPECT_EQ(task.QueuedFrames(), 33u);
    task.ProcessBlocks();
    EXPECT_EQ(task.QueuedFrames(), 33u);

    std::vector<Delivered> rest = avptest::DrainTask(task);
    EXPECT_EQ(rest.size(), 38u);
    task.ReleaseBlocks();
}

// A task dropped with frames queued and a block held (a seek) releases both
// and ends.
TEST_F(ReadTaskParse, ATaskReleasedMidwayEmptiesItsQueueAndGivesItsBlocksBack)
{
    SectionBuilder b(kChannel);
    for (int i = 0; i < 40; ++i)
        b.Frame(100 + i / 25, i == 0, 500);
    GUID source = b.Write(m_tmp.File("released"));
    const uint32_t free = m_pool.FreeCount();
    CReadAllFrame task(GUID_NULL, kChannel, source, 0, &m_pool);
    ASSERT_TRUE(task.Start(0, 200, 0));
    ASSERT_EQ(task.ReadOneBlock(nullptr), READ_ONE_BLOCK_READ);
    CMemBlock *frame = nullptr;
    ASSERT_EQ(task.NextFrame(&frame), 1);
    CMemPoolManager::Instance()->ReleaseMemBlock(frame);
    ASSERT_EQ(task.QueuedFrames(), 32u);
    ASSERT_EQ(task.HeldBlocks(), 1u);

    task.ReleaseBlocks();
    EXPECT_EQ(task.QueuedFrames(), 0u);
    EXPECT_EQ(task.HeldBlocks(), 0u);
    EXPECT_EQ(m_pool.FreeCount(), free);
    EXPECT_TRUE(task.IsClosed());
    EXPECT_EQ(task.NextFrame(&frame), -1);
}

TEST_F(ReadTaskParse, ARejectedBodyIsSkippedAcrossTheFollowingBlocks)
{
    // Before the wanted time only the key frame, and from the special frame
    // of an earlier second on, are decoded: the long frame between them is
    // skipped over three blocks.
    SectionBuilder b(kChannel);
    std::string key = b.Frame(100, true, 1000);
    b.Frame(100, false, 2 * 524252 - 500);
    std::string special = b.Frame(101, false, 800, true);
    std::string wanted = b.Frame(102, false, 900);
    GUID source = b.Write(m_tmp.File("skip"));
    _shfl_frame_head h;
    std::memcpy(&h, wanted.data(), sizeof(h));

    CReadAllFrame task(GUID_NULL, kChannel, source, 0, &m_pool);
    ASSERT_TRUE(task.Start(100, 200, h.frameTime));
    std::vector<Delivered> got = avptest::DrainTask(task);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].Media().mediaKind, SHFL_MEDIA_VIDEO_NO_SHOW);
    EXPECT_EQ(got[1].Media().mediaKind, SHFL_MEDIA_VIDEO_NO_SHOW);
    EXPECT_EQ(got[2].Media().mediaKind, SHFL_MEDIA_VIDEO);
    EXPECT_EQ(got[0].bytes.substr(SHFL_MIN_FRAME), key.substr(SHFL_MIN_FRAME));
    EXPECT_EQ(got[1].bytes.substr(SHFL_MIN_FRAME), special.substr(SHFL_MIN_FRAME));
    EXPECT_TRUE(got[2].bytes == wanted);
    task.ReleaseBlocks();
}

// The carry goes over between sections only from and to a task that holds
// no block, and never as a cut head and a frame at once: each is reported.
TEST_F(ReadTaskParse, CarryHandoversReportWhatCannotGoOver)
{
    SectionBuilder b(kChannel);
    b.Frame(100, true, 500);
    GUID source = b.Write(m_tmp.File("carry"));
    CReadAllFrame task(GUID_NULL, kChannel, source, 0, &m_pool);
    ASSERT_TRUE(task.Start(0, 200, 0));
    const std::string gave = "A TaskManager\\ReadTask:39", took = "A TaskManager\\ReadTask:45",
                      both = "A TaskManager\\ReadTask:581";
    read_carry carry;
    {
        avptest::ReportSink reports;
        ASSERT_EQ(task.ReadOneBlock(nullptr), READ_ONE_BLOCK_READ);
        task.GiveCarry(carry);
        task.TakeCarry(carry);
        EXPECT_EQ(reports.Count(gave), 1u);
        EXPECT_EQ(reports.Count(took), 1u);
    }
    EXPECT_EQ(avptest::DrainTask(task).size(), 1u);
    {
        avptest::ReportSink reports;
        task.GiveCarry(carry);
        task.TakeCarry(carry);
        EXPECT_EQ(reports.Count("A "), 0u);

        read_carry cut;
        cut.headLength = 1;
        cut.frame = CMemPoolManager::Instance()->CreateMemBlock(reinterpret_cast<const BYTE *>("frame"), 5, 0);
        task.TakeCarry(cut);
        EXPECT_EQ(reports.Count(both), 1u);
        ResetCarry(cut);
    }
    task.ReleaseBlocks();
    ResetCarry(carry);
}

TEST(ReadBlockPool, AtMost96BlocksAndTheDeficitOfA33rdTask)
{
    CAVPParameter::ResetDefaults();
    CAVPParameter::BlockSize = 4096; // the limits count blocks, not bytes
    CReadBlockManager pool;
    for (int i = 0; i < 32; ++i)
        pool.Grow();
    EXPECT_EQ(pool.Created(), 96u);
    EXPECT_EQ(pool.Deficit(), 0u);
    pool.Grow(); // the 33rd task
    EXPECT_EQ(pool.Created(), 96u);
    EXPECT_EQ(pool.Deficit(), 3u);

    // It still reads as blocks come free: any task may use any free block.
    CReadBlock *block = pool.Take();
    ASSERT_NE(block, nullptr);
    block->Trailer()->used = 4000;
    block->Consume(100);
    block->SetSequence(2);
    pool.Return(block);
    EXPECT_EQ(pool.FreeCount(), 96u);

    pool.Shrink(); // the 33rd stops: its debt is paid, nothing is deleted
    EXPECT_EQ(pool.Deficit(), 0u);
    EXPECT_EQ(pool.Created(), 96u);
    pool.Shrink();
    EXPECT_EQ(pool.Created(), 93u);

    // A block back in the pool is like new.
    bool clean = true;
    for (uint32_t i = 0; i < pool.Created(); ++i) {
        CReadBlock *b = pool.Take();
        clean = clean && b->ConsumeOffset() == 0 && b->Trailer()->used == 0 && b->Sequence() == 0;
        pool.Return(b);
    }
    EXPECT_TRUE(clean);
    pool.Clear();
    EXPECT_EQ(pool.Created(), 0u);
    CAVPParameter::ResetDefaults();
}

} // namespace

} // namespace read_task_parse_test
