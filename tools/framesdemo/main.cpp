// framesdemo: a borderless main window that moves by its 35-pixel strips
// and sizes by its edges, with a list, a tree, a tool bar floating over it
// and a translucent band over a row, for a test (or a person) to drive
// with the pointer. One log line per event: "window at X Y" first, then
// "list double click row N", "tree right click N" (the item's value),
// "moved to X Y", "sized to W H". It ends when the file named by --quit
// appears, or after --seconds N.
#include "../demo_options.h"
#include "platform/win/qt_platform.h"
#include "platform/win/win32.h"

#include <QApplication>

#include <cstdio>

namespace {

// Shows a borderless window that is moved and sized through its own hit testing, and logs what the
// pointer does to it and its controls. Create registers four window classes that share MainProc,
// builds the list, the tree and the coloured windows, and starts the timer that checks for the
// end. Because the procedure is shared, it compares hwnd with g_demo.main before it hit-tests or
// logs a move or size. Controls report through WM_NOTIFY, which Notified turns into log lines.
constexpr UINT_PTR kPollTimer = 1;
constexpr int kListId = 4060, kTreeId = 3020;

struct Demo : DemoOptions {
    // Stays false until main has logged the window's place, so moves and sizes during creation
    // never come before that line.
    bool ready = false;
    HWND main = nullptr, list = nullptr, tree = nullptr;
};
Demo g_demo;

void Log(const char *format, int a = 0, int b = 0)
{
    std::fprintf(g_demo.log, format, a, b);
    std::fputc('\n', g_demo.log);
    std::fflush(g_demo.log);
}

// Names the frame part under a screen point, and default handling then does the dragging. With the
// window at 100,80 to 700,480, the point 300,100 is in the top strip and gives HTCAPTION, while
// 300,200 gives HTCLIENT.
LRESULT HitTest(HWND hwnd, LPARAM lParam)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    // Corners reach 10 pixels in but edges only 4, so a corner is easier to catch. They are tested
    // first, or 102,85 would count as the left edge alone.
    const bool left = x <= r.left + 10, right = x >= r.right - 10, top = y <= r.top + 10, bottom = y >= r.bottom - 10;
    if (left && top)
        return HTTOPLEFT;
    if (right && top)
        return HTTOPRIGHT;
    if (left && bottom)
        return HTBOTTOMLEFT;
    if (right && bottom)
        return HTBOTTOMRIGHT;
    if (x <= r.left + 4)
        return HTLEFT;
    if (x >= r.right - 4)
        return HTRIGHT;
    if (y <= r.top + 4)
        return HTTOP;
    if (y >= r.bottom - 4)
        return HTBOTTOM;
    return r.top + 35 < y && y < r.bottom - 35 ? HTCLIENT : HTCAPTION;
}

void Notified(const NMHDR &h)
{
    // Starting at -1 searches from the first row. With no focused row the answer, and so the
    // logged number, is -1.
    if (h.idFrom == kListId && h.code == NM_DBLCLK)
        Log("list double click row %d", int(SendMessageA(h.hwndFrom, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED)));
    if (h.idFrom == kTreeId && h.code == NM_RCLICK) {
        // Zeroed first, and FillTree's values start at 1, so a logged 0 is no item's value.
        TVITEMA it{};
        it.mask = TVIF_PARAM;
        // During a right click the tree marks the item under the pointer as the drop target, while
        // the selection may still be on another one.
        it.hItem = reinterpret_cast<HTREEITEM>(SendMessageA(h.hwndFrom, TVM_GETNEXTITEM, TVGN_DROPHILITE, 0));
        SendMessageA(h.hwndFrom, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
        Log("tree right click %d", int(it.lParam));
    }
}

LRESULT MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCHITTEST:
        // The row, band and bar share this procedure but must not act as the main window's strips
        // and edges.
        return hwnd == g_demo.main ? HitTest(hwnd, lParam) : HTNOWHERE;
    case WM_NOTIFY:
        Notified(*reinterpret_cast<const NMHDR *>(lParam));
        return 0;
    // Positions are read as signed because they can be negative; the sizes below are unsigned
    // words.
    case WM_MOVE:
        if (g_demo.ready && hwnd == g_demo.main)
            Log("moved to %d %d", GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_SIZE:
        if (g_demo.ready && hwnd == g_demo.main)
            Log("sized to %d %d", LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)));
        return 0;
    case WM_TIMER: {
        if (g_demo.ShouldEnd()) {
            KillTimer(hwnd, kPollTimer);
            PostQuitMessage(0);
        }
        return 0;
    }
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// CS_DBLCLKS makes windows of the class receive double clicks. The brush goes to the class and
// must stay alive as long as it does.
void RegisterColour(const char *name, COLORREF colour)
{
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = MainProc;
    wc.hbrBackground = CreateSolidBrush(colour);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    RegisterClassA(&wc);
}

// Needs g_demo.main to be set already, since that is the parent. The id is widened to pointer size
// before it is cast to a handle.
HWND Child(const char *cls, DWORD style, int x, int y, int w, int h, int id)
{
    return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, x, y, w, h, g_demo.main,
                           reinterpret_cast<HMENU>(intptr_t(id)), nullptr, nullptr);
}

void FillList()
{
    char one[] = "1";
    LVCOLUMNA col{LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM, LVCFMT_CENTER, 250, one, 0, 0};
    // The column goes in before the rows, because report view shows items only under a column.
    SendMessageA(g_demo.list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&col));
    char texts[2][8] = {"row 0", "row 1"};
    for (int r = 0; r < 2; ++r) {
        LVITEMA it{LVIF_TEXT, r, 0, 0, 0, texts[r], 8, 0, 0, 0};
        SendMessageA(g_demo.list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
    }
}

void FillTree()
{
    SendMessageA(g_demo.tree, TVM_SETITEMHEIGHT, 24, 0);
    char texts[2][8] = {"first", "second"};
    for (int i = 0; i < 2; ++i) {
        TVINSERTSTRUCTA ins{};
        ins.hParent = TVI_ROOT;
        ins.hInsertAfter = TVI_LAST;
        ins.item.mask = TVIF_TEXT | TVIF_PARAM;
        ins.item.pszText = texts[i];
        // "first" carries 1 and "second" carries 2, the numbers Notified logs on a right click.
        ins.item.lParam = i + 1;
        SendMessageA(g_demo.tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins));
    }
}

// The main window is created hidden and shown only once its list and tree are filled. The list,
// tree and row are checked before anything is sent to them or placed over them.
bool Create()
{
    RegisterColour("FramesMain", RGB(0x5A, 0x5A, 0x5A));
    RegisterColour("FramesRow", 0x787878);
    // A COLORREF keeps red in the lowest byte, so this is red 0x40, green 0xBA and blue 0xD2, not
    // the order in which it reads.
    RegisterColour("FramesBand", 0xD2BA40);
    RegisterColour("FramesBar", 0x323232);
    g_demo.main = CreateWindowExA(WS_EX_APPWINDOW, "FramesMain", "framesdemo", WS_POPUP, 100, 80, 600, 400, nullptr,
                                  nullptr, nullptr, nullptr);
    if (!g_demo.main)
        return false;
    g_demo.list = Child("SysListView32", LVS_REPORT | LVS_NOCOLUMNHEADER, 20, 60, 260, 150, kListId);
    g_demo.tree = Child("SysTreeView32", TVS_HASBUTTONS | TVS_LINESATROOT, 300, 60, 260, 150, kTreeId);
    HWND row = Child("FramesRow", 0, 20, 250, 400, 100, 0);
    if (!g_demo.list || !g_demo.tree || !row)
        return false;
    FillList();
    FillTree();
    // The band: owned by the row, then a layered tool window over it.
    HWND band = CreateWindowExA(0, "FramesBand", "", WS_POPUP, 0, 0, 0, 0, row, nullptr, nullptr, nullptr);
    // The layered style must be on before the next call, which fails without it. Or-ing keeps the
    // style bits already there.
    SetWindowLongA(band, GWL_EXSTYLE, GetWindowLongA(band, GWL_EXSTYLE) | WS_EX_LAYERED | WS_EX_TOOLWINDOW);
    // With LWA_ALPHA alone the colour argument is not used; 150 of 255 makes the band about 59
    // percent opaque.
    SetLayeredWindowAttributes(band, 0xD2BA40, 150, LWA_ALPHA);
    HWND bar = CreateWindowExA(WS_EX_TOOLWINDOW, "FramesBar", "", WS_VISIBLE, 0, 0, 105, 20, g_demo.main, nullptr,
                               nullptr, nullptr);
    ShowWindow(g_demo.main, SW_SHOWNORMAL);
    // Popups are placed in screen coordinates. The row sits at 20,250 in a window at 100,80, so
    // 50,20 inside it becomes 170,350.
    POINT at{50, 20};
    ClientToScreen(row, &at);
    SetWindowPos(band, nullptr, at.x, at.y, 100, 50, SWP_NOZORDER | SWP_SHOWWINDOW);
    // Screen coordinates again: 450,300 inside the main window's starting place.
    SetWindowPos(bar, nullptr, 100 + 450, 80 + 300, 105, 20, SWP_NOZORDER | SWP_SHOWWINDOW);
    SetTimer(g_demo.main, kPollTimer, 20, nullptr);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (!g_demo.Parse(argc, argv))
        return 1;
    plat::win::ApplyQtPlatform();
    QApplication app(argc, argv);
    if (!Create()) {
        std::fprintf(stderr, "the demo's windows could not be created\n");
        return 1;
    }
    RECT r;
    GetWindowRect(g_demo.main, &r);
    Log("window at %d %d", r.left, r.top);
    g_demo.ready = true;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    Log("clean exit");
    return 0;
}
