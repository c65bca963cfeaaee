// Exports of a format-tool disk image through the reader, the stream hub,
// the backup streams and the real backup writer, driven round by round: a
// private export of two channels opens again as a disk that describes both
// channels, holds their spans and plays their frames as the image holds
// them; a target that cannot be created and a window without records end
// the task with the failures the dialogs show.
#include "export_rig.h"

namespace backup_export_test {

namespace {

using streamtest::Event;

const uint32_t kTen = 1709632800; // 2024-03-05 10:00:00 UTC
const std::vector<std::string> kChannels = {"{5EC0C0DE-0000-4000-8000-000000000011}",
                                            "{5EC0C0DE-0000-4000-8000-000000000012}"};
// Both recordings of the image run 10:00:00 to 10:00:02 (two seconds of
// video, the logs ending the second after the last frame).
const std::pair<uint32_t, uint32_t> kRecorded = {kTen, kTen + 2};

// The spans a record-log search of the storage engine gives for a channel.
std::vector<std::pair<uint32_t, uint32_t>> SearchSpans(const GUID &channel, uint32_t start, uint32_t end)
{
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    avp_task_handle task = AVPSTORE_CreateSearchRECLog(&channel, 1, 0xFFFFFFFF, start, end);
    if (task == 0)
        return spans;
    for (;;) {
        void *out = nullptr;
        int n = 0;
        EXPECT_TRUE(kivotest::WaitUntil([&] { return (n = AVPSTORE_GetTaskNext(task, &out)) != 0; },
                                        std::chrono::seconds(20), "a record search answer"));
        if (n <= 0)
            break;
        const auto *items = static_cast<const record_log_item *>(out);
        for (size_t i = 0; i < size_t(n) / sizeof(record_log_item); ++i)
            spans.emplace_back(items[i].start, items[i].end);
    }
    AVPSTORE_DestroyTask(task);
    return spans;
}

class BackupExport : public streamtest::ExportRig {};

TEST_F(BackupExport, PrivateExportOfTwoChannelsOpensAgainAsADisk)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock", "xmllint");
    Open("scenarios/hub_four_channels.json", kChannels);
    std::string out = OutFolder();
    backup_task_id task = RunExport(out, kTen - 5, kTen + 60, BACKUP_FORMAT_PRIVATE);
    ASSERT_EQ(task, CBackupManager::kFirstTaskId);
    std::vector<Event> finished = log.OfCode(NOTIFY_BACKUP_TASK_FINISHED);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].dwParam, 0u);
    EXPECT_TRUE(log.OfCode(NOTIFY_BACKUP_ERROR).empty());
    EXPECT_TRUE(log.OfCode(NOTIFY_TASK_FAILED).empty());
    backup_task_record record;
    ASSERT_TRUE(manager.GetTask(task, &record));
    EXPECT_EQ(record.totalSeconds, 2 * (kRecorded.second - kRecorded.first));

    manager.DeleteBackupTask(task);
    manager.ScheduleJobs(false);
    EXPECT_EQ(manager.RunningCount(), 0);
    BACKUP_Stop();

    std::vector<std::string> folders;
    for (const auto &entry : std::filesystem::directory_iterator(out))
        folders.push_back(entry.path().string());
    ASSERT_EQ(folders.size(), 1u);
    std::string info = folders[0] + "/RecInfo.xml";
    int status = 0;
    std::string lint = kivotest::RunCommand("xmllint --xpath '//channelGUID/text()' '" + info + "'", &status);
    EXPECT_EQ(status, 0) << lint;
    for (const GUID &node : nodes)
        EXPECT_NE(lint.find(GuidToString(node)), std::string::npos) << lint;
    lint = kivotest::RunCommand("xmllint --xpath 'count(/content/item)' '" + info + "'", &status);
    EXPECT_EQ(std::atoi(lint.c_str()), 2) << lint;
    char *backupXml = nullptr;
    avp_dir_handle backupDir = AVPSTORE_AddPlayBackDir(folders[0].c_str(), &backupXml);
    ASSERT_NE(backupDir, 0u);
    // Opening the folder names the exported channels.
    ASSERT_NE(backupXml, nullptr);
    for (const GUID &node : nodes)
        EXPECT_NE(std::string(backupXml).find(GuidToString(node)), std::string::npos) << backupXml;

    // Each exported channel has its recorded span in the folder, and played
    // from the folder it gives the frames of the disk, byte for byte but for
    // what the read task stamps.
    streamtest::FrameSinkRecorder sink;
    hub.AddFrameSink(&sink);
    std::vector<uint32_t> ids;
    for (const GUID &node : nodes) {
        GUID again;
        CreateGuid(&again);
        ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(backupDir, &again, &node));
        EXPECT_EQ(SearchSpans(again, kTen - 3600, kTen + 3600),
                  (std::vector<std::pair<uint32_t, uint32_t>>{kRecorded}));
        uint32_t id = 0;
        ASSERT_TRUE(hub.OpenPlayback(1, &again, &id, kTen - 5, kTen + 60, 0xFFFFFFFF, 1, PB_SOURCE_MULTI,
                                     kPlaybackOptionPane));
        ASSERT_TRUE(hub.StartStream(id));
        ids.push_back(id);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto ended = [&] {
        for (uint32_t id : ids) {
            std::vector<streamtest::SunkFrame> mine = sink.Of(int(id));
            if (mine.empty() || mine.back().MediaKind() != SHFL_MEDIA_END)
                return false;
        }
        return true;
    };
    while (!ended()) {
        bool busy = reader.RunQueuedTask();
        busy = reader.PumpFrames() || busy;
        for (uint32_t id : ids) {
            std::vector<streamtest::SunkFrame> mine = sink.Of(int(id));
            if (!mine.empty())
                hub.AckFrame(id, mine.back().FrameNumber());
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the playback of the folder did not end";
        if (!busy)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        std::vector<std::string> got;
        std::vector<streamtest::SunkFrame> mine = sink.Of(int(ids[i]));
        for (const streamtest::SunkFrame &f : mine)
            if (f.MediaKind() != SHFL_MEDIA_END)
                got.push_back(avptest::Sha256(f.Stored()));
        std::vector<avptest::TruthFrame> expected = truth.Of(kChannels[i], 0);
        ASSERT_GE(expected.size(), 50u) << i;
        EXPECT_EQ(got, avptest::ShaOf(expected)) << kChannels[i];
    }
    for (uint32_t id : ids)
        hub.CloseStream(id);
    reader.PumpFrames();
    hub.RemoveFrameSink(&sink);
}

TEST_F(BackupExport, APrivateTargetUnderAFileFailsWithTheWritersCode)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    asserts.Expect("AVBackupManager", 302); // the description cannot be saved
    Open("scenarios/hub_four_channels.json", kChannels);
    backup_task_id task = RunExport(PlainFile(), kTen - 5, kTen + 60, BACKUP_FORMAT_PRIVATE);
    ASSERT_NE(task, 0u);
    ExpectEveryJobFailed(NOTIFY_BACKUP_ERROR, task);
    // The writer answers a frame it could not write with 1.
    for (const Event &e : log.OfCode(NOTIFY_BACKUP_ERROR))
        EXPECT_EQ(e.dwValue, 1u);
    backup_task_record record;
    ASSERT_TRUE(manager.GetTask(task, &record));
    for (const backup_job_record &job : record.jobs)
        EXPECT_EQ(job.state, uint32_t(BACKUP_JOB_WRITE_ERROR));
}

TEST_F(BackupExport, AWindowWithoutRecordsFailsToOpen)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    Open("scenarios/hub_four_channels.json", kChannels);
    // An hour before anything was recorded.
    backup_task_id task = RunExport(OutFolder(), kTen - 3600, kTen - 1800, BACKUP_FORMAT_PRIVATE);
    ASSERT_NE(task, 0u);
    ExpectEveryJobFailed(NOTIFY_TASK_FAILED, task);
    EXPECT_TRUE(log.OfCode(NOTIFY_NO_RECORD_DATA).empty());
    EXPECT_TRUE(log.OfCode(NOTIFY_BACKUP_ERROR).empty());
    backup_task_record record;
    ASSERT_TRUE(manager.GetTask(task, &record));
    EXPECT_EQ(record.totalSeconds, 0u);
    for (const backup_job_record &job : record.jobs)
        EXPECT_EQ(job.state, uint32_t(BACKUP_JOB_OPEN_FAILED));
}

} // namespace

} // namespace backup_export_test
