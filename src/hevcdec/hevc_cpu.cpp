/*
 * Builds one word of processor feature bits from CPUID and XGETBV answers. A Detector reads the
 * basic leaves, then refines a shared flag word in steps; later steps test bits that earlier ones
 * set, so their order matters. The processor is reached only through a table of function pointers,
 * which lets the same logic run on recorded answers.
 */
#include "hevcdec/hevc_cpu.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define HEVC_X86 1
#endif

namespace {

struct Regs {
    uint32_t a, b, c, d;
};

bool Bit(uint32_t reg, int n)
{
    return (reg >> n) & 1;
}

// Cache descriptors of leaf 2 that name 32-byte and 64-byte lines.
int LineOfDescriptor(uint8_t d)
{
    static const uint8_t k32[] = {0x0A, 0x0C, 0x41, 0x42, 0x43, 0x44, 0x45, 0x82, 0x83, 0x84, 0x85};
    static const uint8_t k64[] = {0x22, 0x23, 0x25, 0x29, 0x2C, 0x46, 0x47, 0x49, 0x60, 0x66,
                                  0x67, 0x68, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7F, 0x86, 0x87};
    if (memchr(k32, d, sizeof(k32)))
        return 32;
    if (memchr(k64, d, sizeof(k64)))
        return 64;
    return 0;
}

class Detector {
public:
    explicit Detector(const HevcCpuPrimitives &cpu) : m_cpu(cpu) {}

    uint32_t Run()
    {
        if (!m_cpu.pfnHasCpuid())
            return 0;
        Regs r0 = Leaf(0);
        m_maxLeaf = r0.a;
        if (m_maxLeaf == 0)
            return 0;
        // Leaf 0 spells the vendor name in EBX, EDX, ECX order, so d is copied before c. The 12
        // bytes have no terminator, hence the fixed-length memcmp in Vendor.
        memcpy(m_vendor, &r0.b, 4);
        memcpy(m_vendor + 4, &r0.d, 4);
        memcpy(m_vendor + 8, &r0.c, 4);
        m_leaf1 = Leaf(1);
        if (!Bit(m_leaf1.d, 23)) // MMX
            return 0;
        m_flags = Bit(m_leaf1.d, 25) ? 0xE : 0x2; // SSE
        if (!Bit(m_leaf1.d, 15)) // CMOV
            return m_flags;
        BasicFeatures();
        ExtendedFeatures();
        IntelModels();
        CacheLine();
        return m_flags;
    }

private:
    Regs Leaf(uint32_t leaf)
    {
        Regs r{};
        m_cpu.pfnCpuid(leaf, &r.a, &r.b, &r.c, &r.d);
        return r;
    }

    void Add(bool present, uint32_t bits)
    {
        if (present)
            m_flags |= bits;
    }

    bool Vendor(const char *name) const { return memcmp(m_vendor, name, 12) == 0; }

    // Base plus extended family: base 15 with extended 5 gives 20, base 6 with extended 0 gives 6.
    uint32_t Family() const { return ((m_leaf1.a >> 8) & 0xF) + ((m_leaf1.a >> 20) & 0xFF); }

    void BasicFeatures()
    {
        const Regs &r = m_leaf1;
        m_flags |= 0x1;
        Add(Bit(r.d, 26), 0x10); // SSE2
        Add(Bit(r.c, 0), 0x20); // SSE3
        Add(Bit(r.c, 9), 0x40); // SSSE3
        Add(Bit(r.c, 19), 0x80); // SSE4.1
        Add(Bit(r.c, 20), 0x100); // SSE4.2
        if (Bit(r.c, 27) && Bit(r.c, 28)) { // OSXSAVE and AVX
            uint32_t lo = 0, hi = 0;
            m_cpu.pfnXgetbv(0, &lo, &hi);
            // XCR0 bits 1 and 2 say that the operating system saves XMM and YMM state; both are
            // needed before AVX registers can be used. XGETBV itself faults without OSXSAVE, so
            // that bit is tested first.
            if ((lo & 0x6) == 0x6) {
                m_flags |= 0x400;
                Add(Bit(r.c, 12), 0x4000); // FMA
            }
        }
        if (m_maxLeaf >= 7) {
            Regs r7 = Leaf(7);
            // Requiring 0x400 carries the operating system check over to AVX2.
            Add(Bit(r7.b, 5) && (m_flags & 0x400), 0x2000); // AVX2
            if (Bit(r7.b, 3)) {
                m_flags |= 0x8000;
                Add(Bit(r7.b, 8), 0x10000);
            }
        }
        Add(m_flags & 0x40, 0x100000);
    }

    void ExtendedFeatures()
    {
        m_maxExtLeaf = Leaf(0x80000000).a;
        if (m_maxExtLeaf <= 0x80000000)
            return;
        Regs e = Leaf(0x80000001);
        Add(Bit(e.c, 5), 0x200);
        if (Bit(e.c, 6)) {
            m_flags |= 0x100000;
            // Family 20 gives up 0x100000 even if BasicFeatures set it from SSSE3.
            if (Family() == 20) {
                m_flags &= ~0x100000u;
                m_flags |= 0x4080000;
            } else if (Family() == 22) {
                m_flags |= 0x2000000;
            }
        }
        if (m_flags & 0x400) {
            Add(Bit(e.c, 11), 0x800);
            Add(Bit(e.c, 16), 0x1000);
        }
        if (Vendor("AuthenticAMD")) {
            Add(Bit(e.d, 22), 0x4);
            Add(!(m_flags & 0x200), 0x800000);
            // Has to follow the family cases above, which settle 0x100000.
            Add((m_flags & 0x10) && !(m_flags & 0x100000), 0x80000);
        }
    }

    void IntelModels()
    {
        if (!Vendor("GenuineIntel") || Family() != 6)
            return;
        // Signature 0x106C2 has extended model 1 and model 12, giving 1 * 16 + 12 = 28.
        uint32_t model = ((m_leaf1.a >> 16) & 0xF) * 16 + ((m_leaf1.a >> 4) & 0xF);
        if (model == 9 || model == 13 || model == 14)
            m_flags &= ~0x30u; // no SSE2 kernels on these
        else if (model == 28)
            m_flags |= 0x3800000;
        else if (model < 23 && (m_flags & 0x40) && !(m_flags & 0x80))
            m_flags |= 0x200000;
    }

    void CacheLine()
    {
        if (!(Vendor("GenuineIntel") || Vendor("CyrixInstead")) || (m_flags & 0x100))
            return;
        // Leaf 1 reports the CLFLUSH line in units of 8 bytes, so 8 means 64. Zero falls through
        // to the extended leaf, then to the descriptors.
        int line = int((m_leaf1.b >> 8) & 0xFF) * 8;
        if (line == 0 && m_maxExtLeaf >= 0x80000006)
            line = int(Leaf(0x80000006).c & 0xFF);
        if (line == 0 && m_maxLeaf >= 2)
            line = LineOfDescriptors();
        // A size other than 32 or 64 sets neither bit.
        Add(line == 32, 0x20000);
        Add(line == 64, 0x40000);
    }

    int LineOfDescriptors()
    {
        int line = 0;
        int calls = 1;
        for (int i = 0; i < calls; ++i) {
            Regs r = Leaf(2);
            // The first answer's low byte replaces the provisional count of 1; 0 or 1 ends the
            // loop after this pass.
            if (i == 0)
                calls = int(r.a & 0xFF);
            const uint32_t regs[4] = {r.a & ~0xFFu, r.b, r.c, r.d}; // AL counts the calls
            for (uint32_t reg : regs) {
                // A set top bit marks a register without valid descriptors.
                if (Bit(reg, 31))
                    continue;
                // The last recognised descriptor wins: bytes 0x0A then 0x2C leave 64. Unknown
                // bytes keep the earlier size.
                for (int k = 0; k < 4; ++k)
                    if (uint8_t d = uint8_t(reg >> (8 * k)))
                        if (int size = LineOfDescriptor(d))
                            line = size;
            }
        }
        return line;
    }

    const HevcCpuPrimitives &m_cpu;
    uint32_t m_flags = 0;
    uint32_t m_maxLeaf = 0;
    uint32_t m_maxExtLeaf = 0;
    char m_vendor[12] = {};
    Regs m_leaf1{};
};

} // namespace

int HevcHasCpuid()
{
#ifdef HEVC_X86
    return 1; // every x86-64 processor has it
#else
    return 0;
#endif
}

void HevcCpuid(uint32_t leaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx, uint32_t *edx)
{
#ifdef HEVC_X86
    // Subleaf 0 is passed explicitly because leaf 7 also takes ECX as input.
    __cpuid_count(leaf, 0, *eax, *ebx, *ecx, *edx);
#else
    (void)leaf;
    *eax = *ebx = *ecx = *edx = 0;
#endif
}

void HevcXgetbv(uint32_t index, uint32_t *low, uint32_t *high)
{
#ifdef HEVC_X86
    __asm__ volatile("xgetbv" : "=a"(*low), "=d"(*high) : "c"(index));
#else
    (void)index;
    *low = *high = 0;
#endif
}

uint32_t HevcDetectCpuWith(const HevcCpuPrimitives &cpu)
{
    return Detector(cpu).Run();
}

uint32_t HevcDetectCpu()
{
    // Static storage keeps the table alive for the reference that Detector holds.
    static const HevcCpuPrimitives kReal = {&HevcHasCpuid, &HevcCpuid, &HevcXgetbv};
    return HevcDetectCpuWith(kReal);
}
