// AVI exports of a format-tool disk image through the reader, the stream
// hub, the AVI backup streams and the player's data records: each channel's
// file holds the frames of the window as ffprobe reads them, a record
// shorter than the reader's window of fifteen frames comes out whole, the
// size, progress and end reach the dialogs as they should, and a target
// under a regular file fails with the data record's code.
#include "avi_support.h"
#include "export_rig.h"
#include "media_play.h"
#include "sdk_support.h"
#include "streamctrl/backup/backup_calls.h"

#include <fstream>
#include <sstream>

namespace backup_avi_test {

namespace {

using streamtest::Event;

const uint32_t kTen = 1709632800; // 2024-03-05 10:00:00 UTC
const std::vector<std::string> kChannels = {"{A71C0DE0-0000-4000-8000-000000000021}",
                                            "{A71C0DE0-0000-4000-8000-000000000022}"};
// The window: 10:00:03 through the whole of 10:00:07. Gate records
// 10:00:00-10:00:08 with key frames every two seconds, so its export starts
// at the key frame of 10:00:02; Yard records ten frames from 10:00:04.
const uint32_t kStart = kTen + 3;
const uint32_t kEnd = kTen + 7;
// Seconds to write: Gate 10:00:03-10:00:07, Yard 10:00:04-10:00:05.
const uint32_t kTotalSeconds = 4 + 1;

class BackupAviExport : public streamtest::ExportRig {
protected:
    void SetUp() override
    {
        if (!MediaPlayCalls().CreatePort || !MediaPlayCalls().InputData)
            GTEST_SKIP() << "the player's calls are not in the backup streams' table";
        ASSERT_TRUE(streamtest::StartPlayer());
    }
};

TEST_F(BackupAviExport, EachChannelsFileHoldsTheFramesOfTheWindow)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "ffprobe", "flock");
    // A name read off a disk becomes one file name.
    Open("scenarios/backup_avi.json", kChannels, {"Gate/North", "Yard"});
    streamtest::EventRecorder hubEvents;
    hub.AddObserver(&hubEvents);
    std::string out = OutFolder();
    backup_task_id task = RunExport(out, kStart, kEnd, BACKUP_FORMAT_AVI);
    ASSERT_NE(task, 0u);
    backup_task_record record;
    ASSERT_TRUE(manager.GetTask(task, &record));
    hub.RemoveObserver(&hubEvents);

    // The end: once, with no failed job, after everything else.
    std::vector<Event> events = log.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().dwCode, NOTIFY_BACKUP_TASK_FINISHED);
    EXPECT_EQ(events.back().dwParam, 0u);
    EXPECT_EQ(log.OfCode(NOTIFY_BACKUP_TASK_FINISHED).size(), 1u);
    EXPECT_TRUE(log.OfCode(NOTIFY_BACKUP_ERROR).empty());
    EXPECT_TRUE(log.OfCode(NOTIFY_TASK_FAILED).empty());
    EXPECT_TRUE(log.OfCode(NOTIFY_NO_RECORD_DATA).empty());

    // The size: once every job's length is in, their sum.
    uint64_t lengths = 0;
    int answers = 0;
    for (const Event &e : hubEvents.OfCode(NOTIFY_RECORD_DATA_LENGTH))
        for (const backup_job_record &job : record.jobs)
            if (e.dwId == job.sizeId) {
                lengths += e.dwParam;
                ++answers;
            }
    EXPECT_EQ(answers, 2);
    std::vector<Event> size = log.OfCode(NOTIFY_BACKUP_TASK_SIZE);
    ASSERT_EQ(size.size(), 1u);
    EXPECT_EQ(size[0].dwParam, lengths);

    // Progress: the seconds of the spans written so far, growing, below
    // the total, and the total's last second shown as total - 1.
    EXPECT_EQ(record.totalSeconds, kTotalSeconds);
    std::vector<Event> progress = log.OfCode(NOTIFY_BACKUP_PROGRESS);
    ASSERT_FALSE(progress.empty());
    uint32_t last = 0;
    for (const Event &e : progress) {
        EXPECT_EQ(e.dwId, task);
        EXPECT_EQ(e.dwValue, kTotalSeconds);
        EXPECT_GT(e.dwParam, last);
        last = uint32_t(e.dwParam);
    }
    EXPECT_EQ(last, kTotalSeconds - 1);

    // The next scheduler round collects the ended jobs; stopping their data
    // records closes the files before it returns.
    manager.ScheduleJobs(false);
    EXPECT_EQ(manager.RunningCount(), 0);
    // One file per channel, named after its node (device and channel) and
    // its first frame, with the window's video and the sound as PCM.
    const std::vector<std::string> files = {out + "/Disk_Gate_North_20240305100002.avi",
                                            out + "/Disk_Yard_20240305100004.avi"};
    size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(out))
        ++count;
    EXPECT_EQ(count, files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_TRUE(streamtest::ClosedProperly(files[i])) << files[i] << " is left open after the end";
        std::vector<std::string> expected = streamtest::WindowPayloads(fixture + ".truth.json", kChannels[i], kStart, kEnd);
        EXPECT_EQ(expected.size(), i == 0 ? 150u : 10u);
        EXPECT_EQ(streamtest::AviPayloads(files[i]), expected) << files[i];
        EXPECT_EQ(streamtest::AudioCodec(files[i]), "pcm_s16le,8000\n") << files[i];
    }
}

TEST_F(BackupAviExport, ATargetUnderAFileFailsWithTheDataRecordsCode)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    Open("scenarios/backup_avi.json", kChannels);
    backup_task_id task = RunExport(PlainFile(), kStart, kEnd, BACKUP_FORMAT_AVI);
    ASSERT_NE(task, 0u);
    ExpectEveryJobFailed(NOTIFY_BACKUP_ERROR, task);
    // The file cannot be found: the data record's code 3.
    for (const Event &e : log.OfCode(NOTIFY_BACKUP_ERROR))
        EXPECT_EQ(e.dwValue, 3u);
}

} // namespace

} // namespace backup_avi_test
