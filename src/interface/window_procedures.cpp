// The procedures of the eight classes. Application messages reach the
// dispatcher through the classes "KIVO", "Dialog" and "DialogUpper".
#include "interface/ui_dispatcher.h"
#include "interface/window_classes.h"

namespace {

// Shared by the three classes that take application messages. Every message also goes on to
// DefWindowProcA, whose answer is returned whatever the dispatcher did.
LRESULT Dispatching(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_CREATE arrives while CreateWindowExA is still running, so the window is marked before its
    // creator has the handle to post to.
    if (message == WM_CREATE)
        MarkDispatchWindow(hwnd);
    // WM_USER is 0x0400: WM_PAINT (0x000F) and WM_COMMAND (0x0111) stay below it, while WM_APP and
    // registered messages lie above it and are dispatched too.
    if (message >= WM_USER)
        DispatchUIMessage(message, wParam, lParam);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

} // namespace

LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Dispatching(hwnd, message, wParam, lParam);
}

LRESULT DialogWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Dispatching(hwnd, message, wParam, lParam);
}

LRESULT DialogUpperWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Dispatching(hwnd, message, wParam, lParam);
}

// This class and the four after it leave every message to the default procedure.
LRESULT VideoWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT VideoSliderWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CustButtonWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT ClipWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT TimeWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
