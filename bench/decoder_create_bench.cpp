// CPU time of HEVCD_Create at 1080p, as the player's H.265 adapter makes
// one decoder per pane (2 references) and at the library's most (15), with
// malloc and free as the adapter gives them. The goal: under 1 ms (Create
// touches no picture memory and makes no parameter-set slot). A Create is
// followed by its Delete outside the timing; the median of the rounds
// counts. bench_hevc_decode_bench's create round times Create with the first
// picture, and with fifteen other decoders open.
#include "hevcd.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

void *Allocate(void *, size_t size)
{
    return std::malloc(size);
}

void Release(void *, void *block)
{
    std::free(block);
}

void Quiet(void *, int, const char *, ...) {}

double CpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// args: the reference count.
void Create1080p(benchmark::State &state)
{
    HEVCD_INIT_PARAM param{};
    param.iMaxWidth = 1920;
    param.iMaxHeight = 1080;
    param.iMaxRefNum = int32_t(state.range(0));
    param.eThreadType = HEVCD_SINGLE_THREAD;
    param.eOutputOrder = HEVCD_DISPLAY_ORDER;
    param.MallocFxn = Allocate;
    param.FreeFxn = Release;
    param.LogFxn = Quiet;
    std::vector<double> cpu;
    for (auto _ : state) {
        HEVCD_HANDLE handle = nullptr;
        const double start = CpuMs();
        const HEVCD_ERROR result = HEVCD_Create(&handle, &param);
        cpu.push_back(CpuMs() - start);
        if (result != HEVCD_OK) {
            state.SkipWithError("HEVCD_Create failed");
            break;
        }
        HEVCD_Delete(handle);
    }
    if (cpu.empty())
        return;
    std::sort(cpu.begin(), cpu.end());
    state.counters["create_cpu_ms_median"] = cpu[cpu.size() / 2];
    state.counters["create_cpu_ms_worst"] = cpu.back();
}
BENCHMARK(Create1080p)->Arg(2)->Arg(15)->Iterations(21)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
