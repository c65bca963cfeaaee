// The end of the program: the question, the services stopped and released
// in order, the panels destroyed and the main window closed.
#include "interface/windows/main_frame.h"

#include "common/helper.h"
#include "interface/windows/play_window.h"
#include "interface/shell/program_services.h"
#include "interface/shell/ui_message_id.h"

void MainFrame::Exit()
{
    if (Helper::CenterMessageBox(UiWindowId(m_hwnd), Helper::Instance().GetText("IDCS_EXIT").c_str(), "",
                                 MB_OKCANCEL) != IDOK)
        return;
    Close();
}

void MainFrame::Close()
{
    if (GetPlayWindow())
        GetPlayWindow()->ClearPaused();
    StopServices();
    DestroyAll();
    // Its WM_DESTROY ends the process.
    PostMessageA(m_hwnd, WM_CLOSE, 0, 0);
}

void MainFrame::StopServices()
{
    ServiceLifecycle &services = ProgramLifecycle();
    std::vector<uint32_t> searches;
    {
        CAutoLock guard(&m_searchLock);
        const std::set<uint32_t> pending = m_searches.TakePending();
        searches.assign(pending.begin(), pending.end());
    }
    services.StopServices(
        [&] {
            if (GetPlayWindow())
                GetPlayWindow()->StopAll(true);
            // From here on no pane message reaches the play window.
            services.Step("clear handlers");
            ClearUIHandlers();
        },
        searches);
}

void MainFrame::DestroyAll()
{
    ServiceLifecycle &services = ProgramLifecycle();
    services.Step("layout observers");
    UnregisterAll();
    // Each panel unbinds its slots as it goes; so do the frame's own, so
    // that the messages still queued ahead of the close find no receiver.
    services.Step("panels");
    DeletePanels();
    m_bindings.clear();
    services.DestroyAll();
}
