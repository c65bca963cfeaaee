/*
 * Builds the frame's panels through one template: each maker passes the host and its own placement
 * arguments on to the panel's constructor and hands the caller sole ownership of the result. The
 * makers keep no state, so one shared factory can serve every call, and a derived factory can
 * replace them one by one.
 */
#include "interface/windows/panel_factory.h"

#include "interface/windows/play_ctrl_bar.h"
#include "interface/windows/play_list_dialog.h"
#include "interface/windows/play_time_ctrl_dialog.h"
#include "interface/windows/play_window.h"
#include "interface/windows/play_zoom_bar.h"

#include <type_traits>

namespace {

// Every panel of the program is built: a constructor that stops taking its
// maker's arguments fails the build here instead of leaving the frame
// without the panel.
template <class Panel, class... Args> std::unique_ptr<Panel> MakePanel(MainWindowHost &host, Args... args)
{
    static_assert(std::is_constructible_v<Panel, MainWindowHost &, Args...>,
                  "a panel's constructor no longer takes its maker's arguments");
    // The host goes by reference, so the panel gets the caller's own object; the remaining
    // arguments are handles and ints, which are cheap to copy.
    return std::make_unique<Panel>(host, args...);
}

} // namespace

std::unique_ptr<PlayListDialog> PanelFactory::NewPlayList(MainWindowHost &host, HWND parent, HINSTANCE instance, int y,
                                                          int height)
{
    return MakePanel<PlayListDialog>(host, parent, instance, y, height);
}

std::unique_ptr<PlayWindow> PanelFactory::NewPlayWindow(MainWindowHost &host, HWND parent, HINSTANCE instance, int x,
                                                        int y, int width, int height)
{
    return MakePanel<PlayWindow>(host, parent, instance, x, y, width, height);
}

std::unique_ptr<PlayCtrlBar> PanelFactory::NewCtrlBar(MainWindowHost &host, HWND parent, HINSTANCE instance, int x,
                                                      int y, int width)
{
    return MakePanel<PlayCtrlBar>(host, parent, instance, x, y, width);
}

std::unique_ptr<PlayTimeCtrlDialog> PanelFactory::NewTimeBar(MainWindowHost &host, HWND parent, HINSTANCE instance,
                                                             int x, int y, int width)
{
    return MakePanel<PlayTimeCtrlDialog>(host, parent, instance, x, y, width);
}

std::unique_ptr<PlayZoomBar> PanelFactory::NewZoomBar(MainWindowHost &host, HWND parent, HINSTANCE instance, int x,
                                                      int y, int width, int height)
{
    return MakePanel<PlayZoomBar>(host, parent, instance, x, y, width, height);
}

PanelFactory &ProgramPanels()
{
    // Made on the first call and never deleted, so the reference stays valid until the process
    // ends, even while static objects are being destroyed.
    static PanelFactory *panels = new PanelFactory;
    return *panels;
}
