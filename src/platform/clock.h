// Clocks: monotonic ticks for intervals, the local wall clock for dates.
#pragma once

#include <cstdint>
#include <ctime>

namespace plat {

// Milliseconds since an arbitrary start; the 32-bit form wraps after 49 days.
uint32_t TickCount();
uint64_t TickCount64();
uint64_t MonotonicNs();
void SleepMs(uint32_t ms);

struct LocalClock {
    int year, month, day, hour, minute, second, millisecond;
};
LocalClock LocalNow();

// Local calendar fields to seconds since 1970, daylight saving decided by
// the zone rules (as mktime with tm_isdst -1).
int64_t LocalToEpoch(int year, int month, int day, int hour, int minute, int second);
// Seconds since 1970 to local calendar fields; false when out of range.
bool EpochToLocal(int64_t seconds, std::tm &out);

} // namespace plat
