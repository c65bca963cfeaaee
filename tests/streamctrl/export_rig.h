// The rig of the end-to-end export tests: a copy of a format-tool disk
// image opened through the storage interface, one channel node per disk
// channel on a local-disk device, the reader, the stream hub, the backup
// stream manager and the job manager, all driven round by round on the
// test's thread (the backup writer and the player keep their own threads).
#pragma once

#include "avpstore/read_fixture.h"
#include "backup.h"
#include "cfgpack/cfg_records.h"
#include "cfgpack/config_pack.h"
#include "cfgpack/device_manager.h"
#include "cfgpack/local_node.h"
#include "stream_test_support.h"
#include "streamctrl/backup/app_backup_stream_ctrl.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"
#include "streamctrl/backup/backup_manager.h"
#include "streamctrl/backup/backup_stream_factory.h"
#include "streamctrl/hub/event_notify_code.h"
#include "streamctrl/reader/local_disk_stream_in_manager.h"
#include "streamctrl/reader/read_stream_recby_local.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace streamtest {

class ExportRig : public ::testing::Test {
protected:
    // Builds (once per build tree) and opens the scenario; binds a node to
    // each disk channel, named as given or after the disk channel, on a
    // device named Disk.
    void Open(const std::string &scenario, const std::vector<std::string> &diskChannels,
              const std::vector<std::string> &names = {})
    {
        ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
        ASSERT_TRUE(BACKUP_Init());
        ASSERT_TRUE(BACKUP_Start());
        m_open = true;
        fixture = avptest::MakeTruthFixture(scenario, truth);
        ASSERT_FALSE(fixture.empty());
        std::string path = avptest::CopyFixture(fixture, tmp);
        char *xml = nullptr;
        dir = AVPSTORE_AddPlayBackDir(path.c_str(), &xml);
        ASSERT_NE(dir, 0u);

        CDeviceManager::Instance()->SetIDCounter(&m_nodeIds);
        CConfigPack pack;
        cfg_pu_info device{};
        CreateGuid(&device.guid);
        device.deviceType = NODE_DEVICE_LOCAL;
        std::snprintf(device.name, sizeof device.name, "Disk");
        AddDeviceBlock(&pack, &device, CFG_OP_ADD);
        for (size_t i = 0; i < diskChannels.size(); ++i) {
            const std::string &c = diskChannels[i];
            GUID disk = StringToGuid(c.c_str()), node;
            CreateGuid(&node);
            ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(dir, &node, &disk));
            nodes.push_back(node);
            cfg_channel_info channel{};
            channel.guid = node;
            channel.parentGuid = device.guid;
            std::snprintf(channel.name, sizeof channel.name, "%s", i < names.size() ? names[i].c_str() : c.c_str());
            AddChannelBlock(&pack, &channel, CFG_OP_ADD);
        }
        CDeviceManager::Instance()->Update(&pack);

        reader.SetReadStreamFactory(&readFactory);
        hub.SetStreamFactory(&streamFactory);
        streams.SetStreamFactory(&backupFactory);
        manager.Attach(&streams, &hub);
        manager.AddObserver(&log);
    }
    void TearDown() override
    {
        if (!m_open)
            return;
        manager.StopAllTasks();
        manager.RemoveObserver(&log);
        reader.CloseAllTasks();
        reader.ClearRecordSizeTasks();
        CDeviceManager::Instance()->RemoveAll();
        CDeviceManager::Instance()->SetIDCounter(nullptr);
        BACKUP_Stop();
        BACKUP_Quit();
        AVPSTORE_Quit();
    }

    backup_task_id Export(const std::string &target, uint32_t start, uint32_t end, uint32_t format)
    {
        return manager.CreateBackupTask(target.c_str(), int(nodes.size()), nodes.data(), start, end, 0xFFFFFFFF,
                                        format, nullptr);
    }
    // Creates and starts the export and runs it to its end; the task id, 0
    // when it could not be made.
    backup_task_id RunExport(const std::string &target, uint32_t start, uint32_t end, uint32_t format)
    {
        backup_task_id task = Export(target, start, end, format);
        EXPECT_NE(task, 0u);
        if (task == 0)
            return 0;
        EXPECT_TRUE(manager.StartBackupTask(task));
        EXPECT_TRUE(RunUntilFinished()) << "the export did not end";
        return task;
    }
    // A regular file in the test's folder: no folder can be made under it.
    std::string PlainFile()
    {
        std::string file = tmp.File("plain");
        std::ofstream(file) << "not a folder";
        return file;
    }
    // A new empty folder in the test's folder.
    std::string OutFolder()
    {
        std::string out = tmp.File("out");
        std::filesystem::create_directories(out);
        return out;
    }
    // Runs the reader, the record-size queries and the scheduler until the
    // task finished; false when it did not within a minute.
    bool RunUntilFinished()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (log.OfCode(NOTIFY_BACKUP_TASK_FINISHED).empty()) {
            bool busy = reader.RunQueuedTask();
            busy = reader.PumpFrames() || busy;
            reader.RunRecordSizeTasks();
            busy = manager.ScheduleJobs(false) || busy;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (!busy)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Every job failed once with that code and its channel's node id, and
    // the end counts them all; no progress was shown.
    void ExpectEveryJobFailed(uint32_t code, backup_task_id task)
    {
        std::vector<int> channels, expected;
        for (const Event &e : log.OfCode(code)) {
            EXPECT_EQ(e.dwId, task);
            channels.push_back(int(e.dwParam));
        }
        for (size_t i = 0; i < nodes.size(); ++i)
            expected.push_back(NodeId(i));
        std::sort(channels.begin(), channels.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(channels, expected);
        std::vector<Event> finished = log.OfCode(NOTIFY_BACKUP_TASK_FINISHED);
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].dwId, task);
        EXPECT_EQ(finished[0].dwParam, nodes.size());
        EXPECT_TRUE(log.OfCode(NOTIFY_BACKUP_PROGRESS).empty());
        manager.ScheduleJobs(false);
        EXPECT_EQ(manager.RunningCount(), 0);
    }
    int NodeId(size_t i)
    {
        CLocalNodeBase *node = nullptr;
        GetNodeByGUID(&nodes[i], &node);
        int id = node ? node->GetID() : 0;
        ReleaseNodePtr(&node);
        return id;
    }

    AssertionSink asserts;
    kivotest::TempDir tmp;
    avptest::Truth truth;
    std::string fixture;
    avp_dir_handle dir = 0;
    std::vector<GUID> nodes;
    CReadStreamFactory_MORLVexa readFactory;
    CLocalDiskStreamInManager reader;
    CPlaybackStreamFactory_MORLVexa streamFactory{&reader};
    CAppPlaybackStreamCtrl hub;
    CBackupStreamFactory_NVexa backupFactory{&hub};
    CAppBackupStreamCtrl streams;
    CBackupManager manager;
    TaskEvents log;

private:
    bool m_open = false;
    int32_t m_nodeIds = 700;
};

} // namespace streamtest
