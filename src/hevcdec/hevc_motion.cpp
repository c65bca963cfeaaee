/*
 * Derives the motion of HEVC inter blocks and keeps it for neighbours, filters and later pictures.
 * Merge mode and vector prediction both look at neighbours through HevcPbAvailable and
 * HevcMotionAt, then turn to HevcTemporalMv, which reads the field HevcStoreColMotion filled for a
 * picture decoded earlier. Records live in the decoder's HevcInterState: HevcInterPictureStart
 * must set its strides and clear its counts before HevcNewPuRecord hands any out. Slice header,
 * parameter sets and current picture are read from the decoder on each call, so they must belong
 * to the block in hand.
 */
#include "hevcdec/hevc_motion.h"

#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_decoder.h"

#include <algorithm>
#include <cstring>

namespace {

template <typename T>
T *Alloc(HevcDecoder *dec, size_t count)
{
    return static_cast<T *>(HevcTrackedAlloc(&dec->stAllocTracker, count * sizeof(T)));
}

// Coordinates must not be negative, since the casts to size_t would turn them into huge offsets.
// With 480 units per row, sample (20, 9) gives 2 * 480 + 5 = 965.
size_t Index4(const HevcDecoder *dec, int32_t x, int32_t y)
{
    return size_t(y >> 2) * size_t(dec->stPicGeom.iWidthIn4) + size_t(x >> 2);
}

int32_t RefPoc(const HevcDecoder *dec, int X, int refIdx)
{
    return dec->stSliceHeader.astRefPicList[X][refIdx].iPoc;
}

// Yields exactly 0 or 1, so SameMark can compare two marks with ==.
int32_t RefLongTerm(const HevcDecoder *dec, int X, int refIdx)
{
    return dec->stSliceHeader.astRefPicList[X][refIdx].bLongTerm != 0;
}

int32_t CurPoc(const HevcDecoder *dec)
{
    return dec->pCurPic->iPoc;
}

// The fields of an unused list are compared too, so two records match only if they hold the same
// filler there.
bool SameMotion(const HevcPuMotion &a, const HevcPuMotion &b)
{
    for (int X = 0; X < 2; ++X)
        if (a.predFlag[X] != b.predFlag[X] || a.refIdx[X] != b.refIdx[X] || !(a.Mv[X] == b.Mv[X]))
            return false;
    return true;
}

bool IsBSlice(const HevcDecoder *dec)
{
    return dec->stSliceHeader.slice_type == kHevcSliceB;
}

// The merge list as it grows; Add reports whether the wanted entry is in.
struct MergeList {
    // Five slots suffice because HevcMergeCandidates limits wanted to 4 and stops at the first Add
    // that returns true.
    HevcPuMotion cand[5];
    int count = 0;
    int wanted;
    // With wanted = 2 the third call returns true. Callers must stop then, as nothing here checks
    // the array's end.
    bool Add(const HevcPuMotion &m)
    {
        cand[count++] = m;
        return count > wanted;
    }
};

// Spatial neighbours A1, B1, B0, A0, B2 with their exclusions and pruning.
bool SpatialMerge(const HevcDecoder *dec, const HevcPbContext &pb, MergeList &list)
{
    // A neighbour in the same merge region counts as unavailable, so the PUs of a region do not
    // depend on each other. At level 4, x = 20 and x = 30 both shift to 1 and share a region if
    // their rows do too.
    const int32_t level = int32_t(dec->pCurPPS->log2_parallel_merge_level);
    auto available = [&](int32_t x, int32_t y) {
        const bool sameRegion = (pb.xPb >> level) == (x >> level) && (pb.yPb >> level) == (y >> level);
        return !sameRegion && HevcPbAvailable(dec, pb, x, y);
    };
    const int32_t mode = pb.cu->PartMode;
    const bool second = pb.partIdx == 1;
    const int32_t xA = pb.xPb - 1, yA1 = pb.yPb + pb.nPbH - 1, yB = pb.yPb - 1, xB1 = pb.xPb + pb.nPbW - 1;
    // For the second part of a split CU, the neighbour inside the first part is skipped: copying
    // its motion would only recreate an unsplit block.
    const bool verticalSplit = mode == kHevcPartNx2N || mode == kHevcPartnLx2N || mode == kHevcPartnRx2N;
    const bool horizontalSplit = mode == kHevcPart2NxN || mode == kHevcPart2NxnU || mode == kHevcPart2NxnD;

    const bool hasA1 = !(second && verticalSplit) && available(xA, yA1);
    const HevcPuMotion a1 = hasA1 ? HevcMotionAt(dec, xA, yA1) : HevcNoMotion();
    if (hasA1 && list.Add(a1))
        return true;
    const bool hasB1 = !(second && horizontalSplit) && available(xB1, yB);
    const HevcPuMotion b1 = hasB1 ? HevcMotionAt(dec, xB1, yB) : HevcNoMotion();
    // Pruning compares chosen pairs, not the whole list. hasB1 stays true even when B1 is dropped
    // as a duplicate, so B0 and B2 are still compared with it.
    if (hasB1 && !(hasA1 && SameMotion(a1, b1)) && list.Add(b1))
        return true;
    if (available(pb.xPb + pb.nPbW, yB)) {
        const HevcPuMotion b0 = HevcMotionAt(dec, pb.xPb + pb.nPbW, yB);
        if (!(hasB1 && SameMotion(b1, b0)) && list.Add(b0))
            return true;
    }
    if (available(xA, pb.yPb + pb.nPbH)) {
        const HevcPuMotion a0 = HevcMotionAt(dec, xA, pb.yPb + pb.nPbH);
        if (!(hasA1 && SameMotion(a1, a0)) && list.Add(a0))
            return true;
    }
    // B2 is tried only while fewer than four entries are in, which caps the spatial candidates at
    // four.
    if (list.count < 4 && available(xA, yB)) {
        const HevcPuMotion b2 = HevcMotionAt(dec, xA, yB);
        if (!(hasA1 && SameMotion(a1, b2)) && !(hasB1 && SameMotion(b1, b2)) && list.Add(b2))
            return true;
    }
    return false;
}

// Pairs are ordered so that the first n * (n - 1) entries use only indices below n: two candidates
// use (0,1) and (1,0), three use the first six pairs.
const int kCombL0[12] = {0, 1, 0, 2, 1, 2, 0, 3, 1, 3, 2, 3};
const int kCombL1[12] = {1, 0, 2, 0, 2, 1, 3, 0, 3, 1, 3, 2};

// Combined bi-predictive candidates of a B slice.
bool CombinedMerge(const HevcDecoder *dec, MergeList &list, int32_t maxCand)
{
    // The count is frozen here because Add raises it in the loop; combined entries are not
    // combined again. Being below maxCand, it is at most 4, which the twelve table entries cover.
    const int orig = list.count;
    if (orig < 2 || orig >= maxCand)
        return false;
    for (int i = 0; i < orig * (orig - 1) && list.count < maxCand; ++i) {
        const HevcPuMotion &l0 = list.cand[kCombL0[i]], &l1 = list.cand[kCombL1[i]];
        if (!l0.predFlag[0] || !l1.predFlag[1])
            continue;
        // Pictures are compared by POC because one picture may sit at different indices in the two
        // lists. Equal picture and vector would just average a block with itself.
        if (RefPoc(dec, 0, l0.refIdx[0]) == RefPoc(dec, 1, l1.refIdx[1]) && l0.Mv[0] == l1.Mv[1])
            continue;
        HevcPuMotion c = HevcNoMotion();
        c.predFlag[0] = c.predFlag[1] = 1;
        c.refIdx[0] = l0.refIdx[0];
        c.refIdx[1] = l1.refIdx[1];
        c.Mv[0] = l0.Mv[0];
        c.Mv[1] = l1.Mv[1];
        if (list.Add(c))
            return true;
    }
    return false;
}

// Whether no reference picture of the current slice follows it in output order.
bool NoBackwardPrediction(const HevcDecoder *dec)
{
    const HevcSliceHeader &sh = dec->stSliceHeader;
    // Outside B slices list 1 counts as empty, so its entries are not read.
    const int32_t counts[2] = {sh.num_ref_idx_l0_active, IsBSlice(dec) ? sh.num_ref_idx_l1_active : 0};
    for (int X = 0; X < 2; ++X)
        for (int i = 0; i < counts[X]; ++i)
            if (sh.astRefPicList[X][i].iPoc > CurPoc(dec))
                return false;
    return true;
}

// The vector a collocated record gives for list X and refIdx.
bool CollocatedMv(const HevcDecoder *dec, const HevcColMotion &col, int32_t colPoc, int X, int32_t refIdx,
                  HevcMv *mv)
{
    // Blocks that HevcStoreColMotion left zeroed, such as intra ones, end here.
    if (!col.predFlag[0] && !col.predFlag[1])
        return false;
    // A record with one list offers that one. With both, the target list X is taken if no
    // reference follows the current picture; otherwise the flag picks the list opposite to the one
    // that holds the collocated picture.
    int L;
    if (!col.predFlag[0])
        L = 1;
    else if (!col.predFlag[1])
        L = 0;
    else
        L = NoBackwardPrediction(dec) ? X : (dec->stSliceHeader.collocated_from_l0_flag ? 1 : 0);
    const int32_t targetLongTerm = RefLongTerm(dec, X, refIdx);
    // POC distances mean nothing for scaling between a long-term and a short-term reference, so
    // mixed marks give no vector.
    if ((col.astRef[L].bLongTerm != 0) != (targetLongTerm != 0))
        return false;
    // Long-term vectors are copied as they are. For short-term ones, a collocated picture at POC 8
    // referring to 4 and a current one at 10 referring to 8 give the distances 4 and 2.
    if (targetLongTerm)
        *mv = col.Mv[L];
    else
        *mv = HevcScaleMv(col.Mv[L], colPoc - col.astRef[L].iPoc, CurPoc(dec) - RefPoc(dec, X, refIdx));
    return true;
}

// The spatial predictor of one group of neighbours: first one whose
// reference is the target picture, else (scaled) one whose reference has the
// target's long-term mark.
struct MvpSearch {
    const HevcDecoder *dec;
    int X;
    int32_t refIdx;

    // List X is tried before the other list, and a match by POC counts in either.
    bool SamePicture(const HevcPuMotion &m, HevcMv *mv) const
    {
        for (int L : {X, 1 - X})
            if (m.predFlag[L] && RefPoc(dec, L, m.refIdx[L]) == RefPoc(dec, X, refIdx)) {
                *mv = m.Mv[L];
                return true;
            }
        return false;
    }
    bool SameMark(const HevcPuMotion &m, HevcMv *mv) const
    {
        const int32_t longTerm = RefLongTerm(dec, X, refIdx);
        for (int L : {X, 1 - X})
            if (m.predFlag[L] && RefLongTerm(dec, L, m.refIdx[L]) == longTerm) {
                *mv = longTerm ? m.Mv[L]
                               : HevcScaleMv(m.Mv[L], CurPoc(dec) - RefPoc(dec, L, m.refIdx[L]),
                                             CurPoc(dec) - RefPoc(dec, X, refIdx));
                return true;
            }
        return false;
    }
    // Positions are tried in the order given and the first hit wins. On a miss *mv is left
    // untouched.
    template <size_t N>
    bool Find(const int32_t (&pos)[N][2], const bool (&avail)[N], bool scaled, HevcMv *mv) const
    {
        for (size_t k = 0; k < N; ++k) {
            if (!avail[k])
                continue;
            const HevcPuMotion &m = HevcMotionAt(dec, pos[k][0], pos[k][1]);
            if (scaled ? SameMark(m, mv) : SamePicture(m, mv))
                return true;
        }
        return false;
    }
};

} // namespace

bool HevcAllocInterData(HevcDecoder *dec)
{
    // Sized for the largest picture, one entry per 4x4 unit: 1920x1088 gives 480 * 272 = 130560.
    const size_t units4 = size_t(dec->iMaxWidth / 4) * size_t(dec->iMaxHeight / 4);
    HevcInterState *s = dec->pstInter = Alloc<HevcInterState>(dec, 1);
    if (!s)
        return false;
    // Picture-sized, or pages of their own (the counts, the scratch): zeroed
    // by the first decoding call, so that Create faults none of them in.
    HevcAllocTracker *t = &dec->stAllocTracker;
    HevcTrackedAllocLater(t, &s->pstPu, units4);
    HevcTrackedAllocLater(t, &s->piPuIndex, units4);
    HevcTrackedAllocLater(t, &s->piCtuCount, HevcMapSizesOf(dec).ctbs);
    HevcTrackedAllocLater(t, &s->pstScratch, 1);
    return dec->stAllocTracker.bAllocOk != 0;
}

void HevcInterPictureStart(HevcDecoder *dec)
{
    // The last picture's records are cleared only now: the filters still
    // read them after its last CTU.
    HevcInterState *s = dec->pstInter;
    // This loop needs the old rows, columns and strides, so it must run before they are replaced
    // below. Only records in use are cleared, and HevcNewPuRecord relies on this, since it does
    // not clear what it hands out.
    for (int32_t r = 0; r < s->iRows; ++r)
        for (int32_t c = 0; c < s->iColumns; ++c)
            if (const int32_t used = s->piCtuCount[r * s->iColumns + c])
                memset(s->pstPu + ptrdiff_t(r) * s->iRowCapacity + ptrdiff_t(c) * s->iCtuCapacity, 0,
                       size_t(used) * sizeof(HevcPuMotion));
    const HevcPicGeometry &g = dec->stPicGeom;
    // For 64x64 CTBs this is 16, so a CTB's part holds 256 records; a picture 480 units wide then
    // has 7680 per CTB row.
    const int32_t units = (1 << dec->pCurSPS->CtbLog2SizeY) / 4;
    s->iRows = g.iPicHeightInCtbsY;
    s->iColumns = g.iPicWidthInCtbsY;
    s->iRowCapacity = units * g.iWidthIn4;
    s->iCtuCapacity = units * units;
    memset(s->piCtuCount, 0, size_t(s->iRows) * size_t(s->iColumns) * sizeof(int32_t));
}

void HevcInterPictureEnd(HevcDecoder *) {}

HevcPuMotion *HevcNewPuRecord(HevcInterState *s, int32_t ctbX, int32_t ctbY, int32_t *index)
{
    if (ctbY >= s->iRows || ctbX >= s->iColumns)
        return nullptr;
    int32_t &used = s->piCtuCount[ctbY * s->iColumns + ctbX];
    // Relative to the CTB row's region, the form HevcMotionIn expects from the index map. With 250
    // units per row and 64x64 CTBs, column 15 starts at 3840 of 4000, leaving 160 records for its
    // 10 by 16 units.
    const int32_t at = ctbX * s->iCtuCapacity + used;
    // The right column's CTBs may be narrower than their part.
    if (used >= s->iCtuCapacity || at >= s->iRowCapacity)
        return nullptr;
    // Raised only after the checks, so a refused request changes neither the count nor *index.
    ++used;
    *index = at;
    return s->pstPu + ptrdiff_t(ctbY) * s->iRowCapacity + at;
}

const HevcPuMotion &HevcMotionAt(const HevcDecoder *dec, int32_t x, int32_t y)
{
    return HevcMotionIn(dec->pstInter, dec->stPicGeom.iWidthIn4, dec->pCurSPS->CtbLog2SizeY, x, y);
}

bool HevcPbAvailable(const HevcDecoder *dec, const HevcPbContext &pb, int32_t xN, int32_t yN)
{
    const HevcCuRecord &cu = *pb.cu;
    const int32_t size = 1 << cu.log2CbSize;
    const bool sameCb = xN >= cu.x0 && xN < cu.x0 + size && yN >= cu.y0 && yN < cu.y0 + size;
    bool available;
    // In a 16x16 CU at (0, 0) split in four, block 1 starts at (8, 0) and its lower-left neighbour
    // (7, 8) lies in block 2, so it is refused.
    if (!sameCb)
        available = HevcZAvailable(dec, pb.ctu, pb.xPb, pb.yPb, xN, yN);
    else // the second of four blocks must not look at the third, not yet decoded
        available = !(pb.nPbW * 2 == size && pb.nPbH * 2 == size && pb.partIdx == 1 && cu.y0 + pb.nPbH <= yN &&
                      cu.x0 + pb.nPbW > xN);
    // The map entry -1 marks a block that is not intra. It is read only once the position is known
    // to be available, as (xN, yN) may lie outside the picture.
    return available && dec->stMaps.piIntraMode[Index4(dec, xN, yN)] == -1;
}

HevcPuMotion HevcMergeCandidates(const HevcDecoder *dec, const HevcPbContext &pb, int32_t mergeIdx)
{
    const HevcSliceHeader &sh = dec->stSliceHeader;
    const int32_t maxCand = sh.MaxNumMergeCand;
    // Keeps mergeIdx within the five slots. Index 0 passes even when maxCand is below 1 and can
    // then still be met by a zero candidate.
    if (maxCand > 5 || mergeIdx < 0 || mergeIdx >= std::max(maxCand, 1))
        return HevcNoMotion();
    MergeList list;
    list.wanted = mergeIdx;
    if (SpatialMerge(dec, pb, list))
        return list.cand[mergeIdx];
    if (sh.slice_temporal_mvp_enabled_flag && list.count < maxCand) {
        HevcPuMotion c = HevcNoMotion();
        // The temporal candidate uses reference index 0 in each list; in a B slice one list alone
        // is enough.
        for (int X = 0; X < (IsBSlice(dec) ? 2 : 1); ++X)
            if (HevcTemporalMv(dec, pb, X, 0, &c.Mv[X])) {
                c.predFlag[X] = 1;
                c.refIdx[X] = 0;
            }
        if ((c.predFlag[0] || c.predFlag[1]) && list.Add(c))
            return list.cand[mergeIdx];
    }
    if (IsBSlice(dec) && CombinedMerge(dec, list, maxCand))
        return list.cand[mergeIdx];
    // A zero candidate of a B slice uses one index for both lists, so the shorter list sets the
    // limit: with 3 and 2 references the indices run 0, 1, 0, 0.
    const int32_t numRefIdx =
        IsBSlice(dec) ? std::min(sh.num_ref_idx_l0_active, sh.num_ref_idx_l1_active) : sh.num_ref_idx_l0_active;
    // Ends without a bound of its own because each pass adds an entry until the wanted one is in.
    for (int32_t zeroIdx = 0;; ++zeroIdx) {
        HevcPuMotion c = HevcNoMotion();
        const int8_t refIdx = int8_t(zeroIdx < numRefIdx ? zeroIdx : 0);
        c.predFlag[0] = 1;
        c.refIdx[0] = refIdx;
        if (IsBSlice(dec)) {
            c.predFlag[1] = 1;
            c.refIdx[1] = refIdx;
        }
        if (list.Add(c))
            return list.cand[mergeIdx];
    }
}

HevcPuMotion HevcMergeMode(const HevcDecoder *dec, const HevcPbContext &pb, int32_t mergeIdx)
{
    HevcPbContext block = pb;
    // With a parallel merge level above 4x4, the PUs of an 8x8 CU share the
    // CU's candidates.
    if (dec->pCurPPS->log2_parallel_merge_level > 2 && pb.cu->log2CbSize == 3)
        block = {pb.ctu, pb.cu, pb.cu->x0, pb.cu->y0, 8, 8, 0};
    HevcPuMotion m = HevcMergeCandidates(dec, block, mergeIdx);
    // The test uses the PU's own size, not the shared 8x8 block: only 8x4 and 4x8 sum to 12.
    if (m.predFlag[0] && m.predFlag[1] && pb.nPbW + pb.nPbH == 12) {
        m.predFlag[1] = 0;
        m.refIdx[1] = -1;
        m.Mv[1] = {};
    }
    return m;
}

HevcMv HevcMvpCandidates(const HevcDecoder *dec, const HevcPbContext &pb, int32_t X, int32_t refIdx,
                         int32_t mvpFlag)
{
    const MvpSearch search{dec, X, refIdx};
    const int32_t xA = pb.xPb - 1, yB = pb.yPb - 1;
    // Order is priority: below-left before left, and for the row above, right to left.
    const int32_t posA[2][2] = {{xA, pb.yPb + pb.nPbH}, {xA, pb.yPb + pb.nPbH - 1}};
    const int32_t posB[3][2] = {{pb.xPb + pb.nPbW, yB}, {pb.xPb + pb.nPbW - 1, yB}, {xA, yB}};
    bool availA[2], availB[3];
    for (int k = 0; k < 2; ++k)
        availA[k] = HevcPbAvailable(dec, pb, posA[k][0], posA[k][1]);
    for (int k = 0; k < 3; ++k)
        availB[k] = HevcPbAvailable(dec, pb, posB[k][0], posB[k][1]);
    // Tells whether a left neighbour is available, not whether it gave a vector. If one is, the
    // above group is not scaled.
    const bool isScaled = availA[0] || availA[1];
    HevcMv mvA{}, mvB{};
    // Both left positions are tried for the exact picture before either is considered for scaling.
    bool hasA = search.Find(posA, availA, false, &mvA) || search.Find(posA, availA, true, &mvA);
    bool hasB = search.Find(posB, availB, false, &mvB);
    if (!isScaled) {
        // Without left neighbours the above one stands in for them, and the
        // above group is searched again allowing scaling.
        if (hasB) {
            mvA = mvB;
            hasA = true;
        }
        hasB = search.Find(posB, availB, true, &mvB);
    }
    HevcMv list[2] = {};
    int count = 0;
    if (hasA)
        list[count++] = mvA;
    if (hasB && !(hasA && mvA == mvB))
        list[count++] = mvB;
    // The temporal vector is derived only if the flag points past the spatial ones: with one
    // spatial entry, flag 0 skips it and flag 1 asks for it.
    if (mvpFlag >= count && count < 2) {
        HevcMv col;
        if (HevcTemporalMv(dec, pb, X, refIdx, &col))
            list[count++] = col;
    }
    // A place left empty stands for the zero vector.
    return mvpFlag < count ? list[mvpFlag] : HevcMv{};
}

bool HevcTemporalMv(const HevcDecoder *dec, const HevcPbContext &pb, int32_t X, int32_t refIdx, HevcMv *mv)
{
    const HevcSliceHeader &sh = dec->stSliceHeader;
    if (!sh.slice_temporal_mvp_enabled_flag)
        return false;
    const int colList = IsBSlice(dec) && !sh.collocated_from_l0_flag ? 1 : 0;
    const int32_t slot = sh.astRefPicList[colList][sh.collocated_ref_idx].iSlot;
    if (slot < 0 || slot >= kHevcPictureSlots)
        return false;
    const HevcPicture &col = dec->astPics[slot];
    const HevcPicture &cur = *dec->pCurPic;
    // A picture of another size has no field that covers this one.
    if (!col.pMotion || col.iWidth != cur.iWidth || col.iHeight != cur.iHeight)
        return false;
    const auto *field = reinterpret_cast<const HevcColMotion *>(col.pMotion);
    // Must match the row width HevcStoreColMotion uses to write the field.
    const int32_t width16 = (cur.iWidth + 15) / 16;
    auto at = [&](int32_t x, int32_t y) { return field[ptrdiff_t(y >> 4) * width16 + (x >> 4)]; };
    const int32_t xBr = pb.xPb + pb.nPbW, yBr = pb.yPb + pb.nPbH;
    const int32_t ctbLog2 = dec->pCurSPS->CtbLog2SizeY;
    // The bottom-right block is used only inside the picture and the same CTB row: with 64x64
    // CTBs, a PU at y = 48 of height 16 reaches row 64 and goes to the centre. The centre is also
    // tried when the corner gives no vector.
    if ((pb.yPb >> ctbLog2) == (yBr >> ctbLog2) && yBr < cur.iHeight && xBr < cur.iWidth &&
        CollocatedMv(dec, at(xBr, yBr), col.iPoc, X, refIdx, mv))
        return true;
    return CollocatedMv(dec, at(pb.xPb + pb.nPbW / 2, pb.yPb + pb.nPbH / 2), col.iPoc, X, refIdx, mv);
}

void HevcStoreColMotion(HevcDecoder *dec, HevcCtuState *ctu)
{
    const HevcPicture &pic = *dec->pCurPic;
    auto *field = reinterpret_cast<HevcColMotion *>(pic.pMotion);
    const int32_t width16 = (pic.iWidth + 15) / 16;
    const int32_t right = std::min(ctu->iX + ctu->iCtbSize, pic.iWidth);
    const int32_t bottom = std::min(ctu->iY + ctu->iCtbSize, pic.iHeight);
    // The top-left sample of each 16x16 block speaks for the whole block; smaller PUs elsewhere in
    // it are lost.
    for (int32_t y = ctu->iY; y < bottom; y += 16)
        for (int32_t x = ctu->iX; x < right; x += 16) {
            HevcColMotion &r = field[ptrdiff_t(y >> 4) * width16 + (x >> 4)];
            // Clears whatever the field held before, so that intra blocks read as having no
            // motion.
            memset(&r, 0, sizeof(r));
            if (dec->stMaps.piIntraMode[Index4(dec, x, y)] != -1)
                continue;
            const HevcPuMotion &m = HevcMotionAt(dec, x, y);
            for (int L = 0; L < 2; ++L)
                if (m.predFlag[L]) {
                    r.Mv[L] = m.Mv[L];
                    r.predFlag[L] = 1;
                    // POC and mark are stored instead of the index, since an index only has
                    // meaning with this slice's reference lists.
                    r.astRef[L].iPoc = RefPoc(dec, L, m.refIdx[L]);
                    r.astRef[L].bLongTerm = uint8_t(RefLongTerm(dec, L, m.refIdx[L]));
                }
        }
}
