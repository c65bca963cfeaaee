// The procedures of the video area ("Video"), the time bars' windows
// ("VideoSlider", "ClipWnd", "TimeWnd") and the picture buttons with a
// window class of their own ("CustButton").
#include "interface/controls/ctl_color.h"
#include "interface/controls/image_button.h"
#include "interface/dialogs/model_dialog.h"
#include "interface/windows/play_time_ctrl_dialog.h"
#include "interface/windows/play_window.h"
#include "interface/windows/scaled_time_base.h"
#include "interface/windows/shell_routes.h"
#include "interface/shell/ui_shell.h"
#include "interface/shell/window_classes.h"

namespace {

HBRUSH CtlColorStatic(WPARAM wParam, LPARAM lParam)
{
    return OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
}

// A left click on a time line: the main bar's viewer (when asked), then
// the export dialog's time line.
void TimeLineClick(HWND hwnd, bool toViewer)
{
    if (ScaledTimeBase *viewer = RouteTimeViewer(); viewer && toViewer)
        viewer->OnClick(hwnd);
    if (ModelDialog *dialog = RouteExportHook())
        dialog->OnTimeLineClick(hwnd, 0, 0);
}

} // namespace

LRESULT VideoWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    PlayWindow *play = RoutePlayWindow();
    switch (message) {
    case WM_MOUSEMOVE:
        if (play)
            play->OnVideoMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_LBUTTONDOWN:
        if (play) {
            POINT at{0, 0};
            GetCursorPos(&at);
            play->OnVideoButtonDown(at);
        }
        return 0;
    case WM_LBUTTONUP:
        if (play)
            play->OnCommand(hwnd, wParam);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (play)
            play->OnVideoDoubleClick(hwnd);
        return 0;
    case WM_RBUTTONUP:
        if (play)
            play->OnPaneContextMenu(hwnd);
        return 0;
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<LRESULT>(CtlColorStatic(wParam, lParam));
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT VideoSliderWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONUP:
        TimeLineClick(hwnd, true);
        return 0;
    case WM_RBUTTONUP: {
        if (ScaledTimeBase *viewer = RouteTimeViewer())
            viewer->OnRightClick(hwnd);
        ModelDialog *dialog = GetCurrentDialog();
        if (dialog && dialog->HasTimeLineHook())
            dialog->OnContextMenu(hwnd, 0, 0);
        return 0;
    }
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT ClipWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        InitCommonControls();
        DropCaption(hwnd);
        break;
    case WM_SIZE:
        InvalidateRect(hwnd, nullptr, TRUE);
        break;
    case WM_LBUTTONUP:
        // While a dialog is open the main window is disabled and its bar
        // takes no clicks; the export dialog's time line still does.
        TimeLineClick(hwnd, IsWindowEnabled(GetMainWindow()) != FALSE);
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT TimeWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (ScaledTimeBase *viewer = RouteTimeViewer(); viewer && viewer->GetHwnd() == hwnd)
            RouteTimeBar()->OnCommand(wParam, lParam);
        break;
    case WM_CTLCOLORSTATIC:
        if (HBRUSH brush = CtlColorStatic(wParam, lParam))
            return reinterpret_cast<LRESULT>(brush);
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CustButtonWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The list's lock is not held while the button answers.
    if (ImageButtonEx *button = ImageButtonExList::Find(hwnd))
        return button->WndProc(hwnd, message, wParam, lParam);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
