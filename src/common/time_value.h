// A moment as seconds since 1970 plus a 100 ns remainder, with conversions to
// FILETIME counts (100 ns since 1601) and to local calendar fields.
#pragma once

#include "kivo_types.h"

#include <cstdint>

constexpr uint64_t kFileTimeOf1970 = 116444736000000000ull;
constexpr uint64_t kFileTimeUnitsPerSecond = 10000000ull;

class CTimeValue {
public:
    CTimeValue() = default;
    CTimeValue(int64_t seconds, uint32_t remainder) : m_seconds(seconds), m_remainder(remainder) {}
    // Local calendar time; daylight saving follows the zone's rules.
    CTimeValue(int year, int month, int day, int hour, int minute, int second);

    static CTimeValue Now();
    static CTimeValue FromFileTime(const FILETIME &ft);
    static CTimeValue FromFileTime(uint64_t ft);
    void ToFileTime(FILETIME &out) const;
    uint64_t ToFileTime() const;

    int64_t Seconds() const { return m_seconds; }
    uint32_t Remainder() const { return m_remainder; }

    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;

private:
    int Field(int which) const;

    int64_t m_seconds = 0;
    uint32_t m_remainder = 0; // 100 ns units, 0..9,999,999
};

inline bool IsSameTime(uint64_t a, uint64_t b)
{
    return a == b;
}
inline bool IsEarlierTime(uint64_t a, uint64_t b)
{
    return a < b;
}
