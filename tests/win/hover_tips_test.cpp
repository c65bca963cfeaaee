// Mouse tracking and tooltips on the manual rest clock: when the pointer
// counts as resting, what leaving ends, and where a tip shows.
#include "platform/win/hover_clock.h"
#include "win/win_test_support.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstring>

namespace hover_tips_test {

using namespace wintest;

namespace {

// The rest clock moves only when a test says so, for one test.
struct ManualClock {
    // Switching in the constructor and back in the destructor also covers a test that stops early
    // at a failed ASSERT, so the manual clock does not leak into the next test.
    ManualClock() { plat::win::SetManualRestClock(true); }
    ~ManualClock() { plat::win::SetManualRestClock(false); }
};

// Moves the rest clock, then dispatches what is queued, so that a posted WM_MOUSEHOVER or
// WM_MOUSELEAVE is already in the window's log when this returns. Advance(0) passes no time and
// only delivers what is waiting.
void Advance(unsigned ms)
{
    plat::win::AdvanceRestClock(ms);
    MSG msg;
    // With no window given, messages of the thread's other windows are taken too. PeekMessageA
    // does not wait, so the loop ends when the queue is empty.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

// Takes a point in the window's own coordinates and maps it to the top-level window, whose window
// handle receives the event. A child widget normally has no window handle of its own in Qt.
void MoveTo(HWND h, QPoint at)
{
    QWidget *w = plat::win::WidgetOf(h);
    QTest::mouseMove(w->window()->windowHandle(), w->mapTo(w->window(), at));
}

BOOL Track(HWND h, DWORD flags, DWORD hoverMs)
{
    TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), flags, h, hoverMs};
    return TrackMouseEvent(&tme);
}

} // namespace

TEST(WinHover, HoverAfterTheRestInsideTheRectangle_LeaveEndsTracking)
{
    RegisterTestClasses();
    ManualClock clock;
    TestWindow parentLog, log;
    HWND parent = Make(parentLog, WS_POPUP | WS_VISIBLE, 0, 0, 300, 150);
    HWND target = Make(log, WS_CHILD | WS_VISIBLE, 20, 20, 150, 80, parent, 1);
    ASSERT_TRUE(PumpUntil([&] { return plat::win::WidgetOf(target)->isVisible(); }));

    MoveTo(target, QPoint(50, 40));
    ASSERT_TRUE(Track(target, TME_HOVER | TME_LEAVE, 500));
    // Stopping one millisecond short and then adding it pins the hover to exactly 500 ms of rest.
    Advance(499);
    EXPECT_EQ(log.Count(WM_MOUSEHOVER), 0);
    Advance(1);
    ASSERT_EQ(log.Count(WM_MOUSEHOVER), 1);
    const Logged hover = log.Only({WM_MOUSEHOVER})[0];
    EXPECT_EQ(GET_X_LPARAM(hover.lParam), 50);
    EXPECT_EQ(GET_Y_LPARAM(hover.lParam), 40);
    Advance(2000);
    EXPECT_EQ(log.Count(WM_MOUSEHOVER), 1) << "hovering ends hover tracking";

    // Moves of up to two pixels each way keep the rest; three restart it.
    struct Case {
        int dx, dy;
        bool keeps;
    };
    const Case cases[] = {{2, 0, true}, {-2, 2, true}, {0, -2, true}, {3, 0, false}, {0, 3, false}, {-3, -1, false}};
    // Tracking starts at 0 and the pointer moves at 300. A move of (2, 0) keeps the rest, so the
    // hover comes at 500 and none follows at 800, as it ended the tracking. A move of (3, 0)
    // starts the rest anew at 300, so nothing has come at 500 or 799 and the hover comes at 800.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        // The case before left the pointer up to three pixels away, so each one starts again from
        // the same point.
        MoveTo(target, QPoint(50, 40));
        const int before = log.Count(WM_MOUSEHOVER);
        ASSERT_TRUE(Track(target, TME_HOVER, 500));
        Advance(300);
        MoveTo(target, QPoint(50 + c.dx, 40 + c.dy));
        Advance(200);
        EXPECT_EQ(log.Count(WM_MOUSEHOVER), before + (c.keeps ? 1 : 0));
        Advance(299);
        EXPECT_EQ(log.Count(WM_MOUSEHOVER), before + (c.keeps ? 1 : 0));
        Advance(1);
        EXPECT_EQ(log.Count(WM_MOUSEHOVER), before + 1);
        // A kept rest reports the point where it began, not where the pointer is now: 50 after a
        // move of (2, 0). A restarted one reports the new point, such as 47 after (-3, -1).
        EXPECT_EQ(GET_X_LPARAM(log.Only({WM_MOUSEHOVER}).back().lParam), c.keeps ? 50 : 50 + c.dx);
    }

    // The default hover time is 400 ms.
    const int hovers = log.Count(WM_MOUSEHOVER);
    ASSERT_TRUE(Track(target, TME_HOVER | TME_LEAVE, HOVER_DEFAULT));
    Advance(399);
    EXPECT_EQ(log.Count(WM_MOUSEHOVER), hovers);
    Advance(1);
    EXPECT_EQ(log.Count(WM_MOUSEHOVER), hovers + 1);

    // Cancelling hover tracking keeps leave tracking, and the reverse.
    ASSERT_TRUE(Track(target, TME_HOVER | TME_LEAVE, 500));
    ASSERT_TRUE(Track(target, TME_CANCEL | TME_HOVER, 0));
    Advance(1000);
    EXPECT_EQ(log.Count(WM_MOUSEHOVER), hovers + 1);
    ASSERT_TRUE(Track(target, TME_HOVER, 500));
    ASSERT_TRUE(Track(target, TME_CANCEL | TME_LEAVE, 0));
    // The target covers x 20 to 169 and y 20 to 99 of the parent, so this point is on the parent
    // alone.
    MoveTo(parent, QPoint(250, 130));
    Advance(1000);
    EXPECT_EQ(log.Count(WM_MOUSELEAVE), 0);
    EXPECT_EQ(log.Count(WM_MOUSEHOVER), hovers + 1) << "a pointer that left does not hover";
    // The pointer goes back inside before tracking is asked for again, so the leave below comes
    // from a real crossing of the edge.
    MoveTo(target, QPoint(50, 40));

    // Leaving posts WM_MOUSELEAVE once and ends all tracking.
    ASSERT_TRUE(Track(target, TME_HOVER | TME_LEAVE, 500));
    MoveTo(parent, QPoint(250, 130));
    Advance(0);
    EXPECT_EQ(log.Count(WM_MOUSELEAVE), 1);
    Advance(1000);
    // Entering and leaving a second time without a new request must add nothing, which shows that
    // the first leave used the tracking up.
    MoveTo(target, QPoint(60, 40));
    MoveTo(parent, QPoint(250, 130));
    Advance(1000);
    EXPECT_EQ(log.Count(WM_MOUSELEAVE), 1);
    EXPECT_EQ(log.Count(WM_MOUSEHOVER), hovers + 1);

    // Tracking a window that is gone fails; a tracked window that goes
    // away takes its tracking along.
    ASSERT_TRUE(Track(target, TME_HOVER | TME_LEAVE, 500));
    DestroyWindow(target);
    EXPECT_FALSE(Track(target, TME_HOVER, 500));
    // The 500 ms asked for before the window was destroyed run out here, with no window left to
    // receive a hover.
    Advance(1000);
    DestroyWindow(parent);
}

TEST(WinToolTips, ARestShowsTheTipBesideThePointer_LeavingOrPressingHidesIt)
{
    RegisterTestClasses();
    ManualClock clock;
    TestWindow parentLog, buttonLog;
    HWND parent = Make(parentLog, WS_POPUP | WS_VISIBLE, 0, 0, 300, 150);
    HWND button = Make(buttonLog, WS_CHILD | WS_VISIBLE, 20, 20, 40, 40, parent, 1004);
    HWND tip = CreateWindowExA(0, "tooltips_class32", nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, button, nullptr, nullptr,
                               nullptr);
    ASSERT_NE(tip, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return plat::win::WidgetOf(button)->isVisible(); }));
    // The default delay is the base for the 499 + 1 ms steps further down.
    EXPECT_EQ(SendMessageA(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 500);
    // The ampersand tests TTS_NOPREFIX, without which a tooltip treats it as a prefix character
    // and does not show it as it stands.
    char text[] = "Close & quit";
    // TTF_IDISHWND makes uId a window handle, here the button itself. TTF_SUBCLASS lets the tip
    // watch the button's mouse messages, so the test relays none to it.
    TOOLINFOA tool{sizeof(TOOLINFOA), TTF_IDISHWND | TTF_SUBCLASS, button, reinterpret_cast<UINT_PTR>(button),
                   RECT{},            nullptr,                     text,   0,
                   nullptr};
    ASSERT_TRUE(SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool)));
    EXPECT_FALSE(IsWindowVisible(tip));

    // Shown at once beside the pointer, with the text as it stands.
    MoveTo(button, QPoint(10, 12));
    // Activating by message shows the tip without the rest clock moving, which keeps the checks of
    // place and looks apart from those of the delay.
    SendMessageA(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
    ASSERT_TRUE(IsWindowVisible(tip));
    char shown[64] = {};
    GetWindowTextA(tip, shown, sizeof shown);
    EXPECT_STREQ(shown, "Close & quit");
    POINT pointer{10, 12};
    ClientToScreen(button, &pointer);
    RECT place{};
    GetWindowRect(tip, &place);
    EXPECT_EQ(place.left, pointer.x);
    // The pointer at (10, 12) in the button is (30, 32) in the parent, so with the parent at the
    // screen's origin the tip's top left corner is (30, 52).
    EXPECT_EQ(place.top, pointer.y + 20);
    EXPECT_GT(place.right - place.left, 40);
    const QImage img = GrabWindow(tip);
    int ink = 0;
    // Two pixels are left out on each side so that the border is not searched. Only pure black is
    // counted, so blended edges of the letters add nothing.
    for (int y = 2; y < img.height() - 2; ++y)
        for (int x = 2; x < img.width() - 2; ++x)
            ink += PixelAt(img, x, y) == RGB(0, 0, 0);
    EXPECT_GT(ink, 20) << "the text left no ink";
    // A one-pixel border round the face.
    const int iw = img.width(), ih = img.height();
    for (const QPoint p : {QPoint(0, ih / 2), QPoint(iw / 2, 0), QPoint(iw - 1, ih / 2), QPoint(iw / 2, ih - 1)})
        EXPECT_EQ(PixelAt(img, p.x(), p.y()), RGB(0x76, 0x76, 0x76)) << p.x() << "," << p.y();
    // The pixels diagonally inside two opposite corners already have the face colour, so the
    // border is no thicker than one pixel.
    EXPECT_EQ(PixelAt(img, 1, 1), RGB(0xFF, 0xFF, 0xE1));
    EXPECT_EQ(PixelAt(img, iw - 2, ih - 2), RGB(0xFF, 0xFF, 0xE1));

    // Tools are told apart by window and id together.
    char other[] = "Other";
    // The copy keeps the button as its window and differs in id. Clearing the flags drops
    // TTF_IDISHWND, so 7 is a plain number and not a handle.
    TOOLINFOA second = tool;
    second.uId = 7;
    second.uFlags = 0;
    second.lpszText = other;
    ASSERT_TRUE(SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&second)));
    EXPECT_FALSE(SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&second))) << "added once";
    SendMessageA(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&second));
    GetWindowTextA(tip, shown, sizeof shown);
    EXPECT_STREQ(shown, "Other");
    SendMessageA(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
    GetWindowTextA(tip, shown, sizeof shown);
    EXPECT_STREQ(shown, "Close & quit");
    // The tip is showing the first tool at this point, yet deleting the second one hides it.
    SendMessageA(tip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&second));
    EXPECT_FALSE(IsWindowVisible(tip)) << "deleting a tool hides the tip";
    SendMessageA(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&second));
    EXPECT_FALSE(IsWindowVisible(tip)) << "a deleted tool shows nothing";
    SendMessageA(tip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
    EXPECT_FALSE(IsWindowVisible(tip));

    // A rest on the tool shows it after the initial delay.
    MoveTo(button, QPoint(11, 12));
    Advance(499);
    EXPECT_FALSE(IsWindowVisible(tip));
    Advance(1);
    EXPECT_TRUE(IsWindowVisible(tip));
    QWidget *w = plat::win::WidgetOf(button);
    QTest::mousePress(w->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, w->mapTo(w->window(), QPoint(11, 12)));
    EXPECT_FALSE(IsWindowVisible(tip)) << "a press hides the tip";
    // The button must be up before the moves below, because Qt keeps sending moves to the pressed
    // widget while a button is held.
    QTest::mouseRelease(w->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                        w->mapTo(w->window(), QPoint(11, 12)));
    // Nine pixels across and eight down is well beyond the two that keep a rest, so a new one
    // begins here.
    MoveTo(button, QPoint(20, 20));
    Advance(500);
    EXPECT_TRUE(IsWindowVisible(tip));
    // The check follows without Advance, so the tip has to hide during the move itself and not
    // through a later message.
    MoveTo(parent, QPoint(250, 130));
    EXPECT_FALSE(IsWindowVisible(tip)) << "leaving hides the tip";
    Advance(1000);
    EXPECT_FALSE(IsWindowVisible(tip));

    // A destroyed tip is stale, and the tool's rests show nothing.
    DestroyWindow(tip);
    EXPECT_FALSE(IsWindow(tip));
    // The same query answered 500 while the tip lived; a stale handle gives 0.
    EXPECT_EQ(SendMessageA(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 0);
    MoveTo(button, QPoint(10, 10));
    Advance(1000);
    EXPECT_FALSE(IsWindow(tip));
    DestroyWindow(parent);
}

} // namespace hover_tips_test
