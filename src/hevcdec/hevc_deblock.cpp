// Deblocking, CTU by CTU: strengths of the CTU's block edges, then its
// vertical edges and the horizontal edges from eight columns left of it to
// eight columns short of its right end; the rest waits for the next CTU.
#include "hevcdec/hevc_deblock.h"

#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_deblock_kernels.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_motion.h"
#include "hevcdec/hevc_sao.h"

#include <algorithm>
#include <cstring>

namespace {

// Picture-wide facts of one filtering step.
struct Ctx {
    HevcDecoder *dec;
    const HevcPicMaps *m;
    const HevcPicGeometry *g;
    int32_t n; // CtbSizeY
    int32_t log2MinCb;
    const HevcInterState *inter;
    int32_t log2Ctb;
};

Ctx MakeCtx(HevcDecoder *dec, const HevcCtuState *ctu)
{
    return Ctx{dec, &dec->stMaps, &dec->stPicGeom, ctu->iCtbSize, ctu->iLog2MinCbSize, dec->pstInter,
               dec->pCurSPS->CtbLog2SizeY};
}

bool Intra(const Ctx &c, int32_t x, int32_t y)
{
    return c.m->piIntraMode[(y >> 2) * c.g->iWidthIn4 + (x >> 2)] != -1;
}

bool CodedLuma(const Ctx &c, int32_t x, int32_t y)
{
    return c.m->pucCodedLuma[(y >> 2) * c.g->iWidthIn4 + (x >> 2)] != 0;
}

// Strengths of one block edge, segment by segment. Q's side lies in one
// block, so whether its luma is coded holds for the whole edge; a run of
// segments between the same two prediction units shares one motion test.
class EdgeStrengths {
public:
    EdgeStrengths(const Ctx &c, bool qCoded) : c_(c), qCoded_(qCoded) {}

    // The segment between P at (xp, yp) and Q at (xq, yq) when Q is not
    // intra.
    uint8_t InterQ(int32_t xp, int32_t yp, int32_t xq, int32_t yq)
    {
        if (Intra(c_, xp, yp))
            return 2;
        if (qCoded_ || CodedLuma(c_, xp, yp))
            return 1;
        return Motion(xp, yp, xq, yq);
    }

    uint8_t Motion(int32_t xp, int32_t yp, int32_t xq, int32_t yq)
    {
        const HevcPuMotion *p = &HevcMotionIn(c_.inter, c_.g->iWidthIn4, c_.log2Ctb, xp, yp);
        const HevcPuMotion *q = &HevcMotionIn(c_.inter, c_.g->iWidthIn4, c_.log2Ctb, xq, yq);
        // Both sides in one prediction unit (a transform edge inside it).
        if (p == q)
            return 0;
        if (p != lastP_ || q != lastQ_) {
            lastP_ = p;
            lastQ_ = q;
            lastBs_ = uint8_t(c_.dec->stKernels.pfnBsMotion(p, q));
        }
        return lastBs_;
    }

private:
    const Ctx &c_;
    const bool qCoded_;
    const HevcPuMotion *lastP_ = nullptr, *lastQ_ = nullptr;
    uint8_t lastBs_ = 0;
};

int BsIndex(const Ctx &c, int32_t along, int32_t across)
{
    return (along >> 2) * (c.n >> 2) + (across >> 2);
}

// Whether the CTB edge towards the left (or upper) neighbour stays closed.
bool ClosedLeft(const HevcDecoder *dec, const HevcCtuState *ctu)
{
    return (ctu->aAvail[kHevcLeftOtherSlice] && !dec->stSliceHeader.slice_loop_filter_across_slices_enabled_flag) ||
           (ctu->aAvail[kHevcLeftOtherTile] && !dec->pCurPPS->loop_filter_across_tiles_enabled_flag);
}

bool ClosedAbove(const HevcDecoder *dec, const HevcCtuState *ctu)
{
    return (ctu->aAvail[kHevcAboveOtherSlice] && !dec->stSliceHeader.slice_loop_filter_across_slices_enabled_flag) ||
           (ctu->aAvail[kHevcAboveOtherTile] && !dec->pCurPPS->loop_filter_across_tiles_enabled_flag);
}

void BlockEdges(const Ctx &c, const HevcCtuState *ctu, int32_t x, int32_t y, int32_t size, uint8_t *bsV,
                uint8_t *bsH)
{
    const int32_t cx = x - ctu->iX, cy = y - ctu->iY;
    const bool left = x > 0 && (x & 7) == 0 && !(cx == 0 && ClosedLeft(c.dec, ctu));
    const bool upper = y > 0 && (y & 7) == 0 && !(cy == 0 && ClosedAbove(c.dec, ctu));
    if (!left && !upper)
        return;
    // The block lies in one coding unit: an intra one makes all its edges 2.
    if (Intra(c, x, y)) {
        if (left)
            memset(bsV + BsIndex(c, cx, cy), 2, size_t(size >> 2));
        if (upper)
            memset(bsH + BsIndex(c, cy, cx), 2, size_t(size >> 2));
        return;
    }
    const bool qCoded = CodedLuma(c, x, y);
    if (left) {
        EdgeStrengths e(c, qCoded);
        for (int32_t j = 0; j < size; j += 4)
            bsV[BsIndex(c, cx, cy + j)] = e.InterQ(x - 1, y + j, x, y + j);
    }
    if (upper) {
        EdgeStrengths e(c, qCoded);
        for (int32_t i = 0; i < size; i += 4)
            bsH[BsIndex(c, cy, cx + i)] = e.InterQ(x + i, y - 1, x + i, y);
    }
}

// Whether none of count strengths from s on is set (count a multiple of 4):
// most edges of an inter picture stay unfiltered, and one test passes over
// a whole CTB edge of them.
bool NoneSet(const uint8_t *s, int32_t count)
{
    uint32_t any = 0;
    for (int32_t i = 0; i < count; i += 4) {
        uint32_t v;
        memcpy(&v, s + i, 4);
        any |= v;
    }
    return any == 0;
}

// Bit k set when strength pair k (s[2k], s[2k + 1], an edge unit of eight
// samples) of the first units has a strength set. Built without a branch:
// which units of an inter picture filter is hard to predict, and the
// filtering loops then visit only those.
uint32_t UnitsSet(const uint8_t *s, int32_t units)
{
    uint32_t set = 0;
    for (int32_t k = 0; k < units; ++k)
        set |= uint32_t((s[2 * k] | s[2 * k + 1]) != 0) << k;
    return set;
}

// The lowest unit of a set, which it leaves.
int32_t TakeUnit(uint32_t &set)
{
    const int32_t k = __builtin_ctz(set);
    set &= set - 1;
    return k;
}

// QpY of the coding unit that holds luma sample (x, y).
int32_t QpAt(const Ctx &c, int32_t x, int32_t y)
{
    return c.m->piQpY[(y >> c.log2MinCb) * c.g->iWidthInMinCbs + (x >> c.log2MinCb)];
}

int32_t QpL(const Ctx &c, int32_t xp, int32_t yp, int32_t xq, int32_t yq)
{
    return (QpAt(c, xq, yq) + QpAt(c, xp, yp) + 1) >> 1;
}

const int8_t *OffsetsAt(const Ctx &c, int32_t x, int32_t y)
{
    const int32_t shift = c.dec->pCurSPS->CtbLog2SizeY;
    return c.m->paDeblockOffsets[(y >> shift) * c.g->iPicWidthInCtbsY + (x >> shift)];
}

int32_t Beta(int32_t qpL, const int8_t *offsets)
{
    return kHevcBetaTable[std::clamp(qpL + offsets[0], 0, 51)];
}

int32_t Tc(int32_t qp, int32_t bs, const int8_t *offsets)
{
    return bs ? kHevcTcTable[std::clamp(qp + 2 * (bs - 1) + offsets[1], 0, 53)] : 0;
}

// The no-filter flags are read only when some block can need them.
struct Bypass {
    bool used;
    bool pcm; // pcm_loop_filter_disabled_flag
};

Bypass BypassOf(const HevcDecoder *dec)
{
    const HevcSps *sps = dec->pCurSPS;
    const bool pcm = sps->pcm_enabled_flag && sps->pcm_loop_filter_disabled_flag;
    return Bypass{pcm || dec->pCurPPS->transquant_bypass_enabled_flag, pcm};
}

uint8_t NoFilter(const Ctx &c, const Bypass &b, int32_t x, int32_t y)
{
    const uint8_t v = c.m->pucFilterBypass[(y >> 3) * c.g->iWidthIn8 + (x >> 3)];
    return uint8_t(HevcFilterBypassed(v, b.pcm));
}

struct Planes {
    uint8_t *p[3];
    int32_t stride[3];
};

Planes PlanesOf(const HevcDecoder *dec)
{
    const HevcPicture *pic = dec->pCurPic;
    return Planes{{pic->pY, pic->pU, pic->pV}, {pic->iYStride, pic->iUVStride, pic->iUVStride}};
}

void VerticalEdges(const Ctx &c, const HevcCtuState *ctu, const Planes &pl, const Bypass &b, const uint8_t *bsV)
{
    const HevcKernelTable &k = c.dec->stKernels;
    const int32_t x = ctu->iX, y = ctu->iY, w = c.g->iPicWidth;
    const int32_t xEnd = std::min(x + c.n, w), yEnd = std::min(y + c.n, c.g->iPicHeight);
    const int8_t *off = OffsetsAt(c, x, y);
    const HevcDeblockLumaFn luma = k.apfnDeblockLuma[b.used ? 2 : 0];
    const int32_t perEdge = c.n >> 2;
    for (int32_t xe = std::max(x, 8); xe < xEnd; xe += 8) {
        const uint8_t *edge = bsV + BsIndex(c, xe - x, 0);
        if (NoneSet(edge, perEdge))
            continue;
        for (uint32_t set = UnitsSet(edge, (yEnd - y) >> 3); set;) {
            const int32_t unit = TakeUnit(set), ye = y + 8 * unit;
            const uint8_t bs[2] = {edge[2 * unit], edge[2 * unit + 1]};
            const int32_t qp = QpL(c, xe - 1, ye, xe, ye);
            const int32_t beta[2] = {Beta(qp, off), Beta(qp, off)};
            const int32_t tc[2] = {Tc(qp, bs[0], off), Tc(qp, bs[1], off)};
            uint8_t noP[2] = {}, noQ[2] = {};
            if (b.used)
                for (int s = 0; s < 2; ++s) {
                    noP[s] = NoFilter(c, b, xe - 1, ye + 4 * s);
                    noQ[s] = NoFilter(c, b, xe, ye + 4 * s);
                }
            luma(pl.p[0] + ye * pl.stride[0] + xe, pl.stride[0], beta, tc, b.used ? noP : nullptr,
                 b.used ? noQ : nullptr);
        }
    }
    const HevcDeblockChromaFn chroma = k.apfnDeblockChroma[b.used ? 2 : 0];
    const int32_t qpOffset[2] = {c.dec->pCurPPS->pps_cb_qp_offset, c.dec->pCurPPS->pps_cr_qp_offset};
    for (int32_t xe = std::max(x, 16); xe < xEnd; xe += 16) {
        if (NoneSet(bsV + BsIndex(c, xe - x, 0), perEdge))
            continue;
        for (int32_t ye = y; ye < yEnd; ye += 16) {
            uint8_t bs[2] = {bsV[BsIndex(c, xe - x, ye - y)], 0};
            if (ye + 8 < yEnd)
                bs[1] = bsV[BsIndex(c, xe - x, ye + 8 - y)];
            if (bs[0] != 2 && bs[1] != 2)
                continue;
            uint8_t noP[2] = {}, noQ[2] = {};
            if (b.used)
                for (int s = 0; s < 2; ++s) {
                    noP[s] = NoFilter(c, b, xe - 1, std::min(ye + 8 * s, yEnd - 1));
                    noQ[s] = NoFilter(c, b, xe, std::min(ye + 8 * s, yEnd - 1));
                }
            for (int cIdx = 1; cIdx < 3; ++cIdx) {
                int32_t tc[2] = {};
                for (int s = 0; s < 2; ++s)
                    if (bs[s] == 2) {
                        const int32_t qpi = QpL(c, xe - 1, ye + 8 * s, xe, ye + 8 * s) + qpOffset[cIdx - 1];
                        tc[s] = Tc(HevcChromaQp(qpi), 2, off);
                    }
                chroma(pl.p[cIdx] + (ye >> 1) * pl.stride[cIdx] + (xe >> 1), pl.stride[cIdx], tc,
                       b.used ? noP : nullptr, b.used ? noQ : nullptr);
            }
        }
    }
}

// The strength of the horizontal segment at luma (xs, ye): from the carry-over
// store left of the CTU, else from this CTU's array.
uint8_t HorizontalBs(const Ctx &c, const HevcCtuState *ctu, const uint8_t *carry, const uint8_t *bsH, int32_t xs,
                     int32_t ye)
{
    const int32_t row = (ye - ctu->iY) >> 2;
    if (xs < ctu->iX)
        return carry[row * 2 + ((xs - (ctu->iX - 8)) >> 2)];
    return bsH[BsIndex(c, ye - ctu->iY, xs - ctu->iX)];
}

void HorizontalEdges(const Ctx &c, const HevcCtuState *ctu, const Planes &pl, const Bypass &b, const uint8_t *bsH,
                     const uint8_t *carry)
{
    const HevcKernelTable &k = c.dec->stKernels;
    const int32_t x = ctu->iX, y = ctu->iY, w = c.g->iPicWidth;
    const int32_t xBegin = x == 0 ? 0 : x - 8;
    const int32_t xEnd = x + c.n >= w ? w : x + c.n - 8;
    const int32_t yEnd = std::min(y + c.n, c.g->iPicHeight);
    // A row of edges with no strength set here nor in the carry-over.
    auto empty = [&](int32_t ye) {
        const int32_t row = (ye - y) >> 2;
        return (xBegin == x || (carry[row * 2] | carry[row * 2 + 1]) == 0) &&
               NoneSet(bsH + BsIndex(c, ye - y, 0), c.n >> 2);
    };
    const HevcDeblockLumaFn luma = k.apfnDeblockLuma[b.used ? 3 : 1];
    for (int32_t ye = std::max(y, 8); ye < yEnd; ye += 8) {
        if (empty(ye))
            continue;
        // Unit 0 from the carry-over when the row starts left of the CTU.
        const int32_t fromCarry = xBegin < x;
        uint32_t set = UnitsSet(bsH + BsIndex(c, ye - y, 0), (xEnd - x) >> 3) << fromCarry;
        if (fromCarry)
            set |= UnitsSet(carry + ((ye - y) >> 2) * 2, 1);
        while (set) {
            const int32_t xe = xBegin + 8 * TakeUnit(set);
            const uint8_t bs[2] = {HorizontalBs(c, ctu, carry, bsH, xe, ye),
                                   HorizontalBs(c, ctu, carry, bsH, xe + 4, ye)};
            const int8_t *off = OffsetsAt(c, xe, ye);
            const int32_t qp = QpL(c, xe, ye - 1, xe, ye);
            const int32_t beta[2] = {Beta(qp, off), Beta(qp, off)};
            const int32_t tc[2] = {Tc(qp, bs[0], off), Tc(qp, bs[1], off)};
            uint8_t noP[2] = {}, noQ[2] = {};
            if (b.used)
                for (int s = 0; s < 2; ++s) {
                    noP[s] = NoFilter(c, b, xe + 4 * s, ye - 1);
                    noQ[s] = NoFilter(c, b, xe + 4 * s, ye);
                }
            luma(pl.p[0] + ye * pl.stride[0] + xe, pl.stride[0], beta, tc, b.used ? noP : nullptr,
                 b.used ? noQ : nullptr);
        }
    }
    const HevcDeblockChromaFn chroma = k.apfnDeblockChroma[b.used ? 3 : 1];
    const int32_t qpOffset[2] = {c.dec->pCurPPS->pps_cb_qp_offset, c.dec->pCurPPS->pps_cr_qp_offset};
    for (int32_t ye = std::max(y, 16); ye < yEnd; ye += 16) {
        if (empty(ye))
            continue;
        for (int32_t xu = x - 8; xu < xEnd; xu += 16) {
            // Segment s covers luma columns xu + 8s .. + 7, inside [xBegin, xEnd).
            uint8_t bs[2] = {};
            for (int s = 0; s < 2; ++s) {
                const int32_t xs = xu + 8 * s;
                if (xs >= xBegin && xs < xEnd)
                    bs[s] = HorizontalBs(c, ctu, carry, bsH, xs, ye);
            }
            if (bs[0] != 2 && bs[1] != 2)
                continue;
            uint8_t noP[2] = {}, noQ[2] = {};
            for (int s = 0; s < 2; ++s)
                if (b.used && bs[s] == 2) {
                    noP[s] = NoFilter(c, b, xu + 8 * s, ye - 1);
                    noQ[s] = NoFilter(c, b, xu + 8 * s, ye);
                }
            for (int cIdx = 1; cIdx < 3; ++cIdx) {
                int32_t tc[2] = {};
                for (int s = 0; s < 2; ++s)
                    if (bs[s] == 2) {
                        const int32_t xs = xu + 8 * s;
                        const int32_t qpi = QpL(c, xs, ye - 1, xs, ye) + qpOffset[cIdx - 1];
                        tc[s] = Tc(HevcChromaQp(qpi), 2, OffsetsAt(c, xs, ye));
                    }
                // A unit reaching left of the picture starts its row there
                // only in name: its left segment is never touched.
                chroma(pl.p[cIdx] + (ye >> 1) * pl.stride[cIdx] + (xu >> 1), pl.stride[cIdx], tc,
                       b.used ? noP : nullptr, b.used ? noQ : nullptr);
            }
        }
    }
}

uint8_t *CarryOf(HevcDecoder *dec, const HevcCtuState *ctu)
{
    return dec->pstFilter->pucCarry + ptrdiff_t(ctu->iCtbY) * kHevcCarryPerRow;
}

} // namespace

bool HevcAllocFilters(HevcDecoder *dec)
{
    HevcAllocTracker *t = &dec->stAllocTracker;
    auto *f = static_cast<HevcFilterState *>(HevcTrackedAlloc(t, sizeof(HevcFilterState)));
    dec->pstFilter = f;
    if (!f)
        return false;
    const size_t luma = size_t(dec->iMaxWidth + 2 * kHevcPicMargin) * size_t(dec->iMaxHeight + 2 * kHevcPicMargin);
    f->pucCarry = static_cast<uint8_t *>(HevcTrackedAlloc(t, size_t(dec->iMaxHeight / 16 + 1) * kHevcCarryPerRow));
    // Never zeroed: SAO copies a CTB and its ring there from the picture
    // before it reads them, and touches only the rows it works on.
    f->pucDeblocked = static_cast<uint8_t *>(HevcTrackedAllocRaw(t, luma + luma / 2));
    return f->pucCarry && f->pucDeblocked;
}

void HevcBsBlock(HevcDecoder *dec, const HevcCtuState *ctu, int32_t x, int32_t y, int32_t size, uint8_t *bsV,
                 uint8_t *bsH)
{
    BlockEdges(MakeCtx(dec, ctu), ctu, x, y, size, bsV, bsH);
}

void HevcBsBlockPu(HevcDecoder *dec, const HevcCtuState *ctu, int32_t x, int32_t y, int32_t size, uint8_t *bsV,
                   uint8_t *bsH)
{
    const Ctx c = MakeCtx(dec, ctu);
    BlockEdges(c, ctu, x, y, size, bsV, bsH);
    if (size <= 8 || Intra(c, x, y))
        return;
    const int32_t cx = x - ctu->iX, cy = y - ctu->iY;
    for (int32_t e = 8; e < size; e += 8) {
        EdgeStrengths v(c, false), h(c, false);
        for (int32_t j = 0; j < size; j += 4) {
            if (uint8_t bs = v.Motion(x + e - 1, y + j, x + e, y + j))
                bsV[BsIndex(c, cx + e, cy + j)] = bs;
            if (uint8_t bs = h.Motion(x + j, y + e - 1, x + j, y + e))
                bsH[BsIndex(c, cy + e, cx + j)] = bs;
        }
    }
}

int32_t HevcDeblockBlocks(const HevcCtuState *ctu, HevcDeblockBlock *out)
{
    int32_t n = 0;
    auto add = [&](int32_t x, int32_t y, int32_t log2Size, bool pu) {
        out[n++] = {uint8_t((x - ctu->iX) >> 2), uint8_t((y - ctu->iY) >> 2), uint8_t(log2Size), uint8_t(pu)};
    };
    for (int32_t i = 0; i < ctu->iCuCount; ++i) {
        const HevcCuRecord &cu = ctu->astCu[i];
        const bool pu = cu.PartMode != kHevcPart2Nx2N;
        if (cu.cu_skip_flag || !cu.rqt_root_cbf || cu.pcm_flag || cu.iTuCount == 0) {
            add(cu.x0, cu.y0, cu.log2CbSize, pu);
            continue;
        }
        for (int32_t t = 0; t < cu.iTuCount; ++t) {
            const HevcTuRecord &tu = ctu->astTu[cu.iFirstTu + t];
            add(tu.x0, tu.y0, tu.log2TrafoSize, pu);
        }
    }
    return n;
}

namespace {

void BsOfBlocks(HevcDecoder *dec, const HevcCtuState *ctu, const HevcDeblockBlock *blocks, int32_t count,
                uint8_t *bsV, uint8_t *bsH)
{
    if (dec->stSliceHeader.slice_deblocking_filter_disabled_flag)
        return;
    for (int32_t i = 0; i < count; ++i) {
        const HevcDeblockBlock &b = blocks[i];
        (b.pu ? HevcBsBlockPu : HevcBsBlock)(dec, ctu, ctu->iX + 4 * b.x4, ctu->iY + 4 * b.y4, 1 << b.log2Size, bsV,
                                             bsH);
    }
}

} // namespace

void HevcDeblockBs(HevcDecoder *dec, const HevcCtuState *ctu, uint8_t *bsV, uint8_t *bsH)
{
    HevcDeblockBlock blocks[kHevcDeblockBlocksPerCtu];
    BsOfBlocks(dec, ctu, blocks, HevcDeblockBlocks(ctu, blocks), bsV, bsH);
}

void HevcDeblockCtu(HevcDecoder *dec, const HevcCtuState *ctu, int32_t x, int32_t y, const uint8_t *bsV,
                    const uint8_t *bsH)
{
    (void)x;
    (void)y;
    const Ctx c = MakeCtx(dec, ctu);
    const Planes pl = PlanesOf(dec);
    const Bypass b = BypassOf(dec);
    uint8_t *carry = CarryOf(dec, ctu);
    VerticalEdges(c, ctu, pl, b, bsV);
    HorizontalEdges(c, ctu, pl, b, bsH, carry);
    for (int32_t row = 0; row < (c.n >> 2); ++row)
        for (int s = 0; s < 2; ++s)
            carry[row * 2 + s] = bsH[BsIndex(c, row * 4, c.n - 8 + 4 * s)];
}

void HevcFilterCtuBlocks(HevcDecoder *dec, const HevcCtuState *ctu, const HevcDeblockBlock *blocks, int32_t count)
{
    HevcFilterState *f = dec->pstFilter;
    memset(f->aBsV, 0, sizeof(f->aBsV));
    memset(f->aBsH, 0, sizeof(f->aBsH));
    BsOfBlocks(dec, ctu, blocks, count, f->aBsV, f->aBsH);
    HevcDeblockCtu(dec, ctu, ctu->iX, ctu->iY, f->aBsV, f->aBsH);
    HevcSaoBehindCtu(dec, ctu);
}

void HevcFilterCtu(HevcDecoder *dec, HevcCtuState *ctu)
{
    HevcDeblockBlock blocks[kHevcDeblockBlocksPerCtu];
    HevcFilterCtuBlocks(dec, ctu, blocks, HevcDeblockBlocks(ctu, blocks));
}

void HevcSaoBehindCtu(HevcDecoder *dec, const HevcCtuState *ctu)
{
    // SAO one CTU behind in both directions, so that every CTB it filters
    // and the ring of samples it reads are deblocked for good.
    const int32_t x = ctu->iX, y = ctu->iY, n = ctu->iCtbSize;
    const bool lastColumn = x + n >= dec->stPicGeom.iPicWidth, lastRow = y + n >= dec->stPicGeom.iPicHeight;
    if (y > 0 && x > 0)
        HevcSaoCtb(dec, ctu, x - n, y - n);
    if (y > 0 && lastColumn)
        HevcSaoCtb(dec, ctu, x, y - n);
    if (x > 0 && lastRow)
        HevcSaoCtb(dec, ctu, x - n, y);
    if (lastColumn && lastRow)
        HevcSaoCtb(dec, ctu, x, y);
    // A CTB row's side margins are filled as soon as its samples are final,
    // by whichever thread finishes it (the picture's end then fills only the
    // top and bottom).
    if (lastColumn) {
        if (y > 0)
            HevcPadRows(dec, n, y - n);
        if (lastRow)
            HevcPadRows(dec, dec->stPicGeom.iPicHeight - y, y);
    }
}

void HevcFilterPictureEnd(HevcDecoder *) {}
