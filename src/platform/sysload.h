// Processor load counters of the whole machine.
#pragma once

#include <cstdint>

namespace plat {

// Cumulative processor time since boot, in the kernel's clock ticks.
struct CpuTimes {
    uint64_t idle = 0;  // idle + iowait
    uint64_t total = 0; // all fields of the summary line
};

// Reads the "cpu" summary line of a /proc/stat style file; false when the
// file cannot be read or has no such line.
bool ReadCpuTimes(CpuTimes &out, const char *path = "/proc/stat");

} // namespace plat
