// The time-bar panel and the zoom bar in a main window of 1024 x 768 with
// stand-ins for the panels above them: their places, the clicks on the
// rows and the band (synthetic input), the play-time dialog and the pages.
#include "interface/controls/date_time_picker_pair.h"
#include "interface/controls/image_button.h"
#include "interface/windows/play_time_ctrl_dialog.h"
#include "interface/windows/play_zoom_bar.h"
#include "interface/windows/scaled_time_viewer.h"
#include "interface/dialogs/select_playing_time.h"
#include "interface/time_bar_support.h"
#include "interface/shell/ui_dispatcher.h"
#include "interface/shell/ui_shell.h"
#include "win/win_test_support.h"

#include <QCoreApplication>
#include <QCursor>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>

namespace time_bar_panel_test {

using namespace uitest;

namespace {

class UITimeBarPanel : public TimeBarTest {
protected:
    void SetUp() override
    {
        TimeBarTest::SetUp();
        // The places of the panels above at 1024 x 768.
        list.SetSize(280, 690);
        play.SetSize(742, 488);
        ctrl.SetSize(742, 40);
        panel = std::make_unique<PlayTimeCtrlDialog>(frame, main, nullptr, 282, 570, 742);
        panel->Create();
        zoom = std::make_unique<PlayZoomBar>(frame, main, nullptr, 282, 692, 742, 35);
        zoom->Create();
        viewer = panel->GetTimeViewer();
        ASSERT_NE(viewer, nullptr);
        zoom->SetTimeViewer(viewer);
        frame.SetPanels(&list, &play, &ctrl, panel.get(), zoom.get());
        viewer->SetDay(TheDay());
        seekBinding = BindUISlot(UIMSG_SEEK_TIME, UISlot(std::function<void(unsigned)>(
                                                      [this](unsigned t) { seeks.push_back(int64_t(t)); })));
        QCoreApplication::processEvents();
        DrainPosted();
        TakeRoutes();
    }
    void TearDown() override
    {
        seekBinding.Release();
        frame.SetPanels(nullptr, &play, nullptr, nullptr, nullptr);
        zoom.reset();
        panel.reset();
        TimeBarTest::TearDown();
    }

    // The seeks posted since the last look.
    std::vector<int64_t> Seeks()
    {
        DrainPosted();
        std::vector<int64_t> out;
        out.swap(seeks);
        return out;
    }
    static std::string Place(HWND hwnd) { return PlaceInParent(hwnd); }
    static int ScreenLeft(HWND hwnd)
    {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return r.left;
    }

    FakePlayList list;
    FakeCtrlBar ctrl;
    std::unique_ptr<PlayTimeCtrlDialog> panel;
    std::unique_ptr<PlayZoomBar> zoom;
    ScaledTimeViewer *viewer = nullptr;
    UIBinding seekBinding;
    std::vector<int64_t> seeks;
};

TEST_F(UITimeBarPanel, ThePanelsLieUnderTheControlBarAndFollowTheWidth)
{
    panel->OnLayout();
    zoom->OnLayout();
    EXPECT_EQ(Place(panel->GetHwnd()), "282,570,742,120");
    EXPECT_EQ(Place(viewer->GetHwnd()), "0,0,742,120");
    EXPECT_EQ(Place(zoom->GetHwnd()), "282,692,742,35");
    EXPECT_EQ(viewer->GetScaleWidth(), 682);
    // The time bar's buttons, beside the ruler (40 to 722): move left just
    // before it, move right and the pages just after it, page up at the
    // rows' top and page down at the bar's foot.
    EXPECT_EQ(Place(viewer->GetMoveButton(false)->GetHwnd()), "23,5,16,16");
    EXPECT_EQ(Place(viewer->GetMoveButton(true)->GetHwnd()), "724,5,16,16");
    EXPECT_EQ(Place(viewer->GetPageButton(false)->GetHwnd()), "724,30,16,16");
    EXPECT_EQ(Place(viewer->GetPageButton(true)->GetHwnd()), "724,104,16,16");
    EXPECT_EQ(Place(viewer->GetRulerWindow()), "40,0,682,30");
    EXPECT_EQ(Place(viewer->GetRowWindows()[0]), "40,31,682,21");
    EXPECT_EQ(Place(viewer->GetChannelLabels()[3]), "0,97,35,21");
    // The zoom buttons at the right edge; the clip-mark button would stand
    // past it and is not shown on the main window's bar.
    EXPECT_EQ(Place(zoom->GetButton(PlayZoomBar::kZoomInId)->GetHwnd()), "622,7,20,20");
    EXPECT_EQ(Place(zoom->GetButton(PlayZoomBar::kZoomOutId)->GetHwnd()), "662,7,20,20");
    EXPECT_EQ(Place(zoom->GetButton(PlayZoomBar::kWholeDayId)->GetHwnd()), "702,7,20,20");
    EXPECT_FALSE(IsWindowVisible(zoom->GetButton(PlayZoomBar::kClipId)->GetHwnd()));

    // Maximised on a wider screen: everything follows the new width.
    MoveWindow(main, 0, 0, 1280, 1024, TRUE);
    UIObserver::LayoutObservers();
    EXPECT_EQ(Place(panel->GetHwnd()), "282,570,998,120");
    EXPECT_EQ(Place(zoom->GetHwnd()), "282,692,998,35");
    EXPECT_EQ(Place(viewer->GetMoveButton(true)->GetHwnd()), "980,5,16,16");
    EXPECT_EQ(Place(viewer->GetRowWindows()[0]), "40,31,938,21");
    EXPECT_EQ(Place(zoom->GetButton(PlayZoomBar::kWholeDayId)->GetHwnd()), "958,7,20,20");
    EXPECT_FALSE(IsWindowVisible(zoom->GetButton(PlayZoomBar::kClipId)->GetHwnd()));
    // A taller play window pushes both down.
    play.SetSize(998, 600);
    UIObserver::LayoutObservers();
    EXPECT_EQ(Place(panel->GetHwnd()), "282,682,998,120");
    EXPECT_EQ(Place(zoom->GetHwnd()), "282,804,998,35");
}

TEST_F(UITimeBarPanel, ARowClickSeeksToTheTimeUnderThePointer)
{
    viewer->Refresh();
    HWND row = viewer->GetRowWindows()[1];
    Click(row, 100, 10);
    const int64_t want = int64_t(std::floor(viewer->PixelToTime(100)));
    EXPECT_EQ(Seeks(), std::vector<int64_t>{want});
    EXPECT_EQ(viewer->GetCursor(), want);
    EXPECT_EQ(Place(viewer->GetCursorWindow()), std::to_string(40 + viewer->TimeToPixel(want)) + ",15,2,105");

    // The ruler, a channel label and the bar's own window take no seek.
    Click(viewer->GetRulerWindow(), 100, 10);
    Click(viewer->GetChannelLabels()[0], 10, 10);
    Click(viewer->GetHwnd(), 730, 60);
    EXPECT_TRUE(Seeks().empty());
    // A row handed over while the pointer lies elsewhere: nothing.
    QTest::mouseMove(plat::win::WidgetOf(main)->windowHandle(), QPoint(100, 100));
    viewer->OnClick(row);
    // Another bar's row: nothing.
    ScaledTimeViewer other(120, main, nullptr, 742);
    viewer->OnClick(other.GetRowWindows()[0]);
    EXPECT_TRUE(Seeks().empty());

    // The band takes clicks too.
    viewer->SetCursor(At(6));
    viewer->SetClipMode(true);
    viewer->SetCursor(At(18));
    viewer->Refresh();
    HWND band = viewer->GetClipWindow();
    ASSERT_TRUE(IsWindowVisible(band));
    Click(band, 50, 20);
    const int x = ScreenLeft(band) + 50 - ScreenLeft(viewer->GetHwnd()) - 40;
    EXPECT_EQ(Seeks(), std::vector<int64_t>{int64_t(std::floor(viewer->PixelToTime(x)))});
}

namespace {

// UTC seconds of a local wall time, by the C library.
int64_t LocalTime(int year, int month, int day, int hour, int minute)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return int64_t(std::mktime(&t));
}

// The local clock of UTC seconds (seconds since its midnight), by the C
// library.
int64_t ClockOf(int64_t utc)
{
    const time_t t = time_t(utc);
    std::tm fields{};
    localtime_r(&t, &fields);
    return fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
}

} // namespace

// On the days the clocks go back and forward, and in zones without summer
// time, records at 00:30, 03:00 and 23:30 local (20 minutes each): each is
// drawn on its row, the cursor at its start stands after the ruler's tick
// of its hour (the hour its own date and time name) and before the next,
// and a click on the record seeks into it.
TEST_F(UITimeBarPanel, OnEveryDayTheHourUnderTheCursorIsItsOwnAndEveryRecordIsClicked)
{
    const std::pair<int, int> times[] = {{0, 30}, {3, 0}, {23, 30}};
    const struct {
        const char *zone;
        int year, month, day;
        int64_t length;
    } days[] = {
        {"Europe/London", 2024, 10, 27, 90000}, {"Europe/London", 2024, 3, 31, 82800},
        {"America/New_York", 2024, 11, 3, 90000}, {"America/New_York", 2024, 3, 10, 82800},
        {"UTC", 2024, 10, 27, 86400}, {"Asia/Shanghai", 2024, 10, 27, 86400},
    };
    HWND row = viewer->GetRowWindows()[0];
    viewer->AssignRow(0, 5);
    for (const auto &d : days) {
        kivotest::ScopedTimeZone zone(d.zone);
        PDate date;
        date.SetDate(d.day, d.month, d.year);
        SCOPED_TRACE(std::string(d.zone) + " " + date.ToString());
        viewer->SetDay(date);
        ASSERT_EQ(viewer->GetDayStart(), LocalTime(d.year, d.month, d.day, 0, 0));
        ASSERT_EQ(viewer->GetDayLength(), d.length);
        record_list records;
        for (auto [hour, minute] : times) {
            const int64_t start = LocalTime(d.year, d.month, d.day, hour, minute);
            records.push_back(Record(start, start + 1200, 0x2));
        }
        viewer->SetRecordList(5, records);
        for (const record_list_item &record : records) {
            const int64_t hour = ClockOf(record.start) / 3600;
            viewer->SetCursor(record.start);
            viewer->Refresh();
            const int c = viewer->TimeToPixel(record.start);
            ASSERT_TRUE(c >= 0 && c < viewer->GetScaleWidth()) << hour;
            EXPECT_EQ(Place(viewer->GetCursorWindow()), std::to_string(40 + c) + ",15,2,105") << hour;
            // The ticks either side of the line read its hour and the next.
            const std::vector<ScaledTimeBase::Tick> ticks = ScaledTimeBase::RulerTicks(
                LocalDay(date), viewer->GetZoom(), viewer->GetLeftOffset(), double(d.length), viewer->GetScaleWidth());
            const auto right = [c](const ScaledTimeBase::Tick &t) { return t.x > c; };
            const auto after = std::find_if(ticks.begin(), ticks.end(), right);
            ASSERT_TRUE(after != ticks.begin() && after != ticks.end()) << hour;
            EXPECT_EQ(std::prev(after)->clock, hour * 3600) << hour;
            const int64_t next = ClockOf(viewer->GetDayStart() + std::prev(after)->seconds + 3600);
            EXPECT_EQ(after->clock, next == 0 ? 86400 : next) << hour;
            // Drawn there, and a click in its middle seeks into it.
            const int middle = viewer->TimeToPixel(record.start + 600);
            EXPECT_EQ(wintest::PixelAt(Grab(row), middle, 10), 0xFF0000u) << hour;
            Click(row, middle, 10);
            const std::vector<int64_t> sought = Seeks();
            ASSERT_EQ(sought.size(), 1u) << hour;
            EXPECT_GE(sought[0], int64_t(record.start)) << hour;
            EXPECT_LT(sought[0], int64_t(record.end)) << hour;
            EXPECT_EQ(ClockOf(sought[0]) / 3600, hour) << "the hour the click plays";
        }
    }
}

// A press on a row released with the pointer just off it seeks nothing;
// just inside each edge it seeks.
TEST_F(UITimeBarPanel, AReleaseOffTheRowSeeksNothing)
{
    viewer->Refresh();
    HWND row = viewer->GetRowWindows()[1];
    QWidget *w = plat::win::WidgetOf(row);
    ASSERT_NE(w, nullptr);
    const int width = w->width(), height = w->height();
    const struct {
        int x, y; // in the row
        bool seeks;
    } cases[] = {
        {0, 5, true},      {width - 1, 5, true},  {9, 0, true},      {9, height - 1, true},
        {-1, 5, false},    {width, 5, false},     {9, -1, false},    {9, height, false},
    };
    for (const auto &c : cases) {
        QCursor::setPos(w->mapToGlobal(QPoint(c.x, c.y)));
        viewer->OnClick(row);
        EXPECT_EQ(Seeks().size(), c.seeks ? 1u : 0u) << c.x << "," << c.y;
    }
}

TEST_F(UITimeBarPanel, ARightClickOffersThePlayTimeOnlyWhileChannelsPlay)
{
    HWND toolsWnd = CreateWindowExA(WS_EX_TOOLWINDOW, "KIVO", "", WS_POPUP, 0, 0, 105, 20, main, nullptr, nullptr,
                                    nullptr);
    FakeToolBar tools(toolsWnd);
    SetVideoToolBar(&tools);
    TakeRoutes();
    HWND row = viewer->GetRowWindows()[0];
    Click(row, 200, 10, Qt::RightButton);
    EXPECT_EQ(GetCurrentDialog(), nullptr);
    EXPECT_TRUE(TakeRoutes().empty()) << "the tool bar stays";

    play.open = true;
    const int64_t under = int64_t(std::floor(viewer->PixelToTime(200)));
    std::string place, shown;
    {
        wintest::WhenShown whenShown(
            [] { return GetCurrentDialog() ? plat::win::WidgetOf(GetCurrentDialog()->GetHwnd()) : nullptr; },
            [&](QWidget *) {
                auto *dialog = static_cast<SelectPlayingTime *>(GetCurrentDialog());
                RECT r{};
                GetWindowRect(dialog->GetHwnd(), &r);
                place = std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                        std::to_string(r.right - r.left) + "," + std::to_string(r.bottom - r.top);
                DateTimePickerPair *pickers = dialog->GetPickers();
                shown = pickers->GetDateTime().ToString();
                pickers->SetDateTime(PDateTime(TheDay(), PTime(((15 * 60) + 20) * 60 * 1000)));
                PostMessageA(dialog->GetHwnd(), WM_COMMAND, MAKEWPARAM(SelectPlayingTime::kOkId, 0), 0);
            });
        Click(row, 200, 10, Qt::RightButton);
    }
    EXPECT_EQ(TakeRoutes(), std::vector<std::string>{"tools.Hide"});
    EXPECT_EQ(place, "302,284,420,200") << "centred on the main window";
    EXPECT_EQ(shown, PDateTime::FromUtcSeconds(under).ToString());
    EXPECT_EQ(GetCurrentDialog(), nullptr);
    EXPECT_EQ(Seeks(), std::vector<int64_t>{At(15, 20)});
    EXPECT_EQ(viewer->GetCursor(), At(15, 20));

    // Close seeks nothing; a right click off the rows opens nothing.
    {
        wintest::WhenShown whenShown(
            [] { return GetCurrentDialog() ? plat::win::WidgetOf(GetCurrentDialog()->GetHwnd()) : nullptr; },
            [&](QWidget *) {
                PostMessageA(GetCurrentDialog()->GetHwnd(), WM_COMMAND, MAKEWPARAM(SelectPlayingTime::kCloseId, 0),
                             0);
            });
        Click(row, 300, 10, Qt::RightButton);
    }
    Click(viewer->GetRulerWindow(), 300, 10, Qt::RightButton);
    EXPECT_EQ(GetCurrentDialog(), nullptr);
    EXPECT_TRUE(Seeks().empty());
    SetVideoToolBar(nullptr);
    DestroyWindow(toolsWnd);
}

TEST_F(UITimeBarPanel, PagesShowFourChannelsEachAndStopAtTheEnds)
{
    const auto shown = [this](int i) {
        return std::string(IsWindowVisible(viewer->GetChannelLabels()[i]) ? "+" : "-") +
               (IsWindowVisible(viewer->GetRowWindows()[i]) ? "+" : "-");
    };
    panel->OnCommand(MAKEWPARAM(ScaledTimeViewer::kPageUpId, 0), 0);
    EXPECT_EQ(viewer->GetPage(), 0);
    EXPECT_EQ(shown(0), "++");
    EXPECT_EQ(shown(3), "++");
    // The page-down button itself.
    Click(viewer->GetPageButton(true)->GetHwnd(), 8, 8);
    DrainPosted();
    ASSERT_EQ(viewer->GetPage(), 1);
    EXPECT_EQ(shown(3), "--");
    for (int i = 4; i < 8; ++i) {
        EXPECT_EQ(shown(i), "++") << i;
        EXPECT_EQ(Place(viewer->GetChannelLabels()[i]), "0," + std::to_string(31 + (i - 4) * 22) + ",35,21");
        char text[8] = {};
        GetWindowTextA(viewer->GetChannelLabels()[i], text, sizeof text);
        EXPECT_EQ(std::string(text), std::to_string(i + 1));
    }
    for (int page = 2; page <= 4; ++page)
        panel->OnCommand(MAKEWPARAM(ScaledTimeViewer::kPageDownId, 0), 0);
    EXPECT_EQ(viewer->GetPage(), 3);
    EXPECT_EQ(shown(15), "++");
    panel->OnCommand(MAKEWPARAM(ScaledTimeViewer::kPageUpId, 0), 0);
    EXPECT_EQ(viewer->GetPage(), 2);

    // Moves through the panel's commands.
    viewer->SetCursor(At(12));
    viewer->Zoom(true);
    panel->OnCommand(MAKEWPARAM(ScaledTimeBase::kMoveRightId, 0), 0);
    EXPECT_EQ(viewer->GetLeftOffset(), 21600 + 3600);
    panel->OnCommand(MAKEWPARAM(ScaledTimeBase::kMoveLeftId, 0), 0);
    EXPECT_EQ(viewer->GetLeftOffset(), 21600);
}

TEST_F(UITimeBarPanel, TheZoomBarZoomsTheTimeBar)
{
    const auto enabled = [this] {
        std::string s;
        for (int id : {PlayZoomBar::kZoomInId, PlayZoomBar::kZoomOutId, PlayZoomBar::kWholeDayId})
            s += zoom->GetButton(id)->IsEnabled() ? "+" : "-";
        return s;
    };
    EXPECT_EQ(enabled(), "+--");
    viewer->SetCursor(At(12));
    zoom->OnCommand(PlayZoomBar::kZoomInId);
    EXPECT_EQ(viewer->GetZoom(), 2);
    EXPECT_EQ(enabled(), "+++");
    for (int i = 0; i < 4; ++i)
        zoom->OnCommand(PlayZoomBar::kZoomInId);
    EXPECT_EQ(viewer->GetZoom(), 40);
    EXPECT_EQ(enabled(), "-++");
    zoom->OnCommand(PlayZoomBar::kZoomOutId);
    EXPECT_EQ(viewer->GetZoom(), 24);
    zoom->OnCommand(PlayZoomBar::kWholeDayId);
    EXPECT_EQ(viewer->GetZoom(), 1);
    EXPECT_EQ(enabled(), "+--");
}

} // namespace

} // namespace time_bar_panel_test
