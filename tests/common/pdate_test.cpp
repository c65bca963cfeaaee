/*
 * Checks the date, time-of-day and combined date-time classes against counts made here, known
 * moments and the separate CTimeValue class. Calendar tests walk day numbers in both directions,
 * from fields to a Julian day and back, on either side of the October 1582 reform. Conversion
 * tests build a local wall time from a PDate and a PTime, turn it into UTC seconds and compare or
 * round-trip the result. Those conversions depend on the process time zone, so a ScopedTimeZone
 * has to be alive before the first of them runs.
 */
#include "common/pdate.h"
#include "common/time_value.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <string>

namespace pdate_test {

namespace {

bool IsGregorianLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month is 1-based and must lie in 1 to 12, since it indexes the table without a check.
int MonthLength(int y, int m)
{
    static const int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsGregorianLeap(y) ? 29 : len[m - 1];
}

// Proleptic Gregorian ordinal (0001-01-01 is 1), counted without the
// closed formulas under test; the Julian day is that plus 1721425.
int64_t Ordinal(int y, int m, int d)
{
    // Only whole years before y add leap days here. A leap day in y itself comes in through
    // MonthLength once the loop passes February.
    int64_t p = y - 1;
    int64_t days = 365 * p + p / 4 - p / 100 + p / 400;
    for (int k = 1; k < m; ++k)
        days += MonthLength(y, k);
    return days + d;
}

// A refused date is recorded as a failure but the helper still returns, because a fatal ASSERT
// cannot be used in a function that returns a value. Note that SetDate takes day, month, year, the
// reverse of this helper.
PDate Date(int y, int m, int d)
{
    PDate date;
    EXPECT_TRUE(date.SetDate(d, m, y)) << y << "-" << m << "-" << d;
    return date;
}

PTime Time(int h, int m, int s)
{
    PTime t;
    EXPECT_TRUE(t.SetHMS(h, m, s, 0));
    return t;
}

// The fields are read as wall time in the zone the calling test has set, so the same arguments
// give different seconds in different tests.
int64_t Utc(int y, int m, int d, int h, int mi)
{
    return PDateTime(Date(y, m, d), Time(h, mi, 0)).ToUtcSeconds();
}

} // namespace

TEST(PDate, GregorianDayNumbersMatchAnIndependentCount)
{
    // Anchors the counting helper itself before it judges anything: 365 * 1969 + 492 - 19 + 4 + 1
    // = 719163, and 719163 + 1721425 = 2440588.
    ASSERT_EQ(Ordinal(1970, 1, 1) + 1721425, 2440588);
    // 1583 is the first full year after the reform. Earlier dates follow the Julian rule, which
    // Ordinal does not model.
    for (int y = 1583; y <= 2100; ++y) {
        for (int m = 1; m <= 12; ++m) {
            for (int d = 1; d <= MonthLength(y, m); ++d) {
                uint32_t expected = uint32_t(Ordinal(y, m, d) + 1721425);
                PDate date;
                ASSERT_TRUE(date.SetDate(d, m, y)) << y << "-" << m << "-" << d;
                ASSERT_EQ(date.GetJulianDay(), expected) << y << "-" << m << "-" << d;
                ASSERT_EQ(date.GetYear(), y);
                ASSERT_EQ(date.GetMonth(), m);
                ASSERT_EQ(date.GetDay(), d);
            }
            // One day past the end must be refused in each month, for example 29 February 1900, as
            // 1900 is divisible by 100 but not by 400.
            int past = MonthLength(y, m) + 1;
            ASSERT_FALSE(PDate().SetDate(past, m, y)) << y << "-" << m << "-" << past;
        }
    }
}

TEST(PDate, EveryDayBeforeTheReformReadsBackThroughItsFields)
{
    uint32_t previous = 0;
    // 2299161 is 15 October 1582, the first Gregorian day, so the loop stops on the last Julian
    // one. Going from number to fields and back must give the same number, which shows that no two
    // days share their fields.
    for (uint32_t n = 1; n < 2299161; ++n) {
        int y, m, d;
        PDate::FromJulianDay(n, &y, &m, &d);
        ASSERT_NE(y, 0);
        PDate date;
        ASSERT_TRUE(date.SetDate(d, m, y)) << n;
        ASSERT_EQ(date.GetJulianDay(), n) << y << "-" << m << "-" << d;
        ASSERT_EQ(date.GetJulianDay(), previous + 1);
        previous = n;
    }
}

TEST(PDate, ReformLeapYearsAndYearZero)
{
    EXPECT_FALSE(PDate().SetDate(29, 2, 1900));
    EXPECT_TRUE(PDate().SetDate(29, 2, 2000));
    EXPECT_TRUE(PDate().SetDate(29, 2, 1500)); // Julian rule
    // 1582 is not divisible by 4, so its February has 28 days under either rule.
    EXPECT_FALSE(PDate().SetDate(29, 2, 1582));
    // The reform dropped these ten dates: 4 October is followed directly by 15 October, with
    // consecutive day numbers.
    for (int d = 5; d <= 14; ++d)
        EXPECT_FALSE(PDate().SetDate(d, 10, 1582)) << d;
    EXPECT_EQ(Date(1582, 10, 15).GetJulianDay(), 2299161u);
    EXPECT_EQ(Date(1582, 10, 4).GetJulianDay() + 1, 2299161u);

    // There is no year 0, so 31 December of year -1 is the day before 1 January of year 1. Leap
    // years before that are shifted by one: -1 is leap, while -2 counts as -1 and is not.
    EXPECT_FALSE(PDate().SetDate(1, 1, 0));
    EXPECT_EQ(Date(-1, 12, 31).GetJulianDay() + 1, Date(1, 1, 1).GetJulianDay());
    EXPECT_TRUE(PDate::IsLeapYear(-1)); // counts as year 0
    EXPECT_TRUE(PDate().SetDate(29, 2, -1));
    EXPECT_FALSE(PDate().SetDate(29, 2, -2));

    // 1 January -4713 would be Julian day 0, the number that stands for no date, so the first date
    // accepted is 2 January, day 1.
    EXPECT_FALSE(PDate().SetDate(1, 1, -4713));
    EXPECT_EQ(Date(-4713, 1, 2).GetJulianDay(), 1u);
    EXPECT_EQ(PDate(1).GetYear(), -4713);
    EXPECT_FALSE(PDate().SetDate(31, 12, -4714));
}

TEST(PDate, InvalidFieldsAndHugeYearsGiveNoDate)
{
    struct Case {
        int d, m, y;
    } cases[] = {{0, 1, 2000}, {32, 1, 2000}, {31, 4, 2000}, {1, 0, 2000},     {1, 13, 2000},
                 {-1, 1, 2000}, {1, -1, 2000}, {1, 1, INT_MAX}, {1, 1, INT_MIN}, {INT_MAX, 1, 2000}};
    for (const Case &c : cases) {
        PDate date;
        EXPECT_FALSE(date.SetDate(c.d, c.m, c.y)) << c.y << "-" << c.m << "-" << c.d;
        // A refused SetDate must leave day number 0, so a caller who ignores the result still sees
        // no date.
        EXPECT_EQ(date.GetJulianDay(), 0u);
    }
    // The last representable years still convert.
    PDate last;
    // This year lies near day 4.02 billion, still under the 4294967295 an unsigned 32-bit day
    // number can hold.
    EXPECT_TRUE(last.SetDate(1, 1, 11000000));
    EXPECT_EQ(last.GetYear(), 11000000);
}

TEST(PDate, TextForms)
{
    // A default-constructed date prints like the real 1970-01-01, so the text cannot tell the two
    // apart; a failed parse is recognised by day number 0.
    EXPECT_EQ(PDate().ToString(), "1970-01-01");
    EXPECT_EQ(PDate::FromString("2019-02-28").GetJulianDay(), 2458543u);
    EXPECT_EQ(PDate::FromString("2019-02-28").ToString(), "2019-02-28");
    EXPECT_EQ(PDate::FromString("2019/02/28").GetJulianDay(), 2458543u); // any separator
    for (const char *bad : {"2019-02-30", "2019-13-01", "2019-00-10", "abcd-ef-gh", "2019-02", ""})
        EXPECT_EQ(PDate::FromString(bad).GetJulianDay(), 0u) << bad;

    EXPECT_EQ(PTime::FromString("12:34:56").ToString(), "12:34:56");
    EXPECT_EQ(PTime::FromString("12:34:56").GetMilliseconds(), (12 * 3600 + 34 * 60 + 56) * 1000);
    // Failed time parsing gives -1, as 0 is a valid midnight. An unset time nevertheless prints as
    // 00:00:00.
    EXPECT_EQ(PTime::FromString("24:00:00").GetMilliseconds(), -1);
    EXPECT_EQ(PTime::FromString("12:3").GetMilliseconds(), -1);
    EXPECT_EQ(PTime(-1).ToString(), "00:00:00");

    PDateTime dt(Date(2019, 2, 28), Time(23, 5, 9));
    EXPECT_EQ(dt.ToString(), "2019-02-28 23:05:09");
    EXPECT_EQ(dt.ToString().size(), 19u);
}

TEST(PTime, FieldValidity)
{
    struct Case {
        int h, m, s, ms;
        bool valid;
    } cases[] = {{0, 0, 0, 0, true},     {23, 59, 59, 999, true}, {24, 0, 0, 0, false}, {0, 60, 0, 0, false},
                 {0, 0, 60, 0, false},   {0, 0, 0, 1000, false},  {-1, 0, 0, 0, false}, {0, -1, 0, 0, false},
                 {0, 0, -1, 0, false},   {0, 0, 0, -1, false}};
    for (const Case &c : cases) {
        PTime t;
        EXPECT_EQ(t.SetHMS(c.h, c.m, c.s, c.ms), c.valid) << c.h << ":" << c.m << ":" << c.s << "." << c.ms;
        if (c.valid) {
            EXPECT_EQ(t.GetHour(), c.h);
            EXPECT_EQ(t.GetMinute(), c.m);
            EXPECT_EQ(t.GetSecond(), c.s);
        } else {
            // A refused time holds -1 milliseconds, yet its fields must not come out as a negative
            // remainder of that value.
            EXPECT_EQ(t.GetMilliseconds(), -1);
            EXPECT_EQ(t.GetHour() + t.GetMinute() + t.GetSecond(), 0);
        }
    }
}

TEST(PDateTime, UnsetTimeAndDayArithmetic)
{
    kivotest::ScopedTimeZone zone("UTC");
    // An unset time counts as midnight in the conversion.
    EXPECT_EQ(PDateTime(Date(2019, 2, 28), PTime(-1)).ToUtcSeconds(), PDateTime(Date(2019, 2, 28), PTime(0)).ToUtcSeconds());

    PDateTime none(PDate(0), Time(1, 0, 0));
    // No date stays no date. Plain unsigned arithmetic would wrap 0 - 1 to the largest day number,
    // and the next check covers the wrap at the upper end.
    EXPECT_EQ(none.AddDays(-1).GetDate().GetJulianDay(), 0u);
    EXPECT_EQ(PDateTime(PDate(UINT32_MAX), PTime()).AddDays(1).GetDate().GetJulianDay(), 0u);
    PDateTime later = PDateTime(Date(2019, 2, 28), Time(1, 2, 3)).AddDays(1);
    EXPECT_EQ(later.ToString(), "2019-03-01 01:02:03");
    // 365 days back from 2019-03-01 is 2018-03-01, and one more gives 28 February, with the time
    // of day unchanged.
    EXPECT_EQ(later.AddDays(-366).ToString(), "2018-02-28 01:02:03");
}

TEST(PDateTime, ConversionsInAZoneEightHoursAhead)
{
    kivotest::ScopedTimeZone zone("Asia/Shanghai");
    // Zero seconds is a special case that gets no zone offset; one second later the eight hours
    // apply.
    EXPECT_EQ(PDateTime::FromUtcSeconds(0).ToString(), "1970-01-01 00:00:00");
    EXPECT_EQ(PDateTime::FromUtcSeconds(0).GetLocalSeconds(), 0);
    PDateTime one = PDateTime::FromUtcSeconds(1);
    EXPECT_EQ(one.ToString(), "1970-01-01 08:00:01");
    EXPECT_EQ(one.GetLocalSeconds(), 8 * 3600 + 1);
    EXPECT_EQ(one.ToUtcSeconds(), 1);
    // Taken as local seconds already: no offset.
    EXPECT_EQ(PDateTime::FromTime64(1).ToString(), "1970-01-01 00:00:01");
    // 1988 had daylight saving in China (from 04-10 02:00 to 09-11 02:00).
    EXPECT_EQ(Utc(1988, 7, 1, 12, 0), 583761600 - 9 * 3600);
    EXPECT_EQ(Utc(1988, 12, 1, 12, 0), 596980800 - 8 * 3600);
}

// Each date converts with the offset in force on that date, whatever the
// offset is today, and agrees with CTimeValue on every unambiguous minute.
TEST(PDateTime, EachDateUsesItsOwnOffset)
{
    kivotest::ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(Utc(2021, 7, 1, 12, 0), 1625133600);  // CEST, UTC+2
    EXPECT_EQ(Utc(2021, 1, 1, 12, 0), 1609498800);  // CET, UTC+1
    EXPECT_EQ(PDateTime::FromUtcSeconds(1625133600).ToString(), "2021-07-01 12:00:00");
    EXPECT_EQ(PDateTime::FromUtcSeconds(1609498800).ToString(), "2021-01-01 12:00:00");

    struct Day {
        int y, m, d;
        int skippedOrRepeatedHour;
    } days[] = {{2021, 3, 28, 2}, {2021, 10, 31, 2}, {1996, 10, 27, 2}, {2037, 3, 29, 2}};
    for (const Day &day : days) {
        for (int minute = 0; minute < 24 * 60; minute += 5) {
            int h = minute / 60, mi = minute % 60;
            // The hour that is skipped or repeated is left out here, as its wall times do not name
            // exactly one moment.
            if (h == day.skippedOrRepeatedHour)
                continue;
            EXPECT_EQ(Utc(day.y, day.m, day.d, h, mi), CTimeValue(day.y, day.m, day.d, h, mi, 0).Seconds())
                << day.y << "-" << day.m << "-" << day.d << " " << h << ":" << mi;
        }
    }
}

// UTC to local and back must return the same second, even in the repeated autumn hour where two
// moments share one wall time. The coarse walk starts at 1 because 0 converts without an offset,
// and its step of a week plus 3607 seconds moves the samples through the hours of the day.
TEST(PDateTime, RoundTripsAcrossDaylightSavingChanges)
{
    for (const char *name : {"Asia/Shanghai", "Europe/Berlin"}) {
        kivotest::ScopedTimeZone zone(name);
        // Every 5 minutes over the days around each change, both zones.
        const int64_t starts[] = {1616803200, 1635552000, 576547200, 589852800, 846288000};
        // Each start is midnight UTC on the day before or the day of a change. 1616803200, for
        // instance, is 2021-03-27, and Berlin changes at 01:00 UTC on the 28th.
        for (int64_t start : starts) {
            for (int64_t t = start; t < start + 3 * 86400; t += 300) {
                PDateTime dt = PDateTime::FromUtcSeconds(t);
                ASSERT_EQ(dt.ToUtcSeconds(), t) << name << " " << t << " " << dt.ToString();
                // A copy keeps the moment.
                PDateTime copy(dt);
                ASSERT_EQ(copy.ToUtcSeconds(), t);
            }
        }
        // And a coarse walk over the whole range the program meets.
        for (int64_t t = 1; t < 2145916800; t += 86400 * 7 + 3607)
            ASSERT_EQ(PDateTime::FromUtcSeconds(t).ToUtcSeconds(), t) << name << " " << t;
    }
}

TEST(PDateTime, WallTimesAtAChangeWithoutAKnownOffset)
{
    kivotest::ScopedTimeZone zone("Europe/Berlin");
    // 02:30 on 2021-03-28 does not exist: read as 03:30 daylight time,
    // as CTimeValue does.
    EXPECT_EQ(Utc(2021, 3, 28, 2, 30), 1616895000);
    EXPECT_EQ(Utc(2021, 3, 28, 2, 30), CTimeValue(2021, 3, 28, 2, 30, 0).Seconds());
    // 02:30 on 2021-10-31 happens twice: the first one is meant.
    EXPECT_EQ(Utc(2021, 10, 31, 2, 30), 1635640200);
    // The second one is kept when it came from a UTC time.
    PDateTime second = PDateTime::FromUtcSeconds(1635643800);
    // 1635643800 is 3600 seconds after the first 02:30, so both print the same text and only the
    // remembered moment tells them apart.
    EXPECT_EQ(second.ToString(), "2021-10-31 02:30:00");
    EXPECT_EQ(second.ToUtcSeconds(), 1635643800);
    // Replacing the time forgets it.
    second.SetTime(Time(2, 30, 0));
    EXPECT_EQ(second.ToUtcSeconds(), 1635640200);
}

TEST(PDateTime, CurrentDateTimeIsNow)
{
    for (const char *name : {"Asia/Shanghai", "Europe/Berlin"}) {
        kivotest::ScopedTimeZone zone(name);
        int64_t before = std::time(nullptr);
        PDateTime now = PDateTime::CurrentDateTime();
        int64_t after = std::time(nullptr);
        // The clock is read before and after the call, so the result must lie between the two even
        // if a second passes meanwhile.
        EXPECT_GE(now.ToUtcSeconds(), before);
        EXPECT_LE(now.ToUtcSeconds(), after);
        EXPECT_EQ(now.GetLocalSeconds(), PDateTime(now.GetDate(), now.GetTime()).GetLocalSeconds());
    }
}

// The braces list year, month, day, hour, minute, second and milliseconds. The fields are read as
// UTC, and the 999 ms are dropped, not rounded up. An impossible date gives 0, the same value as
// the epoch itself.
TEST(PDateTime, SystemTimeToSeconds)
{
    EXPECT_EQ(PDateTime::SystemTimeToSeconds({1970, 1, 1, 0, 0, 0, 0}), 0);
    EXPECT_EQ(PDateTime::SystemTimeToSeconds({2019, 2, 28, 12, 30, 15, 999}), 1551357015);
    // Truncated toward zero before 1970.
    EXPECT_EQ(PDateTime::SystemTimeToSeconds({1969, 12, 31, 23, 59, 59, 500}), 0);
    EXPECT_EQ(PDateTime::SystemTimeToSeconds({1969, 12, 31, 23, 59, 58, 0}), -2);
    EXPECT_EQ(PDateTime::SystemTimeToSeconds({2019, 2, 30, 0, 0, 0, 0}), 0);
}

} // namespace pdate_test
