// The main window's frame: the hit test that moves and sizes it, its strips
// and buttons where Create and the layout put them (and where a screenshot
// finds them), the panels' first places, the status strip, maximise, full
// screen, the title buttons, the brushes and the device-tree host.
#include "interface/frame_fixture.h"

#include "common/helper.h"
#include "interface/controls/ctl_color.h"
#include "common/guid_text.h"
#include "interface/windows/main_frame.h"
#include "interface/shell/ui_shell.h"
#include "interface/shell/ui_timer_manager.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/win/layer.h"
#include "support/test_support.h"
#include "win/win_test_support.h"

#include <QCoreApplication>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

namespace main_frame_test {

using namespace uitest;

namespace {

// Recorded calls are compared as whole lists, so an extra, missing or reordered call fails a test.
typedef std::vector<std::string> Lines;

// Takes width and height, not right and bottom. As text, a failed comparison prints both places in
// full.
std::string Place(int x, int y, int w, int h)
{
    return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h);
}

std::string Text(HWND hwnd)
{
    // GetWindowTextA cuts what does not fit, so at most 259 characters and the closing null come
    // back.
    char text[260] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

RECT ScreenRect(HWND hwnd)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

// Turns edges into a size, so {40, 30, 1064, 798} reads "40,30,1024,768" and compares directly
// with Place.
std::string Rect(const RECT &r)
{
    return Place(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// A button picture as the strip shows it: the PNG drawn over the strip.
QImage OnStrip(const char *picture, int width, int height)
{
    const QImage png(QString::fromStdString(plat::ResolveDataPath(picture)));
    // An ASSERT cannot stand in a function that returns a value. A picture that fails to load is
    // reported here and the plain strip colour goes back.
    EXPECT_FALSE(png.isNull()) << picture;
    // RGB32 has no alpha, so the transparent parts of the PNG end up as the fill colour, as they
    // do on the strip.
    QImage out(width, height, QImage::Format_RGB32);
    out.fill(QColor(0x32, 0x32, 0x32));
    QPainter painter(&out);
    painter.drawImage(QRect(0, 0, width, height), png);
    return out;
}

// The largest difference of one colour channel between the picture and
// the window's shot at (x, y).
int Distance(const QImage &shot, int x, int y, const QImage &picture)
{
    // The picture must lie wholly inside the shot at (x, y), as QImage::pixel gives nothing usable
    // outside it. Two pixels of 0x32 and 0x35 in one channel give 3, the most the callers let
    // pass; one pixel further off than that fails the whole picture.
    int worst = 0;
    for (int py = 0; py < picture.height(); ++py) {
        for (int px = 0; px < picture.width(); ++px) {
            const QRgb a = shot.pixel(x + px, y + py), b = picture.pixel(px, py);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    }
    return worst;
}

// Pixels of the rectangle that are not the strip's colour.
int Inked(const QImage &shot, int x, int y, int w, int h)
{
    int n = 0;
    for (int py = y; py < y + h; ++py)
        for (int px = x; px < x + w; ++px)
            n += wintest::PixelAt(shot, px, py) != MainFrame::kStripColour;
    return n;
}

} // namespace

TEST(UIMainFrameHitTest, StripsMoveEdgesAndCornersSize)
{
    // The window is 1024 x 768 and does not start at 0,0, so a hit test that mixed up screen and
    // window coordinates would fail. Right and bottom are the first pixels outside.
    const RECT window{100, 100, 1124, 868};
    struct Case {
        int x, y;
        LRESULT hit;
    };
    // The cases stand in pairs on either side of a limit. Corners reach 10 pixels in on both axes:
    // 110,110 sizes, 111,110 moves. Edges reach 4: x 104 is the left edge, 105 is not. The strips
    // reach 35: y 135 is caption and 136 client, and from below 833 (868 - 35) is caption and 832
    // client. At 103,120 the left edge wins over the title strip.
    const Case cases[] = {
        {110, 110, HTTOPLEFT},     {111, 110, HTCAPTION},     {110, 111, HTCAPTION},   {1114, 110, HTTOPRIGHT},
        {1113, 110, HTCAPTION},    {110, 858, HTBOTTOMLEFT},  {110, 857, HTCAPTION},   {1114, 858, HTBOTTOMRIGHT},
        {103, 120, HTLEFT},        {104, 500, HTLEFT},        {105, 500, HTCLIENT},    {105, 120, HTCAPTION},
        {1120, 500, HTRIGHT},      {1119, 500, HTCLIENT},     {600, 104, HTTOP},       {600, 105, HTCAPTION},
        {600, 864, HTBOTTOM},      {600, 863, HTCAPTION},     {600, 135, HTCAPTION},   {600, 136, HTCLIENT},
        {600, 832, HTCLIENT},      {600, 833, HTCAPTION},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MainFrame::HitTestAt(POINT{c.x, c.y}, window), c.hit) << c.x << "," << c.y;
}

TEST(UIMainFrameText, TheMemoryFormatTakesOneNumberAndNothingElse)
{
    // Each Helper holds one language, so both formats can stand in one table.
    Helper chinese;
    ASSERT_TRUE(chinese.LoadLanguageFile(plat::ResolveDataPath("language/Chinese (PRC).ini")));
    Helper english;
    ASSERT_TRUE(english.LoadLanguageFile(plat::ResolveDataPath("language/English (United States).ini")));
    struct Case {
        std::string format;
        int percent;
        std::string text;
    };
    // The first %d takes the number and a later one stays as written. %% becomes %, while %s and
    // %n come out unchanged, where printf would look for arguments. A format without %d gets the
    // number at its end: "%%x" with 5 gives "%x5", and an empty format gives just the number.
    const Case cases[] = {
        {english.GetText("IDCS_STR_RAM"), 30, "RAM: 30%"},
        {chinese.GetText("IDCS_STR_RAM"), 30, "内存: 30%"},
        {"%d%% %d", 7, "7% %d"},
        {"%s %n %d%%", 100, "%s %n 100%"},
        {"Memory ", 0, "Memory 0"},
        {"%%x", 5, "%x5"},
        {"", 42, "42"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MainFrame::MemoryText(c.format, c.percent), c.text) << c.format;
}

TEST_F(FrameTest, CreatePlacesTheStripsAndTheLayoutMovesThemWithTheWindow)
{
    // Not yet the program's frame: the main window's sizing during Create
    // does not lay it out.
    Start(false);
    MainFrame::Windows w = frame->GetWindows();
    // This holds only while no layout has run: Create puts the button at 824,5, the layout below
    // at 854,4.
    EXPECT_EQ(PlaceInParent(w.about), Place(1024 - 200, 5, 60, 20)) << "where Create puts it";
    SetMainFrame(frame.get());
    EXPECT_EQ(Text(w.product), "KIVO");
    // These texts stand until the first tick of the status timer replaces them.
    for (auto [hwnd, text] : {std::pair{w.date, "date: "}, {w.memory, "memory: "}, {w.cpu, "cpu: "}})
        EXPECT_EQ(Text(hwnd), text);
    // Two sizes tell the places tied to the right or bottom edge from the fixed ones: the date
    // starts at 834 in the first and at 1090 in the second.
    for (auto [width, height] : {std::pair{1024, 768}, std::pair{1280, 800}}) {
        MoveWindow(main, 0, 0, width, height, TRUE);
        // Called directly, as the first size is the one the window already has and moving it there
        // need not bring a sizing.
        frame->OnLayout();
        // The three status texts join without gaps: at 1024 the processor load covers 614 to 714,
        // the memory 714 to 834 and the date 834 to 1014. Changing one width means moving its
        // neighbours.
        const std::pair<HWND, std::string> places[] = {
            {w.title, Place(0, 0, width, 35)},
            {w.about, Place(width - 170, 4, 60, 20)},
            {w.minimize, Place(width - 75, 7, 20, 20)},
            {w.maximize, Place(width - 50, 7, 20, 20)},
            {w.close, Place(width - 25, 7, 20, 20)},
            {w.statusStrip, Place(0, height - 40, width, 35)},
            {w.date, Place(width - 190, height - 35, 180, 20)},
            {w.memory, Place(width - 310, height - 35, 120, 20)},
            {w.cpu, Place(width - 410, height - 35, 100, 20)},
            // These two stay where Create put them.
            {w.product, Place(5, 4, 50, 30)},
            {w.statusText, Place(200, 4, 200, 30)},
        };
        for (const auto &[hwnd, place] : places)
            EXPECT_EQ(PlaceInParent(hwnd), place) << width << "x" << height;
        EXPECT_EQ(frame->GetTitleSize().cx, width);
        // At 768 high this is 690, the height the play list is made with in the next test.
        EXPECT_EQ(frame->GetWorkAreaSize().cy, height - 35 - 35 - 8);
    }
}

TEST_F(FrameTest, PanelsStartBelowEachOtherAndMissingOnesAnswerDefaults)
{
    struct Case {
        bool list, play, ctrl, time;
        Lines made;
    };
    // Each place follows from the sizes before it. With all panels, x is 280 + 2 = 282 and the
    // width 1026 - 282 = 744; the control bar is at 37 + 530 + 3 = 570, the time bar at 570 + 36 +
    // 2 = 608 and the zoom bar at 608 + 110 + 2 = 720. With the defaults the same sums give 82,
    // 944, 40, 82 and 204.
    const Case cases[] = {
        {true, true, true, true,
         {"panels.NewPlayList 37 690", "list.Create", "panels.NewPlayWindow 282 37 744 530", "play.CreateControls",
          "panels.NewCtrlBar 282 570 744", "ctrl.Create", "panels.NewTimeBar 282 608 744", "time.Create",
          "panels.NewZoomBar 282 720 744 35", "zoom.Create", "zoom.SetTimeViewer VIEWER",
          "play.SetPanels CTRL TIME ZOOM"}},
        // Without a play list the play window starts at 80 + 2; without a
        // play window, control bar and time bar the heights are 0, 40, 120.
        {false, false, false, false,
         {"panels.NewPlayList 37 690", "panels.NewPlayWindow 82 37 944 530", "panels.NewCtrlBar 82 40 944",
          "panels.NewTimeBar 82 82 944", "panels.NewZoomBar 82 204 944 35", "zoom.Create",
          "zoom.SetTimeViewer 0"}},
    };
    for (const Case &c : cases) {
        // The flags must be set before Start, which makes the panels.
        panels.withPlayList = c.list;
        panels.withPlayWindow = c.play;
        panels.withCtrlBar = c.ctrl;
        panels.withTimeBar = c.time;
        Start();
        Lines made;
        for (std::string line : TakeRoutes()) {
            // The record holds addresses in hex, which change from run to run, so they are
            // replaced by fixed names before comparing.
            for (auto [name, value] : {std::pair<std::string, uintptr_t>{"VIEWER", uintptr_t(&panels.viewer)},
                                       {"CTRL", uintptr_t(panels.ctrl)},
                                       {"TIME", uintptr_t(panels.time)},
                                       {"ZOOM", uintptr_t(panels.zoom)}}) {
                // A panel that was not made has the value 0 and is skipped, since a search for "0"
                // would hit the digits of ordinary coordinates.
                if (value && line.find(Hex(value)) != std::string::npos)
                    line.replace(line.find(Hex(value)), Hex(value).size(), name);
            }
            // Only the making of the panels is compared here; the frame's own entries and the
            // layout calls are left out.
            if (line.rfind("frame.", 0) != 0 && line.find("OnLayout") == std::string::npos)
                made.push_back(line);
        }
        EXPECT_EQ(made, c.made);
        const SIZE list = frame->GetPlayListSize(), play = frame->GetPlayWindowSize();
        EXPECT_EQ(std::pair(list.cx, list.cy), c.list ? std::pair(280, 690) : std::pair(80, 0));
        EXPECT_EQ(std::pair(play.cx, play.cy), c.play ? std::pair(744, 530) : std::pair(0, 0));
        EXPECT_EQ(frame->GetCtrlBarSize().cy, c.ctrl ? 36 : 40);
        EXPECT_EQ(frame->GetTimeBarSize().cy, c.time ? 110 : 120);
        // The frame is taken out of its global place first, so nothing finds it there while it is
        // being destroyed.
        SetMainFrame(nullptr);
        frame.reset();
        // The zoom bar lets go of the time bar's viewer before that goes.
        const Lines gone = TakeRoutes();
        // Without a time bar, the 0 passed at creation was already taken with the routes above, so
        // none is left to count here.
        EXPECT_EQ(std::count(gone.begin(), gone.end(), "zoom.SetTimeViewer 0"), c.time ? 1 : 0);
    }
}

// Settled by screenshot: Create puts the about button at W - 200, the
// layouts that run before the window shows (the main window's sizing as
// the strips are made, then slot_stopPlay's) at W - 170, and the window
// first shows it there.
TEST_F(FrameTest, TheShownWindowHasItsStripsPicturesAndAboutButtonWhereTheLayoutPutsThem)
{
    Start();
    frame->slot_stopPlay(false);
    ShowWindow(main, SW_SHOWNORMAL);
    UpdateWindow(main);
    // The grab shows only what has been drawn, so showing, painting and settling come first.
    Settle();
    const QImage shot = wintest::GrabWindow(main);
    const int w = 1024, h = 768;
    // The points avoid all texts: x 150 lies between the product name, which ends at 55, and the
    // status text, which starts at 200. The status strip covers rows 728 to 762, so h - 39 and h -
    // 7 lie just inside its ends.
    for (auto [x, y] : {std::pair{600, 2}, {600, 33}, {150, 20}, {450, 20}, {100, h - 39}, {500, h - 7}})
        EXPECT_EQ(wintest::PixelAt(shot, x, y), MainFrame::kStripColour) << x << "," << y;
    // Row h - 5 is the first below the status strip, and row 36 lies between the title strip and
    // the panels, which start at 37.
    for (auto [x, y] : {std::pair{100, h - 5}, {500, h - 3}, {w / 2, 36}})
        EXPECT_EQ(wintest::PixelAt(shot, x, y), COLORREF(0x5A5A5A)) << x << "," << y;
    EXPECT_LE(Distance(shot, w - 25, 7, OnStrip("./image/close.png", 20, 20)), 3);
    EXPECT_LE(Distance(shot, w - 50, 7, OnStrip("./image/max.png", 20, 20)), 3);
    EXPECT_LE(Distance(shot, w - 75, 7, OnStrip("./image/min.png", 20, 20)), 3);
    // The restore picture has to miss the same limit, which shows that 3 is tight enough to tell
    // the two apart.
    EXPECT_GT(Distance(shot, w - 50, 7, OnStrip("./image/restore.png", 20, 20)), 3);
    // The about plate fills its 60 x 20; nothing is drawn where Create had it.
    EXPECT_GT(Inked(shot, w - 170, 4, 60, 20), 60 * 20 / 2);
    // Only 30 wide, because the plate's present place starts at w - 170 and overlaps the rest of
    // the old one.
    EXPECT_EQ(Inked(shot, w - 200, 4, 30, 20), 0);
    // The gap from the plate's right end, w - 170 + 60, to the minimise button at w - 75.
    EXPECT_EQ(Inked(shot, w - 110, 4, 35, 20), 0);
}

TEST_F(FrameTest, TheStatusStripShowsTheClockTheProcessorAndTheMemoryEachSecond)
{
    kivotest::TempDir dir;
    const std::string stat = dir.File("stat"), meminfo = dir.File("meminfo");
    // The load is worked out between two readings. This one totals 1000 ticks and the next 1400;
    // 300 of the 400 new ones are idle, so 100 of 400 gives 25%.
    std::ofstream(stat) << "cpu  100 0 100 800 0 0 0 0 0 0\n";
    Helper::Instance().SetCpuStatPathForTest(stat);
    // Takes the first reading as the starting point; its result is of no use. It has to run before
    // the file is written again.
    Helper::Instance().GetCpuUsage();
    // 400 ticks more, 300 of them idle.
    std::ofstream(stat) << "cpu  150 0 150 1100 0 0 0 0 0 0\n";
    // The memory in use counts from MemAvailable: (1000 - 700) / 1000 is 30%. Counting from
    // MemFree would show 90%.
    std::ofstream(meminfo) << "MemTotal:       1000 kB\nMemFree:         100 kB\nMemAvailable:    700 kB\n";
    Start();
    // The fixed clock has single digits, to show the padding, and 999 milliseconds, to show that
    // they are dropped and not rounded up to :10.
    frame->SetStatusSources(meminfo, [] { return plat::LocalClock{2024, 3, 5, 7, 8, 9, 999}; });
    // Empties the record of the making, so that the check below sees only what one tick calls.
    TakeRoutes();
    ASSERT_TRUE(UITimerManager::Instance().Has(frame->GetStatusTimer()));
    EXPECT_EQ(UITimerManager::Instance().IntervalOf(frame->GetStatusTimer()), 1000u);
    // Runs the tick at once instead of waiting a second for it.
    UITimerManager::Instance().OnTimer(frame->GetStatusTimer());
    // The Helper is shared by the whole process, so the real path goes back before the checks.
    Helper::Instance().SetCpuStatPathForTest("/proc/stat");
    const MainFrame::Windows w = frame->GetWindows();
    EXPECT_EQ(Text(w.date), "2024-03-05 07:08:09");
    EXPECT_EQ(Text(w.cpu), "CPU: 25%");
    EXPECT_EQ(Text(w.memory), "RAM: 30%");
    EXPECT_EQ(TakeRoutes(), Lines({"play.RefreshPausedPanes 0"}));
    // The timer goes with the frame.
    const UINT_PTR timer = frame->GetStatusTimer();
    SetMainFrame(nullptr);
    frame.reset();
    EXPECT_FALSE(UITimerManager::Instance().Has(timer));
}

// Two channels' notices of one day at the window's first size: the strip
// left of the processor load shows the latest, shortened where it does not
// fit; its tooltip holds both whole, one a line. A wider window shows more,
// and a notice that fits is shown as it is.
TEST_F(FrameTest, TheStatusStripShowsTheLatestNoticeAndItsTooltipEveryOneWhole)
{
    Start();
    const std::vector<std::string> notices = {
        "Gate: the recording from 2024-06-04 11:00:00 to 2024-06-04 11:01:20 cannot be read; the disk or folder "
        "is damaged there.",
        "Yard: the recording from 2024-06-04 11:00:07 to 2024-06-04 11:01:20 cannot be read; the disk or folder "
        "is damaged there."};
    // The strip belongs to the frame, so this reference holds only as long as the frame does.
    const NoticeStrip &strip = frame->Notices();
    std::map<int, size_t> shownAt;
    for (int width : {1024, 1600}) {
        MoveWindow(main, 0, 0, width, 768, TRUE);
        frame->OnLayout();
        // Set after the layout, so the notice is fitted to the new width. The strip ends at width
        // - 420, 10 short of the processor load: it is 594 wide at 1024 and 1170 at 1600.
        frame->SetNotices(notices);
        SCOPED_TRACE(width);
        EXPECT_EQ(PlaceInParent(strip.Window()), Place(10, 768 - 35, width - 430, 20)) << "left of the processor load";
        EXPECT_EQ(Text(strip.Window()), strip.Shown());
        EXPECT_EQ(strip.Tip(), notices[0] + "\n" + notices[1]);
        shownAt[width] = strip.Shown().size();
    }
    // At 1024 the latest is shortened, its beginning kept.
    MoveWindow(main, 0, 0, 1024, 768, TRUE);
    frame->OnLayout();
    // No SetNotices call came after this resize, so the layout itself must have shortened the
    // notice again.
    const std::string shown = strip.Shown();
    // Stops here for a shorter text, since size() - 3 is unsigned and would wrap round below.
    ASSERT_GT(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    // Compares all but the three dots with the start of the notice.
    EXPECT_EQ(notices[1].compare(0, shown.size() - 3, shown, 0, shown.size() - 3), 0) << shown;
    EXPECT_LT(shown.size(), notices[1].size());
    EXPECT_GT(shownAt[1600], shownAt[1024]);
    EXPECT_EQ(shownAt[1600], notices[1].size()) << "the whole notice fits at 1600";
    frame->SetNotices({"Gate: short."});
    EXPECT_EQ(Text(strip.Window()), "Gate: short.");
    frame->SetNotices({});
    EXPECT_EQ(Text(strip.Window()), "");
    EXPECT_EQ(strip.Tip(), "");
    // A disk's repair stays beside the plays' notices, before them.
    const std::string repair = "Repair: disk /dev/sdz: left open by a power loss";
    frame->TellRepair(repair);
    EXPECT_EQ(Text(strip.Window()), repair);
    // SetNotices replaces only the plays' notices. The repair text stays first in the tooltip, and
    // the strip shows the newer notice until the list is emptied.
    frame->SetNotices({"Gate: short."});
    EXPECT_EQ(Text(strip.Window()), "Gate: short.");
    EXPECT_EQ(strip.Tip(), repair + "\nGate: short.");
    frame->SetNotices({});
    EXPECT_EQ(strip.Tip(), repair);
}

// Shortening keeps whole characters and the dots within the room.
TEST(UINoticeStrip, ShortenedKeepsWholeCharactersAndTheDotsWithinTheRoom)
{
    // Makes a test for "does this text fit" that counts bytes, so the results do not depend on a
    // font.
    const auto room = [](size_t bytes) { return [bytes](const std::string &t) { return t.size() <= bytes; }; };
    EXPECT_EQ(NoticeStrip::Shortened("abcdef", room(6)), "abcdef");
    // The dots count towards the room: two letters and three dots fill 5 bytes.
    EXPECT_EQ(NoticeStrip::Shortened("abcdef", room(5)), "ab...");
    EXPECT_EQ(NoticeStrip::Shortened("abcdef", room(4)), "a...");
    EXPECT_EQ(NoticeStrip::Shortened("abcdef", room(3)), "...");
    // Not even the dots fit, so nothing is shown rather than a part of them.
    EXPECT_EQ(NoticeStrip::Shortened("abcdef", room(2)), "");
    // Three characters of three bytes each: never cut inside one.
    const std::string chinese = "\xE5\xBD\x95\xE5\x83\x8F\xE6\x97\xA0";
    EXPECT_EQ(NoticeStrip::Shortened(chinese, room(9)), chinese);
    // One character and the dots take 6 bytes, two would take 9. Cutting by bytes would keep 5 and
    // split the second character.
    EXPECT_EQ(NoticeStrip::Shortened(chinese, room(8)), chinese.substr(0, 3) + "...");
    EXPECT_EQ(NoticeStrip::Shortened(chinese, room(10)), chinese);
    // One character with the dots needs 6 bytes, so only the dots remain.
    EXPECT_EQ(NoticeStrip::Shortened(chinese, room(5)), "...");
}

TEST_F(FrameTest, MaximiseFillsTheDesktopAndRestoresTheSavedPlace)
{
    // A place away from 0,0 shows that the restore brings back the position as well as the size.
    MoveWindow(main, 40, 30, 1024, 768, TRUE);
    Start();
    ShowWindow(main, SW_SHOWNORMAL);
    Settle();
    const RECT desktop = ScreenRect(GetDesktopWindow());
    const HWND button = frame->GetWindows().maximize;
    struct Step {
        const char *picture;
        std::string place;
    };
    // The same button does both steps, so their order matters. Its picture shows what the next
    // click does: restore while maximised, maximise afterwards.
    const Step steps[] = {{"./image/restore.png", Place(0, 0, desktop.right, desktop.bottom)},
                          {"./image/max.png", Place(40, 30, 1024, 768)}};
    for (const Step &s : steps) {
        frame->OnTitleCommand(button);
        Settle();
        EXPECT_EQ(Rect(ScreenRect(main)), s.place);
        EXPECT_LE(Distance(wintest::GrabWindow(button), 0, 0, OnStrip(s.picture, 20, 20)), 3) << s.picture;
    }
    EXPECT_FALSE(frame->IsMaximized());
}

TEST_F(FrameTest, FullScreenHidesThePanelsAndComesBackToEverySavedPlace)
{
    Start();
    ShowWindow(main, SW_SHOWNORMAL);
    Settle();
    const RECT desktop = ScreenRect(GetDesktopWindow());
    const int dw = desktop.right - desktop.left, dh = desktop.bottom - desktop.top;
    // The play window is not in this list: it stays visible and fills the screen.
    BaseItem *const hidden[] = {panels.list, panels.ctrl, panels.time, panels.zoom};
    std::vector<std::string> before;
    for (BaseItem *p : {static_cast<BaseItem *>(panels.play), hidden[0], hidden[1], hidden[2], hidden[3]})
        before.push_back(PlaceInParent(p->GetHwnd()));
    const std::string mainBefore = Rect(ScreenRect(main));
    const MainFrame::Windows w = frame->GetWindows();

    frame->SetFullScreen(true);
    Settle();
    EXPECT_TRUE(frame->IsFullScreen());
    // The hidden panels must also report a size of 0, not just be invisible.
    for (BaseItem *p : hidden) {
        EXPECT_FALSE(IsWindowVisible(p->GetHwnd()));
        EXPECT_EQ(p->GetSize().cx, 0);
        EXPECT_EQ(p->GetSize().cy, 0);
    }
    EXPECT_FALSE(IsWindowVisible(w.minimize));
    EXPECT_FALSE(IsWindowVisible(w.maximize));
    EXPECT_TRUE(IsWindowVisible(w.close));
    EXPECT_EQ(Rect(ScreenRect(main)), Place(0, 0, dw, dh));
    EXPECT_EQ(PlaceInParent(panels.play->GetHwnd()), Place(0, 0, dw, dh));
    // The panel's own rectangle is not its window's place here: it says y 60 while the window is
    // at 0. Both are checked, since one does not follow from the other.
    const ItemRect play = panels.play->GetRect();
    EXPECT_EQ(Place(play.x, play.y, play.width, play.height), Place(0, 60, dw, dh));

    frame->SetFullScreen(false);
    Settle();
    EXPECT_FALSE(frame->IsFullScreen());
    EXPECT_EQ(Rect(ScreenRect(main)), mainBefore);
    std::vector<std::string> after;
    for (BaseItem *p : {static_cast<BaseItem *>(panels.play), hidden[0], hidden[1], hidden[2], hidden[3]}) {
        after.push_back(PlaceInParent(p->GetHwnd()));
        EXPECT_TRUE(IsWindowVisible(p->GetHwnd()));
    }
    // Both lists were filled in the same order, so each panel is compared with its own earlier
    // place.
    EXPECT_EQ(after, before);
    for (BaseItem *p : hidden)
        EXPECT_NE(p->GetSize().cx, 0);
    const ItemRect back = panels.play->GetRect();
    // The panel's own rectangle returns to the values of its first placing, along with the window.
    EXPECT_EQ(Place(back.x, back.y, back.width, back.height), Place(282, 37, 744, 530));
    EXPECT_TRUE(IsWindowVisible(w.minimize));
    EXPECT_TRUE(IsWindowVisible(w.maximize));
}

TEST_F(FrameTest, TitleButtonsAskAboutMinimiseAndCloseOnlyWhenConfirmed)
{
    Start();
    ShowWindow(main, SW_SHOWNORMAL);
    Settle();
    const MainFrame::Windows w = frame->GetWindows();
    frame->OnTitleCommand(w.about);
    std::vector<ShownBox> boxes = TakeShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "KIVOPlayer 1.0");
    EXPECT_EQ(boxes[0].type, unsigned(MB_OK));

    // The close question answered Cancel: everything goes on.
    ScriptBoxAnswers({IDCANCEL});
    frame->OnTitleCommand(w.close);
    boxes = TakeShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The expected question is looked up by its key, so the check holds in whatever language is
    // loaded.
    EXPECT_EQ(boxes[0].text, Helper::Instance().GetText("IDCS_EXIT"));
    EXPECT_EQ(boxes[0].caption, "");
    EXPECT_EQ(boxes[0].type, unsigned(MB_OKCANCEL));
    EXPECT_NE(frame->GetPlayList(), nullptr);
    MSG msg;
    // PM_NOREMOVE only looks: a waiting WM_CLOSE would stay in the queue. None may have been
    // posted after Cancel.
    EXPECT_FALSE(PeekMessageA(&msg, main, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
    // The window system's close request asks the same question.
    std::vector<int> exits;
    // Notes an attempt to end the process instead of letting it end the test run. The hook refers
    // to the local list, so it must be cleared before that goes out of scope.
    plat::SetEndProcessHook([&exits](int code) { exits.push_back(code); });
    ScriptBoxAnswers({IDCANCEL});
    plat::win::WidgetOf(main)->close();
    plat::SetEndProcessHook(nullptr);
    EXPECT_TRUE(exits.empty());
    boxes = TakeShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Helper::Instance().GetText("IDCS_EXIT"));
    EXPECT_EQ(boxes[0].type, unsigned(MB_OKCANCEL));
    EXPECT_TRUE(IsWindow(main));
    EXPECT_NE(frame->GetPlayList(), nullptr);
    EXPECT_FALSE(PeekMessageA(&msg, main, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));

    // Null and a window that is no title button are ignored: no box appears and the window stays
    // as it was.
    frame->OnTitleCommand(nullptr);
    frame->OnTitleCommand(panels.play->GetHwnd());
    EXPECT_TRUE(TakeShownBoxes().empty());
    EXPECT_TRUE(IsWindowVisible(main));
    frame->OnTitleCommand(w.minimize);
    // The minimised state is read from the widget only after the waiting events have been handled.
    QCoreApplication::processEvents();
    EXPECT_TRUE(plat::win::WidgetOf(main)->isMinimized());
}

TEST_F(FrameTest, ItsBrushesColourTheStaticsUntilItGoesAndItHostsTheDeviceTree)
{
    Start();
    std::set<HBRUSH> brushes;
    // A COLORREF holds red in its lowest byte, so 0x0000FF is red and 0xFF0000 blue. The greys
    // read the same either way.
    for (COLORREF c : {0x323232, 0x5A5A5A, 0x787878, 0x0000FF, 0x00FFFF, 0xFF0000, 0x00FF00, 0xFFFF00}) {
        HBRUSH b = frame->GetBrush(c);
        EXPECT_NE(b, nullptr) << std::hex << c;
        // The very same handle is expected, not another brush of that colour.
        EXPECT_EQ(CtlColorBrush(c), b);
        brushes.insert(b);
    }
    EXPECT_EQ(brushes.size(), 8u);
    // A colour outside the fixed set gets null; no brush is made on demand.
    EXPECT_EQ(frame->GetBrush(0x123456), nullptr);

    CCfgPackInfoHelp &host = *frame;
    EXPECT_EQ(host.GetConfigType(), 5121);
    EXPECT_TRUE(host.IsAdminUser());
    GUID user{}, base{};
    // Filled with a pattern first, so the zeros expected below can only come from the call.
    std::memset(&user, 0xAB, sizeof user);
    host.GetUserGUID(&user);
    EXPECT_EQ(user, GUID{});
    char path[32] = {};
    EXPECT_FALSE(host.GetChannelMapFile(path, sizeof path));
    host.GetBaseChannelGuid(&base);
    GUID one{};
    one.Data1 = 1;
    EXPECT_EQ(base, one);

    SetMainFrame(nullptr);
    frame.reset();
    // Once the frame is gone the lookup gives null, not the handle of a brush that went with it.
    EXPECT_EQ(CtlColorBrush(0x323232), nullptr);
}

} // namespace main_frame_test
