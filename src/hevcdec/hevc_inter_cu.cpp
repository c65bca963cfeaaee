// Reconstruction of inter and skipped coding units: the motion and
// prediction of each prediction unit in turn, then the residual of the
// CU's transform units.
#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_motion.h"
#include "hevcdec/hevc_transform.h"

#include <algorithm>

namespace {

HevcPuMotion DeriveMotion(const HevcDecoder *dec, const HevcPbContext &pb, const HevcPuRecord &pu)
{
    if (pu.merge_flag)
        return HevcMergeMode(dec, pb, pu.merge_idx);
    HevcPuMotion m = HevcNoMotion();
    for (int X = 0; X < 2; ++X) {
        if (pu.inter_pred_idc == (X ? kHevcPredL0 : kHevcPredL1))
            continue;
        m.predFlag[X] = 1;
        m.refIdx[X] = int8_t(X ? pu.ref_idx_l1 : pu.ref_idx_l0);
        const HevcMv mvp = HevcMvpCandidates(dec, pb, X, m.refIdx[X], X ? pu.mvp_l1_flag : pu.mvp_l0_flag);
        const int16_t *mvd = X ? pu.MvdL1 : pu.MvdL0;
        // The sum wraps at 16 bits.
        m.Mv[X] = {int16_t(uint16_t(mvp.x + mvd[0])), int16_t(uint16_t(mvp.y + mvd[1]))};
    }
    return m;
}

// Drops a list whose reference cannot be used (an index beyond the slice's
// list, or a slot without samples); only a damaged stream gets there.
void CheckReferences(const HevcDecoder *dec, HevcPuMotion *m)
{
    const HevcSliceHeader &sh = dec->stSliceHeader;
    const int32_t active[2] = {sh.num_ref_idx_l0_active, sh.slice_type == kHevcSliceB ? sh.num_ref_idx_l1_active : 0};
    for (int X = 0; X < 2; ++X) {
        if (!m->predFlag[X])
            continue;
        const int32_t slot = m->refIdx[X] >= 0 && m->refIdx[X] < active[X] ? sh.astRefPicList[X][m->refIdx[X]].iSlot : -1;
        if (slot < 0 || slot >= kHevcPictureSlots || !dec->astPics[slot].pY) {
            m->predFlag[X] = 0;
            m->refIdx[X] = -1;
            m->Mv[X] = {};
            continue;
        }
        m->uiRefSlot[X] = uint8_t(slot);
    }
}

} // namespace

void HevcInterResidual(HevcDecoder *dec, HevcCtuState *ctu, const HevcCuRecord *cu)
{
    HevcPicture &pic = *dec->pCurPic;
    for (int32_t i = 0; i < cu->iTuCount; ++i) {
        const HevcTuRecord &tu = ctu->astTu[cu->iFirstTu + i];
        HevcResidualParams p{};
        p.bTransquantBypass = cu->cu_transquant_bypass_flag;
        p.iPredMode = cu->CuPredMode;
        if (tu.cbf_luma) {
            p.bTransformSkip = tu.transform_skip_flag[0];
            p.iQp = cu->QpPrimeY;
            p.iLog2Size = tu.log2TrafoSize;
            p.iMatrixId = 3;
            p.iCoeffCount = tu.aiCoeffEnd[0];
            p.iNonZeroColumns = tu.aiCoeffCols[0];
            HevcReconstructResidual(dec, &p, pic.iYStride, ctu->aCoeffY + tu.iLumaOffset,
                                    pic.pY + ptrdiff_t(tu.y0) * pic.iYStride + tu.x0);
        }
        if (!tu.bChroma)
            continue;
        // A 4x4 luma TU of blkIdx 3 carries the chroma of its 8x8 parent.
        const bool small = tu.log2TrafoSize == 2;
        const int32_t cx = (small ? tu.x0 - 4 : tu.x0) / 2, cy = (small ? tu.y0 - 4 : tu.y0) / 2;
        const uint8_t cbf[2] = {tu.cbf_cb, tu.cbf_cr};
        const uint8_t qp[2] = {cu->QpPrimeCb, cu->QpPrimeCr};
        int16_t *coeffs[2] = {ctu->aCoeffCb + tu.iChromaOffset, ctu->aCoeffCr + tu.iChromaOffset};
        uint8_t *planes[2] = {pic.pU, pic.pV};
        for (int c = 0; c < 2; ++c) {
            if (!cbf[c])
                continue;
            p.bTransformSkip = tu.transform_skip_flag[1 + c];
            p.iComponent = 2 + c;
            p.iQp = qp[c];
            p.iLog2Size = small ? 2 : tu.log2TrafoSize - 1;
            p.iMatrixId = 4 + c;
            p.iCoeffCount = tu.aiCoeffEnd[1 + c];
            p.iNonZeroColumns = tu.aiCoeffCols[1 + c];
            HevcReconstructResidual(dec, &p, pic.iUVStride, coeffs[c], planes[c] + ptrdiff_t(cy) * pic.iUVStride + cx);
        }
    }
}

void HevcPuMotionCompensate(HevcDecoder *dec, const HevcPbContext &pb, const HevcPuRecord &pu)
{
    HevcInterState &s = *dec->pstInter;
    int32_t index;
    HevcPuMotion *record = HevcNewPuRecord(&s, pb.ctu->iCtbX, pb.ctu->iCtbY, &index);
    if (!record)
        return; // more PUs than 4x4 units: cannot happen
    HevcPuMotion &m = *record;
    m = DeriveMotion(dec, pb, pu);
    CheckReferences(dec, &m);
    // Row by row from locals: stored one unit at a time, each store made
    // the compiler read the block's place again (it could have been one of
    // the units).
    const int32_t width4 = dec->stPicGeom.iWidthIn4, x4 = pb.xPb >> 2, columns = ((pb.xPb + pb.nPbW) >> 2) - x4;
    for (int32_t y = pb.yPb >> 2, yEnd = (pb.yPb + pb.nPbH) >> 2; y < yEnd; ++y)
        std::fill_n(s.piPuIndex + ptrdiff_t(y) * width4 + x4, columns, index);
    const HevcSliceHeader &sh = dec->stSliceHeader;
    const HevcPps &pps = *dec->pCurPPS;
    const bool weighted = sh.slice_type == kHevcSliceP ? pps.weighted_pred_flag != 0 : pps.weighted_bipred_flag != 0;
    const HevcPicture *refs[2] = {m.predFlag[0] ? &dec->astPics[m.uiRefSlot[0]] : nullptr,
                                  m.predFlag[1] ? &dec->astPics[m.uiRefSlot[1]] : nullptr};
    HevcPredictPb(dec->stKernels, s.pstScratch, *dec->pCurPic, refs, m, {pb.xPb, pb.yPb, pb.nPbW, pb.nPbH},
                  weighted ? &sh.stWeights : nullptr);
}

void HevcInterReconstructCu(HevcDecoder *dec, HevcCtuState *ctu, const HevcCuRecord *cu)
{
    for (int32_t i = 0; i < cu->iPuCount; ++i) {
        const HevcPuRecord &pu = cu->astPu[i];
        HevcPuMotionCompensate(dec, {ctu, cu, cu->x0 + pu.xOff, cu->y0 + pu.yOff, pu.nPbW, pu.nPbH, i}, pu);
    }
    if (!cu->cu_skip_flag && cu->rqt_root_cbf)
        HevcInterResidual(dec, ctu, cu);
}
