// Parsing of one CTU: its SAO parameters, its coding quadtree and the flags
// that end it.
#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_syntax.h"

#include <cstring>

namespace {

// A context-coded bin tells off from on, then a bypass bin picks the kind: 0, 10 and 11 give 0, 1
// (band) and 2 (edge).
int SaoTypeIdx(HevcCabacState *s)
{
    if (!HevcDecodeBin(s, kCtxSaoType))
        return 0;
    return HevcDecodeBypass(s) ? 2 : 1;
}

// A neighbour's parameters, its filtered marks (3, 4) taken back to the types.
void CopySao(HevcSaoParams *dst, const HevcSaoParams &src)
{
    *dst = src;
    for (int8_t &type : dst->SaoTypeIdx)
        if (type > 2)
            type = int8_t(type - 2);
}

// Component 2 reads no type or edge class of its own but takes those of component 1, so components
// must be parsed in rising order. Type 0 leaves the offsets as the caller zeroed them.
void ParseSaoComponent(HevcCabacState *s, HevcSaoParams *p, int c, int bitDepth)
{
    if (c < 2)
        p->SaoTypeIdx[c] = int8_t(SaoTypeIdx(s));
    else
        p->SaoTypeIdx[2] = p->SaoTypeIdx[1];
    if (!p->SaoTypeIdx[c])
        return;
    // Largest coded magnitude: (1 << 3) - 1 = 7 at 8 bits, 31 from 10 bits up.
    const int cMax = (1 << ((bitDepth < 10 ? bitDepth : 10) - 5)) - 1;
    int abs[4];
    for (int &a : abs) {
        a = 0;
        // Truncated unary: at cMax no closing 0 bin follows, and reading one would throw off all
        // later syntax.
        while (a < cMax && HevcDecodeBypass(s))
            ++a;
    }
    const int shift = bitDepth - (bitDepth < 10 ? bitDepth : 10);
    if (p->SaoTypeIdx[c] == 1) {
        // Signs come after all four magnitudes, and a zero offset has none.
        for (int i = 0; i < 4; ++i)
            if (abs[i] && HevcDecodeBypass(s))
                abs[i] = -abs[i];
        p->sao_band_position[c] = int8_t(HevcDecodeBypassBits(s, 5));
    } else {
        // Edge offsets have no sign bins: their place alone makes the last two negative.
        abs[2] = -abs[2];
        abs[3] = -abs[3];
        if (c < 2)
            p->SaoEoClass[c] = int8_t(HevcDecodeBypassBits(s, 2));
        else
            p->SaoEoClass[2] = p->SaoEoClass[1];
    }
    p->SaoOffsetVal[c][0] = 0;
    // At 12 bits the shift is 2, so -31 is stored as -124. Multiplying avoids shifting a negative
    // value.
    for (int i = 0; i < 4; ++i)
        p->SaoOffsetVal[c][i + 1] = int8_t(abs[i] * (1 << shift));
}

} // namespace

HEVCD_ERROR HevcSaoSyntax(HevcDecoder *dec, HevcCtuState *ctu)
{
    HevcCabacState *s = dec->pstCabac;
    const HevcSliceHeader &sh = dec->stSliceHeader;
    HevcPicMaps &m = dec->stMaps;
    const int32_t rs = ctu->iCtbAddrRs, w = dec->stPicGeom.iPicWidthInCtbsY;
    HevcSaoParams *p = &m.pstSao[rs];
    int mergeLeft = 0, mergeUp = 0;
    if (ctu->aAvail[kHevcAvailLeft])
        mergeLeft = HevcDecodeBin(s, kCtxSaoMerge);
    if (!mergeLeft && ctu->aAvail[kHevcAvailAbove])
        mergeUp = HevcDecodeBin(s, kCtxSaoMerge);
    const bool enabled[3] = {sh.slice_sao_luma_flag != 0, sh.slice_sao_chroma_flag != 0,
                             sh.slice_sao_chroma_flag != 0};
    if (mergeLeft || mergeUp) {
        CopySao(p, m.pstSao[mergeLeft ? rs - 1 : rs - w]);
    } else {
        memset(p, 0, sizeof(*p));
        for (int c = 0; c < 3; ++c)
            if (enabled[c])
                ParseSaoComponent(s, p, c, c ? int(dec->pCurSPS->bit_depth_chroma) : int(dec->pCurSPS->bit_depth_luma));
    }
    // A merge copies all three components, even those this slice has switched off.
    for (int c = 0; c < 3; ++c)
        if (!enabled[c])
            p->SaoTypeIdx[c] = 0;
    return HEVCD_OK;
}

// An error returns before the end flag is written, so callers must test the error first.
HEVCD_ERROR HevcParseCtu(HevcDecoder *dec, HevcCtuState *ctu)
{
    HevcCabacState *s = dec->pstCabac;
    const HevcSliceHeader &sh = dec->stSliceHeader;
    const HevcPps *pps = dec->pCurPPS;
    HevcPicMaps &m = dec->stMaps;
    const int32_t rs = ctu->iCtbAddrRs, ts = ctu->iCtbAddrTs;
    if (sh.slice_sao_luma_flag || sh.slice_sao_chroma_flag) {
        if (HEVCD_ERROR err = HevcSaoSyntax(dec, ctu))
            return err;
    } else {
        memset(m.pstSao[rs].SaoTypeIdx, 0, sizeof(m.pstSao[rs].SaoTypeIdx));
    }
    // Kept per CTB because horizontal-edge deblocking reaches eight columns into the CTB on the
    // left, where that CTB's own offsets apply.
    m.paDeblockOffsets[rs][0] = int8_t(sh.slice_beta_offset);
    m.paDeblockOffsets[rs][1] = int8_t(sh.slice_tc_offset);
    ctu->iCuCount = 0;
    ctu->iTuCount = 0;
    int32_t lumaOffset = 0;
    if (HEVCD_ERROR err = HevcCodingQuadtree(dec, ctu, ctu->iX, ctu->iY, ctu->iCtbLog2Size, 0, &lumaOffset))
        return err;
    ctu->end_of_slice_segment_flag = HevcDecodeTerminate(s);
    if (!ctu->end_of_slice_segment_flag) {
        const HevcTileTables *t = pps->pstTiles;
        const int32_t w = dec->stPicGeom.iPicWidthInCtbsY;
        // The bounds test comes first so that the picture's last CTU looks up no successor.
        const bool nextTile = pps->tiles_enabled_flag && ts + 1 < dec->stPicGeom.iPicSizeInCtbsY &&
                              t->piTileId[ts + 1] != t->piTileId[ts];
        const int32_t nextRs = ts + 1 < dec->stPicGeom.iPicSizeInCtbsY ? t->piCtbAddrTsToRs[ts + 1] : 0;
        const bool nextRow = pps->entropy_coding_sync_enabled_flag &&
                             (nextRs % w == 0 || (pps->tiles_enabled_flag && nextTile));
        // The bin's value is dropped; reading it moves the decoder past it.
        if (nextTile || nextRow)
            HevcDecodeTerminate(s); // end_of_subset_one_bit
    }
    return HEVCD_OK;
}
