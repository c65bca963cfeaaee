// kivoplayer: the player for recorder hard disks and backup folders.
#include "interface/shell/err_log_stream.h"
#include "interface/shell/start_paths.h"
#include "interface/shell/win_main.h"
#include "platform/paths.h"
#include "platform/win/layer.h"
#include "platform/win/qt_platform.h"

#include <QApplication>
#include <QImage>

#include <malloc.h>

int main(int argc, char **argv)
{
    // Two malloc arenas, set before any thread starts. By default every
    // decode and drawing thread that meets a locked arena gets one of its
    // own (up to eight per processor), each keeping its own high-water
    // mark: on a loaded machine sixteen playing panes then kept growing in
    // resident memory well after their first 20 s.
    mallopt(M_ARENA_MAX, 2);
    // The trace file is emptied as the program starts; the engines' reports
    // go into it.
    ErrLogStream::OpenDefault();
    ErrLogStream::TakeHubReports();
    plat::win::ApplyQtPlatform();
    QApplication app(argc, argv);
    // Drawn at build time beside the program; without it the icon is empty.
    plat::win::RegisterProgramIcon(kProgramIconId,
                                   QImage(QString::fromStdString(plat::ResolveDataPath("./image/kivoplayer.png"))));
    // kivoplayer [PATH...]: backup folders, disks and disk images to open
    // once the services run.
    SetStartPaths(std::vector<std::string>(argv + 1, argv + argc));
    // Any value names the program's own resources.
    static char resources;
    return WinMain(reinterpret_cast<HINSTANCE>(&resources), nullptr, argc > 1 ? argv[1] : nullptr, 0);
}
