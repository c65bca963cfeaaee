// What the processor offers to the SIMD members, read once per process.
#pragma once

namespace plat {

struct CpuFeatures {
    bool mmx = false;
    bool cmov = false;
    bool fxsr = false;
    bool sse = false;
    bool sse2 = false;
    bool ssse3 = false;
    bool sse41 = false;
    bool avx = false; // only when the system also saves the YMM state
};

const CpuFeatures &GetCpuFeatures();

// True when KIVO_FORCE_PORTABLE=1: callers then pick their portable members,
// so tests can run every path and compare them.
bool ForcePortable();

} // namespace plat
