// Residual reconstruction of one transform block: bypass, or dequantisation
// followed by exactly one transform kernel of the decoder's table.
#include "hevcdec/hevc_transform.h"

#include "hevcdec/hevc_decoder.h"

#include <algorithm>

void HevcDequantize(const HevcDecoder *dec, const HevcResidualParams *p, int32_t, int16_t *coeffs)
{
    const int32_t qPer = p->iQp / 6;
    const int32_t qRem = p->iQp % 6;
    const int32_t sizeId = p->iLog2Size - 2;
    const HevcKernelTable &k = dec->stKernels;
    if (!dec->pCurSPS->scaling_list_enabled_flag) {
        k.apfnDequantFlat[sizeId](p->iCoeffCount, kHevcLevelScale[qRem] << qPer, coeffs);
        return;
    }
    // 32x32 blocks are luma only: matrix 0 intra, 1 inter.
    const int32_t matrix = sizeId == 3 ? (p->iMatrixId == 0 ? 0 : 1) : p->iMatrixId;
    const int16_t *factors = HevcDequantTable(dec->pCurPPS->stDequant, sizeId, matrix, qRem);
    k.apfnDequantScaled[sizeId](p->iCoeffCount, factors, qPer, coeffs);
}

void HevcReconstructResidual(const HevcDecoder *dec, const HevcResidualParams *p, int32_t stride, int16_t *coeffs,
                             uint8_t *dst)
{
    const HevcPps *pps = dec->pCurPPS;
    const int32_t n = 1 << p->iLog2Size;
    if (pps->transquant_bypass_enabled_flag && p->bTransquantBypass) {
        // The residual is the coefficient itself; clipped like every other
        // reconstruction, so that a damaged lossless block cannot wrap.
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x)
                dst[y * stride + x] = uint8_t(std::clamp(dst[y * stride + x] + coeffs[y * n + x], 0, 255));
        return;
    }
    HevcDequantize(dec, p, n, coeffs);
    int entry;
    if (pps->transform_skip_enabled_flag && p->bTransformSkip)
        entry = kHevcTransformSkip4;
    else if (n == 4)
        entry = p->iPredMode == kHevcPredIntra && p->iComponent == 0 ? kHevcIdst4 : kHevcIdct4;
    else
        entry = kHevcIdst4 + p->iLog2Size - 1;
    if (p->iCoeffCount == 1 && entry != kHevcIdst4 && entry != kHevcTransformSkip4) {
        // Only the DC is coded: both stages of the DCT multiply it by 64 and
        // round, and every sample gets the same residual.
        const int32_t first = (64 * coeffs[0] + 64) >> 7;
        dec->stKernels.apfnDcAdd[p->iLog2Size - 2](stride, (64 * first + 2048) >> 12, dst);
        return;
    }
    dec->stKernels.apfnTransformAdd[entry](stride, coeffs, dst, p->iNonZeroColumns);
}
