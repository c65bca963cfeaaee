// The backup writer's worker thread: frames fed from several threads while
// it writes, and a detach that returns only when the stream's callback can
// no longer run (its caller frees the callback's user object right after).
#include "avpstore/backup/backup_manager.h"
#include "backup_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace backup_thread_test {

namespace {

using avptest::FileTimeAt;

const char kChannel[] = "{D4000000-0000-4000-8000-0000000000D4}";
const uint32_t kStart = 1709632800;

// A callback's user object that notices use after it was freed.
struct Sink {
    std::atomic<int> alive{1};
    std::atomic<int> inside{0};
    std::atomic<int> calls{0};
    std::atomic<int> results{0};

    static void Fn(backup_stream_id, const _backup_frame_info &, const FILETIME &, void *user, unsigned result)
    {
        auto *self = static_cast<Sink *>(user);
        EXPECT_EQ(self->alive.load(), 1) << "callback after detach";
        self->inside = 1;
        // Long enough for a detach to arrive while the callback runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        self->results += int(result);
        ++self->calls;
        self->inside = 0;
    }
};

class BackupThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAVPParameter::ResetDefaults();
        CAVPParameter::BlockSize = 64 * 1024;
        CAVPParameter::BackupSectionLen = 1024 * 1024;
        ASSERT_TRUE(BACKUP_Init());
        ASSERT_TRUE(BACKUP_Start());
        // A second start is reported; the one worker goes on.
        ASSERT_TRUE(BACKUP_Start());
        ASSERT_TRUE(CAVBackupManager::Instance()->IsRunning());
        m_backup = BACKUP_CreateBackup(m_dir.Path().c_str());
        std::list<record_log_item> none;
        ASSERT_TRUE(BACKUP_RecordLogInput(m_backup, &none));
    }
    void TearDown() override
    {
        BACKUP_Stop();
        EXPECT_FALSE(CAVBackupManager::Instance()->IsRunning());
        CAVPParameter::ResetDefaults();
    }

    kivotest::TempDir m_dir;
    backup_file_handle m_backup = 0;
};

TEST_F(BackupThread, TwoFeedersAndADetachWhileTheWorkerWrites)
{
    GUID channel = StringToGuid(kChannel);
    auto sink = std::make_unique<Sink>();
    ASSERT_TRUE(BACKUP_AttachStream(m_backup, 1, channel, "one"));
    ASSERT_TRUE(BACKUP_AttachStream(m_backup, 2, channel, "two"));
    BACKUP_SetStreamCallBack(1, Sink::Fn, sink.get());
    BACKUP_SetStreamCallBack(2, Sink::Fn, sink.get());
    std::atomic<bool> stop{false};
    auto feeder = [&](backup_stream_id id) {
        for (uint32_t i = 0; !stop && i < 2000; ++i) {
            std::string f = avptest::MakeFrame(channel, SHFL_MEDIA_VIDEO, i % 25 == 0, FileTimeAt(kStart, i * 400000ull),
                                               900, i);
            BACKUP_BackupStreamInput(id, f.data(), unsigned(f.size()));
            if (i % 50 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    std::thread a(feeder, 1), b(feeder, 2);
    ASSERT_TRUE(kivotest::WaitUntil([&] { return sink->calls >= 20; }, std::chrono::seconds(30), "the worker to write"));
    // Detach while the worker is busy with the stream's frames, then free
    // the user object as a caller does.
    BACKUP_DetachStream(1);
    BACKUP_DetachStream(2);
    EXPECT_EQ(sink->inside.load(), 0);
    sink->alive = 0;
    stop = true;
    a.join();
    b.join();
    EXPECT_EQ(sink->results.load(), 0);
    int calls = sink->calls;
    EXPECT_TRUE(kivotest::WaitUntil([] { return CAVBackupManager::Instance()->QueuedFrames() == 0; },
                                    std::chrono::seconds(30), "the queue to empty"));
    EXPECT_EQ(sink->calls.load(), calls);
}

TEST_F(BackupThread, DetachFromInsideTheCallbackDoesNotWaitForItself)
{
    GUID channel = StringToGuid(kChannel);
    struct Self {
        std::atomic<int> calls{0};
        static void Fn(backup_stream_id stream, const _backup_frame_info &, const FILETIME &, void *user, unsigned)
        {
            ++static_cast<Self *>(user)->calls;
            BACKUP_DetachStream(stream);
        }
    } self;
    ASSERT_TRUE(BACKUP_AttachStream(m_backup, 3, channel, "self"));
    BACKUP_SetStreamCallBack(3, Self::Fn, &self);
    for (uint32_t i = 0; i < 5; ++i) {
        std::string f = avptest::MakeFrame(channel, SHFL_MEDIA_VIDEO, i == 0, FileTimeAt(kStart, i * 400000ull), 100, i);
        BACKUP_BackupStreamInput(3, f.data(), unsigned(f.size()));
    }
    ASSERT_TRUE(kivotest::WaitUntil([] { return CAVBackupManager::Instance()->QueuedFrames() == 0; },
                                    std::chrono::seconds(30), "the queue to empty"));
    EXPECT_EQ(self.calls.load(), 1);
}

} // namespace

} // namespace backup_thread_test
