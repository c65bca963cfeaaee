// Painting: class brushes, FillRect in WM_PAINT and through GetDC, and
// stale device contexts and brushes.
#include "win/win_test_support.h"

#include "platform/last_error.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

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
