/*
 * Builds the function table through which the decoder calls its sample routines. HevcInitKernels
 * drives it: the portable fill runs first and zeroes the table, then, if detection is allowed, the
 * installers overwrite single slots according to the processor flags. Slots that no installer
 * touches keep what the portable fill gave them, so a table may mix portable, SSE2, SSE4.1 and AVX
 * members. The processor flags used are kept in the decoder beside the table.
 */
#include "hevcdec/hevc_kernels.h"

#include "hevcdec/hevc_cpu.h"
#include "hevcdec/hevc_deblock_kernels.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_interp.h"
#include "hevcdec/hevc_interp_sse41.h"
#include "hevcdec/hevc_picture.h"
#include "hevcdec/hevc_simd.h"

#include <cstdlib>
#include <cstring>

namespace {

// Only the exact text "1" counts; other values, such as "0" or "true", leave detection on. getenv
// returns null for an unset variable, hence the test before strcmp.
bool ForcePortable()
{
    const char *v = getenv("KIVO_FORCE_PORTABLE");
    return v && strcmp(v, "1") == 0;
}

// Slots 0..3 of the sized arrays stand for blocks of 4, 8, 16 and 32 samples. apfnTransformAdd is
// indexed by transform kind instead, because size 4 has three entries of its own.
void FillTransform(HevcKernelTable *t)
{
    t->apfnDequantScaled[0] = HevcDequantScaled4;
    t->apfnDequantScaled[1] = HevcDequantScaled8;
    t->apfnDequantScaled[2] = HevcDequantScaled16;
    t->apfnDequantScaled[3] = HevcDequantScaled32;
    t->apfnDequantFlat[0] = HevcDequantFlat4;
    t->apfnDequantFlat[1] = HevcDequantFlat8;
    t->apfnDequantFlat[2] = HevcDequantFlat16;
    t->apfnDequantFlat[3] = HevcDequantFlat32;
    t->apfnTransformAdd[kHevcIdst4] = HevcIdst4Add;
    t->apfnTransformAdd[kHevcIdct4] = HevcIdct4Add;
    t->apfnTransformAdd[kHevcIdct8] = HevcIdct8Add;
    t->apfnTransformAdd[kHevcIdct16] = HevcIdct16Add;
    t->apfnTransformAdd[kHevcIdct32] = HevcIdct32Add;
    t->apfnTransformAdd[kHevcTransformSkip4] = HevcTransformSkipAdd;
    t->apfnDcAdd[0] = HevcDcAdd4;
    t->apfnDcAdd[1] = HevcDcAdd8;
    t->apfnDcAdd[2] = HevcDcAdd16;
    t->apfnDcAdd[3] = HevcDcAdd32;
}

void FillIntra(HevcKernelTable *t)
{
    const HevcIntraPlanarFn planar[4] = {HevcIntraPlanar4, HevcIntraPlanar8, HevcIntraPlanar16, HevcIntraPlanar32};
    const HevcIntraAngularFn angular[4] = {HevcIntraAngular4, HevcIntraAngular8, HevcIntraAngular16,
                                           HevcIntraAngular32};
    // The rows must stand in the same order as modeEntries below, since one index m walks both: m
    // = 3, i = 2 puts HevcIntraFromTopRight16 into apfnIntraFromTopRight[2].
    const HevcIntraModeFn modes[6][4] = {
        {HevcIntraDc4, HevcIntraDc8, HevcIntraDc16, HevcIntraDc32},
        {HevcIntraVertical4, HevcIntraVertical8, HevcIntraVertical16, HevcIntraVertical32},
        {HevcIntraHorizontal4, HevcIntraHorizontal8, HevcIntraHorizontal16, HevcIntraHorizontal32},
        {HevcIntraFromTopRight4, HevcIntraFromTopRight8, HevcIntraFromTopRight16, HevcIntraFromTopRight32},
        {HevcIntraFromBottomLeft4, HevcIntraFromBottomLeft8, HevcIntraFromBottomLeft16, HevcIntraFromBottomLeft32},
        {HevcIntraFromTopLeft4, HevcIntraFromTopLeft8, HevcIntraFromTopLeft16, HevcIntraFromTopLeft32},
    };
    // The member arrays decay to pointers to their first elements, so a store through
    // modeEntries[m][i] lands in the table itself.
    HevcIntraModeFn *modeEntries[6] = {t->apfnIntraDc,           t->apfnIntraVertical,       t->apfnIntraHorizontal,
                                       t->apfnIntraFromTopRight, t->apfnIntraFromBottomLeft, t->apfnIntraFromTopLeft};
    const HevcPcmCopyFn pcm[4] = {HevcPcmCopy4, HevcPcmCopy8, HevcPcmCopy16, HevcPcmCopy32};
    for (int i = 0; i < 4; ++i) {
        t->apfnIntraPlanar[i] = planar[i];
        t->apfnIntraAngular[i] = angular[i];
        for (int m = 0; m < 6; ++m)
            modeEntries[m][i] = modes[m][i];
        t->apfnPcmCopy[i] = pcm[i];
    }
    // There is no filter for size 4, so these indices lie one below those of the other arrays:
    // size 8 is slot 0 here but slot 1 in apfnIntraPlanar.
    t->apfnIntraFilterRefs[0] = HevcIntraFilterRefs8;
    t->apfnIntraFilterRefs[1] = HevcIntraFilterRefs16;
    t->apfnIntraFilterRefs[2] = HevcIntraFilterRefs32;
}

} // namespace

// Each family fills its portable members here, and its installer replaces
// them where the flags allow; families not yet written leave their slots
// empty.
void HevcFillPortableKernels(HevcKernelTable *table)
{
    // Must come before the fills, as it wipes whatever the table held; a slot that nobody fills
    // afterwards is null.
    memset(table, 0, sizeof(*table));
    FillTransform(table);
    FillIntra(table);
    // The slot has the untyped entry type, so a caller has to cast it back to the real signature
    // before the call. Each replacement must therefore take the same parameters as HevcPadPlane.
    table->pfnPadPlane = reinterpret_cast<HevcKernelEntry>(&HevcPadPlane);
    table->pfnAveragePut = &HevcAveragePut;
    HevcFillInterpKernels(table);
    HevcFillFilterKernels(table);
}

// SSE2 members are keyed by kHevcCpuSse2, which the detection withholds from
// the processors that run them slowly; an entry without a faster member for
// the flags keeps its portable kernel.
void HevcInstallDeblockKernels(HevcKernelTable *table, uint32_t flags)
{
    // Replaces slots 0 and 1 alone; slots 2 and 3, for edges with no-filter flags, stay as they
    // were.
    if (flags & kHevcCpuSse2) {
        table->apfnDeblockChroma[0] = &HevcDeblockChromaVSse2;
        table->apfnDeblockChroma[1] = &HevcDeblockChromaHSse2;
    }
    // Tested apart from the SSE2 bit, so luma can get its faster pair while chroma stays portable.
    if (flags & kHevcCpuSse41) {
        table->apfnDeblockLuma[0] = &HevcDeblockLumaVSse41;
        table->apfnDeblockLuma[1] = &HevcDeblockLumaHSse41;
        table->pfnBsMotion = &HevcBsMotionSse41;
    }
}

void HevcInstallSaoKernels(HevcKernelTable *table, uint32_t flags)
{
    if (flags & kHevcCpuSse41) {
        table->pfnSaoBand = &HevcSaoBandSse41;
        table->pfnSaoEdge = &HevcSaoEdgeSse41;
    }
}

// The scaled dequantisation keeps its portable members.
void HevcInstallTransformKernels(HevcKernelTable *table, uint32_t flags)
{
    // The whole family hangs on this one flag; without it the table is left untouched.
    if (!(flags & kHevcCpuSse41))
        return;
    table->apfnDequantFlat[0] = &HevcDequantFlat4Sse41;
    table->apfnDequantFlat[1] = &HevcDequantFlat8Sse41;
    table->apfnDequantFlat[2] = &HevcDequantFlat16Sse41;
    table->apfnDequantFlat[3] = &HevcDequantFlat32Sse41;
    table->apfnTransformAdd[kHevcIdst4] = &HevcIdst4AddSse41;
    table->apfnTransformAdd[kHevcIdct4] = &HevcIdct4AddSse41;
    table->apfnTransformAdd[kHevcIdct8] = &HevcIdct8AddSse41;
    table->apfnTransformAdd[kHevcIdct16] = &HevcIdct16AddSse41;
    table->apfnTransformAdd[kHevcIdct32] = &HevcIdct32AddSse41;
    table->apfnTransformAdd[kHevcTransformSkip4] = &HevcTransformSkipAddSse41;
    table->apfnDcAdd[0] = &HevcDcAdd4Sse41;
    table->apfnDcAdd[1] = &HevcDcAdd8Sse41;
    table->apfnDcAdd[2] = &HevcDcAdd16Sse41;
    table->apfnDcAdd[3] = &HevcDcAdd32Sse41;
}
// DC, the reference filters and the PCM copies keep their portable members.
void HevcInstallIntraKernels(HevcKernelTable *table, uint32_t flags)
{
    if (!(flags & kHevcCpuSse41))
        return;
    // DC is absent, so m is one lower here than in FillIntra: 0 means vertical, not DC. The order
    // has to match the rows of kHevcIntraSse41.modes.
    HevcIntraModeFn *modeEntries[5] = {table->apfnIntraVertical, table->apfnIntraHorizontal,
                                       table->apfnIntraFromTopRight, table->apfnIntraFromBottomLeft,
                                       table->apfnIntraFromTopLeft};
    for (int i = 0; i < 4; ++i) {
        table->apfnIntraPlanar[i] = kHevcIntraSse41.planar[i];
        table->apfnIntraAngular[i] = kHevcIntraSse41.angular[i];
        for (int m = 0; m < 5; ++m)
            modeEntries[m][i] = kHevcIntraSse41.modes[m][i];
    }
}

void HevcInstallMcKernels(HevcKernelTable *table, uint32_t flags)
{
    if (flags & kHevcCpuSse41)
        HevcPutInterpKernelsSse41(table);
}

void HevcInstallRowCopyKernels(HevcKernelTable *table, uint32_t flags)
{
    if (flags & kHevcCpuSse2) {
        table->apfnRowCopy[0] = &HevcCopyRowsSse2;
        table->apfnRowCopy[1] = &HevcCopyRowsUnalignedSse2;
    }
    // Comes after the SSE2 block so that AVX wins slot 0 when both bits are set. Slot 1 has no AVX
    // member and keeps the SSE2 one.
    if (flags & kHevcCpuAvx)
        table->apfnRowCopy[0] = &HevcCopyRowsAvx;
}

void HevcInstallPadKernels(HevcKernelTable *table, uint32_t flags)
{
    if (flags & kHevcCpuSse2)
        table->pfnPadPlane = reinterpret_cast<HevcKernelEntry>(&HevcPadPlaneSse2);
    // The later store wins, so this test has to follow the SSE2 one.
    if (flags & kHevcCpuAvx)
        table->pfnPadPlane = reinterpret_cast<HevcKernelEntry>(&HevcPadPlaneAvx);
}

void HevcInstallAverageKernels(HevcKernelTable *table, uint32_t flags)
{
    if (flags & kHevcCpuSse2)
        table->pfnAveragePut = &HevcAveragePutSse2;
}

// Expects a table that already holds the portable kernels. With flags 0 no installer writes
// anything.
void HevcInstallFasterKernels(HevcKernelTable *table, uint32_t flags)
{
    HevcInstallDeblockKernels(table, flags);
    HevcInstallSaoKernels(table, flags);
    HevcInstallTransformKernels(table, flags);
    HevcInstallIntraKernels(table, flags);
    HevcInstallMcKernels(table, flags);
    HevcInstallRowCopyKernels(table, flags);
    HevcInstallPadKernels(table, flags);
    HevcInstallAverageKernels(table, flags);
}

void HevcInitKernels(HevcDecoder *dec, int detect)
{
    HevcFillPortableKernels(&dec->stKernels);
    // Cleared before the early return, so a decoder held to portable kernels reports no processor
    // features, even if it was set up with detection before.
    dec->uiCpuFlags = 0;
    // The environment is read only when detect is nonzero.
    if (!detect || ForcePortable())
        return;
    dec->uiCpuFlags = HevcDetectCpu();
    HevcInstallFasterKernels(&dec->stKernels, dec->uiCpuFlags);
}
