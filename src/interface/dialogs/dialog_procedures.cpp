// The procedures of the dialog classes: "Dialog" acts on the current modal
// dialog, "DialogUpper" on the current upper dialog. The upper one has no
// closed flag, no export-dialog hook and leaves WM_CTLCOLORBTN to the
// default.
#include "interface/controls/ctl_color.h"
#include "interface/controls/custom_list_view.h"
#include "interface/dialogs/model_dialog.h"
#include "interface/dialogs/model_dialog_upper.h"
#include "interface/windows/shell_routes.h"
#include "interface/shell/ui_dispatcher.h"
#include "interface/shell/ui_shell.h"
#include "interface/shell/window_classes.h"

#include <type_traits>

namespace {

// A dialog is dragged by its top 35 pixels.
constexpr int kCaptionHeight = 35;

// A screen y up to and including 35 pixels below the window's top answers HTCAPTION, which lets
// the default procedure move the window as if by a real title bar. With the top at 200, y 235
// still drags and 236 is client area. Both values are screen coordinates, so neither is converted.
LRESULT DialogHitTest(HWND hwnd, LPARAM lParam)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    return GET_Y_LPARAM(lParam) <= r.top + kCaptionHeight ? HTCAPTION : HTCLIENT;
}

bool IsDialogButton(const DRAWITEMSTRUCT *item)
{
    return item && item->CtlID >= 2001 && item->CtlID <= 2049;
}

// Shared by both window classes; the type of the dialog chooses, at compile time, the branches
// under kLower. The dialog may be null, so each use of it is tested first, while the window's own
// messages are still answered.
template <class Dialog> LRESULT DialogProc(Dialog *dialog, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    constexpr bool kLower = std::is_same_v<Dialog, ModelDialog>;
    // Taken out before the switch: the dispatcher sees the message first and the default procedure
    // still runs after it.
    if (message >= WM_USER) {
        DispatchUIMessage(message, wParam, lParam);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    switch (message) {
    case WM_CREATE:
        MarkDispatchWindow(hwnd);
        DropCaption(hwnd);
        return 0;
    case WM_DESTROY:
        // Ends the dialog's own loop.
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        if constexpr (kLower) {
            // Set before DestroyWindow, so a drawing request that arrives while the window goes
            // down no longer reaches the dialog.
            if (dialog)
                dialog->SetClosed(true);
        }
        // The parent is asked for while the window still exists; DestroyWindow then sends
        // WM_DESTROY, which posts the quit message.
        SetForegroundWindow(GetParent(hwnd));
        DestroyWindow(hwnd);
        return 0;
    case WM_DRAWITEM: {
        const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        // Other items, and a null one, go to the default procedure; an id from 2001 to 2049 is
        // answered with 0 even when nothing is drawn.
        if (!IsDialogButton(item))
            break;
        bool draw = dialog != nullptr;
        if constexpr (kLower)
            draw = draw && !dialog->IsClosed();
        if (draw)
            dialog->OnDrawItem(item);
        return 0;
    }
    case WM_NOTIFY:
        if (LOWORD(wParam) != CustomListView::kId || !lParam)
            break;
        CustomListView::OnNotify(reinterpret_cast<NMHDR *>(lParam));
        return 0;
    case WM_CONTEXTMENU:
        if (dialog)
            dialog->OnContextMenu(reinterpret_cast<HWND>(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_NCHITTEST:
        return DialogHitTest(hwnd, lParam);
    case WM_COMMAND:
        if (dialog)
            dialog->OnCommand(reinterpret_cast<HWND>(lParam), LOWORD(wParam), HIWORD(wParam));
        if constexpr (kLower) {
            // The command may have closed the dialog: the current one is read again.
            if (ModelDialog *hooked = RouteExportHook())
                hooked->OnTimeLineCommand(wParam);
        }
        return 0;
    case WM_CTLCOLOREDIT:
        return reinterpret_cast<LRESULT>(OnCtlColorEdit(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    case WM_CTLCOLORBTN:
        if constexpr (kLower)
            return 0;
        break;
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<LRESULT>(OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

} // namespace

// The current dialog is looked up for each message, and is passed as null when there is none.
LRESULT DialogWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DialogProc(GetCurrentDialog(), hwnd, message, wParam, lParam);
}

LRESULT DialogUpperWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DialogProc(GetCurrentUpperDialog(), hwnd, message, wParam, lParam);
}
