/*
 * Supplies the start-up steps WinMain runs and lets a caller replace the whole set through one
 * global pointer that GetProgramServices reads on each call.
 */
#include "interface/program_services.h"

#include "interface/main_frame.h"
#include "streamctrl/backup/app_backup_stream_ctrl.h"
#include "streamctrl/players/app_play_and_display_stream_ctrl.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"
#include "streamctrl/disks/disk_manager.h"
#include "streamctrl/reader/local_disk_stream_in_manager.h"

namespace {

// Not owned: whoever sets it must keep the object alive until another set or null replaces it.
ProgramServices *g_services = nullptr;

} // namespace

MainFrame *ProgramServices::NewMainFrame()
{
    return new MainFrame;
}

void ProgramServices::InitConfigProperty()
{
}

void ProgramServices::CreateServiceSingletons()
{
    // The returned references are dropped; the calls matter for making the instances now, in this
    // order.
    CLocalDiskStreamInManager::Instance();
    CAppPlaybackStreamCtrl::Instance();
    CAppPlayAndDisplayStreamCtrl::Instance();
    CAppBackupStreamCtrl::Instance();
    CDiskManager::Instance();
}

void ProgramServices::StartServices()
{
}

ProgramServices &GetProgramServices()
{
    // Never deleted, so the reference stays valid while the process ends; made on the first call
    // even when a replacement is set.
    static ProgramServices *own = new ProgramServices;
    return g_services ? *g_services : *own;
}

void SetProgramServices(ProgramServices *services)
{
    g_services = services;
}
