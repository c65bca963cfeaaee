// Sample adaptive offset of one CTB at a time, in place: the CTB's samples
// and the ring around it that edge offset reads are first copied into the
// deblocked-sample planes, unless a neighbour already filtered (marked 3 or
// 4) holds its own copy there.
#include "hevcdec/hevc_sao.h"

#include "hevcdec/hevc_deblock.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_sao_kernels.h"

#include <algorithm>
#include <cstring>

namespace {

bool Marked(int8_t type)
{
    return type == kHevcSaoBandDone || type == kHevcSaoEdgeDone;
}

// One component's plane in the picture and in the deblocked copy.
struct Plane {
    uint8_t *pic;
    uint8_t *deblocked;
    int32_t stride, width, height, shift;
};

// Moves a component's distance from pYBase onto pucDeblocked, so that one index and one stride
// address the same sample in both planes. Chroma is halved in both directions: a 1920x1080 picture
// gives a 960x540 plane with shift 1.
Plane PlaneOf(const HevcDecoder *dec, int cIdx)
{
    const HevcPicture *pic = dec->pCurPic;
    const HevcPicGeometry &g = dec->stPicGeom;
    uint8_t *const planes[3] = {pic->pY, pic->pU, pic->pV};
    // The copy has the layout of the picture's block of planes.
    const ptrdiff_t offset = planes[cIdx] - pic->pYBase;
    const int32_t shift = cIdx ? 1 : 0;
    return Plane{planes[cIdx], dec->pstFilter->pucDeblocked + offset, cIdx ? pic->iUVStride : pic->iYStride,
                 g.iPicWidth >> shift, g.iPicHeight >> shift, shift};
}

} // namespace

void HevcSaoResetPicture(HevcDecoder *dec)
{
    // Zero bytes equal kHevcSaoNone, so one memset over all CTBs clears both the types and the
    // Done markers.
    memset(dec->stMaps.pstSao, 0, size_t(dec->stPicGeom.iPicSizeInCtbsY) * sizeof(HevcSaoParams));
}

void HevcSaoBoundaryFlags(const HevcDecoder *dec, int32_t ctbX, int32_t ctbY, uint8_t closed[3][3])
{
    const HevcPicGeometry &g = dec->stPicGeom;
    const HevcPicMaps &m = dec->stMaps;
    const HevcPps *pps = dec->pCurPPS;
    const HevcTileTables *t = pps->pstTiles;
    const int32_t rs = ctbY * g.iPicWidthInCtbsY + ctbX, ts = t->piCtbAddrRsToTs[rs];
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            uint8_t &out = closed[dy + 1][dx + 1];
            out = 0;
            const int32_t nx = ctbX + dx, ny = ctbY + dy;
            // The centre and positions outside the picture stay 0; the picture's own sides are
            // handled by the edge flags that HevcSaoCtb passes to the kernel.
            if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= g.iPicWidthInCtbsY || ny >= g.iPicHeightInCtbsY)
                continue;
            const int32_t nrs = ny * g.iPicWidthInCtbsY + nx, nts = t->piCtbAddrRsToTs[nrs];
            // Of two CTBs in different slices, the one later in tile scan decides. With ts 5, a
            // left neighbour at 4 leaves the choice to the current CTB's flag, while a lower
            // neighbour at 15 brings its own. Slice addresses and flags are indexed in raster
            // scan, tile ids in tile scan.
            if (m.piSliceAddrRs[nrs] != m.piSliceAddrRs[rs] && !m.pucLoopFilterAcrossSlices[nts > ts ? nrs : rs])
                out = 1;
            if (pps->tiles_enabled_flag && !pps->loop_filter_across_tiles_enabled_flag &&
                t->piTileId[nts] != t->piTileId[ts])
                out = 1;
        }
}

// Works after the kernel has offset the whole area as if every boundary were open, then undoes the
// few samples that should not have looked across. This keeps slice and tile checks out of the
// kernels.
void HevcSaoSideRepair(const HevcSaoArea &area, int32_t eoClass, const uint8_t closed[3][3])
{
    // Closed boundaries are rare (slices or tiles that keep their filters
    // apart): without one there is nothing to put back.
    bool any = false;
    for (int i = 0; i < 9; ++i)
        any = any || closed[i / 3][i % 3];
    if (!any)
        return;
    // The two compared neighbours for each edge class: horizontal, vertical, 135 and 45 degrees.
    // These must describe the same directions as kEoDx and kEoDy in the kernels, or the wrong
    // samples are put back.
    static const int kDx[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
    static const int kDy[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};
    const int32_t w = area.width, h = area.height;
    // Turns a coordinate into an index of closed: 0 before the area, 1 inside, 2 past it. With w
    // 64, sample x 63 of class 0 has its right neighbour at 64, so it looks at closed[1][2].
    auto side = [](int32_t v, int32_t size) { return v < 0 ? 0 : v >= size ? 2 : 1; };
    auto repair = [&](int32_t x, int32_t y) {
        for (int k = 0; k < 2; ++k) {
            const int sx = side(x + kDx[eoClass][k], w), sy = side(y + kDy[eoClass][k], h);
            if (closed[sy][sx]) {
                const ptrdiff_t i = ptrdiff_t(y) * area.stride + x;
                area.pic[i] = area.deblocked[i];
                return;
            }
        }
    };
    // Neighbours are one sample away, so only the outermost rows and columns can reach another
    // CTB. The rows take the corners, and the size checks avoid visiting a single row or column
    // twice.
    for (int32_t x = 0; x < w; ++x) {
        repair(x, 0);
        if (h > 1)
            repair(x, h - 1);
    }
    for (int32_t y = 1; y + 1 < h; ++y) {
        repair(0, y);
        if (w > 1)
            repair(w - 1, y);
    }
}

// Relies on the deblocked plane holding these blocks in full, which HevcSaoCtb arranges before it
// filters. Components that were not filtered still have their deblocked samples in the picture and
// are skipped.
void HevcSaoBypassRepair(HevcDecoder *dec, int32_t x, int32_t y, const bool filtered[3])
{
    const HevcSps *sps = dec->pCurSPS;
    const bool pcm = sps->pcm_enabled_flag && sps->pcm_loop_filter_disabled_flag;
    if (!pcm && !dec->pCurPPS->transquant_bypass_enabled_flag)
        return;
    const HevcPicGeometry &g = dec->stPicGeom;
    const int32_t n = 1 << sps->CtbLog2SizeY;
    const int32_t xEnd = std::min(x + n, g.iPicWidth), yEnd = std::min(y + n, g.iPicHeight);
    for (int32_t by = y; by < yEnd; by += 8)
        for (int32_t bx = x; bx < xEnd; bx += 8) {
            // One map entry covers 8x8 luma samples. The block at luma (72, 16) is entry 9 of map
            // row 2, and its chroma part is the 4x4 block at (36, 8).
            const uint8_t v = dec->stMaps.pucFilterBypass[(by >> 3) * g.iWidthIn8 + (bx >> 3)];
            if (!HevcFilterBypassed(v, pcm))
                continue;
            for (int c = 0; c < 3; ++c) {
                if (!filtered[c])
                    continue;
                const Plane p = PlaneOf(dec, c);
                const ptrdiff_t at = ptrdiff_t(by >> p.shift) * p.stride + (bx >> p.shift);
                dec->stKernels.apfnRowCopy[0](p.deblocked + at, p.pic + at, 8 >> p.shift, 8 >> p.shift, p.stride);
            }
        }
}

namespace {

// The deblocked samples of a band-offset CTB that anything reads later: the
// ring of its outermost rows and columns, which neighbours filtered after it
// read across (in any scan order), and the whole CTB when bypass blocks may
// have to be put back.
void KeepBandDeblocked(const HevcDecoder *dec, const Plane &pl, ptrdiff_t org, int32_t w, int32_t h)
{
    const HevcKernelTable &k = dec->stKernels;
    const HevcSps *sps = dec->pCurSPS;
    // Has to stay the same condition as in HevcSaoBypassRepair: that step may read any block of
    // the CTB from the copy, so the ring alone would leave it stale samples inside.
    const bool bypass =
        (sps->pcm_enabled_flag && sps->pcm_loop_filter_disabled_flag) || dec->pCurPPS->transquant_bypass_enabled_flag;
    // With two rows or columns at most, the ring is already the whole block.
    if (bypass || h <= 2 || w <= 2) {
        k.apfnRowCopy[0](pl.pic + org, pl.deblocked + org, w, h, pl.stride);
        return;
    }
    const ptrdiff_t last = ptrdiff_t(h - 1) * pl.stride;
    k.apfnRowCopy[0](pl.pic + org, pl.deblocked + org, w, 1, pl.stride);
    k.apfnRowCopy[0](pl.pic + org + last, pl.deblocked + org + last, w, 1, pl.stride);
    for (int32_t y = 1; y < h - 1; ++y) {
        const ptrdiff_t at = org + ptrdiff_t(y) * pl.stride;
        pl.deblocked[at] = pl.pic[at];
        pl.deblocked[at + w - 1] = pl.pic[at + w - 1];
    }
}

} // namespace

// Expects the CTB and the ring around it to be deblocked already. For each component the order is
// to save the deblocked samples, filter, then mark; the bypass blocks come last because they undo
// the filter's result.
void HevcSaoCtb(HevcDecoder *dec, const HevcCtuState *ctu, int32_t x, int32_t y)
{
    (void)ctu;
    const HevcSps *sps = dec->pCurSPS;
    if (!sps->sample_adaptive_offset_enabled_flag)
        return;
    const HevcPicGeometry &g = dec->stPicGeom;
    const HevcKernelTable &k = dec->stKernels;
    const int32_t log2 = sps->CtbLog2SizeY, n = 1 << log2;
    const int32_t ctbX = x >> log2, ctbY = y >> log2;
    HevcSaoParams *sao = dec->stMaps.pstSao;
    HevcSaoParams &p = sao[ctbY * g.iPicWidthInCtbsY + ctbX];
    bool filtered[3] = {};
    uint8_t closed[3][3];
    bool closedKnown = false;
    for (int c = 0; c < 3; ++c) {
        const int8_t type = p.SaoTypeIdx[c];
        // This also passes over components already marked Done, so a second call does not add the
        // offsets twice.
        if (type != kHevcSaoBand && type != kHevcSaoEdge)
            continue;
        const Plane pl = PlaneOf(dec, c);
        const int32_t x0 = x >> pl.shift, y0 = y >> pl.shift;
        // CTBs at the right and bottom are cut to the picture before scaling to the component. At
        // height 1080 with 64-sample CTBs, the row at y 1024 has h 56 in luma and 28 in chroma.
        const int32_t w = std::min(n, g.iPicWidth - x) >> pl.shift, h = std::min(n, g.iPicHeight - y) >> pl.shift;
        const ptrdiff_t org = ptrdiff_t(y0) * pl.stride + x0;
        filtered[c] = true;
        if (type == kHevcSaoBand) {
            // Band offset overwrites the picture in place, so the samples that neighbours still
            // need must be saved first.
            KeepBandDeblocked(dec, pl, org, w, h);
            k.pfnSaoBand(pl.pic + org, pl.stride, &p, w, h, c);
            p.SaoTypeIdx[c] = kHevcSaoBandDone;
            continue;
        }
        k.apfnRowCopy[0](pl.pic + org, pl.deblocked + org, w, h, pl.stride);
        // The ring: each neighbour not yet filtered still has its deblocked
        // samples in the picture; a filtered one copied them itself.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // Copying from a marked neighbour would replace its saved deblocked samples with
                // filtered ones. The marker is looked up per component, since one may be filtered
                // while another is not.
                const int32_t nx = ctbX + dx, ny = ctbY + dy;
                if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= g.iPicWidthInCtbsY ||
                    ny >= g.iPicHeightInCtbsY || Marked(sao[ny * g.iPicWidthInCtbsY + nx].SaoTypeIdx[c]))
                    continue;
                // Start of the strip or corner this neighbour contributes. With x0 64 and w 64, rx
                // is 63, 64 or 128; sides are one sample thick and corners are a single sample.
                const int32_t rx = dx < 0 ? x0 - 1 : dx == 0 ? x0 : x0 + w;
                const int32_t ry = dy < 0 ? y0 - 1 : dy == 0 ? y0 : y0 + h;
                const ptrdiff_t at = ptrdiff_t(ry) * pl.stride + rx;
                k.apfnRowCopy[1](pl.pic + at, pl.deblocked + at, dx == 0 ? w : 1, dy == 0 ? h : 1, pl.stride);
            }
        // No ring was copied beyond a picture side, so the kernel must be told to leave out
        // samples that would read there.
        uint32_t edges = 0;
        edges |= x0 == 0 ? kHevcSaoEdgeLeft : 0;
        edges |= y0 == 0 ? kHevcSaoEdgeTop : 0;
        edges |= x0 + w >= pl.width ? kHevcSaoEdgeRight : 0;
        edges |= y0 + h >= pl.height ? kHevcSaoEdgeBottom : 0;
        k.pfnSaoEdge(pl.pic + org, pl.deblocked + org, pl.stride, &p, edges, w, h, c);
        // The flags depend only on the CTB's position, so the first edge-offset component computes
        // them and the others reuse them.
        if (!closedKnown) {
            HevcSaoBoundaryFlags(dec, ctbX, ctbY, closed);
            closedKnown = true;
        }
        HevcSaoSideRepair(HevcSaoArea{pl.pic + org, pl.deblocked + org, pl.stride, w, h}, p.SaoEoClass[c] & 3,
                          closed);
        // Set only after the ring has been gathered and the filter has run; from here on
        // neighbours rely on the copy for this component.
        p.SaoTypeIdx[c] = kHevcSaoEdgeDone;
    }
    HevcSaoBypassRepair(dec, x, y, filtered);
}
