// The pane grid with the real player interface and stream layer: a
// one-colour clip of a format-tool disk image played into one pane of the
// grid by the playback controller, on Qt's offscreen screens, shows on the
// pane and shows again after the video area is resized.
#include "interface/controls/ctl_color.h"
#include "interface/dialogs/snap_image_dlg.h"
#include "interface/shell/ui_shell.h"
#include "interface/ui_test_support.h"
#include "interface/windows/video_display_wnd_manager.h"
#include "streamctrl/display_support.h"
#include "streamctrl/export_rig.h"
#include "streamctrl/panes/playback_op_ctrl.h"
#include "streamctrl/sdk_support.h"
#include "support/frame_code.h"

#include <QCoreApplication>
#include <QImage>

namespace pane_grid_sdk_test {

namespace {

using namespace streamtest;
using wintest::GrabWindow;

const uint32_t kTen = 1709632800; // 2024-03-05 10:00:00 UTC
const char *const kChannel = "{A7C0DE00-0000-4000-8000-000000000057}";
const QRgb kColour = framecode::ParseColour("#2850C8");
constexpr COLORREF kStatic = 0x323232;

class PaneGridSdk : public ExportRig {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPlayer());
        for (const char *file : {"panes/playback_op_ctrl_base.cpp", "panes/playback_op_ctrl.cpp",
                                 "players/playback_stream_play.cpp"})
            ExpectChecksOf(asserts, file);
        uitest::ResetWindowClasses();
        m_brush = CreateSolidBrush(kStatic);
        SetCtlColorBrushes({{kStatic, m_brush}});
        m_top = CreateWindowExA(0, "KIVO", "host", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr,
                                nullptr);
        video = CreateWindowExA(0, "Video", "Video", WS_CHILD | WS_VISIBLE, 0, 0, 600, 400, m_top, nullptr, nullptr,
                                nullptr);
        ASSERT_NE(video, nullptr);
        area.SetHwnd(video);
        area.SetRect(0, 0, 600, 400);
    }
    void TearDown() override
    {
        pc.reset();
        ctrl.RemoveObserver(&displayEvents);
        ExportRig::TearDown();
        grid.DestroyPanes();
        DestroyWindow(m_top);
        SetCtlColorBrushes({});
        DeleteObject(m_brush);
    }
    void Pump() { PumpPlayWindow(reader, hub, displayEvents, m_acked); }
    // The colour the video area shows at a point, as a Qt colour.
    QRgb At(int x, int y)
    {
        const COLORREF c = wintest::PixelAt(GrabWindow(video), x, y);
        return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
    }
    bool ShowsColourAt(int x, int y) { return framecode::Near(At(x, y), kColour, 24); }
    // The centre of a pane's rectangle in the video area.
    QPoint Centre(int pane)
    {
        RECT r{};
        grid.GetPaneRect(pane, &r);
        return QPoint(r.left + r.right / 2, r.top + r.bottom / 2);
    }

    // Starts the clip in pane 2 and waits until the pane shows it.
    void PlayInPaneTwo()
    {
        Open("scenarios/pane_colour.json", {kChannel});
        ASSERT_FALSE(HasFailure());
        ctrl.SetFactory(&ctrlFactory);
        ctrl.AddObserver(&displayEvents);
        pc = std::make_unique<CPlaybackOPCtrl>(&hub, &ctrl);
        ASSERT_TRUE(pc->Init(video, &grid));
        pc->AttachEvents();
        ASSERT_EQ(grid.GetPaneCount(), 4);
        ASSERT_TRUE(pc->OpenChannelInPane(nodes[0], kTen, 0xFFFFFFFF, 2));
        ASSERT_TRUE(kivotest::WaitUntil(
            [&] {
                Pump();
                return ShowsColourAt(Centre(2).x(), Centre(2).y());
            },
            std::chrono::seconds(20), "the clip's colour at pane 2's centre"));
    }

    wintest::ExpectReports reports; // the stream layer's sink judges them
    CStreamCtrlConcreteFactory ctrlFactory{&hub};
    CAppPlayAndDisplayStreamCtrl ctrl;
    DisplayEvents displayEvents;
    HWND video = nullptr;
    BaseItem area;
    CVideoDisplayWndManager grid{&area};
    std::unique_ptr<CPlaybackOPCtrl> pc;

private:
    HWND m_top = nullptr;
    HBRUSH m_brush = nullptr;
    size_t m_acked = 0;
};

TEST_F(PaneGridSdk, APaneShowsItsClipAndShowsItAgainSoonAfterTheAreaIsResized)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    PlayInPaneTwo();
    ASSERT_FALSE(HasFailure());
    const QPoint before = Centre(2);
    ASSERT_EQ(before, QPoint(150, 300));
    EXPECT_EQ(wintest::PixelAt(GrabWindow(video), Centre(0).x(), Centre(0).y()), kStatic) << "pane 0 shows nothing";

    // A smaller area: the pane's window shows its own surface until its
    // player draws a picture of the window's new size.
    SetWindowPos(video, nullptr, 0, 0, 500, 300, SWP_NOZORDER);
    area.SetRect(0, 0, 500, 300);
    pc->ResizeAllPanes();
    const QPoint after = Centre(2);
    ASSERT_EQ(after, QPoint(125, 225));
    EXPECT_TRUE(kivotest::WaitUntil(
        [&] {
            Pump();
            return ShowsColourAt(after.x(), after.y());
        },
        std::chrono::milliseconds(500), "the clip's colour at the resized pane's centre"))
        << "it shows " << std::hex << At(after.x(), after.y());
    pc->CloseAllPanes();
}

// The display controller of the rig, where the program has its singleton.
class RigSnapLinks : public SnapLinks {
public:
    explicit RigSnapLinks(CAppPlayAndDisplayStreamCtrl &ctrl) : m_ctrl(ctrl) {}
    void AddDecodedFrameObserver(uint32_t handle, CDecodedFrameObserver *o) override
    {
        m_ctrl.AddDecodedFrameObserver(handle, o);
    }
    void RemoveDecodedFrameObserver(uint32_t handle, CDecodedFrameObserver *o) override
    {
        m_ctrl.RemoveDecodedFrameObserver(handle, o);
    }

private:
    CAppPlayAndDisplayStreamCtrl &m_ctrl;
};

TEST_F(PaneGridSdk, ASnapshotOfAPausedPaneArrivesAtOnceAndShowsItsPicture)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    PlayInPaneTwo();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(pc->Pause());
    channel_play_record pane;
    ASSERT_TRUE(pc->GetPaneRecord(2, &pane));

    SetMainWindow(GetParent(video));
    RigSnapLinks links(ctrl);
    {
        SnapImageDlg dialog(GetParent(video), nullptr, links);
        SetCurrentDialog(&dialog);
        dialog.InitControls();
        dialog.SetFolder(tmp.Path());
        dialog.Observe(pane.playHandle, 0);
        // Paused: no further picture is drawn, the last one comes at once.
        EXPECT_TRUE(kivotest::WaitUntil(
            [&] {
                uitest::DrainPosted();
                return dialog.GetPreview() != nullptr;
            },
            std::chrono::seconds(2), "the paused pane's picture"));
        ASSERT_EQ(dialog.SaveBitmap(), SnapImageDlg::SaveResult::Saved);
        const QImage saved(QString::fromStdString(dialog.GetSavedPath()));
        ASSERT_FALSE(saved.isNull());
        EXPECT_EQ(saved.size(), QSize(176, 144));
        EXPECT_TRUE(framecode::Near(saved.pixel(88, 72), kColour, 24)) << std::hex << saved.pixel(88, 72);
    }
    SetMainWindow(nullptr);
    pc->CloseAllPanes();
}

} // namespace

} // namespace pane_grid_sdk_test
