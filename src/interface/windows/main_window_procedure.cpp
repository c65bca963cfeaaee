// The procedure of class "KIVO": the main window and every panel and tool
// window of it. Application messages go to the dispatcher; commands,
// drawing requests and notifications go to the owner of the receiving
// window or of the control.
#include "interface/windows/audio_volume_popup.h"
#include "interface/controls/ctl_color.h"
#include "interface/controls/image_button.h"
#include "interface/windows/main_frame.h"
#include "interface/dialogs/model_dialog.h"
#include "interface/windows/play_ctrl_bar.h"
#include "interface/windows/play_list_dialog.h"
#include "interface/windows/play_time_ctrl_dialog.h"
#include "interface/windows/play_window.h"
#include "interface/windows/play_zoom_bar.h"
#include "interface/windows/scaled_time_base.h"
#include "interface/windows/shell_routes.h"
#include "interface/controls/tree_view.h"
#include "interface/shell/ui_dispatcher.h"
#include "interface/shell/ui_shell.h"
#include "interface/shell/ui_timer_manager.h"
#include "interface/windows/video_tool_bar.h"
#include "interface/shell/window_classes.h"

#include "platform/system.h"

namespace {

constexpr int kTreeViewId = 3020;

bool Owns(BaseItem *owner, HWND hwnd)
{
    return owner && owner->GetHwnd() == hwnd;
}

bool Between(UINT id, UINT first, UINT last)
{
    return id >= first && id <= last;
}

// Ending the program: the timers stop, then the process ends with code 0
// at once. The quit message follows only when the end hook let it return.
LRESULT DestroyMainWindow(HWND hwnd)
{
    UITimerManager::Instance().RemoveAll();
    DWORD process = 0;
    if (!GetWindowThreadProcessId(hwnd, &process) || !process)
        return 0;
    plat::EndProcess(0);
    PostQuitMessage(0);
    return 0;
}

// The floating tool windows sit at screen points beside their buttons:
// they close when the main window is touched, moved or resized, so that
// none is left over a pane away from its button.
void HideToolWindows()
{
    if (VideoToolBar *bar = GetVideoToolBar())
        bar->Hide();
    if (AudioVolumePopup *popup = GetAudioVolumePopup())
        popup->Hide();
}

LRESULT HitTest(HWND hwnd)
{
    MainFrame *frame = GetMainFrame();
    if (!IsMainFrameWindow(hwnd))
        return HTNOWHERE;
    HideToolWindows();
    return frame->IsFullScreen() ? HTCLIENT : frame->HitTest(hwnd);
}

// Every owner of the receiving window hears the command.
void RouteCommand(HWND hwnd, WPARAM wParam, LPARAM lParam)
{
    MainFrame *frame = GetMainFrame();
    if (Owns(frame, hwnd))
        frame->OnTitleCommand(reinterpret_cast<HWND>(lParam));
    if (PlayListDialog *list = frame->GetPlayList(); Owns(list, hwnd))
        list->OnCommand(wParam);
    if (PlayWindow *play = frame->GetPlayWindow(); Owns(play, hwnd))
        play->OnCommand(hwnd, wParam);
    if (PlayCtrlBar *bar = frame->GetCtrlBar(); Owns(bar, hwnd))
        bar->OnCommand(wParam);
    if (PlayZoomBar *zoom = frame->GetZoomBar(); Owns(zoom, hwnd))
        zoom->OnCommand(wParam);
    const bool mainEnabled = IsWindowEnabled(GetMainWindow()) != FALSE;
    if (VideoToolBar *tools = GetVideoToolBar(); tools && tools->GetHwnd() == hwnd && mainEnabled)
        tools->OnCommand(wParam, lParam);
    if (AudioVolumePopup *popup = GetAudioVolumePopup(); popup && popup->GetHwnd() == hwnd && mainEnabled)
        popup->OnCommand(wParam, lParam);
    if (ScaledTimeBase *viewer = RouteTimeViewer(); Owns(viewer, hwnd))
        RouteTimeBar()->OnCommand(wParam, lParam);
    if (ModelDialog *dialog = RouteExportHook())
        dialog->OnTimeLineCommand(wParam);
}

bool IsItemOf(ImageButton *button, const DRAWITEMSTRUCT *item)
{
    return button && button->GetHwnd() == item->hwndItem;
}

// By the control's id, whichever window of the class received it.
void RouteDrawItem(const DRAWITEMSTRUCT *item)
{
    MainFrame *frame = GetMainFrame();
    const UINT id = item->CtlID;
    BaseItem *panel = nullptr;
    if (Between(id, 1001, 1004))
        panel = frame;
    else if (Between(id, 3001, 3049))
        panel = frame->GetPlayList();
    else if (Between(id, 4001, 4003))
        panel = frame->GetPlayWindow();
    else if (Between(id, 5001, 5019))
        panel = frame->GetCtrlBar();
    else if (Between(id, 6051, 6059))
        panel = frame->GetTimeBar();
    if (panel) {
        panel->OnDrawItem(item);
        return;
    }
    if (Between(id, 1021, 1028)) {
        if (VideoToolBar *tools = GetVideoToolBar()) {
            for (ImageButton *button : tools->GetButtons()) {
                if (IsItemOf(button, item))
                    button->Draw(item);
            }
        }
    } else if (id == 1040) {
        // The mute button when the item is its window, else the strip.
        if (AudioVolumePopup *popup = GetAudioVolumePopup()) {
            ImageButton *mute = popup->GetMuteButton();
            ImageButton *button = IsItemOf(mute, item) ? mute : popup->GetStripButton();
            if (button)
                button->Draw(item);
        }
    }
}

void RouteTreeNotify(HWND hwnd, WPARAM wParam, LPARAM lParam)
{
    PlayListDialog *list = GetMainFrame()->GetPlayList();
    TreeView *tree = list ? list->GetTreeView() : nullptr;
    if (tree && LOWORD(wParam) == kTreeViewId)
        tree->OnNotify(hwnd, reinterpret_cast<NMHDR *>(lParam));
}

} // namespace

LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= WM_USER) {
        DispatchUIMessage(message, wParam, lParam);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    MainFrame *frame = GetMainFrame();
    switch (message) {
    case WM_CREATE:
        MarkDispatchWindow(hwnd);
        InitCommonControls();
        DropCaption(hwnd);
        return 0;
    case WM_DESTROY:
        return hwnd == GetMainWindow() ? DestroyMainWindow(hwnd) : 0;
    case WM_MOVE:
        if (frame && hwnd == GetMainWindow())
            HideToolWindows();
        break;
    case WM_SIZE:
        if (frame && hwnd == GetMainWindow())
            HideToolWindows();
        if (frame) {
            frame->OnLayout();
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (PlayTimeCtrlDialog *bar = RouteTimeBar(); bar && IsMainFrameWindow(hwnd))
            bar->OnLayout();
        return 0;
    case WM_SYSCOMMAND:
        // The window system's close request (the window manager's close,
        // Alt+F4, a logout) takes the close button's road: the question,
        // then the orderly stop, which posts the WM_CLOSE below.
        if ((wParam & 0xFFF0) == SC_CLOSE && frame && hwnd == GetMainWindow()) {
            frame->Exit();
            return 0;
        }
        break;
    case WM_CLOSE:
        UpdateWindow(hwnd);
        SendMessageA(hwnd, WM_DESTROY, 0, 0);
        return 0;
    case WM_KEYDOWN:
        if (PlayWindow *play = RoutePlayWindow())
            play->RefreshPausedPanes(true);
        return 0;
    case WM_NCHITTEST:
        return HitTest(hwnd);
    case WM_COMMAND:
        if (frame)
            RouteCommand(hwnd, wParam, lParam);
        return 0;
    case WM_DRAWITEM:
        if (frame && lParam)
            RouteDrawItem(reinterpret_cast<const DRAWITEMSTRUCT *>(lParam));
        return 0;
    case WM_NOTIFY:
        if (LOWORD(wParam) != kTreeViewId)
            break;
        if (frame && lParam)
            RouteTreeNotify(hwnd, wParam, lParam);
        return 0;
    case WM_TIMER:
        UITimerManager::Instance().OnTimer(wParam);
        return 0;
    case WM_CTLCOLORBTN:
        return reinterpret_cast<LRESULT>(OnCtlColorButton(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<LRESULT>(OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
