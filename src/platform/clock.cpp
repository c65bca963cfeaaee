/*
 * Wraps the system clocks and the C library's calendar conversions. The tick counts all derive
 * from MonotonicNs, so setting the wall clock does not disturb intervals measured with them.
 */
#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

namespace plat {

uint64_t MonotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t TickCount64()
{
    return MonotonicNs() / 1000000ull;
}

uint32_t TickCount()
{
    // Keeps the low 32 bits; an unsigned difference of two ticks stays right across one wrap.
    return static_cast<uint32_t>(TickCount64());
}

void SleepMs(uint32_t ms)
{
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal ends the sleep early with the time left written back to ts, so the loop sleeps only
    // the remainder.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

LocalClock LocalNow()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    time_t t = tv.tv_sec;
    localtime_r(&t, &tm);
    return LocalClock{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                      tm.tm_min,         tm.tm_sec,     static_cast<int>(tv.tv_usec / 1000)};
}

int64_t LocalToEpoch(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    // mktime carries fields out of range over: January 32 becomes February 1.
    return static_cast<int64_t>(mktime(&tm));
}

bool EpochToLocal(int64_t seconds, std::tm &out)
{
    time_t t = static_cast<time_t>(seconds);
    return localtime_r(&t, &out) != nullptr;
}

} // namespace plat
