/*
 * Keeps a date as one day number and a time of day as milliseconds, and converts the two together
 * to seconds since 1970 and to UTC. Text and broken-down fields pass through SetDate and SetHMS,
 * which refuse impossible values; the getters and ToString unpack the stored number again.
 * PDateTime caches its wall-clock seconds and recomputes them when either part is replaced. A time
 * made from UTC also remembers the offset used, which ToUtcSeconds hands to WallToUtc to try
 * first.
 */
#include "common/pdate.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr uint32_t kJulianDayOf1970 = 2440588;
constexpr uint32_t kFirstGregorianDay = 2299161; // 1582-10-15
constexpr int64_t kSecondsPerDay = 86400;
constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool InReformGap(int year, int month, int day)
{
    return year == 1582 && month == 10 && day >= 5 && day <= 14;
}

// Rounds down where plain division rounds toward zero, so moments before 1970 land in the right
// day: -1 / 86400 has quotient 0 and remainder -1, hence day -1.
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// atoi of at most len characters from pos; a field past the end reads 0.
int FieldAt(const std::string &text, size_t pos, size_t len)
{
    if (pos >= text.size())
        return 0;
    return std::atoi(text.substr(pos, len).c_str());
}

// Local-minus-UTC offset in force at a UTC moment; 0 outside the range the
// zone rules cover.
int32_t OffsetAt(int64_t utcSeconds)
{
    std::tm tm{};
    if (!plat::EpochToLocal(utcSeconds, tm))
        return 0;
    return static_cast<int32_t>(tm.tm_gmtoff);
}

// An offset is right for a wall time when the UTC moment it leads to really has that offset.
bool OffsetFits(int64_t wallSeconds, int32_t offset)
{
    return OffsetAt(wallSeconds - offset) == offset;
}

// Wall-clock seconds to UTC. Offsets change at most once in two days, so
// the offsets a day before and a day after are the only candidates. In the
// repeated hour the first occurrence wins; a wall time skipped by a change
// reads with the offset before it (02:30 becomes 03:30 daylight time).
int64_t WallToUtc(int64_t wallSeconds, int32_t hint)
{
    if (hint != INT32_MIN && OffsetFits(wallSeconds, hint))
        return wallSeconds - hint;
    // The wall seconds are passed as if they were UTC. The error is the offset itself, less than a
    // day, so the two probes still fall on either side of the moment.
    int32_t before = OffsetAt(wallSeconds - kSecondsPerDay);
    int32_t after = OffsetAt(wallSeconds + kSecondsPerDay);
    bool beforeFits = OffsetFits(wallSeconds, before);
    bool afterFits = OffsetFits(wallSeconds, after);
    // The larger offset gives the earlier moment: for 02:30 with 7200 and 3600 both fitting, 7200
    // gives 00:30 UTC and 3600 gives 01:30.
    if (beforeFits && afterFits)
        return wallSeconds - std::max(before, after);
    if (afterFits)
        return wallSeconds - after;
    return wallSeconds - before;
}

} // namespace

// ---- PDate ----

PDate::PDate() : m_julianDay(kJulianDayOf1970) {}

// Before 1582 the Julian rule holds, so 1500 is a leap year. With no year 0, years before 1 move
// up by one first: -1 becomes 0 and -5 becomes -4, both leap years.
bool PDate::IsLeapYear(int year)
{
    if (year < 1582) {
        if (year < 1)
            ++year;
        return year % 4 == 0;
    }
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Both formulas count January and February as the last months of the year before, which puts the
// leap day at the end of the counted year. Month and day ranges are not checked here; SetDate does
// that first.
uint32_t PDate::ToJulianDay(int year, int month, int day)
{
    if (year < -4713)
        return 0;
    if (InReformGap(year, month, day))
        return 0;
    int64_t y = year < 0 ? year + 1 : year;
    int64_t m = month, d = day, n;
    if (year > 1582 || (year == 1582 && (month > 10 || (month == 10 && day >= 15)))) {
        // Relies on division toward zero: a / 12 is -1 for January and February and 0 from March
        // on. 1970-01-01 gives 2472377 + 336 - 51 + 1 - 32075 = 2440588.
        int64_t a = m - 14;
        int64_t yy = y + a / 12;
        n = (yy + 4800) * 1461 / 4 + ((a % 12) + 12) * 367 / 12 - ((yy + 4900) / 100) * 3 / 4 + d - 32075;
    } else {
        int64_t a = (14 - m) / 12;
        n = (y - a + 4800) * 1461 / 4 + d + ((m + 12 * a) * 153 - 457) / 5 - 32083;
    }
    return (n < 0 || n > int64_t(UINT32_MAX)) ? 0 : static_cast<uint32_t>(n);
}

// Reverses ToJulianDay in the calendar the day number belongs to. Null pointers are skipped, so a
// getter can ask for one field. Day 0 unpacks to -4713-01-01, which is what an invalid date shows.
void PDate::FromJulianDay(uint32_t julianDay, int *year, int *month, int *day)
{
    int64_t y, m, d;
    if (julianDay < kFirstGregorianDay) {
        int64_t c = int64_t(julianDay) + 32082;
        int64_t dd = (4 * c + 3) / 1461;
        int64_t e = c - 1461 * dd / 4;
        int64_t mm = (5 * e + 2) / 153;
        d = e - (153 * mm + 2) / 5 + 1;
        m = mm + 3 - 12 * (mm / 10);
        y = dd - 4800 + mm / 10;
        if (y <= 0)
            --y;
    } else {
        int64_t e = int64_t(julianDay) + 68569;
        int64_t f = 4 * e / 146097;
        e = e - (146097 * f + 3) / 4;
        int64_t g = 4000 * (e + 1) / 1461001;
        e = e - 1461 * g / 4 + 31;
        int64_t h = 80 * e / 2447;
        d = e - 2447 * h / 80;
        int64_t k = h / 11;
        m = h + 2 - 12 * k;
        y = 100 * (f - 49) + g + k;
    }
    if (year)
        *year = static_cast<int>(y);
    if (month)
        *month = static_cast<int>(m);
    if (day)
        *day = static_cast<int>(d);
}

bool PDate::SetDate(int day, int month, int year)
{
    // The month range is tested before month indexes kDaysInMonth. The first day of -4713 is
    // refused because its day number would be 0, the mark of an invalid date.
    bool valid = year >= -4713 && !(year == -4713 && month == 1 && day == 1) && year != 0 &&
                 !InReformGap(year, month, day) && day >= 1 && month >= 1 && month <= 12 &&
                 (day <= kDaysInMonth[month - 1] || (month == 2 && day == 29 && IsLeapYear(year)));
    m_julianDay = valid ? ToJulianDay(year, month, day) : 0;
    return m_julianDay != 0;
}

int PDate::GetYear() const
{
    int y;
    FromJulianDay(m_julianDay, &y, nullptr, nullptr);
    return y;
}

int PDate::GetMonth() const
{
    int m;
    FromJulianDay(m_julianDay, nullptr, &m, nullptr);
    return m;
}

int PDate::GetDay() const
{
    int d;
    FromJulianDay(m_julianDay, nullptr, nullptr, &d);
    return d;
}

// Separators are not checked. With exactly eight characters the day field starts at the end, reads
// 0, and SetDate refuses the date.
PDate PDate::FromString(const std::string &text)
{
    PDate date(0);
    if (text.size() >= 8)
        date.SetDate(FieldAt(text, 8, 2), FieldAt(text, 5, 2), FieldAt(text, 0, 4));
    return date;
}

std::string PDate::ToString() const
{
    int y, m, d;
    FromJulianDay(m_julianDay, &y, &m, &d);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

// ---- PTime ----

bool PTime::SetHMS(int hour, int minute, int second, int millisecond)
{
    // The casts turn negative values into large ones, so one comparison covers both ends of a
    // range.
    if (unsigned(hour) > 23 || unsigned(minute) > 59 || unsigned(second) > 59 || unsigned(millisecond) > 999) {
        m_ms = -1;
        return false;
    }
    m_ms = ((hour * 3600 + minute * 60 + second) * 1000) + millisecond;
    return true;
}

int PTime::GetHour() const { return ReadMs() / 3600000; }
int PTime::GetMinute() const { return (ReadMs() % 3600000) / 60000; }
int PTime::GetSecond() const { return (ReadMs() / 1000) % 60; }

PTime PTime::FromString(const std::string &text)
{
    PTime time(-1);
    if (text.size() >= 6)
        time.SetHMS(FieldAt(text, 0, 2), FieldAt(text, 3, 2), FieldAt(text, 6, 2), 0);
    return time;
}

std::string PTime::ToString() const
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", GetHour(), GetMinute(), GetSecond());
    return buf;
}

// ---- PDateTime ----

PDateTime::PDateTime(const PDate &date, const PTime &time) : m_date(date), m_time(time)
{
    m_seconds = WallSeconds();
}

void PDateTime::SetDate(const PDate &date)
{
    m_date = date;
    m_seconds = WallSeconds();
    m_offsetHint = kNoOffset;
}

void PDateTime::SetTime(const PTime &time)
{
    m_time = time;
    m_seconds = WallSeconds();
    m_offsetHint = kNoOffset;
}

// An unset time counts as midnight. Noon on 1970-01-02 gives (86400000 + 43200000) / 1000 =
// 129600.
int64_t PDateTime::WallSeconds() const
{
    int64_t ms = m_time.GetMilliseconds() < 0 ? 0 : m_time.GetMilliseconds();
    return ((int64_t(m_date.GetJulianDay()) - kJulianDayOf1970) * 86400000 + ms) / 1000;
}

// Wall second -1 becomes day 2440587 at 23:59:59. A day number out of range makes the date
// invalid, while the time and m_seconds are still set.
PDateTime PDateTime::FromWallSeconds(int64_t wallSeconds, int millisecond)
{
    PDateTime dt;
    int64_t day = int64_t(kJulianDayOf1970) + FloorDiv(wallSeconds, kSecondsPerDay);
    int64_t secondOfDay = wallSeconds - FloorDiv(wallSeconds, kSecondsPerDay) * kSecondsPerDay;
    dt.m_date = PDate(day < 1 || day > int64_t(UINT32_MAX) ? 0 : uint32_t(day));
    int s = static_cast<int>(secondOfDay);
    dt.m_time.SetHMS(s / 3600, s % 3600 / 60, s % 60, millisecond);
    dt.m_seconds = wallSeconds;
    return dt;
}

int64_t PDateTime::ToUtcSeconds() const
{
    return WallToUtc(WallSeconds(), m_offsetHint);
}

PDateTime PDateTime::FromUtcSeconds(int64_t utcSeconds)
{
    if (utcSeconds == 0)
        return PDateTime();
    int32_t offset = OffsetAt(utcSeconds);
    PDateTime dt = FromWallSeconds(utcSeconds + offset, 0);
    dt.m_offsetHint = offset;
    return dt;
}

PDateTime PDateTime::FromTime64(int64_t localSeconds)
{
    return FromWallSeconds(localSeconds, 0);
}

PDateTime PDateTime::CurrentDateTime()
{
    auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
    // Rounding down keeps ms - utc * 1000 within 0 to 999, as SetHMS demands.
    int64_t utc = FloorDiv(ms, 1000);
    int32_t offset = OffsetAt(utc);
    PDateTime dt = FromWallSeconds(utc + offset, static_cast<int>(ms - utc * 1000));
    dt.m_offsetHint = offset;
    return dt;
}

PDateTime PDateTime::AddDays(int days) const
{
    PDateTime dt(*this);
    int64_t day = int64_t(m_date.GetJulianDay()) + days;
    // SetDate also refreshes the seconds and drops the offset hint, so the wall-clock time stays
    // the same across a daylight-saving change.
    dt.SetDate(PDate(day < 0 || day > int64_t(UINT32_MAX) ? 0 : uint32_t(day)));
    return dt;
}

std::string PDateTime::ToString() const
{
    return m_date.ToString() + " " + m_time.ToString();
}

int64_t PDateTime::SystemTimeToSeconds(const plat::LocalClock &f)
{
    PDate date;
    PTime time;
    if (!date.SetDate(f.day, f.month, f.year) || !time.SetHMS(f.hour, f.minute, f.second, f.millisecond))
        return 0;
    return PDateTime(date, time).WallSeconds();
}
