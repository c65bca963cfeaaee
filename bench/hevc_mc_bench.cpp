// Motion-compensation kernels of the H.265 decoder: the portable members
// against the SSE4.1 ones, one block of a given size per iteration, for the
// positions that cost most (half/half two-dimensional filters) and the
// common cheap ones (copies, one direction, the output kernels).
//
//   bench_hevc_mc_bench [--benchmark_filter=...]
#include "hevcdec/hevc_cpu.h"
#include "hevcdec/hevc_interp.h"
#include "hevcdec/hevc_simd.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Times one prediction kernel call per iteration, chosen by kind, block size and kernel set. Two
// tables start from the same portable fill and one gets the SSE4.1 members installed over it, so a
// single switch serves both. Kernel prepares the source samples and two 16-bit intermediates
// before the timed loop, and Cases registers the product of the arguments. The enumerators also
// index kKindNames, so both must keep the same order.
enum Kind { kLumaCopy, kLumaH, kLumaV, kLumaHv, kChromaHv, kLumaHv16, kChromaHv16, kBiAverage, kWeightedBi, kKinds };

const char *const kKindNames[kKinds] = {"luma copy",       "luma H (2,0)",         "luma V (0,2)",
                                        "luma HV (2,2)",   "chroma HV (4,4)",      "luma HV 16-bit (2,2)",
                                        "chroma HV 16-bit (4,4)", "bi average",    "weighted bi"};

struct Tables {
    HevcKernelTable t[2];
    Tables()
    {
        HevcFillPortableKernels(&t[0]);
        HevcFillPortableKernels(&t[1]);
        // Any entry the install leaves alone stays portable, so the table is complete either way.
        HevcInstallMcKernels(&t[1], kHevcCpuSse41);
    }
};

// args: kind, block size, 1 for the SSE4.1 members
void Kernel(benchmark::State &state)
{
    static const Tables tables;
    const Kind kind = Kind(state.range(0));
    const int size = int(state.range(1));
    const bool fast = state.range(2) != 0;
    // Checked before any kernel runs, since the setup below already calls through the chosen
    // table.
    if (fast && !(HevcDetectCpu() & kHevcCpuSse41)) {
        state.SkipWithError("no SSE4.1");
        return;
    }
    const HevcKernelTable &k = tables.t[fast];
    // The block starts 8 samples in and 8 rows down, so a 64 x 64 block leaves 24 on the far sides
    // for filter taps to read.
    constexpr int kStride = 64 + 32;
    std::mt19937 rng(1);
    std::vector<uint8_t> src(kStride * kStride), dst(kStride * kStride);
    for (uint8_t &s : src)
        s = uint8_t(rng());
    std::vector<int16_t> a(64 * 64), b(64 * 64);
    // Full-size intermediates, so the bi-prediction kinds have real input at each block size.
    k.apfnLumaInterp16[1 + 3 * 2 + 2](a.data(), 64, src.data() + 8 * kStride + 8, kStride, 64, 64, 2, 2);
    k.apfnLumaInterp16[1](b.data(), 64, src.data() + 8 * kStride + 8, kStride, 64, 64, 1, 0);
    const uint8_t *from = src.data() + 8 * kStride + 8;
    uint8_t *to = dst.data();
    const int chroma = size / 2;
    for (auto _ : state) {
        switch (kind) {
        case kLumaCopy: k.apfnLumaInterp[0](to, kStride, from, kStride, size, size); break;
        // The 8-bit luma index is x * 4 + y in quarter samples: (2,0) is 8, (0,2) is 2, (2,2) is
        // 10. Chroma uses x * 8 + y.
        case kLumaH: k.apfnLumaInterp[2 * 4](to, kStride, from, kStride, size, size); break;
        case kLumaV: k.apfnLumaInterp[2](to, kStride, from, kStride, size, size); break;
        case kLumaHv: k.apfnLumaInterp[2 * 4 + 2](to, kStride, from, kStride, size, size); break;
        case kChromaHv: k.apfnChromaInterp[4 * 8 + 4](to, kStride, from, kStride, chroma, chroma); break;
        case kLumaHv16: k.apfnLumaInterp16[1 + 3 * 2 + 2](a.data(), 64, from, kStride, size, size, 2, 2); break;
        case kChromaHv16: k.apfnChromaInterp16[3](a.data(), 64, from, kStride, chroma, chroma, 4, 4); break;
        case kBiAverage:
            k.apfnLumaPredOut[1].pfnBiAverage(to, kStride, a.data(), b.data(), 64, size, size, 1, 0);
            break;
        default:
            k.apfnLumaPredOut[3].pfnWeightedBi(3, 9, 7, 2, 0xFFFD, to, kStride, a.data(), b.data(), 64, size, size,
                                               1, 0);
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(kKindNames[kind]) + (fast ? " sse4.1" : " portable"));
    // Counted as luma area for each kind: a chroma run at 64 writes 32 x 32 samples but counts
    // 4096.
    state.SetItemsProcessed(state.iterations() * size * size);
}

void Cases(benchmark::internal::Benchmark *b)
{
    for (int kind = 0; kind < kKinds; ++kind)
        for (int size : {8, 16, 64})
            for (int fast : {0, 1})
                b->Args({kind, size, fast});
}

BENCHMARK(Kernel)->Apply(Cases);

} // namespace

BENCHMARK_MAIN();
