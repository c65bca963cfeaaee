// The start-up and shutdown of the services behind the main window: the
// buffer pool, the player's second start and its state pictures, the stream
// factories handed to the stream layer, the backup job manager, the device
// tree's host and node counter, the storage engine, the backup writer and
// disk discovery; then their threads and the program's own device record;
// at the end the same stopped and released in a fixed order. Every step is
// logged by name, so the order can be checked. UI thread only.
//
// Nothing here knows the windows: the main frame (and a test's host of the
// services) wires its own factories, host and observer in, and adds the
// windows' steps (the panes, the handlers, the panels) around these.
#pragma once

#include "cfgpack/cfg_pack_info_help.h"
#include "common/event_notify.h"
#include "common/observer.h"
#include "streamctrl/backup/backup_stream_factory.h"
#include "streamctrl/players/stream_ctrl_factory.h"
#include "streamctrl/reader/read_stream_recby_local.h"
#include "streamctrl/sources/playback_stream_factory.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The four stream factories the stream layer makes its streams with. Each
// reaches the layer's services when it is used, so one set outlives a
// release and a remake of them.
struct StreamFactories {
    CStreamCtrlConcreteFactory control;
    CReadStreamFactory_MORLVexa read;
    CPlaybackStreamFactory_MORLVexa playback;
    CBackupStreamFactory_NVexa backup;
};

// The panes' state pictures (id, file in the skin folder), registered in
// this order.
extern const std::pair<int, const char *> kStatePictures[15];

class ServiceLifecycle {
public:
    // The node counter starts here: the first node made gets the next id.
    static constexpr int32_t kFirstNodeCounter = 123;
    // The kind of the program's own device record (and of its host).
    static constexpr int kHostKind = 5121;
    static constexpr int kBackupSetting = 100;

    // What the services are wired to; each must outlive the shutdown.
    struct Wiring {
        StreamFactories *factories = nullptr;
        // The device tree's host; null is reported.
        CCfgPackInfoHelp *host = nullptr;
        // Hears the stream hub from the end of the start-up to the stop.
        CSyncObserver<MV_INTERACTION_DEF::event_notify_param> *mainObserver = nullptr;
        // The backup job manager's program folder, with a trailing '/'.
        std::string programFolder;
        // The file of a state picture by its name in the skin folder; none
        // registers none (the player keeps them while it is up).
        std::function<std::string(const std::string &file)> statePicture;
    };

    // Configures the services (the player's second start included); 0.
    int InitConfigProperty(Wiring wiring);
    // Starts their threads, makes the program's device record and lets
    // the main observer hear the stream hub; 0.
    int StartServices();
    // stopPanes first (the panes and what the windows must stop before the
    // threads), then the searches are closed and the threads joined.
    void StopServices(const std::function<void()> &stopPanes, const std::vector<uint32_t> &searches);
    // Releases what the start-up made, in order.
    void DestroyAll();

    // A step of the windows' own, logged among these.
    void Step(const char *name) { m_steps.push_back(name); }
    const std::vector<std::string> &Steps() const { return m_steps; }
    std::vector<std::string> TakeSteps();

    // Every service came up (the player with its pictures, storage, backup
    // writer, scheduler).
    bool StartedAll() const { return m_playerUp && m_picturesUp && m_storeUp && m_backupUp && m_schedulerUp; }
    // The counter handed to the device tree (the heap integer of the start-up).
    int32_t NodeCounter() const { return m_nodeCounter; }

private:
    // False when one could not be registered.
    bool RegisterStatePictures();
    void MakeOwnDeviceRecord();

    Wiring m_wiring;
    int32_t m_nodeCounter = kFirstNodeCounter;
    std::vector<std::string> m_steps;
    bool m_playerUp = false, m_picturesUp = false, m_storeUp = false, m_backupUp = false, m_schedulerUp = false;
};
