// Processor features for the choice of kernels, read from CPUID and XGETBV.
#pragma once

#include <cstdint>

// Feature bits of HevcCpuFlags that the kernel installers test.
constexpr uint32_t kHevcCpuSse2 = 0x10;
constexpr uint32_t kHevcCpuSse41 = 0x80;
constexpr uint32_t kHevcCpuAvx = 0x400; // with the operating system saving its state

// The processor primitives, replaceable so that recorded answers can stand in.
struct HevcCpuPrimitives {
    int (*pfnHasCpuid)();
    void (*pfnCpuid)(uint32_t leaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx, uint32_t *edx);
    void (*pfnXgetbv)(uint32_t index, uint32_t *low, uint32_t *high);
};

int HevcHasCpuid();
void HevcCpuid(uint32_t leaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx, uint32_t *edx);
void HevcXgetbv(uint32_t index, uint32_t *low, uint32_t *high);

// The HevcCpuFlags word, 0 when the processor cannot be identified.
uint32_t HevcDetectCpu();
uint32_t HevcDetectCpuWith(const HevcCpuPrimitives &cpu);
