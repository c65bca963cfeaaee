// The program's host without its windows: the program's own start-up and
// shutdown of the services ((interface/links/service_lifecycle.h)), wired to the
// host's factories, a device-tree host of the program's kind and the
// observer the test gives. Each step is logged by name so that a test can
// check the order.
#pragma once

#include "avpstore.h"
#include "channel_binding.h"
#include "backup.h"
#include "cfgpack/cfg_pack_info_help.h"
#include "cfgpack/cfgpack_manager.h"
#include "cfgpack/config_pack.h"
#include "cfgpack/device_manager.h"
#include "interface/links/service_lifecycle.h"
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
    static constexpr int32_t kFirstNodeCounter = ServiceLifecycle::kFirstNodeCounter;

    // The observer that stands for the main window's record-search part.
    explicit ServiceHost(CSyncObserver<MV_INTERACTION_DEF::event_notify_param> *mainObserver)
        : m_mainObserver(mainObserver)
    {
    }

    // Both start-up steps; the check the runs name (the factory has no
    // player for a node of another device type) is expected. True when
    // every service is up.
    bool Start(streamtest::AssertionSink &asserts)
    {
        asserts.Expect("StreamCtrlConcreteFactory", 102);
        InitConfigProperty();
        StartServices();
        return StartedAll();
    }

    // The program's start-up on the host's own factories and device-tree
    // host, after the player's first start (the program's own start makes it).
    void InitConfigProperty()
    {
        m_playerStarted = streamtest::StartPlayer();
        ServiceLifecycle::Wiring wiring;
        wiring.factories = &m_factories;
        wiring.host = &m_cfgHost;
        wiring.mainObserver = m_mainObserver;
        wiring.programFolder = "./";
        // The player stays up between the tests of a process, and keeps
        // the pictures of the first start.
        static bool registered = false;
        if (!std::exchange(registered, true))
            wiring.statePicture = StatePicture;
        m_services.InitConfigProperty(std::move(wiring));
    }

    void StartServices() { m_services.StartServices(); }

    // stopPanes stands for the play window's StopAll; searches are the
    // main window's open searches.
    void StopServices(const std::function<void()> &stopPanes, std::vector<uint32_t> searches = {})
    {
        m_services.StopServices(stopPanes, searches);
    }

    // The program's releases; the backup writer's manager goes too, so
    // that the next test starts it afresh.
    void DestroyAll()
    {
        m_services.DestroyAll();
        BACKUP_Quit();
    }

    bool StartedAll() const { return m_playerStarted && m_services.StartedAll(); }
    const std::vector<std::string> &Steps() const { return m_services.Steps(); }
    int32_t NodeCounter() const { return m_services.NodeCounter(); }

private:
    // The panes' state pictures (sound, zoom and speed marks), small plain
    // pictures made once per build tree instead of the program's skin, so
    // that the pane pictures compared stay plain.
    static std::string StatePicture(const std::string &file)
    {
        const std::string skin = std::string(KIVO_BINARY_DIR) + "/e2e-skin/";
        std::filesystem::create_directories(skin);
        const std::string path = skin + file;
        if (!std::filesystem::exists(path)) {
            // Test programs run side by side: each picture appears whole.
            const std::string part = path + "." + std::to_string(::getpid()) + ".png";
            QImage picture(16, 16, QImage::Format_ARGB32);
            picture.fill(QColor(255, 255, 255, 160));
            picture.save(QString::fromStdString(part));
            std::filesystem::rename(part, path);
        }
        return path;
    }

    CSyncObserver<MV_INTERACTION_DEF::event_notify_param> *m_mainObserver;
    // The main window's factories live as long as the host.
    StreamFactories m_factories;
    TestCfgHost m_cfgHost;
    ServiceLifecycle m_services;
    bool m_playerStarted = false;
};

} // namespace e2etest
