// What only a real X server shows. The WinOnX tests run in a second copy
// of this program on an X server of its own (Xvfb, 1280x1024, no window
// manager), started by WinPlatform.LayerOnAnXServer; on Qt's offscreen
// platform they skip.
#include "support/test_support.h"
#include "win/win_test_support.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace on_x_server_test {

using namespace wintest;

namespace {

constexpr COLORREF kPanel = 0x5A5A5A;
constexpr COLORREF kStrip = 0x787878;
constexpr COLORREF kPopup = 0x323232;
constexpr COLORREF kBand = 0xD2BA40;

#define KIVO_ONLY_ON_X()                                                                                              \
    do {                                                                                                               \
        if (QGuiApplication::platformName() != "xcb")                                                                 \
            GTEST_SKIP() << "runs on an X server, from WinPlatform.LayerOnAnXServer";                                  \
    } while (0)

LRESULT Plain(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return DefWindowProcA(h, m, w, l);
}

// Tool windows of the program drop their caption when they are made.
LRESULT Uncaptioned(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_CREATE)
        SetWindowLongA(h, GWL_STYLE, GetWindowLongA(h, GWL_STYLE) & ~LONG(WS_CAPTION));
    return DefWindowProcA(h, m, w, l);
}

void RegisterClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const struct {
        const char *name;
        COLORREF colour;
        WNDPROC proc;
    } classes[] = {{"XPanel", kPanel, Uncaptioned},
                   {"XStrip", kStrip, Plain},
                   {"XPopup", kPopup, Uncaptioned},
                   {"XBand", kBand, Plain}};
    for (const auto &c : classes) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = c.proc;
        wc.hbrBackground = CreateSolidBrush(c.colour);
        wc.lpszClassName = c.name;
        ASSERT_TRUE(RegisterClassA(&wc));
    }
}

QImage Screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

int Blend(int top, int bottom, int a)
{
    return (top * a + bottom * (255 - a)) / 255;
}

// The colour of the band (alpha 150) over what lies beneath, within 2 per
// channel.
bool BandOver(COLORREF c, COLORREF beneath)
{
    const int want[3] = {Blend(GetRValue(kBand), GetRValue(beneath), 150),
                         Blend(GetGValue(kBand), GetGValue(beneath), 150),
                         Blend(GetBValue(kBand), GetBValue(beneath), 150)};
    const int got[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
    for (int i = 0; i < 3; ++i)
        if (std::abs(want[i] - got[i]) > 2)
            return false;
    return true;
}

// Over the strip, or at the main window's rim over its sunken edge.
bool BandShows(COLORREF c)
{
    return BandOver(c, kStrip) || BandOver(c, 0xA0A0A0) || BandOver(c, 0xFFFFFF);
}

// Each corner pixel and the centre of a screen rectangle satisfy the test.
template <class Test> bool Whole(const QImage &screen, const QRect &r, Test test)
{
    for (QPoint p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(), r.center()}) {
        if (!screen.rect().contains(p) || !test(PixelAt(screen, p.x(), p.y())))
            return false;
    }
    return true;
}

QRect RectOf(HWND hwnd)
{
    RECT r{};
    EXPECT_TRUE(GetWindowRect(hwnd, &r));
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

} // namespace

TEST(WinPlatform, LayerOnAnXServer)
{
    if (QGuiApplication::platformName() == "xcb")
        GTEST_SKIP() << "this is the copy on the X server";
    KIVO_REQUIRE_COMMANDS("Xvfb");
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    int status = -1;
    const std::string text = kivotest::RunCommand("env QT_QPA_PLATFORM=xcb " + kivotest::OnXServer("1280x1024x24") +
                                                      "'" + self + "' --gtest_filter='WinOnX.*' 2>&1",
                                                  &status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("[  PASSED  ]"), std::string::npos) << text;
    EXPECT_EQ(text.find("[  SKIPPED ]"), std::string::npos) << text;
}

TEST(WinOnX, MinimiseWithoutAWindowManagerHidesUntilShownAgain)
{
    KIVO_ONLY_ON_X();
    RegisterClasses();
    HWND main = CreateWindowExA(WS_EX_APPWINDOW | WS_EX_STATICEDGE, "XPanel", "KIVOPlayer", WS_POPUP | WS_VISIBLE,
                                128, 128, 1024, 768, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(main);
    QWidget *widget = plat::win::WidgetOf(main);
    ASSERT_TRUE(PumpUntil([&] { return widget->windowHandle()->isExposed(); }, 10000));
    ASSERT_TRUE(PumpUntil([&] { return PixelAt(Screen(), 128 + 512, 128 + 384) == kPanel; }, 10000));

    ShowWindow(main, SW_MINIMIZE);
    EXPECT_TRUE(IsWindowVisible(main)) << "minimised, not hidden, for its callers";
    EXPECT_TRUE(PumpUntil([&] { return !widget->windowHandle()->isExposed(); }, 10000))
        << "still on the screen: nothing answered the request";
    EXPECT_TRUE(PumpUntil([&] { return PixelAt(Screen(), 128 + 512, 128 + 384) != kPanel; }, 10000));

    ShowWindow(main, SW_SHOWNORMAL);
    EXPECT_FALSE(widget->isMinimized());
    EXPECT_TRUE(PumpUntil([&] { return PixelAt(Screen(), 128 + 512, 128 + 384) == kPanel; }, 10000));
    DestroyWindow(main);
}

// The volume pop-up (a tool window of 140 x 20 owned by the main window)
// at the main window's right edge, and the clip band (a layered tool window
// owned by a strip) at both ends of a strip that spans the main window:
// whole and on top, in a main window of 1024 x 768 and in full screen.
TEST(WinOnX, ToolAndLayeredWindowsAtTheMainWindowsEdgesStayWhole)
{
    KIVO_ONLY_ON_X();
    RegisterClasses();
    const struct {
        const char *name;
        QRect main;
    } cases[] = {{"1024 x 768", QRect(128, 128, 1024, 768)}, {"full screen", QRect(0, 0, 1280, 1024)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HWND main = CreateWindowExA(WS_EX_APPWINDOW | WS_EX_STATICEDGE, "XPanel", "KIVOPlayer", WS_POPUP | WS_VISIBLE,
                                    128, 128, 1024, 768, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(main);
        // Full screen as the main window makes it: moved over the whole desktop.
        SetWindowPos(main, nullptr, c.main.x(), c.main.y(), c.main.width(), c.main.height(), SWP_SHOWWINDOW);
        const int w = c.main.width(), h = c.main.height();
        HWND strip = CreateWindowExA(0, "XStrip", "", WS_CHILD | WS_VISIBLE, 0, h - 100, w, 40, main, nullptr, nullptr,
                                     nullptr);
        HWND popup = CreateWindowExA(WS_EX_TOOLWINDOW, "XPopup", "Audio", WS_VISIBLE | WS_CAPTION, 0, 0, 0, 0, main,
                                     nullptr, nullptr, nullptr);
        HWND band = CreateWindowExA(0, "XBand", "", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, strip,
                                    nullptr, nullptr, nullptr);
        ASSERT_TRUE(strip && popup && band);
        SetWindowLongA(band, GWL_EXSTYLE, GetWindowLongA(band, GWL_EXSTYLE) | WS_EX_LAYERED | WS_EX_TOOLWINDOW);
        ASSERT_TRUE(SetLayeredWindowAttributes(band, kBand, 150, LWA_ALPHA));
        QWidget *top = plat::win::WidgetOf(main);
        ASSERT_TRUE(PumpUntil([&] { return top->windowHandle()->isExposed() && RectOf(main) == c.main; }, 10000));

        const int right = c.main.x() + w, bottom = c.main.y() + h;
        const struct {
            const char *where;
            QPoint popupAt;   // where the pop-up is put
            QRect popupShown; // where it must show, whole
            int bandX;        // the band's left end in the strip
        } places[] = {
            {"flush with the right edge", {right - 140, bottom - 140}, {right - 140, bottom - 140, 140, 20}, 0},
            {"over the right edge", {right - 60, bottom - 140}, {right - 140, bottom - 140, 140, 20}, w - 100},
            {"over the bottom right corner", {right - 20, bottom - 10}, {right - 140, bottom - 20, 140, 20}, w - 100},
        };
        for (const auto &p : places) {
            SCOPED_TRACE(p.where);
            MoveWindow(popup, p.popupAt.x(), p.popupAt.y(), 140, 20, TRUE);
            ShowWindow(popup, SW_SHOWNORMAL);
            POINT at{p.bandX, 5};
            ClientToScreen(strip, &at);
            MoveWindow(band, at.x, at.y, 100, 30, FALSE);
            ShowWindow(band, SW_SHOWNORMAL);
            EXPECT_EQ(p.popupShown, RectOf(popup));
            const QRect bandShown(at.x, at.y, 100, 30);
            EXPECT_EQ(bandShown, RectOf(band));
            const bool shown = PumpUntil(
                [&] {
                    const QImage screen = Screen();
                    return Whole(screen, p.popupShown, [](COLORREF x) { return x == kPopup; }) &&
                           Whole(screen, bandShown, BandShows);
                },
                10000);
            EXPECT_TRUE(shown) << "pop-up or band not whole on the screen";
        }
        DestroyWindow(main);
        EXPECT_FALSE(IsWindow(popup) || IsWindow(band));
    }
}

} // namespace on_x_server_test
