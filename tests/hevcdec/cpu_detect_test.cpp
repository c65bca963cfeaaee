// Processor detection on recorded CPUID and XGETBV answers, and the kernel
// table's layout and filling.
#include "hevc_harness.h"
#include "scoped_env.h"

#include "hevcdec/hevc_cpu.h"
#include "hevcdec/hevc_kernels.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>

namespace cpu_detect_test {

using hevctest::Harness;
using hevctest::ScopedEnv;

namespace {

struct Regs {
    uint32_t a = 0, b = 0, c = 0, d = 0;
};

// A processor made of recorded answers; leaves not recorded answer zeros.
struct FakeCpu {
    bool hasCpuid = true;
    std::map<uint32_t, Regs> leaves;
    std::vector<Regs> leaf2; // successive answers of leaf 2
    uint32_t xcr0 = 0;
    int leaf2Calls = 0;
    int xgetbvCalls = 0;
};

FakeCpu *g_cpu = nullptr;

int FakeHasCpuid()
{
    return g_cpu->hasCpuid;
}

void FakeCpuid(uint32_t leaf, uint32_t *a, uint32_t *b, uint32_t *c, uint32_t *d)
{
    Regs r;
    if (leaf == 2 && !g_cpu->leaf2.empty())
        r = g_cpu->leaf2[size_t(g_cpu->leaf2Calls++) % g_cpu->leaf2.size()];
    else if (auto it = g_cpu->leaves.find(leaf); it != g_cpu->leaves.end())
        r = it->second;
    *a = r.a;
    *b = r.b;
    *c = r.c;
    *d = r.d;
}

void FakeXgetbv(uint32_t index, uint32_t *lo, uint32_t *hi)
{
    ++g_cpu->xgetbvCalls;
    *lo = index == 0 ? g_cpu->xcr0 : 0;
    *hi = 0;
}

uint32_t Detect(FakeCpu &cpu)
{
    g_cpu = &cpu;
    const HevcCpuPrimitives prims = {&FakeHasCpuid, &FakeCpuid, &FakeXgetbv};
    return HevcDetectCpuWith(prims);
}

// Vendor words of leaf 0 (EBX, EDX, ECX).
Regs Vendor(uint32_t maxLeaf, const char *name)
{
    Regs r;
    r.a = maxLeaf;
    memcpy(&r.b, name, 4);
    memcpy(&r.d, name + 4, 4);
    memcpy(&r.c, name + 8, 4);
    return r;
}

uint32_t Signature(uint32_t family, uint32_t model)
{
    uint32_t base = family < 15 ? family : 15;
    return (family - base) << 20 | (model >> 4) << 16 | base << 8 | (model & 15) << 4;
}

constexpr uint32_t kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26, kCmov = 1u << 15;
constexpr uint32_t kSse3 = 1u << 0, kSsse3 = 1u << 9, kSse41 = 1u << 19, kSse42 = 1u << 20;
constexpr uint32_t kFma = 1u << 12, kOsxsave = 1u << 27, kAvx = 1u << 28;

// An Intel processor of family 6 with the given model and leaf-1 ECX.
FakeCpu Intel(uint32_t model, uint32_t ecx, uint32_t maxLeaf = 7)
{
    FakeCpu cpu;
    cpu.leaves[0] = Vendor(maxLeaf, "GenuineIntel");
    cpu.leaves[1] = {Signature(6, model), 8u << 8, ecx, kMmx | kSse | kSse2 | kCmov};
    return cpu;
}

TEST(CpuDetect, NothingKnownWithoutCpuidBasicLeavesOrMmx)
{
    FakeCpu none;
    none.hasCpuid = false;
    EXPECT_EQ(Detect(none), 0u);
    FakeCpu zeroLeaves = Intel(42, kSse42);
    zeroLeaves.leaves[0].a = 0;
    EXPECT_EQ(Detect(zeroLeaves), 0u);
    FakeCpu noMmx = Intel(42, kSse42);
    noMmx.leaves[1].d &= ~kMmx;
    EXPECT_EQ(Detect(noMmx), 0u);
}

TEST(CpuDetect, WithoutCmovOnlyTheMmxAndSseBits)
{
    FakeCpu cpu = Intel(42, kSse3 | kSsse3 | kSse41 | kSse42 | kOsxsave | kAvx);
    cpu.xcr0 = 7;
    cpu.leaves[1].d &= ~kCmov;
    EXPECT_EQ(Detect(cpu), 0xEu);
    cpu.leaves[1].d &= ~kSse;
    EXPECT_EQ(Detect(cpu), 0x2u);
    EXPECT_EQ(cpu.xgetbvCalls, 0);
}

TEST(CpuDetect, IntelModelsWithoutSse2Kernels)
{
    for (uint32_t model : {9u, 13u, 14u}) {
        SCOPED_TRACE(model);
        FakeCpu cpu = Intel(model, kSse3, 2);
        // 1 CMOV, 0xE MMX/SSE, 0x10 SSE2 and 0x20 SSE3 taken away, 0x40000 64-byte lines.
        EXPECT_EQ(Detect(cpu), 0x1u | 0xE | 0x40000);
    }
    FakeCpu model15 = Intel(15, kSse3, 2);
    EXPECT_EQ(Detect(model15), 0x1u | 0xE | 0x10 | 0x20 | 0x40000);
}

TEST(CpuDetect, AvxNeedsTheOperatingSystem)
{
    const uint32_t ecx = kSse3 | kSsse3 | kSse41 | kSse42 | kFma | kOsxsave | kAvx;
    FakeCpu cpu = Intel(158, ecx);
    cpu.leaves[7] = {0, (1u << 5) | (1u << 3) | (1u << 8), 0, 0}; // AVX2, BMI1, BMI2
    const uint32_t base = 0x1 | 0xE | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x8000 | 0x10000 | 0x100000;
    for (uint32_t xcr0 : {0u, 1u, 3u, 5u}) {
        cpu.xcr0 = xcr0;
        EXPECT_EQ(Detect(cpu), base) << "XCR0 " << xcr0;
    }
    cpu.xcr0 = 7;
    EXPECT_EQ(Detect(cpu), base | 0x400 | 0x4000 | 0x2000);
    // Without OSXSAVE the register is never read.
    FakeCpu noOsxsave = Intel(158, ecx & ~kOsxsave);
    noOsxsave.xcr0 = 7;
    EXPECT_EQ(Detect(noOsxsave) & 0x400, 0u);
    EXPECT_EQ(noOsxsave.xgetbvCalls, 0);
    // BMI2 counts only with BMI1.
    cpu.leaves[7].b = 1u << 8;
    EXPECT_EQ(Detect(cpu) & 0x18000, 0u);
}

TEST(CpuDetect, IntelModelRules)
{
    // Model 28 marks its own bits; an older model with SSSE3 but no SSE4.1 one more.
    FakeCpu atom = Intel(28, kSse3 | kSsse3, 6);
    EXPECT_EQ(Detect(atom), 0x1u | 0xE | 0x10 | 0x20 | 0x40 | 0x100000 | 0x3800000 | 0x40000);
    FakeCpu merom = Intel(15, kSse3 | kSsse3, 6);
    EXPECT_EQ(Detect(merom), 0x1u | 0xE | 0x10 | 0x20 | 0x40 | 0x100000 | 0x200000 | 0x40000);
    FakeCpu model23 = Intel(23, kSse3 | kSsse3, 6);
    EXPECT_EQ(Detect(model23) & 0x200000, 0u);
    FakeCpu penryn = Intel(22, kSse3 | kSsse3 | kSse41, 6);
    EXPECT_EQ(Detect(penryn) & 0x200000, 0u);
}

TEST(CpuDetect, CacheLineFromLeafOneExtendedLeafOrDescriptors)
{
    FakeCpu fromLeaf1 = Intel(15, kSse3, 2);
    fromLeaf1.leaves[1].b = 4u << 8; // 32 bytes
    EXPECT_EQ(Detect(fromLeaf1) & 0x60000, 0x20000u);

    FakeCpu fromExt = Intel(15, kSse3, 2);
    fromExt.leaves[1].b = 0;
    fromExt.leaves[0x80000000] = {0x80000006, 0, 0, 0};
    fromExt.leaves[0x80000006] = {0, 0, 64, 0};
    EXPECT_EQ(Detect(fromExt) & 0x60000, 0x40000u);

    // Two calls of leaf 2; the later known descriptor wins, AL and registers
    // with bit 31 set are not descriptors.
    FakeCpu fromDesc = Intel(15, kSse3, 2);
    fromDesc.leaves[1].b = 0;
    fromDesc.leaf2 = {{0x2C000002, 0x8000000A, 0, 0}, {0x00000000, 0, 0x0A000000, 0}};
    EXPECT_EQ(Detect(fromDesc) & 0x60000, 0x20000u);
    EXPECT_EQ(fromDesc.leaf2Calls, 2);
    fromDesc.leaf2Calls = 0;
    fromDesc.leaf2 = {{0x2C0A0001, 0, 0, 0}};
    EXPECT_EQ(Detect(fromDesc) & 0x60000, 0x40000u);
    fromDesc.leaf2Calls = 0;
    fromDesc.leaf2 = {{0x00FF2C01, 0, 0, 0}}; // an unknown descriptor changes nothing
    EXPECT_EQ(Detect(fromDesc) & 0x60000, 0x40000u);
    fromDesc.leaf2Calls = 0;
    fromDesc.leaf2 = {{0x0000002C, 0, 0, 0}}; // AL 0x2C: a count, not 64 bytes
    EXPECT_EQ(Detect(fromDesc) & 0x60000, 0u);

    // With SSE4.2, or another vendor, no line size is looked for.
    FakeCpu nehalem = Intel(26, kSse3 | kSse42, 2);
    EXPECT_EQ(Detect(nehalem) & 0x60000, 0u);
    FakeCpu cyrix = Intel(15, kSse3, 2);
    cyrix.leaves[0] = Vendor(2, "CyrixInstead");
    EXPECT_EQ(Detect(cyrix) & 0x60000, 0x40000u);
    cyrix.leaves[0] = Vendor(2, "AnotherCPUxx");
    EXPECT_EQ(Detect(cyrix) & 0x60000, 0u);
}

FakeCpu Amd(uint32_t family, uint32_t ecx, uint32_t extEcx, uint32_t extEdx)
{
    FakeCpu cpu;
    cpu.leaves[0] = Vendor(1, "AuthenticAMD");
    cpu.leaves[1] = {Signature(family, 1), 0, ecx, kMmx | kSse | kSse2 | kCmov};
    cpu.leaves[0x80000000] = {0x80000001, 0, 0, 0};
    cpu.leaves[0x80000001] = {0, 0, extEcx, extEdx};
    return cpu;
}

TEST(CpuDetect, ExtendedLeafAndAmdRules)
{
    const uint32_t lzcnt = 1u << 5, sse4a = 1u << 6, xop = 1u << 11, fma4 = 1u << 16, mmxExt = 1u << 22;
    // Family 16: SSE4a adds its bit; with it the 0x80000 mark is not set.
    FakeCpu k10 = Amd(16, kSse3, lzcnt | sse4a, mmxExt);
    EXPECT_EQ(Detect(k10), 0x1u | 0xE | 0x10 | 0x20 | 0x200 | 0x100000 | 0x4);
    // Family 20 trades the SSE4a bit for two others; family 22 adds one.
    FakeCpu bobcat = Amd(20, kSse3 | kSsse3, lzcnt | sse4a, 0);
    EXPECT_EQ(Detect(bobcat), 0x1u | 0xE | 0x10 | 0x20 | 0x40 | 0x200 | 0x4080000);
    FakeCpu jaguar = Amd(22, kSse3, lzcnt | sse4a, 0);
    EXPECT_EQ(Detect(jaguar), 0x1u | 0xE | 0x10 | 0x20 | 0x200 | 0x100000 | 0x2000000);
    // Without LZCNT and SSE4a: 0x800000 and 0x80000.
    FakeCpu k8 = Amd(15, 0, 0, 0);
    EXPECT_EQ(Detect(k8), 0x1u | 0xE | 0x10 | 0x800000 | 0x80000);
    // XOP and FMA4 count only with AVX enabled.
    FakeCpu bulldozer = Amd(21, kSse3 | kOsxsave | kAvx, lzcnt | xop | fma4, 0);
    EXPECT_EQ(Detect(bulldozer) & 0x1800, 0u);
    bulldozer.xcr0 = 7;
    EXPECT_EQ(Detect(bulldozer) & 0x1C00, 0x1C00u);
    // The same extended bits on another vendor add no AMD marks.
    FakeCpu other = Amd(15, 0, 0, mmxExt);
    other.leaves[0] = Vendor(1, "GenuineIntel");
    EXPECT_EQ(Detect(other), 0x1u | 0xE | 0x10);
}

TEST(CpuDetect, RealProcessorHasSse2OnX86)
{
#if defined(__x86_64__)
    uint32_t flags = HevcDetectCpu();
    EXPECT_NE(flags & 0x1, 0u);
    EXPECT_EQ(flags & 0xE, 0xEu);
#else
    EXPECT_EQ(HevcDetectCpu(), 0u);
#endif
}

TEST(KernelTable, FamiliesInTheirSlotOrder)
{
    // Slots per family, in table order.
    const size_t counts[] = {2, 18, 39, 14, 16, 64, 4, 4, 4, 9, 2, 1, 1};
    const size_t offsets[] = {
        offsetof(HevcKernelTable, pfnSaoBand),          offsetof(HevcKernelTable, apfnDequantScaled),
        offsetof(HevcKernelTable, apfnIntraPlanar),      offsetof(HevcKernelTable, apfnLumaInterp16),
        offsetof(HevcKernelTable, apfnLumaInterp),   offsetof(HevcKernelTable, apfnChromaInterp),
        offsetof(HevcKernelTable, apfnChromaInterp16), offsetof(HevcKernelTable, apfnLumaPredOut),
        offsetof(HevcKernelTable, apfnChromaPredOut), offsetof(HevcKernelTable, apfnDeblockLuma),
        offsetof(HevcKernelTable, apfnRowCopy),      offsetof(HevcKernelTable, pfnPadPlane),
        offsetof(HevcKernelTable, pfnAveragePut),
    };
    size_t slot = 0;
    for (size_t i = 0; i < std::size(counts); ++i) {
        EXPECT_EQ(offsets[i], slot * sizeof(HevcKernelEntry)) << "family " << i;
        slot += counts[i];
    }
    EXPECT_EQ(slot, 178u);
    EXPECT_EQ(sizeof(HevcKernelTable), 178 * sizeof(HevcKernelEntry));
}

TEST(KernelTable, DetectZeroAndForcedPortableGiveTheSameTable)
{
    Harness h;
    auto *probe = static_cast<HevcDecoder *>(h.Create());
    HevcInitKernels(probe, 0);
    EXPECT_EQ(probe->uiCpuFlags, 0u);
    HevcKernelTable portable = probe->stKernels;

    {
        ScopedEnv force("KIVO_FORCE_PORTABLE", "1");
        auto *forced = static_cast<HevcDecoder *>(h.Create());
        EXPECT_EQ(forced->uiCpuFlags, 0u);
        EXPECT_EQ(memcmp(&forced->stKernels, &portable, sizeof(portable)), 0);
    }
    ScopedEnv notForced("KIVO_FORCE_PORTABLE", "0");
    auto *detected = static_cast<HevcDecoder *>(h.Create());
    EXPECT_EQ(detected->uiCpuFlags, HevcDetectCpu());
    auto *second = static_cast<HevcDecoder *>(h.Create());
    EXPECT_EQ(memcmp(&detected->stKernels, &second->stKernels, sizeof(portable)), 0) << "equal tables per process";
}

} // namespace

} // namespace cpu_detect_test
