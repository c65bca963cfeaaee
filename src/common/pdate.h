// Calendar dates, times of day and the two together for the user interface,
// with conversions between the local wall clock and UTC seconds since 1970.
#pragma once

#include "platform/clock.h"

#include <cstdint>
#include <string>

// A calendar date as a Julian day number: Julian calendar before the
// reform, Gregorian from 1582-10-15 on. Day 0 is no valid date.
class PDate {
public:
    PDate(); // 1970-01-01
    explicit PDate(uint32_t julianDay) : m_julianDay(julianDay) {}

    // Years before 1 count without a year 0 (the year before 1 is -1).
    bool SetDate(int day, int month, int year);
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    uint32_t GetJulianDay() const { return m_julianDay; }
    bool IsValid() const { return m_julianDay != 0; }

    // "yyyy-mm-dd" read by position; 0 when it is no valid date.
    static PDate FromString(const std::string &text);
    std::string ToString() const;

    // 0 for the days dropped by the reform and for dates outside 32 bits.
    static uint32_t ToJulianDay(int year, int month, int day);
    static void FromJulianDay(uint32_t julianDay, int *year, int *month, int *day);
    static bool IsLeapYear(int year);

    bool operator==(const PDate &o) const { return m_julianDay == o.m_julianDay; }
    bool operator!=(const PDate &o) const { return m_julianDay != o.m_julianDay; }

private:
    uint32_t m_julianDay;
};

// A time of day in milliseconds; -1 is unset and reads as midnight.
class PTime {
public:
    PTime() = default;
    explicit PTime(int32_t ms) : m_ms(ms) {}

    bool SetHMS(int hour, int minute, int second, int millisecond);
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    // Milliseconds since midnight, -1 when unset.
    int32_t GetMilliseconds() const { return m_ms; }

    // "hh:mm:ss" read by position; -1 when it is no valid time.
    static PTime FromString(const std::string &text);
    std::string ToString() const;

    bool operator==(const PTime &o) const { return m_ms == o.m_ms; }

private:
    int32_t ReadMs() const { return m_ms < 0 ? 0 : m_ms; }

    int32_t m_ms = 0;
};

// A local wall-clock date and time. Conversions to and from UTC use the
// zone's offset in force at that moment, so dates across a daylight-saving
// change convert like CTimeValue does.
class PDateTime {
public:
    PDateTime() = default;
    PDateTime(const PDate &date, const PTime &time);

    void SetDate(const PDate &date);
    void SetTime(const PTime &time);
    const PDate &GetDate() const { return m_date; }
    const PTime &GetTime() const { return m_time; }
    // Seconds since 1970 of the local wall-clock time (not UTC).
    int64_t GetLocalSeconds() const { return m_seconds; }

    int64_t ToUtcSeconds() const;
    // 0 stands for "no time" and gives 1970-01-01 00:00:00 in every zone.
    static PDateTime FromUtcSeconds(int64_t utcSeconds);
    // The seconds are local wall-clock seconds already.
    static PDateTime FromTime64(int64_t localSeconds);
    static PDateTime CurrentDateTime();

    // Day 0 when the new day number leaves the 32-bit range.
    PDateTime AddDays(int days) const;
    std::string ToString() const;

    // Broken-down time fields, read as they stand (no zone), to seconds
    // since 1970, truncated toward zero; 0 for no valid date.
    static int64_t SystemTimeToSeconds(const plat::LocalClock &fields);

private:
    static constexpr int32_t kNoOffset = INT32_MIN;

    int64_t WallSeconds() const;
    static PDateTime FromWallSeconds(int64_t wallSeconds, int millisecond);

    PDate m_date;
    PTime m_time;
    int64_t m_seconds = 0;
    // The offset a conversion from UTC used, so that a wall-clock time in
    // the hour repeated at the end of daylight saving converts back to the
    // same moment; forgotten when the date or time is replaced.
    int32_t m_offsetHint = kNoOffset;
};
