// A private-format export of two channels of a format-tool disk image
// through the reader, the stream hub, the backup streams and the real backup
// writer, driven round by round: the task ends without failures, and the
// backup folder opens again as a disk that describes both channels and
// plays their frames as the image holds them.
#include "avpstore/read_fixture.h"
#include "backup.h"
#include "cfgpack/cfg_records.h"
#include "cfgpack/config_pack.h"
#include "cfgpack/device_manager.h"
#include "stream_test_support.h"
#include "streamctrl/app_backup_stream_ctrl.h"
#include "streamctrl/app_playback_stream_ctrl.h"
#include "streamctrl/backup_manager.h"
#include "streamctrl/backup_stream_factory.h"
#include "streamctrl/event_notify_code.h"
#include "streamctrl/local_disk_stream_in_manager.h"
#include "streamctrl/read_stream_recby_local.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

const uint32_t kTen = 1709632800; // 2024-03-05 10:00:00 UTC
const char *const kChannels[] = {"{5EC0C0DE-0000-4000-8000-000000000011}", "{5EC0C0DE-0000-4000-8000-000000000012}"};

// The bytes as stored: the read task stamps the frame type and number.
std::string Stored(const streamtest::SunkFrame &f)
{
    std::string bytes = f.bytes;
    bytes[6] = 0;
    std::memset(bytes.data() + 36, 0, 4);
    return bytes;
}

class TaskEnd : public CObserver<MV_INTERACTION_DEF::event_notify_param> {
public:
    void OnNotify(MV_INTERACTION_DEF::event_notify_param e, CObservable<MV_INTERACTION_DEF::event_notify_param> *) override
    {
        if (e.dwCode == NOTIFY_BACKUP_TASK_FINISHED) {
            failed = uint32_t(e.dwParam);
            finished = true;
        }
        if (e.dwCode == NOTIFY_BACKUP_ERROR || e.dwCode == NOTIFY_TASK_FAILED)
            ++errors;
    }
    std::atomic<bool> finished{false};
    std::atomic<uint32_t> failed{0};
    std::atomic<int> errors{0};
};

TEST(BackupExport, PrivateExportOfTwoChannelsOpensAgainAsADisk)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock", "xmllint");
    streamtest::AssertionSink asserts;
    ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
    ASSERT_TRUE(BACKUP_Init());
    ASSERT_TRUE(BACKUP_Start());
    kivotest::TempDir tmp;
    avptest::Truth truth;
    std::string fixture = avptest::MakeTruthFixture("scenarios/hub_four_channels.json", truth);
    ASSERT_FALSE(fixture.empty());
    std::string path = avptest::CopyFixture(fixture, tmp);
    char *xml = nullptr;
    avp_dir_handle dir = AVPSTORE_AddPlayBackDir(path.c_str(), &xml);
    ASSERT_NE(dir, 0u);

    int32_t nodeIds = 700;
    CDeviceManager::Instance()->SetIDCounter(&nodeIds);
    CConfigPack pack;
    cfg_pu_info device{};
    CreateGuid(&device.guid);
    device.deviceType = NODE_DEVICE_LOCAL;
    AddDeviceBlock(&pack, &device, CFG_OP_ADD);
    std::vector<GUID> nodes;
    for (const char *c : kChannels) {
        GUID disk = StringToGuid(c), node;
        CreateGuid(&node);
        ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(dir, &node, &disk));
        nodes.push_back(node);
        cfg_channel_info channel{};
        channel.guid = node;
        channel.parentGuid = device.guid;
        std::snprintf(channel.name, sizeof channel.name, "%s", c);
        AddChannelBlock(&pack, &channel, CFG_OP_ADD);
    }
    CDeviceManager::Instance()->Update(&pack);

    CReadStreamFactory_MORLVexa readFactory;
    CLocalDiskStreamInManager reader;
    reader.SetReadStreamFactory(&readFactory);
    CPlaybackStreamFactory_MORLVexa streamFactory(&reader);
    CAppPlaybackStreamCtrl hub;
    hub.SetStreamFactory(&streamFactory);
    CBackupStreamFactory_NVexa backupFactory(&hub);
    CAppBackupStreamCtrl streams;
    streams.SetStreamFactory(&backupFactory);
    CBackupManager manager;
    manager.Attach(&streams, &hub);
    TaskEnd end;
    manager.AddObserver(&end);

    std::string out = tmp.Path() + "/out";
    std::filesystem::create_directories(out);
    backup_task_id task = manager.CreateBackupTask(out.c_str(), 2, nodes.data(), kTen - 5, kTen + 60, 0xFFFFFFFF,
                                                   BACKUP_FORMAT_PRIVATE, nullptr);
    ASSERT_EQ(task, CBackupManager::kFirstTaskId);
    ASSERT_TRUE(manager.StartBackupTask(task));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!end.finished) {
        bool busy = reader.RunQueuedTask();
        busy = reader.PumpFrames() || busy;
        reader.RunRecordSizeTasks();
        busy = manager.ScheduleJobs(false) || busy;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the export did not end";
        if (!busy)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(end.failed, 0u);
    EXPECT_EQ(end.errors, 0);
    backup_task_record record;
    ASSERT_TRUE(manager.GetTask(task, &record));
    EXPECT_GT(record.totalSeconds, 0u);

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
    char *backupXml = nullptr;
    avp_dir_handle backupDir = AVPSTORE_AddPlayBackDir(folders[0].c_str(), &backupXml);
    ASSERT_NE(backupDir, 0u);

    // Each exported channel played from the folder gives the frames of the
    // disk, byte for byte but for what the read task stamps.
    streamtest::FrameSinkRecorder sink;
    hub.AddFrameSink(&sink);
    std::vector<uint32_t> ids;
    for (const GUID &node : nodes) {
        GUID again;
        CreateGuid(&again);
        ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(backupDir, &again, &node));
        uint32_t id = 0;
        ASSERT_TRUE(hub.OpenPlayback(1, &again, &id, kTen - 5, kTen + 60, 0xFFFFFFFF, 1, PB_SOURCE_MULTI,
                                     kPlaybackOptionPane));
        ASSERT_TRUE(hub.StartStream(id));
        ids.push_back(id);
    }
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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
                got.push_back(avptest::Sha256(Stored(f)));
        std::vector<avptest::TruthFrame> expected = truth.Of(kChannels[i], 0);
        ASSERT_GE(expected.size(), 50u) << i;
        EXPECT_EQ(got, avptest::ShaOf(expected)) << kChannels[i];
    }
    for (uint32_t id : ids)
        hub.CloseStream(id);
    reader.PumpFrames();
    hub.RemoveFrameSink(&sink);

    manager.StopAllTasks();
    manager.RemoveObserver(&end);
    reader.CloseAllTasks();
    CDeviceManager::Instance()->RemoveAll();
    CDeviceManager::Instance()->SetIDCounter(nullptr);
    BACKUP_Quit();
    AVPSTORE_Quit();
}

} // namespace
