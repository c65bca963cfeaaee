// The coding quadtree of a CTU: coding units with their prediction and
// transform units, intra modes, quantisation parameters and the map updates.
#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_syntax.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Each row of a map block as one store of n bytes of a repeated value.
template <int N>
[[gnu::always_inline]] inline void FillRows(uint8_t *row, int32_t stride, int32_t h, uint64_t pattern)
{
    for (int32_t j = 0; j < h; ++j, row += stride) {
        memcpy(row, &pattern, N < 8 ? N : 8);
        if constexpr (N == 16)
            memcpy(row + 8, &pattern, 8);
    }
}

// Fills a w x h block (in map units) of a byte map. The blocks of CUs, TUs
// and intra PBs are squares of a power of two: a row of up to 16 units is
// one or two stores, where a call of memset per row (the fill's own
// choice) cost more than the fill, several times for every CU.
template <typename T>
[[gnu::always_inline]] inline void FillMap(T *map, int32_t stride, int32_t x, int32_t y, int32_t w, int32_t h, T value)
{
    // The pattern repeats a single byte, so wider map elements would be filled wrongly.
    static_assert(sizeof(T) == 1);
    uint8_t *row = reinterpret_cast<uint8_t *>(map + ptrdiff_t(y) * stride + x);
    // The cast to uint8_t stops a negative value from sign-extending: -3 becomes 0xFD in each of
    // the eight bytes.
    const uint64_t pattern = 0x0101010101010101ull * uint8_t(value);
    switch (w) {
    case 1:
        return FillRows<1>(row, stride, h, pattern);
    case 2:
        return FillRows<2>(row, stride, h, pattern);
    case 4:
        return FillRows<4>(row, stride, h, pattern);
    case 8:
        return FillRows<8>(row, stride, h, pattern);
    case 16:
        return FillRows<16>(row, stride, h, pattern);
    default:
        for (int32_t j = 0; j < h; ++j, row += stride)
            memset(row, uint8_t(value), size_t(w));
    }
}

// State shared by reference through one coding unit's transform tree. The offsets move on by the
// full block size even when no coefficients were coded, so a block's place in the coefficient
// buffers depends only on the blocks before it.
struct TreeContext {
    HevcDecoder *dec;
    HevcCtuState *ctu;
    HevcCuRecord *cu;
    int32_t lumaOffset; // running, in the CTU's luma buffer
    int32_t chromaOffset;
};

bool LeftAvailable(const HevcCtuState *ctu, int32_t x)
{
    // Inside the CTB the left neighbour precedes in decoding order; only on the CTB's left edge
    // does the answer depend on the neighbouring CTU.
    return (x & (ctu->iCtbSize - 1)) != 0 || ctu->aAvail[kHevcAvailLeft];
}

bool AboveAvailable(const HevcCtuState *ctu, int32_t y)
{
    return (y & (ctu->iCtbSize - 1)) != 0 || ctu->aAvail[kHevcAvailAbove];
}

// Counts the available neighbours that were split deeper than this node, giving a context
// increment of 0 to 2. At depth 1, a left neighbour of depth 2 and an upper one of depth 1 give 1.
// It relies on CodingUnit having written the depth map for the earlier CUs.
int SplitCuCtx(const HevcDecoder *dec, const HevcCtuState *ctu, int32_t x0, int32_t y0, int cqtDepth)
{
    const HevcPicMaps &m = dec->stMaps;
    const int32_t stride = dec->stPicGeom.iWidthInMinCbs, shift = ctu->iLog2MinCbSize;
    int ctx = 0;
    if (LeftAvailable(ctu, x0))
        ctx += m.pucCtDepth[(y0 >> shift) * stride + ((x0 - 1) >> shift)] > cqtDepth;
    if (AboveAvailable(ctu, y0))
        ctx += m.pucCtDepth[((y0 - 1) >> shift) * stride + (x0 >> shift)] > cqtDepth;
    return ctx;
}

int SkipCtx(const HevcDecoder *dec, const HevcCtuState *ctu, int32_t x0, int32_t y0)
{
    // The map holds the decoded flags as 0 or 1, so adding them counts the skipped neighbours.
    const HevcPicMaps &m = dec->stMaps;
    const int32_t stride = dec->stPicGeom.iWidthInMinCbs, shift = ctu->iLog2MinCbSize;
    int ctx = 0;
    if (LeftAvailable(ctu, x0))
        ctx += m.pucSkip[(y0 >> shift) * stride + ((x0 - 1) >> shift)];
    if (AboveAvailable(ctu, y0))
        ctx += m.pucSkip[((y0 - 1) >> shift) * stride + (x0 >> shift)];
    return ctx;
}

int32_t WrapQp(int32_t qp, int32_t qpBdOffset)
{
    // Wraps the sum of prediction and delta into -qpBdOffset..51. With offset 0, 53 becomes 105 %
    // 52 = 1 and -2 becomes 50. The added 52 + 2 * qpBdOffset keeps the dividend from going
    // negative, where % would give a negative remainder.
    return ((qp + 52 + 2 * qpBdOffset) % (52 + qpBdOffset)) - qpBdOffset;
}

} // namespace

// Averages the QPs left of and above the quantisation group, using the previous CU's QP for a
// neighbour outside the current CTB. With 30 on the left and a previous QP of 33 standing in
// above, the result is (30 + 33 + 1) >> 1 = 32. Call it once per group, before the group's first
// CU is finished: it clears bFirstQg and reads iQpY, which CodingUnit overwrites at its end.
int32_t HevcQpPredict(HevcDecoder *dec, const HevcCtuState *ctu, int32_t xQg, int32_t yQg)
{
    HevcCabacState *s = dec->pstCabac;
    const HevcPicMaps &m = dec->stMaps;
    const int32_t stride = dec->stPicGeom.iWidthInMinCbs, shift = ctu->iLog2MinCbSize;
    // The first group after a slice, tile or wavefront-row start has no usable predecessor and
    // takes the slice QP.
    const int32_t prev = s->bFirstQg ? dec->stSliceHeader.SliceQpY : s->iQpY;
    s->bFirstQg = 0;
    const int32_t mask = ctu->iCtbSize - 1;
    const int32_t a = (xQg & mask) ? m.piQpY[(yQg >> shift) * stride + ((xQg - 1) >> shift)] : prev;
    const int32_t b = (yQg & mask) ? m.piQpY[((yQg - 1) >> shift) * stride + (xQg >> shift)] : prev;
    return (a + b + 1) >> 1;
}

void HevcChromaQp(HevcDecoder *dec, HevcCuRecord *cu, int32_t qpY)
{
    static constexpr uint8_t kQpC[14] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37};
    const HevcPps *pps = dec->pCurPPS;
    const HevcSliceHeader &sh = dec->stSliceHeader;
    const int32_t bd = dec->pCurSPS->iQpBdOffset;
    auto map = [&](int32_t offset) {
        // Clamping at -bd makes the stored value, which has bd added, at least 0.
        const int32_t qpi = std::clamp(qpY + offset, -bd, 57);
        // The table covers 30 to 43: a luma QP of 37 with no offset gives kQpC[7] = 34. Above it
        // the mapping goes on as qpi - 6, so 44 gives 38.
        const int32_t qpc = qpi < 30 ? qpi : qpi > 43 ? qpi - 6 : kQpC[qpi - 30];
        return uint8_t(qpc + bd);
    };
    cu->QpY = int8_t(qpY);
    cu->QpPrimeY = uint8_t(qpY + bd);
    cu->QpPrimeCb = map(pps->pps_cb_qp_offset + sh.slice_cb_qp_offset);
    cu->QpPrimeCr = map(pps->pps_cr_qp_offset + sh.slice_cr_qp_offset);
}

namespace {

int ScanIdx(const HevcCuRecord *cu, int log2TrafoSize, int mode)
{
    if (cu->CuPredMode != kHevcModeIntra || log2TrafoSize > 3)
        return 0;
    // Modes within 4 of horizontal (10) use the vertical scan, index 2; modes within 4 of vertical
    // (26) use the horizontal scan, index 1. The rest keep the diagonal scan, 0, as do inter
    // blocks and larger transforms.
    if (mode >= 6 && mode <= 14)
        return 2;
    if (mode >= 22 && mode <= 30)
        return 1;
    return 0;
}

HEVCD_ERROR Residual(TreeContext &t, HevcTuRecord *tu, int log2, int cIdx, int16_t *block, int mode)
{
    // Chroma TBs of 4x4 take the mode-dependent scan as their 8x8 luma does.
    const int scan = ScanIdx(t.cu, cIdx ? log2 + 1 : log2, mode);
    return HevcResidualCoding(t.dec, tu, log2, t.cu->cu_transquant_bypass_flag, cIdx, block, scan);
}

HEVCD_ERROR TransformUnit(TreeContext &t, HevcTuRecord *tu, int blkIdx, int cbfCbParent, int cbfCrParent)
{
    HevcDecoder *dec = t.dec;
    HevcCabacState *s = dec->pstCabac;
    HevcCtuState *ctu = t.ctu;
    const int log2 = tu->log2TrafoSize;
    // Four 4x4 luma blocks share chroma that is parsed with the fourth. Even so, the first of them
    // already has to read the QP delta when that shared chroma has coefficients.
    const bool anyCbf = tu->cbf_luma || tu->cbf_cb || tu->cbf_cr || (log2 == 2 && (cbfCbParent || cbfCrParent));
    if (anyCbf && dec->pCurPPS->cu_qp_delta_enabled_flag && !s->bIsCuQpDeltaCoded) {
        const int32_t abs = HevcCuQpDeltaAbs(dec);
        if (abs == kHevcSyntaxFailed)
            return kHevcSliceDataError;
        // The sign bin is present only for a nonzero magnitude; && keeps it from being read for 0.
        s->iCuQpDeltaVal = abs && HevcDecodeBypass(s) ? -abs : abs;
        // Limits the delta to one per quantisation group; HevcCodingQuadtree clears the flag when
        // a new group begins.
        s->bIsCuQpDeltaCoded = 1;
    }
    const int lumaMode = s->iIntraPredModeY, chromaMode = t.cu->IntraPredModeC;
    if (tu->cbf_luma)
        if (HEVCD_ERROR err = Residual(t, tu, log2, 0, ctu->aCoeffY + t.lumaOffset, lumaMode))
            return err;
    // Advances even when cbf_luma is 0: 16 places for a 4x4 block, 64 for an 8x8 one.
    t.lumaOffset += 1 << (2 * log2);
    if (log2 > 2) {
        tu->bChroma = 1;
        if (tu->cbf_cb)
            if (HEVCD_ERROR err = Residual(t, tu, log2 - 1, 1, ctu->aCoeffCb + t.chromaOffset, chromaMode))
                return err;
        if (tu->cbf_cr)
            if (HEVCD_ERROR err = Residual(t, tu, log2 - 1, 2, ctu->aCoeffCr + t.chromaOffset, chromaMode))
                return err;
        t.chromaOffset += 1 << (2 * (log2 - 1));
    } else if (blkIdx == 3) {
        // Of four sibling 4x4 luma blocks only the last carries chroma, one 4x4 block per
        // component for the whole 8x8 area. The first three leave chromaOffset alone, so 64 luma
        // places still go with 16 chroma places.
        tu->bChroma = 1;
        if (tu->cbf_cb)
            if (HEVCD_ERROR err = Residual(t, tu, 2, 1, ctu->aCoeffCb + t.chromaOffset, chromaMode))
                return err;
        if (tu->cbf_cr)
            if (HEVCD_ERROR err = Residual(t, tu, 2, 2, ctu->aCoeffCr + t.chromaOffset, chromaMode))
                return err;
        t.chromaOffset += 16;
    }
    return HEVCD_OK;
}

// Walks the residual quadtree of a CU in bitstream order: split flag, chroma flags, then either
// four children or one leaf with its luma flag and coefficients. Chroma flags travel downwards,
// because a child may only have chroma coefficients where its parent did. An error ends the walk
// at once and is passed up unchanged.
HEVCD_ERROR TransformTree(TreeContext &t, int32_t x0, int32_t y0, int log2, int depth, int blkIdx, int cbfCbParent,
                          int cbfCrParent)
{
    HevcDecoder *dec = t.dec;
    HevcCabacState *s = dec->pstCabac;
    const HevcSps *sps = dec->pCurSPS;
    HevcCuRecord *cu = t.cu;
    // Each quadrant of an NxN intra CU has its own luma mode. It is set once at depth 1 and stays
    // in the CABAC state for the deeper blocks of that quadrant.
    if (cu->IntraSplitFlag && depth == 1)
        s->iIntraPredModeY = cu->IntraPredModeY[blkIdx];
    const int maxTb = sps->iLog2MaxTrafoSize, minTb = int(sps->log2_min_luma_transform_block_size);
    // With an inter hierarchy depth of 0, MaxTrafoDepth is 0 as well, so no split flag is read at
    // the root and this condition decides: a CU with several prediction units is split once.
    const bool interSplit = sps->max_transform_hierarchy_depth_inter == 0 && cu->CuPredMode == kHevcModeInter &&
                            cu->PartMode != kHevcPart2Nx2N && depth == 0;
    int split;
    // The flag is in the stream only when both outcomes are allowed. Otherwise the split is
    // inferred: forced above the largest transform size and at the root of an NxN intra CU, and
    // refused at the smallest size or full depth unless interSplit holds.
    if (log2 <= maxTb && log2 > minTb && depth < cu->MaxTrafoDepth && !(cu->IntraSplitFlag && depth == 0))
        split = HevcDecodeBin(s, kCtxSplitTransform + 5 - log2);
    else
        split = log2 > maxTb || (cu->IntraSplitFlag && depth == 0) || interSplit;
    int cbfCb = 0, cbfCr = 0;
    if (log2 > 2) {
        if (depth == 0 || cbfCbParent)
            cbfCb = HevcDecodeBin(s, kCtxCbfChroma + depth);
        if (depth == 0 || cbfCrParent)
            cbfCr = HevcDecodeBin(s, kCtxCbfChroma + depth);
    } else if (depth > 0) {
        // 4x4 luma blocks have no chroma flags of their own; they inherit those of the 8x8 parent
        // whose chroma they share.
        cbfCb = cbfCbParent;
        cbfCr = cbfCrParent;
    }
    if (split) {
        const int32_t half = 1 << (log2 - 1);
        for (int i = 0; i < 4; ++i)
            if (HEVCD_ERROR err = TransformTree(t, x0 + (i & 1) * half, y0 + (i >> 1) * half, log2 - 1, depth + 1, i,
                                                cbfCb, cbfCr))
                return err;
        return HEVCD_OK;
    }
    // An unsplit inter CU without chroma coefficients must have luma ones, or its root flag would
    // have been 0. The flag is therefore not sent and 1 is inferred.
    int cbfLuma = 1;
    if (cu->CuPredMode == kHevcModeIntra || depth != 0 || cbfCb || cbfCr)
        cbfLuma = HevcDecodeBin(s, kCtxCbfLuma + (depth == 0 ? 1 : 0));
    HevcCtuState *ctu = t.ctu;
    if (ctu->iTuCount >= kHevcMaxTusPerCtu)
        return kHevcSliceDataError; // cannot happen: TUs are at least 4x4
    HevcTuRecord *tu = &ctu->astTu[ctu->iTuCount];
    memset(tu, 0, sizeof(*tu));
    tu->x0 = x0;
    tu->y0 = y0;
    tu->log2TrafoSize = uint8_t(log2);
    tu->cbf_luma = uint8_t(cbfLuma);
    tu->cbf_cb = uint8_t(cbfCb);
    tu->cbf_cr = uint8_t(cbfCr);
    tu->blkIdx = uint8_t(blkIdx);
    tu->IntraPredModeY = uint8_t(s->iIntraPredModeY);
    // The offsets have to be recorded before TransformUnit, which moves them past this block.
    tu->iLumaOffset = t.lumaOffset;
    tu->iChromaOffset = t.chromaOffset;
    if (HEVCD_ERROR err = TransformUnit(t, tu, blkIdx, cbfCb, cbfCr))
        return err;
    if (cbfLuma) {
        // The map has 4x4 units, so a 16x16 block marks 4 by 4 of them. Only ones are written
        // here; a block without luma coefficients leaves the map as it was.
        const int32_t units = 1 << (log2 - 2);
        FillMap(dec->stMaps.pucCodedLuma, dec->stPicGeom.iWidthIn4, x0 >> 2, y0 >> 2, units, units, uint8_t(1));
    }
    ++ctu->iTuCount;
    ++cu->iTuCount;
    return HEVCD_OK;
}

} // namespace

// Derives the luma mode of one prediction block from three candidates built from its left and
// upper neighbours, and writes it to the mode map. Blocks must come in decoding order, since the
// next one reads that map. idx is a position in the candidate list when flag is set, otherwise the
// remaining mode number with the candidates left out.
int HevcIntraLumaModeFromMpm(HevcDecoder *dec, HevcCtuState *ctu, int32_t xPb, int32_t yPb, int32_t nPbS, int flag,
                             int idx)
{
    HevcPicMaps &m = dec->stMaps;
    const int32_t stride = dec->stPicGeom.iWidthIn4;
    auto cand = [&](bool available, int32_t x, int32_t y) {
        // An unavailable neighbour and a negative map entry both count as DC.
        const int v = available ? m.piIntraMode[(y >> 2) * stride + (x >> 2)] : -1;
        return v < 0 ? kHevcIntraModeDc : v;
    };
    const int a = cand(LeftAvailable(ctu, xPb), xPb - 1, yPb);
    // Above the CTB the mode is not kept: DC.
    const int b = cand((yPb & (ctu->iCtbSize - 1)) != 0, xPb, yPb - 1);
    int list[3];
    if (a == b) {
        if (a < 2) {
            list[0] = kHevcIntraModePlanar;
            list[1] = kHevcIntraModeDc;
            list[2] = 26;
        } else {
            list[0] = a;
            // The two angular modes next to a, wrapping within the angular range: 10 gives 9 and
            // 11, while 2 gives 33 and 3.
            list[1] = 2 + ((a + 29) % 32);
            list[2] = 2 + ((a - 2 + 1) % 32);
        }
    } else {
        list[0] = a;
        list[1] = b;
        // The third candidate is the first of planar, DC and 26 that is not yet in the list;
        // planar and 10 are joined by DC.
        list[2] = a != kHevcIntraModePlanar && b != kHevcIntraModePlanar ? kHevcIntraModePlanar
                  : a != kHevcIntraModeDc && b != kHevcIntraModeDc       ? kHevcIntraModeDc
                                                                         : 26;
    }
    int mode;
    if (flag) {
        mode = list[idx];
    } else {
        // Ascending order is essential, as each candidate at or below the running mode pushes it
        // up by one. With candidates 9, 10 and 11, idx 9 becomes 10, 11 and finally 12; unsorted,
        // the loop could stop on a candidate.
        std::sort(list, list + 3);
        mode = idx;
        for (int i = 0; i < 3; ++i)
            if (mode >= list[i])
                ++mode;
    }
    const int32_t units = nPbS >> 2;
    FillMap(m.piIntraMode, stride, xPb >> 2, yPb >> 2, units, units, int8_t(mode));
    return mode;
}

namespace {

HEVCD_ERROR IntraPredModes(HevcDecoder *dec, HevcCtuState *ctu, HevcCuRecord *cu)
{
    HevcCabacState *s = dec->pstCabac;
    const int32_t cbSize = 1 << cu->log2CbSize;
    const int parts = cu->PartMode == kHevcPartNxN ? 4 : 1;
    const int32_t nPbS = parts == 4 ? cbSize / 2 : cbSize;
    int flags[4];
    // The stream carries the flags of the partitions together, ahead of the first index, so they
    // need a loop of their own.
    for (int i = 0; i < parts; ++i)
        flags[i] = HevcDecodeBin(s, kCtxPrevIntraLuma);
    for (int i = 0; i < parts; ++i) {
        const int idx = flags[i] ? HevcMpmIdx(s) : HevcRemIntraLumaPredMode(s);
        const int32_t xPb = cu->x0 + (i & 1) * nPbS, yPb = cu->y0 + (i >> 1) * nPbS;
        // This must stay in partition order: a later partition finds the mode of an earlier one in
        // the map.
        cu->IntraPredModeY[i] = HevcIntraLumaModeFromMpm(dec, ctu, xPb, yPb, nPbS, flags[i], idx);
    }
    // Without NxN, the four entries end up with the same mode.
    for (int i = parts; i < 4; ++i)
        cu->IntraPredModeY[i] = cu->IntraPredModeY[0];
    const int chroma = HevcIntraChromaPredMode(s);
    // Kept although the binarisation gives 0..4 only.
    if (chroma > 4) {
        HevcLog(dec, kHevcLogError,
                "HEVCD_Decode : the value of intra_pred_mode_c is %d, it should be in the range of 0~4!\n",
                chroma);
        return kHevcSliceDataError;
    }
    static constexpr int kChromaModes[4] = {0, 26, 10, 1};
    if (chroma == 4) {
        cu->IntraPredModeC = cu->IntraPredModeY[0];
    } else {
        cu->IntraPredModeC = kChromaModes[chroma];
        // A listed chroma mode equal to the luma mode would duplicate choice 4, so it stands for
        // 34 instead: with luma 26, choice 1 gives 34.
        if (cu->IntraPredModeC == cu->IntraPredModeY[0])
            cu->IntraPredModeC = 34;
    }
    return HEVCD_OK;
}

// Reads the motion syntax of one prediction unit. A merged unit carries only its candidate index,
// and its other fields keep the zeros InterPredictionUnits gave them. Otherwise the list 0 data
// comes before the list 1 data, each as reference index, vector difference and predictor flag.
HEVCD_ERROR PredictionUnit(HevcDecoder *dec, HevcPuRecord *pu, int32_t nPbW, int32_t nPbH, bool skipped)
{
    HevcCabacState *s = dec->pstCabac;
    const HevcSliceHeader &sh = dec->stSliceHeader;
    pu->merge_flag = skipped ? 1 : HevcDecodeBin(s, kCtxMergeFlag);
    if (pu->merge_flag) {
        pu->merge_idx = HevcMergeIdx(s, sh.MaxNumMergeCand);
        return HEVCD_OK;
    }
    pu->inter_pred_idc = sh.slice_type == kHevcSliceB ? HevcInterPredIdc(s, nPbW, nPbH, s->iCtDepth) : kHevcPredL0;
    // Kept although the binarisation cannot give these values.
    if (pu->inter_pred_idc > kHevcPredBi || (pu->inter_pred_idc == kHevcPredBi && nPbW + nPbH == 12)) {
        HevcLog(dec, kHevcLogError,
                "HEVCD_Decode : the value of inter_pred_idc is %d, it should be less than 3 and not be equal to 2 when "
                "iPuWidth + iPuHeight = 12!\n",
                pu->inter_pred_idc);
        return kHevcSliceDataError;
    }
    if (pu->inter_pred_idc != kHevcPredL1) {
        // With a single active reference the index is not sent and 0 is the only choice.
        pu->ref_idx_l0 = sh.num_ref_idx_l0_active > 1 ? HevcRefIdx(s, sh.num_ref_idx_l0_active) : 0;
        if (HEVCD_ERROR err = HevcMvdCoding(dec, 0, pu))
            return err;
        pu->mvp_l0_flag = HevcDecodeBin(s, kCtxMvpFlag);
    }
    if (pu->inter_pred_idc != kHevcPredL0) {
        pu->ref_idx_l1 = sh.num_ref_idx_l1_active > 1 ? HevcRefIdx(s, sh.num_ref_idx_l1_active) : 0;
        // Under this slice flag a bi-predicted unit sends no list 1 difference, but its predictor
        // flag still follows and must be read.
        if (sh.mvd_l1_zero_flag && pu->inter_pred_idc == kHevcPredBi) {
            pu->MvdL1[0] = pu->MvdL1[1] = 0;
        } else if (HEVCD_ERROR err = HevcMvdCoding(dec, 1, pu)) {
            return err;
        }
        pu->mvp_l1_flag = HevcDecodeBin(s, kCtxMvpFlag);
    }
    return HEVCD_OK;
}

// The prediction blocks of a part mode: origin and size in quarters of the CU.
struct PartLayout {
    int count;
    uint8_t box[4][4]; // x, y, w, h in quarters
};
// PartMode is the index, so the order has to match its values. Entry 4 in a 32x32 CU, where a
// quarter is 8, gives a 32x8 unit on top and a 32x24 unit at y = 8.
constexpr PartLayout kParts[8] = {
    {1, {{0, 0, 4, 4}}},
    {2, {{0, 0, 4, 2}, {0, 2, 4, 2}}},
    {2, {{0, 0, 2, 4}, {2, 0, 2, 4}}},
    {4, {{0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}, {2, 2, 2, 2}}},
    {2, {{0, 0, 4, 1}, {0, 1, 4, 3}}},
    {2, {{0, 0, 4, 3}, {0, 3, 4, 1}}},
    {2, {{0, 0, 1, 4}, {1, 0, 3, 4}}},
    {2, {{0, 0, 3, 4}, {3, 0, 1, 4}}},
};

HEVCD_ERROR InterPredictionUnits(HevcDecoder *dec, HevcCuRecord *cu, bool skipped)
{
    const int32_t q = (1 << cu->log2CbSize) / 4;
    const PartLayout &layout = kParts[cu->PartMode];
    cu->iPuCount = layout.count;
    for (int i = 0; i < layout.count; ++i) {
        HevcPuRecord *pu = &cu->astPu[i];
        // CodingUnit clears the record only up to astPu, and PredictionUnit sets just the fields
        // it reads, so old data would otherwise show through.
        memset(pu, 0, sizeof(*pu));
        pu->xOff = layout.box[i][0] * q;
        pu->yOff = layout.box[i][1] * q;
        pu->nPbW = layout.box[i][2] * q;
        pu->nPbH = layout.box[i][3] * q;
        if (HEVCD_ERROR err = PredictionUnit(dec, pu, pu->nPbW, pu->nPbH, skipped))
            return err;
    }
    return HEVCD_OK;
}

// Parses a CU after its header fields are set. A skipped CU ends after its merge data, a PCM CU
// after its samples, and one without a root flag before the transform tree. It does not move
// *lumaOffset; CodingUnit does that once the whole CU has succeeded.
HEVCD_ERROR CodingUnitBody(HevcDecoder *dec, HevcCtuState *ctu, HevcCuRecord *cu, int32_t *lumaOffset)
{
    HevcCabacState *s = dec->pstCabac;
    const HevcSps *sps = dec->pCurSPS;
    const HevcPps *pps = dec->pCurPPS;
    const HevcSliceHeader &sh = dec->stSliceHeader;
    const int log2CbSize = cu->log2CbSize;
    const int32_t x0 = cu->x0, y0 = cu->y0;
    if (pps->transquant_bypass_enabled_flag)
        cu->cu_transquant_bypass_flag = uint8_t(HevcDecodeBin(s, kCtxTransquantBypass));
    if (sh.slice_type != kHevcSliceI)
        cu->cu_skip_flag = uint8_t(HevcDecodeBin(s, kCtxSkip + SkipCtx(dec, ctu, x0, y0)));
    // A skipped CU has no part mode in the stream: PartMode is still 0 from the clearing, which
    // selects the single-unit layout.
    if (cu->cu_skip_flag) {
        cu->CuPredMode = kHevcModeSkip;
        return InterPredictionUnits(dec, cu, true);
    }
    const int minCb = ctu->iLog2MinCbSize;
    if (sh.slice_type != kHevcSliceI)
        cu->CuPredMode = HevcDecodeBin(s, kCtxPredMode) ? kHevcModeIntra : kHevcModeInter;
    const bool intra = cu->CuPredMode == kHevcModeIntra;
    // Larger intra CUs cannot be divided into NxN, so nothing is sent and PartMode stays 0.
    if (!intra || log2CbSize == minCb)
        cu->PartMode = HevcPartMode(s, log2CbSize, minCb, intra, sps->amp_enabled_flag);
    cu->IntraSplitFlag = int8_t(intra && cu->PartMode == kHevcPartNxN);
    if (intra) {
        const int minPcm = int(sps->log2_min_pcm_luma_coding_block_size);
        const int maxPcm = minPcm + int(sps->log2_diff_max_min_pcm_luma_coding_block_size);
        // This flag is coded as a terminating bin, not with a context.
        if (cu->PartMode == kHevcPart2Nx2N && sps->pcm_enabled_flag && log2CbSize >= minPcm && log2CbSize <= maxPcm)
            cu->pcm_flag = uint8_t(HevcDecodeTerminate(s));
        if (cu->pcm_flag) {
            if (HEVCD_ERROR err = HevcPcmSample(dec, ctu, cu, log2CbSize, *lumaOffset))
                return err;
            const int32_t units = 1 << (log2CbSize - 2);
            // Neighbouring intra blocks derive candidates from this map, and a PCM block counts as
            // DC for them.
            FillMap(dec->stMaps.piIntraMode, dec->stPicGeom.iWidthIn4, x0 >> 2, y0 >> 2, units, units,
                    int8_t(kHevcIntraModeDc));
            for (int &m : cu->IntraPredModeY)
                m = kHevcIntraModeDc;
            cu->IntraPredModeC = kHevcIntraModeDc;
            return HEVCD_OK;
        }
        if (HEVCD_ERROR err = IntraPredModes(dec, ctu, cu))
            return err;
    } else if (HEVCD_ERROR err = InterPredictionUnits(dec, cu, false)) {
        return err;
    }
    // For a merged 2Nx2N CU the flag is not sent and keeps the preset 1: without a residual it
    // could have been coded as skipped.
    if (!intra && !(cu->PartMode == kHevcPart2Nx2N && cu->astPu[0].merge_flag))
        cu->rqt_root_cbf = uint8_t(HevcDecodeBin(s, kCtxRqtRootCbf));
    if (!cu->rqt_root_cbf)
        return HEVCD_OK;
    // An NxN intra CU gets one level more, because its forced split at the root uses one up.
    cu->MaxTrafoDepth = uint8_t(intra ? sps->max_transform_hierarchy_depth_intra + uint32_t(cu->IntraSplitFlag)
                                      : sps->max_transform_hierarchy_depth_inter);
    s->iIntraPredModeY = cu->IntraPredModeY[0];
    // In 4:2:0 each chroma plane has a quarter of the luma samples: luma offset 256 means chroma
    // offset 64.
    TreeContext t{dec, ctu, cu, *lumaOffset, *lumaOffset / 4};
    return TransformTree(t, x0, y0, log2CbSize, 0, 0, 0, 0);
}

// Decodes one leaf of the coding quadtree: it prepares the record, has CodingUnitBody parse it,
// then settles the QP and updates the maps that later CUs take their contexts and predictions
// from. The CU count goes up last, so a CU that fails is not counted.
HEVCD_ERROR CodingUnit(HevcDecoder *dec, HevcCtuState *ctu, int32_t x0, int32_t y0, int log2CbSize, int cqtDepth,
                       int32_t *lumaOffset)
{
    HevcCabacState *s = dec->pstCabac;
    const HevcPps *pps = dec->pCurPPS;
    if (ctu->iCuCount >= kHevcMaxCusPerCtu)
        return kHevcSliceDataError; // cannot happen: CUs are at least 8x8
    HevcCuRecord *cu = &ctu->astCu[ctu->iCuCount];
    // The prediction units are cleared one by one as they are read (none
    // past iPuCount is ever looked at): two thirds of the record less to
    // clear for each CU.
    memset(cu, 0, offsetof(HevcCuRecord, astPu));
    cu->x0 = x0;
    cu->y0 = y0;
    cu->log2CbSize = uint8_t(log2CbSize);
    cu->cqtDepth = uint8_t(cqtDepth);
    cu->rqt_root_cbf = 1;
    cu->CuPredMode = kHevcModeIntra;
    cu->iFirstTu = ctu->iTuCount;
    cu->iLumaOffset = *lumaOffset;
    cu->iChromaOffset = *lumaOffset / 4;
    int32_t qpY = dec->stSliceHeader.SliceQpY;
    if (pps->cu_qp_delta_enabled_flag) {
        // The mask tells whether the CU starts a quantisation group: a 64x64 CTB with depth 2 has
        // 16x16 groups and mask 15. Smaller CUs further inside a group reuse its prediction.
        const int32_t qgMask = (1 << (ctu->iCtbLog2Size - int(pps->diff_cu_qp_delta_depth))) - 1;
        if (!(x0 & qgMask) && !(y0 & qgMask))
            s->iQpYPred = HevcQpPredict(dec, ctu, x0, y0);
    }
    if (HEVCD_ERROR err = CodingUnitBody(dec, ctu, cu, lumaOffset))
        return err;
    // The QP can only be computed after the body, since the delta is parsed inside the transform
    // tree. CUs of the group that come before the delta was read use 0 for it.
    if (pps->cu_qp_delta_enabled_flag)
        qpY = WrapQp(s->iQpYPred + s->iCuQpDeltaVal, dec->pCurSPS->iQpBdOffset);
    s->iQpY = qpY;
    HevcChromaQp(dec, cu, qpY);
    HevcPicMaps &m = dec->stMaps;
    const int32_t minStride = dec->stPicGeom.iWidthInMinCbs, shift = ctu->iLog2MinCbSize;
    const int32_t units = 1 << (log2CbSize - shift);
    FillMap(m.pucCtDepth, minStride, x0 >> shift, y0 >> shift, units, units, uint8_t(cqtDepth));
    FillMap(m.pucSkip, minStride, x0 >> shift, y0 >> shift, units, units, cu->cu_skip_flag);
    FillMap(m.piQpY, minStride, x0 >> shift, y0 >> shift, units, units, int8_t(qpY));
    if (cu->pcm_flag || cu->cu_transquant_bypass_flag) {
        // Unlike the three maps above, this one has units of 8x8 luma samples, whatever the
        // smallest CU size is.
        const int32_t units8 = 1 << (log2CbSize - 3);
        FillMap(m.pucFilterBypass, dec->stPicGeom.iWidthIn8, x0 >> 3, y0 >> 3, units8, units8,
                uint8_t((cu->pcm_flag ? kHevcBypassPcm : 0) | (cu->cu_transquant_bypass_flag ? kHevcBypassTransquant : 0)));
    }
    *lumaOffset += 1 << (2 * log2CbSize);
    ++ctu->iCuCount;
    return HEVCD_OK;
}

} // namespace

// Descends from a CTB to its coding units in z-order, with *lumaOffset running through the leaves.
// The QP and context rules below depend on that order, because each CU looks at maps filled by
// those before it.
HEVCD_ERROR HevcCodingQuadtree(HevcDecoder *dec, HevcCtuState *ctu, int32_t x0, int32_t y0, int log2CbSize,
                               int cqtDepth, int32_t *lumaOffset)
{
    HevcCabacState *s = dec->pstCabac;
    const HevcPicGeometry &g = dec->stPicGeom;
    const HevcPps *pps = dec->pCurPPS;
    const int32_t size = 1 << log2CbSize;
    // Set on entry to each node, so a leaf's prediction units see the leaf's own depth when they
    // parse inter_pred_idc.
    s->iCtDepth = cqtDepth;
    int split;
    // A block crossing the picture edge has no flag and is split until it fits or reaches the
    // minimum size. With 1080 lines, a 64x64 CTB at y = 1024 would end at 1088, so it is split
    // without reading a bin.
    if (x0 + size <= g.iPicWidth && y0 + size <= g.iPicHeight && log2CbSize > ctu->iLog2MinCbSize)
        split = HevcDecodeBin(s, kCtxSplitCu + SplitCuCtx(dec, ctu, x0, y0, cqtDepth));
    else
        split = log2CbSize > ctu->iLog2MinCbSize;
    // Nodes at least as large as a quantisation group start a new one; smaller nodes share the
    // delta of the group around them. This has to happen before CodingUnit, which may read a new
    // delta.
    if (pps->cu_qp_delta_enabled_flag && log2CbSize >= ctu->iCtbLog2Size - int(pps->diff_cu_qp_delta_depth)) {
        s->bIsCuQpDeltaCoded = 0;
        s->iCuQpDeltaVal = 0;
    }
    if (!split)
        return CodingUnit(dec, ctu, x0, y0, log2CbSize, cqtDepth, lumaOffset);
    const int32_t half = size / 2;
    for (int i = 0; i < 4; ++i) {
        const int32_t x = x0 + (i & 1) * half, y = y0 + (i >> 1) * half;
        // Quadrants that start outside the picture are not in the stream, so they must be passed
        // over without reading anything.
        if (x < g.iPicWidth && y < g.iPicHeight)
            if (HEVCD_ERROR err = HevcCodingQuadtree(dec, ctu, x, y, log2CbSize - 1, cqtDepth + 1, lumaOffset))
                return err;
    }
    return HEVCD_OK;
}
