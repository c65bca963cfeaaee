// Export figures, as a plain program: recorded seconds exported per wall
// second by the backup job manager (private format, and AVI when the
// player's calls are in the backup streams' table), with the reader, the
// scheduler and the writers on their own threads as the program runs them,
// against the same window read by forward playbacks pulled with
// AVPSTORE_GetTaskNext on one thread. One run of each; the image (four
// channels of twenty seconds with sound) is made once with the format tool
// in the build tree.
#include "avpstore.h"
#include "backup.h"
#include "media_play.h"
#include "bench_image.h"
#include "cfgpack/cfg_records.h"
#include "cfgpack/config_pack.h"
#include "cfgpack/device_manager.h"
#include "streamctrl/backup/app_backup_stream_ctrl.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"
#include "streamctrl/backup/backup_calls.h"
#include "streamctrl/backup/backup_manager.h"
#include "streamctrl/backup/backup_stream_factory.h"
#include "streamctrl/hub/event_notify_code.h"
#include "streamctrl/reader/local_disk_stream_in_manager.h"
#include "streamctrl/reader/read_stream_recby_local.h"
#include "support/test_support.h"

#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

const uint32_t kStart = 1714550400; // 2024-05-01 08:00:00 UTC
const uint32_t kSeconds = 20;
const int kChannels = 4;

GUID Channel(int n)
{
    GUID g{0xE5000000u + uint32_t(n), 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, uint8_t(n)}};
    return g;
}

using benchimage::Seconds;

std::vector<GUID> Channels()
{
    std::vector<GUID> out;
    for (int n = 0; n < kChannels; ++n)
        out.push_back(Channel(n));
    return out;
}

// The window of every channel read by forward playbacks pulled in turn.
double Direct()
{
    double start = Seconds();
    benchimage::PullPlaybacks(Channels(), kStart, kStart + kSeconds - 1);
    return Seconds() - start;
}

class TaskEnd : public CObserver<MV_INTERACTION_DEF::event_notify_param> {
public:
    void OnNotify(MV_INTERACTION_DEF::event_notify_param e, CObservable<MV_INTERACTION_DEF::event_notify_param> *) override
    {
        if (e.dwCode == NOTIFY_BACKUP_TASK_FINISHED) {
            failed = uint32_t(e.dwParam);
            finished = true;
        }
    }
    std::atomic<bool> finished{false};
    std::atomic<uint32_t> failed{0};
};

// One export of every channel's window; the wall seconds, or -1 when a job
// failed.
double Export(uint32_t format, const std::string &target)
{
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
    kivotest::RunCommand("rm -rf '" + target + "' && mkdir -p '" + target + "'");

    std::vector<GUID> channels = Channels();
    double start = Seconds();
    reader.StartThreads();
    manager.StartScheduler();
    backup_task_id task = manager.CreateBackupTask(target.c_str(), kChannels, channels.data(), kStart,
                                                   kStart + kSeconds - 1, 0xFFFFFFFF, format, nullptr);
    manager.StartBackupTask(task);
    // Bounded: a stalled export is reported, not waited for.
    while (!end.finished && Seconds() - start < 300)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double wall = Seconds() - start;
    manager.StopScheduler();
    manager.DeleteBackupTask(task);
    manager.StopAllTasks();
    manager.RemoveObserver(&end);
    reader.StopThreads();
    reader.CloseAllTasks();
    reader.ClearRecordSizeTasks();
    kivotest::RunCommand("rm -rf '" + target + "'");
    return end.finished && end.failed == 0 ? wall : -1;
}

void Report(const char *what, double wall, double direct)
{
    const double recorded = double(kChannels) * kSeconds;
    if (wall < 0) {
        std::printf("%-40s failed or stalled\n", what);
        return;
    }
    std::printf("%-40s %6.2f s wall, %7.1f recorded s per wall s, ratio to direct %.3f\n", what, wall,
                recorded / wall, direct > 0 ? direct / wall : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    // The player writes the AVI files on its decode threads, started with
    // it on Qt's (offscreen) screens as the program starts it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (!MEDIA_PLAY_Initial())
        return 1;
    std::string root = std::string(KIVO_BINARY_DIR) + "/export-bench";
    kivotest::RunCommand("mkdir -p '" + root + "'");
    std::string image = benchimage::MakeImage(
        root, "four", Channels(),
        R"({"size": "352x288", "rate": 25, "seconds": )" + std::to_string(kSeconds) + R"(, "gop": 25, "qp": 28})", true,
        67108864);
    if (image.empty())
        return 1;
    AVPSTORE_Initial(nullptr, nullptr, 0);
    BACKUP_Init();
    BACKUP_Start();
    avp_dir_handle dir = AVPSTORE_AddPlayBackDir(image.c_str(), nullptr);
    int32_t nodeIds = 124;
    CDeviceManager::Instance()->SetIDCounter(&nodeIds);
    CConfigPack pack;
    cfg_pu_info device{};
    CreateGuid(&device.guid);
    device.deviceType = NODE_DEVICE_LOCAL;
    AddDeviceBlock(&pack, &device, CFG_OP_ADD);
    for (int n = 0; n < kChannels; ++n) {
        GUID g = Channel(n);
        AVPSTORE_ConnectDirHandelAndNode(dir, &g, &g);
        cfg_channel_info channel{};
        channel.guid = g;
        channel.parentGuid = device.guid;
        std::snprintf(channel.name, sizeof channel.name, "Cam%d", n);
        AddChannelBlock(&pack, &channel, CFG_OP_ADD);
    }
    CDeviceManager::Instance()->Update(&pack);

    std::printf("%d channels x %u s recorded (352x288, 25 frames/s, with sound)\n", kChannels, kSeconds);
    double direct = Direct();
    Report("forward playbacks pulled in turn", direct, direct);
    Report("private export (backup manager)", Export(BACKUP_FORMAT_PRIVATE, root + "/private"), direct);
    if (MediaPlayCalls().CreatePort)
        Report("AVI export (backup manager)", Export(BACKUP_FORMAT_AVI, root + "/avi"), direct);
    else
        std::printf("AVI export: the player's calls are not in the backup streams' table\n");

    BACKUP_Stop();
    CDeviceManager::Instance()->RemoveAll();
    CDeviceManager::Instance()->SetIDCounter(nullptr);
    AVPSTORE_RemovePlayBackDir(dir);
    AVPSTORE_Quit();
    return 0;
}
