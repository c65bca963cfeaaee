/*
 * Brings the playback and backup services up in two phases and down in two more.
 * InitConfigProperty must run first, because it stores the wiring that the later phases read;
 * StartServices then starts the threads, StopServices ends them, and DestroyAll releases the
 * instances. A failing step does not stop the start-up: both start functions return 0 and the
 * outcome is kept in flags that StartedAll combines.
 */
#include "interface/links/service_lifecycle.h"

#include "avpstore.h"
#include "backup.h"
#include "cfgpack/cfgpack_manager.h"
#include "cfgpack/config_pack.h"
#include "cfgpack/device_manager.h"
#include "common/share_manager.h"
#include "kivo_frame.h"
#include "media_play.h"
#include "streamctrl/backup/app_backup_stream_ctrl.h"
#include "streamctrl/backup/backup_manager.h"
#include "streamctrl/disks/disk_manager.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"
#include "streamctrl/panes/playback_op_ctrl.h"
#include "streamctrl/players/app_play_and_display_stream_ctrl.h"
#include "streamctrl/reader/local_disk_stream_in_manager.h"

const std::pair<int, const char *> kStatePictures[15] = {
    {256, "sound.png"},          {513, "ZoomState_2.png"},    {515, "ZoomState_4.png"},
    {517, "ZoomState_8.png"},    {519, "ZoomState_16.png"},   {768, "playSpeed_1-32.png"},
    {769, "playSpeed_1-16.png"}, {770, "playSpeed_1-8.png"},  {771, "playSpeed_1-4.png"},
    {772, "playSpeed_1-2.png"},  {773, "playSpeed_2.png"},    {774, "playSpeed_4.png"},
    {775, "playSpeed_8.png"},    {776, "playSpeed_16.png"},   {777, "playSpeed_32.png"},
};

int ServiceLifecycle::InitConfigProperty(Wiring wiring)
{
    m_wiring = std::move(wiring);
    // The factories are optional: with a null set each service is given a null pointer, and no
    // member address is formed from null.
    StreamFactories *f = m_wiring.factories;
    Step("buffer pool");
    CMemPoolManager::Instance();
    // The second counted start: the shutdown's end leaves the player up.
    Step("player");
    // The result is kept because DestroyAll may only give back a start that succeeded.
    m_playerUp = MEDIA_PLAY_Initial();
    m_picturesUp = RegisterStatePictures();
    Step("factories");
    CLocalDiskStreamInManager::Instance()->SetReadStreamFactory(f ? &f->read : nullptr);
    CAppPlaybackStreamCtrl::Instance()->SetStreamFactory(f ? &f->playback : nullptr);
    CAppBackupStreamCtrl::Instance()->SetStreamFactory(f ? &f->backup : nullptr);
    CAppBackupStreamCtrl::Instance()->SetSetting(kBackupSetting);
    CAppPlayAndDisplayStreamCtrl::Instance()->SetFactory(f ? &f->control : nullptr);
    CAppPlayAndDisplayStreamCtrl::Instance()->SetOsdFlag(1);
    Step("backup manager");
    CBackupManager::Instance()->SetProgramFolder(m_wiring.programFolder);
    CBackupManager::Instance()->Attach(CAppBackupStreamCtrl::Instance(), CAppPlaybackStreamCtrl::Instance());
    Step("device tree host");
    CfgPackManager::SetCfgPackInfoHelp(m_wiring.host);
    m_nodeCounter = kFirstNodeCounter;
    // The device manager keeps using this member through the pointer, so this object must stay in
    // place until DestroyAll takes the pointer back.
    CDeviceManager::Instance()->SetIDCounter(&m_nodeCounter);
    Step("storage");
    m_storeUp = AVPSTORE_Initial(nullptr, nullptr, 0);
    Step("backup writer");
    m_backupUp = BACKUP_Init();
    CDiskManager::Instance();
    return 0;
}

bool ServiceLifecycle::RegisterStatePictures()
{
    // Having no picture callback counts as success, so it does not make StartedAll false.
    if (!m_wiring.statePicture)
        return true;
    bool all = true;
    for (const auto &[id, file] : kStatePictures)
        all = MEDIA_PLAY_SetStatePicture(id, m_wiring.statePicture(file).c_str()) && all;
    return all;
}

int ServiceLifecycle::StartServices()
{
    Step("backup start");
    // BACKUP_Start runs even if BACKUP_Init failed, but the flag ends up true only when both
    // succeeded.
    m_backupUp = BACKUP_Start() && m_backupUp;
    Step("reader threads");
    CLocalDiskStreamInManager::Instance()->StartThreads();
    Step("scheduler thread");
    m_schedulerUp = CBackupManager::Instance()->StartScheduler();
    Step("disk refresh");
    CDiskManager::Instance()->StartRefreshThread();
    Step("own device");
    MakeOwnDeviceRecord();
    Step("main observer");
    // Added last, so the main observer hears the hub only after the threads are started and the
    // own device record is made.
    CAppPlaybackStreamCtrl::Instance()->AddObserver(m_wiring.mainObserver);
    return 0;
}

// The server node "NVexa" of the program's kind, through one pending pack.
void ServiceLifecycle::MakeOwnDeviceRecord()
{
    CfgPackManager::BeginConfigPack();
    GUID server{};
    CfgPackManager::AddLocalServer(kHostKind, &server);
    int length = 0;
    char *data = CfgPackManager::GetConfigPackData(&length);
    // An empty pack leaves the device tree alone, but EndConfigPack still runs to close the pack
    // begun above and take its data back.
    if (length > 0) {
        CConfigPack pack;
        pack.UnPack(data);
        CDeviceManager::Instance()->Update(&pack);
    }
    CfgPackManager::EndConfigPack(data);
}

void ServiceLifecycle::StopServices(const std::function<void()> &stopPanes, const std::vector<uint32_t> &searches)
{
    Step("stop panes");
    // Calling an empty std::function would throw, so the pane step is optional.
    if (stopPanes)
        stopPanes();
    Step("close searches");
    for (uint32_t id : searches)
        CAppPlaybackStreamCtrl::Instance()->CloseStream(id);
    CAppPlaybackStreamCtrl::Instance()->RemoveObserver(m_wiring.mainObserver);
    // The record-size thread leaves its wait once the run flag is down.
    Step("reader stop");
    // The reader threads stop before their tasks are closed and cleared, so none of them is still
    // working on a task that goes away.
    CLocalDiskStreamInManager::Instance()->StopThreads();
    CLocalDiskStreamInManager::Instance()->CloseAllTasks();
    CLocalDiskStreamInManager::Instance()->ClearRecordSizeTasks();
    Step("scheduler stop");
    CBackupManager::Instance()->StopScheduler();
    Step("disk refresh stop");
    CDiskManager::Instance()->StopRefreshThread();
    CDiskManager::Instance()->Clear();
    Step("backup stop");
    BACKUP_Stop();
}

void ServiceLifecycle::DestroyAll()
{
    Step("backup tasks");
    // Done while the manager and the stream controllers it was attached to still exist.
    CBackupManager::Instance()->StopAllTasks();
    Step("pane controller");
    CPlaybackOPCtrl::Instance()->DetachEvents();
    Step("forget factories");
    // The factories belong to the caller, so these services drop their pointers here, before the
    // caller may free the set.
    CAppBackupStreamCtrl::Instance()->SetStreamFactory(nullptr);
    CLocalDiskStreamInManager::Instance()->ForgetReadStreamFactory();
    CAppPlayAndDisplayStreamCtrl::Instance()->SetFactory(nullptr);
    // Only the start-up's count goes: the player stays up.
    Step("player quit");
    if (m_playerUp)
        MEDIA_PLAY_Quit();
    Step("storage quit");
    AVPSTORE_Quit();
    Step("device tree");
    // Takes back the pointer to m_nodeCounter before the tree is emptied and destroyed. The host
    // is forgotten only after that.
    CDeviceManager::Instance()->SetIDCounter(nullptr);
    CDeviceManager::Instance()->RemoveAll();
    CDeviceManager::DestroyInstance();
    CfgPackManager::ForgetCfgPackInfoHelp();
    Step("singletons");
    // The instances go last, because the steps above still reach them through Instance(). The
    // backup manager goes before the two stream controllers that InitConfigProperty attached it
    // to.
    CSingleton<CBackupManager>::DestroyInstance();
    CSingleton<CAppBackupStreamCtrl>::DestroyInstance();
    CSingleton<CPlaybackOPCtrl>::DestroyInstance();
    CLocalDiskStreamInManager::ReleaseInstance();
    CAppPlaybackStreamCtrl::ReleaseInstance();
    CAppPlayAndDisplayStreamCtrl::ReleaseInstance();
    CDiskManager::ReleaseInstance();
}

std::vector<std::string> ServiceLifecycle::TakeSteps()
{
    std::vector<std::string> out;
    // The swap empties the log, so the next call returns only the steps logged since this one.
    out.swap(m_steps);
    return out;
}
