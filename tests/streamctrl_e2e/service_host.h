// The program's host without its windows: wires the stream layer's services
// together in the order the main window does at start-up, starts their
// threads, and stops and releases them again in the shutdown's order. Each
// step is logged by name so that a test can check the order.
#pragma once

#include "avpstore.h"
#include "channel_binding.h"
#include "backup.h"
#include "cfgpack/cfg_pack_info_help.h"
#include "cfgpack/cfgpack_manager.h"
#include "cfgpack/config_pack.h"
#include "cfgpack/device_manager.h"
#include "media_play.h"
#include "sdk_support.h"
#include "streamctrl/backup/app_backup_stream_ctrl.h"
#include "streamctrl/players/app_play_and_display_stream_ctrl.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"
#include "streamctrl/backup/backup_manager.h"
#include "streamctrl/backup/backup_stream_factory.h"
#include "streamctrl/disks/disk_manager.h"
#include "streamctrl/reader/local_disk_stream_in_manager.h"
#include "streamctrl/reader/read_stream_recby_local.h"
#include "streamctrl/players/stream_ctrl_factory.h"

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace e2etest {

// The device tree's host: the program's kind, and channel GUIDs counted up
// from Data1 = 1.
class TestCfgHost : public CCfgPackInfoHelp {
public:
    static constexpr int kHostKind = 5121;
    int GetConfigType() override { return kHostKind; }
    bool IsAdminUser() override { return true; }
    GUID *GetUserGUID(GUID *out) override { return *out = GUID{}, out; }
    GUID *GetBaseChannelGuid(GUID *out) override
    {
        *out = GUID{};
        out->Data1 = 1;
        return out;
    }
};

class ServiceHost {
public:
    static constexpr int32_t kFirstNodeCounter = 123;

    // The observer that stands for the main window's record-search part.
    explicit ServiceHost(CSyncObserver<MV_INTERACTION_DEF::event_notify_param> *mainObserver)
        : m_mainObserver(mainObserver)
    {
    }

    // Both start-up steps; the checks the runs name (the factory has no
    // player for a node of another device type, and the device tree's host
    // goes at shutdown) are expected. True when every service is up.
    bool Start(streamtest::AssertionSink &asserts)
    {
        asserts.Expect("StreamCtrlConcreteFactory", 102);
        asserts.Expect("ConfigProperty", 22);
        InitConfigProperty();
        StartServices();
        return StartedAll();
    }

    void InitConfigProperty()
    {
        Step("player");
        m_playerUp = streamtest::StartPlayer() && MEDIA_PLAY_Initial();
        // The player keeps its state pictures for the life of the process.
        static const bool pictures = RegisterStatePictures();
        m_playerUp = m_playerUp && pictures;
        Step("factories");
        CLocalDiskStreamInManager::Instance()->SetReadStreamFactory(&m_readFactory);
        CAppPlaybackStreamCtrl::Instance()->SetStreamFactory(&m_playbackFactory);
        CAppBackupStreamCtrl::Instance()->SetStreamFactory(&m_backupFactory);
        CAppBackupStreamCtrl::Instance()->SetSetting(100);
        CAppPlayAndDisplayStreamCtrl::Instance()->SetFactory(&m_ctrlFactory);
        CAppPlayAndDisplayStreamCtrl::Instance()->SetOsdFlag(1);
        Step("backup manager");
        CBackupManager::Instance()->SetProgramFolder(m_programFolder);
        CBackupManager::Instance()->Attach(CAppBackupStreamCtrl::Instance(), CAppPlaybackStreamCtrl::Instance());
        Step("device tree host");
        CfgPackManager::SetCfgPackInfoHelp(&m_cfgHost);
        CDeviceManager::Instance()->SetIDCounter(&m_nodeCounter);
        Step("storage");
        m_storeUp = AVPSTORE_Initial(nullptr, nullptr, 0);
        Step("backup writer");
        m_backupUp = BACKUP_Init();
        CDiskManager::Instance();
    }

    void StartServices()
    {
        Step("backup start");
        m_backupUp = BACKUP_Start() && m_backupUp;
        Step("reader threads");
        CLocalDiskStreamInManager::Instance()->StartThreads();
        Step("scheduler thread");
        m_schedulerUp = CBackupManager::Instance()->StartScheduler();
        Step("disk refresh");
        CDiskManager::Instance()->StartRefreshThread();
        Step("own device");
        CfgPackManager::BeginConfigPack();
        CfgPackManager::AddLocalServer(TestCfgHost::kHostKind, &m_server);
        ApplyPendingPack();
        Step("main observer");
        CAppPlaybackStreamCtrl::Instance()->AddObserver(m_mainObserver);
    }

    // stopPanes stands for the play window's StopAll; searches are the
    // main window's open searches.
    void StopServices(const std::function<void()> &stopPanes, std::vector<uint32_t> searches = {})
    {
        Step("stop panes");
        if (stopPanes)
            stopPanes();
        Step("close searches");
        for (uint32_t id : searches)
            CAppPlaybackStreamCtrl::Instance()->CloseStream(id);
        CAppPlaybackStreamCtrl::Instance()->RemoveObserver(m_mainObserver);
        Step("reader stop");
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

    void DestroyAll()
    {
        Step("backup tasks");
        CBackupManager::Instance()->StopAllTasks();
        Step("forget factories");
        CAppBackupStreamCtrl::Instance()->SetStreamFactory(nullptr);
        CLocalDiskStreamInManager::Instance()->ForgetReadStreamFactory();
        CAppPlayAndDisplayStreamCtrl::Instance()->SetFactory(nullptr);
        Step("player quit");
        if (m_playerUp)
            MEDIA_PLAY_Quit();
        Step("storage quit");
        AVPSTORE_Quit();
        Step("device tree");
        CDeviceManager::Instance()->SetIDCounter(nullptr);
        CDeviceManager::Instance()->RemoveAll();
        CDeviceManager::DestroyInstance();
        CfgPackManager::SetCfgPackInfoHelp(nullptr);
        Step("singletons");
        CSingleton<CBackupManager>::DestroyInstance();
        CSingleton<CAppBackupStreamCtrl>::DestroyInstance();
        CLocalDiskStreamInManager::ReleaseInstance();
        CAppPlaybackStreamCtrl::ReleaseInstance();
        CAppPlayAndDisplayStreamCtrl::ReleaseInstance();
        CDiskManager::ReleaseInstance();
        BACKUP_Quit();
    }

    bool StartedAll() const { return m_playerUp && m_storeUp && m_backupUp && m_schedulerUp; }
    const std::vector<std::string> &Steps() const { return m_steps; }
    const GUID &Server() const { return m_server; }

private:
    void Step(const char *name) { m_steps.push_back(name); }

    // The panes' state pictures (sound, zoom and speed marks), registered
    // as the program registers its skin's: small plain pictures made once
    // per build tree.
    static bool RegisterStatePictures()
    {
        static const std::pair<int, const char *> kPictures[] = {
            {256, "sound.png"},           {513, "ZoomState_2.png"},     {515, "ZoomState_4.png"},
            {517, "ZoomState_8.png"},     {519, "ZoomState_16.png"},    {768, "playSpeed_1-32.png"},
            {769, "playSpeed_1-16.png"},  {770, "playSpeed_1-8.png"},   {771, "playSpeed_1-4.png"},
            {772, "playSpeed_1-2.png"},   {773, "playSpeed_2.png"},     {774, "playSpeed_4.png"},
            {775, "playSpeed_8.png"},     {776, "playSpeed_16.png"},    {777, "playSpeed_32.png"}};
        const std::string skin = std::string(KIVO_BINARY_DIR) + "/e2e-skin/";
        std::filesystem::create_directories(skin);
        bool ok = true;
        for (const auto &[id, file] : kPictures) {
            const std::string path = skin + file;
            if (!std::filesystem::exists(path)) {
                // Test programs run side by side: each picture appears whole.
                const std::string part = path + "." + std::to_string(::getpid()) + ".png";
                QImage picture(16, 16, QImage::Format_ARGB32);
                picture.fill(QColor(255, 255, 255, 160));
                ok = picture.save(QString::fromStdString(part)) && ok;
                std::filesystem::rename(part, path);
            }
            ok = MEDIA_PLAY_SetStatePicture(id, path.c_str()) && ok;
        }
        return ok;
    }

    CSyncObserver<MV_INTERACTION_DEF::event_notify_param> *m_mainObserver;
    // The main window's factories live as long as the host.
    CReadStreamFactory_MORLVexa m_readFactory;
    CPlaybackStreamFactory_MORLVexa m_playbackFactory{CLocalDiskStreamInManager::Instance()};
    CBackupStreamFactory_NVexa m_backupFactory{CAppPlaybackStreamCtrl::Instance()};
    CStreamCtrlConcreteFactory m_ctrlFactory{CAppPlaybackStreamCtrl::Instance()};
    TestCfgHost m_cfgHost;
    int32_t m_nodeCounter = kFirstNodeCounter;
    std::string m_programFolder = "./";
    GUID m_server{};
    std::vector<std::string> m_steps;
    bool m_playerUp = false, m_storeUp = false, m_backupUp = false, m_schedulerUp = false;
};

} // namespace e2etest
