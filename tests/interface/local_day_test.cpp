// Local days on the UTC time line without a window: their start and length
// by hand from the zone rules (Python's zoneinfo), and the local clock at
// every mark against the C library's broken-down time, on days the clocks
// go back, go forward (by an hour and by half an hour) and do not change.
#include "interface/shell/local_day.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace local_day_test {

namespace {

PDate Day(int year, int month, int day)
{
    PDate d;
    d.SetDate(day, month, year);
    return d;
}

// Seconds since the local midnight of the day the moment falls on, by the
// C library.
int64_t WallClock(int64_t utc)
{
    const time_t t = time_t(utc);
    std::tm fields{};
    localtime_r(&t, &fields);
    return fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
}

struct Case {
    const char *zone;
    PDate day;
    int64_t start, length;
    std::vector<int64_t> hours; // the clock's whole hours in time order
};

std::vector<int64_t> Hours(int64_t from, int64_t to)
{
    std::vector<int64_t> out;
    for (int64_t h = from; h <= to; ++h)
        out.push_back(h);
    return out;
}

std::vector<int64_t> Join(std::vector<int64_t> a, const std::vector<int64_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(LocalDayModel, EveryDayRunsMidnightToMidnightAndItsHoursAreTheLocalClocks)
{
    const Case cases[] = {
        // Back an hour: 01:00 twice, 25 hours.
        {"Europe/London", Day(2024, 10, 27), 1729983600, 90000, Join(Hours(0, 1), Hours(1, 24))},
        {"America/New_York", Day(2024, 11, 3), 1730606400, 90000, Join(Hours(0, 1), Hours(1, 24))},
        // Forward an hour: no 01:00 in London, no 02:00 in New York, 23 hours.
        {"Europe/London", Day(2024, 3, 31), 1711843200, 82800, Join({0}, Hours(2, 24))},
        {"America/New_York", Day(2024, 3, 10), 1710046800, 82800, Join(Hours(0, 1), Hours(3, 24))},
        // Back half an hour at 02:00: 24.5 hours, each hour once.
        {"Australia/Lord_Howe", Day(2024, 4, 7), 1712408400, 88200, Hours(0, 24)},
        // No change: the day as it always was.
        {"UTC", Day(2024, 10, 27), 1729987200, 86400, Hours(0, 24)},
        {"Asia/Shanghai", Day(2024, 10, 27), 1729958400, 86400, Hours(0, 24)},
    };
    for (const Case &c : cases) {
        kivotest::ScopedTimeZone zone(c.zone);
        SCOPED_TRACE(std::string(c.zone) + " " + c.day.ToString());
        const LocalDay day(c.day);
        EXPECT_EQ(day.Date(), c.day);
        EXPECT_EQ(day.Start(), c.start);
        EXPECT_EQ(day.Length(), c.length);
        // Its last second reads 23:59:59, the next one the next midnight.
        EXPECT_EQ(WallClock(day.Last()), 86399);
        EXPECT_EQ(WallClock(day.Last() + 1), 0);

        std::vector<int64_t> hours;
        for (const LocalDay::Mark &mark : day.ClockMarks(0, double(day.Length()), 3600)) {
            EXPECT_EQ(mark.clock % 3600, 0) << mark.elapsed;
            hours.push_back(mark.clock / 3600);
            // The next day's midnight reads 24:00; every other mark is the
            // wall clock at that moment.
            EXPECT_EQ(mark.clock, mark.elapsed == day.Length() ? 86400 : WallClock(day.Start() + mark.elapsed))
                << mark.elapsed;
            EXPECT_EQ(day.ClockAt(mark.elapsed), mark.clock) << mark.elapsed;
        }
        EXPECT_EQ(hours, c.hours);
        // Every second of the day reads the wall clock.
        for (int64_t elapsed = 0; elapsed < day.Length(); elapsed += 599)
            ASSERT_EQ(day.ClockAt(elapsed), WallClock(day.Start() + elapsed)) << elapsed;
    }
}

TEST(LocalDayModel, MarksStartAtTheWholeSecondOfTheirWindowAndEndWithIt)
{
    kivotest::ScopedTimeZone zone("Europe/London");
    const LocalDay autumn(Day(2024, 10, 27));
    // The half hours from 00:59:59.5 to 02:30 (elapsed): 01:00 BST, the
    // repeated 01:00 GMT (an hour later), 01:30 GMT, 02:00 GMT; the window
    // ends before 02:30 GMT.
    const std::vector<LocalDay::Mark> marks = autumn.ClockMarks(3599.5, 12599, 1800);
    std::vector<std::pair<int64_t, int64_t>> got;
    for (const LocalDay::Mark &m : marks)
        got.emplace_back(m.elapsed, m.clock);
    EXPECT_EQ(got, (std::vector<std::pair<int64_t, int64_t>>{
                       {3600, 3600}, {5400, 5400}, {7200, 3600}, {9000, 5400}, {10800, 7200}}));
    // From the whole second of 3599.5 on: a mark at 3599 would need a clock
    // reading of a multiple; one window wider takes 03:00 GMT in.
    EXPECT_EQ(autumn.ClockMarks(3599.5, 12600, 1800).back().elapsed, 12600);
    EXPECT_TRUE(autumn.ClockMarks(0, 90000, 0).empty()) << "no spacing";
    EXPECT_TRUE(autumn.ClockMarks(90001, 95000, 3600).empty()) << "past the day";
    EXPECT_EQ(autumn.ClockAt(90000), 86400) << "its end reads 24:00";
    // A date past the calendar (its next day wraps to day 0) still spans a
    // usual day.
    const LocalDay none{PDate(UINT32_MAX)};
    EXPECT_EQ(none.Length(), 86400);
    EXPECT_EQ(none.ClockMarks(0, 86400, 3600).size(), 25u);
}

// The two readings of the repeated hour are told apart in every text the
// user reads (the cursor's label, the Event List's rows, the clip and
// export ranges all take these texts) and read back to their own moment;
// every other moment, on that day and in zones without summer time, reads
// as it always did. The moments are 30 minutes into the first and the
// repeated hour, and just outside them.
TEST(LocalDayModel, TheRepeatedHoursTwoReadingsAreToldApart)
{
    const struct {
        const char *zone;
        int64_t utc;
        const char *text; // LocalDateTimeText
    } cases[] = {
        // London: 01:00-01:59 BST (00:00-00:59 UTC), then again in GMT.
        {"Europe/London", 1729989000, "2024-10-27 01:30:00 BST"},
        {"Europe/London", 1729992600, "2024-10-27 01:30:00 GMT"},
        {"Europe/London", 1729987199, "2024-10-27 00:59:59"},
        {"Europe/London", 1729987200, "2024-10-27 01:00:00 BST"},
        {"Europe/London", 1729994399, "2024-10-27 01:59:59 GMT"},
        {"Europe/London", 1729994400, "2024-10-27 02:00:00"},
        // New York: 01:00-01:59 EDT (05:00-05:59 UTC), then again in EST.
        {"America/New_York", 1730611800, "2024-11-03 01:30:00 EDT"},
        {"America/New_York", 1730615400, "2024-11-03 01:30:00 EST"},
        {"America/New_York", 1730609999, "2024-11-03 00:59:59"},
        {"America/New_York", 1730617200, "2024-11-03 02:00:00"},
        // The spring day skips an hour: nothing reads twice.
        {"Europe/London", 1711850400, "2024-03-31 03:00:00"},
        {"America/New_York", 1710054000, "2024-03-10 03:00:00"},
        // No summer time: unchanged.
        {"Asia/Shanghai", 1729989000, "2024-10-27 08:30:00"},
        {"UTC", 1729989000, "2024-10-27 00:30:00"},
    };
    for (const auto &c : cases) {
        kivotest::ScopedTimeZone zone(c.zone);
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.utc));
        const std::string text = LocalDateTimeText(c.utc);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(LocalTimeText(c.utc), text.substr(11));
        // Read back from its text, each reading is its own moment.
        const PDate day = PDate::FromString(text.substr(0, 10));
        const PTime time = PTime::FromString(text.substr(11, 8));
        EXPECT_EQ(UtcSecondsOfReading(day, time, text.substr(19)), c.utc);
    }
}

} // namespace local_day_test
