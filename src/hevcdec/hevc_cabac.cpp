/*
 * Sets up and repositions the arithmetic decoder and its context states around each CTU; the bins
 * themselves are mostly decoded by the inline functions of the header. HevcCtuEntropyStart runs
 * before a CTU and settles two separate things: where the contexts come from, and at which byte
 * the engine starts. HevcWppSave runs after the CTU and keeps the contexts that the start of the
 * next wavefront row copies. Both work on dec->pstCabac and need the PPS tile tables and the slice
 * header in place.
 */
#include "hevcdec/hevc_cabac.h"

#include "hevcdec/hevc_bit_reader.h"
#include "hevcdec/hevc_decoder.h"

#include <algorithm>
#include <cstring>


void HevcCabacStartAt(HevcCabacState *s, const uint8_t *begin, const uint8_t *end)
{
    s->pStart = begin;
    s->pEnd = end;
    // The 9-bit offset lands in bits 17 to 25, 15 look-ahead bits follow below it, and the marker
    // is bit 1.
    s->iValue = int32_t(uint32_t(begin[0]) << 18 | uint32_t(begin[1]) << 10 | uint32_t(begin[2]) << 2 | 2);
    s->uiRange = 510;
    s->pPos = begin + 3;
}

int32_t HevcSliceDataOffset(const HevcBitReader *reader)
{
    // The header ends with a one bit and zero bits up to a byte boundary.
    return std::min((reader->iBitsRead + 1 + 7) / 8, reader->iSize);
}

void HevcCabacStart(HevcCabacState *s, const HevcBitReader *reader)
{
    HevcCabacStartAt(s, reader->pData + HevcSliceDataOffset(reader), reader->pData + reader->iSize);
}

int HevcDecodeTerminate(HevcCabacState *s)
{
    s->uiRange -= 2;
    // A terminating bin of 1 leaves the registers unshifted, so HevcCabacBytePos can then find the
    // end of the consumed data.
    if (s->iValue >= int32_t(s->uiRange << 17))
        return 1;
    // The range is at least 254 here, so one doubling renormalises it.
    if (s->uiRange < 256) {
        s->uiRange <<= 1;
        HevcCabacRegs r = HevcCabacLoad(s);
        r.value <<= 1;
        HevcCabacRefillAfterShift(r);
        HevcCabacStore(s, r);
    }
    return 0;
}

const uint8_t *HevcCabacBytePos(const HevcCabacState *s)
{
    // Look-ahead left: 16 - m bits above the marker at bit m; the bits the
    // offset has consumed end m bits before the loaded ones, rounded up to a
    // byte.
    const uint8_t *p = s->pPos;
    // A marker at bit 0 means 16 unread bits, and both tests step back; at bits 1 to 8 only the
    // second does. Right after a start (marker at bit 1) the result is begin + 2, as 9 bits touch
    // two bytes.
    if (s->iValue & 1)
        --p;
    if (s->iValue & 0x1FF)
        --p;
    return p;
}

const uint8_t *HevcCabacResync(HevcCabacState *s, int n)
{
    const uint8_t *p = HevcCabacBytePos(s);
    // Look-ahead loads can carry the position past pEnd, hence the first test.
    if (p > s->pEnd || s->pEnd - p < n)
        return nullptr;
    HevcCabacStartAt(s, p + n, s->pEnd);
    return p;
}

void HevcInitContexts(HevcCabacState *s, int sliceType, int cabacInitFlag, int sliceQpY)
{
    int initType = sliceType == kHevcSliceI ? 0 : sliceType == kHevcSliceP ? 1 : 2;
    if (cabacInitFlag && initType)
        initType = 3 - initType;
    const int qp = std::clamp(sliceQpY, 0, 51);
    for (int i = 0; i < kHevcCtxInit; ++i) {
        const int v = kHevcCabacInitValues[initType][i];
        // An entry of 154 has slope 0 and gives 160 - 159 = 1: pStateIdx 0 with valMps 1. Negative
        // results fold to even bytes (-3 becomes 2), which means valMps 0.
        int pre = 2 * ((((v >> 4) - 9) * 5 * qp) >> 4) + 16 * (v & 15) - 159;
        if (pre < 0)
            pre = -pre - 1;
        if (pre > 124)
            pre = 124 + (pre & 1);
        s->aucCtx[i] = uint8_t(pre);
    }
    memset(s->aucCtx + kHevcCtxInit, 0, kHevcCtxBytes - kHevcCtxInit);
}

namespace {

// First CTB of a CTB row of its tile under wavefront parsing.
bool WppRowStart(const HevcPps *pps, int32_t rs, int32_t ts, int32_t w)
{
    if (!pps->entropy_coding_sync_enabled_flag)
        return false;
    const HevcTileTables *t = pps->pstTiles;
    return rs % w == 0 || (pps->tiles_enabled_flag && t->piTileId[ts] != t->piTileId[t->piCtbAddrRsToTs[rs - 1]]);
}

// The contexts of a row start come from the CTB above and to the right when
// it is available (inside the picture, same slice, same tile).
bool WppSourceAvailable(const HevcDecoder *dec, int32_t rs, int32_t ts, int32_t w)
{
    const HevcTileTables *t = dec->pCurPPS->pstTiles;
    const int32_t x = rs % w, y = rs / w;
    if (y == 0 || x + 1 >= w)
        return false;
    const int32_t n = rs - w + 1;
    return dec->stMaps.piSliceAddrRs[n] == dec->iSliceAddrRs &&
           t->piTileId[t->piCtbAddrRsToTs[n]] == t->piTileId[ts] && t->piCtbAddrRsToTs[n] < ts;
}

} // namespace

void HevcCtuEntropyStart(HevcDecoder *dec, int32_t ts, const uint8_t *substreamStart)
{
    const HevcPps *pps = dec->pCurPPS;
    const HevcSliceHeader &sh = dec->stSliceHeader;
    const HevcTileTables *t = pps->pstTiles;
    HevcCabacState *s = dec->pstCabac;
    const int32_t w = dec->stPicGeom.iPicWidthInCtbsY;
    const int32_t rs = t->piCtbAddrTsToRs[ts];
    const bool sliceStart = ts == t->piCtbAddrRsToTs[sh.slice_segment_address];
    const bool tileStart = pps->tiles_enabled_flag && ts > 0 && t->piTileId[ts] != t->piTileId[ts - 1];
    const bool rowStart = WppRowStart(pps, rs, ts, w);
    // A tile start outranks a row start. A dependent segment that begins at neither goes on with
    // the contexts the previous segment left.
    if (tileStart || (sliceStart && !sh.dependent_slice_segment_flag)) {
        HevcInitContexts(s, sh.slice_type, sh.cabac_init_flag, sh.SliceQpY);
    } else if (rowStart) {
        if (WppSourceAvailable(dec, rs, ts, w))
            memcpy(s->aucCtx, dec->pstWpp->aucCtx, kHevcCtxBytes);
        else
            HevcInitContexts(s, sh.slice_type, sh.cabac_init_flag, sh.SliceQpY);
    }
    if (sliceStart)
        HevcCabacStart(s, &dec->stBitReader);
    else if ((tileStart || rowStart) && substreamStart)
        HevcCabacStartAt(s, substreamStart, s->pEnd);
    else if (tileStart || rowStart)
        HevcCabacResync(s, 0);
}

void HevcWppSave(HevcDecoder *dec, int32_t ts)
{
    const HevcPps *pps = dec->pCurPPS;
    const HevcTileTables *t = pps->pstTiles;
    const int32_t w = dec->stPicGeom.iPicWidthInCtbsY;
    const int32_t rs = t->piCtbAddrTsToRs[ts];
    // Leaving at column 0 also keeps the rs - 1 and rs - 2 lookups below within the row.
    if (!pps->entropy_coding_sync_enabled_flag || rs % w == 0)
        return;
    // The second CTB of a row of its tile.
    if (rs % w == 1 || (pps->tiles_enabled_flag && rs % w >= 2 &&
                        t->piTileId[ts] != t->piTileId[t->piCtbAddrRsToTs[rs - 2]] &&
                        t->piTileId[ts] == t->piTileId[t->piCtbAddrRsToTs[rs - 1]]))
        memcpy(dec->pstWpp->aucCtx, dec->pstCabac->aucCtx, kHevcCtxBytes);
}
