/*
 * Looks up the windows that messages are routed to. Each lookup starts afresh from the main frame
 * or the current dialog and stores nothing, so callers have to check for null each time.
 */
#include "interface/windows/shell_routes.h"

#include "interface/windows/main_frame.h"
#include "interface/dialogs/model_dialog.h"
#include "interface/windows/play_time_ctrl_dialog.h"
#include "interface/windows/scaled_time_viewer.h"
#include "interface/shell/ui_shell.h"

bool IsMainFrameWindow(HWND hwnd)
{
    MainFrame *frame = GetMainFrame();
    return frame && hwnd && frame->GetHwnd() == hwnd;
}

PlayWindow *RoutePlayWindow()
{
    MainFrame *frame = GetMainFrame();
    return frame ? frame->GetPlayWindow() : nullptr;
}

PlayTimeCtrlDialog *RouteTimeBar()
{
    MainFrame *frame = GetMainFrame();
    return frame ? frame->GetTimeBar() : nullptr;
}

ScaledTimeBase *RouteTimeViewer()
{
    PlayTimeCtrlDialog *bar = RouteTimeBar();
    return bar ? bar->GetTimeViewer() : nullptr;
}

ModelDialog *RouteExportHook()
{
    ModelDialog *dialog = GetCurrentDialog();
    return IsExportDialogOpen() && dialog && dialog->HasTimeLineHook() ? dialog : nullptr;
}

void DropCaption(HWND hwnd)
{
    // WS_CAPTION also contains the WS_BORDER bit, so the thin border goes with the title; the
    // other style bits are kept.
    const DWORD style = DWORD(GetWindowLongA(hwnd, GWL_STYLE));
    SetWindowLongA(hwnd, GWL_STYLE, LONG((style & ~DWORD(WS_CAPTION)) | WS_CLIPCHILDREN | WS_CLIPSIBLINGS));
}
