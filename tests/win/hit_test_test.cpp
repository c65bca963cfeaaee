// Hit testing before mouse input: client messages, nothing, the window
// beneath, and moving and sizing a top-level window by caption and edges.
#include "win/win_test_support.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace hit_test_test {

using namespace wintest;

namespace {

// The main window's rules: 10-pixel corners, 4-pixel edges, 35-pixel
// strips at top and bottom that move the window, the client between them.
LRESULT StripsAndEdges(HWND hwnd, LPARAM lParam)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    // WM_NCHITTEST carries a screen point, and GetWindowRect also answers in screen coordinates,
    // so the two compare directly. The macros keep the sign, which matters left of or above the
    // screen's origin.
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    // The corners are tested before the edges, because a corner point near the border meets an
    // edge's condition as well. The right and bottom of the rectangle lie just outside the window,
    // so this corner takes 11 pixels each way and the bottom-right one 10.
    if (x <= r.left + 10 && y <= r.top + 10)
        return HTTOPLEFT;
    if (x >= r.right - 10 && y <= r.top + 10)
        return HTTOPRIGHT;
    if (x <= r.left + 10 && y >= r.bottom - 10)
        return HTBOTTOMLEFT;
    if (x >= r.right - 10 && y >= r.bottom - 10)
        return HTBOTTOMRIGHT;
    if (x <= r.left + 4)
        return HTLEFT;
    if (x >= r.right - 4)
        return HTRIGHT;
    if (y <= r.top + 4)
        return HTTOP;
    if (y >= r.bottom - 4)
        return HTBOTTOM;
    // Both comparisons are strict. With the top at 100, row 135 still belongs to the caption and
    // 136 is the first client row.
    if (r.top + 35 < y && y < r.bottom - 35)
        return HTCLIENT;
    return HTCAPTION;
}

// Mouse input at a screen point, through the top-level window.
void At(QTest::MouseAction action, HWND top, QPoint global)
{
    QWindow *window = plat::win::WidgetOf(top)->windowHandle();
    // QTest wants a point relative to the window. Mapping it anew on each call keeps the screen
    // point right even after an earlier event has moved the window.
    QTest::mouseEvent(action, window, Qt::LeftButton, Qt::NoModifier, window->mapFromGlobal(global));
}

QRect RectOf(HWND hwnd)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    // RECT's right and bottom lie just outside, while a QRect built from two points includes both,
    // hence the - 1: {100, 100, 500, 400} becomes 400 x 300.
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

} // namespace

TEST(WinHitTest, CaptionMovesEdgesSizeClientGetsTheRest)
{
    RegisterTestClasses();
    constexpr int L = 100, T = 100, W = 400, H = 300, R = L + W, B = T + H;
    // The press is a screen point, the move is the whole drag from there, and the last member is
    // the window's rectangle once the button is released.
    struct Case {
        const char *what;
        QPoint press;
        QPoint move;
        QRect after; // x, y, width, height
    };
    // An edge follows the drag only across itself: the left edge dragged by (-15, 40) widens the
    // window by 15 and ignores the 40. Sizing keeps the opposite side in place even at the
    // minimum, so from the top-left the window stops at 500 - 136 = 364 and 400 - 39 = 361.
    const Case cases[] = {
        {"top-left corner, its last pixel", {L + 10, T + 10}, {20, 30}, {L + 20, T + 30, W - 20, H - 30}},
        {"left edge", {L + 3, T + 20}, {-15, 40}, {L - 15, T, W + 15, H}},
        {"caption beside the left edge", {L + 5, T + 20}, {7, 9}, {L + 7, T + 9, W, H}},
        {"caption's last row", {L + 50, T + 35}, {-30, 12}, {L - 30, T + 12, W, H}},
        {"bottom strip", {L + 50, B - 20}, {3, -4}, {L + 3, T - 4, W, H}},
        {"top-right corner", {R - 5, T + 5}, {10, -10}, {L, T - 10, W + 10, H + 10}},
        {"bottom-left corner", {L + 5, B - 5}, {-10, 10}, {L - 10, T, W + 10, H + 10}},
        {"bottom-right corner", {R - 1, B - 1}, {30, 20}, {L, T, W + 30, H + 20}},
        {"right edge", {R - 2, T + 100}, {10, 10}, {L, T, W + 10, H}},
        {"top edge", {L + 100, T + 2}, {5, -12}, {L, T - 12, W, H + 12}},
        {"bottom edge", {L + 100, B - 2}, {5, 12}, {L, T, W, H + 12}},
        {"no smaller than the tracking minimum", {R - 1, B - 1}, {-1000, -1000}, {L, T, 136, 39}},
        {"nor from the top-left", {L + 1, T + 1}, {1000, 1000}, {R - 136, B - 39, 136, 39}},
        {"client", {L + 50, T + 36}, {20, 20}, {L, T, W, H}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestWindow tw;
        tw.onMessage = [](HWND h, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
            if (m == WM_NCHITTEST)
                return StripsAndEdges(h, l);
            return std::nullopt;
        };
        // Each case has a window of its own, so no drag starts from where the one before it ended.
        HWND top = Make(tw, WS_POPUP | WS_VISIBLE, L, T, W, H);
        ASSERT_TRUE(PumpUntil([&] { return plat::win::WidgetOf(top)->isVisible(); }));
        ASSERT_EQ(QRect(L, T, W, H), RectOf(top));
        // Drops the messages of creation and showing, so the counts and log[0] below begin with
        // the press.
        tw.log.clear();
        At(QTest::MousePress, top, c.press);
        // The drag goes through a halfway point. Both moves are measured from the press, so
        // rounding in the half does not carry over into the end.
        At(QTest::MouseMove, top, c.press + c.move / 2);
        At(QTest::MouseMove, top, c.press + c.move);
        At(QTest::MouseRelease, top, c.press + c.move);
        EXPECT_EQ(c.after, RectOf(top));
        // Only the client case leaves the rectangle as it was, so an unchanged expectation marks
        // it.
        const bool client = c.after == QRect(L, T, W, H);
        // Presses on a caption or an edge are used up by moving and sizing, so the window must see
        // no client mouse message from them.
        EXPECT_EQ(client ? 1 : 0, tw.Count(WM_LBUTTONDOWN));
        EXPECT_EQ(client ? 1 : 0, tw.Count(WM_LBUTTONUP));
        // Qt may add a move of its own where the pointer enters.
        if (client)
            EXPECT_GE(tw.Count(WM_MOUSEMOVE), 2);
        else
            EXPECT_EQ(0, tw.Count(WM_MOUSEMOVE));
        if (client) {
            const std::vector<Logged> downs = tw.Only({WM_LBUTTONDOWN});
            // The click message has client coordinates, 150 - 100 = 50 and 136 - 100 = 36, while
            // the hit test below was given the screen point (150, 136).
            EXPECT_EQ(50, GET_X_LPARAM(downs[0].lParam));
            EXPECT_EQ(36, GET_Y_LPARAM(downs[0].lParam));
            // The hit test was asked first, with the screen point.
            ASSERT_FALSE(tw.log.empty());
            EXPECT_EQ(UINT(WM_NCHITTEST), tw.log[0].message);
            EXPECT_EQ(L + 50, GET_X_LPARAM(tw.log[0].lParam));
            EXPECT_EQ(T + 36, GET_Y_LPARAM(tw.log[0].lParam));
        } else {
            const std::vector<Logged> sizes = tw.Only({WM_MOVE, WM_SIZE});
            ASSERT_FALSE(sizes.empty());
            const bool sized = c.after.size() != QSize(W, H);
            // Sizing by the left or top edge also changes the position, so a changed size decides
            // which message to look at. The last one counts, because the halfway point may have
            // sent its own.
            const Logged last = tw.Only({sized ? WM_SIZE : WM_MOVE}).back();
            if (sized) {
                EXPECT_EQ(c.after.width(), LOWORD(uintptr_t(last.lParam)));
                EXPECT_EQ(c.after.height(), HIWORD(uintptr_t(last.lParam)));
            } else {
                // A position can be negative and is read with its sign; the width and height above
                // are plain unsigned words.
                EXPECT_EQ(c.after.x(), GET_X_LPARAM(last.lParam));
                EXPECT_EQ(c.after.y(), GET_Y_LPARAM(last.lParam));
            }
        }
        DestroyWindow(top);
    }
}

TEST(WinHitTest, ACaptionDoubleClickDoesNothing_GetCursorPosIsTheEventsPoint)
{
    RegisterTestClasses();
    TestWindow tw;
    std::vector<POINT> cursors;
    tw.onMessage = [&](HWND h, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        if (m == WM_NCHITTEST)
            return StripsAndEdges(h, l);
        if (m == WM_LBUTTONUP) {
            // The position is asked for while the message is being handled, which is when it has
            // to match the event's point.
            POINT p{};
            GetCursorPos(&p);
            cursors.push_back(p);
        }
        return std::nullopt;
    };
    HWND top = Make(tw, WS_POPUP | WS_VISIBLE, 50, 60, 300, 200, nullptr, 0, kDblClass);
    ASSERT_TRUE(PumpUntil([&] { return plat::win::WidgetOf(top)->isVisible(); }));
    // Row 70 is 10 below the window's top and x is far from the corners, so this falls on the
    // caption.
    At(QTest::MouseDClick, top, {150, 70});
    EXPECT_EQ(QRect(50, 60, 300, 200), RectOf(top));
    EXPECT_EQ(0, tw.Count(WM_LBUTTONDBLCLK));
    At(QTest::MouseClick, top, {123, 145});
    // A single entry also shows that the double click on the caption brought no button release to
    // the window.
    ASSERT_EQ(1u, cursors.size());
    EXPECT_EQ(123, cursors[0].x);
    EXPECT_EQ(145, cursors[0].y);
    DestroyWindow(top);
}

TEST(WinHitTest, NowhereTakesNothing_TransparentPassesToTheSiblingBeneathThenTheParent)
{
    RegisterTestClasses();
    TestWindow parentLog, beneathLog, panelLog, glassLog;
    HWND parent = Make(parentLog, WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
    Make(beneathLog, WS_CHILD | WS_VISIBLE, 100, 50, 100, 100, parent, 1);
    Make(panelLog, WS_CHILD | WS_VISIBLE, 0, 150, 300, 50, parent, 2);
    // Made last, so it lies above the window beneath; it overlaps the
    // parent's own area too.
    HWND glass = Make(glassLog, WS_CHILD | WS_VISIBLE, 50, 20, 120, 100, parent, 3);
    panelLog.onMessage = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        return m == WM_NCHITTEST ? std::optional<LRESULT>(HTNOWHERE) : std::nullopt;
    };
    glassLog.onMessage = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        return m == WM_NCHITTEST ? std::optional<LRESULT>(HTTRANSPARENT) : std::nullopt;
    };
    ASSERT_TRUE(PumpUntil([&] { return plat::win::WidgetOf(glass)->isVisible(); }));
    // The children get their input through the parent's window, so the clicks below are given in
    // the parent's coordinates.
    QWindow *window = plat::win::WidgetOf(parent)->windowHandle();

    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(20, 170));
    // The panel was asked and answered HTNOWHERE; after that neither it nor the parent gets the
    // click.
    EXPECT_GE(panelLog.Count(WM_NCHITTEST), 1);
    EXPECT_EQ(0, panelLog.Count(WM_LBUTTONDOWN));
    EXPECT_EQ(0, parentLog.Count(WM_LBUTTONDOWN));

    // The point lies in both the glass and the window beneath, which starts at (100, 50) and so
    // sees it as (30, 10). The next click misses that window and reaches the parent unchanged, as
    // (60, 30).
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(130, 60)); // over the window beneath
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(60, 30));  // over the parent alone
    EXPECT_EQ(0, glassLog.Count(WM_LBUTTONDOWN));
    const std::vector<Logged> below = beneathLog.Only({WM_LBUTTONDOWN});
    ASSERT_EQ(1u, below.size());
    EXPECT_EQ(30, GET_X_LPARAM(below[0].lParam));
    EXPECT_EQ(10, GET_Y_LPARAM(below[0].lParam));
    const std::vector<Logged> own = parentLog.Only({WM_LBUTTONDOWN});
    ASSERT_EQ(1u, own.size());
    EXPECT_EQ(60, GET_X_LPARAM(own[0].lParam));
    EXPECT_EQ(30, GET_Y_LPARAM(own[0].lParam));

    // A pane static over the window beneath lets its clicks through as well.
    DestroyWindow(glass);
    // For a child window the menu argument carries the control's id, hence the cast number. The
    // pane covers (110, 60) to (189, 139), wholly within the window beneath.
    HWND pane = CreateWindowExA(0, "static", "", WS_CHILD | WS_VISIBLE, 110, 60, 80, 80, parent,
                                reinterpret_cast<HMENU>(10001), nullptr, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return plat::win::WidgetOf(pane)->isVisible(); }));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    const std::vector<Logged> through = beneathLog.Only({WM_LBUTTONDOWN});
    // The log still holds the earlier click, so the new one is the second entry: 150 - 100 = 50
    // and 100 - 50 = 50.
    ASSERT_EQ(2u, through.size());
    EXPECT_EQ(50, GET_X_LPARAM(through[1].lParam));
    EXPECT_EQ(50, GET_Y_LPARAM(through[1].lParam));
    // Destroying the parent takes its remaining children along.
    DestroyWindow(parent);
}

} // namespace hit_test_test
