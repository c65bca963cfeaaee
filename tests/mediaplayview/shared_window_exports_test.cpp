// Shared windows through the player's C interface: the calls on a window
// that is not registered, registering and releasing, ports placed in
// cells and the region layout read back.
#include "mediaplayview/view_fixture.h"

#include <functional>

namespace shared_window_exports_test {

using namespace viewtest;

namespace {

// Drives the MEDIA_PLAY window calls from outside and checks only answers, reports and rectangles.
// One test sends a single unregistered window through a table of calls, each row pairing a lambda
// with its expected answer and whether a report is due. The other follows one window through its
// life: register, attach ports, lay out cells, resize, release. Its steps build on each other, so
// their order matters. Windows and ports come from the fixture, which shuts the player down before
// destroying the windows.
class SharedWindowExports : public ViewFixture {};

struct window_call {
    const char *name;
    std::function<int(HWND)> call;
    int answer;   // on a window that is not registered
    bool reports; // whether that is reported
};

} // namespace

TEST_F(SharedWindowExports, AWindowThatIsNotRegisteredIsRefusedAndReported)
{
    // Static storage lets the GetRegionRectByIndex lambda write here without a capture, and keeps
    // the rectangle valid for as long as the table's calls need it.
    static RECT rect;
    // Zero is the answer in every row but WndResize, which gives 1. For GetIndexByPoint that 0
    // looks the same as cell 0, whereas a point in the gap of a registered window gives -1.
    const std::vector<window_call> calls{
        {"WndShowBottomMiddleText", [](HWND w) { return MEDIA_PLAY_WndShowBottomMiddleText(w, "text"); }, 0, true},
        {"WndShowTopMiddleStatePicture", [](HWND w) { return MEDIA_PLAY_WndShowTopMiddleStatePicture(w, 256); }, 0,
         true},
        {"WndHideTopMiddleStatePicture", [](HWND w) { return MEDIA_PLAY_WndHideTopMiddleStatePicture(w, 256); }, 0,
         true},
        {"WndShowColorFrame", [](HWND w) { return MEDIA_PLAY_WndShowColorFrame(w, 0, 0xFF); }, 0, true},
        {"WndShowAllDefaultFrame", [](HWND w) { return MEDIA_PLAY_WndShowAllDefaultFrame(w, TRUE); }, 0, true},
        {"WndShowTextByIndex", [](HWND w) { return MEDIA_PLAY_WndShowTextByIndex(w, 0, "text"); }, 0, true},
        {"WndClearAllIndexText", [](HWND w) { return MEDIA_PLAY_WndClearAllIndexText(w); }, 0, true},
        {"WndClearAllIndexPicture", [](HWND w) { return MEDIA_PLAY_WndClearAllIndexPicture(w); }, 0, true},
        {"WndShowPictureByIndex", [](HWND w) { return MEDIA_PLAY_WndShowPictureByIndex(w, 0, "/x.png"); }, 0, true},
        {"SetRegionCellCount", [](HWND w) { return MEDIA_PLAY_SetRegionCellCount(w, 4); }, 0, true},
        {"SetRegionCellMax", [](HWND w) { return MEDIA_PLAY_SetRegionCellMax(w, 0); }, 0, true},
        {"GetIndexByPoint", [](HWND w) { return MEDIA_PLAY_GetIndexByPoint(w, 1, 1); }, 0, true},
        {"GetRegionRectByIndex", [](HWND w) { return MEDIA_PLAY_GetRegionRectByIndex(w, 0, &rect); }, 0, true},
        {"WndResize", [](HWND w) { return MEDIA_PLAY_WndResize(w, 100, 100); }, 1, false},
        {"WndRefreshPlay", [](HWND w) { return MEDIA_PLAY_WndRefreshPlay(w); }, 0, false},
        {"ReleaseDisplayWnd", [](HWND w) { return MEDIA_PLAY_ReleaseDisplayWnd(w); }, 0, false},
        {"PlayEx", [](HWND w) { return MEDIA_PLAY_PlayEx(7, w, 0); }, 0, false},
    };
    // All rows share this window, so no call in the table may register it, or the later rows would
    // test something else.
    HWND wnd = Window(320, 240);
    for (const window_call &c : calls) {
        // A fresh collector per row keeps the count at 0 or 1 for that call alone.
        wintest::ExpectReports reports;
        EXPECT_EQ(c.call(wnd), c.answer) << c.name;
        EXPECT_EQ(reports.Texts().size(), c.reports ? 1u : 0u) << c.name;
    }
    EXPECT_FALSE(MEDIA_PLAY_VideoNavigate(wnd, 2, 3));
    EXPECT_FALSE(MEDIA_PLAY_VideoRgnMove(wnd, 2, 3));
}

TEST_F(SharedWindowExports, PortsTakeCellsOfARegisteredWindowAndTheLayoutReadsBack)
{
    HWND wnd = Window(642, 482);
    EXPECT_FALSE(MEDIA_PLAY_RegisterDisplayWnd(nullptr));
    ASSERT_TRUE(MEDIA_PLAY_RegisterDisplayWnd(wnd));
    EXPECT_FALSE(MEDIA_PLAY_RegisterDisplayWnd(wnd)) << "registered already";
    const int first = NewPort(), second = NewPort();
    EXPECT_FALSE(MEDIA_PLAY_PlayEx(first, nullptr, 0));
    ASSERT_TRUE(MEDIA_PLAY_PlayEx(first, wnd, 0));
    // Cell 1 is still free here, so the refusal comes from the port and not from the cell.
    EXPECT_FALSE(MEDIA_PLAY_PlayEx(first, wnd, 1)) << "the port has a display";
    // Cell 3 is taken before the count is set to 4 below; ports may be attached ahead of the
    // layout.
    ASSERT_TRUE(MEDIA_PLAY_PlayEx(second, wnd, 3));

    ASSERT_TRUE(MEDIA_PLAY_SetRegionCellCount(wnd, 4));
    RECT rect{};
    ASSERT_TRUE(MEDIA_PLAY_GetRegionRectByIndex(wnd, 3, &rect));
    // Four cells of 320 x 240 with a pixel's gap and a two-pixel border.
    EXPECT_EQ(rect.left, 322);
    EXPECT_EQ(rect.top, 242);
    EXPECT_EQ(rect.right, 640);
    EXPECT_EQ(rect.bottom, 480);
    EXPECT_EQ(MEDIA_PLAY_GetIndexByPoint(wnd, 322, 242), 3);
    EXPECT_EQ(MEDIA_PLAY_GetIndexByPoint(wnd, 321, 100), -1) << "the gap";
    // Point (2, 2) lay in the top left of the four-cell layout; with cell 3 enlarged it answers 3.
    ASSERT_TRUE(MEDIA_PLAY_SetRegionCellMax(wnd, 3));
    EXPECT_EQ(MEDIA_PLAY_GetIndexByPoint(wnd, 2, 2), 3) << "one cell fills the window";
    EXPECT_TRUE(MEDIA_PLAY_WndResize(wnd, 402, 302));
    ASSERT_TRUE(MEDIA_PLAY_GetRegionRectByIndex(wnd, 3, &rect));
    // Cell 3 is still enlarged after the resize, so its far corner is the new size less the
    // border: 402 - 2 = 400 and 302 - 2 = 300.
    EXPECT_EQ(rect.right, 400);
    EXPECT_EQ(rect.bottom, 300);
    EXPECT_TRUE(MEDIA_PLAY_WndShowColorFrame(wnd, 1, 0xFF));
    EXPECT_TRUE(MEDIA_PLAY_WndRefreshPlay(wnd));

    {
        wintest::ExpectReports reports;
        EXPECT_TRUE(MEDIA_PLAY_ReleaseDisplayWnd(wnd));
        // Two ports are attached, yet one report covers both, and the release still succeeds.
        EXPECT_EQ(reports.Texts().size(), 1u) << "ports still used the window";
    }
    EXPECT_FALSE(MEDIA_PLAY_Stop(first)) << "its display went with the window";
    EXPECT_FALSE(MEDIA_PLAY_ReleaseDisplayWnd(wnd));
}

} // namespace shared_window_exports_test
