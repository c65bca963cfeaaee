// windemo: the window layer at work. A main window of a registered class
// holds a drawing of a ruler, a PNG button with a Chinese caption and a
// stretched picture, and two panes; a timer fills the left pane's bar, a
// worker thread posts counts that fill the right one. Escape or a click on
// the main window's background ends it; --seconds N ends it after N
// seconds; --grab PATH saves the window as drawn (PATH.png) after a second,
// and on an X server the whole screen as well (PATH-root.png, through
// ImageMagick's import), printing the window's place on the screen.
#include "platform/clock.h"
#include "platform/win/gdiplus.h"
#include "platform/win/layer.h"
#include "platform/win/qt_platform.h"
#include "platform/win/win32.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
    std::string grab; // --grab: where to save
    bool grabbing = false; // a grab runs: the events it lets through must not start another
    bool grabbed = false;  // the grab is saved: the run may end
    std::string platform;
    HBITMAP button = nullptr;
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

// A ruler of 600 x 30 as the time bar draws one: painted into a memory
// bitmap, then copied to the window.
void DrawRuler(HDC dc)
{
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bm = CreateCompatibleBitmap(dc, 600, 30);
    HGDIOBJ oldBm = SelectObject(mem, bm);
    HFONT font = CreateFontA(13, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, "Microsoft YaHei");
    HGDIOBJ oldFont = SelectObject(mem, font);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(mem, pen);
    Rectangle(mem, -1, -1, 601, 31);
    SetBkMode(mem, TRANSPARENT);
    for (int hour = 0; hour <= 24; ++hour) {
        const int x = hour * 24 + 12;
        MoveToEx(mem, x, 30, nullptr);
        LineTo(mem, x, hour % 2 ? 27 : 24);
        if (hour % 4 == 0) {
            char label[16]; // room for any int: GCC at -O1 cannot bound hour
            std::snprintf(label, sizeof label, "%02d:00", hour);
            TextOutA(mem, x - 10, 30 - 6 - 16, label, -1);
        }
    }
    BitBlt(dc, 20, 10, 600, 30, mem, 0, 0, SRCCOPY);
    SelectObject(mem, oldPen);
    SelectObject(mem, oldFont);
    SelectObject(mem, oldBm);
    DeleteObject(pen);
    DeleteObject(font);
    DeleteObject(bm);
    DeleteDC(mem);
}

// The button picture: a generated PNG with soft edges, flattened over the
// strip colour, with a caption centred on it.
void DrawButton(HDC dc)
{
    if (!g_demo.button)
        return;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, g_demo.button);
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, 20, 50, 120, 40, mem, 0, 0, 60, 20, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    HFONT font = CreateFontA(22, 0, 0, 0, 400, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FF_SWISS, "Microsoft YaHei");
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0xC8, 0xC8, 0xC8));
    RECT r{20, 50, 140, 90};
    DrawTextA(dc, "确定", -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

// A small picture stretched by averaging to five times its size.
void DrawStretched(HDC dc)
{
    QImage small(32, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x)
            small.setPixel(x, y, qRgb(x * 8, y * 32, 255 - x * 8));
    HDC mem = plat::win::CreateImageDC(&small);
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, 160, 50, 160, 40, mem, 0, 0, 32, 8, SRCCOPY);
    DeleteDC(mem);
}

HBITMAP LoadButtonPicture()
{
    QImage png(60, 20, QImage::Format_ARGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) {
            const int edge = std::min({x, y, 59 - x, 19 - y});
            png.setPixel(x, y, qRgba(0x78, 0x78, 0x78, edge >= 3 ? 255 : edge * 80));
        }
    const QString path = QDir::temp().filePath(QString("windemo-%1.png").arg(QCoreApplication::applicationPid()));
    png.save(path);
    Gdiplus::Bitmap *picture = Gdiplus::Bitmap::FromFile(path.toStdWString().c_str());
    HBITMAP out = nullptr;
    Gdiplus::Color strip;
    strip.SetFromCOLORREF(RGB(0x32, 0x32, 0x32));
    if (picture->GetLastStatus() == Gdiplus::Ok)
        picture->GetHBITMAP(strip, &out);
    delete picture;
    QFile::remove(path);
    return out;
}

void Grab()
{
    g_demo.grabbing = true;
    QWidget *widget = plat::win::WidgetOf(g_demo.main);
    const QImage shot = widget->grab().toImage();
    shot.save(QString::fromStdString(g_demo.grab + ".png"));
    RECT r;
    GetWindowRect(g_demo.main, &r);
    std::printf("window at %d %d\n", int(r.left), int(r.top));
    if (g_demo.platform == "xcb") {
        // What the screen shows must be the drawing itself, however late the
        // window's first paint reached the server on a loaded machine: paint
        // it now and wait until the server has done all it was asked. The
        // wait delivers events, the timer's among them: on a loaded machine
        // the run's end falls due there, and it waits for the grab to be
        // saved, or the screen would be taken with the window gone.
        widget->repaint();
        QGuiApplication::sync();
        const std::string command = "import -window root '" + g_demo.grab + "-root.png'";
        std::printf("import %s\n", std::system(command.c_str()) == 0 ? "done" : "failed");
    }
    g_demo.grabbed = true;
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
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT strip{0, 0, 640, 100};
        HBRUSH brush = CreateSolidBrush(RGB(0x32, 0x32, 0x32));
        FillRect(dc, &strip, brush);
        DeleteObject(brush);
        DrawRuler(dc);
        DrawButton(dc);
        DrawStretched(dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_TIMER:
        ++g_demo.timerTicks;
        if (!g_demo.grab.empty() && !g_demo.grabbing && g_demo.timerTicks >= 10)
            Grab();
        InvalidateRect(g_demo.left, nullptr, TRUE);
        // The end waits for a grab asked for: ticks come late on a loaded
        // machine, and a run that ended first would have shown nothing.
        if (g_demo.endAt && plat::TickCount64() >= g_demo.endAt && (g_demo.grab.empty() || g_demo.grabbed))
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
        if (std::strcmp(argv[i], "--grab") == 0)
            g_demo.grab = argv[i + 1];
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string platform = plat::win::ApplyQtPlatform();
    QApplication app(argc, argv);
    std::printf("platform %s\n", platform.c_str());
    g_demo.platform = platform;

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
    g_demo.button = LoadButtonPicture();

    const int width = 640, height = 400;
    g_demo.main = CreateWindowExA(WS_EX_APPWINDOW, "WinDemo", "KIVO window demo", WS_POPUP | WS_VISIBLE,
                                  (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                                  (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, nullptr, nullptr,
                                  nullptr, nullptr);
    if (!g_demo.main) {
        std::fprintf(stderr, "the main window could not be created\n");
        return 1;
    }
    g_demo.left = CreateWindowExA(0, "WinDemoPane", "", WS_CHILD | WS_VISIBLE, 20, 110, 290, 270, g_demo.main,
                                  reinterpret_cast<HMENU>(101), nullptr, nullptr);
    g_demo.right = CreateWindowExA(0, "WinDemoPane", "", WS_CHILD | WS_VISIBLE, 330, 110, 290, 270, g_demo.main,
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
