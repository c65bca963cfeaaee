// The dialog procedures and those of the video area, the time bars'
// windows and the picture buttons.
#include "interface/shell_fixture.h"

#include "interface/controls/ctl_color.h"
#include "interface/dialogs/disk_dialog.h"
#include "interface/dialogs/select_playing_time.h"
#include "interface/dialogs/select_time.h"
#include "interface/dialogs/show_event_dialog.h"
#include "interface/dialogs/vedio_export_dialog.h"
#include "interface/fake_search_links.h"
#include "interface/shell/ui_shell.h"
#include "interface/shell/window_classes.h"

#include <functional>
#include <memory>
#include <vector>

namespace dialog_procedure_test {

using namespace uitest;

namespace {

// Each string is one call a fake has recorded, with its arguments. TakeRoutes hands the list over
// and starts a new one, so each comparison covers just the messages sent since the last.
typedef std::vector<std::string> Lines;

// The id goes both into the message's first parameter and into the structure, as Windows sends it.
// The rest of the structure stays zero, so it suits receivers that record the call and do not
// paint.
LRESULT DrawItem(HWND receiver, UINT id)
{
    DRAWITEMSTRUCT dis{};
    dis.CtlID = id;
    return SendMessageA(receiver, WM_DRAWITEM, id, reinterpret_cast<LPARAM>(&dis));
}

// A quit with code 0 was posted (what ends a dialog's loop).
bool QuitPosted()
{
    MSG msg;
    bool quit = false;
    // The loop empties the whole queue and dispatches what is not a quit, so windows still get
    // their posted messages. A quit found here is used up and cannot end a later loop.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            quit = msg.wParam == 0;
        else
            DispatchMessageA(&msg);
    }
    return quit;
}

// The two windows are real and get their procedure from their class name; the dialog objects
// behind them are fakes that record what reaches them. Tests send messages to the windows and read
// the routes.
class DialogTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        lowerWnd = CreateWindowExA(WS_EX_APPWINDOW, "Dialog", " ", WS_POPUP | WS_VISIBLE, 100, 100, 600, 560, main,
                                   nullptr, nullptr, nullptr);
        // The upper window is owned by the lower one, and Windows destroys owned windows with
        // their owner. That is why TearDown takes the upper one first and asks whether each still
        // exists.
        upperWnd = CreateWindowExA(WS_EX_APPWINDOW, "DialogUpper", "DialogUpper", WS_POPUP | WS_VISIBLE, 200, 150,
                                   420, 200, lowerWnd, nullptr, nullptr, nullptr);
        lower = std::make_unique<FakeDialog>(lowerWnd, true);
        upper = std::make_unique<FakeUpperDialog>(upperWnd);
        // The fakes become current only after both windows exist, so the messages sent while the
        // windows are created are not routed to them.
        SetCurrentDialog(lower.get());
        SetCurrentUpperDialog(upper.get());
    }
    void TearDown() override
    {
        // The current dialogs are cleared before the windows go, so that destroying the windows
        // calls neither fake. The fakes themselves live until the fixture ends.
        SetCurrentDialog(nullptr);
        SetCurrentUpperDialog(nullptr);
        if (IsWindow(upperWnd))
            DestroyWindow(upperWnd);
        if (IsWindow(lowerWnd))
            DestroyWindow(lowerWnd);
        // A test that closed a dialog without asking for its quit leaves one in the queue, which
        // would reach the next test on this thread.
        QuitPosted();
        ShellTest::TearDown();
    }

    HWND lowerWnd = nullptr, upperWnd = nullptr;
    std::unique_ptr<FakeDialog> lower;
    std::unique_ptr<FakeUpperDialog> upper;
};

} // namespace

TEST_F(DialogTest, DrawingOfTheDialogButtonsUntilTheDialogCloses)
{
    // 2000 and 2050 lie just outside the ids that are passed on and leave no route, while 2001 and
    // 2049 are the first and last tried that do.
    for (UINT id : {2000u, 2001u, 2049u, 2050u}) {
        EXPECT_EQ(DrawItem(lowerWnd, id), 0);
        DrawItem(upperWnd, id);
    }
    EXPECT_EQ(TakeRoutes(), Lines({"dialog.OnDrawItem 2001", "upper.OnDrawItem 2001", "dialog.OnDrawItem 2049",
                                   "upper.OnDrawItem 2049"}));
    // Once closed the lower dialog draws nothing; the upper one has no such flag.
    lower->SetClosed(true);
    DrawItem(lowerWnd, 2001);
    DrawItem(upperWnd, 2001);
    EXPECT_EQ(TakeRoutes(), Lines({"upper.OnDrawItem 2001"}));
    // The windows outlive their dialogs here: a draw message with no current dialog must pass
    // without a call.
    SetCurrentDialog(nullptr);
    SetCurrentUpperDialog(nullptr);
    DrawItem(lowerWnd, 2001);
    DrawItem(upperWnd, 2001);
    EXPECT_EQ(TakeRoutes(), Lines());
}

// SendMessage returns after the procedure has finished, so the flag and the window can be checked
// at once. The quit is posted, so it has to be fetched from the queue.
TEST_F(DialogTest, CloseSetsTheFlagDestroysTheWindowAndEndsTheLoop)
{
    EXPECT_EQ(SendMessageA(lowerWnd, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(lower->IsClosed());
    EXPECT_FALSE(IsWindow(lowerWnd));
    EXPECT_TRUE(QuitPosted());
}

// A fresh dialog given the command: whether its window went.
template <class Dialog> bool ClosedBy(std::unique_ptr<Dialog> dialog, int id)
{
    // The handle is read before the command, since the dialog may drop it on closing.
    const HWND window = dialog->GetHwnd();
    // A dialog that never got a window counts as not closed; otherwise a failed creation would
    // look like a window that went.
    if (!IsWindow(window))
        return false;
    dialog->OnCommand(nullptr, id, 0);
    const bool gone = !IsWindow(window);
    // The dialog is a by-value argument and is destroyed after this line, so the current pointer
    // is cleared while it still points to a living object.
    SetCurrentDialog(nullptr);
    return gone;
}

// Every close button of the dialogs with a title close, each on a fresh
// dialog: the window goes.
TEST_F(ShellTest, EachCloseButtonOfADialogClosesIt)
{
    FakeSearchLinks links(100, 1700000000);
    // Each entry builds its dialog inside the call, because a dialog is used up by its first close
    // button.
    const std::pair<const char *, std::function<bool(int)>> dialogs[] = {
        {"select time", [&](int id) { return ClosedBy(std::make_unique<SelectTime>(main, nullptr), id); }},
        {"select playing time",
         [&](int id) { return ClosedBy(std::make_unique<SelectPlayingTime>(nullptr, main, nullptr), id); }},
        {"event list", [&](int id) { return ClosedBy(std::make_unique<ShowEventDialog>(links), id); }},
        {"export", [&](int id) { return ClosedBy(std::make_unique<VedioExportDialog>(links), id); }},
        {"disk", [&](int id) { return ClosedBy(std::make_unique<DiskDialog>(), id); }},
    };
    // Row d belongs to dialogs[d]. The loop runs over the dialogs, so one added above needs its
    // row here at the same place, or the loop reads past the end.
    const std::vector<int> ids[] = {
        {SelectTime::kCloseId, SelectTime::kTitleCloseId},
        {SelectPlayingTime::kCloseId, SelectPlayingTime::kTitleCloseId},
        {ShowEventDialog::kTitleCloseId},
        {VedioExportDialog::kCloseId, VedioExportDialog::kTitleCloseId},
        {DiskDialog::kCloseId, DiskDialog::kTitleCloseId},
    };
    for (size_t d = 0; d < std::size(dialogs); ++d)
        for (int id : ids[d])
            EXPECT_TRUE(dialogs[d].second(id)) << dialogs[d].first << ", button " << id;
    DrainPosted();
    TakeRoutes();
}

TEST_F(DialogTest, TheUpperDialogClosesWithoutAFlag)
{
    SendMessageA(upperWnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(upperWnd));
    EXPECT_TRUE(QuitPosted());
    // The lower dialog is the owner of the window that closed, yet its flag must stay clear:
    // closing the upper one leaves it open.
    EXPECT_FALSE(lower->IsClosed());
}

TEST_F(DialogTest, CommandsAndContextMenusReachTheCurrentDialogs)
{
    // This is no real window. The fakes print the value, which shows that the control handle
    // arrives unchanged.
    const HWND control = reinterpret_cast<HWND>(0x4321);
    // The low word is the control id and the high word the notification code, so this arrives as
    // 2002 and 5.
    SendMessageA(lowerWnd, WM_COMMAND, MAKEWPARAM(2002, 5), reinterpret_cast<LPARAM>(control));
    SendMessageA(upperWnd, WM_COMMAND, MAKEWPARAM(2003, 0), reinterpret_cast<LPARAM>(control));
    SetExportDialogOpen(true);
    // While the export dialog is open, a command to the lower window is also handed on as a
    // time-line command. The upper window's 7102 makes a single call.
    SendMessageA(lowerWnd, WM_COMMAND, MAKEWPARAM(7101, 0), 0);
    SendMessageA(upperWnd, WM_COMMAND, MAKEWPARAM(7102, 0), 0);
    EXPECT_EQ(TakeRoutes(), Lines({"dialog.OnCommand 0x4321 2002 5", "upper.OnCommand 0x4321 2003 0",
                                   "dialog.OnCommand 0 7101 0", "dialog.OnTimeLineCommand 7101",
                                   "upper.OnCommand 0 7102 0"}));
    // Screen points may lie left of or above the primary screen.
    SendMessageA(lowerWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(lowerWnd), MAKELPARAM(WORD(-5), 30));
    SendMessageA(upperWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(upperWnd), MAKELPARAM(10, 20));
    EXPECT_EQ(TakeRoutes(), Lines({"dialog.OnContextMenu " + Hex(uintptr_t(lowerWnd)) + " -5 30",
                                   "upper.OnContextMenu " + Hex(uintptr_t(upperWnd)) + " 10 20"}));
    SetCurrentDialog(nullptr);
    SendMessageA(lowerWnd, WM_COMMAND, MAKEWPARAM(2002, 0), 0);
    SendMessageA(lowerWnd, WM_CONTEXTMENU, 0, 0);
    EXPECT_EQ(TakeRoutes(), Lines());
}

TEST_F(DialogTest, DialogsAreDraggedByTheirTop35Pixels)
{
    struct Case {
        HWND window;
        int y;
        LRESULT hit;
    };
    // The y values are screen points. The lower window starts at 100, so 135 is still caption and
    // 136 is not; the upper starts at 150, which moves the same edge to 185 and 186. The x of 300
    // lies inside both windows.
    const Case cases[] = {
        {lowerWnd, 100, HTCAPTION}, {lowerWnd, 135, HTCAPTION}, {lowerWnd, 136, HTCLIENT},
        {upperWnd, 185, HTCAPTION}, {upperWnd, 186, HTCLIENT},  {lowerWnd, 600, HTCLIENT},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SendMessageA(c.window, WM_NCHITTEST, 0, MAKELPARAM(300, c.y)), c.hit) << c.y;
}

TEST_F(DialogTest, TheDarkEditAndTheButtons)
{
    std::map<COLORREF, HBRUSH> brushes{{0x323232, reinterpret_cast<HBRUSH>(0x32)}};
    SetCtlColorBrushes(brushes);
    // Both controls are plain statics: the answer depends on the control's id, 10005 being
    // coloured and 10004 not, and not on its class.
    HWND edit = Child("static", lowerWnd, 10005), other = Child("static", lowerWnd, 10004);
    HDC dc = CreateCompatibleDC(nullptr);
    for (HWND dialog : {lowerWnd, upperWnd}) {
        SetTextColor(dc, 0x010101);
        SetBkColor(dc, 0x020202);
        EXPECT_EQ(SendMessageA(dialog, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit)),
                  0x32);
        EXPECT_EQ(SetTextColor(dc, 0), 0xC8C8C8u);
        EXPECT_EQ(SetBkColor(dc, 0), 0x323232u);
        EXPECT_EQ(SendMessageA(dialog, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(other)),
                  0);
        // The text colour was set to 0 by the read a few lines up, so 0 here shows that the second
        // control changed nothing.
        EXPECT_EQ(SetTextColor(dc, 0), 0u);
    }
    EXPECT_EQ(SendMessageA(lowerWnd, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc), 0), 0);
    DeleteDC(dc);
    SetCtlColorBrushes({});
}

TEST_F(ShellTest, TheVideoAreaSendsItsMouseInputToThePlayWindow)
{
    HWND video = Child("Video", playWnd, 0, 1, 1, 740, 486);
    // A button press is reported with the cursor's screen position and not with the 5 and 6 of the
    // message, so the expected text is built from the real cursor. The move does pass on 5 and 6.
    POINT cursor{};
    GetCursorPos(&cursor);
    const std::string v = Hex(uintptr_t(video));
    SendMessageA(video, WM_MOUSEMOVE, 0, MAKELPARAM(5, 6));
    SendMessageA(video, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    SendMessageA(video, WM_LBUTTONUP, 0, MAKELPARAM(5, 6));
    SendMessageA(video, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 6));
    SendMessageA(video, WM_RBUTTONUP, 0, MAKELPARAM(5, 6));
    EXPECT_EQ(TakeRoutes(),
              Lines({"play.OnVideoMouseMove 5 6",
                     "play.OnVideoButtonDown " + std::to_string(cursor.x) + " " + std::to_string(cursor.y),
                     "play.OnCommand " + v + " 0", "play.OnVideoDoubleClick " + v, "play.OnPaneContextMenu " + v}));
    // The second panel is the play window. With it missing, the five mouse messages must still be
    // answered with 0.
    frame.SetPanels(&list, nullptr, &ctrl, &time, &zoom);
    for (UINT m : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONUP})
        EXPECT_EQ(SendMessageA(video, m, 0, 0), 0);
    EXPECT_EQ(TakeRoutes(), Lines());
    DestroyWindow(video);
}

TEST_F(ShellTest, TimeLineClicksReachTheMainBarAndTheExportDialog)
{
    HWND row = Child("VideoSlider", viewerWnd, 0);
    HWND band = Child("ClipWnd", viewerWnd, 0);
    FakeDialog hooked(nullptr, true);
    const std::string r = Hex(uintptr_t(row)), b = Hex(uintptr_t(band));
    SendMessageA(row, WM_LBUTTONUP, 0, 0);
    SendMessageA(row, WM_RBUTTONUP, 0, 0);
    SendMessageA(band, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(TakeRoutes(), Lines({"viewer.OnClick " + r, "viewer.OnRightClick " + r, "viewer.OnClick " + b}));

    // A dialog with the time-line hook hears right clicks; with the export
    // dialog open, left clicks too, also while the main window is disabled.
    SetCurrentDialog(&hooked);
    SendMessageA(row, WM_RBUTTONUP, 0, 0);
    SendMessageA(row, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(TakeRoutes(), Lines({"viewer.OnRightClick " + r, "dialog.OnContextMenu " + r + " 0 0",
                                   "viewer.OnClick " + r}));
    SetExportDialogOpen(true);
    // Disabling a window stops user input but not SendMessage, so the clicks still arrive. The
    // row's click goes to the viewer and the dialog, whereas the band's now goes to the dialog
    // alone.
    EnableWindow(main, FALSE);
    SendMessageA(row, WM_LBUTTONUP, 0, 0);
    SendMessageA(band, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(TakeRoutes(), Lines({"viewer.OnClick " + r, "dialog.OnTimeLineClick " + r + " 0 0",
                                   "dialog.OnTimeLineClick " + b + " 0 0"}));
    EnableWindow(main, TRUE);

    // With neither a viewer nor a dialog left, clicks on both windows must find nobody and do no
    // harm.
    time.viewer = nullptr;
    SetCurrentDialog(nullptr);
    for (HWND w : {row, band}) {
        SendMessageA(w, WM_LBUTTONUP, 0, 0);
        SendMessageA(w, WM_RBUTTONUP, 0, 0);
    }
    EXPECT_EQ(TakeRoutes(), Lines());
    DestroyWindow(row);
    DestroyWindow(band);
}

TEST_F(ShellTest, TheTimeViewersCommandsReachTheTimeBar)
{
    // This window has the same class as the viewer's but is not the one the time bar holds, so its
    // command 6052 must not appear among the routes.
    HWND otherScale = Child("TimeWnd", timeWnd, 0);
    SendMessageA(viewerWnd, WM_COMMAND, 6051, 7);
    SendMessageA(otherScale, WM_COMMAND, 6052, 7);
    EXPECT_EQ(TakeRoutes(), Lines({"time.OnCommand 6051 7"}));
    DestroyWindow(otherScale);
}

TEST_F(ShellTest, ACustomButtonsWindowIsAnsweredByItsButton)
{
    auto button = std::make_unique<FakeButtonEx>();
    HWND hwnd = button->Create(main, nullptr, 1003, 10, 10, 20, 20, 22, 0);
    ASSERT_NE(hwnd, nullptr);
    // WM_USER is 1024, so the route shows message 1029. The 77 comes from the button, since the
    // stray window of the same class, which has no button, answers 0.
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 5, 9, 0), 77);
    EXPECT_EQ(TakeRoutes(), Lines({"button.WndProc 1029 9"}));
    HWND stray = Child("CustButton", main, 0);
    EXPECT_EQ(SendMessageA(stray, WM_USER + 5, 9, 0), 0);
    // The button's end destroys its window, and the messages of that destruction must not be
    // recorded as calls to the button.
    button.reset();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(TakeRoutes(), Lines());
    DestroyWindow(stray);
}

TEST_F(ShellTest, EveryProcedureThatColoursStaticsAnswersTheirBrush)
{
    SetCtlColorBrushes({{0x323232, reinterpret_cast<HBRUSH>(0x32)}});
    HWND video = Child("Video", playWnd, 0);
    HWND dialog = CreateWindowExA(0, "Dialog", " ", WS_POPUP, 0, 0, 100, 100, main, nullptr, nullptr, nullptr);
    HWND upper = CreateWindowExA(0, "DialogUpper", " ", WS_POPUP, 0, 0, 100, 100, main, nullptr, nullptr, nullptr);
    // Both controls are children of the main window, though the message goes to five different
    // receivers: the procedures judge the control handed to them, whoever its parent is.
    HWND strip = Child("static", main, 10001), plain = Child("static", main, 4);
    HDC dc = CreateCompatibleDC(nullptr);
    for (HWND receiver : {main, video, viewerWnd, dialog, upper}) {
        EXPECT_EQ(SendMessageA(receiver, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                               reinterpret_cast<LPARAM>(strip)),
                  0x32);
        // A time scale leaves the others to the default answer.
        const LRESULT none = receiver == viewerWnd ? DefWindowProcA(receiver, WM_CTLCOLORSTATIC,
                                                                    reinterpret_cast<WPARAM>(dc),
                                                                    reinterpret_cast<LPARAM>(plain))
                                                   : 0;
        EXPECT_EQ(SendMessageA(receiver, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                               reinterpret_cast<LPARAM>(plain)),
                  none);
    }
    // The default answer is shown to be other than 0; without that, the viewer's case above could
    // not be told from the receivers that answer 0.
    EXPECT_NE(DefWindowProcA(viewerWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                             reinterpret_cast<LPARAM>(plain)),
              0);
    EXPECT_EQ(SendMessageA(main, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(strip)), 0);
    DeleteDC(dc);
    SetCtlColorBrushes({});
    DestroyWindow(dialog);
    DestroyWindow(upper);
    DrainPosted();
}

} // namespace dialog_procedure_test
