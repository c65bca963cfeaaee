// Windows: the order of their messages, destruction, stale handles, place
// and state, and input reaching the right procedure.
#include "win/win_test_support.h"

#include "platform/last_error.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace windows_test {

using namespace wintest;

namespace {

// Drives real windows through the window layer and checks what their procedures log, what the
// calls answer and which error they leave. Most tests make TestWindows with Make, wait with
// PumpUntil where painting or input has to arrive first, then compare the log with an exact order
// or count. Input is injected into the Qt window behind a top-level handle, which NativeOf finds,
// so it passes through the layer's own routing to a child. Error codes are mostly checked after
// the last error has been cleared, so that an older value cannot pass for the expected one.
QWindow *NativeOf(HWND h)
{
    QWidget *w = plat::win::WidgetOf(h);
    return w ? w->windowHandle() : nullptr;
}

// Reduces a log to its message ids and folds each run of WM_PAINT into one, since the number of
// repaints is not fixed. Other repeats are kept: CREATE, PAINT, PAINT, SIZE, SIZE becomes CREATE,
// PAINT, SIZE, SIZE.
std::vector<UINT> MessagesOf(const std::vector<Logged> &log)
{
    std::vector<UINT> out;
    for (const Logged &l : log) {
        if (out.empty() || out.back() != l.message || l.message != WM_PAINT)
            out.push_back(l.message);
    }
    return out;
}

} // namespace

TEST(WinWindows, CreateSizePaintAndDestroyArriveInOrderAndSizeOnlyOnARealChange)
{
    TestWindow tw;
    HWND h = Make(tw, WS_POPUP | WS_VISIBLE, 10, 20, 200, 100);
    ASSERT_NE(h, nullptr);
    // The first paint has to be in the log before the resize below, or the expected order SIZE,
    // PAINT, SIZE, PAINT could not come about.
    ASSERT_TRUE(PumpUntil([&] { return tw.Count(WM_PAINT) > 0; }));

    // Three calls that leave the size at 200 x 100: a move, a call that changes nothing, and a
    // move whose zero width and height are ignored because of SWP_NOSIZE.
    MoveWindow(h, 30, 40, 200, 100, TRUE);
    SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(h, nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The one WM_SIZE is from creation.
    EXPECT_EQ(tw.Count(WM_SIZE), 1);
    // Remembered so that the wait below ends only on a paint made after the resize.
    const int paints = tw.Count(WM_PAINT);
    MoveWindow(h, 30, 40, 300, 150, TRUE);
    EXPECT_EQ(tw.Count(WM_SIZE), 2);
    ASSERT_TRUE(PumpUntil([&] { return tw.Count(WM_PAINT) > paints; }));
    ASSERT_TRUE(DestroyWindow(h));

    const std::vector<Logged> seen = tw.Only({WM_CREATE, WM_SIZE, WM_PAINT, WM_DESTROY});
    EXPECT_EQ(MessagesOf(seen),
              (std::vector<UINT>{WM_CREATE, WM_SIZE, WM_PAINT, WM_SIZE, WM_PAINT, WM_DESTROY}));
    const std::vector<Logged> sizes = tw.Only({WM_SIZE});
    ASSERT_EQ(sizes.size(), 2u);
    // WM_SIZE packs the client width into the low word and the height into the high word.
    EXPECT_EQ(sizes[0].lParam, MAKELPARAM(200, 100));
    EXPECT_EQ(sizes[1].lParam, MAKELPARAM(300, 150));
    EXPECT_EQ(sizes[1].wParam, SIZE_RESTORED);
    // Looks at the whole log, not the filtered one: no message of any kind may follow WM_DESTROY.
    EXPECT_EQ(tw.log.back().message, UINT(WM_DESTROY));
}

TEST(WinWindows, CreationSeesItsParametersAndCanBeRefused)
{
    TestWindow tw;
    int marker = 0;
    CREATESTRUCTA seen{};
    tw.onMessage = [&](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        // Copies the structure because the checks run after creation has returned; the strings it
        // points to are not copied.
        if (m == WM_CREATE)
            seen = *reinterpret_cast<CREATESTRUCTA *>(l);
        return std::nullopt;
    };
    // Needed here because the window is made without Make, which would register the classes itself
    // but fixes the title to "test".
    RegisterTestClasses();
    HWND h = CreateWindowExA(WS_EX_TOOLWINDOW, kClass, "Pane", WS_POPUP, 7, 8, 90, 60, nullptr, nullptr, nullptr,
                             &tw);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(seen.lpCreateParams, &tw);
    EXPECT_EQ(seen.x, 7);
    EXPECT_EQ(seen.cy, 60);
    EXPECT_EQ(seen.dwExStyle, DWORD(WS_EX_TOOLWINDOW));
    EXPECT_STREQ(seen.lpszName, "Pane");
    DestroyWindow(h);

    TestWindow refusing;
    refusing.onMessage = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // An answer of -1 to WM_CREATE refuses the window, and the creating call then returns
        // null.
        if (m == WM_CREATE)
            return -1;
        return std::nullopt;
    };
    EXPECT_EQ(Make(refusing, WS_POPUP, 0, 0, 10, 10), nullptr);
    // A refused window still gets its WM_DESTROY, so a procedure can release what it set up during
    // creation.
    EXPECT_EQ(refusing.Count(WM_DESTROY), 1);
    // Make returned null, so the handle the window had for a short time is taken from its first
    // logged message.
    EXPECT_FALSE(IsWindow(refusing.log.front().hwnd));

    plat::SetLastError(0);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, &marker),
              nullptr);
    EXPECT_EQ(plat::GetLastError(), uint32_t(ERROR_CANNOT_FIND_WND_CLASS));
    TestWindow orphan;
    // The class exists, so what is refused here is a child style without a parent.
    EXPECT_EQ(Make(orphan, WS_CHILD, 0, 0, 10, 10), nullptr);
    EXPECT_EQ(plat::GetLastError(), uint32_t(ERROR_TLW_WITH_WSCHILD));
}

TEST(WinWindows, ClassesAreRegisteredOnceAndNotRemovedWhileTheyHaveWindows)
{
    RegisterTestClasses();
    WNDCLASSA wc{};
    wc.lpfnWndProc = &TestWindow::Proc;
    wc.lpszClassName = "kivotest"; // names do not depend on case
    plat::SetLastError(0);
    // Differs from the registered "KivoTest" only in case, so it counts as the same class.
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(plat::GetLastError(), uint32_t(ERROR_CLASS_ALREADY_EXISTS));

    wc.lpszClassName = "KivoShortLived";
    const ATOM atom = RegisterClassA(&wc);
    ASSERT_NE(atom, 0);
    TestWindow tw;
    // The class is named by its atom, passed as a small integer in place of the string pointer.
    HWND h = CreateWindowExA(0, reinterpret_cast<LPCSTR>(uintptr_t(atom)), "", WS_POPUP, 0, 0, 10, 10, nullptr,
                             nullptr, nullptr, &tw);
    ASSERT_NE(h, nullptr);
    // The window made through the atom counts as a window of the class, so the class cannot be
    // removed yet.
    EXPECT_FALSE(UnregisterClassA("KivoShortLived", nullptr));
    EXPECT_EQ(plat::GetLastError(), uint32_t(ERROR_CLASS_HAS_WINDOWS));
    DestroyWindow(h);
    EXPECT_TRUE(UnregisterClassA("KivoShortLived", nullptr));
    // The class is already gone, so removing it a second time fails.
    EXPECT_FALSE(UnregisterClassA("KivoShortLived", nullptr));
}

TEST(WinWindows, DestroyReachesParentThenChildrenAndOwnedWindowsGoFirst)
{
    std::vector<std::string> order;
    TestWindow main, left, leaf, right, dialog;
    bool childrenAliveDuringParentDestroy = false;
    HWND hLeft = nullptr, hRight = nullptr;
    // Makes a handler that notes its window's name on WM_DESTROY. The name is captured by value
    // because the parameter ends when recorder returns; hLeft and hRight are captured by reference
    // because they are assigned only after the handlers are in place.
    auto recorder = [&](const char *name) {
        return [&, name](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_DESTROY) {
                order.push_back(name);
                if (std::strcmp(name, "main") == 0)
                    childrenAliveDuringParentDestroy = IsWindow(hLeft) && IsWindow(hRight);
            }
            // Leaves the message unanswered, so that DefWindowProcA still handles it.
            return std::nullopt;
        };
    };
    main.onMessage = recorder("main");
    left.onMessage = recorder("left");
    leaf.onMessage = recorder("leaf");
    right.onMessage = recorder("right");
    dialog.onMessage = recorder("dialog");
    HWND hMain = Make(main, WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
    hLeft = Make(left, WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, hMain, 11);
    HWND hLeaf = Make(leaf, WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, hLeft, 12);
    hRight = Make(right, WS_CHILD | WS_VISIBLE, 100, 0, 100, 100, hMain, 13);
    // The child hLeft is given as owner, but ownership goes up to its top-level window, as
    // GetParent confirms below.
    HWND hDialog = Make(dialog, WS_POPUP, 0, 0, 100, 100, hLeft); // owned by the top-level window
    ASSERT_TRUE(hMain && hLeft && hLeaf && hRight && hDialog);
    EXPECT_EQ(GetParent(hDialog), hMain);

    ASSERT_TRUE(DestroyWindow(hMain));
    // The owned dialog goes first, then main before its children. Children follow depth first in
    // order of creation, so leaf comes right after left and before right.
    EXPECT_EQ(order, (std::vector<std::string>{"dialog", "main", "left", "leaf", "right"}));
    EXPECT_TRUE(childrenAliveDuringParentDestroy);
    for (HWND h : {hMain, hLeft, hLeaf, hRight, hDialog})
        EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(hMain));
}

TEST(WinWindows, AStaleHandleIsRejectedByEveryCall)
{
    TestWindow tw;
    HWND h = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 60, 40);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(DestroyWindow(h));
    // Taken after destruction, so the check at the end shows that no later call reached the
    // procedure.
    const size_t logged = tw.log.size();
    RECT r{};
    POINT pt{};
    MSG msg{};
    PAINTSTRUCT ps{};
    char text[16];
    // A handle that never existed is treated the same.
    HWND never = reinterpret_cast<HWND>(uintptr_t(0x7FFF0000));

    // Each entry is true when the call fails in its own way: FALSE, zero, a null handle, or -1
    // from GetMessageA. The name only labels a failure.
    const std::vector<std::pair<const char *, std::function<bool(HWND)>>> calls = {
        {"SendMessageA", [](HWND x) { return SendMessageA(x, WM_USER, 0, 0) == 0; }},
        {"PostMessageA", [](HWND x) { return !PostMessageA(x, WM_USER, 0, 0); }},
        {"DestroyWindow", [](HWND x) { return !DestroyWindow(x); }},
        {"DefWindowProcA", [](HWND x) { return DefWindowProcA(x, WM_GETTEXTLENGTH, 0, 0) == 0; }},
        {"ShowWindow", [](HWND x) { return !ShowWindow(x, SW_SHOW); }},
        {"MoveWindow", [](HWND x) { return !MoveWindow(x, 0, 0, 5, 5, TRUE); }},
        {"SetWindowPos", [](HWND x) { return !SetWindowPos(x, nullptr, 0, 0, 5, 5, SWP_NOZORDER); }},
        {"GetWindowRect", [&](HWND x) { return !GetWindowRect(x, &r); }},
        {"GetClientRect", [&](HWND x) { return !GetClientRect(x, &r); }},
        {"ClientToScreen", [&](HWND x) { return !ClientToScreen(x, &pt); }},
        {"ScreenToClient", [&](HWND x) { return !ScreenToClient(x, &pt); }},
        {"GetParent", [](HWND x) { return GetParent(x) == nullptr; }},
        {"IsWindowVisible", [](HWND x) { return !IsWindowVisible(x); }},
        {"EnableWindow", [](HWND x) { return !EnableWindow(x, FALSE); }},
        {"IsWindowEnabled", [](HWND x) { return !IsWindowEnabled(x); }},
        {"GetWindowLongPtrA", [](HWND x) { return GetWindowLongPtrA(x, GWLP_USERDATA) == 0; }},
        {"SetWindowLongPtrA", [](HWND x) { return SetWindowLongPtrA(x, GWLP_USERDATA, 5) == 0; }},
        {"SetWindowTextA", [](HWND x) { return !SetWindowTextA(x, "x"); }},
        {"GetWindowTextA", [&](HWND x) { return GetWindowTextA(x, text, sizeof text) == 0; }},
        {"InvalidateRect", [](HWND x) { return !InvalidateRect(x, nullptr, TRUE); }},
        {"UpdateWindow", [](HWND x) { return !UpdateWindow(x); }},
        {"SetTimer", [](HWND x) { return SetTimer(x, 1, 10, nullptr) == 0; }},
        {"KillTimer", [](HWND x) { return !KillTimer(x, 1); }},
        {"GetDC", [](HWND x) { return GetDC(x) == nullptr; }},
        {"BeginPaint", [&](HWND x) { return BeginPaint(x, &ps) == nullptr; }},
        {"GetMessageA filter", [&](HWND x) { return GetMessageA(&msg, x, 0, 0) == -1; }},
        {"PeekMessageA filter", [&](HWND x) { return !PeekMessageA(&msg, x, 0, 0, PM_REMOVE); }},
        {"CreateWindowExA parent",
         [](HWND x) {
             // The class is valid and was registered by Make, so the stale parent is the only
             // reason to fail.
             return CreateWindowExA(0, kClass, "", WS_CHILD, 0, 0, 5, 5, x, nullptr, nullptr, nullptr) == nullptr;
         }},
    };
    for (HWND stale : {h, never}) {
        for (const auto &[name, call] : calls) {
            // Cleared before each call, so that every call has to set the error itself and cannot
            // pass on the one left by the call before.
            plat::SetLastError(0);
            EXPECT_TRUE(call(stale)) << name;
            EXPECT_EQ(plat::GetLastError(), uint32_t(ERROR_INVALID_WINDOW_HANDLE)) << name;
        }
        EXPECT_FALSE(IsWindow(stale));
        EXPECT_EQ(plat::win::WidgetOf(stale), nullptr);
    }
    // Neither the sent nor the posted messages arrived at the old window's procedure.
    EXPECT_EQ(tw.log.size(), logged);
}

TEST(WinWindows, PlaceStateAndTextOfWindows)
{
    TestWindow main, child, owned;
    HWND hMain = Make(main, WS_POPUP | WS_VISIBLE, 100, 80, 400, 300);
    HWND hChild = Make(child, WS_CHILD | WS_VISIBLE, 50, 40, 100, 60, hMain, 4001);
    ASSERT_TRUE(hMain && hChild);

    RECT r{};
    ASSERT_TRUE(GetWindowRect(hMain, &r));
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 80);
    EXPECT_EQ(r.right - r.left, 400);
    ASSERT_TRUE(GetWindowRect(hChild, &r));
    // The child's place on the screen is the parent's origin plus its offset: 100 + 50 = 150 and
    // 80 + 40 = 120. Its size of 100 x 60 puts the far edges at 250 and 180.
    EXPECT_EQ(r.left, 150);
    EXPECT_EQ(r.top, 120);
    EXPECT_EQ(r.right, 250);
    EXPECT_EQ(r.bottom, 180);
    ASSERT_TRUE(GetClientRect(hChild, &r));
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.bottom, 60);
    POINT pt{5, 6};
    // Client (5, 6) of the child becomes (150 + 5, 120 + 6) = (155, 126) on the screen.
    ClientToScreen(hChild, &pt);
    EXPECT_EQ(pt.x, 155);
    EXPECT_EQ(pt.y, 126);
    // Takes the screen point just found into the parent's coordinates: 155 - 100 = 55 and 126 - 80
    // = 46, which is the child's offset plus (5, 6).
    ScreenToClient(hMain, &pt);
    EXPECT_EQ(pt.x, 55);
    EXPECT_EQ(pt.y, 46);

    EXPECT_EQ(GetParent(hChild), hMain);
    EXPECT_EQ(GetParent(hMain), nullptr);
    HWND hOwnedOverlapped = Make(owned, WS_OVERLAPPED, 0, 0, 50, 50, hMain);
    EXPECT_EQ(GetParent(hOwnedOverlapped), nullptr); // only pop-ups answer their owner

    // For a child window the id travels in the menu parameter of the creating call, where Make
    // puts it.
    EXPECT_EQ(GetWindowLongPtrA(hChild, GWL_ID), 4001);
    EXPECT_EQ(GetWindowLongA(hChild, GWL_ID), 4001);
    EXPECT_TRUE(GetWindowLongPtrA(hChild, GWL_STYLE) & WS_CHILD);
    // Sets one style bit and clears WS_VISIBLE in the same write, to show that the first is stored
    // while the second does not hide the window.
    SetWindowLongPtrA(hMain, GWL_STYLE, (GetWindowLongPtrA(hMain, GWL_STYLE) | WS_CLIPCHILDREN) & ~LONG_PTR(WS_VISIBLE));
    EXPECT_TRUE(GetWindowLongPtrA(hMain, GWL_STYLE) & WS_CLIPCHILDREN);
    EXPECT_TRUE(IsWindowVisible(hMain)); // visibility follows ShowWindow only
    // Zero is also a valid answer of GetWindowLongPtrA, so only the error code tells a bad index
    // from a stored zero.
    plat::SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrA(hMain, 12345), 0);
    EXPECT_EQ(plat::GetLastError(), uint32_t(ERROR_INVALID_INDEX));

    EXPECT_TRUE(IsWindowVisible(hChild));
    // ShowWindow answers whether the window was visible before the call, not whether the call
    // worked: true when hiding a shown window, false when showing a hidden one.
    EXPECT_TRUE(ShowWindow(hMain, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(hChild)); // hidden with its parent
    EXPECT_FALSE(ShowWindow(hMain, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(hChild));

    // EnableWindow answers whether the window was disabled before: false for the first call, true
    // for the one that enables it again.
    EXPECT_FALSE(EnableWindow(hMain, FALSE));
    EXPECT_FALSE(IsWindowEnabled(hMain));
    EXPECT_TRUE(EnableWindow(hMain, TRUE));
    EXPECT_TRUE(IsWindowEnabled(hMain));

    ASSERT_TRUE(SetWindowTextA(hMain, "KIVOPlayer"));
    // Room for four characters and the terminator, so the ten-character title is cut to "KIVO" and
    // 4 is returned. The length call below still answers 10.
    char text[5];
    EXPECT_EQ(GetWindowTextA(hMain, text, sizeof text), 4);
    EXPECT_STREQ(text, "KIVO");
    EXPECT_EQ(GetWindowTextLengthA(hMain), 10);
    EXPECT_EQ(plat::win::WidgetOf(hMain)->windowTitle().toStdString(), "KIVOPlayer");

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), screen.width());
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), screen.height());
    EXPECT_TRUE(GetCursorPos(&pt));
    DestroyWindow(hOwnedOverlapped);
    DestroyWindow(hMain);
}

TEST(WinWindows, APopupOwnedByAWindowInsideAToolWindowStaysWithTheMainWindow)
{
    // A tool bar floating over the main window with a button whose tip is
    // a pop-up owned by the button.
    TestWindow main, bar, button, tip;
    HWND hMain = Make(main, WS_POPUP | WS_VISIBLE, 100, 80, 400, 300);
    // Without WS_CHILD the bar is not a child of hMain; the handle passed as parent makes hMain
    // its owner.
    HWND hBar = Make(bar, WS_VISIBLE | WS_CAPTION, 150, 120, 105, 20, hMain, 0, kClass, WS_EX_TOOLWINDOW);
    HWND hButton = Make(button, WS_CHILD | WS_VISIBLE, 5, 0, 20, 20, hBar, 1021);
    HWND hTip = Make(tip, WS_POPUP, 0, 0, 80, 20, hButton);
    ASSERT_TRUE(hMain && hBar && hButton && hTip);
    for (HWND w : {hBar, hButton})
        EXPECT_FALSE(plat::win::WidgetOf(w)->testAttribute(Qt::WA_NativeWindow)) << "stays a plain widget";
    // The tip's owner is the button, but neither the button nor the bar is a native window, so the
    // tip's Qt window has to be tied to that of the main window.
    EXPECT_EQ(plat::win::WidgetOf(hTip)->windowHandle()->transientParent(),
              plat::win::WidgetOf(hMain)->windowHandle());
    DestroyWindow(hMain);
    // Destroying the main window must also reach a pop-up that hangs from it only through the
    // button and the bar.
    EXPECT_FALSE(IsWindow(hTip));
}

TEST(WinWindows, AChildsClickArrivesAtItsOwnProcedureInClientCoordinates)
{
    TestWindow main, child;
    HWND hMain = Make(main, WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
    HWND hChild = Make(child, WS_CHILD | WS_VISIBLE, 50, 40, 100, 60, hMain, 7);
    ASSERT_TRUE(hMain && hChild);
    // Clicks are sent only once both windows have painted, when they are surely on the screen.
    ASSERT_TRUE(PumpUntil([&] { return main.Count(WM_PAINT) > 0 && child.Count(WM_PAINT) > 0; }));

    // The points are in hMain's coordinates and the child sits at (50, 40), so (60, 55) arrives as
    // (10, 15). The second point, (149, 99), arrives as (99, 59), the last pixel inside the 100 x
    // 60 child.
    QTest::mouseClick(NativeOf(hMain), Qt::LeftButton, Qt::NoModifier, QPoint(60, 55));
    QTest::mouseClick(NativeOf(hMain), Qt::RightButton, Qt::ShiftModifier, QPoint(149, 99));
    // The result is not looked at: after a timeout, the size check below fails in any case.
    PumpUntil([&] { return child.Count(WM_RBUTTONUP) > 0; });

    const std::vector<Logged> clicks =
        child.Only({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP});
    ASSERT_EQ(clicks.size(), 4u);
    EXPECT_EQ(clicks[0].message, UINT(WM_LBUTTONDOWN));
    EXPECT_EQ(GET_X_LPARAM(clicks[0].lParam), 10);
    EXPECT_EQ(GET_Y_LPARAM(clicks[0].lParam), 15);
    EXPECT_EQ(clicks[0].wParam, MK_LBUTTON);
    EXPECT_EQ(clicks[1].message, UINT(WM_LBUTTONUP));
    // On the way up the button is no longer held, so its flag is missing from wParam.
    EXPECT_EQ(clicks[1].wParam, 0u);
    EXPECT_EQ(clicks[2].message, UINT(WM_RBUTTONDOWN));
    EXPECT_EQ(clicks[2].wParam, MK_RBUTTON | MK_SHIFT);
    EXPECT_EQ(GET_X_LPARAM(clicks[3].lParam), 99);
    EXPECT_EQ(GET_Y_LPARAM(clicks[3].lParam), 59);
    // The parent must not see clicks that belong to its child.
    EXPECT_EQ(main.Only({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP}).size(), 0u);
    DestroyWindow(hMain);
}

TEST(WinWindows, DoubleClicksOnlyForClassesThatAskForThem)
{
    TestWindow main, plain, dbl;
    HWND hMain = Make(main, WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
    Make(plain, WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, hMain, 1, kClass);
    Make(dbl, WS_CHILD | WS_VISIBLE, 100, 0, 100, 100, hMain, 2, kDblClass);
    ASSERT_TRUE(PumpUntil([&] { return main.Count(WM_PAINT) > 0; }));

    // A double click is press, release, press, release. The first lands in the plain child, the
    // second, at x = 120, in the one made with kDblClass.
    QTest::mouseDClick(NativeOf(hMain), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseDClick(NativeOf(hMain), Qt::LeftButton, Qt::NoModifier, QPoint(120, 20));
    // The kDblClass window is clicked last, so its second release marks the end of all the input.
    PumpUntil([&] { return dbl.Count(WM_LBUTTONUP) >= 2; });

    // Without CS_DBLCLKS the second press is an ordinary WM_LBUTTONDOWN, giving two; with it,
    // WM_LBUTTONDBLCLK takes the place of that second press. Both presses end in a WM_LBUTTONUP.
    EXPECT_EQ(plain.Count(WM_LBUTTONDBLCLK), 0);
    EXPECT_EQ(plain.Count(WM_LBUTTONDOWN), 2);
    EXPECT_EQ(dbl.Count(WM_LBUTTONDBLCLK), 1);
    EXPECT_EQ(dbl.Count(WM_LBUTTONUP), 2);
    DestroyWindow(hMain);
}

TEST(WinWindows, KeysCloseAndActivationReachTheTopLevelProcedure)
{
    TestWindow main, child;
    HWND hMain = Make(main, WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
    Make(child, WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, hMain, 3);
    ASSERT_TRUE(PumpUntil([&] { return main.Count(WM_PAINT) > 0; }));

    QTest::keyClick(NativeOf(hMain), Qt::Key_Escape);
    QTest::keyClick(NativeOf(hMain), Qt::Key_F5);
    const std::vector<Logged> keys = main.Only({WM_KEYDOWN});
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].wParam, VK_ESCAPE);
    // Function key codes are consecutive, so F5 is VK_F1 + 4.
    EXPECT_EQ(keys[1].wParam, VK_F1 + 4);
    EXPECT_EQ(child.Count(WM_KEYDOWN), 0);

    // Activation may come later than the first paint, so it is waited for on its own.
    ASSERT_TRUE(PumpUntil([&] { return main.Count(WM_ACTIVATE) > 0; }));
    // The low word of wParam holds the activation state; the high word tells whether the window is
    // minimised.
    EXPECT_EQ(LOWORD(main.Only({WM_ACTIVATE}).front().wParam), WA_ACTIVE);

    // Other system commands close nothing.
    SendMessageA(hMain, WM_SYSCOMMAND, 0xF020, 0);
    EXPECT_TRUE(IsWindow(hMain));
    EXPECT_EQ(main.Count(WM_CLOSE), 0);
    // The window system's close request comes as SC_CLOSE, which
    // DefWindowProcA makes WM_CLOSE; DefWindowProcA destroys.
    plat::win::WidgetOf(hMain)->close();
    // Pairs of message and wParam check the order and the command together; the list starts with
    // the command sent by hand above.
    std::vector<std::pair<UINT, WPARAM>> close;
    for (const Logged &m : main.Only({WM_SYSCOMMAND, WM_CLOSE}))
        close.emplace_back(m.message, m.wParam);
    EXPECT_EQ(close, (std::vector<std::pair<UINT, WPARAM>>{
                         {WM_SYSCOMMAND, 0xF020}, {WM_SYSCOMMAND, SC_CLOSE}, {WM_CLOSE, 0}}));
    EXPECT_FALSE(IsWindow(hMain));
    // The command's low four bits are the system's own.
    TestWindow other;
    HWND hOther = Make(other, WS_POPUP, 0, 0, 50, 50);
    SendMessageA(hOther, WM_SYSCOMMAND, SC_CLOSE | 3, 0);
    // The log belongs to the TestWindow, not to the window, so it can still be read after the
    // window is gone.
    EXPECT_EQ(other.Count(WM_CLOSE), 1);
    EXPECT_FALSE(IsWindow(hOther));
}

} // namespace windows_test
