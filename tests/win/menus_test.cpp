// Pop-up menus: what they show, where, and how the choice reaches the owner.
#include "win/win_test_support.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace menus_test {

using namespace wintest;

namespace {

// Acts on the menu once it is open.
struct WhenOpen : WhenShown {
    // The finder returns null unless the active pop-up is a QMenu, which is what makes the
    // static_cast in the action valid. Create the object before the call that tracks the menu, as
    // that call returns only after the menu has closed, and keep it alive until then.
    explicit WhenOpen(std::function<void(QMenu *)> act)
        : WhenShown([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); },
                    [act](QWidget *menu) { act(static_cast<QMenu *>(menu)); })
    {
    }
};

// PeekMessageA does not wait, so this dispatches what is already queued and returns; GetMessageA
// would block on an empty queue.
void Drain()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

} // namespace

TEST(WinMenus, TheChoiceArrivesAfterTheMenuClosed_CheckMarksAndCancel)
{
    RegisterTestClasses();
    TestWindow tw;
    HWND owner = Make(tw, WS_POPUP | WS_VISIBLE, 100, 100, 300, 200);
    HMENU menu = CreatePopupMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 5051, "1"));
    ASSERT_TRUE(AppendMenuA(menu, MF_STRING | MF_CHECKED, 5052, "4"));
    ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 5053, "9"));

    std::vector<bool> checks;
    QRect placed;
    // The start value of -1 tells a callback that never ran from one that counted 0 commands.
    int commandsWhileOpen = -1;
    {
        WhenOpen choose([&](QMenu *m) {
            for (QAction *a : m->actions())
                checks.push_back(a->isChecked());
            placed = m->geometry();
            commandsWhileOpen = tw.Count(WM_COMMAND);
            // Index 2 is the item with command 5053. Return chooses it and closes the menu, which
            // lets TrackPopupMenu come back.
            m->setActiveAction(m->actions()[2]);
            QTest::keyClick(m, Qt::Key_Return);
        });
        EXPECT_TRUE(TrackPopupMenu(menu, TPM_LEFTBUTTON | TPM_LEFTALIGN | TPM_BOTTOMALIGN, 150, 400, 0, owner,
                                   nullptr));
    }
    EXPECT_EQ(checks, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(placed.left(), 150);
    // QRect::bottom() is top + height - 1 and would give 399 here, so the sum is used for the edge
    // at 400.
    EXPECT_EQ(placed.top() + placed.height(), 400) << "the bottom at y";
    EXPECT_EQ(commandsWhileOpen, 0);
    EXPECT_EQ(tw.Count(WM_COMMAND), 0) << "posted, after the menu returned";
    Drain();
    ASSERT_EQ(tw.Count(WM_COMMAND), 1);
    // For a menu choice wParam carries the command id and lParam is 0, unlike the WM_COMMAND of a
    // control, where lParam is the control's handle.
    EXPECT_EQ(tw.Only({WM_COMMAND})[0].wParam, WPARAM(5053));
    EXPECT_EQ(tw.Only({WM_COMMAND})[0].lParam, 0);

    // Marks move; the same menu tracks again; cancelling posts nothing.
    EXPECT_EQ(CheckMenuItem(menu, 5052, MF_BYCOMMAND | MF_UNCHECKED), DWORD(MF_CHECKED));
    // The call returns the state before the change, so an item without a mark answers MF_UNCHECKED
    // although it is now checked.
    EXPECT_EQ(CheckMenuItem(menu, 5053, MF_BYCOMMAND | MF_CHECKED), DWORD(MF_UNCHECKED));
    // No item has the id 5099, and -1 reports that.
    EXPECT_EQ(CheckMenuItem(menu, 5099, MF_BYCOMMAND | MF_CHECKED), DWORD(-1));
    // The callback appends, so the marks of the first run have to go.
    checks.clear();
    {
        WhenOpen cancel([&](QMenu *m) {
            for (QAction *a : m->actions())
                checks.push_back(a->isChecked());
            placed = m->geometry();
            QTest::keyClick(m, Qt::Key_Escape);
        });
        // Left and top alignment are the zero flags, so without others the menu's top left corner
        // lands on the point. Cancelling still counts as a successful call.
        EXPECT_TRUE(TrackPopupMenuEx(menu, TPM_LEFTBUTTON, 120, 130, owner, nullptr));
    }
    EXPECT_EQ(checks, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(placed.topLeft(), QPoint(120, 130));
    Drain();
    // The one command is still that of the first run.
    EXPECT_EQ(tw.Count(WM_COMMAND), 1);

    // Once destroyed, the handle is refused by both appending and tracking.
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(AppendMenuA(menu, MF_STRING, 1, "x"));
    EXPECT_FALSE(TrackPopupMenu(menu, 0, 0, 0, 0, owner, nullptr));
    DestroyWindow(owner);
}

TEST(WinMenus, AlignmentReturnedCommandsGreyedItemsAndPositions)
{
    RegisterTestClasses();
    TestWindow tw;
    HWND owner = Make(tw, WS_POPUP | WS_VISIBLE, 100, 100, 300, 200);
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 4080, "Audio on");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING | MF_GRAYED, 4082, "Snapshot");
    AppendMenuA(menu, MF_STRING, 4083, "Zoom in");
    // By position, the separator counts.
    EXPECT_EQ(CheckMenuItem(menu, 3, MF_BYPOSITION | MF_CHECKED), DWORD(MF_UNCHECKED));

    // Each case names one or two alignments; an axis without a flag falls back to left or top. The
    // offsets are in halves so that centring can be written as a whole number.
    struct Case {
        UINT flags;
        int x, y;
        // Where the corner lands, in menu widths and heights from (x, y).
        int widths2, heights2; // halves
    };
    const Case cases[] = {
        {TPM_LEFTALIGN | TPM_TOPALIGN, 300, 300, 0, 0},    {TPM_RIGHTALIGN, 300, 300, -2, 0},
        {TPM_CENTERALIGN, 300, 300, -1, 0},                {TPM_VCENTERALIGN, 300, 300, 0, -1},
        {TPM_RIGHTALIGN | TPM_BOTTOMALIGN, 400, 400, -2, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        QRect placed;
        std::vector<bool> enabled, checked;
        {
            WhenOpen look([&](QMenu *m) {
                placed = m->geometry();
                for (QAction *a : m->actions()) {
                    // Separators are left out here, so the vectors hold three entries, but they do
                    // count in actions(): index 3 below is "Zoom in".
                    if (a->isSeparator())
                        continue;
                    enabled.push_back(a->isEnabled());
                    checked.push_back(a->isChecked());
                }
                m->setActiveAction(m->actions()[3]);
                QTest::keyClick(m, Qt::Key_Return);
            });
            // With TPM_RETURNCMD the result is the chosen command id instead of a success flag.
            EXPECT_EQ(TrackPopupMenu(menu, c.flags | TPM_RETURNCMD, c.x, c.y, 0, owner, nullptr), 4083)
                << "the command comes back";
        }
        // For a menu 80 wide, right alignment at 300 gives 300 - 2 * 80 / 2 = 220 and centring
        // gives 300 - 80 / 2 = 260. With an odd width the division drops the half pixel: 81 gives
        // 300 - 40 = 260 too.
        EXPECT_EQ(placed.left(), c.x + c.widths2 * placed.width() / 2);
        EXPECT_EQ(placed.top(), c.y + c.heights2 * placed.height() / 2);
        EXPECT_EQ(enabled, (std::vector<bool>{true, false, true}));
        EXPECT_EQ(checked, (std::vector<bool>{false, false, true}));
    }
    // A posted command would still be waiting in the queue, so the count means something only
    // after draining.
    Drain();
    EXPECT_EQ(tw.Count(WM_COMMAND), 0) << "with TPM_RETURNCMD nothing is posted";
    DestroyMenu(menu);
    DestroyWindow(owner);
}

TEST(WinMenus, AnOwnerDestroyedWhileTheMenuIsOpenClosesIt)
{
    RegisterTestClasses();
    TestWindow tw;
    // The window destroys itself from its own procedure, and that call is reached from the loop
    // that the open menu runs.
    tw.onMessage = [](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_USER + 9)
            DestroyWindow(h);
        return std::nullopt;
    };
    HWND owner = Make(tw, WS_POPUP | WS_VISIBLE, 100, 100, 300, 200);
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 4080, "Audio");
    bool opened = false;
    {
        WhenOpen post([&](QMenu *) {
            opened = true;
            // Posting lets this callback return first, so the owner goes away while the menu's
            // loop is running and not inside the callback.
            PostMessageA(owner, WM_USER + 9, 0, 0);
        });
        // Nobody chooses or cancels anything, so only the end of the owner can make this call
        // return.
        TrackPopupMenu(menu, TPM_BOTTOMALIGN, 200, 300, 0, owner, nullptr);
    }
    EXPECT_TRUE(opened);
    EXPECT_FALSE(IsWindow(owner));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    DestroyMenu(menu);
}

TEST(WinMenus, OtherThreadsAreRefused)
{
    RegisterTestClasses();
    TestWindow tw;
    HWND owner = Make(tw, WS_POPUP, 0, 0, 100, 100);
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 1, "x");
    ExpectReports reports;
    // The variables start with the opposite of what is expected, so a call that left them
    // untouched would fail the checks. Joining at once makes them ready to read below.
    HMENU made = reinterpret_cast<HMENU>(1);
    BOOL tracked = TRUE, appended = TRUE;
    std::thread([&] {
        made = CreatePopupMenu();
        appended = AppendMenuA(menu, MF_STRING, 2, "y");
        tracked = TrackPopupMenu(menu, 0, 0, 0, 0, owner, nullptr);
    }).join();
    EXPECT_EQ(made, nullptr);
    EXPECT_FALSE(appended);
    EXPECT_FALSE(tracked);
    EXPECT_TRUE(reports.Named("CreatePopupMenu"));
    EXPECT_TRUE(reports.Named("TrackPopupMenu"));
    DestroyMenu(menu);
    DestroyWindow(owner);
}

} // namespace menus_test
