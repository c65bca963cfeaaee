// The read/write control: one control and thread for the first dir, passes
// that favour the emptiest read-ahead, and read tasks that come and go while
// the thread runs.
#include "avpstore/read/read_task_forward.h"
#include "avpstore/engine/read_write_control.h"
#include "platform/clock.h"
#include "section_builder.h"

#include <gtest/gtest.h>

#include <thread>

namespace rw_control_thread_test {

namespace {

using avptest::SectionBuilder;

const GUID kChannel = StringToGuid("{31111111-2222-3333-4444-555555555555}");

// The tests set the count by hand before they call the manager, to play the first dir arriving and
// the last one leaving.
class DirCount : public CPlaybackDirCount {
public:
    uint32_t PlaybackDirCount() override { return dirs; }
    std::atomic<uint32_t> dirs{0};
};

class RWControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAVPParameter::ResetDefaults();
        SectionBuilder b(kChannel);
        // Frames 0-24 get second 100, 25-49 get 101 and 50-59 get 102, with a keyframe opening
        // each second.
        for (int i = 0; i < m_frames; ++i)
            b.Frame(100 + i / 25, i % 25 == 0, 30000);
        m_source = b.Write(m_tmp.File("section"));
    }
    void TearDown() override { m_pool.Clear(); }

    // The task belongs to the caller and a control gets only its raw pointer, so a test must call
    // RemoveReadTask before the task dies, and ReleaseBlocks to give its blocks back to the shared
    // pool.
    std::unique_ptr<CReadAllFrame> NewTask()
    {
        auto task = std::make_unique<CReadAllFrame>(GUID_NULL, kChannel, m_source, 0, &m_pool);
        EXPECT_TRUE(task->Start(0, 200, 0));
        return task;
    }

    kivotest::TempDir m_tmp;
    GUID m_source{};
    const int m_frames = 60; // over four blocks
    CReadBlockManager m_pool;
};

TEST_F(RWControl, OneControlForAllDirsReleasedWithTheLast)
{
    DirCount dirs;
    CRWControlManager manager(&dirs);
    dirs.dirs = 1;
    EXPECT_TRUE(manager.AddControl(GUID_NULL, false));
    std::shared_ptr<CReadWriteControl> control = manager.Acquire(GUID_NULL);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->IsThreadRunning());
    dirs.dirs = 2;
    EXPECT_TRUE(manager.AddControl(GUID_NULL, false));
    EXPECT_EQ(manager.ControlCount(), 1u);

    EXPECT_TRUE(manager.RemoveControl(GUID_NULL)); // one dir left
    EXPECT_EQ(manager.ControlCount(), 1u);
    EXPECT_TRUE(control->IsThreadRunning());
    // The count drops to zero before the call, since it decides whether RemoveControl lets the
    // control go.
    dirs.dirs = 0;
    EXPECT_TRUE(manager.RemoveControl(GUID_NULL));
    EXPECT_EQ(manager.ControlCount(), 0u);
    // The handle taken above keeps the stopped control alive.
    EXPECT_FALSE(control->IsThreadRunning());
    control.reset();
    EXPECT_FALSE(manager.RemoveControl(GUID_NULL));

    auto task = NewTask();
    EXPECT_FALSE(manager.AddReadTask(GUID_NULL, task.get())); // no control: refused
    task->ReleaseBlocks();
}

TEST_F(RWControl, APassServesTheEmptiestReadAheadFirst)
{
    // One Grow gives three blocks, as the next test shows, but the last row ends with 3 + 2 = 5 in
    // use.
    m_pool.Grow();
    m_pool.Grow();
    struct Case {
        int firstHeld, secondHeld; // in set order
        uint32_t firstAfter, secondAfter;
    } cases[] = {
        {0, 2, 1, 2}, // levels 4, 2: the second is passed over
        {2, 0, 3, 1}, // levels 2, 4: both served
        {3, 1, 3, 2}, // level 0 gets nothing
    };
    for (const Case &c : cases) {
        CReadWriteControl control(GUID_NULL, nullptr);
        auto a = NewTask(), b = NewTask();
        // A pass meets the tasks in address order, which the order of allocation does not fix, so
        // the two are sorted before they get their blocks.
        CReadAllFrame *first = std::min(a.get(), b.get()), *second = std::max(a.get(), b.get());
        for (int i = 0; i < c.firstHeld; ++i)
            first->ReadOneBlock(&control);
        for (int i = 0; i < c.secondHeld; ++i)
            second->ReadOneBlock(&control);
        control.AddReadTask(first);
        control.AddReadTask(second);
        // In the first row level 4 is met first and takes a block, so the later level 2 stays at
        // two blocks. In the second row level 2 is met first and served before the 4 is seen, so
        // both gain one.
        control.ServiceReads();
        EXPECT_EQ(first->HeldBlocks(), c.firstAfter);
        EXPECT_EQ(second->HeldBlocks(), c.secondAfter);
        for (CReadAllFrame *t : {first, second}) {
            control.RemoveReadTask(t);
            t->ReleaseBlocks();
        }
    }
}

TEST_F(RWControl, APassEndsWhenThePoolRunsDry)
{
    m_pool.Grow(); // three blocks for three tasks
    CReadWriteControl control(GUID_NULL, nullptr);
    std::vector<std::unique_ptr<CReadAllFrame>> tasks;
    for (int i = 0; i < 4; ++i) {
        tasks.push_back(NewTask());
        control.AddReadTask(tasks.back().get());
    }
    // Four equal tasks compete for three blocks. Which one goes without depends on their
    // addresses, so only the sum is checked.
    EXPECT_EQ(control.ServiceReads(), 0u);
    uint32_t held = 0;
    for (auto &t : tasks)
        held += t->HeldBlocks();
    EXPECT_EQ(held, 3u);
    for (auto &t : tasks) {
        control.RemoveReadTask(t.get());
        t->ReleaseBlocks();
    }
}

TEST_F(RWControl, TasksComeAndGoWhileTheThreadRuns)
{
    DirCount dirs;
    dirs.dirs = 1;
    CRWControlManager manager(&dirs);
    ASSERT_TRUE(manager.AddControl(GUID_NULL, false));
    std::atomic<int> complete{0};
    auto consumer = [&](int n) {
        // Of the twelve rounds, the six with n + round even read to the end: two each for n = 0
        // and 2, one each for n = 1 and 3. Their limit of 61 is above the 60 frames, so only the
        // -1 of NextFrame ends their loop.
        for (int round = 0; round < 3; ++round) {
            m_pool.Grow();
            auto task = NewTask();
            ASSERT_TRUE(manager.AddReadTask(GUID_NULL, task.get()));
            // Odd consumers stop half way, as a playback switched elsewhere.
            int stopAt = (n + round) % 2 ? m_frames / 2 : m_frames + 1;
            int got = 0;
            for (uint64_t spins = 0; got < stopAt; ++spins) {
                CMemBlock *frame = nullptr;
                int r = task->NextFrame(&frame);
                if (r == -1)
                    break;
                if (r == 1) {
                    CMemPoolManager::Instance()->ReleaseMemBlock(frame);
                    ++got;
                } else {
                    std::this_thread::yield();
                }
                // A stalled control thread fails the test here instead of hanging it.
                ASSERT_LT(spins, 100000000u) << "no progress";
            }
            // Detach first: the control's thread must be done with the task before its blocks go
            // back, and they must be back before the pool shrinks.
            manager.RemoveReadTask(GUID_NULL, task.get());
            task->ReleaseBlocks();
            m_pool.Shrink();
            if (stopAt > m_frames)
                complete += got == m_frames;
        }
    };
    std::vector<std::thread> threads;
    for (int n = 0; n < 4; ++n)
        threads.emplace_back(consumer, n);
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(complete.load(), 6);
    dirs.dirs = 0;
    EXPECT_TRUE(manager.RemoveControl(GUID_NULL));
}

} // namespace

} // namespace rw_control_thread_test
