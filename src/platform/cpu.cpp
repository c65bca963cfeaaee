/*
 * Reads the processor's feature bits through CPUID and keeps them for the process, beside a switch
 * that turns callers to portable code.
 */
#include "platform/cpu.h"

#include <cpuid.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

// xgetbv is an invalid instruction unless the system has enabled it, so Detect tests OSXSAVE
// first.
uint64_t ReadXcr0()
{
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t(hi) << 32) | lo;
}

CpuFeatures Detect()
{
    CpuFeatures f;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Without this leaf all flags stay false, and callers fall back to portable code.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return f;
    f.mmx = edx & bit_MMX;
    f.cmov = edx & bit_CMOV;
    f.fxsr = edx & bit_FXSAVE;
    f.sse = edx & bit_SSE;
    f.sse2 = edx & bit_SSE2;
    f.ssse3 = ecx & bit_SSSE3;
    f.sse41 = ecx & bit_SSE4_1;
    // AVX needs the system to save XMM and YMM state on context switches.
    if ((ecx & bit_OSXSAVE) && (ecx & bit_AVX))
        f.avx = (ReadXcr0() & 0x6) == 0x6;
    return f;
}

} // namespace

const CpuFeatures &GetCpuFeatures()
{
    static const CpuFeatures features = Detect();
    return features;
}

bool ForcePortable()
{
    // Read anew at each call, unlike the features.
    const char *v = std::getenv("KIVO_FORCE_PORTABLE");
    return v && std::strcmp(v, "1") == 0;
}

} // namespace plat
