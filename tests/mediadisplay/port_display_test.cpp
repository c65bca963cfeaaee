// A port in its own window through the video play manager: windows of no
// size, format changes, overlays on the caller's thread, the zoomed
// letterbox, wrong port numbers and the play controls' delivery.
#include "mediadisplay/display_fixture.h"

#include "mediaplay/display/video_play_manager.h"
#include "mediaplay/media_info.h"
#include "mediaplay/play/play_ctrl_manager.h"
#include "support/test_support.h"

#include <QWidget>

#include <string>
#include <vector>

namespace port_display_test {

using namespace displaytest;

namespace {

// The wrong-port tests use kPort + 1, a number no display is opened for here.
constexpr int kPort = 5;

// The grab is converted to RGB32 so that pixel() gives 0xFF as alpha, and the result can be
// compared directly with constants such as 0xFFFF0000.
QImage Shown(HWND hwnd)
{
    return plat::win::WidgetOf(hwnd)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class PortDisplayTest : public ::testing::Test {
protected:
    // The port is stopped while its window still exists, so nothing can be drawing into the window
    // when it is destroyed. The handle stays null if a test never got as far as making one.
    void TearDown() override
    {
        m_manager.StopAll();
        if (m_hwnd)
            DestroyWindow(m_hwnd);
    }

    // A window of the size played by kPort.
    void Open(int width, int height)
    {
        m_hwnd = wintest::Make(m_tw, WS_POPUP | WS_VISIBLE, 0, 0, width, height);
        ASSERT_TRUE(m_hwnd);
        // Playing starts only once the monitor enumeration has answered true, and messages are
        // pumped while waiting for that.
        ASSERT_TRUE(wintest::PumpUntil([&] { return m_manager.Display().EnumMonitors(); }));
        ASSERT_TRUE(m_manager.Play(kPort, m_hwnd));
    }
    // Runs op on the display that belongs to kPort. The op passes a port number of its own as
    // well, which is how a test can send a wrong number to the right display.
    template <class Op>
    bool On(Op op)
    {
        return m_manager.WithDisplay(kPort, op);
    }
    // Hands the picture to the port's display and waits until the drawing
    // threads have drawn it.
    bool Give(_decoded_picture *picture)
    {
        // Drawing happens on pool threads, so the answer only tells whether the picture was taken.
        // Waiting for the idle pool lets the test read m_log and the window afterwards. The caller
        // keeps its own reference and has to release it.
        const bool taken = m_manager.InputPicture(kPort, picture);
        EXPECT_TRUE(wintest::PumpUntil([&] { return m_manager.DrawPool().Idle(); })) << "the draw";
        return taken;
    }
    // Counts draws and the callbacks' order.
    void Watch()
    {
        // The callbacks are static functions, so the fixture travels as the user pointer and is
        // cast back in them.
        On([&](CPortDisplay &d) { return d.SetDrawFun(kPort, &Drawn, this); });
        On([&](CPortDisplay &d) { return d.SetResolutionChangeCBFun(kPort, &Changed, this); });
    }
    static void Drawn(int, HDC, void *user) { static_cast<PortDisplayTest *>(user)->m_log.push_back('D'); }
    static void Changed(int, void *user) { static_cast<PortDisplayTest *>(user)->m_log.push_back('R'); }
    std::string Picture(const char *name, int width, int height, QRgb colour)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(colour);
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }

    CVideoPlayManager m_manager;
    wintest::TestWindow m_tw;
    HWND m_hwnd = nullptr;
    // One letter per callback in order of arrival, D for a draw and R for a format change, so a
    // single string comparison checks both count and order.
    std::string m_log;
    kivotest::TempDir m_dir;
};

} // namespace

TEST_F(PortDisplayTest, AWindowOfNoSizeKeepsPicturesUntilItIsResized)
{
    Open(0, 0);
    Watch();
    _decoded_picture *picture = FlatYuy2(16, 8, 81, 90, 240);
    EXPECT_TRUE(Give(picture)); // kept, not drawn
    EXPECT_EQ(m_log, "");
    _decoded_picture *got = m_manager.GetPortPicture(kPort);
    EXPECT_EQ(got, picture);
    // The count is traced through to the end of the test: releasing got leaves 3, and removing the
    // display gives up its two, which leaves the caller's 1.
    EXPECT_EQ(picture->refCount, 4); // ours, the display's as handed over and as drawn, the caller's
    ReleasePicture(got);

    MoveWindow(m_hwnd, 0, 0, 160, 120, TRUE);
    // The display learns its new size from this call, made after the window itself has been
    // resized.
    ASSERT_TRUE(On([](CPortDisplay &d) { return d.Resize(kPort, 160, 120); }));
    EXPECT_EQ(m_log, ""); // a resize does not draw
    ASSERT_TRUE(On([](CPortDisplay &d) { return d.RefreshPlay(kPort); }));
    // The format change was not announced when the picture came in, as the empty log above shows.
    // It is held back until the first real draw and comes just before it.
    EXPECT_EQ(m_log, "RD");
    const QImage shown = Shown(m_hwnd);
    EXPECT_NE(shown.pixel(80, 60), kBackgroundPixel);
    // The 2:1 picture covers a 4:3 window without bars, because no proportions have been set.
    // Being of one colour, it must look the same in the corner as in the centre.
    EXPECT_EQ(shown.pixel(80, 60), Shown(m_hwnd).pixel(0, 0)); // filled

    EXPECT_TRUE(m_manager.RemoveDisplay(kPort));
    // The first call took the display away, so a second one finds nothing to remove and answers
    // false.
    EXPECT_FALSE(m_manager.RemoveDisplay(kPort));
    EXPECT_EQ(picture->refCount, 1);
    ReleasePicture(picture);
}

TEST_F(PortDisplayTest, ResolutionChangeComesBeforeTheFirstDrawOfEachFormat)
{
    Open(64, 32);
    Watch();
    // Three bytes for each pixel of a 32 x 8 picture, 768 in all.
    const std::string rgb(32 * 8 * 3, '\x40');
    _decoded_picture *pictures[] = {FlatYuy2(16, 8, 81, 90, 240), FlatYuy2(16, 8, 41, 240, 110),
                                    FlatYuy2(32, 8, 81, 90, 240), MakePicture(32, 8, 0, rgb),
                                    MakePicture(32, 8, 0, rgb)};
    for (_decoded_picture *p : pictures) {
        EXPECT_TRUE(Give(p));
        ReleasePicture(p);
    }
    // Picture by picture: the first gives RD, the second differs only in colour and gives D, the
    // third is wider and gives RD, the fourth has the same size in another pixel format and gives
    // RD, the fifth repeats it and gives D.
    EXPECT_EQ(m_log, "RDDRDRDD");
    int width = 0, height = 0;
    EXPECT_TRUE(On([&](CPortDisplay &d) { return d.GetPictureSize(kPort, &width, &height); }));
    // The size is that of the last picture, not the 64 x 32 of the window.
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 8);
}

TEST_F(PortDisplayTest, OverlaysOnAWindowOfNoSize)
{
    const std::string red = Picture("red.png", 20, 10, 0xFFFF0000);
    const std::string blue = Picture("blue.png", 20, 10, 0xFF0000FF);
    // Registered before any port plays, and under an identifier that the ports later use to show
    // it.
    m_manager.Display().SetStatePicture(0x100, red.c_str());
    Open(0, 0);
    Watch();
    {
        wintest::ExpectReports reports;
        EXPECT_FALSE(On([](CPortDisplay &d) { return d.ShowStatePicture(kPort, 0x200); })); // not registered
        EXPECT_EQ(reports.Texts().size(), 1u);
        // A second registration keeps the first path.
        EXPECT_TRUE(On([&](CPortDisplay &d) { return d.SetStatePicture(0x100, blue.c_str()); }));
        // The repeated registration answers true but is still reported, which makes the second
        // report. That the red path was kept shows further down, where no blue pixel appears.
        EXPECT_EQ(reports.Texts().size(), 2u);
    }
    // The two kinds of overlay differ without a size: the state picture is dropped and has to be
    // shown again after the resize, while the text is stored and appears with the next draw. Both
    // calls answer false, so the answer alone does not tell them apart.
    EXPECT_FALSE(On([](CPortDisplay &d) { return d.ShowStatePicture(kPort, 0x100); })); // no size: not set
    EXPECT_FALSE(On([](CPortDisplay &d) { return d.ShowTopLeftText(kPort, "Ab", false); })); // set, false
    EXPECT_EQ(m_log, "");

    MoveWindow(m_hwnd, 0, 0, 160, 120, TRUE);
    On([](CPortDisplay &d) { return d.Resize(kPort, 160, 120); });
    EXPECT_TRUE(On([](CPortDisplay &d) { return d.ShowMiddleText(kPort, "ignored"); })); // only a redraw
    // No R, because no picture has been given and so there is no format to announce.
    EXPECT_EQ(m_log, "D");
    QImage shown = Shown(m_hwnd);
    EXPECT_FALSE(AllOf(shown, QRect(5, 5, 20, 20), kBackgroundPixel)); // the text
    EXPECT_FALSE(AnyOf(shown, QRect(0, 0, 160, 120), 0xFFFF0000));     // no state picture

    EXPECT_TRUE(On([](CPortDisplay &d) { return d.ShowStatePicture(kPort, 0x100); }));
    shown = Shown(m_hwnd);
    // Slot 1's picture at the right: its left edge 160 - (20 + 25), top 30.
    EXPECT_TRUE(AllOf(shown, QRect(115, 30, 20, 10), 0xFFFF0000));
    EXPECT_FALSE(AnyOf(shown, QRect(0, 0, 160, 120), 0xFF0000FF));
    // Column 114 is the one just left of the picture, in a row that the picture covers (30 to 39).
    EXPECT_EQ(shown.pixel(114, 35), kBackgroundPixel);
    EXPECT_TRUE(On([](CPortDisplay &d) { return d.HideStatePicture(kPort, 0x100); }));
    EXPECT_FALSE(AnyOf(Shown(m_hwnd), QRect(0, 0, 160, 120), 0xFFFF0000));

    // An empty text removes it and answers false.
    EXPECT_FALSE(On([](CPortDisplay &d) { return d.ShowTopLeftText(kPort, "", false); }));
    // The state picture was hidden before, so with the text gone the whole window is background.
    EXPECT_TRUE(AllOf(Shown(m_hwnd), QRect(0, 0, 160, 120), kBackgroundPixel));
}

TEST_F(PortDisplayTest, AnotherPortNumberIsReportedAndTheCallGoesOn)
{
    Open(64, 32);
    int64_t time = 0;
    EXPECT_FALSE(On([&](CPortDisplay &d) { return d.GetPlayFrameTime(kPort, &time); })); // no picture yet
    {
        wintest::ExpectReports reports;
        // The wrong number is reported once, yet the callback is installed on the display that was
        // reached. The D logged for the picture below proves it.
        EXPECT_TRUE(On([&](CPortDisplay &d) { return d.SetDrawFun(kPort + 1, &Drawn, this); }));
        EXPECT_EQ(reports.Texts().size(), 1u);
    }
    _decoded_picture *picture = FlatYuy2(16, 8, 81, 90, 240);
    // The value needs more than 32 bits, so it would not survive a narrower type on its way back.
    picture->reportedTime = 133'000'000'000'000'000ull;
    Give(picture);
    ReleasePicture(picture);
    EXPECT_EQ(m_log, "D");
    EXPECT_TRUE(On([&](CPortDisplay &d) { return d.GetPlayFrameTime(kPort, &time); }));
    EXPECT_EQ(time, 133'000'000'000'000'000ll);
    // Operations no single window supports.
    EXPECT_FALSE(On([](CPortDisplay &d) { return d.Reserved21(kPort, 0, 0); }));
    EXPECT_FALSE(On([](CPortDisplay &d) { return d.Reserved22(kPort, 0, 0); }));
    EXPECT_FALSE(On([&](CPortDisplay &d) { return d.AddRenderWndToPort(kPort, m_hwnd); }));
    EXPECT_FALSE(On([&](CPortDisplay &d) { return d.RemoveRenderWndToPort(kPort, m_hwnd); }));
}

TEST_F(PortDisplayTest, KeptProportionsFollowTheZoomedPart)
{
    Open(400, 300);
    _decoded_picture *picture = FlatYuy2(704, 576, 81, 90, 240);
    Give(picture);
    ReleasePicture(picture);
    On([](CPortDisplay &d) { return d.SetAspectRatio(kPort, 1, 1); });
    // Checks both edges of the picture in the middle row for bars of equal width: with left = 17
    // it must cover columns 17 to 382 of 400.
    auto bars = [&](int left) {
        const QImage shown = Shown(m_hwnd);
        EXPECT_EQ(shown.pixel(left - 1, 150), kBackgroundPixel) << left;
        EXPECT_NE(shown.pixel(left, 150), kBackgroundPixel) << left;
        EXPECT_NE(shown.pixel(399 - left, 150), kBackgroundPixel) << left;
        EXPECT_EQ(shown.pixel(400 - left, 150), kBackgroundPixel) << left;
    };
    // At the full height of 300 the picture is 300 x 704 / 576 = 366.7 wide, which leaves 16.7 on
    // each side.
    bars(17);
    const RECT square{100, 100, 400, 400};
    EXPECT_TRUE(m_manager.SetDisplayRegion(kPort, 0, &square, nullptr, TRUE));
    // The square part is 300 wide at the full height, leaving 50 on each side. No new picture is
    // given, so the one already held is placed anew.
    bars(50);
    EXPECT_TRUE(m_manager.SetDisplayRegion(kPort, 0, &square, nullptr, FALSE)); // the whole picture again
    bars(17);
    {
        // Here the manager itself looks up the port, so a wrong number makes the calls fail, with
        // one report each, instead of going on as calls on a display do.
        wintest::ExpectReports reports;
        EXPECT_FALSE(m_manager.SetDisplayRegion(kPort + 1, 0, &square, nullptr, TRUE));
        EXPECT_EQ(m_manager.GetPortPicture(kPort + 1), nullptr);
        EXPECT_EQ(reports.Texts().size(), 2u);
    }
}

TEST_F(PortDisplayTest, PlayControlsDeliverPicturesToThePortsDisplay)
{
    Open(64, 32);
    CPlayCtrlManager controls(&m_manager, nullptr);
    ASSERT_TRUE(controls.OpenPlayCtrl(kPort, STREAM_MODE_FILE));
    _decoded_picture *picture = FlatYuy2(16, 8, 81, 90, 240);
    // The delivery uses up one reference, so a second is added first. The test's own stays valid
    // for the comparison and is released at the end.
    AddRefPicture(picture);
    controls.DeliverPicture(kPort, picture); // takes one reference
    _decoded_picture *shown = m_manager.GetPortPicture(kPort);
    EXPECT_EQ(shown, picture);
    // A failed EXPECT does not end the test, so a null picture has to be kept from the release.
    if (shown)
        ReleasePicture(shown);
    controls.StopAll();
    ReleasePicture(picture);
}

TEST_F(PortDisplayTest, TinyAndNegativeSizesDrawNothingOrOnePixel)
{
    Open(64, 32);
    Watch();
    _decoded_picture *picture = FlatYuy2(16, 8, 81, 90, 240);
    Give(picture);
    ReleasePicture(picture);
    // Each size has a side that is zero or negative. Neither the refresh nor the new proportions
    // may draw then, so the log keeps the RD of the picture given before.
    for (auto size : {std::pair{10, 0}, {-4, 10}, {10, -4}, {0, 10}}) {
        const int width = size.first, height = size.second;
        ASSERT_TRUE(On([&](CPortDisplay &d) { return d.Resize(kPort, width, height); }));
        EXPECT_FALSE(On([](CPortDisplay &d) { return d.RefreshPlay(kPort); })) << width << "x" << height;
        On([](CPortDisplay &d) { return d.SetAspectRatio(kPort, 4, 3); });
    }
    EXPECT_EQ(m_log, "RD");
    // With no width, a text is set at once and shown at the next draw.
    EXPECT_FALSE(On([](CPortDisplay &d) { return d.ShowTopLeftText(kPort, "Ab", false); }));
    // Grids and rectangles are only stored.
    const uint32_t bits[1] = {1};
    const roi_rect_record roi{};
    EXPECT_TRUE(On([&](CPortDisplay &d) { return d.ShowMotionRect(kPort, 1, 1, bits); }));
    EXPECT_TRUE(On([&](CPortDisplay &d) { return d.ShowROIRect(kPort, &roi); }));
    EXPECT_EQ(m_log, "RD");
    ASSERT_TRUE(On([&](CPortDisplay &d) { return d.Resize(kPort, 64, 32); }));
    EXPECT_TRUE(On([](CPortDisplay &d) { return d.RefreshPlay(kPort); }));
    EXPECT_TRUE(AnyOf(Shown(m_hwnd), QRect(5, 5, 30, 20), 0xFFFFFFFF)); // the text's white outline
    // One pixel is the smallest size that still draws.
    ASSERT_TRUE(On([&](CPortDisplay &d) { return d.Resize(kPort, 1, 1); }));
    EXPECT_TRUE(On([](CPortDisplay &d) { return d.RefreshPlay(kPort); }));
    On([](CPortDisplay &d) { return d.SetAspectRatio(kPort, 1, 1); });
    // The three added draws are the refresh at 64 x 32, the refresh at 1 x 1 and the change of
    // proportions. The format stayed the same, so there is no second R.
    EXPECT_EQ(m_log, "RDDDD");
}

} // namespace port_display_test
