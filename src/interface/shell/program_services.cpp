/*
 * Supplies the program's own versions of the steps WinMain runs and the wiring behind them. A
 * caller gets the current set from GetProgramServices, and its virtual methods forward to the free
 * functions here, which work on the one ServiceLifecycle. The start-up step reads GetMainFrame, so
 * the frame has to be recorded before it runs for the services to be wired to it.
 */
#include "interface/shell/program_services.h"

#include "interface/windows/main_frame.h"
#include "interface/windows/panel_factory.h"
#include "interface/links/playback_links.h"
#include "interface/links/service_lifecycle.h"
#include "interface/shell/ui_shell.h"
#include "platform/paths.h"
#include "streamctrl/backup/app_backup_stream_ctrl.h"
#include "streamctrl/players/app_play_and_display_stream_ctrl.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"
#include "streamctrl/disks/disk_manager.h"
#include "streamctrl/reader/local_disk_stream_in_manager.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

ProgramServices *g_services = nullptr;

} // namespace

std::unique_ptr<MainFrame> ProgramServices::NewMainFrame()
{
    return std::make_unique<MainFrame>(ProgramPanels(), ProgramPlaybackLinks());
}

// The leading :: selects the free function; without it the member would call itself without end.
// StartServices below does the same.
void ProgramServices::InitConfigProperty()
{
    ::InitConfigProperty();
}

void ProgramServices::CreateServiceSingletons()
{
    CLocalDiskStreamInManager::Instance();
    CAppPlaybackStreamCtrl::Instance();
    CAppPlayAndDisplayStreamCtrl::Instance();
    CAppBackupStreamCtrl::Instance();
    CDiskManager::Instance();
}

void ProgramServices::StartServices()
{
    ::StartServices();
}

ProgramServices &GetProgramServices()
{
    static ProgramServices *own = new ProgramServices;
    // The set given last is borrowed, not owned: it must stay alive until another set or null
    // replaces it.
    return g_services ? *g_services : *own;
}

void SetProgramServices(ProgramServices *services)
{
    g_services = services;
}

ServiceLifecycle &ProgramLifecycle()
{
    // Allocated once and never deleted, so the reference stays valid even while static objects are
    // destroyed at exit.
    static ServiceLifecycle *services = new ServiceLifecycle;
    return *services;
}

int InitConfigProperty()
{
    MainFrame *frame = GetMainFrame();
    ServiceLifecycle::Wiring wiring;
    wiring.factories = frame ? &frame->Factories() : nullptr;
    wiring.host = frame;
    wiring.mainObserver = frame;
    // With an error code, a current directory that cannot be read gives "./" instead of an
    // exception. The slash is added because path::string() gives "/opt/kivo" without one.
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    wiring.programFolder = error ? std::string("./") : here.string() + "/";
    wiring.statePicture = [](const std::string &file) { return plat::ResolveDataPath("skin/" + file); };
    return ProgramLifecycle().InitConfigProperty(std::move(wiring));
}

int StartServices()
{
    // A fake machine for the disk discovery, where an image stands for a
    // disk (the tests' and demos' seam).
    if (const char *root = std::getenv("KIVO_DISK_ROOT"); root && *root)
        CDiskManager::Instance()->SetRoot(root);
    return ProgramLifecycle().StartServices();
}
