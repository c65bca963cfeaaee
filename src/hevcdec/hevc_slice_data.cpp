// The slice-data loop: CTU by CTU in tile scan, each parsed whole, then
// reconstructed and filtered; the per-picture maps and per-CTB stores.
#include "hevcdec/hevc_cabac.h"
#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_sao.h"

#include <algorithm>
#include <cstring>

namespace {

// The result is not checked here; HevcAllocSliceData reports the tracker's overall state once at
// its end.
template <typename T>
T *Alloc(HevcDecoder *dec, size_t count)
{
    return static_cast<T *>(HevcTrackedAlloc(&dec->stAllocTracker, count * sizeof(T)));
}

// A picture-sized map, zeroed by the first decoding call (placed with the
// other work areas at the end of Create).
template <typename T>
void AllocMap(HevcDecoder *dec, T **map, size_t count)
{
    HevcTrackedAllocLater(&dec->stAllocTracker, map, count);
}

// Chroma is half the luma size in both directions (4:2:0): a CtbLog2SizeY of 6 gives 64 luma and
// 32 chroma samples.
void FillCtuSizes(HevcCtuState *ctu, const HevcSps *sps)
{
    ctu->iLog2MinCbSize = int32_t(sps->log2_min_luma_coding_block_size);
    ctu->iLog2MinTbSize = int32_t(sps->log2_min_luma_transform_block_size);
    ctu->iCtbLog2Size = sps->CtbLog2SizeY;
    ctu->iCtbSize = 1 << sps->CtbLog2SizeY;
    ctu->iCtbWidthC = ctu->iCtbSize >> 1;
    ctu->iCtbHeightC = ctu->iCtbSize >> 1;
}

// What the first slice segment of a picture clears.
void ResetPictureMaps(HevcDecoder *dec)
{
    const HevcPicGeometry &g = dec->stPicGeom;
    HevcPicMaps &m = dec->stMaps;
    // The length is a count of units with no sizeof, so the maps cleared here must keep one-byte
    // elements. Filling with -1 marks units that have no intra mode yet.
    memset(m.piIntraMode, -1, size_t(g.iWidthIn4) * size_t(g.iHeightIn4));
    memset(m.pucCodedLuma, 0, size_t(g.iWidthIn4) * size_t(g.iHeightIn4));
    memset(m.pucFilterBypass, 0, size_t(g.iWidthIn8) * size_t(g.iHeightIn8));
    HevcSaoResetPicture(dec);
    // With -1, a segment starting at CTU 0 passes the repeat check in HevcSliceDataStart, and the
    // search for lost CTUs begins at 0.
    m.iLastParsedTs = -1;
    HevcInterPictureStart(dec);
    // One longer than the plane strides, because SaveIntraLines leaves slot 0 of each line for the
    // sample left of column 0.
    const int32_t strides[3] = {g.iYStride + 1, g.iUVStride + 1, g.iUVStride + 1};
    std::copy(strides, strides + 3, m.aiIntraLineStride);
}

// Turns a tile-scan address into a position. With 10 CTBs per row and 64x64 CTBs, raster address
// 25 is column 5, row 2, so the CTU starts at luma sample (320, 128).
void PlaceCtu(const HevcDecoder *dec, HevcCtuState *ctu, int32_t ts)
{
    FillCtuSizes(ctu, dec->pCurSPS);
    const HevcPicGeometry &g = dec->stPicGeom;
    const int32_t rs = dec->pCurPPS->pstTiles->piCtbAddrTsToRs[ts];
    ctu->iCtbAddrTs = ts;
    ctu->iCtbAddrRs = rs;
    ctu->iCtbX = rs % g.iPicWidthInCtbsY;
    ctu->iCtbY = rs / g.iPicWidthInCtbsY;
    ctu->iX = ctu->iCtbX << ctu->iCtbLog2Size;
    ctu->iY = ctu->iCtbY << ctu->iCtbLog2Size;
}

// Saves the CTU's bottom sample rows, unfiltered, for intra prediction of
// the CTB row below (the CTBs below and below-right read them).
void SaveIntraLines(HevcDecoder *dec, const HevcCtuState *ctu)
{
    const HevcPicture *pic = dec->pCurPic;
    HevcPicMaps &m = dec->stMaps;
    uint8_t *planes[3] = {pic->pY, pic->pU, pic->pV};
    const int32_t strides[3] = {pic->iYStride, pic->iUVStride, pic->iUVStride};
    for (int c = 0; c < 3; ++c) {
        // A plane without memory, or without a line store, is passed over.
        if (!planes[c] || !m.apucIntraLine[c])
            continue;
        const int32_t size = c ? ctu->iCtbSize / 2 : ctu->iCtbSize;
        const int32_t x = c ? ctu->iX / 2 : ctu->iX;
        const int32_t y = c ? ctu->iY / 2 : ctu->iY;
        uint8_t *line = m.apucIntraLine[c] + ptrdiff_t(ctu->iCtbY) * m.aiIntraLineStride[c];
        // Sample x is kept at x + 1, so the above-left neighbour of column 0 still has a valid
        // index.
        memcpy(line + 1 + x, planes[c] + ptrdiff_t(y + size - 1) * strides[c] + x, size_t(size));
    }
}

// z-scan order of the 4x4 units of a CTB (16 by 16 at most): the bits of x
// and y interleaved, looked up as availability asks for it per neighbour.
struct ZOrderTable {
    // Bit b of x goes to bit 2b and bit b of y to bit 2b + 1: x = 3, y = 1 gives 1 + 4 + 2 = 7.
    // The largest value, 255, just fits the byte.
    uint8_t z[16][16] = {};
    constexpr ZOrderTable()
    {
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                for (int b = 0; b < 4; ++b)
                    z[y][x] = uint8_t(z[y][x] | ((x >> b & 1) << (2 * b)) | ((y >> b & 1) << (2 * b + 1)));
    }
};
constexpr ZOrderTable kZOrder;

// Both coordinates must be 0 to 15. HevcZAvailable ensures this by masking to the CTB and dividing
// by 4, so 63 becomes 15.
uint32_t ZOrder(int32_t x, int32_t y)
{
    return kZOrder.z[y][x];
}

} // namespace

// Counts are taken for the largest picture and the smallest CTB, 16x16, so larger CTBs use just
// part of a map. For 1920x1088 that is 130560 units of 4x4, 32640 of 8x8 and 8160 CTBs. The
// divisions round down, so the counts are exact for multiples of 16.
HevcMapSizes HevcMapSizesOf(const HevcDecoder *dec)
{
    const size_t w = size_t(dec->iMaxWidth), h = size_t(dec->iMaxHeight);
    // One line per CTB row of 16, as long as the widest plane stride + 1.
    return {(w / 4) * (h / 4), (w / 8) * (h / 8), (w / 16) * (h / 16), w + 2 * kHevcPicMargin + 64 + 1, h / 16};
}

bool HevcAllocSliceData(HevcDecoder *dec)
{
    dec->pstCabac = Alloc<HevcCabacState>(dec, 1);
    dec->pstWpp = Alloc<HevcWppStore>(dec, 1);
    // The CTU record is as large as the rest of Create's zeroed memory
    // together: zeroed by the first decoding call, like the maps.
    AllocMap(dec, &dec->pstCtu, 1);
    const HevcMapSizes z = HevcMapSizesOf(dec);
    HevcPicMaps &m = dec->stMaps;
    AllocMap(dec, &m.piIntraMode, z.units4);
    AllocMap(dec, &m.pucCodedLuma, z.units4);
    AllocMap(dec, &m.pucSkip, z.units8);
    AllocMap(dec, &m.pucCtDepth, z.units8);
    AllocMap(dec, &m.piQpY, z.units8);
    AllocMap(dec, &m.pucFilterBypass, z.units8);
    AllocMap(dec, &m.piSliceAddrRs, z.ctbs);
    AllocMap(dec, &m.pucLoopFilterAcrossSlices, z.ctbs);
    AllocMap(dec, &m.pucDeblockDisabled, z.ctbs);
    AllocMap(dec, &m.paDeblockOffsets, z.ctbs);
    AllocMap(dec, &m.pstSao, z.ctbs);
    AllocMap(dec, &m.apucIntraLine[0], z.line * z.lines);
    // The line length is a luma stride plus one; halving drops that extra slot, and the + 1 puts
    // it back.
    AllocMap(dec, &m.apucIntraLine[1], (z.line / 2 + 1) * z.lines);
    AllocMap(dec, &m.apucIntraLine[2], (z.line / 2 + 1) * z.lines);
    m.iLastParsedTs = -1;
    return dec->stAllocTracker.bAllocOk != 0;
}

// Records the CTU's slice and filter flags in the picture maps, then works out which neighbouring
// CTBs may be used for prediction. It needs the addresses set by PlaceCtu and must run before
// HevcParseCtu.
void HevcCtuNeighbours(HevcDecoder *dec, HevcCtuState *ctu)
{
    const HevcPps *pps = dec->pCurPPS;
    const HevcTileTables *t = pps->pstTiles;
    const HevcPicGeometry &g = dec->stPicGeom;
    const HevcSliceHeader &sh = dec->stSliceHeader;
    HevcPicMaps &m = dec->stMaps;
    const int32_t rs = ctu->iCtbAddrRs, ts = ctu->iCtbAddrTs, w = g.iPicWidthInCtbsY;
    const int32_t slice = dec->iSliceAddrRs;
    // The slice address is that of the last independent segment, so dependent segments count as
    // the same slice as the one they continue.
    m.piSliceAddrRs[rs] = slice;
    m.pucLoopFilterAcrossSlices[rs] = uint8_t(sh.slice_loop_filter_across_slices_enabled_flag);
    m.pucDeblockDisabled[rs] = uint8_t(sh.slice_deblocking_filter_disabled_flag);
    const bool tiles = pps->tiles_enabled_flag != 0;
    const int32_t tile = t->piTileId[ts];
    auto sameTile = [&](int32_t n) { return t->piTileId[t->piCtbAddrRsToTs[n]] == tile; };
    auto sameSlice = [&](int32_t n) {
        const int32_t nts = t->piCtbAddrRsToTs[n];
        // When tiles run as parallel jobs, a CTB in another tile may not have written its map
        // entry yet. It is taken as the same slice without reading the map: with jobs from 100 and
        // ts = 250, a neighbour at 180 in another tile returns true.
        if (dec->bTileJobs && nts >= dec->iTileJobsFromTs && nts < ts && !sameTile(n))
            return true;
        return m.piSliceAddrRs[n] == slice;
    };
    uint8_t *a = ctu->aAvail;
    // Neighbours outside the picture are not visited below, so they stay unavailable through this
    // clear.
    memset(a, 0, kHevcAvailCount);
    const int32_t x = ctu->iCtbX, y = ctu->iCtbY;
    if (x > 0) {
        a[kHevcLeftOtherSlice] = !sameSlice(rs - 1);
        a[kHevcLeftOtherTile] = tiles && !sameTile(rs - 1);
        a[kHevcAvailLeft] = !a[kHevcLeftOtherSlice] && !a[kHevcLeftOtherTile];
    }
    if (y > 0) {
        a[kHevcAboveOtherSlice] = !sameSlice(rs - w);
        a[kHevcAboveOtherTile] = tiles && !sameTile(rs - w);
        a[kHevcAvailAbove] = !a[kHevcAboveOtherSlice] && !a[kHevcAboveOtherTile];
        if (x > 0)
            a[kHevcAvailAboveLeft] = sameTile(rs - w - 1) && sameSlice(rs - w - 1);
        // Without this test the last column would wrap: rs - w + 1 is then the first CTB of the
        // current row.
        if (x + 1 < w)
            a[kHevcAvailAboveRight] = sameTile(rs - w + 1) && sameSlice(rs - w + 1);
    }
    ctu->iTileLeft = 0;
    ctu->iTileRight = g.iPicWidth;
    // With wavefront parsing each CTB row restarts QP prediction, as HEVC requires, so that a row
    // does not depend on the end of the one above.
    if (pps->entropy_coding_sync_enabled_flag && x == 0)
        dec->pstCabac->bFirstQg = 1;
    if (tiles) {
        // Tile ids run row by row, so with 4 columns tile 6 is in column 2. The column bounds are
        // in CTBs and become luma samples here, cut at the picture's right edge.
        const int32_t col = tile % int32_t(pps->num_tile_columns);
        ctu->iTileLeft = t->aColBd[col] << ctu->iCtbLog2Size;
        ctu->iTileRight = std::min(t->aColBd[col + 1] << ctu->iCtbLog2Size, g.iPicWidth);
        // The previous CTU in tile scan belongs to another tile, so this one is the first of its
        // tile.
        if (ts > 0 && t->piTileId[ts - 1] != tile)
            dec->pstCabac->bFirstQg = 1;
    }
    // The last CTB row may stick out of the picture: y = 1024 with size 64 and height 1080 gives
    // 1080, not 1088.
    ctu->iBottom = std::min(ctu->iY + ctu->iCtbSize, g.iPicHeight);
}

bool HevcZAvailable(const HevcDecoder *dec, const HevcCtuState *ctu, int32_t xCurr, int32_t yCurr, int32_t xN,
                    int32_t yN)
{
    const HevcPicGeometry &g = dec->stPicGeom;
    if (xN < 0 || yN < 0 || xN >= g.iPicWidth || yN >= g.iPicHeight)
        return false;
    const int32_t shift = ctu->iCtbLog2Size, mask = ctu->iCtbSize - 1;
    const int32_t ctbN = (yN >> shift) * g.iPicWidthInCtbsY + (xN >> shift);
    // The comparison is strict, so a unit is not available to itself. Within the CTB the z-order
    // alone decides, without a slice or tile check.
    if (ctbN == ctu->iCtbAddrRs)
        return ZOrder((xN & mask) >> 2, (yN & mask) >> 2) < ZOrder((xCurr & mask) >> 2, (yCurr & mask) >> 2);
    const HevcTileTables *t = dec->pCurPPS->pstTiles;
    const int32_t tsN = t->piCtbAddrRsToTs[ctbN];
    // The tile first: another tile's maps may be in work in another job.
    return tsN < ctu->iCtbAddrTs && t->piTileId[tsN] == t->piTileId[ctu->iCtbAddrTs] &&
           dec->stMaps.piSliceAddrRs[ctbN] == dec->stMaps.piSliceAddrRs[ctu->iCtbAddrRs];
}

// CUs are rebuilt in the order they were parsed, since later ones predict from the samples of
// earlier ones.
void HevcReconstructCtu(HevcDecoder *dec, HevcCtuState *ctu)
{
    for (int32_t i = 0; i < ctu->iCuCount; ++i) {
        const HevcCuRecord *cu = &ctu->astCu[i];
        if (cu->CuPredMode == kHevcModeIntra)
            HevcIntraReconstructCu(dec, ctu, cu);
        else
            HevcInterReconstructCu(dec, ctu, cu);
    }
    // Must come after the last CU and before the caller runs HevcFilterCtu, or the next row would
    // predict from filtered samples.
    SaveIntraLines(dec, ctu);
}

HEVCD_ERROR HevcSliceDataStart(HevcDecoder *dec, int32_t *firstTs)
{
    const HevcSliceHeader &sh = dec->stSliceHeader;
    const HevcTileTables *t = dec->pCurPPS->pstTiles;
    HevcCabacState *s = dec->pstCabac;
    FillCtuSizes(dec->pstCtu, dec->pCurSPS);
    // A dependent segment carries on the QP prediction of the segment before it; an independent
    // one restarts it.
    s->bFirstQg = sh.dependent_slice_segment_flag ? 0 : 1;
    if (sh.first_slice_segment_in_pic_flag)
        ResetPictureMaps(dec);
    // Without per-CU deltas the slice QP holds for the whole slice, so it is set here once.
    if (!dec->pCurPPS->cu_qp_delta_enabled_flag)
        s->iQpY = sh.SliceQpY;
    // The header gives the address in raster order, while the decoding loop counts in tile scan.
    const int32_t ts = t->piCtbAddrRsToTs[sh.slice_segment_address];
    // A repeated or overlapping segment would write the records and maps of
    // CTUs that are done once more.
    if (ts <= dec->stMaps.iLastParsedTs) {
        HevcLog(dec, kHevcLogError,
                "HEVCD_Decode : the slice segment starts at CTU %d, which is already decoded!\n", ts);
        return kHevcSliceDataError;
    }
    // CTUs of a slice that never came: the CTBs before them still get their
    // offsets (those of the lost CTBs were reset, so they keep their samples).
    for (int32_t lost = dec->stMaps.iLastParsedTs + 1; lost < ts && lost < dec->stPicGeom.iPicSizeInCtbsY; ++lost) {
        // The CTU record serves as scratch for the position. If CTU 99 was the last parsed and the
        // segment starts at 103, this runs for 100, 101 and 102.
        PlaceCtu(dec, dec->pstCtu, lost);
        HevcSaoBehindCtu(dec, dec->pstCtu);
    }
    *firstTs = ts;
    return HEVCD_OK;
}

HEVCD_ERROR HevcSliceDataOverrun(HevcDecoder *dec, int32_t ts)
{
    HevcLog(dec, kHevcLogError, "HEVCD_Decode : the iCtbAddrTs is %d,it should not be bigger than %d!\n", ts,
            dec->stPicGeom.iPicSizeInCtbsY - 1);
    return kHevcSliceDataError;
}

// The order matters: the position feeds the neighbour flags, and the parse reads both these and
// the entropy state. A failed parse returns before iLastParsedTs moves on, so a later segment may
// still start at this CTU.
HEVCD_ERROR HevcParseCtuAt(HevcDecoder *dec, HevcCtuState *ctu, int32_t ts, const uint8_t *substreamStart)
{
    PlaceCtu(dec, ctu, ts);
    HevcCtuEntropyStart(dec, ts, substreamStart);
    HevcCtuNeighbours(dec, ctu);
    if (HEVCD_ERROR err = HevcParseCtu(dec, ctu))
        return err;
    dec->stMaps.iLastParsedTs = ts;
    // Comes after the parse so that the saved entropy state includes this CTU.
    HevcWppSave(dec, ts);
    return HEVCD_OK;
}

void HevcBuildCtu(HevcDecoder *dec, HevcCtuState *ctu)
{
    HevcReconstructCtu(dec, ctu);
    HevcStoreColMotion(dec, ctu);
}

HEVCD_ERROR HevcDecodeCtu(HevcDecoder *dec, HevcCtuState *ctu, int32_t ts, const uint8_t *substreamStart)
{
    if (HEVCD_ERROR err = HevcParseCtuAt(dec, ctu, ts, substreamStart))
        return err;
    HevcBuildCtu(dec, ctu);
    return HEVCD_OK;
}

// Filtering has to be finished before the margins are extended, because these copy the picture's
// edge samples. The picture is marked as decoded last.
void HevcCompletePicture(HevcDecoder *dec)
{
    HevcInterPictureEnd(dec);
    HevcFilterPictureEnd(dec);
    HevcExtendPicture(dec, HEVCD_MULTI_THREAD); // the sides are filled row by row
    dec->pCurPic->bDecoded = 1;
}

HEVCD_ERROR HevcDecodeSliceData(HevcDecoder *dec)
{
    int32_t ts;
    if (HEVCD_ERROR err = HevcSliceDataStart(dec, &ts))
        return err;
    return HevcDecodeSliceDataFrom(dec, ts);
}

HEVCD_ERROR HevcDecodeSliceDataFrom(HevcDecoder *dec, int32_t ts)
{
    const int32_t size = dec->stPicGeom.iPicSizeInCtbsY;
    HevcCtuState *ctu = dec->pstCtu;
    for (;;) {
        // Checked before decoding, so a segment without an end flag cannot run beyond the
        // picture's address tables.
        if (ts >= size)
            return HevcSliceDataOverrun(dec, ts);
        if (HEVCD_ERROR err = HevcDecodeCtu(dec, ctu, ts))
            return err;
        HevcFilterCtu(dec, ctu);
        ++ts;
        if (ctu->end_of_slice_segment_flag)
            break;
    }
    // True just when the picture's last CTU ended the segment. A segment that ends earlier leaves
    // the picture open for the next one.
    if (ts == size)
        HevcCompletePicture(dec);
    return HEVCD_OK;
}
