// windemo: the window layer at work. A main window of a registered class
// holds two panes; a timer fills the left pane's bar, a worker thread posts
// counts that fill the right one. Escape or a click on the main window's
// background ends it; --seconds N ends it after N seconds.
#include "platform/clock.h"
#include "platform/win/layer.h"
#include "platform/win/qt_platform.h"
#include "platform/win/win32.h"

#include <QApplication>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr UINT kMsgWorkerCount = WM_USER + 1; // wParam: heap int, freed by the receiver
constexpr UINT_PTR kTimerId = 1;
constexpr int kBarSteps = 20;

struct Demo {
    HWND main = nullptr;
    HWND left = nullptr;
    HWND right = nullptr;
    int timerTicks = 0;
    int workerCount = 0;
    uint64_t endAt = 0; // 0: until closed
    HBRUSH bar = nullptr;
    std::atomic<bool> stop{false};
};
Demo g_demo;

void PaintBar(HWND pane, int value)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(pane, &ps);
    RECT client;
    GetClientRect(pane, &client);
    const int height = client.bottom * (value % (kBarSteps + 1)) / kBarSteps;
    RECT bar{10, client.bottom - height, client.right - 10, client.bottom};
    FillRect(dc, &bar, g_demo.bar);
    EndPaint(pane, &ps);
}

LRESULT PaneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        PaintBar(hwnd, hwnd == g_demo.left ? g_demo.timerTicks : g_demo.workerCount);
        return 0;
    case WM_LBUTTONDOWN:
        std::printf("click on pane %ld at %d,%d\n", long(GetWindowLongPtrA(hwnd, GWL_ID)), GET_X_LPARAM(lParam),
                    GET_Y_LPARAM(lParam));
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

LRESULT MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        ++g_demo.timerTicks;
        InvalidateRect(g_demo.left, nullptr, TRUE);
        if (g_demo.endAt && plat::TickCount64() >= g_demo.endAt)
            DestroyWindow(hwnd);
        return 0;
    case kMsgWorkerCount: {
        int *count = reinterpret_cast<int *>(wParam);
        g_demo.workerCount = *count;
        delete count;
        InvalidateRect(g_demo.right, nullptr, TRUE);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE)
            DestroyWindow(hwnd);
        return 0;
    case WM_LBUTTONDOWN:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        KillTimer(hwnd, kTimerId);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

bool Register(const char *name, WNDPROC proc, COLORREF background)
{
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.hbrBackground = CreateSolidBrush(background);
    wc.lpszClassName = name;
    return RegisterClassA(&wc) != 0;
}

void WorkerThread()
{
    for (int n = 1; !g_demo.stop; ++n) {
        // A refused post lands in the drop hook, which frees the payload.
        PostMessageA(g_demo.main, kMsgWorkerCount, reinterpret_cast<WPARAM>(new int(n)), 0);
        plat::SleepMs(50);
    }
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            g_demo.endAt = plat::TickCount64() + uint64_t(std::atoi(argv[i + 1])) * 1000;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string platform = plat::win::ApplyQtPlatform();
    QApplication app(argc, argv);
    std::printf("platform %s\n", platform.c_str());

    plat::win::SetPostedMessageDropHook([](const MSG &m) {
        if (m.message == kMsgWorkerCount)
            delete reinterpret_cast<int *>(m.wParam);
    });
    if (!Register("WinDemo", &MainProc, RGB(0x5A, 0x5A, 0x5A)) ||
        !Register("WinDemoPane", &PaneProc, RGB(0x78, 0x78, 0x78))) {
        std::fprintf(stderr, "window classes could not be registered\n");
        return 1;
    }
    g_demo.bar = CreateSolidBrush(RGB(0xD2, 0xBA, 0x40));

    const int width = 640, height = 400;
    g_demo.main = CreateWindowExA(WS_EX_APPWINDOW, "WinDemo", "KIVO window demo", WS_POPUP | WS_VISIBLE,
                                  (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                                  (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, nullptr, nullptr,
                                  nullptr, nullptr);
    if (!g_demo.main) {
        std::fprintf(stderr, "the main window could not be created\n");
        return 1;
    }
    g_demo.left = CreateWindowExA(0, "WinDemoPane", "", WS_CHILD | WS_VISIBLE, 20, 20, 290, 360, g_demo.main,
                                  reinterpret_cast<HMENU>(101), nullptr, nullptr);
    g_demo.right = CreateWindowExA(0, "WinDemoPane", "", WS_CHILD | WS_VISIBLE, 330, 20, 290, 360, g_demo.main,
                                   reinterpret_cast<HMENU>(102), nullptr, nullptr);
    SetTimer(g_demo.main, kTimerId, 100, nullptr);
    std::thread worker(WorkerThread);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    g_demo.stop = true;
    worker.join();
    std::printf("timer ticks %d, worker messages %d\n", g_demo.timerTicks, g_demo.workerCount);
    const bool ran = g_demo.timerTicks > 0 && g_demo.workerCount > 0;
    std::printf("%s\n", ran ? "clean exit" : "nothing arrived");
    return ran ? 0 : 1;
}
