/*
 * Keeps a moment as whole seconds plus 100 ns units and converts it both ways. Calendar fields
 * enter and leave through the platform's local time conversions, while FILETIME counts are
 * converted by arithmetic alone.
 */
#include "common/time_value.h"

#include "platform/clock.h"

#include <ctime>

CTimeValue::CTimeValue(int year, int month, int day, int hour, int minute, int second)
    : m_seconds(plat::LocalToEpoch(year, month, day, hour, minute, second)), m_remainder(0)
{
}

CTimeValue CTimeValue::Now()
{
    plat::LocalClock c = plat::LocalNow();
    CTimeValue t(c.year, c.month, c.day, c.hour, c.minute, c.second);
    // The calendar constructor leaves the remainder 0, so the milliseconds are added here: 250 ms
    // become 2,500,000 units.
    t.m_remainder = static_cast<uint32_t>(c.millisecond) * 10000u;
    return t;
}

CTimeValue CTimeValue::FromFileTime(uint64_t ft)
{
    // Times before 1970 are clamped to 1970 rather than wrapping.
    if (ft < kFileTimeOf1970)
        return CTimeValue(0, 0);
    // The remainder needs no subtraction because kFileTimeOf1970 is a whole number of seconds.
    // 15,000,000 units past 1970 give 1 second and 5,000,000 units.
    return CTimeValue(static_cast<int64_t>((ft - kFileTimeOf1970) / kFileTimeUnitsPerSecond),
                      static_cast<uint32_t>(ft % kFileTimeUnitsPerSecond));
}

CTimeValue CTimeValue::FromFileTime(const FILETIME &ft)
{
    return FromFileTime(FileTimeToU64(ft));
}

uint64_t CTimeValue::ToFileTime() const
{
    // 11644473600 is kFileTimeOf1970 in seconds. Adding it before scaling also brings negative
    // seconds back to 1601 or later into range.
    return (static_cast<uint64_t>(m_seconds) + 11644473600ull) * kFileTimeUnitsPerSecond + m_remainder;
}

void CTimeValue::ToFileTime(FILETIME &out) const
{
    out = U64ToFileTime(ToFileTime());
}

int CTimeValue::Field(int which) const
{
    std::tm tm{};
    // A failed conversion makes every getter answer 0, which is no valid month or day.
    if (!plat::EpochToLocal(m_seconds, tm))
        return 0;
    switch (which) {
    case 0:
        return tm.tm_year + 1900;
    case 1:
        return tm.tm_mon + 1;
    case 2:
        return tm.tm_mday;
    case 3:
        return tm.tm_hour;
    case 4:
        return tm.tm_min;
    default:
        return tm.tm_sec;
    }
}

int CTimeValue::GetYear() const { return Field(0); }
int CTimeValue::GetMonth() const { return Field(1); }
int CTimeValue::GetDay() const { return Field(2); }
int CTimeValue::GetHour() const { return Field(3); }
int CTimeValue::GetMinute() const { return Field(4); }
int CTimeValue::GetSecond() const { return Field(5); }
