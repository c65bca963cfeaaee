// Painting: class brushes, FillRect in WM_PAINT and through GetDC, and
// stale device contexts and brushes.
#include "win/win_test_support.h"

#include "platform/last_error.h"

#include <QImage>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace paint_test {

using namespace wintest;

namespace {

constexpr COLORREF kGrey = RGB(0x5A, 0x5A, 0x5A);
constexpr COLORREF kRed = RGB(0xFF, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 0xFF);
constexpr COLORREF kGreen = RGB(0, 0xC0, 0);



LRESULT PaneProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return DefWindowProcA(h, m, w, l);
}

} // namespace

TEST(WinPaint, ClassBrushFillRectAndGetDcShowInAGrab)
{
    WNDCLASSA pane{};
    pane.lpfnWndProc = &PaneProc;
    pane.hbrBackground = CreateSolidBrush(kBlue);
    pane.lpszClassName = "KivoBluePane";
    ASSERT_NE(RegisterClassA(&pane), 0);

    HBRUSH red = CreateSolidBrush(kRed);
    TestWindow tw;
    int painted = 0;
    BOOL erasedBefore = TRUE;
    HDC paintDc = nullptr;
    tw.onMessage = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_PAINT)
            return std::nullopt;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        erasedBefore = !ps.fErase;
        RECT r{10, 10, 30, 30};
        FillRect(dc, &r, red);
        EndPaint(h, &ps);
        paintDc = dc;
        ++painted;
        return 0;
    };
    HWND h = Make(tw, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200, 120);
    ASSERT_NE(h, nullptr);
    HWND child = CreateWindowExA(0, "KivoBluePane", "", WS_CHILD | WS_VISIBLE, 100, 0, 50, 50, h, nullptr, nullptr,
                                 nullptr);
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return painted > 0; }));
    EXPECT_TRUE(erasedBefore);
    RECT after{0, 0, 5, 5};
    EXPECT_FALSE(FillRect(paintDc, &after, red)) << "EndPaint ends the paint context";

    QImage img = GrabWindow(h);
    EXPECT_EQ(PixelAt(img, 5, 5), kGrey);
    EXPECT_EQ(PixelAt(img, 10, 10), kRed);
    EXPECT_EQ(PixelAt(img, 29, 29), kRed);
    EXPECT_EQ(PixelAt(img, 30, 30), kGrey); // right and bottom are outside
    EXPECT_EQ(PixelAt(img, 120, 20), kBlue);

    // Drawn outside WM_PAINT, it shows as well and stays until repainted.
    HBRUSH green = CreateSolidBrush(kGreen);
    HDC dc = GetDC(h);
    ASSERT_NE(dc, nullptr);
    RECT r{40, 40, 60, 60};
    EXPECT_TRUE(FillRect(dc, &r, green));
    EXPECT_EQ(ReleaseDC(h, dc), 1);
    img = GrabWindow(h);
    EXPECT_EQ(PixelAt(img, 50, 50), kGreen);
    EXPECT_EQ(PixelAt(img, 15, 15), kRed);
    EXPECT_EQ(PixelAt(img, 5, 5), kGrey);

    const int before = painted;
    InvalidateRect(h, nullptr, TRUE);
    UpdateWindow(h);
    ASSERT_TRUE(PumpUntil([&] { return painted > before; }));
    img = GrabWindow(h);
    EXPECT_EQ(PixelAt(img, 50, 50), kGrey);
    EXPECT_EQ(PixelAt(img, 15, 15), kRed);

    // Released contexts and deleted brushes are stale.
    plat::SetLastError(0);
    EXPECT_FALSE(FillRect(dc, &r, green));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidHandle);
    EXPECT_EQ(ReleaseDC(h, dc), 0);
    EXPECT_TRUE(DeleteObject(green));
    HDC dc2 = GetDC(h);
    EXPECT_FALSE(FillRect(dc2, &r, green));
    EXPECT_FALSE(DeleteObject(green));
    EXPECT_EQ(ReleaseDC(child, dc2), 0); // not the window it came from
    EXPECT_EQ(ReleaseDC(h, dc2), 1);

    // A window's contexts go stale with it.
    HDC dc3 = GetDC(child);
    DestroyWindow(h);
    EXPECT_FALSE(FillRect(dc3, &r, red));
    DeleteObject(red);
    EXPECT_TRUE(UnregisterClassA("KivoBluePane", nullptr));
}

// WS_BORDER and WS_EX_STATICEDGE draw over the rim of the window, above
// its children, and the mouse goes through them.
TEST(WinPaint, BorderAndStaticEdgeLines)
{
    constexpr COLORREF kFrame = 0x646464, kShadow = 0xA0A0A0, kLight = 0xFFFFFF;
    RegisterTestClasses();
    WNDCLASSA cover{};
    cover.lpfnWndProc = &PaneProc;
    cover.hbrBackground = CreateSolidBrush(kGreen);
    cover.lpszClassName = "KivoGreenCover";
    RegisterClassA(&cover); // a second run finds it there
    TestWindow parentTw;
    HWND parent = Make(parentTw, WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);

    struct Case {
        const char *name;
        DWORD style, exStyle;
        // The colours of the rim and of the ring inside it, at the top and
        // left and at the bottom and right; the middle is the cover's.
        COLORREF outer, outerFar, second, secondFar;
    } cases[] = {
        {"WS_BORDER", WS_BORDER, 0, kFrame, kFrame, kGreen, kGreen},
        {"WS_EX_STATICEDGE", 0, WS_EX_STATICEDGE, kShadow, kLight, kGreen, kGreen},
        {"both", WS_BORDER, WS_EX_STATICEDGE, kFrame, kFrame, kShadow, kLight},
        {"neither", 0, 0, kGreen, kGreen, kGreen, kGreen},
        {"the border bit of a child's caption", WS_CAPTION, 0, kFrame, kFrame, kGreen, kGreen},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow tw;
        HWND h = Make(tw, WS_CHILD | WS_VISIBLE | c.style, 10, 10, 60, 40, parent, 0, kClass, c.exStyle);
        // A child made later, over the whole window, does not hide the lines.
        HWND inner = CreateWindowExA(0, "KivoGreenCover", "", WS_CHILD | WS_VISIBLE, 0, 0, 60, 40, h, nullptr, nullptr,
                                     nullptr);
        ASSERT_TRUE(inner);
        // The rim follows the window when it is sized.
        for (const QSize size : {QSize(60, 40), QSize(90, 50)}) {
            SCOPED_TRACE(size.width());
            MoveWindow(h, 10, 10, size.width(), size.height(), TRUE);
            MoveWindow(inner, 0, 0, size.width(), size.height(), TRUE);
            const QImage img = GrabWindow(h);
            ASSERT_EQ(size, img.size());
            const int right = size.width() - 1, bottom = size.height() - 1;
            EXPECT_EQ(c.outer, PixelAt(img, 0, 0));
            EXPECT_EQ(c.outer, PixelAt(img, 30, 0));
            EXPECT_EQ(c.outer, PixelAt(img, 0, 20));
            EXPECT_EQ(c.outerFar, PixelAt(img, right, bottom));
            EXPECT_EQ(c.outerFar, PixelAt(img, right, 20));
            EXPECT_EQ(c.second, PixelAt(img, 1, 1));
            EXPECT_EQ(c.second, PixelAt(img, 30, 1));
            EXPECT_EQ(c.secondFar, PixelAt(img, right - 1, bottom - 1));
            EXPECT_EQ(c.secondFar, PixelAt(img, 30, bottom - 1));
            EXPECT_EQ(kGreen, PixelAt(img, 2, 2));
            EXPECT_EQ(kGreen, PixelAt(img, right - 2, bottom - 2));
            RECT client{};
            GetClientRect(h, &client);
            EXPECT_EQ(size.width(), client.right) << "the lines take nothing from the client area";
        }
        DestroyWindow(h);
    }

    // The sunken edge: shadow at the top and left, the highlight at the
    // bottom and right, which also takes the two corners they share.
    TestWindow tw;
    HWND main = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 120, 80, nullptr, 0, kClass, WS_EX_APPWINDOW | WS_EX_STATICEDGE);
    HWND strip = CreateWindowExA(0, "KivoGreenCover", "", WS_CHILD | WS_VISIBLE, 0, 0, 120, 80, main, nullptr, nullptr,
                                 nullptr);
    ASSERT_TRUE(strip);
    QImage img = GrabWindow(main);
    const struct {
        int x, y;
        COLORREF want;
    } points[] = {{0, 0, kShadow},    {118, 0, kShadow}, {119, 0, kLight},  {0, 78, kShadow}, {0, 79, kLight},
                  {60, 79, kLight},   {119, 40, kLight}, {119, 79, kLight}, {1, 1, kGreen},   {118, 78, kGreen}};
    for (const auto &p : points)
        EXPECT_EQ(p.want, PixelAt(img, p.x, p.y)) << p.x << "," << p.y;
    // A click on the rim reaches the window beneath.
    TestWindow stripTw;
    HWND clickable = Make(stripTw, WS_CHILD | WS_VISIBLE, 0, 0, 120, 80, main);
    QTest::mouseClick(plat::win::WidgetOf(main)->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 0));
    ASSERT_EQ(1, stripTw.Count(WM_LBUTTONDOWN));
    EXPECT_EQ(MAKELPARAM(5, 0), stripTw.Only({WM_LBUTTONDOWN})[0].lParam);
    EXPECT_EQ(0, tw.Count(WM_LBUTTONDOWN));

    // Styles changed later: the lines follow.
    SetWindowLongA(main, GWL_EXSTYLE, GetWindowLongA(main, GWL_EXSTYLE) & ~LONG(WS_EX_STATICEDGE));
    DestroyWindow(clickable);
    img = GrabWindow(main);
    EXPECT_EQ(kGreen, PixelAt(img, 0, 0));
    SetWindowLongA(main, GWL_STYLE, GetWindowLongA(main, GWL_STYLE) | LONG(WS_BORDER));
    img = GrabWindow(main);
    EXPECT_EQ(kFrame, PixelAt(img, 0, 0));
    EXPECT_EQ(kFrame, PixelAt(img, 119, 79));
    EXPECT_EQ(kGreen, PixelAt(img, 1, 1));
    DestroyWindow(main);

    // A captioned top-level window has the window system's frame instead.
    HWND framed = Make(tw, WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 120, 80, nullptr, 0, kClass, WS_EX_STATICEDGE);
    EXPECT_EQ(kGrey, PixelAt(GrabWindow(framed), 0, 0));
    DestroyWindow(framed);
    DestroyWindow(parent);
}

} // namespace paint_test
