// Motion derivation on a hand-made scene: a 64x64 picture of one CTB whose
// neighbouring prediction units are placed by the test, for the rules that
// the stream table's encoder never exercises (a parallel merge level above
// 4x4) or exercises only in passing.
#include "hevc_harness.h"

#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_motion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace motion_test {

using namespace hevctest;

namespace {

HevcPuMotion Uni(int refIdx, int16_t x, int16_t y)
{
    HevcPuMotion m{};
    m.predFlag[0] = 1;
    m.refIdx[0] = int8_t(refIdx);
    m.refIdx[1] = -1;
    m.Mv[0] = {x, y};
    return m;
}

HevcPuMotion Bi(int16_t x0, int16_t y0, int16_t x1, int16_t y1)
{
    HevcPuMotion m{};
    m.predFlag[0] = m.predFlag[1] = 1;
    m.Mv[0] = {x0, y0};
    m.Mv[1] = {x1, y1};
    return m;
}

// A P or B slice of a 64x64 picture at POC 8 with one CTB of the given size;
// list 0 holds POCs 4 and 0, list 1 POC 12. Every 4x4 unit is intra until
// Place puts an inter PU over it.
struct MotionScene {
    Harness h;
    HevcDecoder *dec;
    HevcSps sps{};
    HevcPps pps{};
    HevcCtuState ctu{};
    HevcCuRecord cu{};

    explicit MotionScene(int ctbLog2 = 6, int sliceType = kHevcSliceP)
    {
        dec = static_cast<HevcDecoder *>(h.Create());
        sps.CtbLog2SizeY = ctbLog2;
        pps.log2_parallel_merge_level = 2;
        dec->pCurSPS = &sps;
        dec->pCurPPS = &pps;
        HevcPicGeometry &g = dec->stPicGeom;
        g.iPicWidth = g.iPicHeight = 64;
        g.iWidthIn4 = g.iHeightIn4 = 16;
        g.iPicWidthInCtbsY = g.iPicHeightInCtbsY = 64 >> ctbLog2;
        g.iPicSizeInCtbsY = g.iPicWidthInCtbsY * g.iPicHeightInCtbsY;
        for (int i = 0; i < 4; ++i) {
            dec->astPics[i].iWidth = dec->astPics[i].iHeight = 64;
        }
        dec->astPics[0].iPoc = 8;
        dec->pCurPic = &dec->astPics[0];
        memset(dec->stMaps.piIntraMode, 1, 16 * 16);
        HevcInterPictureStart(dec);
        ctu.iCtbLog2Size = ctbLog2;
        ctu.iCtbSize = 1 << ctbLog2;
        HevcSliceHeader &sh = dec->stSliceHeader;
        sh.slice_type = sliceType;
        sh.MaxNumMergeCand = 5;
        sh.num_ref_idx_l0_active = 2;
        sh.num_ref_idx_l1_active = 1;
        sh.astRefPicList[0][0] = {4, 0, 1};
        sh.astRefPicList[0][1] = {0, 0, 2};
        sh.astRefPicList[1][0] = {12, 0, 3};
    }
    // An inter PU already reconstructed over the block.
    void Place(int x, int y, int w, int hgt, const HevcPuMotion &m)
    {
        HevcInterState &s = *dec->pstInter;
        int32_t index = -1;
        HevcPuMotion *record = HevcNewPuRecord(&s, x >> sps.CtbLog2SizeY, y >> sps.CtbLog2SizeY, &index);
        ASSERT_NE(record, nullptr);
        *record = m;
        for (int j = y / 4; j < (y + hgt) / 4; ++j)
            for (int i = x / 4; i < (x + w) / 4; ++i) {
                s.piPuIndex[j * 16 + i] = index;
                dec->stMaps.piIntraMode[j * 16 + i] = -1;
            }
    }
    // The CU being reconstructed; its own area is inter.
    void Cu(int x, int y, int log2Size, int partMode)
    {
        cu.x0 = x;
        cu.y0 = y;
        cu.log2CbSize = uint8_t(log2Size);
        cu.PartMode = partMode;
        cu.CuPredMode = kHevcModeInter;
        for (int j = y / 4; j < (y + (1 << log2Size)) / 4; ++j)
            for (int i = x / 4; i < (x + (1 << log2Size)) / 4; ++i)
                dec->stMaps.piIntraMode[j * 16 + i] = -1;
    }
    HevcPbContext Pb(int x, int y, int w, int hgt, int partIdx) const { return {&ctu, &cu, x, y, w, hgt, partIdx}; }
};

bool Same(const HevcPuMotion &a, const HevcPuMotion &b)
{
    return a.predFlag[0] == b.predFlag[0] && a.predFlag[1] == b.predFlag[1] && a.refIdx[0] == b.refIdx[0] &&
           a.refIdx[1] == b.refIdx[1] && a.Mv[0] == b.Mv[0] && a.Mv[1] == b.Mv[1];
}

// An 8x8 CU at (16, 16) split into two 4x8 PUs, a 16x16 PU left of it and
// one above.
struct TwoPus : MotionScene {
    const HevcPuMotion left = Uni(0, 12, -4), above = Uni(1, -8, 20);
    TwoPus()
    {
        Place(0, 16, 16, 16, left);
        Place(16, 0, 16, 16, above);
        Cu(16, 16, 3, kHevcPartNx2N);
    }
};

TEST(MergeCandidates, ParallelMergeLevelAboveFourGivesBothPusOfAnEightByEightCuTheCusCandidates)
{
    TwoPus s;
    // 4x4 merge regions: the second PU may not take A1 (the first PU), so
    // its first candidate is the block above it.
    EXPECT_TRUE(Same(HevcMergeMode(s.dec, s.Pb(16, 16, 4, 8, 0), 0), s.left));
    EXPECT_TRUE(Same(HevcMergeMode(s.dec, s.Pb(20, 16, 4, 8, 1), 0), s.above));
    // 8x8 regions: both PUs take the candidates of the whole CU, left first.
    s.pps.log2_parallel_merge_level = 3;
    for (int part = 0; part < 2; ++part) {
        SCOPED_TRACE(part);
        EXPECT_TRUE(Same(HevcMergeMode(s.dec, s.Pb(16 + 4 * part, 16, 4, 8, part), 0), s.left));
        EXPECT_TRUE(Same(HevcMergeMode(s.dec, s.Pb(16 + 4 * part, 16, 4, 8, part), 1), s.above));
    }
}

TEST(MergeCandidates, NeighboursInsideTheMergeRegionAreNotCandidates)
{
    // A 16x16 CU at (16, 16) with 16x16 regions: the left and above
    // neighbours lie in other regions, the zero candidates follow them.
    TwoPus s;
    s.Cu(16, 16, 4, kHevcPart2Nx2N);
    s.pps.log2_parallel_merge_level = 4;
    EXPECT_TRUE(Same(HevcMergeMode(s.dec, s.Pb(16, 16, 16, 16, 0), 0), s.left));
    // 32x32 regions put both neighbours in the CU's region: only zero
    // candidates remain, refIdx counting up.
    s.pps.log2_parallel_merge_level = 5;
    EXPECT_TRUE(Same(HevcMergeMode(s.dec, s.Pb(16, 16, 16, 16, 0), 0), Uni(0, 0, 0)));
    EXPECT_TRUE(Same(HevcMergeMode(s.dec, s.Pb(16, 16, 16, 16, 0), 1), Uni(1, 0, 0)));
    EXPECT_TRUE(Same(HevcMergeMode(s.dec, s.Pb(16, 16, 16, 16, 0), 2), Uni(0, 0, 0)));
}

TEST(MergeCandidates, BiPredictiveCandidateOfAnEightByFourPuKeepsListZeroOnly)
{
    MotionScene s(6, kHevcSliceB);
    HevcPuMotion both = Bi(4, 4, -4, 8);
    both.refIdx[0] = 1;
    both.refIdx[1] = 0;
    s.Place(0, 16, 16, 16, both);
    s.Cu(16, 16, 3, kHevcPart2NxN);
    for (int part = 0; part < 2; ++part) {
        const HevcPuMotion m = HevcMergeMode(s.dec, s.Pb(16, 16 + 4 * part, 8, 4, part), 0);
        EXPECT_TRUE(Same(m, Uni(1, 4, 4))) << "part " << part;
    }
    s.Cu(16, 16, 4, kHevcPart2Nx2N);
    EXPECT_TRUE(Same(HevcMergeMode(s.dec, s.Pb(16, 16, 16, 16, 0), 0), both)) << "16x16 keeps both lists";
    // A candidate of list 1 alone stays as it is.
    HevcPuMotion list1{};
    list1.predFlag[1] = 1;
    list1.refIdx[0] = -1;
    list1.Mv[1] = {6, -6};
    s.Place(0, 16, 16, 16, list1);
    s.Cu(16, 16, 3, kHevcPart2NxN);
    EXPECT_TRUE(Same(HevcMergeMode(s.dec, s.Pb(16, 16, 8, 4, 0), 0), list1));
}

TEST(MergeCandidates, CombinedCandidatesJoinListZeroOfOneWithListOneOfAnother)
{
    // B slice: left uses list 0 (POC 4), above list 1 (POC 12), both with
    // the same vector; MaxNumMergeCand 5.
    MotionScene s(6, kHevcSliceB);
    HevcPuMotion above{};
    above.predFlag[1] = 1;
    above.refIdx[0] = -1;
    above.Mv[1] = {7, 7};
    s.Place(0, 16, 16, 16, Uni(0, 7, 7));
    s.Place(16, 0, 16, 16, above);
    s.Cu(16, 16, 3, kHevcPart2Nx2N);
    const HevcPbContext pb = s.Pb(16, 16, 8, 8, 0);
    HevcPuMotion joined = Bi(7, 7, 7, 7);
    EXPECT_TRUE(Same(HevcMergeCandidates(s.dec, pb, 2), joined)) << "other pictures, same vector: joined";
    // Then zero candidates of both lists (refIdx up to Min(2, 1) - 1).
    HevcPuMotion zero = Bi(0, 0, 0, 0);
    EXPECT_TRUE(Same(HevcMergeCandidates(s.dec, pb, 3), zero));
    // With list 1 on POC 4 as well, the pair names one picture with one
    // vector twice and is skipped.
    s.dec->stSliceHeader.astRefPicList[1][0] = {4, 0, 1};
    EXPECT_TRUE(Same(HevcMergeCandidates(s.dec, pb, 2), zero));
}

TEST(MergeCandidates, CombinedCandidatesFollowThePairOrder)
{
    // Four spatial candidates, only the last (A0) with list 1: the pairs
    // before (0, 3) all lack a list-1 partner, so the fifth candidate joins
    // list 0 of A1 with list 1 of A0.
    MotionScene s(6, kHevcSliceB);
    HevcPuMotion a0{};
    a0.predFlag[1] = 1;
    a0.refIdx[0] = -1;
    a0.Mv[1] = {-9, 2};
    s.Place(8, 16, 8, 8, Uni(0, 1, 1)); // A1
    s.Place(16, 8, 8, 8, Uni(1, 2, 2)); // B1
    s.Place(24, 8, 8, 8, Uni(0, 3, 3)); // B0
    s.Place(8, 24, 8, 8, a0);
    s.Cu(16, 16, 3, kHevcPart2Nx2N);
    const HevcPbContext pb = s.Pb(16, 16, 8, 8, 0);
    EXPECT_TRUE(Same(HevcMergeCandidates(s.dec, pb, 3), a0));
    HevcPuMotion joined = Bi(1, 1, -9, 2);
    EXPECT_TRUE(Same(HevcMergeCandidates(s.dec, pb, 4), joined));
}

TEST(PuMotion, AReferenceThatCannotBeUsedLeavesThePuWithoutThatList)
{
    // A damaged stream's reference index beyond the slice's list, or a slot
    // without samples: the list is dropped and nothing is read.
    MotionScene s;
    s.Cu(0, 0, 3, kHevcPart2Nx2N);
    HevcPuRecord pu{};
    pu.inter_pred_idc = kHevcPredL0;
    for (int refIdx : {5, 1}) {
        pu.ref_idx_l0 = refIdx;
        HevcPuMotionCompensate(s.dec, s.Pb(0, 0, 8, 8, 0), pu);
        const HevcPuMotion &m = HevcMotionAt(s.dec, 0, 0);
        EXPECT_EQ(m.predFlag[0], 0) << "refIdx " << refIdx;
        EXPECT_EQ(m.refIdx[0], -1) << "refIdx " << refIdx;
    }
}

TEST(PuMotion, AVectorFarOutsidePredictsAsTheClampedOneAndIsKeptWhole)
{
    // The scene's pictures get planes: the reference (slot 1) random
    // samples with their margins, the current one (slot 0) as written.
    MotionScene s;
    std::mt19937 rng(31);
    for (int i = 0; i < 2; ++i) {
        HevcPicture &p = s.dec->astPics[i];
        p.iYStride = 64 + 2 * kHevcPicMargin;
        p.iUVStride = p.iYStride / 2;
        p.pY = p.pYBase + kHevcPicMargin * p.iYStride + kHevcPicMargin;
        p.pU = p.pUBase + kHevcPicMargin / 2 * p.iUVStride + kHevcPicMargin / 2;
        p.pV = p.pVBase + kHevcPicMargin / 2 * p.iUVStride + kHevcPicMargin / 2;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                p.pY[y * p.iYStride + x] = uint8_t(rng());
                if (x < 32 && y < 32)
                    p.pU[y * p.iUVStride + x] = uint8_t(rng()), p.pV[y * p.iUVStride + x] = uint8_t(rng());
            }
        HevcPadPlane(0, p.pY, 64, 64, p.iYStride, kHevcPicMargin, kHevcPicMargin);
        HevcPadPlane(0, p.pU, 32, 32, p.iUVStride, kHevcPicMargin / 2, kHevcPicMargin / 2);
        HevcPadPlane(0, p.pV, 32, 32, p.iUVStride, kHevcPicMargin / 2, kHevcPicMargin / 2);
    }
    s.Cu(0, 0, 3, kHevcPart2Nx2N);
    HevcPuRecord pu{};
    pu.inter_pred_idc = kHevcPredL0;
    const HevcPicture &cur = s.dec->astPics[0];
    auto predict = [&](int16_t x, int16_t y) {
        // No neighbours and no temporal candidate: the vector is the difference.
        pu.MvdL0[0] = x;
        pu.MvdL0[1] = y;
        HevcPuMotionCompensate(s.dec, s.Pb(0, 0, 8, 8, 0), pu);
        EXPECT_EQ(HevcMotionAt(s.dec, 0, 0).Mv[0], (HevcMv{x, y})) << "the stored vector is the derived one";
        std::vector<uint8_t> block;
        for (int j = 0; j < 8; ++j)
            block.insert(block.end(), cur.pY + j * cur.iYStride, cur.pY + j * cur.iYStride + 8);
        for (int j = 0; j < 4; ++j) {
            block.insert(block.end(), cur.pU + j * cur.iUVStride, cur.pU + j * cur.iUVStride + 4);
            block.insert(block.end(), cur.pV + j * cur.iUVStride, cur.pV + j * cur.iUVStride + 4);
        }
        return block;
    };
    const auto far = predict(-32768, 32767);
    EXPECT_EQ(far, predict(-288, 288)) << "just past the bounds";
    EXPECT_EQ(far, predict(-284, 284)) << "at the bounds";
    EXPECT_NE(far, predict(-16, 16)) << "a block over the picture differs";
}

TEST(MergeCandidates, MoreThanFiveCandidatesOrAnIndexPastThemGiveNoMotion)
{
    TwoPus s;
    const HevcPbContext pb = s.Pb(16, 16, 4, 8, 0);
    EXPECT_TRUE(Same(HevcMergeCandidates(s.dec, pb, 4), Uni(0, 0, 0))) << "the fifth of five: a zero candidate";
    EXPECT_TRUE(Same(HevcMergeCandidates(s.dec, pb, 5), HevcNoMotion()));
    s.dec->stSliceHeader.MaxNumMergeCand = 6;
    EXPECT_TRUE(Same(HevcMergeCandidates(s.dec, pb, 0), HevcNoMotion()));
}

TEST(MvpCandidates, EqualSpatialCandidatesStillGiveTwoEntries)
{
    TwoPus s;
    s.Place(16, 0, 16, 16, Uni(0, 12, -4)); // above now equals left
    s.Cu(16, 16, 3, kHevcPart2Nx2N);
    const HevcPbContext pb = s.Pb(16, 16, 8, 8, 0);
    EXPECT_EQ(HevcMvpCandidates(s.dec, pb, 0, 0, 0), (HevcMv{12, -4}));
    EXPECT_EQ(HevcMvpCandidates(s.dec, pb, 0, 0, 1), (HevcMv{0, 0})) << "no temporal candidate: a zero vector";
}

TEST(MvpCandidates, NeighbourOfAnotherReferenceIsScaledByPocDistance)
{
    // The target is refIdx 1 (POC 0, distance 8); the left PU points at POC
    // 4 (distance 4): its vector doubles.
    MotionScene s;
    s.Place(8, 16, 8, 8, Uni(0, 12, -5));
    s.Cu(16, 16, 3, kHevcPart2Nx2N);
    EXPECT_EQ(HevcMvpCandidates(s.dec, s.Pb(16, 16, 8, 8, 0), 0, 1, 0), (HevcMv{24, -10}));
    EXPECT_EQ(HevcMvpCandidates(s.dec, s.Pb(16, 16, 8, 8, 0), 0, 0, 0), (HevcMv{12, -5}));
}

TEST(TemporalMv, BottomRightInTheCtbRowBelowFallsBackToTheCentre)
{
    // 16x16 CTBs; the collocated picture (list 0, refIdx 0: POC 4) has
    // distinct vectors in its 16x16 blocks (1, 0), (2, 0) and (2, 1), each
    // referring to POC 0 (the same distance as the current one to POC 4).
    MotionScene s(4);
    s.dec->stSliceHeader.slice_temporal_mvp_enabled_flag = 1;
    HevcPicture &col = s.dec->astPics[1];
    col.iPoc = 4;
    auto *field = reinterpret_cast<HevcColMotion *>(col.pMotion);
    memset(field, 0, 16 * sizeof(HevcColMotion));
    auto set = [&](int bx, int by, int16_t v) {
        HevcColMotion &r = field[by * 4 + bx];
        r.predFlag[0] = 1;
        r.Mv[0] = {v, v};
        r.astRef[0].iPoc = 0;
    };
    set(1, 0, 10);
    set(2, 0, 20);
    set(2, 1, 30);
    HevcMv mv{};
    ASSERT_TRUE(HevcTemporalMv(s.dec, s.Pb(16, 0, 16, 8, 0), 0, 0, &mv));
    EXPECT_EQ(mv, (HevcMv{20, 20})) << "bottom-right (32, 8) in the same CTB row";
    ASSERT_TRUE(HevcTemporalMv(s.dec, s.Pb(16, 0, 16, 16, 0), 0, 0, &mv));
    EXPECT_EQ(mv, (HevcMv{10, 10})) << "bottom-right (32, 16) in the next row: the centre (24, 8)";
    // An intra block at the bottom-right falls back as well; a target of
    // another distance scales the vector.
    field[2].predFlag[0] = 0;
    ASSERT_TRUE(HevcTemporalMv(s.dec, s.Pb(16, 0, 16, 8, 0), 0, 1, &mv));
    EXPECT_EQ(mv, (HevcMv{20, 20})) << "distance 8 against 4";
    s.dec->stSliceHeader.slice_temporal_mvp_enabled_flag = 0;
    EXPECT_FALSE(HevcTemporalMv(s.dec, s.Pb(16, 0, 16, 8, 0), 0, 0, &mv));
}

TEST(TemporalMv, ACollocatedBlockWithBothListsGivesTheListThatPocOrderChooses)
{
    // The collocated block uses list 0 (vector 10, POC 0) and list 1
    // (vector 40, POC 16: distance -12 against the target's 4, scaled).
    MotionScene s(4);
    HevcSliceHeader &sh = s.dec->stSliceHeader;
    sh.slice_temporal_mvp_enabled_flag = 1;
    sh.collocated_from_l0_flag = 1;
    HevcPicture &col = s.dec->astPics[1];
    col.iPoc = 4;
    auto *field = reinterpret_cast<HevcColMotion *>(col.pMotion);
    memset(field, 0, 16 * sizeof(HevcColMotion));
    HevcColMotion &r = field[0];
    r.predFlag[0] = r.predFlag[1] = 1;
    r.Mv[0] = {10, 10};
    r.Mv[1] = {40, 40};
    r.astRef[0].iPoc = 0;
    r.astRef[1].iPoc = 16;
    // A P slice looks at list 0 only, whatever list 1 of an earlier slice held.
    sh.astRefPicList[1][0] = {12, 0, 3};
    HevcMv mv{};
    ASSERT_TRUE(HevcTemporalMv(s.dec, s.Pb(0, 0, 8, 8, 0), 0, 0, &mv));
    EXPECT_EQ(mv, (HevcMv{10, 10})) << "no later reference: list X";
    // A B slice with a later reference takes the list collocated_from_l0_flag names.
    sh.slice_type = kHevcSliceB;
    ASSERT_TRUE(HevcTemporalMv(s.dec, s.Pb(0, 0, 8, 8, 0), 0, 0, &mv));
    EXPECT_EQ(mv, (HevcMv{-13, -13})) << "list 1: 40 scaled by 4 / -12";
    sh.collocated_from_l0_flag = 0;
    sh.astRefPicList[1][0] = {4, 0, 1};
    sh.astRefPicList[1][1] = {12, 0, 3};
    sh.num_ref_idx_l1_active = 2;
    ASSERT_TRUE(HevcTemporalMv(s.dec, s.Pb(0, 0, 8, 8, 0), 0, 0, &mv));
    EXPECT_EQ(mv, (HevcMv{10, 10})) << "list 0 when collocated_from_l0_flag is 0";
    // A long-term target against a short-term collocated reference: none.
    sh.astRefPicList[0][0].bLongTerm = 1;
    EXPECT_FALSE(HevcTemporalMv(s.dec, s.Pb(0, 0, 8, 8, 0), 0, 0, &mv));
}

} // namespace

namespace {

TEST(PuMotionStore, AStaleIndexBeyondTheRowStaysInsideIt)
{
    // A map entry left by a wider picture of a damaged stream.
    MotionScene s;
    HevcInterState &st = *s.dec->pstInter;
    s.Place(0, 0, 8, 8, Uni(0, 3, 3));
    st.piPuIndex[0] = st.iRowCapacity + 5000;
    const ptrdiff_t at = &HevcMotionAt(s.dec, 0, 0) - st.pstPu;
    EXPECT_GE(at, 0);
    EXPECT_LT(at, st.iRowCapacity);
    st.piPuIndex[0] = 0;
    EXPECT_EQ(HevcMotionAt(s.dec, 0, 0).Mv[0], (HevcMv{3, 3}));
}

} // namespace

} // namespace motion_test
