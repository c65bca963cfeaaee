// The one-day scale of the time bars on the main time bar 1000 wide (a
// scale of 940 pixels): zoom, scrolling, the ruler's ticks, the bars by
// the colour of their pixels, the cursor, the clip band and the refresh.
#include "interface/controls/image_button.h"
#include "interface/windows/scaled_time_viewer.h"
#include "interface/time_bar_support.h"
#include "interface/shell/ui_timer_manager.h"
#include "support/test_support.h"
#include "win/win_test_support.h"

#include <cmath>
#include <memory>

namespace time_scale_test {

using namespace uitest;
using wintest::PixelAt;

namespace {

constexpr int kWidth = 1000, kHeight = 120, kScale = 940;
constexpr COLORREF kRed = 0x0000FF, kBlue = 0xFF0000, kYellow = 0x00FFFF, kRow = 0x787878;
constexpr COLORREF kWhite = 0xFFFFFF, kBlack = 0;

class UITimeScale : public TimeBarTest {
protected:
    void SetUp() override
    {
        TimeBarTest::SetUp();
        viewer = std::make_unique<ScaledTimeViewer>(kHeight, main, nullptr, kWidth);
        viewer->SetTickSource([this] { return ticks; });
        viewer->SetDay(TheDay());
    }
    void TearDown() override
    {
        viewer.reset();
        TimeBarTest::TearDown();
    }

    // Zooms in from 1 until the zoom is z.
    void ZoomTo(float z)
    {
        viewer->ResetZoom();
        while (viewer->GetZoom() < z)
            viewer->Zoom(true);
        ASSERT_EQ(viewer->GetZoom(), z);
    }
    // Seconds per pixel at a zoom, by hand.
    static double Spp(float zoom) { return 86400.0 / zoom / kScale; }
    QImage Row(int i) { return Grab(viewer->GetRowWindows()[i]); }

    std::unique_ptr<ScaledTimeViewer> viewer;
    uint32_t ticks = 1000;
};

TEST_F(UITimeScale, ZoomStepsEachWayAndTheCursorKeepsItsPixel)
{
    viewer->SetCursor(At(12));
    EXPECT_EQ(viewer->GetScaleWidth(), kScale);
    const int pixel = viewer->TimeToPixel(At(12));
    EXPECT_EQ(pixel, 470);
    const float in[] = {2, 4, 8, 24, 40, 40};
    for (float z : in) {
        viewer->Zoom(true);
        EXPECT_EQ(viewer->GetZoom(), z);
        // d (1 - 1/zoom), the fraction of d / zoom dropped.
        EXPECT_EQ(viewer->GetLeftOffset(), 43200 - std::trunc(43200 / z)) << z;
        EXPECT_NEAR(viewer->TimeToPixel(At(12)), pixel, 1) << z;
        EXPECT_LE(viewer->GetLeftOffset() + 86400 / z, 86400) << z;
    }
    const float out[] = {24, 8, 4, 2, 1, 1};
    for (float z : out) {
        viewer->Zoom(false);
        EXPECT_EQ(viewer->GetZoom(), z);
        EXPECT_EQ(viewer->GetLeftOffset(), 43200 - std::trunc(43200 / z)) << z;
    }
    EXPECT_EQ(viewer->GetLeftOffset(), 0);
    // From 1, zoom 2 shows 06:00 to 18:00.
    viewer->Zoom(true);
    EXPECT_EQ(viewer->GetLeftOffset(), 21600);
    EXPECT_DOUBLE_EQ(viewer->PixelToTime(0), double(At(6)));
    EXPECT_DOUBLE_EQ(viewer->PixelToTime(kScale), double(At(18)));
    viewer->ResetZoom();
    EXPECT_EQ(viewer->GetZoom(), 1);
    EXPECT_EQ(viewer->GetLeftOffset(), 0);
    EXPECT_DOUBLE_EQ(viewer->GetSecondsPerPixel(), Spp(1));
}

TEST_F(UITimeScale, ACursorOffTheDayZoomsAtTheDaysNearerEnd)
{
    const struct {
        int64_t cursor;
        double left;
    } cases[] = {{kDay - 3600, 0}, {kDay - 400 * 86400LL, 0}, {kDay + 2 * 86400, 43200}, {At(24), 43200}};
    for (const auto &c : cases) {
        viewer->ResetZoom();
        viewer->SetCursor(c.cursor);
        viewer->Zoom(true);
        EXPECT_EQ(viewer->GetLeftOffset(), c.left) << c.cursor - kDay;
    }
}

TEST_F(UITimeScale, ScrollingStepsByTwoHoursOverTheZoomAndStopsAtTheDaysEnds)
{
    viewer->SetCursor(At(12));
    EXPECT_FALSE(viewer->CanMoveLeft());
    EXPECT_FALSE(viewer->CanMoveRight());
    viewer->Move(true);
    viewer->Move(false);
    EXPECT_EQ(viewer->GetLeftOffset(), 0) << "the whole day shows at zoom 1";
    for (float z : {2.f, 4.f, 8.f, 24.f, 40.f}) {
        ZoomTo(z);
        const double left = viewer->GetLeftOffset();
        viewer->Move(true);
        EXPECT_DOUBLE_EQ(viewer->GetLeftOffset() - left, 7200 / z) << z;
        viewer->Move(false);
        EXPECT_DOUBLE_EQ(viewer->GetLeftOffset(), left) << z;
    }
    // At 40 the step is 180 s: one step from either end of the day.
    viewer->SetCursor(kDay);
    ZoomTo(40);
    EXPECT_EQ(viewer->GetLeftOffset(), 0);
    EXPECT_FALSE(viewer->CanMoveLeft());
    viewer->Move(false);
    EXPECT_EQ(viewer->GetLeftOffset(), 0);
    viewer->Move(true);
    EXPECT_EQ(viewer->GetLeftOffset(), 180);
    EXPECT_TRUE(viewer->CanMoveLeft());
    viewer->SetCursor(At(24));
    ZoomTo(40);
    EXPECT_EQ(viewer->GetLeftOffset(), 86400 - 2160);
    EXPECT_FALSE(viewer->CanMoveRight());
    viewer->Move(true);
    EXPECT_EQ(viewer->GetLeftOffset(), 86400 - 2160);
    viewer->Move(false);
    EXPECT_TRUE(viewer->CanMoveRight());
    viewer->Move(true);
    EXPECT_EQ(viewer->GetLeftOffset(), 86400 - 2160);
    // The move buttons follow at the next refresh.
    viewer->Refresh();
    EXPECT_TRUE(viewer->GetMoveButton(false)->IsEnabled());
    EXPECT_FALSE(viewer->GetMoveButton(true)->IsEnabled());
}

// A 25-hour day (London, clocks back): the whole day at zoom 1, a zoom at
// its last second keeps the view inside it, and scrolling reaches its end;
// a shorter day chosen next is shown whole at the zoom kept.
TEST_F(UITimeScale, ZoomAndScrollingCoverADayOfAnyLength)
{
    kivotest::ScopedTimeZone london("Europe/London");
    PDate autumn, spring;
    autumn.SetDate(27, 10, 2024);
    spring.SetDate(31, 3, 2024);
    viewer->SetDay(autumn);
    ASSERT_EQ(viewer->GetDayLength(), 90000);
    viewer->ResetZoom();
    viewer->Refresh();
    EXPECT_DOUBLE_EQ(viewer->GetSecondsPerPixel(), 90000.0 / kScale);
    const int64_t last = viewer->GetDayStart() + 90000 - 1;
    viewer->SetCursor(last);
    ZoomTo(40);
    EXPECT_EQ(viewer->GetLeftOffset(), 89999 - std::trunc(89999 / 40.0)) << "the cursor keeps its pixel";
    EXPECT_FALSE(viewer->CanMoveRight());
    EXPECT_EQ(viewer->TimeToPixel(last), kScale - 1);
    // From the morning, steps of 180 s go on to the day's last step.
    viewer->SetCursor(viewer->GetDayStart() + 36000);
    ZoomTo(40);
    while (viewer->CanMoveRight())
        viewer->Move(true);
    EXPECT_LE(viewer->GetLeftOffset() + 2250, 90000);
    EXPECT_GT(viewer->GetLeftOffset() + 2250 + 180, 90000);
    // The shorter day keeps zoom 40 over its own length, inside it.
    viewer->SetDay(spring);
    EXPECT_EQ(viewer->GetZoom(), 40);
    EXPECT_DOUBLE_EQ(viewer->GetLeftOffset() + 82800 / 40.0, 82800);
    viewer->ResetZoom();
    viewer->Refresh();
    EXPECT_DOUBLE_EQ(viewer->GetSecondsPerPixel(), 82800.0 / kScale);
}

TEST(UITimeScaleTicks, ALabelStandsOnlyWhereItFitsTheRuler)
{
    const LocalDay day(TheDay());
    // 10 seconds a pixel over a ruler of 8640: labelled ticks every 7200 s.
    const struct {
        double left;
        int64_t seconds;
        int x;
        bool label;
    } cases[] = {{7100, 7200, 10, true},    {7110, 7200, 9, false},   {150, 86400, 8625, true},
                 {140, 86400, 8626, false}, {7200, 7200, 0, false},   {0, 3600, 360, false}};
    for (const auto &c : cases) {
        bool found = false;
        for (const ScaledTimeBase::Tick &t : ScaledTimeBase::RulerTicks(day, 1, c.left, 86400, 8640)) {
            if (t.seconds != c.seconds)
                continue;
            found = true;
            EXPECT_EQ(t.x, c.x) << c.left;
            EXPECT_EQ(t.label, c.label) << c.left << " " << c.seconds;
        }
        EXPECT_TRUE(found) << c.left << " " << c.seconds;
    }
    EXPECT_TRUE(ScaledTimeBase::RulerTicks(day, 3, 0, 86400 / 3.0, 900).empty()) << "a zoom off the table";
}

TEST_F(UITimeScale, TheRulerHasLongAndShortTicksByTheZoomsTable)
{
    // Labelled and short spacing by zoom, by hand from the table.
    const struct {
        float zoom;
        int labelled, shortTick;
    } table[] = {{1, 7200, 3600}, {8, 900, 450}, {40, 180, 90}};
    viewer->SetCursor(kDay - 10); // off the day: no cursor text on the ruler
    for (const auto &row : table) {
        viewer->SetCursor(At(12));
        ZoomTo(row.zoom);
        viewer->SetCursor(kDay - 10);
        viewer->Refresh();
        const QImage ruler = Grab(viewer->GetRulerWindow());
        ASSERT_EQ(ruler.width(), kScale);
        ASSERT_EQ(ruler.height(), 30);
        const double left = viewer->GetLeftOffset(), spp = Spp(row.zoom);
        std::vector<int> longs, shorts;
        for (int64_t t = 0; t <= 86400; t += row.shortTick) {
            if (t < left || t > left + 86400 / row.zoom)
                continue;
            const int x = int((t - left) / spp);
            if (x < kScale)
                (t % row.labelled == 0 ? longs : shorts).push_back(x);
        }
        ASSERT_FALSE(longs.empty());
        for (int x = 0; x < kScale; ++x) {
            const bool isLong = std::count(longs.begin(), longs.end(), x) > 0;
            const bool isShort = std::count(shorts.begin(), shorts.end(), x) > 0;
            // Short ticks cover the last 3 rows, labelled ones the last 6
            // (the labels' letters end above them).
            EXPECT_EQ(PixelAt(ruler, x, 29) == kBlack, isLong || isShort) << row.zoom << " x " << x;
            EXPECT_EQ(PixelAt(ruler, x, 27) == kBlack, isLong || isShort) << row.zoom << " x " << x;
            EXPECT_EQ(PixelAt(ruler, x, 26) == kBlack, isLong) << row.zoom << " x " << x;
            EXPECT_EQ(PixelAt(ruler, x, 25) == kBlack, isLong) << row.zoom << " x " << x;
            if (isLong || isShort) {
                EXPECT_EQ(PixelAt(ruler, x, 24) == kBlack, isLong) << row.zoom << " x " << x;
            }
        }
        // Each label "hh:mm" stands from 10 left of its tick when it fits.
        for (int x : longs) {
            bool ink = false;
            for (int px = std::max(0, x - 10); px < std::min(kScale, x + 15); ++px)
                for (int py = 10; py < 22; ++py)
                    ink = ink || PixelAt(ruler, px, py) != kWhite;
            EXPECT_EQ(ink, x - 10 >= 0 && x + 15 <= kScale) << row.zoom << " label at " << x;
        }
    }
}

TEST_F(UITimeScale, BarsShowTheirTypesColourInTheShownDayOnly)
{
    const double spp = Spp(1);
    const auto column = [spp](int64_t t) { return int((t - kDay) / spp); };
    for (int i = 0; i < 4; ++i)
        viewer->AssignRow(i, unsigned(11 + i));
    viewer->SetRecordList(11, {Record(At(23), At(23, 30), 0x2)});
    viewer->SetRecordList(12, {Record(At(10), At(12), 0x2), Record(At(10, 30), At(11), 0x8)});
    viewer->SetRecordList(13, {Record(At(2), At(3), 0x3), Record(At(5), At(6), 0xC),
                               Record(At(14) - 86400, At(15) - 86400, 0x1), Record(At(19), At(18), 0x1),
                               Record(kDay - 3600, kDay, 0x1)});
    viewer->SetRecordList(14, {Record(kDay - 1800, kDay + 1800, 0x4), Record(At(23, 30), At(24, 30), 0x4)});
    viewer->SetCursor(kDay - 10);
    viewer->Refresh();
    const int y = 10;

    // 23:00 to 23:30: from 82800 / spp, 1800 / spp wide.
    QImage row = Row(0);
    const int from = column(At(23));
    EXPECT_EQ(from, int(82800 / spp));
    EXPECT_EQ(PixelAt(row, from, y), kBlue);
    EXPECT_EQ(PixelAt(row, from - 1, y), kRow);
    int width = 0;
    for (int x = 0; x < kScale; ++x)
        width += PixelAt(row, x, y) == kBlue;
    EXPECT_NEAR(width, 1800 / spp, 1);

    // The sensor's red lies over the schedule's blue.
    row = Row(1);
    EXPECT_EQ(PixelAt(row, column(At(10, 45)), y), kRed);
    EXPECT_EQ(PixelAt(row, column(At(10, 15)), y), kBlue);
    EXPECT_EQ(PixelAt(row, column(At(11, 30)), y), kBlue);

    // Combined flags draw in the colour they give; the day before and a
    // record ending before it starts draw nothing.
    row = Row(2);
    EXPECT_EQ(PixelAt(row, column(At(2, 30)), y), kBlue);
    EXPECT_EQ(PixelAt(row, column(At(5, 30)), y), kRed);
    EXPECT_EQ(PixelAt(row, column(At(14, 30)), y), kRow);
    EXPECT_EQ(PixelAt(row, column(At(18, 30)), y), kRow);
    EXPECT_EQ(PixelAt(row, 0, y), kRow) << "a record ending as the day starts";

    // Records crossing midnight show their part of the day, to its end.
    row = Row(3);
    EXPECT_EQ(PixelAt(row, 0, y), kYellow);
    EXPECT_EQ(PixelAt(row, column(kDay + 1800) - 1, y), kYellow);
    EXPECT_EQ(PixelAt(row, column(kDay + 1800) + 2, y), kRow);
    EXPECT_EQ(PixelAt(row, column(At(23, 30)) - 1, y), kRow);
    EXPECT_EQ(PixelAt(row, column(At(23, 30)) + 1, y), kYellow);
    EXPECT_EQ(PixelAt(row, kScale - 1, y), kYellow);

    // Rows without records keep the row's colour; a channel without a row
    // draws on row 0.
    EXPECT_EQ(PixelAt(Row(0), column(At(12)), y), kRow);
    viewer->SetRecordList(99, {Record(At(12), At(13), 0x8)});
    viewer->Refresh();
    EXPECT_EQ(PixelAt(Row(0), column(At(12, 30)), y), kRed);
}

TEST_F(UITimeScale, OnADaylightSavingDayARecordLiesUnderTheCursorAtItsTime)
{
    kivotest::ScopedTimeZone berlin("Europe/Berlin");
    PDate day;
    day.SetDate(31, 3, 2024);
    viewer->SetDay(day);
    // Local midnight is 23:00 UTC the day before; 12:00 local is 10:00 UTC;
    // the day has 23 hours, all on the scale.
    ASSERT_EQ(viewer->GetDayStart(), 1711839600);
    ASSERT_EQ(viewer->GetDayLength(), 82800);
    const int64_t noon = 1711879200;
    viewer->AssignRow(0, 5);
    viewer->SetRecordList(5, {Record(noon, noon + 3600, 0x2)});
    viewer->SetCursor(noon);
    viewer->Refresh();
    const int c = viewer->TimeToPixel(noon);
    EXPECT_EQ(c, int(39600 / (82800.0 / kScale)));
    const QImage row = Row(0);
    EXPECT_EQ(PixelAt(row, c, 10), kBlue);
    EXPECT_EQ(PixelAt(row, c - 1, 10), kRow);
    EXPECT_EQ(PlaceInParent(viewer->GetCursorWindow()), std::to_string(c + 40) + ",15,2,105");
}

TEST_F(UITimeScale, TheCursorLineFollowsTheCursorOnTheScaleOnly)
{
    const struct {
        int64_t cursor;
        bool shown;
    } cases[] = {{kDay, true}, {At(24), true}, {kDay - 1, false}, {At(24, 0, 92), false}};
    for (const auto &c : cases) {
        viewer->SetCursor(c.cursor);
        viewer->Refresh();
        EXPECT_EQ(IsWindowVisible(viewer->GetCursorWindow()) != FALSE, c.shown) << c.cursor - kDay;
    }
    // Its date and time stand centred over it, kept inside the ruler.
    const struct {
        int pixel, offset;
    } texts[] = {{0, 0}, {55, 55}, {56, 56}, {884, 56}, {885, 57}, {940, 112}};
    for (const auto &t : texts)
        EXPECT_EQ(ScaledTimeBase::CursorTextOffset(t.pixel, kScale), t.offset) << t.pixel;
    viewer->SetCursor(At(12));
    viewer->Refresh();
    const QImage ruler = Grab(viewer->GetRulerWindow());
    bool text = false;
    for (int x = 470 - 56; x < 470 + 56; ++x)
        for (int y = 0; y < 15; ++y)
            text = text || PixelAt(ruler, x, y) == ScaledTimeBase::kCursorTextColour;
    EXPECT_TRUE(text) << "the date and time over the cursor";
}

TEST_F(UITimeScale, AClipMarkIsOrderedAndItsBandEndsAtTheMark)
{
    viewer->SetCursor(At(10));
    viewer->SetClipMode(true);
    EXPECT_TRUE(viewer->IsClipping());
    viewer->SetCursor(At(11));
    viewer->Refresh();
    const auto band = [this] {
        RECT r{};
        GetWindowRect(viewer->GetClipWindow(), &r);
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) + "," +
               std::to_string(r.bottom - r.top);
    };
    const auto px = [](int64_t t, double left, float zoom) { return int((t - kDay - left) / Spp(zoom)); };
    EXPECT_TRUE(IsWindowVisible(viewer->GetClipWindow()));
    EXPECT_EQ(band(), std::to_string(40 + px(At(10), 0, 1)) + ",30," +
                          std::to_string(px(At(11), 0, 1) - px(At(10), 0, 1)) + ",90");

    // Zoom 8 around 12:00 shows 10:30 to 13:30; a mark at 12:00 with the
    // cursor scrolled off to the left gives a band from the left end to
    // the mark.
    viewer->CancelClip();
    EXPECT_FALSE(IsWindowVisible(viewer->GetClipWindow()));
    viewer->SetCursor(At(12));
    ZoomTo(8);
    ASSERT_EQ(viewer->GetLeftOffset(), 37800);
    viewer->SetClipMode(true);
    viewer->SetCursor(At(9));
    viewer->Refresh();
    EXPECT_EQ(band(), "40,30," + std::to_string(px(At(12), 37800, 8)) + ",90");
    // Both ends left of the view: no band.
    viewer->SetClipMode(false);
    viewer->SetCursor(At(9, 30));
    viewer->SetClipMode(true);
    viewer->SetCursor(At(9));
    viewer->Refresh();
    EXPECT_FALSE(IsWindowVisible(viewer->GetClipWindow()));
    // The far end right of the view: the band stops at the scale's end.
    viewer->SetClipMode(false);
    viewer->SetCursor(At(13));
    viewer->SetClipMode(true);
    viewer->SetCursor(At(15));
    viewer->Refresh();
    EXPECT_EQ(band(), std::to_string(40 + px(At(13), 37800, 8)) + ",30," +
                          std::to_string(kScale - px(At(13), 37800, 8)) + ",90");

    // On at 10:00 and off at 09:30 marks 09:30 to 10:00.
    viewer->SetClipMode(false);
    viewer->SetCursor(At(10));
    viewer->SetClipMode(true);
    viewer->SetCursor(At(9, 30));
    viewer->SetClipMode(false);
    EXPECT_FALSE(viewer->IsClipping());
    EXPECT_EQ(viewer->GetClipStart(), At(9, 30));
    EXPECT_EQ(viewer->GetClipEnd(), At(10));
    EXPECT_FALSE(IsWindowVisible(viewer->GetClipWindow()));
}

TEST_F(UITimeScale, TheTimerRepaintsOnce300msHavePassed)
{
    viewer->SetCursor(At(6));
    viewer->Refresh();
    const std::string before = PlaceInParent(viewer->GetCursorWindow());
    viewer->SetCursor(At(18));
    ticks += 299;
    viewer->OnTimer();
    EXPECT_EQ(PlaceInParent(viewer->GetCursorWindow()), before);
    ticks += 1;
    viewer->OnTimer();
    EXPECT_EQ(PlaceInParent(viewer->GetCursorWindow()), std::to_string(40 + viewer->TimeToPixel(At(18))) + ",15,2,105");
    // The tick count wraps meanwhile.
    ticks = 0xFFFFFF00;
    viewer->Refresh();
    viewer->SetCursor(At(6));
    ticks += 299;
    ASSERT_LT(ticks, 0xFFFFFF00u);
    viewer->OnTimer();
    EXPECT_EQ(PlaceInParent(viewer->GetCursorWindow()), std::to_string(40 + viewer->TimeToPixel(At(18))) + ",15,2,105");
    ticks += 1;
    viewer->OnTimer();
    EXPECT_EQ(PlaceInParent(viewer->GetCursorWindow()), before);

    // Its timer is the UI timers' and goes with it.
    const UINT_PTR timer = viewer->GetTimerId();
    EXPECT_TRUE(UITimerManager::Instance().Has(timer));
    viewer.reset();
    EXPECT_FALSE(UITimerManager::Instance().Has(timer));
}

TEST_F(UITimeScale, ResetForgetsBarsRowsZoomAndClipAndShowsToday)
{
    viewer->AssignRow(2, 7);
    viewer->SetRecordList(7, {Record(At(1), At(2), 0x1)});
    viewer->SetCursor(At(12));
    viewer->Zoom(true);
    viewer->SetClipMode(true);
    viewer->Reset();
    EXPECT_EQ(viewer->GetRowChannel(2), 0u);
    EXPECT_TRUE(viewer->GetBars(7).empty());
    EXPECT_EQ(viewer->GetZoom(), 1);
    EXPECT_FALSE(viewer->IsClipping());
    const int64_t today = PDateTime(PDateTime::CurrentDateTime().GetDate(), PTime(0)).ToUtcSeconds();
    EXPECT_EQ(viewer->GetDayStart(), today);
    EXPECT_EQ(viewer->GetCursor(), today);
    EXPECT_FALSE(viewer->AssignRow(16, 1));
    EXPECT_FALSE(viewer->AssignRow(-1, 1));
    EXPECT_TRUE(viewer->AssignRow(15, 1));
}

} // namespace

} // namespace time_scale_test
