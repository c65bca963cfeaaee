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
