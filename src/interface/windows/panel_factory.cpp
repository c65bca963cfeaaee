#include "interface/windows/panel_factory.h"

#include "interface/windows/play_ctrl_bar.h"
#include "interface/windows/play_list_dialog.h"
#include "interface/windows/play_time_ctrl_dialog.h"
#include "interface/windows/play_window.h"
#include "interface/windows/play_zoom_bar.h"

#include <type_traits>

namespace {

// A panel joins the program once it has a public constructor that takes
// its maker's arguments; until then its maker answers null.
template <class Panel, class... Args> Panel *MakePanel(Args... args)
{
    if constexpr (std::is_constructible_v<Panel, Args...>)
        return new Panel(args...);
    else
        return nullptr;
}

} // namespace

PlayListDialog *PanelFactory::NewPlayList(HWND parent, HINSTANCE instance, int y, int height)
{
    return MakePanel<PlayListDialog>(parent, instance, y, height);
}

PlayWindow *PanelFactory::NewPlayWindow(HWND parent, HINSTANCE instance, int x, int y, int width, int height)
{
    return MakePanel<PlayWindow>(parent, instance, x, y, width, height);
}

PlayCtrlBar *PanelFactory::NewCtrlBar(HWND parent, HINSTANCE instance, int x, int y, int width)
{
    return MakePanel<PlayCtrlBar>(parent, instance, x, y, width);
}

PlayTimeCtrlDialog *PanelFactory::NewTimeBar(HWND parent, HINSTANCE instance, int x, int y, int width)
{
    return MakePanel<PlayTimeCtrlDialog>(parent, instance, x, y, width);
}

PlayZoomBar *PanelFactory::NewZoomBar(HWND parent, HINSTANCE instance, int x, int y, int width, int height)
{
    return MakePanel<PlayZoomBar>(parent, instance, x, y, width, height);
}

PanelFactory &ProgramPanels()
{
    static PanelFactory *panels = new PanelFactory;
    return *panels;
}
