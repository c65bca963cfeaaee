// The video tool bar and the volume pop-up on Qt's offscreen platform, over
// the shell's main window: their windows and buttons, their commands, the
// sound state they keep in step, and what they show.
#include "interface/windows/audio_volume_popup.h"
#include "interface/controls/ctl_color.h"
#include "interface/shell_fixture.h"
#include "interface/windows/tool_window_targets.h"
#include "interface/shell/ui_dispatcher.h"
#include "interface/shell/ui_shell.h"
#include "interface/windows/video_tool_bar.h"

#include "common/helper.h"
#include "platform/paths.h"
#include "platform/win/layer.h"

#include <QCursor>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <cstdlib>

namespace tool_windows_test {

namespace {

using namespace uitest;
using wintest::GrabWindow;
using wintest::PixelAt;
using wintest::PumpUntil;
// Both fakes and the two message slots append to one such log, so comparing a whole list checks
// the order of the calls and that nothing else was called.
typedef std::vector<std::string> Lines;

// The three bytes are equal, so the value reads the same in COLORREF's blue-green-red order and in
// QImage's red-green-blue order.
constexpr COLORREF kStrip = 0x323232;

// The play window's pane commands, logged; sound is refused while the
// selected pane cannot carry it.
class FakeActions : public VideoToolActions {
public:
    explicit FakeActions(Lines *log) : m_log(log) {}
    // The request is logged even when it is refused, and the result is the state the pane ends up
    // in. With canSound false, a request for sound logs "audio 1" and returns false; switching off
    // returns false in either case.
    bool SetPaneAudio(bool on) override
    {
        m_log->push_back("audio " + std::to_string(on));
        return on && canSound;
    }
    void SnapImage() override { m_log->push_back("snap"); }
    void ZoomInPane() override { m_log->push_back("zoom in"); }
    void ZoomOutPane() override { m_log->push_back("zoom out"); }
    bool canSound = true;

private:
    // Not owned. The log has to outlive the fake, which the fixture ensures by declaring it before
    // the fakes.
    Lines *m_log;
};

// The control bar's sound button, logged.
class FakeSoundButton : public AudioPictureSwitch {
public:
    explicit FakeSoundButton(Lines *log) : m_log(log) {}
    void SetAudioPictures(bool on) override { m_log->push_back("pictures " + std::to_string(on)); }

private:
    Lines *m_log;
};

// A picture file flattened over the strip colour, as a button shows it.
QImage Flattened(const char *name)
{
    QImage picture(QString::fromStdString(plat::ResolveDataPath(std::string("./image/") + name)));
    // A picture that fails to load has size 0 by 0. Distance then divides 0 by 0.0, and the
    // result, not being a number, passes no "less than" check.
    QImage out(picture.size(), QImage::Format_RGB32);
    out.fill(QColor(0x32, 0x32, 0x32));
    // The painter is a temporary, so it has finished with the image by the end of this statement,
    // before the image is returned.
    QPainter(&out).drawImage(0, 0, picture);
    return out;
}

// The mean difference per channel between a part of a shot and a picture.
double Distance(const QImage &shot, QPoint at, const QImage &picture)
{
    // Sums the absolute differences of red, green and blue, then divides by three times the pixel
    // count. For a 20 by 20 picture that is 4 off in each channel, the sum is 4800 and the result
    // 4800 / 1200 = 4.0. The picture placed at the given point must lie within the shot.
    long sum = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb a = shot.pixel(at.x() + x, at.y() + y), b = picture.pixel(x, y);
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    return double(sum) / (3.0 * picture.width() * picture.height());
}

// Runs the real tool bar and pop-up with fakes in place of the play window and the control bar.
// Both windows are single instances that outlive a test, so SetUp brings them to a known state and
// TearDown detaches whatever belongs to the fixture.
class ToolWindowsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        m_brush = CreateSolidBrush(kStrip);
        m_light = CreateSolidBrush(0xC8C8C8);
        // Brushes are registered under the colour they paint. The table holds handles that the
        // fixture owns, so TearDown empties it before deleting them.
        SetCtlColorBrushes({{kStrip, m_brush}, {0xC8C8C8, m_light}});
        tools.reset(); // the shell's stand-ins give way to the real ones
        popup.reset();
        bar.Create();
        box.Create();
        bar.SetPlayWindow(&actions);
        // Both windows get the same fake button, which is why one change of sound usually logs
        // "pictures" twice.
        bar.SetCtrlBar(&sound);
        box.SetCtrlBar(&sound);
        bar.SetVolume(0);
        bar.ShowState(false);
        // The volume and the sound switch arrive as shell messages, not through the fakes, so
        // slots write them to the same log. The lambdas capture the fixture, so the bindings must
        // not outlast it.
        m_bindings.push_back(BindUISlot(UIMSG_SET_VOLUME, UISlot(std::function<void(int)>(
                                                              [this](int v) { log.push_back("volume " + std::to_string(v)); }))));
        m_bindings.push_back(BindUISlot(UIMSG_SET_AUDIO, UISlot(std::function<void(bool)>(
                                                             [this](bool on) { log.push_back("set audio " + std::to_string(on)); }))));
        Settle();
        // Drops what the set-up itself logged, such as the picture calls made by ShowState(false).
        log.clear();
    }
    void TearDown() override
    {
        // The slots go first, then the pointers to the fakes, then the windows, and the brushes
        // after the windows and the table that use them. The base fixture is torn down last,
        // because the windows lie over its main window.
        m_bindings.clear();
        bar.SetPlayWindow(nullptr);
        bar.SetCtrlBar(nullptr);
        box.SetCtrlBar(nullptr);
        bar.Destroy();
        box.Destroy();
        SetCtlColorBrushes({});
        DeleteObject(m_brush);
        DeleteObject(m_light);
        ShellTest::TearDown();
    }
    // What was logged since, after the posted messages arrived.
    Lines Take()
    {
        // Messages still in the queue are delivered first, so their entries follow those of direct
        // calls. The exchange leaves the log empty, and the next call returns just what came after
        // this one.
        DrainPosted();
        return std::exchange(log, {});
    }
    // There is no range check: n must be below the number of buttons, five in the table of the
    // first test.
    ImageButton *Button(size_t n) { return *std::next(bar.GetButtons().begin(), std::ptrdiff_t(n)); }
    // The button's own window is shown (the tool bar may be hidden).
    static bool Shows(ImageButton *b) { return (DWORD(GetWindowLongA(b->GetHwnd(), GWL_STYLE)) & WS_VISIBLE) != 0; }
    // SendMessage returns after the handler has run, so direct effects can be checked at once.
    // What the handler posts needs Take to deliver it.
    void Command(HWND window, int id) { SendMessageA(window, WM_COMMAND, WPARAM(id), 0); }
    // A click on the strip with the cursor x pixels right of its left edge.
    void StripAt(int x)
    {
        RECT strip{};
        GetWindowRect(box.GetStripButton()->GetHwnd(), &strip);
        // The command carries no position, so the cursor has to be in place before it is sent. Two
        // pixels down lies inside the strip's height of 5, while x may fall outside the strip on
        // purpose, as with -4 or 102.
        QCursor::setPos(int(strip.left) + x, int(strip.top) + 2);
        Command(box.GetHwnd(), AudioVolumePopup::kStripId);
    }
    // A shot of the main window once the window shows what wanted says.
    QImage ShotWhen(const std::function<bool(const QImage &)> &wanted)
    {
        QImage shot;
        // The shot is assigned inside the condition, so the one returned is the very one that was
        // accepted. On a timeout the expectation fails and the last shot taken is returned.
        EXPECT_TRUE(PumpUntil([&] { return wanted(shot = GrabWindow(main)); }));
        return shot;
    }

    VideoToolBar &bar = VideoToolBar::Instance();
    AudioVolumePopup &box = AudioVolumePopup::Instance();
    // Declared before the fakes that point to it, so it is built before them and destroyed after
    // them.
    Lines log;
    FakeActions actions{&log};
    FakeSoundButton sound{&log};

private:
    HBRUSH m_brush = nullptr, m_light = nullptr;
    std::vector<UIBinding> m_bindings;
};

TEST_F(ToolWindowsTest, TheToolBarIsAHiddenToolWindowOfTheMainWindowWithItsButtonsAsTabled)
{
    ASSERT_TRUE(IsWindow(bar.GetHwnd()));
    EXPECT_EQ(GetVideoToolBar(), &bar);
    EXPECT_FALSE(IsWindowVisible(bar.GetHwnd()));
    EXPECT_FALSE(bar.IsShown());
    EXPECT_EQ(DWORD(GetWindowLongA(bar.GetHwnd(), GWL_EXSTYLE)) & WS_EX_TOOLWINDOW, DWORD(WS_EX_TOOLWINDOW));
    EXPECT_EQ(plat::win::WidgetOf(bar.GetHwnd())->window(), plat::win::WidgetOf(main)) << "over its owner";

    // The first two rows share an id and a place: they are the two faces of the sound button, and
    // the sound state decides which one is shown.
    struct Row {
        int id;
        const char *place, *tip;
    } rows[] = {
        {1021, "5,0,20,20", "IDCS_CLOSE_AUDIO"},  {1021, "5,0,20,20", "IDCS_OPEN_AUDIO"},
        {1022, "30,0,20,20", "IDCS_SNAP_IMAGE"},  {1023, "55,0,20,20", "IDCS_VIDEO_ZOOM_IN"},
        {1024, "80,0,20,20", "IDCS_VIDEO_ZOOM_OUT"},
    };
    // An assertion that stops the test, since the loop below would otherwise step past the end of
    // the button list.
    ASSERT_EQ(bar.GetButtons().size(), std::size(rows));
    for (size_t n = 0; n < std::size(rows); ++n) {
        ImageButton *b = Button(n);
        EXPECT_EQ(b->GetId(), rows[n].id) << n;
        EXPECT_EQ(GetWindowLongA(b->GetHwnd(), GWL_ID), rows[n].id) << n;
        EXPECT_EQ(PlaceInParent(b->GetHwnd()), rows[n].place) << n;
        EXPECT_TRUE(b->HasPicture()) << n;
        EXPECT_NE(b->GetToolTipWindow(), nullptr) << n;
        EXPECT_EQ(b->GetToolTip(), Helper::Instance().GetText(rows[n].tip)) << n;
    }

    bar.ShowAt(300, 400);
    RECT r{};
    GetWindowRect(bar.GetHwnd(), &r);
    // The width of 105 is the last button's left edge of 80, its width of 20 and a margin of 5.
    EXPECT_EQ(std::vector<LONG>({r.left, r.top, r.right - r.left, r.bottom - r.top}),
              std::vector<LONG>({300, 400, 105, 20}));
    EXPECT_TRUE(IsWindowVisible(bar.GetHwnd()));
    EXPECT_TRUE(bar.IsShown());
    bar.Hide();
    EXPECT_FALSE(IsWindowVisible(bar.GetHwnd()));
    EXPECT_FALSE(bar.IsShown());
}

TEST_F(ToolWindowsTest, TheToolBarsCommandsReachThePlayWindowAndItsSoundStateIsWhatThePlayWindowReports)
{
    bar.SetVolume(70);
    bar.ShowAt(300, 400);
    log.clear();
    Command(bar.GetHwnd(), 1021);
    // The play window is asked first, and its answer then sets the pictures, once from the tool
    // bar and once from the pop-up.
    EXPECT_EQ(Take(), Lines({"audio 1", "pictures 1", "pictures 1"}));
    EXPECT_TRUE(bar.IsAudioOn());
    EXPECT_TRUE(Shows(Button(0)));
    EXPECT_FALSE(Shows(Button(1)));
    // The pop-up takes the tool bar's volume of 70 while sound is on, and shows 0 once it is off.
    EXPECT_EQ(box.GetLevel(), 70);
    Command(bar.GetHwnd(), 1021);
    EXPECT_EQ(Take(), Lines({"audio 0", "pictures 0", "pictures 0"}));
    EXPECT_FALSE(Shows(Button(0)));
    EXPECT_TRUE(Shows(Button(1)));
    EXPECT_EQ(box.GetLevel(), 0);

    // A pane that cannot carry sound: every sound picture stays off, and
    // the next press asks for sound again.
    actions.canSound = false;
    for (int round = 0; round < 2; ++round) {
        Command(bar.GetHwnd(), 1021);
        EXPECT_EQ(Take(), Lines({"audio 1", "pictures 0", "pictures 0"})) << round;
        EXPECT_FALSE(bar.IsAudioOn());
        EXPECT_FALSE(box.IsAudioOn());
        EXPECT_TRUE(Shows(Button(1)));
    }

    // 1025 and 1020 lie just outside the range of button ids and must log nothing, so three
    // entries are expected from five commands.
    for (int id : {1022, 1023, 1024, 1025, 1020})
        Command(bar.GetHwnd(), id);
    EXPECT_EQ(Take(), Lines({"snap", "zoom in", "zoom out"}));

    // A real press of the snapshot button.
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(Button(2)->GetHwnd()); }));
    QWidget *snap = plat::win::WidgetOf(Button(2)->GetHwnd());
    // The tool bar lives inside the main window's widget, so the click goes to that top-level
    // window, with the middle of the 20 by 20 button mapped to its coordinates.
    QTest::mouseClick(snap->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      snap->mapTo(snap->window(), QPoint(10, 10)));
    EXPECT_EQ(Take(), Lines({"snap"}));
}

TEST_F(ToolWindowsTest, ShowStateSetsTheControlBarsPicturesAndThePopupsLevel)
{
    struct Case {
        bool on;
        uint16_t volume;
        int level;
        Lines calls;
    } cases[] = {
        {true, 45, 45, {"pictures 1", "pictures 1"}},
        {false, 45, 0, {"pictures 0", "pictures 0"}},
        // Sound on at volume 0: the pop-up shows it off, and says so last.
        {true, 0, 0, {"pictures 1", "pictures 0"}},
        {true, 100, 100, {"pictures 1", "pictures 1"}},
    };
    for (const Case &c : cases) {
        bar.SetVolume(c.volume);
        bar.ShowState(c.on);
        EXPECT_EQ(Take(), c.calls) << c.on << " " << c.volume;
        EXPECT_EQ(box.GetLevel(), c.level);
        // The tool bar keeps the state it was given even at volume 0, where the pop-up already
        // counts as off.
        EXPECT_EQ(bar.IsAudioOn(), c.on);
        EXPECT_EQ(Shows(Button(0)), c.on);
        // The level bar is as many pixels wide as the volume, so 45 gives "30,8,45,5".
        EXPECT_EQ(PlaceInParent(box.GetLevelBar()), "30,8," + std::to_string(c.level) + ",5");
    }
}

TEST_F(ToolWindowsTest, BothToolWindowsForgetAControlBarAndAPlayWindowThatAreGone)
{
    auto gone = std::make_unique<FakeSoundButton>(&log);
    auto play = std::make_unique<FakeActions>(&log);
    bar.SetCtrlBar(gone.get());
    box.SetCtrlBar(gone.get());
    bar.SetPlayWindow(play.get());
    bar.ShowState(true);
    // Two calls prove that both windows were attached to the fake, so the silence after it is
    // destroyed means something.
    EXPECT_EQ(Take().size(), 2u);
    // Destroying the fakes is all that happens here; no setter is called with null. The calls
    // below must then reach nothing, and the empty log shows it.
    gone.reset();
    play.reset();
    bar.ShowState(true);
    box.SetLevel(30);
    box.Redraw();
    Command(bar.GetHwnd(), 1022);
    EXPECT_EQ(Take(), Lines());
    // Another object going leaves the ones in place.
    bar.SetCtrlBar(&sound);
    box.SetCtrlBar(&sound);
    { FakeSoundButton other(&log); }
    bar.ShowState(false);
    EXPECT_EQ(Take(), Lines({"pictures 0", "pictures 0"}));
}

TEST_F(ToolWindowsTest, ThePopupIsAHiddenToolWindowWithTheMuteButtonTheStripAndTheLevelBar)
{
    ASSERT_TRUE(IsWindow(box.GetHwnd()));
    EXPECT_EQ(GetAudioVolumePopup(), &box);
    EXPECT_FALSE(IsWindowVisible(box.GetHwnd()));
    EXPECT_EQ(DWORD(GetWindowLongA(box.GetHwnd(), GWL_EXSTYLE)) & WS_EX_TOOLWINDOW, DWORD(WS_EX_TOOLWINDOW));
    char title[16] = {};
    GetWindowTextA(box.GetHwnd(), title, sizeof title);
    EXPECT_STREQ(title, "Audio");
    EXPECT_EQ(plat::win::WidgetOf(box.GetHwnd())->window(), plat::win::WidgetOf(main));
    EXPECT_EQ(GetWindowLongA(box.GetMuteButton()->GetHwnd(), GWL_ID), 1040);
    EXPECT_EQ(PlaceInParent(box.GetMuteButton()->GetHwnd()), "5,0,20,20");
    EXPECT_EQ(GetWindowLongA(box.GetStripButton()->GetHwnd(), GWL_ID), 1041);
    EXPECT_EQ(PlaceInParent(box.GetStripButton()->GetHwnd()), "30,8,100,5");
    EXPECT_FALSE(box.GetStripButton()->HasPicture());
    EXPECT_EQ(GetWindowLongA(box.GetLevelBar(), GWL_ID), AudioVolumePopup::kLevelBarId);

    box.ShowAt(200, 300);
    RECT r{};
    GetWindowRect(box.GetHwnd(), &r);
    // The width of 140 is the strip's left edge of 30, its 100 pixels and a margin of 10.
    EXPECT_EQ(std::vector<LONG>({r.left, r.top, r.right - r.left, r.bottom - r.top}),
              std::vector<LONG>({200, 300, 140, 20}));
    EXPECT_TRUE(box.IsShown());
    box.Hide();
    EXPECT_FALSE(IsWindowVisible(box.GetHwnd()));
    EXPECT_FALSE(box.IsShown());
}

TEST_F(ToolWindowsTest, AClickOnTheStripPostsItsPixelAsTheVolumeWithinZeroToAHundred)
{
    box.ShowAt(200, 300);
    struct Case {
        int x, volume;
    } cases[] = {{37, 37}, {0, 0}, {1, 1}, {99, 99}, {100, 100}, {102, 100}, {-4, 0}, {-1, 0}};
    // One pixel stands for one step of volume, and positions past either end are clamped: 102
    // gives 100 and -4 gives 0.
    for (const Case &c : cases) {
        StripAt(c.x);
        const bool on = c.volume != 0;
        // The picture call is made directly and the volume is posted, so the volume comes second.
        // A volume of 0 also counts as sound off.
        EXPECT_EQ(Take(), Lines({"pictures " + std::to_string(on), "volume " + std::to_string(c.volume)})) << c.x;
        EXPECT_EQ(box.GetLevel(), c.volume) << c.x;
        EXPECT_EQ(box.IsAudioOn(), on) << c.x;
        EXPECT_EQ(PlaceInParent(box.GetLevelBar()), "30,8," + std::to_string(c.volume) + ",5") << c.x;
    }
    // Moving the cursor over the main window may have hidden the pop-up.
    box.ShowAt(200, 300);
    box.SetLevel(0);
    box.Redraw();
    // The mute button's place in the shot: the pop-up's corner at 200,300 plus the button's offset
    // of 5,0.
    const QPoint mute(205, 300);
    const QImage off = ShotWhen([&](const QImage &s) { return Distance(s, mute, Flattened("closeaudio_1.png")) < 4.0; });
    // The threshold alone could accept both pictures if they were much alike, so the shot must
    // also be nearer to the expected one.
    EXPECT_LT(Distance(off, mute, Flattened("closeaudio_1.png")), Distance(off, mute, Flattened("openaudio_1.png")));
    box.SetLevel(50);
    box.Redraw();
    const QImage on = ShotWhen([&](const QImage &s) { return Distance(s, mute, Flattened("openaudio_1.png")) < 4.0; });
    EXPECT_LT(Distance(on, mute, Flattened("openaudio_1.png")), Distance(on, mute, Flattened("closeaudio_1.png")));
}

TEST_F(ToolWindowsTest, MuteThenUnmutePostsSoundOffThenOnAndLeavesALevelOfOne)
{
    box.SetLevel(64);
    box.Redraw();
    Take();
    Command(box.GetHwnd(), 1040);
    EXPECT_EQ(Take(), Lines({"pictures 0", "set audio 0"}));
    EXPECT_EQ(box.GetLevel(), 0);
    EXPECT_EQ(PlaceInParent(box.GetLevelBar()), "30,8,0,5");
    Command(box.GetHwnd(), 1040);
    EXPECT_EQ(Take(), Lines({"pictures 1", "set audio 1"}));
    // Unmuting does not bring back the earlier 64; the level becomes 1, the lowest that counts as
    // sound on.
    EXPECT_EQ(box.GetLevel(), 1);
    EXPECT_EQ(PlaceInParent(box.GetLevelBar()), "30,8,1,5");
    Command(box.GetHwnd(), 1042);
    EXPECT_EQ(Take(), Lines());
}

TEST_F(ToolWindowsTest, TheToolBarShowsTheStripColourWhereNoPictureIsAndThePopupsLevelFillsTheStrip)
{
    bar.ShowAt(300, 400);
    // x = 27 lies in the gap between the first button, which covers 5 to 24, and the second, which
    // starts at 30.
    const QImage shot = ShotWhen([&](const QImage &s) { return PixelAt(s, 300 + 27, 400 + 10) == kStrip; });
    int pictured = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 105; ++x) {
            // Buttons start at 5, 30, 55 and 80 and are 20 wide, so within each step of 25 the
            // first 5 pixels are gap. For example, 27 % 25 = 2 is gap and 30 % 25 = 5 is button.
            const bool onButton = x % 25 >= 5 && x < 100;
            const COLORREF c = PixelAt(shot, 300 + x, 400 + y);
            if (!onButton) {
                EXPECT_EQ(c, kStrip) << x << "," << y;
            } else {
                pictured += c != kStrip;
            }
        }
    EXPECT_GT(pictured, 4 * 20) << "every button shows its picture";

    // The volume strip at 0, half and full: the level's light fill from the
    // strip's left end as far as the volume, the strip colour past it.
    box.ShowAt(200, 300);
    constexpr COLORREF kLevel = 0xC8C8C8;
    for (int level : {0, 50, 100}) {
        SCOPED_TRACE(level);
        box.SetLevel(level);
        box.Redraw();
        // The last pixel the fill should reach: 49 for level 50 and 99 for level 100. At level 0
        // it stays at pixel 0, which must then not have the light colour.
        const int probe = std::max(level - 1, 0);
        const QImage popup =
            ShotWhen([&](const QImage &s) { return (PixelAt(s, 200 + 30 + probe, 300 + 10) == kLevel) == (level > 0); });
        int filled = 0;
        for (int y = 8; y < 13; ++y)
            for (int x = 0; x < AudioVolumePopup::kStripWidth; ++x) {
                const COLORREF c = PixelAt(popup, 200 + 30 + x, 300 + y);
                EXPECT_EQ(c, x < level ? kLevel : kStrip) << x << "," << y;
                filled += c == kLevel;
            }
        // The strip is 5 rows high, so level 50 fills 250 pixels.
        EXPECT_EQ(filled, level * 5);
    }
}

} // namespace

} // namespace tool_windows_test
