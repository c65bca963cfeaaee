// Intra reconstruction: per TU the neighbour groups, references, prediction
// and residual of luma, then of the two chroma blocks.
#include "hevcdec/hevc_intra.h"

#include "hevcdec/hevc_decoder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kDc = 1;

// The plane of a component: its origin and stride.
uint8_t *Plane(const HevcDecoder *dec, int32_t cIdx, int32_t *stride)
{
    const HevcPicture *pic = dec->pCurPic;
    *stride = cIdx ? pic->iUVStride : pic->iYStride;
    return cIdx == 0 ? pic->pY : cIdx == 1 ? pic->pU : pic->pV;
}

// The block at luma (x, y) in the plane of cIdx.
uint8_t *BlockAt(const HevcDecoder *dec, int32_t cIdx, int32_t x, int32_t y, int32_t *stride)
{
    uint8_t *plane = Plane(dec, cIdx, stride);
    const int32_t shift = cIdx ? 1 : 0;
    return plane + ptrdiff_t(y >> shift) * *stride + (x >> shift);
}

bool IntraAt(const HevcDecoder *dec, int32_t xLuma, int32_t yLuma)
{
    const HevcPicGeometry &g = dec->stPicGeom;
    return dec->stMaps.piIntraMode[(yLuma >> 2) * g.iWidthIn4 + (xLuma >> 2)] != -1;
}

// Whether any 4x4 unit of the luma rectangle is intra.
bool AnyIntra(const HevcDecoder *dec, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0)
        return false;
    for (int32_t yy = y; yy < y + h; yy += 4)
        for (int32_t xx = x; xx < x + w; xx += 4)
            if (IntraAt(dec, xx, yy))
                return true;
    return false;
}

void Predict(const HevcKernelTable &k, int32_t log2Size, int32_t cIdx, int32_t mode, uint8_t *top, uint8_t *left,
             int32_t stride, uint8_t *dst)
{
    const int s = log2Size - 2;
    switch (mode) {
    case 0: k.apfnIntraPlanar[s](top, left, stride, dst); break;
    case kDc: k.apfnIntraDc[s](cIdx, top, left, stride, dst); break;
    case 2: k.apfnIntraFromBottomLeft[s](cIdx, top, left, stride, dst); break;
    case 10: k.apfnIntraHorizontal[s](cIdx, top, left, stride, dst); break;
    case 18: k.apfnIntraFromTopLeft[s](cIdx, top, left, stride, dst); break;
    case 26: k.apfnIntraVertical[s](cIdx, top, left, stride, dst); break;
    case 34: k.apfnIntraFromTopRight[s](cIdx, top, left, stride, dst); break;
    default: k.apfnIntraAngular[s](cIdx, mode, top, left, stride, dst); break;
    }
}

// One component's residual of a TU; comp is 0, 2 or 3 as the residual
// routine counts components, matrix the intra matrix of the component.
void AddResidual(const HevcDecoder *dec, const HevcCuRecord *cu, const HevcTuRecord *tu, int32_t cIdx,
                 int32_t log2Size, int16_t *coeffs, int32_t stride, uint8_t *dst)
{
    const uint8_t qp[3] = {cu->QpPrimeY, cu->QpPrimeCb, cu->QpPrimeCr};
    HevcResidualParams p{};
    p.bTransquantBypass = cu->cu_transquant_bypass_flag;
    p.bTransformSkip = tu->transform_skip_flag[cIdx];
    p.iPredMode = cu->CuPredMode;
    p.iComponent = cIdx ? cIdx + 1 : 0;
    p.iQp = qp[cIdx];
    p.iLog2Size = log2Size;
    p.iMatrixId = cIdx;
    p.iCoeffCount = tu->aiCoeffEnd[cIdx];
    p.iNonZeroColumns = tu->aiCoeffCols[cIdx];
    HevcReconstructResidual(dec, &p, stride, coeffs, dst);
}

// Prediction and residual of one block of a TU.
void ReconstructBlock(HevcDecoder *dec, HevcCtuState *ctu, const HevcCuRecord *cu, const HevcTuRecord *tu,
                      int32_t x, int32_t y, int32_t log2Size, int32_t cIdx, const HevcIntraNeighbours &nb)
{
    int32_t stride;
    uint8_t *dst = BlockAt(dec, cIdx, x, y, &stride);
    const int32_t mode = cIdx ? cu->IntraPredModeC : tu->IntraPredModeY;
    HevcIntraPredictBlock(dec, ctu, x, y, log2Size, cIdx, mode, &nb, stride, dst);
    const uint8_t cbf[3] = {tu->cbf_luma, tu->cbf_cb, tu->cbf_cr};
    if (!cbf[cIdx])
        return;
    int16_t *coeffs = cIdx == 0   ? ctu->aCoeffY + tu->iLumaOffset
                      : cIdx == 1 ? ctu->aCoeffCb + tu->iChromaOffset
                                  : ctu->aCoeffCr + tu->iChromaOffset;
    AddResidual(dec, cu, tu, cIdx, log2Size, coeffs, stride, dst);
}

} // namespace

void HevcIntraAvailability(const HevcDecoder *dec, const HevcCtuState *ctu, int32_t x, int32_t y, int32_t size,
                           HevcIntraNeighbours *nb)
{
    // Each group is an aligned block of the size, wholly decoded or not: one
    // test of its first sample decides it. The above-right group stands on
    // its own: a slice that begins at the above-right CTB makes it
    // available while the CTB above belongs to the slice before.
    nb->bLeft = HevcZAvailable(dec, ctu, x, y, x - 1, y);
    nb->bBelowLeft = nb->bLeft && y + size < ctu->iBottom && HevcZAvailable(dec, ctu, x, y, x - 1, y + size);
    nb->bAboveLeft = HevcZAvailable(dec, ctu, x, y, x - 1, y - 1);
    nb->bAbove = HevcZAvailable(dec, ctu, x, y, x, y - 1);
    nb->bAboveRight = x + size < ctu->iTileRight && HevcZAvailable(dec, ctu, x, y, x + size, y - 1);
    if (dec->pCurPPS->constrained_intra_pred_flag) {
        const HevcPicGeometry &g = dec->stPicGeom;
        const int32_t rowsBelow = std::min(y + 2 * size, g.iPicHeight) - size - y;
        const int32_t colsRight = std::min(x + 2 * size, g.iPicWidth) - size - x;
        HevcIntraConstrainedAvailability(dec, x, y, size, rowsBelow, colsRight, nb);
    }
}

void HevcIntraConstrainedAvailability(const HevcDecoder *dec, int32_t x, int32_t y, int32_t size, int32_t rowsBelow,
                                      int32_t colsRight, HevcIntraNeighbours *nb)
{
    nb->bBelowLeft = nb->bBelowLeft && AnyIntra(dec, x - 4, y + size, 4, rowsBelow);
    nb->bLeft = nb->bLeft && AnyIntra(dec, x - 4, y, 4, size);
    nb->bAboveLeft = nb->bAboveLeft && IntraAt(dec, x - 1, y - 1);
    nb->bAbove = nb->bAbove && AnyIntra(dec, x, y - 4, size, 4);
    nb->bAboveRight = nb->bAboveRight && AnyIntra(dec, x + size, y - 4, colsRight, 4);
}

void HevcIntraGatherReferences(const HevcDecoder *dec, const HevcCtuState *ctu, const HevcIntraNeighbours *nb,
                               int32_t stride, const uint8_t *dst, int32_t x, int32_t y, int32_t cIdx, int32_t n,
                               int32_t rowsBelow, int32_t colsRight, uint8_t *left, uint8_t *top,
                               HevcIntraRefMask *mask)
{
    const int32_t shift = cIdx ? 1 : 0;
    const bool constrained = dec->pCurPPS->constrained_intra_pred_flag != 0;
    // Under constrained intra prediction only samples of intra units count;
    // (cx, cy) are offsets from the block in the component's samples.
    auto usable = [&](int32_t cx, int32_t cy) {
        return !constrained || IntraAt(dec, x + (cx << shift), y + (cy << shift));
    };
    uint8_t *present = mask->aPresent;
    memset(present, 0, size_t(4 * n + 1));
    // The row above a CTU comes from the line buffer of the CTB row above.
    const int32_t mask_ = ctu->iCtbSize - 1;
    const bool fromLine = (y & mask_) == 0 && ctu->iCtbY > 0;
    const uint8_t *line = nullptr;
    if (fromLine) {
        const HevcPicMaps &m = dec->stMaps;
        line = m.apucIntraLine[cIdx] + ptrdiff_t(ctu->iCtbY - 1) * m.aiIntraLineStride[cIdx] + 1 + (x >> shift);
    }
    const uint8_t *above = fromLine ? line : dst - stride;
    if (!constrained) {
        // Each group is found whole or not at all: copied and marked at once
        // (the mask holds the left column bottom up).
        auto takeLeft = [&](int32_t from, int32_t rows) {
            for (int32_t i = from; i < from + rows; ++i)
                left[i] = dst[ptrdiff_t(i) * stride - 1];
            memset(present + 2 * n - from - rows, 1, size_t(rows));
        };
        auto takeTop = [&](int32_t from, int32_t columns) {
            memcpy(top + from, above + from, size_t(columns));
            memset(present + 2 * n + 1 + from, 1, size_t(columns));
        };
        if (nb->bLeft)
            takeLeft(0, n);
        if (nb->bBelowLeft)
            takeLeft(n, std::clamp(rowsBelow, 0, n));
        if (nb->bAbove)
            takeTop(0, n);
        if (nb->bAboveRight)
            takeTop(n, std::clamp(colsRight, 0, n));
    } else {
        // Left column, bottom up in the mask.
        for (int32_t i = 0; i < 2 * n; ++i) {
            const bool group = i < n ? nb->bLeft : nb->bBelowLeft && i < n + rowsBelow;
            if (group && usable(-1, i)) {
                left[i] = dst[ptrdiff_t(i) * stride - 1];
                present[2 * n - 1 - i] = 1;
            }
        }
        for (int32_t i = 0; i < 2 * n; ++i) {
            const bool group = i < n ? nb->bAbove : nb->bAboveRight && i < n + colsRight;
            if (group && usable(i, -1)) {
                top[i] = above[i];
                present[2 * n + 1 + i] = 1;
            }
        }
    }
    if (nb->bAboveLeft && usable(-1, -1)) {
        uint8_t corner;
        // At the CTB's left edge, from the line the CTB above-left saved.
        if (!fromLine)
            corner = dst[-stride - 1];
        else
            corner = line[-1];
        left[-1] = top[-1] = corner;
        present[2 * n] = 1;
    }
}

void HevcIntraSubstituteReferences(int32_t n, const HevcIntraRefMask *mask, uint8_t *left, uint8_t *top)
{
    const int32_t count = 4 * n + 1;
    // Sample k of the order: left[2n - 1 - k], then top[k - 2n - 1] (the
    // corner at top[-1]).
    auto at = [&](int32_t k) -> uint8_t & { return k < 2 * n ? left[2 * n - 1 - k] : top[k - 2 * n - 1]; };
    const uint8_t *present = mask->aPresent;
    // Inside a picture every sample is found: nothing to fill.
    if (!memchr(present, 0, size_t(count)))
        return;
    int32_t first = 0;
    while (first < count && !present[first])
        ++first;
    if (first == count) {
        memset(left - 1, 128, size_t(2 * n + 1));
        memset(top - 1, 128, size_t(2 * n + 1));
        return;
    }
    for (int32_t k = 0; k < first; ++k)
        at(k) = at(first);
    for (int32_t k = first + 1; k < count; ++k)
        if (!present[k])
            at(k) = at(k - 1);
    left[-1] = top[-1];
}

void HevcIntraPredictBlock(const HevcDecoder *dec, const HevcCtuState *ctu, int32_t x, int32_t y, int32_t log2Size,
                           int32_t cIdx, int32_t mode, const HevcIntraNeighbours *nb, int32_t stride, uint8_t *dst)
{
    const HevcPicGeometry &g = dec->stPicGeom;
    const int32_t n = 1 << log2Size, shift = cIdx ? 1 : 0, nLuma = n << shift;
    const int32_t rowsBelow = (std::min(y + 2 * nLuma, g.iPicHeight) - nLuma - y) >> shift;
    const int32_t colsRight = (std::min(x + 2 * nLuma, g.iPicWidth) - nLuma - x) >> shift;
    // n entries in front of the corner for the projected samples.
    uint8_t leftStore[3 * 32 + 1], topStore[3 * 32 + 1];
    uint8_t *left = leftStore + n + 1, *top = topStore + n + 1;
    HevcIntraRefMask mask;
    HevcIntraGatherReferences(dec, ctu, nb, stride, dst, x, y, cIdx, n, rowsBelow, colsRight, left, top, &mask);
    HevcIntraSubstituteReferences(n, &mask, left, top);
    const HevcKernelTable &k = dec->stKernels;
    if (cIdx == 0 && mode != kDc && n != 4)
        k.apfnIntraFilterRefs[log2Size - 3](dec->pCurSPS->strong_intra_smoothing_enabled_flag, mode, left, top);
    Predict(k, log2Size, cIdx, mode, top, left, stride, dst);
}

void HevcIntraReconstructTu(HevcDecoder *dec, HevcCtuState *ctu, const HevcCuRecord *cu, const HevcTuRecord *tu)
{
    const int32_t log2Size = tu->log2TrafoSize;
    HevcIntraNeighbours nb;
    HevcIntraAvailability(dec, ctu, tu->x0, tu->y0, 1 << log2Size, &nb);
    for (int32_t c = 0; c < 3; ++c)
        ReconstructBlock(dec, ctu, cu, tu, tu->x0, tu->y0, c ? log2Size - 1 : log2Size, c, nb);
}

void HevcIntraReconstructTu4(HevcDecoder *dec, HevcCtuState *ctu, const HevcCuRecord *cu, const HevcTuRecord *tu)
{
    HevcIntraNeighbours nb;
    HevcIntraAvailability(dec, ctu, tu->x0, tu->y0, 4, &nb);
    ReconstructBlock(dec, ctu, cu, tu, tu->x0, tu->y0, 2, 0, nb);
    if (!tu->bChroma)
        return;
    // The chroma of the quadruple, once its four luma blocks stand, with the
    // availability of the whole 8x8 area.
    const int32_t x = tu->x0 - 4, y = tu->y0 - 4;
    HevcIntraAvailability(dec, ctu, x, y, 8, &nb);
    ReconstructBlock(dec, ctu, cu, tu, x, y, 2, 1, nb);
    ReconstructBlock(dec, ctu, cu, tu, x, y, 2, 2, nb);
}

void HevcIntraReconstructTus(HevcDecoder *dec, HevcCtuState *ctu, const HevcCuRecord *cu)
{
    for (int32_t i = 0; i < cu->iTuCount; ++i) {
        const HevcTuRecord *tu = &ctu->astTu[cu->iFirstTu + i];
        if (tu->log2TrafoSize > 2)
            HevcIntraReconstructTu(dec, ctu, cu, tu);
        else
            HevcIntraReconstructTu4(dec, ctu, cu, tu);
    }
}

void HevcIntraReconstructCu(HevcDecoder *dec, HevcCtuState *ctu, const HevcCuRecord *cu)
{
    if (!cu->pcm_flag) {
        HevcIntraReconstructTus(dec, ctu, cu);
        return;
    }
    // PCM samples stand in the coefficient buffers, already 8-bit.
    const HevcKernelTable &k = dec->stKernels;
    const int16_t *samples[3] = {ctu->aCoeffY + cu->iLumaOffset, ctu->aCoeffCb + cu->iChromaOffset,
                                 ctu->aCoeffCr + cu->iChromaOffset};
    for (int32_t c = 0; c < 3; ++c) {
        int32_t stride;
        uint8_t *dst = BlockAt(dec, c, cu->x0, cu->y0, &stride);
        k.apfnPcmCopy[cu->log2CbSize - (c ? 3 : 2)](stride, samples[c], dst);
    }
}
