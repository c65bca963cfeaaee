#include "hevcdec/hevc_kernels.h"

#include "hevcdec/hevc_cpu.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_picture.h"

#include <cstdlib>
#include <cstring>

namespace {

bool ForcePortable()
{
    const char *v = getenv("KIVO_FORCE_PORTABLE");
    return v && strcmp(v, "1") == 0;
}

// Each family fills its portable members here, and its installer (in the
// order deblocking, SAO, transforms, intra, motion compensation, row copy,
// margin fill) replaces them where the flags allow; families not yet
// written leave their slots empty.
void FillPortable(HevcKernelTable *table)
{
    memset(table, 0, sizeof(*table));
    table->pfnPadPlane = reinterpret_cast<HevcKernelEntry>(&HevcPadPlane);
}

void InstallFaster(HevcKernelTable *, uint32_t) {}

} // namespace

void HevcInitKernels(HevcDecoder *dec, int detect)
{
    FillPortable(&dec->stKernels);
    dec->uiCpuFlags = 0;
    if (!detect || ForcePortable())
        return;
    dec->uiCpuFlags = HevcDetectCpu();
    InstallFaster(&dec->stKernels, dec->uiCpuFlags);
}
