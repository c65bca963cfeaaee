// Tool windows float over their owner as overlays: where they are, what
// they hide, how a layered one blends; frames follow the caption bits.
#include "win/win_test_support.h"

#include "platform/win/tool_windows.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace tool_windows_test {

using namespace wintest;

namespace {

constexpr COLORREF kRow = 0x787878;
constexpr COLORREF kBand = 0xD2BA40;
constexpr COLORREF kBar = 0x323232;

LRESULT Plain(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return DefWindowProcA(h, m, w, l);
}

// A frameless tool window drops its caption when it is created.
LRESULT Uncaptioned(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_CREATE)
        SetWindowLongA(h, GWL_STYLE, GetWindowLongA(h, GWL_STYLE) & ~LONG(WS_CAPTION));
    return DefWindowProcA(h, m, w, l);
}

// Classes that only paint their background colour.
void RegisterColourClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const std::pair<const char *, COLORREF> classes[] = {{"TestRow", kRow}, {"TestBand", kBand}, {"TestBar", kBar}};
    for (const auto &[name, colour] : classes) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = std::string(name) == "TestBar" ? Uncaptioned : Plain;
        wc.hbrBackground = CreateSolidBrush(colour);
        wc.lpszClassName = name;
        ASSERT_TRUE(RegisterClassA(&wc));
    }
}

HWND Child(const char *cls, HWND parent, int x, int y, int w, int h)
{
    return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE, x, y, w, h, parent, nullptr, nullptr, nullptr);
}

// A blend of the top colour over the bottom one with alpha a, per channel.
int Blend(int top, int bottom, int a)
{
    return (top * a + bottom * (255 - a)) / 255;
}

QRect RectOf(HWND hwnd)
{
    RECT r{};
    EXPECT_TRUE(GetWindowRect(hwnd, &r));
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

} // namespace

TEST(WinToolWindows, TheClipBandBlendsOverARowAtItsScreenPlace)
{
    RegisterTestClasses();
    RegisterColourClasses();
    TestWindow tw;
    HWND main = Make(tw, WS_POPUP | WS_VISIBLE, 100, 80, 500, 300);
    HWND timeWnd = Child("TestRow", main, 20, 100, 400, 120);
    // Owned by a child, as the time bar makes it; then made a layered tool window.
    HWND band = CreateWindowExA(0, "TestBand", "", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, timeWnd,
                                nullptr, nullptr, nullptr);
    ASSERT_TRUE(band);
    EXPECT_FALSE(SetLayeredWindowAttributes(band, kBand, 150, LWA_ALPHA)); // not layered yet
    SetWindowLongA(band, GWL_EXSTYLE, GetWindowLongA(band, GWL_EXSTYLE) | WS_EX_LAYERED | WS_EX_TOOLWINDOW);
    EXPECT_TRUE(SetLayeredWindowAttributes(band, kBand, 150, LWA_ALPHA));
    POINT at{60, 30};
    ClientToScreen(timeWnd, &at);
    ShowWindow(band, SW_SHOWNORMAL);
    MoveWindow(band, at.x, at.y, 100, 50, FALSE);
    EXPECT_EQ(QRect(100 + 20 + 60, 80 + 100 + 30, 100, 50), RectOf(band));
    ASSERT_TRUE(PumpUntil([&] { return plat::win::WidgetOf(band)->isVisible(); }));

    const QImage img = GrabWindow(main);
    const COLORREF mixed = PixelAt(img, 20 + 60 + 50, 100 + 30 + 25);
    const int want[3] = {Blend(GetRValue(kBand), GetRValue(kRow), 150), Blend(GetGValue(kBand), GetGValue(kRow), 150),
                         Blend(GetBValue(kBand), GetBValue(kRow), 150)};
    const int got[3] = {GetRValue(mixed), GetGValue(mixed), GetBValue(mixed)};
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(want[c] - got[c]), 2) << "channel " << c << " of " << std::hex << mixed;
    EXPECT_EQ(kRow, PixelAt(img, 20 + 60 - 2, 100 + 30 + 25));
    EXPECT_EQ(kRow, PixelAt(img, 20 + 60 + 50, 100 + 30 + 50 + 2));

    // The band moves in screen coordinates, and reports them.
    SetWindowPos(band, nullptr, at.x + 10, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(QRect(100 + 20 + 70, 80 + 100 + 30, 100, 50), RectOf(band));
    DestroyWindow(main);
    EXPECT_FALSE(IsWindow(band));
}

TEST(WinToolWindows, AToolBarStaysAboveChildrenMadeLater_FramesFollowTheCaption)
{
    RegisterTestClasses();
    RegisterColourClasses();
    TestWindow tw;
    HWND main = Make(tw, WS_POPUP | WS_VISIBLE, 50, 40, 400, 300);
    HWND bar = CreateWindowExA(WS_EX_TOOLWINDOW, "TestBar", "", WS_VISIBLE | WS_CAPTION, 0, 0, 105, 20, main, nullptr,
                               nullptr, nullptr);
    ASSERT_TRUE(bar);
    EXPECT_EQ(0, GetWindowLongA(bar, GWL_STYLE) & LONG(WS_CAPTION));
    SetWindowPos(bar, nullptr, 50 + 100, 40 + 200, 105, 20, SWP_NOZORDER | SWP_SHOWWINDOW);
    EXPECT_EQ(QRect(150, 240, 105, 20), RectOf(bar));
    HWND later = Child("TestRow", main, 0, 150, 400, 150);
    ASSERT_TRUE(PumpUntil([&] { return plat::win::WidgetOf(later)->isVisible(); }));
    const QImage img = GrabWindow(main);
    EXPECT_EQ(kBar, PixelAt(img, 100 + 50, 200 + 10));
    EXPECT_EQ(kRow, PixelAt(img, 100 - 3, 200 + 10));

    // A captioned top-level window loses its frame with its caption.
    HWND framed = CreateWindowExA(0, "TestRow", "", WS_POPUP | WS_CAPTION, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                                  nullptr);
    EXPECT_FALSE(plat::win::WidgetOf(framed)->windowFlags() & Qt::FramelessWindowHint);
    SetWindowLongA(framed, GWL_STYLE, GetWindowLongA(framed, GWL_STYLE) & ~LONG(WS_CAPTION));
    EXPECT_TRUE(plat::win::WidgetOf(framed)->windowFlags() & Qt::FramelessWindowHint);
    DestroyWindow(framed);
    DestroyWindow(main);
}

TEST(WinToolWindows, DesktopIsThePrimaryScreen_WindowsBelongToThisProcess)
{
    RegisterTestClasses();
    RECT desk{};
    ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desk));
    EXPECT_EQ(0, desk.left);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), desk.right);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), desk.bottom);
    TestWindow tw;
    HWND top = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    DWORD pid = 0;
    EXPECT_NE(0u, GetWindowThreadProcessId(top, &pid));
    EXPECT_EQ(DWORD(getpid()), pid);
    // Nothing minimises here (no window manager): the window goes from the
    // screen and stays visible to its callers until it is shown again.
    ShowWindow(top, SW_MINIMIZE);
    EXPECT_TRUE(plat::win::WidgetOf(top)->isMinimized());
    EXPECT_FALSE(plat::win::WidgetOf(top)->isVisible());
    EXPECT_TRUE(IsWindowVisible(top));
    EXPECT_TRUE(ShowWindow(top, SW_SHOWNORMAL));
    EXPECT_FALSE(plat::win::WidgetOf(top)->isMinimized());
    EXPECT_TRUE(plat::win::WidgetOf(top)->isVisible());
    DestroyWindow(top);
    pid = 0;
    EXPECT_EQ(0u, GetWindowThreadProcessId(top, &pid));
    EXPECT_EQ(0u, pid);
}

// A tool window put over its owner's edge is moved back inside, whole; in
// an owner too small for it, its top-left corner stays inside.
TEST(WinToolWindows, OverlaysOverTheOwnersEdgeMoveBackInside)
{
    RegisterTestClasses();
    TestWindow tw;
    HWND owner = Make(tw, WS_POPUP | WS_VISIBLE, 50, 40, 400, 300);
    QWidget *top = plat::win::WidgetOf(owner);
    ASSERT_TRUE(PumpUntil([&] { return top->isVisible() && top->mapToGlobal(QPoint(0, 0)) == QPoint(50, 40); }));
    const struct {
        const char *where;
        QRect screen, inside; // screen coordinates asked; owner coordinates given
    } cases[] = {
        {"inside", {100, 100, 140, 20}, {50, 60, 140, 20}},
        {"flush right", {310, 100, 140, 20}, {260, 60, 140, 20}},
        {"over the right edge", {311, 100, 140, 20}, {260, 60, 140, 20}},
        {"over the bottom edge", {100, 325, 140, 20}, {50, 280, 140, 20}},
        {"over the left edge", {49, 100, 140, 20}, {0, 60, 140, 20}},
        {"over the top edge", {100, 39, 140, 20}, {50, 0, 140, 20}},
        {"over the bottom right corner", {440, 330, 140, 20}, {260, 280, 140, 20}},
        {"wider and higher than the owner", {100, 100, 500, 320}, {0, 0, 500, 320}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.inside, plat::win::OverlayPlace(top, c.screen)) << c.where;
    DestroyWindow(owner);
}

} // namespace tool_windows_test
