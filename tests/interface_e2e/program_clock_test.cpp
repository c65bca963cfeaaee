// The real program's time bar on the days the clocks change: a disk image of
// one channel with three-minute records at 00:30, 03:00 and 23:30 London
// time on 2024-03-31 (clocks forward) and 2024-10-27 (clocks back), and one
// from 23:56 to 00:01 into 2024-10-28. Under Europe/London and under UTC
// (no summer time), for each record its day is double-clicked and a click
// on the first pixel of the time bar's row at or after its start plays that
// record (its frame numbers), with the cursor's line there; the day's scale
// runs local midnight to midnight (23, 24 or 25 hours). Under London the
// last record then plays at x16 across midnight: the time bar turns to the
// next day, its cursor and its row's record at that day's start.
//
// A second image: three channels recording into midnight, one on to 00:00:30
// and again from 00:02, one to 23:59:50, one to 00:00:10. Played at x16
// past midnight and on to the next record, the panes of the channels that
// recorded nothing there show no picture beside it.
#include "avpstore/tool_fixture.h"
#include "program_rig.h"
#include "support/frame_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace program_clock_test {

namespace {

using e2e::Clock;

constexpr uint32_t kRate = 25;
constexpr const char *kColour = "#C82828";

// The records (UTC seconds, by `date -u -d`), their lengths and the number
// of their first frame (frames since 00:00:00 UTC of their day, or the
// clip's own first number).
struct Record {
    int64_t start;
    uint32_t seconds, first;
    const char *what;
};
constexpr Record kRecords[] = {
    {1711845000, 180, 1800 * kRate, "03-31 00:30 GMT"},
    {1711850400, 180, 7200 * kRate, "03-31 03:00 BST"},
    {1711924200, 180, 81000 * kRate, "03-31 23:30 BST"},
    {1729985400, 180, 3000000, "10-27 00:30 BST"},
    {1729998000, 180, 10800 * kRate, "10-27 03:00 GMT"},
    {1730071800, 180, 84600 * kRate, "10-27 23:30 GMT"},
};
constexpr Record kAcrossMidnight = {1730073300, 480, 86100 * kRate, "10-27 23:55 to 10-28 00:03 GMT"};
constexpr uint32_t kNextMidnightFrame = 86400 * kRate;

// The layout (1024x768): the first pane of the 2 x 2 grid; the play list's
// day rows 48 pixels apart (each day's channel row under it); the time
// bar's scale from x 322, 682 wide, the first channel's row at y 611 and
// the second, empty one at y 633; the speed button.
const QPoint kPanePoint = e2e::PanePoint(0, 2);
constexpr int kScaleLeft = 322, kScaleWidth = 682, kRowY = 611, kEmptyRowY = 633, kDayRowPitch = 48;
constexpr int kSpeedX = 652, kSixteenTimes = 8;
constexpr QRgb kBarColour = 0x0000FF; // schedule, blue

// The local day of UTC seconds under the run's zone, by the C library: its
// date text, its first moment and its length.
struct Day {
    std::string text;
    int64_t start = 0, length = 0;
};
Day DayOf(int64_t utc)
{
    const time_t t = time_t(utc);
    std::tm local{};
    localtime_r(&t, &local);
    const auto midnight = [&](int plusDays) {
        std::tm m{};
        m.tm_year = local.tm_year;
        m.tm_mon = local.tm_mon;
        m.tm_mday = local.tm_mday + plusDays;
        m.tm_isdst = -1;
        return int64_t(std::mktime(&m));
    };
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return Day{text, midnight(0), midnight(1) - midnight(0)};
}

// The scale's pixel whose time a click plays: the first at or after t.
int PixelAtOrAfter(const Day &day, int64_t t)
{
    return int(std::ceil(double(t - day.start) * kScaleWidth / double(day.length)));
}

class UIProgramClockOnX : public e2e::ProgramOnX {
protected:
    // The first pane's frame number in `shot`; false (why in m_why) when it
    // shows none of the channel's.
    bool Read(const QImage &shot, uint32_t *number)
    {
        const framecode::Reading r = framecode::ReadAt(shot, kPanePoint);
        if (!r.ok || !framecode::Near(r.colour, framecode::ParseColour(kColour))) {
            m_why = r.ok ? "the first pane shows another colour" : r.why;
            return false;
        }
        *number = r.number;
        return true;
    }

    // Waits for the first pane to show a frame of the record; its number
    // and the screen it was read from.
    bool WaitForRecord(const Record &record, uint32_t from, uint32_t to, uint32_t *number, QImage *shot)
    {
        return e2e::WaitFor(
            [&] {
                *shot = Screen();
                if (!Read(*shot, number))
                    return false;
                m_why = "the first pane shows frame " + std::to_string(*number) + ", not " + std::to_string(from) +
                        " to " + std::to_string(to) + " of " + record.what;
                return *number >= from && *number < to;
            },
            std::chrono::seconds(20));
    }

    // True when the time bar's cursor (a dark line over the empty row)
    // stands within two pixels of the moment on the day's scale.
    bool CursorAt(const QImage &shot, const Day &day, double utc)
    {
        const int x = kScaleLeft + int(std::floor((utc - double(day.start)) * kScaleWidth / double(day.length)));
        for (int dx = -2; dx <= 2; ++dx)
            if (framecode::Luma(shot.pixel(x + dx, kEmptyRowY)) < 60)
                return true;
        m_why = "no cursor near x " + std::to_string(x) + " of " + day.text;
        return false;
    }

    // True when the first pane in `shot` shows a frame of the record from
    // `from` on and the cursor stands at that frame's moment on the day's
    // scale.
    bool CursorOnFrame(const QImage &shot, const Record &record, uint32_t from, const Day &day)
    {
        uint32_t number = 0;
        if (!Read(shot, &number))
            return false;
        if (number < from || number >= record.first + record.seconds * kRate) {
            m_why = "the first pane shows frame " + std::to_string(number) + ", not one from " +
                    std::to_string(from) + " of " + record.what;
            return false;
        }
        return CursorAt(shot, day, double(record.start) + double(number - record.first) / kRate);
    }

    // The bar redraws its cursor on its own timer (at most every 300 ms),
    // apart from the pane's pictures: one screen may hold a new frame beside
    // the cursor's last place, so this waits for a screen where both agree.
    bool WaitForCursorOnFrame(const Record &record, uint32_t from, const Day &day, QImage *shot)
    {
        return e2e::WaitFor(
            [&] {
                *shot = Screen();
                return CursorOnFrame(*shot, record, from, day);
            },
            std::chrono::seconds(15));
    }

    // The play list's days in their order, from the trace's inserted rows
    // ("yyyy-mm-dd"; the channels' rows hold their names).
    std::vector<std::string> DayRows() const
    {
        std::vector<std::string> days;
        for (const ListedRow &row : ListedRows())
            if (row.label.size() == 10 && row.label[4] == '-' && row.label[7] == '-' && row.label.rfind("20", 0) == 0)
                days.push_back(row.label);
        return days;
    }

    // Double-clicks the day's row; it plays from its midnight.
    void OpenDay(const Day &day)
    {
        const std::vector<std::string> days = DayRows();
        const auto it = std::find(days.begin(), days.end(), day.text);
        ASSERT_TRUE(it != days.end()) << day.text << " is not listed\n" << Trace();
        const std::string from = "PlayChannels from " + std::to_string(day.start);
        const size_t before = Trace().rfind(from);
        Click(e2e::kDayRowX, e2e::kDayRowY + int(it - days.begin()) * kDayRowPitch, 2);
        ASSERT_TRUE(e2e::WaitFor([&] { return Trace().rfind(from) != before; }, std::chrono::seconds(20)))
            << day.text << " was not played from its midnight\n"
            << Trace();
    }

    // A click on the record's first pixel of the row plays it, and the
    // cursor stands on the frame shown.
    void ClickPlays(const Record &record)
    {
        SCOPED_TRACE(record.what);
        const Day day = DayOf(record.start);
        const int x = PixelAtOrAfter(day, record.start);
        ASSERT_LT(x, kScaleWidth) << "the record lies past the scale of " << day.text;
        Click(kScaleLeft + x, kRowY);
        uint32_t number = 0;
        QImage shot;
        ASSERT_TRUE(WaitForRecord(record, record.first, record.first + record.seconds * kRate, &number, &shot))
            << m_why << "\n" << KeptScreen("clock-click");
        EXPECT_TRUE(WaitForCursorOnFrame(record, record.first, day, &shot))
            << m_why << "\n" << KeptScreen("clock-cursor");
    }
};

} // namespace

TEST(UIProgramClock, OnAnXServer)
{
    KIVO_DRIVE_OPENING("Xvfb", "xdotool", "xwininfo", "import", "ffmpeg", "python3");
    const std::string made = avptest::MakeFixture("scenarios/clock_days.json");
    ASSERT_FALSE(made.empty());
    kivotest::TempDir copy;
    const std::string image = avptest::CopyFixture(made, copy);
    for (const char *zone : {"Europe/London", "UTC"})
        e2e::RunOnXServer("UIProgramClockOnX.*",
                          std::string(e2e::kDemoVariable) + "=" + e2e::Quoted(image) + " " + e2e::kZoneVariable + "=" +
                              zone,
                          1);
}

TEST_F(UIProgramClockOnX, EveryRecordOfEveryDayIsClickedWhereItIsDrawn)
{
    // The program and this test's clock arithmetic run in the zone.
    ASSERT_NE(std::getenv(e2e::kZoneVariable), nullptr);
    ASSERT_NO_FATAL_FAILURE(Start(e2e::Quoted(m_demo)));
    ASSERT_TRUE(e2e::WaitFor([&] { return DayRows().size() >= 3; }, std::chrono::seconds(30)))
        << "the play list's days did not come\n" << Trace() << Out();
    std::string open;
    for (const Record &record : kRecords) {
        const Day day = DayOf(record.start);
        if (day.text != open) {
            ASSERT_NO_FATAL_FAILURE(OpenDay(day));
            open = day.text;
        }
        ASSERT_NO_FATAL_FAILURE(ClickPlays(record));
    }

    // In summer time's zone the record across midnight, at x16: once its
    // frames are the next day's, the time bar shows that day, the cursor
    // near its start and the record's bar from it (two pixels of its first
    // three minutes, one of them beside the cursor's two).
    if (DayOf(kRecords[0].start).length == 86400)
        return CloseByButton();
    const Day last = DayOf(kAcrossMidnight.start), next = DayOf(kAcrossMidnight.start + kAcrossMidnight.seconds);
    ASSERT_NE(last.text, next.text);
    ASSERT_NO_FATAL_FAILURE(ClickPlays(kAcrossMidnight));
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(kSpeedX, kSixteenTimes, e2e::kSpeedEntries));
    uint32_t number = 0;
    QImage shot;
    ASSERT_TRUE(WaitForRecord(kAcrossMidnight, kNextMidnightFrame,
                              kAcrossMidnight.first + kAcrossMidnight.seconds * kRate, &number, &shot))
        << m_why;
    EXPECT_TRUE(e2e::WaitFor(
        [&] {
            shot = Screen();
            if (!CursorOnFrame(shot, kAcrossMidnight, kNextMidnightFrame, next))
                return false;
            m_why = "the row shows no record at the day's start";
            for (int x = kScaleLeft; x < kScaleLeft + 4; ++x)
                if (framecode::Near(shot.pixel(x, kRowY), kBarColour))
                    return true;
            return false;
        },
        std::chrono::seconds(15)))
        << m_why << "\n" << KeptScreen("clock-midnight");
    CloseByButton();
}

namespace {

// The second image's channels by their order (the format tool's palette)
// and the frame numbers (frames since UTC midnight) of the next day's
// record, the first channel's from 00:02 to 00:08.
const char *const kMidnightColours[] = {"#C82828", "#28A028", "#2850C8"};
constexpr uint32_t kFrom0200 = 120 * kRate, kTo0800 = 480 * kRate;
// The first frame of the records into midnight (23:58:30).
constexpr uint32_t kFrom2358 = (86400 - 90) * kRate;

class UIProgramMidnightOnX : public e2e::ProgramOnX {
protected:
    // The frame number pane i of the 2 x 2 grid shows of its channel, none
    // when it shows no picture of it.
    static std::optional<uint32_t> Frame(const QImage &shot, int pane)
    {
        const framecode::Reading r = framecode::ReadAt(shot, e2e::PanePoint(pane, 2));
        if (!r.ok || !framecode::Near(r.colour, framecode::ParseColour(kMidnightColours[pane])))
            return std::nullopt;
        return r.number;
    }
    // Whether pane i shows no picture: as the fourth pane, which no channel
    // ever used.
    static bool Empty(const QImage &shot, int pane)
    {
        return framecode::Near(shot.pixel(e2e::PanePoint(pane, 2)), shot.pixel(e2e::PanePoint(3, 2)), 4);
    }
    static bool Within(std::optional<uint32_t> number, uint32_t from, uint32_t to)
    {
        return number && *number >= from && *number < to;
    }
    // What the three panes show, for a failure's message.
    static std::string Shown(const QImage &shot)
    {
        std::string text;
        for (int pane = 0; pane < 3; ++pane) {
            const std::optional<uint32_t> number = Frame(shot, pane);
            text += " pane " + std::to_string(pane) + ": " +
                    (number ? std::to_string(*number) : Empty(shot, pane) ? "empty" : "another picture");
        }
        return text;
    }
};

} // namespace

TEST(UIProgramMidnightPanes, OnAnXServer)
{
    KIVO_DRIVE_OPENING("Xvfb", "xdotool", "xwininfo", "import", "ffmpeg", "python3");
    const std::string made = avptest::MakeFixture("scenarios/midnight_panes.json");
    ASSERT_FALSE(made.empty());
    kivotest::TempDir copy;
    const std::string image = avptest::CopyFixture(made, copy);
    e2e::RunOnXServer("UIProgramMidnightOnX.*",
                      std::string(e2e::kDemoVariable) + "=" + e2e::Quoted(image) + " " + e2e::kZoneVariable + "=UTC",
                      1);
}

TEST_F(UIProgramMidnightOnX, PanesWhoseChannelRecordedNothingThereShowNoPicture)
{
    ASSERT_NO_FATAL_FAILURE(Start(e2e::Quoted(m_demo)));
    ASSERT_TRUE(e2e::WaitFor([&] { return DayRowAt("2024-06-03", 3) >= 0; }, std::chrono::seconds(30)))
        << "the play list's days did not come\n" << Trace() << Out();
    // The day's last minutes play in the three panes.
    Click(e2e::kDayRowX, DayRowAt("2024-06-03", 3), 2);
    QImage shot;
    ASSERT_TRUE(e2e::WaitFor(
        [&] {
            shot = Screen();
            for (int pane = 0; pane < 3; ++pane)
                if (!Within(Frame(shot, pane), kFrom2358, kFrom2358 + 120 * kRate))
                    return false;
            return true;
        },
        std::chrono::seconds(30)))
        << Shown(shot) << "\n" << KeptScreen("midnight-start") << Trace();
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(kSpeedX, kSixteenTimes, e2e::kSpeedEntries));
    // Past midnight the first channel's record from 00:02 plays; the two
    // others recorded nothing there: their panes hold no picture.
    EXPECT_TRUE(e2e::WaitFor(
        [&] {
            shot = Screen();
            return Within(Frame(shot, 0), kFrom0200, kTo0800) && Empty(shot, 1) && Empty(shot, 2);
        },
        std::chrono::seconds(60)))
        << Shown(shot) << "\n" << KeptScreen("midnight-next-record");
    CloseByButton();
}

} // namespace program_clock_test
