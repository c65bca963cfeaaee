// Cursors shown before each move, SetCursor until the next one; icons of
// the system and of the program.
#include "win/win_test_support.h"

#include "platform/win/cursor_state.h"

#include <QCursor>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace cursors_test {

using namespace wintest;

namespace {

// Width in pixels of the strip at the window's left that CursorProc reports as a sizing edge; at 0
// no point inside the window counts as edge.
LRESULT g_edgeWidth = 0;
std::vector<Qt::CursorShape> g_seen; // the cursor as each move arrived
// While not null, CursorProc sets this cursor on each move, after noting the one it found.
HCURSOR g_setOnMove = nullptr;

// Serves both test classes, so they differ only in their class cursor. The tests steer it through
// the globals above, which keep their values from one window to the next.
LRESULT CursorProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_NCHITTEST) {
        // WM_NCHITTEST carries screen coordinates, so the edge is measured from the window's
        // screen position. With the window at x = 10 and a width of 5, local x = 2 arrives as 12,
        // below 15, and gives HTLEFT; local x = 50 arrives as 60 and gives HTCLIENT.
        RECT r{};
        GetWindowRect(h, &r);
        return GET_X_LPARAM(l) < r.left + g_edgeWidth ? HTLEFT : HTCLIENT;
    }
    if (m == WM_MOUSEMOVE) {
        // Noted before SetCursor below, so the entry holds what was in place when the move arrived
        // and not this handler's own choice.
        g_seen.push_back(plat::win::WidgetOf(h)->cursor().shape());
        if (g_setOnMove)
            SetCursor(g_setOnMove);
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

void RegisterCursorClasses()
{
    // A class name can be registered only once per process, and a second attempt would fail the
    // assertion below.
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const char *name : {"TestArrow", "TestNoCursor"}) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = CursorProc;
        wc.lpszClassName = name;
        wc.hCursor = std::string(name) == "TestArrow" ? LoadCursorA(nullptr, IDC_ARROW) : nullptr;
        ASSERT_TRUE(RegisterClassA(&wc));
    }
}

void MoveTo(HWND top, QPoint local)
{
    QTest::mouseMove(plat::win::WidgetOf(top)->windowHandle(), local);
}

} // namespace

TEST(WinCursors, TheClassCursorOrAnEdgesArrowComesBeforeEachMove_SetCursorHoldsUntilTheNext)
{
    RegisterCursorClasses();
    HCURSOR hand = LoadCursorA(nullptr, IDC_HAND);
    ASSERT_TRUE(hand);
    EXPECT_EQ(hand, LoadCursorA(nullptr, IDC_HAND));
    EXPECT_NE(hand, LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(nullptr, LoadCursorA(nullptr, MAKEINTRESOURCEA(1)));

    HWND top = CreateWindowExA(0, "TestArrow", "", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr, nullptr, nullptr,
                               nullptr);
    ASSERT_TRUE(PumpUntil([&] { return plat::win::WidgetOf(top)->isVisible(); }));
    QWidget *widget = plat::win::WidgetOf(top);
    g_seen.clear();
    g_edgeWidth = 5;
    g_setOnMove = hand;
    MoveTo(top, {50, 50});
    EXPECT_EQ(Qt::PointingHandCursor, widget->cursor().shape());
    // The first move left the hand set, so an arrow noted at this second move shows that the class
    // cursor came back before it.
    MoveTo(top, {60, 50});
    ASSERT_GE(g_seen.size(), 2u);
    EXPECT_EQ(Qt::ArrowCursor, g_seen.front());
    EXPECT_EQ(Qt::ArrowCursor, g_seen.back());
    // The left edge shows its arrow and no move reaches the window.
    const size_t moves = g_seen.size();
    MoveTo(top, {2, 50});
    EXPECT_EQ(moves, g_seen.size());
    EXPECT_EQ(Qt::SizeHorCursor, widget->cursor().shape());
    DestroyWindow(top);

    // Without a class cursor, the one set stays.
    HWND bare = CreateWindowExA(0, "TestNoCursor", "", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return plat::win::WidgetOf(bare)->isVisible(); }));
    g_edgeWidth = 0;
    // This move still sets the hand. The next one sets nothing, so a hand noted there can only be
    // left over from here.
    MoveTo(bare, {50, 50});
    g_setOnMove = nullptr;
    g_seen.clear();
    MoveTo(bare, {70, 50});
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(Qt::PointingHandCursor, g_seen.back());
    DestroyWindow(bare);
}

TEST(WinCursors, SystemAndProgramIcons_TheBigOneIsShown)
{
    RegisterTestClasses();
    plat::win::ForgetProgramIcons(); // whatever ran before in this process
    EXPECT_TRUE(LoadIconA(nullptr, IDI_APPLICATION));
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(0x400000);
    EXPECT_EQ(nullptr, LoadIconA(instance, MAKEINTRESOURCEA(102)));
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    plat::win::RegisterProgramIcon(102, picture);
    HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(102));
    ASSERT_TRUE(icon);
    // The same number without an instance asks for a system icon, so the registered picture is not
    // found.
    EXPECT_EQ(nullptr, LoadIconA(nullptr, MAKEINTRESOURCEA(102)));

    TestWindow tw;
    HWND top = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    // WM_SETICON answers with the icon it replaces: none here, and the red one when it is taken
    // away below.
    EXPECT_EQ(0, SendMessageA(top, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)));
    const QImage shown = plat::win::WidgetOf(top)->windowIcon().pixmap(32, 32).toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(QColor(Qt::red).rgb(), shown.pixel(16, 16));
    EXPECT_EQ(reinterpret_cast<LRESULT>(icon), SendMessageA(top, WM_SETICON, ICON_BIG, 0));
    DestroyWindow(top);

    // Forgotten numbers load nothing; a handle loaded before still shows.
    plat::win::ForgetProgramIcons();
    EXPECT_EQ(nullptr, LoadIconA(instance, MAKEINTRESOURCEA(102)));
    EXPECT_FALSE(plat::win::IconOf(icon).isNull());
}

} // namespace cursors_test
