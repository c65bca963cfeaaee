// The "KIVO" procedure: commands to the owner of the receiving window,
// drawing by control id, hit tests, layout, keys, the window system's
// close, timers and notifications.
#include "interface/shell_fixture.h"

#include "interface/shell/ui_shell.h"
#include "interface/shell/ui_timer_manager.h"
#include "interface/shell/window_classes.h"
#include "platform/system.h"
#include "platform/win/layer.h"

#include <QTest>
#include <QWindow>

namespace main_procedure_test {

using namespace uitest;

namespace {

typedef std::vector<std::string> Lines;

// Fills in just the type, id and item window; the DC stays null, so what answers must be a fake
// that records the call without painting. The id travels twice, in wParam and in CtlID, as the
// system sends it.
LRESULT Draw(HWND receiver, UINT id, HWND item)
{
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = id;
    dis.hwndItem = item;
    return SendMessageA(receiver, WM_DRAWITEM, id, reinterpret_cast<LPARAM>(&dis));
}

// Logs what reaches a window, then lets the "KIVO" procedure answer.
std::vector<UINT> g_heard;
LRESULT HeardProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Logged before the answer, so a message sent from inside MainWndProc lands after the one that
    // caused it. The close tests read that order.
    g_heard.push_back(message);
    return MainWndProc(hwnd, message, wParam, lParam);
}

// Makes a visible 200x100 child at (300, 300) of the parent, with an empty log. The caller
// destroys it.
HWND HeardPanel(HWND parent)
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = HeardProc;
        wc.lpszClassName = "KivoHeardPanel";
        // A failed registration leaves the flag false, so the next call tries again.
        registered = RegisterClassA(&wc) != 0;
    }
    HWND panel = CreateWindowExA(0, "KivoHeardPanel", "", WS_CHILD | WS_VISIBLE, 300, 300, 200, 100, parent, nullptr,
                                 nullptr, nullptr);
    // Creation itself sends messages through HeardProc; they are dropped here. Tests that call
    // Settle afterwards clear the log once more.
    g_heard.clear();
    return panel;
}

} // namespace

// Calls the procedure directly with one command for each window and compares the recorded routes.
// TakeRoutes also empties the record, so each check sees just what came since the one before.
TEST_F(ShellTest, CommandsReachEveryOwnerOfTheReceivingWindow)
{
    // 0x1234 is 4660 in decimal: the frame's route prints it in hex, the tools, popup and time
    // routes in decimal.
    const LPARAM control = 0x1234;
    const WPARAM command = 5005;
    // A window of the right class that belongs to no panel: its command must leave no route.
    HWND nobody = Child("KIVO", main, 0);
    Settle();
    struct Case {
        HWND receiver;
        Lines routes;
    };
    const Case cases[] = {
        {main, {"frame.OnTitleCommand 0x1234"}},
        {listWnd, {"list.OnCommand 5005"}},
        {playWnd, {"play.OnCommand " + Hex(uintptr_t(playWnd)) + " 5005"}},
        {ctrlWnd, {"ctrl.OnCommand 5005"}},
        {zoomWnd, {"zoom.OnCommand 5005"}},
        {toolsWnd, {"tools.OnCommand 5005 4660"}},
        {popupWnd, {"popup.OnCommand 5005 4660"}},
        {viewerWnd, {"time.OnCommand 5005 4660"}},
        {nobody, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MainWndProc(c.receiver, WM_COMMAND, command, control), 0);
        EXPECT_EQ(TakeRoutes(), c.routes) << Hex(uintptr_t(c.receiver));
    }

    // The tool windows hear nothing while the main window is disabled.
    EnableWindow(main, FALSE);
    // Three commands go out but one route comes back: the disabled main window silences the tools
    // and the popup, while a panel such as the list still hears.
    MainWndProc(toolsWnd, WM_COMMAND, command, control);
    MainWndProc(popupWnd, WM_COMMAND, command, control);
    MainWndProc(listWnd, WM_COMMAND, command, control);
    EXPECT_EQ(TakeRoutes(), Lines({"list.OnCommand 5005"}));
    EnableWindow(main, TRUE);

    // A panel that does not exist is skipped.
    frame.SetPanels(nullptr, &play, nullptr, nullptr, &zoom);
    // The windows of the list, ctrl and time panels still exist here though the frame no longer
    // has the panels, so the procedure must cope with a window whose owner is null.
    MainWndProc(listWnd, WM_COMMAND, command, control);
    MainWndProc(ctrlWnd, WM_COMMAND, command, control);
    MainWndProc(viewerWnd, WM_COMMAND, command, control);
    EXPECT_EQ(TakeRoutes(), Lines());
    SetMainFrame(nullptr);
    MainWndProc(main, WM_COMMAND, command, control);
    EXPECT_EQ(TakeRoutes(), Lines());
    DestroyWindow(nobody);
}

// The zoom window's command goes to the zoom panel first and then to the current dialog, provided
// that the export flag is set, a dialog is current and that dialog takes time line commands. Each
// later case takes away one of the three.
TEST_F(ShellTest, CommandsAlsoReachTheExportTimeLine)
{
    HWND dialogWnd = CreateWindowExA(0, "Dialog", " ", WS_POPUP, 0, 0, 100, 100, main, nullptr, nullptr, nullptr);
    FakeDialog hooked(dialogWnd, true), plain(dialogWnd, false);
    struct Case {
        bool exportOpen;
        ModelDialog *current;
        Lines routes;
    };
    const Case cases[] = {
        {true, &hooked, {"zoom.OnCommand 7100", "dialog.OnTimeLineCommand 7100"}},
        {false, &hooked, {"zoom.OnCommand 7100"}},
        {true, &plain, {"zoom.OnCommand 7100"}},
        {true, nullptr, {"zoom.OnCommand 7100"}},
    };
    for (const Case &c : cases) {
        SetExportDialogOpen(c.exportOpen);
        SetCurrentDialog(c.current);
        MainWndProc(zoomWnd, WM_COMMAND, 7100, 0);
        EXPECT_EQ(TakeRoutes(), c.routes);
    }
    // The fakes are locals of this test, so the global pointer has to be cleared before they go
    // out of scope.
    SetCurrentDialog(nullptr);
    DestroyWindow(dialogWnd);
    DrainPosted();
}

// The id picks the owner and, for the tool windows, the item's window then picks the button. The
// cases stand on both sides of each range's ends, for instance 1001 and 1004 inside the frame's
// range, 1000 and 1005 outside.
TEST_F(ShellTest, DrawingGoesByControlIdToTheOwnerOfTheRange)
{
    HWND a = Child("static", toolsWnd, 1021), b = Child("static", toolsWnd, 1022);
    HWND mute = Child("static", popupWnd, 1040), strip = Child("static", popupWnd, 1041);
    // t1 and t3 share window a, so one request for it must draw both, in list order.
    FakeButton t1("t1", a), t2("t2", b), t3("t3", a), muteButton("mute", mute), stripButton("strip", strip);
    tools->Buttons() = {&t1, &t2, &t3};
    popup = std::make_unique<FakePopup>(popupWnd, &muteButton, &stripButton);
    SetAudioVolumePopup(popup.get());
    struct Case {
        UINT id;
        HWND item;
        Lines routes;
    };
    // Id 1028 with item b still draws t2, because the button is found by its window and not by its
    // own id. For 1040 an item that is not the mute button falls to the strip, as the case with
    // window a shows; 1041 draws nothing although the strip's window carries that id.
    const Case cases[] = {
        {1000, a, {}},
        {1001, a, {"frame.OnDrawItem 1001"}},
        {1004, a, {"frame.OnDrawItem 1004"}},
        {1005, a, {}},
        {1020, a, {}},
        {1021, a, {"t1.Draw", "t3.Draw"}},
        {1028, b, {"t2.Draw"}},
        {1029, a, {}},
        {1040, mute, {"mute.Draw"}},
        {1040, strip, {"strip.Draw"}},
        {1040, a, {"strip.Draw"}},
        {1041, strip, {}},
        {3000, a, {}},
        {3001, a, {"list.OnDrawItem 3001"}},
        {3049, a, {"list.OnDrawItem 3049"}},
        {3050, a, {}},
        {4000, a, {}},
        {4001, a, {"play.OnDrawItem 4001"}},
        {4003, a, {"play.OnDrawItem 4003"}},
        {4004, a, {}},
        {5000, a, {}},
        {5001, a, {"ctrl.OnDrawItem 5001"}},
        {5019, a, {"ctrl.OnDrawItem 5019"}},
        {5020, a, {}},
        {6050, a, {}},
        {6051, a, {"time.OnDrawItem 6051"}},
        {6059, a, {"time.OnDrawItem 6059"}},
        {6060, a, {}},
    };
    // Odd ids are sent to the list window and even ones to the main window, so 1001 must reach the
    // frame although the list window received it.
    for (const Case &c : cases) {
        // Whichever window of the class receives it.
        EXPECT_EQ(Draw(c.id % 2 ? listWnd : main, c.id, c.item), 0);
        EXPECT_EQ(TakeRoutes(), c.routes) << c.id;
    }
    frame.SetPanels(nullptr, nullptr, nullptr, nullptr, nullptr);
    SetVideoToolBar(nullptr);
    SetAudioVolumePopup(nullptr);
    // One id out of each range whose owner was just taken away. The frame's own range has to wait
    // until the frame is gone too.
    for (UINT id : {3001u, 4001u, 5001u, 6051u, 1021u, 1040u})
        Draw(main, id, a);
    EXPECT_EQ(TakeRoutes(), Lines());
    SetMainFrame(nullptr);
    Draw(main, 1001, a);
    EXPECT_EQ(TakeRoutes(), Lines());
    // Destroyed after SetAudioVolumePopup(nullptr), so the global never points at a dead popup.
    popup.reset();
}

// A hit test on the main window first hides both tool windows and then returns the frame's own
// answer unchanged.
TEST_F(ShellTest, TheMainWindowsHitTestHidesTheToolWindows)
{
    const LPARAM point = MAKELPARAM(500, 300);
    frame.hit = HTTOPLEFT;
    EXPECT_EQ(SendMessageA(main, WM_NCHITTEST, 0, point), HTTOPLEFT);
    EXPECT_EQ(TakeRoutes(), Lines({"tools.Hide", "popup.Hide", "frame.HitTest " + Hex(uintptr_t(main))}));
    frame.SetFullScreen(true);
    // In full screen the frame is not asked at all: the whole window counts as client area, so no
    // edge can start a resize. The tool windows are hidden all the same.
    EXPECT_EQ(SendMessageA(main, WM_NCHITTEST, 0, point), HTCLIENT);
    EXPECT_EQ(TakeRoutes(), Lines({"tools.Hide", "popup.Hide"}));
    // Panels and tool windows are nowhere: clicks on their background do nothing.
    EXPECT_EQ(SendMessageA(listWnd, WM_NCHITTEST, 0, point), HTNOWHERE);
    EXPECT_EQ(SendMessageA(toolsWnd, WM_NCHITTEST, 0, point), HTNOWHERE);
    EXPECT_EQ(TakeRoutes(), Lines());
}

// Maximise, restore and a move place the main window anew: the tool
// windows, left at their screen points, close with it. A tool window's or
// a panel's own move or size closes nothing.
TEST_F(ShellTest, TheMainWindowsMoveOrSizeHidesTheToolWindows)
{
    SendMessageA(main, WM_MOVE, 0, MAKELPARAM(10, 20));
    EXPECT_EQ(TakeRoutes(), Lines({"tools.Hide", "popup.Hide"}));
    SendMessageA(main, WM_SIZE, SIZE_RESTORED, MAKELPARAM(1600, 1000));
    // The order matters: the tool windows are hidden before the frame lays its panels out.
    EXPECT_EQ(TakeRoutes(), Lines({"tools.Hide", "popup.Hide", "frame.OnLayout"}));
    SendMessageA(popupWnd, WM_MOVE, 0, MAKELPARAM(300, 400));
    SendMessageA(toolsWnd, WM_MOVE, 0, MAKELPARAM(300, 400));
    SendMessageA(listWnd, WM_MOVE, 0, MAKELPARAM(0, 37));
    EXPECT_EQ(TakeRoutes(), Lines());
    SendMessageA(listWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(280, 600));
    // A panel's size still asks the frame for a layout; it just leaves the tool windows alone.
    EXPECT_EQ(TakeRoutes(), Lines({"frame.OnLayout"}));
}

TEST_F(ShellTest, AClickOnAPanelsBackgroundReachesNothing)
{
    HWND panel = HeardPanel(main);
    Settle();
    g_heard.clear();
    QWindow *window = plat::win::WidgetOf(main)->windowHandle();
    // The panel covers x 300 to 500 and y 300 to 400 of the main window, so (400, 350) is its
    // middle.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(400, 350));
    // With an empty log the loop below would check nothing and front() would be undefined.
    ASSERT_FALSE(g_heard.empty());
    for (UINT m : g_heard) {
        EXPECT_NE(m, UINT(WM_LBUTTONDOWN));
        EXPECT_NE(m, UINT(WM_LBUTTONUP));
    }
    // The panel is asked where the point lies before anything else, and its HTNOWHERE is what
    // keeps the button messages away.
    EXPECT_EQ(g_heard.front(), UINT(WM_NCHITTEST));
    // Nor does the main window behind it hear the click (its activation
    // lays the time bar out, nothing more).
    for (const std::string &route : TakeRoutes())
        EXPECT_TRUE(route == "time.OnLayout" || route == "frame.OnLayout") << route;
    DestroyWindow(panel);
}

TEST_F(ShellTest, SizeActivateKeysAndCloseReachTheirOwners)
{
    SendMessageA(listWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(280, 600));
    EXPECT_EQ(TakeRoutes(), Lines({"frame.OnLayout"}));
    SendMessageA(main, WM_ACTIVATE, WA_ACTIVE, 0);
    SendMessageA(listWnd, WM_ACTIVATE, WA_ACTIVE, 0);
    // Two activations but one route: the time bar is laid out for the main window's and not for
    // the list's.
    EXPECT_EQ(TakeRoutes(), Lines({"time.OnLayout"}));
    SendMessageA(ctrlWnd, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(TakeRoutes(), Lines({"play.RefreshPausedPanes 1"}));
    // Without the play and time panels, activation and the space key have no one to reach and must
    // pass quietly.
    frame.SetPanels(&list, nullptr, &ctrl, nullptr, &zoom);
    SendMessageA(main, WM_ACTIVATE, WA_ACTIVE, 0);
    SendMessageA(main, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(TakeRoutes(), Lines());
    SetMainFrame(nullptr);
    SendMessageA(main, WM_SIZE, SIZE_RESTORED, MAKELPARAM(1024, 768));
    // Without a frame the main window's size does not even hide the tool windows, unlike in the
    // test of moves and sizes above.
    EXPECT_EQ(TakeRoutes(), Lines());

    // WM_CLOSE sends WM_DESTROY to the window itself; it is not destroyed.
    HWND panel = HeardPanel(main);
    Settle();
    g_heard.clear();
    EXPECT_EQ(SendMessageA(panel, WM_CLOSE, 0, 0), 0);
    // Just the first and last messages are compared, so others may come between them.
    EXPECT_EQ(g_heard.front(), UINT(WM_CLOSE));
    EXPECT_EQ(g_heard.back(), UINT(WM_DESTROY));
    EXPECT_TRUE(IsWindow(panel));
    DestroyWindow(panel);
}

// The window system's close request (the window manager's close, Alt+F4)
// on the main window takes the close button's road; on another window it
// is the close it always was.
TEST_F(ShellTest, TheWindowSystemsCloseOfTheMainWindowAsksAsTheCloseButtonDoes)
{
    std::vector<int> exits;
    // Records any request to end the process, so the test can show that closing either window
    // makes none.
    plat::SetEndProcessHook([&exits](int code) { exits.push_back(code); });
    plat::win::WidgetOf(main)->close();
    // The request ends at the frame, which decides; the window is still there afterwards.
    EXPECT_EQ(TakeRoutes(), Lines({"frame.Exit"}));
    EXPECT_TRUE(IsWindow(main));
    EXPECT_TRUE(exits.empty());

    HWND panel = HeardPanel(main);
    Settle();
    g_heard.clear();
    SendMessageA(panel, WM_SYSCOMMAND, SC_CLOSE, 0);
    // The whole sequence is compared here: the system command sends WM_CLOSE, which in turn sends
    // WM_DESTROY to the same window.
    EXPECT_EQ(g_heard, (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
    EXPECT_EQ(TakeRoutes(), Lines());
    DestroyWindow(panel);
    EXPECT_TRUE(exits.empty());
    // The hook holds a reference to the local vector, so it must be removed before the test
    // returns.
    plat::SetEndProcessHook(nullptr);
}

TEST_F(ShellTest, TreeNotificationsAndTimers)
{
    NMHDR header{listWnd, 3020, NM_DBLCLK};
    SendMessageA(listWnd, WM_NOTIFY, 3020, reinterpret_cast<LPARAM>(&header));
    // The header still says 3020 while wParam says 3021, and no route follows: the procedure goes
    // by wParam.
    SendMessageA(listWnd, WM_NOTIFY, 3021, reinterpret_cast<LPARAM>(&header));
    EXPECT_EQ(TakeRoutes(), Lines({"tree.OnNotify " + Hex(uintptr_t(listWnd)) + " " + std::to_string(NM_DBLCLK)}));
    list.tree = nullptr;
    SendMessageA(listWnd, WM_NOTIFY, 3020, reinterpret_cast<LPARAM>(&header));
    EXPECT_EQ(TakeRoutes(), Lines());

    int user = 0;
    // A minute is long enough that the timer should not fire by itself; the messages are sent by
    // hand. The callback raises the counter through its user pointer, so "timer 1" proves both a
    // single call and the right pointer.
    const UINT_PTR id = UITimerManager::Instance().AddTimer(
        60000, [](void *u) { Route("timer " + std::to_string(++*static_cast<int *>(u))); }, &user);
    SendMessageA(main, WM_TIMER, id, 0);
    // An id that no timer has is ignored.
    SendMessageA(main, WM_TIMER, id + 1000, 0);
    EXPECT_EQ(TakeRoutes(), Lines({"timer 1"}));
    UITimerManager::Instance().RemoveTimer(id);
    SendMessageA(main, WM_TIMER, id, 0);
    EXPECT_EQ(TakeRoutes(), Lines());
}

// Each class is created with WS_CAPTION asked for. The caption is two style bits, so the mask must
// come out as zero, and both clip styles must have been added.
TEST_F(ShellTest, NewWindowsLoseTheirCaption)
{
    for (const char *cls : {"KIVO", "Dialog", "DialogUpper", "ClipWnd"}) {
        HWND w = CreateWindowExA(0, cls, "", WS_POPUP | WS_CAPTION, 0, 0, 50, 50, main, nullptr, nullptr, nullptr);
        const DWORD style = DWORD(GetWindowLongA(w, GWL_STYLE));
        EXPECT_EQ(style & WS_CAPTION, 0u) << cls;
        EXPECT_EQ(style & (WS_CLIPCHILDREN | WS_CLIPSIBLINGS), DWORD(WS_CLIPCHILDREN | WS_CLIPSIBLINGS)) << cls;
        DestroyWindow(w);
    }
    DrainPosted();
}

} // namespace main_procedure_test
