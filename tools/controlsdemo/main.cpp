// controlsdemo: a window with a check box, a picture button with a tooltip
// and a context menu, for a test (or a person) to drive with the pointer
// and the keyboard. What the window hears goes to the log file, one line
// per event: "check box 2059 clicked, checked N", "button 2004 clicked",
// "menu shown", "command N", "tip shown at X Y W H". The window's place is
// logged first ("window at X Y"). It ends when the file named by --quit
// appears, or after --seconds N.
#include "../demo_options.h"
#include "platform/win/layer.h"
#include "platform/win/qt_platform.h"
#include "platform/win/win32.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

// Drives a window with three child controls through a plain Win32 message loop and writes what
// happens to the log. MainProc logs clicks and commands as their messages arrive, while a timer
// calls Poll for the menu and tip, whose state has to be looked up. Both work on the handles in
// g_demo. The order in main matters: Parse opens the log before Log can write, and the brushes
// exist before Create uses one for the window class. At the end Poll destroys the main window,
// WM_DESTROY posts the quit message and the loop stops.
constexpr int kCheckId = 2059;
constexpr int kButtonId = 2004;
constexpr UINT_PTR kPollTimer = 1;
constexpr COLORREF kPanel = RGB(0x5A, 0x5A, 0x5A);
constexpr COLORREF kPicture = RGB(0xD2, 0xBA, 0x40);

struct Demo : DemoOptions {
    HWND main = nullptr;
    HWND check = nullptr;
    HWND button = nullptr;
    HWND tip = nullptr;
    HBRUSH panel = nullptr;
    HBRUSH picture = nullptr;
    HMENU menu = nullptr;
    // What the last Poll saw; comparing with it turns a lasting state into one log line for each
    // change.
    bool menuShown = false;
    bool tipShown = false;
    char tipText[16] = "Close";
    // Its text pointer is set to tipText, so both live in the global for the whole run.
    TOOLINFOA tool{};
};
Demo g_demo;

// Formats may use up to four %d; printf ignores the arguments a shorter format leaves over.
// Flushing after each line lets another process follow the log while the demo runs.
void Log(const char *format, int a = 0, int b = 0, int c = 0, int d = 0)
{
    std::fprintf(g_demo.log, format, a, b, c, d);
    std::fputc('\n', g_demo.log);
    std::fflush(g_demo.log);
}

// What only shows on the screen: the open menu and the shown tip.
void Poll()
{
    const bool menu = QApplication::activePopupWidget() != nullptr;
    if (menu && !g_demo.menuShown)
        Log("menu shown");
    g_demo.menuShown = menu;
    // Shown, and on the screen.
    const QWidget *tipWidget = plat::win::WidgetOf(g_demo.tip);
    // The order guards the pointers: a widget has no windowHandle until its native window exists.
    // Visible alone is not enough, as a window can be marked so before it is exposed.
    const bool tip = IsWindowVisible(g_demo.tip) && tipWidget && tipWidget->windowHandle() &&
                     tipWidget->windowHandle()->isExposed();
    if (tip && !g_demo.tipShown) {
        RECT r;
        GetWindowRect(g_demo.tip, &r);
        // Logs place and size, not two corners: a tip from 120,150 to 160,170 gives "120 150 40
        // 20".
        Log("tip shown at %d %d %d %d", r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    if (!tip && g_demo.tipShown)
        Log("tip hidden");
    g_demo.tipShown = tip;
    if (g_demo.ShouldEnd())
        DestroyWindow(g_demo.main);
}

void ShowMenu(LPARAM at)
{
    CheckMenuItem(g_demo.menu, 5052, MF_BYCOMMAND | MF_CHECKED);
    // The coordinates are screen ones, read as signed so that monitors left of or above the
    // primary one work. Without TPM_RETURNCMD the choice comes back as WM_COMMAND.
    TrackPopupMenuEx(g_demo.menu, TPM_LEFTBUTTON, GET_X_LPARAM(at), GET_Y_LPARAM(at), g_demo.main, nullptr);
}

LRESULT MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Check boxes ask their parent for colours with this message. The text background matches the
    // returned brush, so no box shows behind the caption.
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(0xC8, 0xC8, 0xC8));
        SetBkColor(dc, kPanel);
        return reinterpret_cast<LRESULT>(g_demo.panel);
    }
    case WM_CTLCOLORBTN:
        return reinterpret_cast<LRESULT>(g_demo.panel);
    case WM_DRAWITEM: {
        const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        // For the 40 by 40 button the face is 4 to 36 each way, and 6 to 38 when pressed: the same
        // 32-pixel square moved by 2.
        RECT face{4, 4, item->rcItem.right - 4, item->rcItem.bottom - 4};
        if (item->itemState & ODS_SELECTED)
            face = RECT{6, 6, item->rcItem.right - 2, item->rcItem.bottom - 2}; // pressed in
        FillRect(item->hDC, &face, g_demo.picture);
        return TRUE;
    }
    // The low word is the id, and lParam is zero when a menu sent it. BS_AUTOCHECKBOX flips the
    // mark itself, so BM_GETCHECK gives the state after the click.
    case WM_COMMAND:
        if (LOWORD(wParam) == kCheckId)
            Log("check box %d clicked, checked %d", kCheckId, int(SendMessageA(g_demo.check, BM_GETCHECK, 0, 0)));
        else if (LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED)
            Log("button %d clicked", kButtonId);
        else if (lParam == 0)
            Log("command %d", LOWORD(wParam));
        return 0;
    case WM_CONTEXTMENU:
        ShowMenu(lParam);
        return 0;
    case WM_TIMER:
        Poll();
        return 0;
    case WM_DESTROY:
        KillTimer(hwnd, kPollTimer);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

bool Create()
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = &MainProc;
    wc.hbrBackground = g_demo.panel;
    wc.lpszClassName = "ControlsDemo";
    if (!RegisterClassA(&wc))
        return false;
    g_demo.main = CreateWindowExA(WS_EX_APPWINDOW, "ControlsDemo", "KIVO controls demo", WS_POPUP | WS_VISIBLE, 100,
                                  80, 400, 300, nullptr, nullptr, nullptr, nullptr);
    // For a child window the menu argument carries the control id that WM_COMMAND later reports.
    g_demo.check = CreateWindowExA(0, "button", "Check", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 20, 20, 100, 20,
                                   g_demo.main, reinterpret_cast<HMENU>(kCheckId), nullptr, nullptr);
    g_demo.button = CreateWindowExA(0, "button", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 20, 60, 40, 40,
                                    g_demo.main, reinterpret_cast<HMENU>(kButtonId), nullptr, nullptr);
    g_demo.tip = CreateWindowExA(0, "tooltips_class32", nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, g_demo.button, nullptr,
                                 nullptr, nullptr);
    if (!g_demo.main || !g_demo.check || !g_demo.button || !g_demo.tip)
        return false;
    // TTF_IDISHWND makes the id field a window handle, so the tool is the whole button and the
    // empty rectangle is not used. TTF_SUBCLASS lets the tip watch the button's mouse messages
    // itself, so the loop need not relay them.
    g_demo.tool = TOOLINFOA{sizeof(TOOLINFOA), TTF_IDISHWND | TTF_SUBCLASS, g_demo.button,
                            reinterpret_cast<UINT_PTR>(g_demo.button), RECT{}, nullptr, g_demo.tipText, 0, nullptr};
    SendMessageA(g_demo.tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&g_demo.tool));
    g_demo.menu = CreatePopupMenu();
    AppendMenuA(g_demo.menu, MF_STRING, 5051, "1");
    AppendMenuA(g_demo.menu, MF_STRING, 5052, "4");
    AppendMenuA(g_demo.menu, MF_STRING, 5053, "9");
    // Polling every 20 ms also sets how soon the quit file or the time limit is noticed.
    SetTimer(g_demo.main, kPollTimer, 20, nullptr);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (!g_demo.Parse(argc, argv))
        return 1;
    // Qt picks its platform while QApplication is constructed, so this comes first.
    plat::win::ApplyQtPlatform();
    QApplication app(argc, argv);
    g_demo.panel = CreateSolidBrush(kPanel);
    g_demo.picture = CreateSolidBrush(kPicture);
    if (!Create()) {
        std::fprintf(stderr, "the demo's windows could not be created\n");
        return 1;
    }
    RECT r;
    GetWindowRect(g_demo.main, &r);
    Log("window at %d %d", r.left, r.top);

    MSG msg;
    // GetMessage returns 0 on quit and -1 on an error; testing for above zero ends the loop on
    // both.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // TrackPopupMenuEx does not tie the menu to the window, so destroying the window does not free
    // it.
    DestroyMenu(g_demo.menu);
    Log("clean exit");
    return 0;
}
