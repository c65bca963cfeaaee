// The program's start: class registration stopping at the first failure,
// the centred main window with its icon, the main frame, the services and
// the command line's paths in order, and the end through WM_DESTROY of the
// main window.
#include "interface/shell_fixture.h"

#include "common/helper.h"
#include "common/ui_registry.h"
#include "interface/controls/image_button.h"
#include "interface/shell/program_services.h"
#include "interface/shell/start_paths.h"
#include "interface/shell/ui_shell.h"
#include "interface/shell/ui_timer_manager.h"
#include "interface/shell/win_main.h"
#include "interface/shell/window_classes.h"
#include "platform/system.h"
#include "support/test_support.h"

#include <QImage>

namespace win_main_test {

using namespace uitest;

namespace {

typedef std::vector<std::string> Lines;

// Only the address of this byte is used: it gives WinMain a non-null instance handle, and nothing
// reads the byte itself.
char g_resources;
HINSTANCE Instance()
{
    return reinterpret_cast<HINSTANCE>(&g_resources);
}

// Records the steps; once the services start, a UI timer runs and the
// main window is asked to close.
class StepServices : public ProgramServices {
public:
    std::unique_ptr<MainFrame> NewMainFrame() override
    {
        Route("NewMainFrame");
        return std::make_unique<FakeMainFrame>();
    }
    void InitConfigProperty() override
    {
        // The window's visibility is read at the moment of the call, so the recorded line shows
        // whether the main window was already on screen when configuration began.
        Route(std::string("InitConfigProperty shown=") + (IsWindowVisible(GetMainWindow()) ? "1" : "0"));
    }
    void CreateServiceSingletons() override { Route("CreateServiceSingletons"); }
    void StartServices() override
    {
        Route("StartServices");
        // This timer stays behind on purpose: the start test later expects a count of 0, which
        // only means something if a timer was running.
        UITimerManager::Instance().AddTimer(1000, [](void *) {}, nullptr);
        // The close is posted, not sent, so StartServices returns first and WinMain can still hand
        // out the start paths. The message waits in the queue until the loop takes it, which is
        // how WinMain comes to return in these tests.
        PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
    }
};

void UnregisterWindowClasses()
{
    // The results are ignored, since a name that is not registered at this point simply fails to
    // unregister.
    for (const WindowClassRow &row : kWindowClasses)
        UnregisterClassA(row.name, nullptr);
}

class UIWinMain : public ::testing::Test {
protected:
    // WinMain registers the window classes itself, so their names must be free beforehand. The
    // hook collects the exit code in place of ending the test process, and the two Take calls drop
    // routes and boxes left by earlier tests.
    void SetUp() override
    {
        SetProgramServices(&m_services);
        plat::SetEndProcessHook([this](int code) { m_exitCodes.push_back(code); });
        UnregisterWindowClasses();
        TakeRoutes();
        TakeShownBoxes();
    }
    // The services pointer and the hook both refer to this fixture, so they are cleared before it
    // goes. The main window is forgotten before it is destroyed, posted messages are drained so
    // that none reaches the next test, and the classes come back for tests that expect them.
    void TearDown() override
    {
        SetProgramServices(nullptr);
        plat::SetEndProcessHook(nullptr);
        if (HWND main = GetMainWindow()) {
            SetMainWindow(nullptr);
            DestroyWindow(main);
        }
        DrainPosted();
        ResetWindowClasses();
    }

    StepServices m_services;
    std::vector<int> m_exitCodes;
};

} // namespace

TEST(UIMainWindowPlace, CentredWithHalvesRoundedTowardZero)
{
    struct Case {
        int width, height, x, y;
    };
    // Each place is half the difference from 1024 x 768: 1280 gives 256 / 2 = 128, and 800 gives
    // -224 / 2 = -112. A width of 1023 gives -1 / 2, which is 0 here, where rounding down would
    // give -1.
    const Case cases[] = {
        {1280, 1024, 128, 128}, {800, 600, -112, -84}, {1023, 767, 0, 0},
        {1025, 769, 0, 0},      {1026, 770, 1, 1},     {1920, 1080, 448, 156},
    };
    for (const Case &c : cases) {
        const POINT at = MainWindowPlace(c.width, c.height);
        EXPECT_EQ(at.x, c.x) << c.width;
        EXPECT_EQ(at.y, c.y) << c.height;
    }
}

TEST_F(UIWinMain, TheFirstClassThatCannotBeRegisteredStopsTheProgram)
{
    // k counts from 1, so these are the table's first, fourth and eighth rows: both ends and one
    // in between.
    for (int k : {1, 4, 8}) {
        const WindowClassRow &row = kWindowClasses[k - 1];
        // Registering the name first makes WinMain's own registration of that class fail, while
        // the rows before it still succeed.
        WNDCLASSA taken{};
        taken.lpfnWndProc = DefWindowProcA;
        taken.lpszClassName = row.name;
        ASSERT_NE(RegisterClassA(&taken), 0);
        EXPECT_EQ(WinMain(Instance(), nullptr, nullptr, 0), 0);
        const std::vector<ShownBox> boxes = TakeShownBoxes();
        ASSERT_EQ(boxes.size(), 1u) << k;
        EXPECT_EQ(boxes[0].text, row.failureText);
        EXPECT_EQ(boxes[0].caption, "error");
        EXPECT_EQ(boxes[0].type, unsigned(MB_ICONINFORMATION));
        // No main window, no main frame, no services.
        EXPECT_EQ(GetMainWindow(), nullptr);
        EXPECT_EQ(GetMainFrame(), nullptr);
        EXPECT_EQ(TakeRoutes(), Lines());
        // This frees the name taken above and the classes WinMain registered before it stopped, so
        // the next round fails at its own row and not at an earlier one.
        UnregisterWindowClasses();
    }
    // The loop compares the box with the table itself, so this line pins one text literally.
    EXPECT_STREQ(kWindowClasses[7].failureText, "TimeWnd Regist Failed");
}

TEST_F(UIWinMain, StartsInOrderAndEndsInTheMainWindowsDestroy)
{
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    plat::win::RegisterProgramIcon(kProgramIconId, icon);
    // The command line's folder, taken by a play list's slot.
    kivotest::TempDir folder;
    SetStartPaths({folder.Path()});
    UIBinding openFolder = BindUISlot(UIMSG_OPEN_FOLDER, UISlot(std::function<void(UIFolderPathPtr)>(
                                                             [](UIFolderPathPtr path) {
                                                                 Route(std::string("open folder ") + path->path);
                                                             })));

    EXPECT_EQ(WinMain(Instance(), nullptr, nullptr, 0), 0);
    // The paths are global to the program, so they are emptied before another test's WinMain could
    // open this folder.
    SetStartPaths({});
    HWND main = GetMainWindow();
    ASSERT_NE(main, nullptr);
    Lines steps;
    for (const std::string &line : TakeRoutes()) {
        if (line != "frame.OnLayout") // each WM_SIZE of the main window
            steps.push_back(line);
    }
    // The order carries the meaning: the frame is created on the existing main window, the window
    // is visible before configuration is read, and the folder is opened only after the services
    // have started.
    EXPECT_EQ(steps, Lines({"NewMainFrame", "frame.Create " + Hex(uintptr_t(main)), "frame.slot_stopPlay 0",
                                   "InitConfigProperty shown=1", "CreateServiceSingletons", "StartServices",
                                   "open folder " + folder.Path()}));
    // WM_DESTROY stopped the timers and ended the process with 0; the main
    // frame went after the loop.
    EXPECT_EQ(m_exitCodes, std::vector<int>({0}));
    EXPECT_EQ(UITimerManager::Instance().Count(), 0u);
    EXPECT_EQ(GetMainFrame(), nullptr);
    EXPECT_TRUE(TakeShownBoxes().empty());

    RECT r{};
    GetWindowRect(main, &r);
    const POINT at = MainWindowPlace(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(r.left, at.x);
    EXPECT_EQ(r.top, at.y);
    EXPECT_EQ(r.right - r.left, kMainWindowWidth);
    EXPECT_EQ(r.bottom - r.top, kMainWindowHeight);
    // Message boxes centre on it.
    plat::ScreenRect boxes{};
    ASSERT_TRUE(CUiRegistry::Instance().MainWindowRect(boxes));
    EXPECT_EQ(std::vector<int>({boxes.left, boxes.top, boxes.right, boxes.bottom}),
              std::vector<int>({r.left, r.top, r.right, r.bottom}));
    char title[32] = {};
    GetWindowTextA(main, title, sizeof title);
    EXPECT_STREQ(title, "KIVOPlayer");
    const DWORD style = DWORD(GetWindowLongA(main, GWL_STYLE));
    // WS_CAPTION is in the mask but not in the expected value, so the test fails if the window
    // gains a title bar or border bits.
    EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN | WS_CLIPSIBLINGS),
              DWORD(WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS));
    EXPECT_EQ(DWORD(GetWindowLongA(main, GWL_EXSTYLE)) & (WS_EX_APPWINDOW | WS_EX_STATICEDGE),
              DWORD(WS_EX_APPWINDOW | WS_EX_STATICEDGE));
    // The big icon is the program's icon 101.
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(main, WM_SETICON, ICON_BIG, 0)),
              LoadIconA(Instance(), MAKEINTRESOURCEA(kProgramIconId)));
}

// A picture the program cannot read is told once its services run.
TEST_F(UIWinMain, AMissingPictureIsToldOnceTheProgramRuns)
{
    // The list of missing pictures outlives the buttons, so names from earlier tests would
    // otherwise come first in the message. It is emptied again at the end for the same reason.
    ImageButton::ForgetMissingPictures();
    kivotest::TempDir dir;
    {
        // The button is gone before WinMain runs, so the message must come from what the failed
        // load left behind.
        ImageButton gone;
        EXPECT_FALSE(gone.LoadPicture((dir.Path() + "/gone.png").c_str(), 0x323232));
    }
    EXPECT_EQ(WinMain(Instance(), nullptr, nullptr, 0), 0);
    const std::vector<ShownBox> boxes = TakeShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The first missing picture (then the log, when one is written).
    const std::string told = Helper::Instance().GetText("IDCS_PICTURES_MISSING") + "\n" + dir.Path() + "/gone.png";
    EXPECT_EQ(boxes[0].text.substr(0, told.size()), told);
    ImageButton::ForgetMissingPictures();
}

TEST_F(UIWinMain, AMainWindowThatCannotBeEndedKeepsTheLoopRunning)
{
    // WM_DESTROY of a window the layer no longer knows: nothing ends.
    ResetWindowClasses();
    // SetUp unregistered the classes, so this window can only be created after the reset above.
    // Destroying it leaves a stale handle, which is then set as the main window.
    HWND gone = CreateWindowExA(0, "KIVO", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    SetMainWindow(gone);
    plat::ScreenRect rect{};
    EXPECT_FALSE(CUiRegistry::Instance().MainWindowRect(rect));
    EXPECT_EQ(MainWndProc(gone, WM_DESTROY, 0, 0), 0);
    EXPECT_TRUE(m_exitCodes.empty());
    MSG msg;
    // Both ways out are checked: the end hook was not called, and no WM_QUIT waits in the queue
    // that would stop a message loop.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
    // The stale handle is cleared here so that TearDown does not try to destroy it again.
    SetMainWindow(nullptr);
    UnregisterWindowClasses();
}

TEST(UIWindowClasses, EachClassPaintsItsBackground)
{
    ResetWindowClasses();
    struct Case {
        const char *cls;
        COLORREF background;
    };
    // A COLORREF holds blue, green, red from the high byte down, so 0xD2BA40 is red 0x40, green
    // 0xBA, blue 0xD2. The greys read the same either way.
    const Case cases[] = {
        {"KIVO", 0x5A5A5A},        {"Dialog", 0x787878},     {"Video", 0x5A5A5A},   {"VideoSlider", 0x787878},
        {"DialogUpper", 0x787878}, {"CustButton", 0x787878}, {"ClipWnd", 0xD2BA40}, {"TimeWnd", 0x5A5A5A},
    };
    for (const Case &c : cases) {
        HWND w = CreateWindowExA(0, c.cls, "", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(w, nullptr) << c.cls;
        // The point is the middle of the 40 x 30 window, where only the class's background is
        // drawn.
        EXPECT_EQ(wintest::PixelAt(wintest::GrabWindow(w), 20, 15), c.background) << c.cls;
        DestroyWindow(w);
    }
    DrainPosted();
}

} // namespace win_main_test
