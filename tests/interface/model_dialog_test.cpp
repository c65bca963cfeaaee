// The modal dialogs: the frame centred on the owner, the title strip that
// moves them, the nested loops of a dialog and one opened over it (driven
// by synthetic input while the loops run), the value stack, and dialogs
// that end without their loop or never get a window.
#include "interface/shell_fixture.h"
#include "interface/dialog_script.h"

#include "common/helper.h"
#include "common/ui_registry.h"
#include "interface/controls/ctl_color.h"
#include "interface/dialogs/dialog_frame.h"
#include "interface/dialogs/dialog_opening.h"
#include "interface/controls/image_button.h"
#include "interface/windows/main_frame.h"
#include "interface/shell/window_classes.h"
#include "platform/paths.h"
#include "support/test_support.h"

#include <QImage>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <functional>

namespace model_dialog_test {

using wintest::PixelAt;
using wintest::TestWindow;
using uitest::Centre;
using uitest::Click;
using uitest::Script;
using uitest::Shown;

namespace {

constexpr COLORREF kStrip = 0x323232;
constexpr COLORREF kDialogColour = 0x787878;

// What the dialogs of a test heard, kept outside them: OpenDialog destroys
// them before the test looks.
struct Heard {
    std::vector<int> commands;
    int draws = 0;
    // What IsClosed said straight after WM_CLOSE was sent, while the dialog still existed. It
    // stays false for a base that is not a ModelDialog.
    bool closedInClose = false;
};

// A plain picture button 2002 (black on the dialog's colour) besides the
// frame; 2003 and 2004 close the dialog, and `onCommand` adds behaviour.
template <class Base> class Scripted : public Base {
public:
    // Takes the record first and hands the remaining arguments to the base, so one template serves
    // each constructor of both dialog kinds. The record must outlive the dialog.
    template <class... Args> explicit Scripted(Heard *heard, Args &&...args) : Base(args...), m_heard(heard) {}

    void InitControls() override
    {
        // The frame comes first, so its close button is the first entry of the button list and
        // 2002 the second.
        this->InitFrame();
        m_ok.Create(this->m_hwnd, this->m_instance, 2002, 20, 100, 80, 30, 22, 0);
        m_ok.LoadPicture(Picture().c_str(), kDialogColour);
        this->AddButton(&m_ok);
    }
    void OnCommand(HWND, int id, int) override
    {
        // Recorded before the handler runs: the handler may open another dialog and not return
        // until that one closes, and the test looks at the record meanwhile.
        m_heard->commands.push_back(id);
        if (onCommand)
            onCommand(id);
        if (id == 2003 || id == 2004) {
            // Sent and not posted, so the close has been handled by the time IsClosed is read on
            // the next lines. The object must therefore survive its own WM_CLOSE.
            SendMessageA(this->m_hwnd, WM_CLOSE, 0, 0);
            if constexpr (std::is_base_of_v<ModelDialog, Base>)
                m_heard->closedInClose = this->IsClosed();
        }
    }
    void OnDrawItem(const DRAWITEMSTRUCT *item) override
    {
        // Counts requests that reach the dialog, whether or not a button was drawn for them.
        ++m_heard->draws;
        Base::OnDrawItem(item);
    }
    ImageButton &Ok() { return m_ok; }
    const TextLabel &Strip() const { return this->m_titleStrip; }
    const TextLabel &Name() const { return this->m_titleLabel; }

    // A black PNG written once per run.
    static const std::string &Picture()
    {
        // Never deleted, so the folder object lasts as long as the process and the path stays good
        // for each test that loads it.
        static kivotest::TempDir *dir = new kivotest::TempDir;
        static const std::string path = [] {
            QImage black(20, 20, QImage::Format_ARGB32);
            black.fill(qRgb(0, 0, 0));
            const std::string file = dir->File("black.png");
            black.save(QString::fromStdString(file), "PNG");
            return file;
        }();
        return path;
    }

    // Runs after the id is recorded and before the dialog closes itself. Empty means no extra
    // behaviour.
    std::function<void(int)> onCommand;

private:
    Heard *m_heard;
    ImageButton m_ok;
};

typedef Scripted<ModelDialog> Lower;
typedef Scripted<ModelDialogUpper> Upper;

RECT PlaceOf(HWND hwnd)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

// Qt's window stands where the window's record says.
bool Settled(HWND hwnd)
{
    // Serves as a wait condition. A drag is worked out in global coordinates through Qt, which
    // would be off while Qt and the record disagree.
    const QPoint at = plat::win::WidgetOf(hwnd)->windowHandle()->mapToGlobal(QPoint(0, 0));
    const RECT r = PlaceOf(hwnd);
    return at == QPoint(r.left, r.top);
}

// Looks at the queue without removing the message, so asking does not change what a later loop
// will find.
bool QuitPending()
{
    MSG msg;
    return PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE);
}

// Gives each test a visible 1024x768 main window that logs its messages, and the brushes for the
// two colours. Teardown also checks that no test leaves a dialog current.
class UIModelDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window classes are set up by the first test alone. A test that unregisters one has
        // to put it back, or those after it would get no dialog windows.
        static bool registered = false;
        if (!registered)
            uitest::ResetWindowClasses();
        registered = true;
        // The fixture owns these brushes; the control colour code is lent them through the map.
        m_brushes = {{kStrip, CreateSolidBrush(kStrip)}, {kDialogColour, CreateSolidBrush(kDialogColour)}};
        SetCtlColorBrushes(m_brushes);
        m_main = wintest::Make(m_mainLog, WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768);
        SetMainWindow(m_main);
    }
    void TearDown() override
    {
        SetMainWindow(nullptr);
        SetMainFrame(nullptr);
        DestroyWindow(m_main);
        uitest::DrainPosted();
        // The map is taken away before the brushes are deleted, so no painting can pick up a dead
        // handle.
        SetCtlColorBrushes({});
        for (const auto &[colour, brush] : m_brushes)
            DeleteObject(brush);
        EXPECT_EQ(GetCurrentDialog(), nullptr);
        EXPECT_EQ(GetCurrentUpperDialog(), nullptr);
    }

    // Re-registers one of the dialog classes after a test took it away.
    static void RegisterAgain(const char *name)
    {
        // Takes the procedure and background from the same table the program uses, with a new
        // brush. A name that is in no row registers nothing.
        for (const WindowClassRow &row : kWindowClasses) {
            if (std::string(row.name) == name) {
                ASSERT_NE(RegisterWindowClass(nullptr, row.name, row.proc, CreateSolidBrush(row.background), 0), 0);
            }
        }
    }

    std::map<COLORREF, HBRUSH> m_brushes;
    TestWindow m_mainLog;
    HWND m_main = nullptr;
};

} // namespace

// Checks the centring sum by itself and then on a real dialog for each owner. The dialog is made
// hidden at (0, 0) with its owner disabled; InitControls gives it its place and its controls.
TEST_F(UIModelDialog, TheFrameIsCentredOnTheOwnerWithTitleStripNameAndCloseButton)
{
    struct Case {
        RECT owner; // left, top, right, bottom
        int width, height;
        POINT at;
    };
    // Owner size and dialog size are halved separately, each rounded down, and the difference is
    // added to the owner's corner. Width 601 in 1024 gives 512 - 300 = 212, where halving the
    // difference would give 211. In the last case 801 and 421 give 400 - 210 = 190, and -1000 +
    // 190 = -810.
    const Case cases[] = {
        {{0, 0, 1024, 768}, 600, 560, {212, 104}},
        {{0, 0, 1024, 768}, 601, 561, {212, 104}},
        {{0, 0, 1025, 769}, 600, 560, {212, 104}},
        {{0, 0, 1026, 770}, 600, 560, {213, 105}},
        {{-100, -50, 924, 718}, 420, 200, {202, 234}},
        {{-1000, -700, -199, -99}, 421, 201, {-810, -500}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.owner.left << "," << c.owner.top << " " << c.width << "x" << c.height);
        EXPECT_EQ(dialog_frame::CentreOn(c.owner, c.width, c.height).x, c.at.x);
        EXPECT_EQ(dialog_frame::CentreOn(c.owner, c.width, c.height).y, c.at.y);
        TestWindow ownerLog;
        HWND owner = wintest::Make(ownerLog, WS_POPUP | WS_VISIBLE, c.owner.left, c.owner.top,
                                   c.owner.right - c.owner.left, c.owner.bottom - c.owner.top);
        // If the owner did not get the place asked for, the positions expected below would mean
        // nothing.
        ASSERT_EQ(PlaceOf(owner).left, c.owner.left);
        Heard heard;
        {
            // The inner block ends the dialog before the owner is looked at again: its destructor
            // has to enable the owner although no loop ever ran.
            Lower dialog(&heard, owner, nullptr, c.width, c.height);
            const HWND hwnd = dialog.GetHwnd();
            ASSERT_TRUE(IsWindow(hwnd));
            EXPECT_FALSE(IsWindowVisible(hwnd));
            EXPECT_FALSE(IsWindowEnabled(owner));
            EXPECT_EQ(dialog.GetOwner(), owner);
            char title[16] = {};
            GetWindowTextA(hwnd, title, sizeof title);
            EXPECT_STREQ(title, " ");
            // The popup bit alone may be left of the three: no caption and not a child.
            EXPECT_EQ(DWORD(GetWindowLongA(hwnd, GWL_STYLE)) & (WS_POPUP | WS_CAPTION | WS_CHILD), WS_POPUP);
            EXPECT_EQ(DWORD(GetWindowLongA(hwnd, GWL_EXSTYLE)) & (WS_EX_APPWINDOW | WS_EX_STATICEDGE),
                      WS_EX_APPWINDOW | WS_EX_STATICEDGE);
            EXPECT_EQ(PlaceOf(hwnd).left, 0) << "made at (0, 0)";
            EXPECT_EQ(PlaceOf(hwnd).top, 0);
            dialog.InitControls();
            const RECT r = PlaceOf(hwnd);
            EXPECT_EQ(r.left, c.at.x);
            EXPECT_EQ(r.top, c.at.y);
            EXPECT_EQ(r.right - r.left, c.width);
            EXPECT_EQ(r.bottom - r.top, c.height);

            // The strip across the top, the name on it, the close button at
            // its right end.
            EXPECT_EQ(uitest::PlaceInParent(dialog.Strip().hwnd), "0,0," + std::to_string(c.width) + ",40");
            EXPECT_EQ(uitest::PlaceInParent(dialog.Name().hwnd), "5,5,50,30");
            char name[16] = {};
            GetWindowTextA(dialog.Name().hwnd, name, sizeof name);
            EXPECT_STREQ(name, "KIVO");
            EXPECT_EQ(GetWindowLongA(dialog.Strip().hwnd, GWL_ID), 10001);
            // The strip and the name on it share one id.
            EXPECT_EQ(GetWindowLongA(dialog.Name().hwnd, GWL_ID), 10001);
            // For width 600 the button starts at 575 and ends at 595, which leaves 5 pixels to the
            // right edge.
            EXPECT_EQ(uitest::PlaceInParent(dialog.GetCloseButton()->GetHwnd()),
                      std::to_string(c.width - 25) + ",10,20,20");
            EXPECT_EQ(GetWindowLongA(dialog.GetCloseButton()->GetHwnd(), GWL_ID), 2004);
            EXPECT_EQ(dialog.GetButtons().front(), dialog.GetCloseButton());
            // The close button from the frame and button 2002.
            EXPECT_EQ(dialog.GetButtons().size(), 2u);
            ASSERT_NE(dialog.GetCloseButton()->GetToolTipWindow(), nullptr);
            EXPECT_TRUE(dialog.GetCloseButton()->HasPicture()) << "./image/close.png";
        }
        EXPECT_TRUE(IsWindowEnabled(owner));
        DestroyWindow(owner);
    }
}

// The steps are queued first and run while OpenDialog is in its loop, each once its condition
// holds. They look at the painted strip, try three drags and then close the dialog, which lets
// OpenDialog return.
TEST_F(UIModelDialog, TheTitleStripIsDarkAndMovesTheDialogByItsTop35Pixels)
{
    Heard heard;
    Script script;
    HWND hwnd = nullptr;
    const std::string closePath = plat::ResolveDataPath("./image/close.png");
    script.Then("the dialog shown", [&] { return GetCurrentDialog() && Shown(GetCurrentDialog()->GetHwnd()); },
                [&] {
                    hwnd = GetCurrentDialog()->GetHwnd();
                    // The registry names the window while the dialog is open and goes back to 0
                    // once it has closed, as the end of the test checks.
                    EXPECT_EQ(CUiRegistry::Instance().Window(CUiRegistry::kModelDialog), UiWindowId(hwnd));
                    const QImage shot = wintest::GrabWindow(hwnd);
                    const int w = shot.width();
                    ASSERT_EQ(w, 600);
                    // Points near three corners of the strip and one in its middle. Row 39 is the
                    // strip's last and row 40 already shows the dialog's colour.
                    for (const QPoint p : {QPoint(1, 1), QPoint(w - 2, 39), QPoint(w / 2, 20), QPoint(w - 2, 1)})
                        EXPECT_EQ(PixelAt(shot, p.x(), p.y()), kStrip) << p.x() << "," << p.y();
                    EXPECT_EQ(PixelAt(shot, w / 2, 40), kDialogColour) << "the strip is 40 high";
                    // The close picture flattened over the strip, at (W - 25, 10).
                    QImage close(QString::fromStdString(closePath));
                    ASSERT_FALSE(close.isNull()) << closePath;
                    close = close.convertToFormat(QImage::Format_ARGB32);
                    int ink = 0, off = 0;
                    for (int y = 0; y < 20; ++y) {
                        for (int x = 0; x < 20; ++x) {
                            const QRgb p = close.pixel(x, y);
                            // Blends one channel over the strip's by the picture's alpha. With
                            // alpha 128, 255 over 50 gives (255 * 128 + 50 * 127) / 255 = 152,
                            // rounded down.
                            const auto over = [&](int c, int b) { return (c * qAlpha(p) + b * (255 - qAlpha(p))) / 255; };
                            const COLORREF want = RGB(BYTE(over(qRed(p), 0x32)), BYTE(over(qGreen(p), 0x32)),
                                                      BYTE(over(qBlue(p), 0x32)));
                            const COLORREF got = PixelAt(shot, w - 25 + x, 10 + y);
                            // Counts the pixels that differ from the strip. Without it a picture
                            // that is wholly transparent would pass the comparison too.
                            ink += got != kStrip;
                            // Rounding may differ by one where the picture is partly transparent.
                            const int slack = qAlpha(p) == 0 || qAlpha(p) == 255 ? 0 : 1;
                            // The shifts take the three colour channels one at a time, so a
                            // difference in one cannot be hidden by another.
                            for (int s : {0, 8, 16})
                                off += std::abs(int((got >> s) & 0xFF) - int((want >> s) & 0xFF)) > slack;
                        }
                    }
                    EXPECT_GT(ink, 10);
                    EXPECT_EQ(off, 0);
                });
    // A press at y 35 of the strip drags the dialog; at y 36 it does not.
    struct Drag {
        int y;
        bool moves;
    };
    for (const Drag d : {Drag{35, true}, Drag{36, false}, Drag{0, true}}) {
        // Qt learns of a move a little later than the window's record.
        script.Then("the window settled", [&hwnd] { return Settled(hwnd); }, [&hwnd, d] {
            // The step runs long after the loop that queued it, so d is captured by value. hwnd is
            // captured by reference because the first step fills it in.
            const RECT before = PlaceOf(hwnd);
            QWindow *window = plat::win::WidgetOf(hwnd)->windowHandle();
            // Start and end are kept in global coordinates, since the dialog moves under the
            // pointer. They are mapped back for each event, after any move the last one caused.
            const QPoint start = window->mapToGlobal(QPoint(200, d.y));
            const QPoint end = start + QPoint(30, 20);
            QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, window->mapFromGlobal(start));
            QTest::mouseMove(window, window->mapFromGlobal(end));
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, window->mapFromGlobal(end));
            const RECT after = PlaceOf(hwnd);
            // The pointer travels by (30, 20), and the dialog must follow by exactly that or stay
            // where it was.
            EXPECT_EQ(after.left - before.left, d.moves ? 30 : 0) << "pressed at y " << d.y;
            EXPECT_EQ(after.top - before.top, d.moves ? 20 : 0) << "pressed at y " << d.y;
        });
    }
    // (585, 20) is the middle of the close button, which covers x 575 to 595 and y 10 to 30.
    script.Then("closed", [&hwnd] { return Settled(hwnd); }, [&hwnd] { Click(hwnd, QPoint(600 - 25 + 10, 20)); });
    int setUps = 0;
    // The set-up returns nothing, which counts as agreeing to show the dialog; one that returns
    // false declines.
    EXPECT_TRUE(OpenDialog<Lower>([&setUps](Lower &) { ++setUps; }, &heard, 600, 560));
    EXPECT_EQ(setUps, 1);
    EXPECT_EQ(heard.commands, std::vector<int>({2004})) << "the close button";
    EXPECT_TRUE(heard.closedInClose);
    EXPECT_EQ(CUiRegistry::Instance().Window(CUiRegistry::kModelDialog), 0u);
}

// A picture that could not be read is told when a dialog opens, once a
// process: the next dialog says nothing of it.
TEST_F(UIModelDialog, AMissingPictureIsToldOnceWhenADialogOpens)
{
    // The list of missing pictures belongs to the process, so whatever earlier tests added has to
    // go first.
    ImageButton::ForgetMissingPictures();
    kivotest::TempDir dir;
    const std::string gone = dir.Path() + "/gone.png";
    {
        // The button has no window and is gone before the dialog opens; the failed load alone is
        // what gets remembered.
        ImageButton button;
        EXPECT_FALSE(button.LoadPicture(gone.c_str(), kStrip));
    }
    // Drops boxes shown by earlier code, so the count below is this test's own.
    uitest::TakeShownBoxes();
    Heard heard;
    // Declining avoids the modal loop, so no script is needed. The box comes up even though the
    // dialog is not shown.
    const auto notShown = [](Lower &) { return false; };
    EXPECT_FALSE(OpenDialog<Lower>(notShown, &heard, 600, 560));
    const std::vector<uitest::ShownBox> boxes = uitest::TakeShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The first missing picture (then where the log names them all).
    const std::string told = Helper::Instance().GetText("IDCS_PICTURES_MISSING") + "\n" + gone;
    // Compares the beginning alone, because the text goes on after the first path.
    EXPECT_EQ(boxes[0].text.substr(0, told.size()), told);
    EXPECT_FALSE(OpenDialog<Lower>(notShown, &heard, 600, 560));
    EXPECT_TRUE(uitest::TakeShownBoxes().empty()) << "told once";
    ImageButton::ForgetMissingPictures();
}

// Two loops run one inside the other: the lower dialog's button opens the upper dialog from its
// command handler, which does not return until the upper one closes. The script checks at each
// stage which windows are enabled and who hears the input.
TEST_F(UIModelDialog, AnUpperDialogTakesTheInputUntilItClosesThenTheLowerThenTheMain)
{
    MainFrame frame;
    // A made-up value that the dialog's window must carry, which shows that the instance was taken
    // from the main frame.
    frame.SetInstance(reinterpret_cast<HINSTANCE>(intptr_t(0x4000)));
    SetMainFrame(&frame);
    // Shows that timers of the disabled main window keep running while a dialog's loop does the
    // pumping.
    SetTimer(m_main, 77, 10, nullptr);
    Heard lowerHeard, upperHeard;
    Script script;
    Lower *lower = nullptr;
    HWND lowerWnd = nullptr, upperWnd = nullptr;
    int drawsBefore = 0;
    const auto mainHeard = [this](UINT message) { return m_mainLog.Count(message) > 0; };

    script.Then("the lower dialog shown", [] { return GetCurrentDialog() && Shown(GetCurrentDialog()->GetHwnd()); },
                [&] {
                    // The cast holds because this test opens the dialog as a Lower.
                    lower = static_cast<Lower *>(GetCurrentDialog());
                    lowerWnd = lower->GetHwnd();
                    char title[16] = {};
                    GetWindowTextA(lowerWnd, title, sizeof title);
                    // This constructor takes a size alone and uses the main window as owner; its
                    // title is "Dialog", while the one given an owner in the first test leaves a
                    // single space.
                    EXPECT_STREQ(title, "Dialog");
                    EXPECT_EQ(GetWindowLongPtrA(lowerWnd, GWLP_HINSTANCE), 0x4000);
                    EXPECT_EQ(lower->GetOwner(), m_main);
                    EXPECT_FALSE(IsWindowEnabled(m_main));
                    PostMessageA(m_main, WM_USER + 50, 0, 0);
                    // Opens the upper dialog inside the lower one's OnCommand. What it captures
                    // are locals of the test, which outlast both loops.
                    lower->onCommand = [&](int id) {
                        if (id == 2002)
                            OpenDialog<Upper>(NoDialogSetUp{}, &upperHeard, lowerWnd, nullptr, 420, 200);
                    };
                    Click(lower->Ok().GetHwnd(), Centre(lower->Ok().GetHwnd()));
                });
    script.Then("the upper dialog shown",
                [] { return GetCurrentUpperDialog() && Shown(GetCurrentUpperDialog()->GetHwnd()); }, [&] {
                    upperWnd = GetCurrentUpperDialog()->GetHwnd();
                    char title[16] = {};
                    GetWindowTextA(upperWnd, title, sizeof title);
                    EXPECT_STREQ(title, "DialogUpper");
                    EXPECT_EQ(GetCurrentDialog(), lower) << "the lower dialog stays current";
                    EXPECT_EQ(CUiRegistry::Instance().Window(CUiRegistry::kModelDialogUpper), UiWindowId(upperWnd));
                    EXPECT_FALSE(IsWindowEnabled(lowerWnd));
                    EXPECT_FALSE(IsWindowEnabled(m_main));
                    EXPECT_TRUE(mainHeard(WM_USER + 50)) << "the lower loop ran the main window's messages";
                    EXPECT_TRUE(mainHeard(WM_TIMER));
                    // Posted while the upper dialog is open, so its arrival proves that the inner
                    // loop also serves the main window. The message before it was posted with the
                    // lower dialog alone.
                    PostMessageA(m_main, WM_USER + 51, 0, 0);
                    // The lower dialog is disabled: its button hears nothing.
                    Click(lower->Ok().GetHwnd(), Centre(lower->Ok().GetHwnd()));
                    auto *upper = static_cast<Upper *>(GetCurrentUpperDialog());
                    Click(upper->Ok().GetHwnd(), Centre(upper->Ok().GetHwnd()));
                });
    // Waits for the upper button's command as well as the posted message, since the two may arrive
    // in either order.
    script.Then("the upper button heard", [&] { return !upperHeard.commands.empty() && mainHeard(WM_USER + 51); },
                [&] {
                    // Still the single command that opened the upper dialog: the click on the
                    // disabled lower button was lost.
                    EXPECT_EQ(lowerHeard.commands, std::vector<int>({2002}));
                    EXPECT_EQ(upperHeard.commands, std::vector<int>({2002}));
                    // The upper close button is a plain one its dialog draws.
                    auto *upper = GetCurrentUpperDialog();
                    // Painting can come later than the click, so the loop is pumped until the
                    // first draw request, for at most five seconds.
                    EXPECT_TRUE(wintest::PumpUntil([&] { return upperHeard.draws > 0; }, 5000));
                    Click(upper->GetCloseButton()->GetHwnd(), QPoint(10, 10));
                });
    // Waits for the window to be gone and also for the lower dialog to be enabled again, before
    // that one is given any more input.
    script.Then("the upper dialog gone", [&] { return !IsWindow(upperWnd) && IsWindowEnabled(lowerWnd); }, [&] {
        EXPECT_EQ(upperHeard.commands, std::vector<int>({2002, 2004}));
        EXPECT_EQ(GetCurrentUpperDialog(), nullptr);
        // The main window belongs to the lower dialog, so closing the upper one must not enable
        // it.
        EXPECT_FALSE(IsWindowEnabled(m_main));
        // Drawing requests reach the dialog until it is closed.
        QImage canvas(80, 30, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_BUTTON;
        item.CtlID = 2002;
        item.hwndItem = lower->Ok().GetHwnd();
        // Draws into the image, so the result can be read without waiting for a repaint. The DC is
        // deleted below, while the image still exists.
        item.hDC = plat::win::CreateImageDC(&canvas);
        item.rcItem = RECT{0, 0, 80, 30};
        drawsBefore = lowerHeard.draws;
        SendMessageA(lowerWnd, WM_DRAWITEM, 2002, reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(lowerHeard.draws, drawsBefore + 1);
        EXPECT_EQ(PixelAt(canvas, 40, 15), 0u) << "the black picture";
        // Sets the flag alone and does not end the loop, which shows that the draw request is held
        // back by the flag. It is cleared again so that the dialog can close the normal way.
        lower->SetClosed(true);
        canvas.fill(Qt::white);
        SendMessageA(lowerWnd, WM_DRAWITEM, 2002, reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(lowerHeard.draws, drawsBefore + 1) << "a closed dialog draws nothing";
        EXPECT_EQ(PixelAt(canvas, 40, 15), RGB(255, 255, 255));
        lower->SetClosed(false);
        DeleteDC(item.hDC);
        Click(lower->GetCloseButton()->GetHwnd(), QPoint(10, 10));
    });
    // Returns when the last step has closed the lower dialog; all the steps above ran inside this
    // call.
    EXPECT_TRUE(OpenDialog<Lower>(NoDialogSetUp{}, &lowerHeard, 600, 560));
    KillTimer(m_main, 77);
    EXPECT_EQ(lowerHeard.commands, std::vector<int>({2002, 2004}));
    EXPECT_TRUE(IsWindowEnabled(m_main));
    EXPECT_FALSE(IsWindow(lowerWnd));
    EXPECT_EQ(GetCurrentDialog(), nullptr);
    // A quit message left over would end the next loop to run, which in the program is its main
    // one.
    EXPECT_FALSE(QuitPending()) << "each quit ended its own loop";
}

// Each dialog has its own stack: the pushes alternate between the two, and the values must not
// mix.
TEST_F(UIModelDialog, ValuesComeBackLastInFirstOut)
{
    Heard heard;
    Lower lower(&heard, m_main, nullptr, 300, 200);
    Upper upper(&heard, lower.GetHwnd(), nullptr, 200, 100);
    for (int32_t v : {1, -2, 3}) {
        lower.PushInt(v);
        upper.PushInt(v * 10);
    }
    EXPECT_EQ(lower.PopInt(), 3);
    EXPECT_EQ(lower.PopInt(), -2);
    // A push between pops goes on top: 4 comes back before the 1 that was pushed first.
    lower.PushInt(4);
    EXPECT_EQ(lower.PopInt(), 4);
    EXPECT_EQ(lower.PopInt(), 1);
    EXPECT_EQ(upper.PopInt(), 30);
    EXPECT_EQ(upper.PopInt(), -20);
    EXPECT_EQ(upper.PopInt(), 10);
    // Collects the reports made from here on. An empty stack gives 0 and one report for each pop,
    // so two in all.
    wintest::ExpectReports reports;
    EXPECT_EQ(lower.PopInt(), 0) << "nothing pushed";
    EXPECT_EQ(upper.PopInt(), 0);
    EXPECT_EQ(reports.Texts().size(), 2u);
}

TEST_F(UIModelDialog, TheButtonListDrawsTheItemsButtonsAndForgetsOnRequest)
{
    Heard heard;
    Lower dialog(&heard, m_main, nullptr, 300, 200);
    dialog.InitControls();
    ImageButton &ok = dialog.Ok();
    QImage canvas(80, 30, QImage::Format_RGB32);
    DRAWITEMSTRUCT item{};
    item.hwndItem = ok.GetHwnd();
    item.hDC = plat::win::CreateImageDC(&canvas);
    item.rcItem = RECT{0, 0, 80, 30};
    // Whitens the canvas first, so a picture from the call before cannot count as drawn. The
    // qualified call goes past the override and its counter. The item carries no control id, so
    // the button must be found by its window.
    const auto drawn = [&] {
        canvas.fill(Qt::white);
        dialog.ModelDialog::OnDrawItem(&item);
        return PixelAt(canvas, 40, 15) == 0;
    };
    EXPECT_TRUE(drawn());
    // InitControls has already added this button. Adding it again makes a second entry, and
    // RemoveButton takes away one entry at a time.
    dialog.AddButton(&ok);
    dialog.RemoveButton(&ok);
    EXPECT_TRUE(drawn()) << "one of the two entries is left";
    dialog.RemoveButton(&ok);
    EXPECT_FALSE(drawn());
    dialog.AddButton(&ok);
    dialog.ClearButtons();
    EXPECT_FALSE(drawn());
    EXPECT_TRUE(dialog.GetButtons().empty());
    // The list merely refers to its buttons: clearing it leaves the button and its window as they
    // were.
    EXPECT_TRUE(IsWindow(ok.GetHwnd())) << "the buttons are not deleted";
    DeleteDC(item.hDC);
}

// Ends dialogs in three ways without the usual open and close: destroyed before any loop, declined
// by the set-up, and destroyed after a loop that already gave the owner back.
TEST_F(UIModelDialog, ADialogEndedWithoutItsLoopGivesEverythingBack)
{
    // Made current, framed and destroyed unshown, as an export with
    // nothing to export is.
    Heard heard;
    EXPECT_FALSE(QuitPending());
    auto lower = std::make_unique<Lower>(&heard, m_main, nullptr, 600, 560);
    const HWND lowerWnd = lower->GetHwnd();
    // Done by hand here, since OpenDialog is not used. The destructor is expected to clear it
    // again.
    SetCurrentDialog(lower.get());
    lower->InitControls();
    auto upper = std::make_unique<Upper>(&heard, lowerWnd, nullptr, 420, 200);
    const HWND upperWnd = upper->GetHwnd();
    SetCurrentUpperDialog(upper.get());
    upper->InitControls();
    EXPECT_FALSE(IsWindowEnabled(lowerWnd));
    // The upper dialog goes first, as in real use. It enables its own owner, the lower dialog, and
    // leaves the main window disabled until the lower one goes too.
    upper.reset();
    EXPECT_TRUE(IsWindowEnabled(lowerWnd));
    EXPECT_FALSE(IsWindow(upperWnd));
    EXPECT_EQ(GetCurrentUpperDialog(), nullptr);
    EXPECT_FALSE(IsWindowEnabled(m_main));
    lower.reset();
    EXPECT_TRUE(IsWindowEnabled(m_main));
    EXPECT_FALSE(IsWindow(lowerWnd));
    EXPECT_EQ(GetCurrentDialog(), nullptr);
    EXPECT_EQ(CUiRegistry::Instance().Window(CUiRegistry::kModelDialog), 0u);
    // No loop ran, so none had to be ended. A quit posted by the destructors would reach the
    // program's own loop instead.
    EXPECT_FALSE(QuitPending()) << "the program's loop would have ended";

    // Through the opener: a set-up that declines shows nothing; a quit that
    // was already due stays due.
    int setUps = 0;
    // Puts a quit in the queue beforehand, to show that opening and declining a dialog does not
    // swallow it.
    PostQuitMessage(0);
    EXPECT_FALSE(OpenDialog<Lower>(
        [&](Lower &d) {
            ++setUps;
            // By the time the set-up runs the dialog is already current but still hidden, so the
            // set-up can fill it in unseen.
            EXPECT_EQ(GetCurrentDialog(), &d);
            EXPECT_FALSE(IsWindowVisible(d.GetHwnd()));
            return false;
        },
        &heard, 600, 560));
    EXPECT_EQ(setUps, 1);
    EXPECT_TRUE(IsWindowEnabled(m_main));
    EXPECT_EQ(GetCurrentDialog(), nullptr);
    EXPECT_TRUE(QuitPending());
    MSG msg;
    // Takes the quit out of the queue, or the loop started below would end at once.
    PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    EXPECT_TRUE(heard.commands.empty());

    // Once its loop gave the owner back, the owner is no longer the
    // dialog's to enable: another dialog may hold it by then.
    {
        Lower ended(&heard, m_main, nullptr, 300, 200);
        ended.InitControls();
        Script script;
        script.Then("shown", [&] { return Shown(ended.GetHwnd()); },
                    [&] { PostMessageA(ended.GetHwnd(), WM_CLOSE, 0, 0); });
        ended.DoModal();
        EXPECT_TRUE(IsWindowEnabled(m_main));
        // Stands in for another dialog that has taken the same owner. The destructor of the ended
        // dialog must leave it disabled.
        EnableWindow(m_main, FALSE);
    }
    EXPECT_FALSE(IsWindowEnabled(m_main));
    EnableWindow(m_main, TRUE);
}

// With its class unregistered a dialog cannot create its window. The opener must then return
// false, skip the set-up and leave no dialog current, and the owner must not stay disabled.
TEST_F(UIModelDialog, ADialogWithoutAWindowIsAbandonedWithTheOwnerEnabled)
{
    Heard heard;
    for (const char *cls : {"Dialog", "DialogUpper"}) {
        SCOPED_TRACE(cls);
        ASSERT_TRUE(UnregisterClassA(cls, nullptr));
        int setUps = 0;
        // Takes either dialog type, so one counter serves both openers.
        const auto count = [&setUps](auto &) { ++setUps; };
        if (std::string(cls) == "Dialog") {
            EXPECT_FALSE(OpenDialog<Lower>(count, &heard, 600, 560));
            Lower direct(&heard, m_main, nullptr, 300, 200);
            EXPECT_EQ(direct.GetHwnd(), nullptr);
            EXPECT_TRUE(IsWindowEnabled(m_main));
            direct.DoModal(); // returns at once
        } else {
            EXPECT_FALSE(OpenDialog<Upper>(count, &heard, m_main, nullptr, 420, 200));
        }
        EXPECT_EQ(setUps, 0) << "no controls, no set-up, no loop";
        EXPECT_TRUE(IsWindowEnabled(m_main));
        EXPECT_EQ(GetCurrentDialog(), nullptr);
        EXPECT_EQ(GetCurrentUpperDialog(), nullptr);
        // SetUp registers the classes once a run, so the class has to be put back here for the
        // tests that follow.
        RegisterAgain(cls);
    }
}

} // namespace model_dialog_test
