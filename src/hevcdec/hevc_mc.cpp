/*
 * Predicts the samples of one inter block from one or two reference pictures. HevcPredictPb picks
 * the cheapest path that fits: a direct 8-bit interpolation into the current picture, a default
 * average of two blocks, or a weighted output. The last, and the average when a vector has a
 * fraction, first build 16-bit blocks in the caller's scratch, which each such call overwrites, so
 * concurrent predictions need separate scratches. Every path clamps the vector before splitting it
 * into whole samples and a fraction, which selects the kernel. HevcScaleMv stands apart and only
 * rescales a vector by a ratio of distances.
 */
#include "hevcdec/hevc_inter.h"

#include "hevcdec/hevc_interp.h"
#include "hevcdec/hevc_picture.h"
#include "hevcdec/hevc_slice_header.h"

#include <algorithm>
#include <cstdlib>

namespace {

// v is in quarter samples. The block's corner may lie from 71 samples before the picture to 7 past
// its size, which bounds how far outside the interpolation reads. With pos 64 and size 1920 the
// range is -540..7452. Both limits are multiples of 4, so a clamped component has no luma
// fraction; fractions must therefore be taken after the clamp.
int16_t ClampComponent(int32_t v, int32_t pos, int32_t size)
{
    return static_cast<int16_t>(std::clamp(v, (-pos - 71) * 4, (size - pos) * 4 + 28));
}

int32_t Clip3(int32_t lo, int32_t hi, int32_t v)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Multiplies by a factor in 1/256 units. Rounding works on the magnitude and the sign is put back
// afterwards, so opposite vectors scale to opposite results: factor 128 turns 5 into 2 and -5 into
// -2.
int16_t ScaleComponent(int32_t distScaleFactor, int32_t v)
{
    const int32_t product = distScaleFactor * v;
    const int32_t magnitude = (std::abs(product) + 127) >> 8;
    return static_cast<int16_t>(Clip3(-32768, 32767, product < 0 ? -magnitude : magnitude));
}

// The source sample of a block's top-left corner in a plane.
const uint8_t *Source(const uint8_t *plane, int32_t stride, int32_t x, int32_t y)
{
    // x and y may be negative or past the picture, so the plane needs filled margins around it.
    // The row is widened before the multiplication to keep the offset from overflowing 32 bits.
    return plane + static_cast<ptrdiff_t>(y) * stride + x;
}

uint8_t *Dest(uint8_t *plane, int32_t stride, int32_t x, int32_t y)
{
    return plane + static_cast<ptrdiff_t>(y) * stride + x;
}

// A chroma block: its place, size and fractions after the clamp.
struct ChromaRef {
    int32_t x, y, w, h, fx, fy;
};

// Chroma planes have half the luma width and height, so a quarter-sample luma vector counts
// eighths of a chroma sample. With pb.x 16 and a component of 13, x is 8 + 1 = 9 and fx is 5.
// Negative components round down: -3 gives -1 whole sample and fraction 5, which is -3/8.
ChromaRef ChromaPlace(const HevcPicture &ref, const HevcPb &pb, HevcMv mv)
{
    const HevcMv c = HevcClampMv(mv, pb.x, pb.y, ref.iWidth, ref.iHeight);
    return {pb.x / 2 + (c.x >> 3), pb.y / 2 + (c.y >> 3), pb.w / 2, pb.h / 2, c.x & 7, c.y & 7};
}

// Points into the scratch and owns nothing. biased concerns the luma block alone; chroma blocks
// are passed on with 0.
struct Pred16 {
    int16_t *luma, *cb, *cr;
    int32_t biased;
};

// list also selects the scratch blocks, so the predictions of both lists can be held at the same
// time.
Pred16 Interpolate16(const HevcKernelTable &k, HevcPredScratch *scratch, int list, const HevcPicture &ref,
                     const HevcPb &pb, HevcMv mv)
{
    Pred16 p{scratch->aiLuma[list], scratch->aiCb[list], scratch->aiCr[list], 0};
    p.biased = HevcLumaMc16(k, p.luma, ref, pb, mv);
    HevcChromaMc16(k, p.cb, p.cr, ref, pb, mv);
    return p;
}

// Weights of a reference that give exactly the default prediction: the
// weight is one (1 << denominator) and the offset 0 in all three planes.
bool PlainWeights(const HevcPredWeights &w, int list, int ri)
{
    // For a denominator exponent of 6 the plain weight is 64. Luma and chroma have separate
    // denominators.
    return w.aLumaWeight[list][ri] == 1 << w.luma_log2_weight_denom && w.aLumaOffset[list][ri] == 0 &&
           w.aChromaWeight[list][ri][0] == 1 << w.ChromaLog2WeightDenom && w.aChromaOffset[list][ri][0] == 0 &&
           w.aChromaWeight[list][ri][1] == 1 << w.ChromaLog2WeightDenom && w.aChromaOffset[list][ri][1] == 0;
}

// Encoders that enable weighted prediction mostly send plain weights; those
// take the cheaper default path, which gives the same samples.
const HevcPredWeights *NeededWeights(const HevcPredWeights *weights, const HevcPuMotion &motion)
{
    if (!weights)
        return nullptr;
    // A list that is not used is skipped before its refIdx serves as an index. One weight that is
    // not plain, in any plane of a used list, sends the whole block down the weighted path.
    for (int list = 0; list < 2; ++list) {
        if (motion.predFlag[list] && !PlainWeights(*weights, list, motion.refIdx[list]))
            return weights;
    }
    return nullptr;
}

} // namespace

HevcMv HevcClampMv(HevcMv mv, int32_t xPb, int32_t yPb, int32_t picWidth, int32_t picHeight)
{
    return {ClampComponent(mv.x, xPb, picWidth), ClampComponent(mv.y, yPb, picHeight)};
}

// Scales mv by about tb / td in fixed point. For td 4 and tb 2, tx is 16386 / 4 = 4096 and the
// factor (8192 + 32) >> 6 = 128, one half in 1/256 units, so a component of 10 becomes 5.
HevcMv HevcScaleMv(HevcMv mv, int32_t td, int32_t tb)
{
    if (td == tb)
        return mv;
    td = Clip3(-128, 127, td);
    tb = Clip3(-128, 127, tb);
    // Keeps the division below from dividing by zero.
    if (td == 0)
        td = 1;
    const int32_t tx = (16384 + std::abs(td) / 2) / td;
    const int32_t distScaleFactor = Clip3(-4096, 4095, (tb * tx + 32) >> 6);
    return {ScaleComponent(distScaleFactor, mv.x), ScaleComponent(distScaleFactor, mv.y)};
}

// Fills dst with the 16-bit luma prediction and returns 1 when the block is biased; the caller has
// to hand that on to the output kernel.
int32_t HevcLumaMc16(const HevcKernelTable &k, int16_t *dst, const HevcPicture &ref, const HevcPb &pb, HevcMv mv)
{
    const HevcMv c = HevcClampMv(mv, pb.x, pb.y, ref.iWidth, ref.iHeight);
    const int32_t fx = c.x & 3, fy = c.y & 3;
    // Slot 0 copies, slot 1 serves all horizontal fractions, 2..4 are vertical by fy, and 5..13
    // are two-dimensional. For example fx 2, fy 1 gives 1 + 6 + 1 = 8.
    const int slot = fx == 0 && fy == 0 ? 0 : fy == 0 ? 1 : fx == 0 ? 1 + fy : 1 + 3 * fx + fy;
    k.apfnLumaInterp16[slot](dst, kHevcPredStride, Source(ref.pY, ref.iYStride, pb.x + (c.x >> 2), pb.y + (c.y >> 2)),
                             ref.iYStride, pb.w, pb.h, fx, fy);
    // Only the two-dimensional kernels leave their values biased.
    return fx != 0 && fy != 0;
}

void HevcChromaMc16(const HevcKernelTable &k, int16_t *dstCb, int16_t *dstCr, const HevcPicture &ref,
                    const HevcPb &pb, HevcMv mv)
{
    const ChromaRef c = ChromaPlace(ref, pb, mv);
    // One bit per direction: 0 copy, 1 horizontal, 2 vertical, 3 both. The kernel gets the actual
    // fractions as arguments.
    const HevcInterp16Fn fill = k.apfnChromaInterp16[(c.fx != 0) + 2 * (c.fy != 0)];
    fill(dstCb, kHevcPredStride, Source(ref.pU, ref.iUVStride, c.x, c.y), ref.iUVStride, c.w, c.h, c.fx, c.fy);
    fill(dstCr, kHevcPredStride, Source(ref.pV, ref.iUVStride, c.x, c.y), ref.iUVStride, c.w, c.h, c.fx, c.fy);
}

void HevcLumaMcPut(const HevcKernelTable &k, HevcPicture &cur, const HevcPicture &ref, const HevcPb &pb, HevcMv mv)
{
    const HevcMv c = HevcClampMv(mv, pb.x, pb.y, ref.iWidth, ref.iHeight);
    // The fractions are built into the chosen kernel: fx 2 and fy 3 take slot 11. It writes final
    // samples, so no scratch is needed.
    k.apfnLumaInterp[(c.x & 3) * 4 + (c.y & 3)](Dest(cur.pY, cur.iYStride, pb.x, pb.y), cur.iYStride,
                                                Source(ref.pY, ref.iYStride, pb.x + (c.x >> 2), pb.y + (c.y >> 2)),
                                                ref.iYStride, pb.w, pb.h);
}

void HevcChromaMcPut(const HevcKernelTable &k, HevcPicture &cur, const HevcPicture &ref, const HevcPb &pb,
                     HevcMv mv)
{
    const ChromaRef c = ChromaPlace(ref, pb, mv);
    // Eighth-sample fractions give 64 slots: fx 5 and fy 2 take slot 42.
    const HevcInterp8Fn put = k.apfnChromaInterp[c.fx * 8 + c.fy];
    put(Dest(cur.pU, cur.iUVStride, pb.x / 2, pb.y / 2), cur.iUVStride, Source(ref.pU, ref.iUVStride, c.x, c.y),
        ref.iUVStride, c.w, c.h);
    put(Dest(cur.pV, cur.iUVStride, pb.x / 2, pb.y / 2), cur.iUVStride, Source(ref.pV, ref.iUVStride, c.x, c.y),
        ref.iUVStride, c.w, c.h);
}

namespace {

// Default bi-prediction: each plane whose two vectors both point at whole
// samples is the rounded average of the two reference blocks; the others
// go through the 16-bit interpolation and its average.
void BiAverage(const HevcKernelTable &k, HevcPredScratch *scratch, HevcPicture &cur, const HevcPicture *const refs[2],
               const HevcPuMotion &motion, const HevcPb &pb)
{
    const HevcPicture &r0 = *refs[0], &r1 = *refs[1];
    const int32_t s = kHevcPredStride;
    const HevcMv c0 = HevcClampMv(motion.Mv[0], pb.x, pb.y, r0.iWidth, r0.iHeight);
    const HevcMv c1 = HevcClampMv(motion.Mv[1], pb.x, pb.y, r1.iWidth, r1.iHeight);
    uint8_t *y = Dest(cur.pY, cur.iYStride, pb.x, pb.y);
    // The or of all four components has its low two bits clear only if each one is a whole luma
    // sample.
    if (!((c0.x | c0.y | c1.x | c1.y) & 3)) {
        k.pfnAveragePut(y, cur.iYStride, Source(r0.pY, r0.iYStride, pb.x + (c0.x >> 2), pb.y + (c0.y >> 2)),
                        r0.iYStride, Source(r1.pY, r1.iYStride, pb.x + (c1.x >> 2), pb.y + (c1.y >> 2)), r1.iYStride,
                        pb.w, pb.h);
    } else {
        // The unclamped vectors go in, because HevcLumaMc16 clamps for itself.
        const int32_t biased0 = HevcLumaMc16(k, scratch->aiLuma[0], r0, pb, motion.Mv[0]);
        const int32_t biased1 = HevcLumaMc16(k, scratch->aiLuma[1], r1, pb, motion.Mv[1]);
        k.apfnLumaPredOut[1].pfnBiAverage(y, cur.iYStride, scratch->aiLuma[0], scratch->aiLuma[1], s, pb.w, pb.h,
                                          biased0, biased1);
    }
    uint8_t *cb = Dest(cur.pU, cur.iUVStride, pb.x / 2, pb.y / 2);
    uint8_t *cr = Dest(cur.pV, cur.iUVStride, pb.x / 2, pb.y / 2);
    const ChromaRef q0 = ChromaPlace(r0, pb, motion.Mv[0]), q1 = ChromaPlace(r1, pb, motion.Mv[1]);
    // Chroma needs its own test: a luma vector of 4 is one whole luma sample but half a chroma
    // sample, so luma may be averaged directly while chroma is interpolated.
    if (!(q0.fx | q0.fy | q1.fx | q1.fy)) {
        k.pfnAveragePut(cb, cur.iUVStride, Source(r0.pU, r0.iUVStride, q0.x, q0.y), r0.iUVStride,
                        Source(r1.pU, r1.iUVStride, q1.x, q1.y), r1.iUVStride, q0.w, q0.h);
        k.pfnAveragePut(cr, cur.iUVStride, Source(r0.pV, r0.iUVStride, q0.x, q0.y), r0.iUVStride,
                        Source(r1.pV, r1.iUVStride, q1.x, q1.y), r1.iUVStride, q0.w, q0.h);
        return;
    }
    HevcChromaMc16(k, scratch->aiCb[0], scratch->aiCr[0], r0, pb, motion.Mv[0]);
    HevcChromaMc16(k, scratch->aiCb[1], scratch->aiCr[1], r1, pb, motion.Mv[1]);
    k.apfnChromaPredOut[1].pfnBiAverage(cb, cur.iUVStride, scratch->aiCb[0], scratch->aiCb[1], s, q0.w, q0.h, 0, 0);
    k.apfnChromaPredOut[1].pfnBiAverage(cr, cur.iUVStride, scratch->aiCr[0], scratch->aiCr[1], s, q0.w, q0.h, 0, 0);
}

} // namespace

// For each list whose predFlag is set, refs must hold a picture. With neither flag set nothing is
// written.
void HevcPredictPb(const HevcKernelTable &k, HevcPredScratch *scratch, HevcPicture &cur,
                   const HevcPicture *const refs[2], const HevcPuMotion &motion, const HevcPb &pb,
                   const HevcPredWeights *weights)
{
    const bool use0 = motion.predFlag[0], use1 = motion.predFlag[1];
    if (!use0 && !use1)
        return;
    // From here on, null means that the default prediction gives the right samples, even if the
    // caller passed weights.
    weights = NeededWeights(weights, motion);
    // One picture with one vector twice predicts as that picture once.
    const bool twiceTheSame = use0 && use1 && refs[0]->iPoc == refs[1]->iPoc && motion.Mv[0] == motion.Mv[1];
    // With weights that matter, even two identical predictions take the full path below, since
    // each list may carry a different weight.
    if (!weights && (use0 != use1 || twiceTheSame)) {
        const int list = use0 ? 0 : 1;
        HevcLumaMcPut(k, cur, *refs[list], pb, motion.Mv[list]);
        HevcChromaMcPut(k, cur, *refs[list], pb, motion.Mv[list]);
        return;
    }
    if (!weights)
        return BiAverage(k, scratch, cur, refs, motion, pb);
    uint8_t *y = Dest(cur.pY, cur.iYStride, pb.x, pb.y);
    uint8_t *cb = Dest(cur.pU, cur.iUVStride, pb.x / 2, pb.y / 2);
    uint8_t *cr = Dest(cur.pV, cur.iUVStride, pb.x / 2, pb.y / 2);
    const int32_t cw = pb.w / 2, ch = pb.h / 2, s = kHevcPredStride;
    const HevcPredWeights &w = *weights;
    if (!(use0 && use1)) {
        const int list = use0 ? 0 : 1;
        // The output kernel needs the unrounded 16-bit values, so even a whole-sample vector goes
        // through the scratch here.
        const Pred16 p = Interpolate16(k, scratch, list, *refs[list], pb, motion.Mv[list]);
        const int ri = motion.refIdx[list];
        k.apfnLumaPredOut[2].pfnWeightedUni(w.luma_log2_weight_denom, w.aLumaWeight[list][ri],
                                            w.aLumaOffset[list][ri], y, cur.iYStride, p.luma, s, pb.w, pb.h,
                                            p.biased);
        // c is 0 for Cb and 1 for Cr, which share a denominator but have their own weight and
        // offset.
        for (int c = 0; c < 2; ++c)
            k.apfnChromaPredOut[2].pfnWeightedUni(w.ChromaLog2WeightDenom, w.aChromaWeight[list][ri][c],
                                                  w.aChromaOffset[list][ri][c], c ? cr : cb, cur.iUVStride,
                                                  c ? p.cr : p.cb, s, cw, ch, 0);
        return;
    }
    // Both predictions must be complete before the output kernel combines them; they lie in
    // separate scratch blocks, so the second does not overwrite the first.
    const Pred16 p0 = Interpolate16(k, scratch, 0, *refs[0], pb, motion.Mv[0]);
    const Pred16 p1 = Interpolate16(k, scratch, 1, *refs[1], pb, motion.Mv[1]);
    const int r0 = motion.refIdx[0], r1 = motion.refIdx[1];
    k.apfnLumaPredOut[3].pfnWeightedBi(w.luma_log2_weight_denom, w.aLumaWeight[0][r0], w.aLumaWeight[1][r1],
                                       w.aLumaOffset[0][r0], w.aLumaOffset[1][r1], y, cur.iYStride, p0.luma,
                                       p1.luma, s, pb.w, pb.h, p0.biased, p1.biased);
    // The closing zeros say that neither chroma block is biased, unlike luma, whose two flags may
    // differ.
    for (int c = 0; c < 2; ++c)
        k.apfnChromaPredOut[3].pfnWeightedBi(w.ChromaLog2WeightDenom, w.aChromaWeight[0][r0][c],
                                             w.aChromaWeight[1][r1][c], w.aChromaOffset[0][r0][c],
                                             w.aChromaOffset[1][r1][c], c ? cr : cb, cur.iUVStride,
                                             c ? p0.cr : p0.cb, c ? p1.cr : p1.cb, s, cw, ch, 0, 0);
}
