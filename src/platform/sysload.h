// Processor and memory load of the whole machine.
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

// Physical memory in use, in whole percent (0..100, cut toward zero), from
// a /proc/meminfo style file: MemTotal less MemAvailable, or, on kernels
// without MemAvailable, less MemFree + Buffers + Cached. 0 when the file
// cannot be read or names no total.
int MemoryLoadPercent(const char *path = "/proc/meminfo");

} // namespace plat
