// Where the play window and the control bar stand in the program's main
// frame: at 1024 x 768, maximised and in full screen, with the time bar
// and zoom bar of their real heights beside them.
#include "interface/frame_fixture.h"

#include "interface/windows/main_frame.h"
#include "interface/shell/ui_shell.h"
#include "interface/windows/play_ctrl_bar.h"
#include "interface/windows/play_window.h"
#include "interface/windows/video_func_and_display_dlg.h"
#include "interface/windows/video_tool_bar.h"
#include "interface/windows/audio_volume_popup.h"
#include "platform/win/desktop.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"
#include "streamctrl/panes/playback_op_ctrl.h"
#include "streamctrl/players/app_play_and_display_stream_ctrl.h"

namespace play_window_layout_test {

namespace {

using namespace uitest;

// The real play window and control bar, stand-ins for the others (the time
// bar 120 high as the real one is).
class LayoutPanels : public FakePanels {
public:
    // Only the addresses of hub and display are taken here. Members are built in declaration
    // order, so both must stay declared above controller to exist before it and be destroyed after
    // it.
    LayoutPanels() : controller(&hub, &display) {}
    std::unique_ptr<PlayWindow> NewPlayWindow(MainWindowHost &host, HWND parent, HINSTANCE instance, int x, int y,
                                              int width, int height) override
    {
        auto play = std::make_unique<PlayWindow>(host, parent, instance, x, y, width, height,
                                                 PlayWindowServices{&controller, &hub, &display, &links});
        // A plain pointer is kept because ownership goes to the caller with the return. It is good
        // only while the caller keeps the window alive, and the window in turn holds pointers into
        // this object.
        realPlay = play.get();
        return play;
    }
    std::unique_ptr<PlayCtrlBar> NewCtrlBar(MainWindowHost &host, HWND parent, HINSTANCE instance, int x, int y,
                                            int width) override
    {
        auto ctrl = std::make_unique<PlayCtrlBar>(host, parent, instance, x, y, width);
        realCtrl = ctrl.get();
        return ctrl;
    }
    std::unique_ptr<PlayTimeCtrlDialog> NewTimeBar(MainWindowHost &host, HWND parent, HINSTANCE instance, int x, int y,
                                                   int width) override
    {
        std::unique_ptr<PlayTimeCtrlDialog> bar = FakePanels::NewTimeBar(host, parent, instance, x, y, width);
        bar->SetSize(width, 120);
        MoveWindow(bar->GetHwnd(), x, y, width, 120, TRUE);
        return bar;
    }

    CAppPlaybackStreamCtrl hub;
    CAppPlayAndDisplayStreamCtrl display;
    CPlaybackOPCtrl controller;
    PlaybackLinks links;
    PlayWindow *realPlay = nullptr;
    PlayCtrlBar *realCtrl = nullptr;
};

class PlayLayoutTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        frame = std::make_unique<MainFrame>(layout, links);
        SetMainFrame(frame.get());
        // The frame gets its window before Create, since the panel factories take a parent handle.
        // The tests use realPlay and realCtrl without a null check, so both factories must have
        // run by the end of SetUp.
        frame->SetHwnd(main);
        frame->Create();
        ShowWindow(main, SW_SHOWNORMAL);
        frame->OnLayout();
        Settle();
    }
    void TearDown() override
    {
        // The global pointer is cleared first so that it never refers to a destroyed frame. The
        // frame is then released here because layout, a member of this derived fixture, is
        // destroyed before the base fixture's own members.
        SetMainFrame(nullptr);
        frame.reset();
        VideoToolBar::Instance().Destroy();
        AudioVolumePopup::Instance().Destroy();
        FrameTest::TearDown();
    }
    // "x,y,w,h" of a panel's window in the main window.
    static std::string At(BaseItem *panel) { return PlaceInParent(panel->GetHwnd()); }
    // Top edge of the status strip in the main window's client coordinates, the same system the
    // expected panel places use. GetWindowRect answers in screen coordinates, hence the
    // conversion; x is irrelevant and left at 0.
    int StatusTop()
    {
        RECT r{};
        GetWindowRect(frame->GetWindows().statusStrip, &r);
        POINT p{0, r.top};
        ScreenToClient(main, &p);
        return int(p.y);
    }
    LayoutPanels layout;
};

TEST_F(PlayLayoutTest, At1024x768ThePanelsStandWhereTheLayoutPinsThem)
{
    layout.realCtrl->OnLayout();
    // The right edge is 282 + 742 = 1024, the full width. The bottom is 37 + 488 = 525, which
    // leaves 3 pixels before the control bar at 528.
    EXPECT_EQ(At(layout.realPlay), "282,37,742,488");
    // The video area is 2 smaller than the play window each way: 742 - 2 and 488 - 2.
    EXPECT_EQ(layout.realPlay->GetVideoArea()->GetSize().cx, 740);
    EXPECT_EQ(layout.realPlay->GetVideoArea()->GetSize().cy, 486);
    EXPECT_EQ(At(layout.realCtrl), "282,528,742,40");
    // The time bar (120) and zoom bar (35) below it, 2 apart, end above the
    // status strip.
    EXPECT_LE(528 + 40 + 2 + 120 + 2 + 35, StatusTop());
}

TEST_F(PlayLayoutTest, MaximisedTheyStayStackedAboveTheStatusStrip)
{
    frame->ToggleMaximize();
    frame->OnLayout();
    Settle();
    RECT desktop{};
    GetWindowRect(main, &desktop);
    // Expected places are worked out from the actual size, so the test suits any monitor. At 1920
    // x 1080 the play window is 1638 x 800, the control bar starts at 840 and the zoom bar ends at
    // 1039. A height of 768 gives back the 488 and 528 of the test above.
    const int width = int(desktop.right - desktop.left), height = int(desktop.bottom - desktop.top);
    EXPECT_EQ(At(layout.realPlay), "282,37," + std::to_string(width - 282) + "," + std::to_string(height - 280));
    EXPECT_EQ(At(layout.realCtrl),
              "282," + std::to_string(height - 280 + 40) + "," + std::to_string(width - 282) + ",40");
    EXPECT_LE(height - 280 + 40 + 40 + 2 + 120 + 2 + 35, StatusTop());
}

TEST_F(PlayLayoutTest, InFullScreenTheVideoAreaFillsTheScreen)
{
    layout.realPlay->ShowVideoArea(true);
    frame->SetFullScreen(true);
    Settle();
    RECT screen{};
    GetWindowRect(main, &screen);
    RECT video{};
    // Both rectangles are in screen coordinates, so they compare directly however deeply the video
    // area is nested.
    GetWindowRect(layout.realPlay->GetVideoArea()->GetHwnd(), &video);
    EXPECT_EQ(video.left, screen.left);
    EXPECT_EQ(video.top, screen.top);
    EXPECT_EQ(video.right - video.left, screen.right - screen.left);
    EXPECT_EQ(video.bottom - video.top, screen.bottom - screen.top);
    frame->SetFullScreen(false);
    Settle();
    // Leaving full screen must bring back exactly the 1024 x 768 places, so a size left over from
    // full screen fails here.
    EXPECT_EQ(At(layout.realPlay), "282,37,742,488");
    EXPECT_EQ(layout.realPlay->GetVideoArea()->GetSize().cx, 740);
}

} // namespace

} // namespace play_window_layout_test
