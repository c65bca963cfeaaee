// The kernel table: every sample-processing routine of the decoder is called
// through it. Each family's entries are given their signatures by the family
// that owns them; until then an entry is an untyped slot.
#pragma once

#include "hevcdec/hevc_transform.h"

#include <cstdint>

using HevcKernelEntry = void (*)();

struct HevcKernelTable {
    HevcKernelEntry apfnSao[2]; // band offset, edge offset
    HevcDequantScaledFn apfnDequantScaled[4]; // by log2 size - 2
    HevcDequantFlatFn apfnDequantFlat[4];
    HevcTransformAddFn apfnTransformAdd[6]; // in HevcTransformEntry order
    // planar, angular, DC, modes 26, 10, 34, 2, 18 (sizes 4..32 each),
    // reference filter (8, 16, 32), PCM copy (4 entries)
    HevcKernelEntry apfnIntra[39];
    HevcKernelEntry apfnLumaInterp16[14];
    HevcKernelEntry apfnLumaInterp[16];
    HevcKernelEntry apfnChromaInterp[64];
    HevcKernelEntry apfnChromaInterp16[4];
    HevcKernelEntry apfnLumaPredOut[4];
    HevcKernelEntry apfnChromaPredOut[4];
    // luma vertical/horizontal (fast), the same with no-filter flags, chroma
    // vertical/horizontal (fast), the same with flags, edge motion test
    HevcKernelEntry apfnDeblock[9];
    HevcKernelEntry apfnRowCopy[2];
    HevcKernelEntry pfnPadPlane;
};

constexpr int kHevcKernelCount = 173;
static_assert(sizeof(HevcKernelTable) == kHevcKernelCount * sizeof(HevcKernelEntry));

struct HevcDecoder;

// Fills the table with the portable kernels; with detect, stores the
// processor's flags in the decoder and installs the faster members they
// allow. KIVO_FORCE_PORTABLE=1 in the environment acts as detect 0.
void HevcInitKernels(HevcDecoder *dec, int detect);
