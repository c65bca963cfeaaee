// Intra luma modes from the most probable modes, the QP predictor and the
// chroma QPs, on a hand-made picture of two 64x64 CTBs.
#include "hevc_harness.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_syntax.h"

#include <gtest/gtest.h>

#include <cstring>

namespace coding_unit_test {

using namespace hevctest;

namespace {

struct TwoCtbPicture {
    Harness h;
    HevcDecoder *dec;
    HevcCtuState *ctu;
    TwoCtbPicture()
    {
        dec = static_cast<HevcDecoder *>(h.Create(128, 128, 2));
        dec->pCurSPS = HevcSpsSlot(dec, 0);
        dec->pCurPPS = HevcPpsSlot(dec, 0);
        HevcPicGeometry &g = dec->stPicGeom;
        g.iPicWidth = 128;
        g.iPicHeight = 64;
        g.iWidthIn4 = 32;
        g.iHeightIn4 = 16;
        g.iWidthInMinCbs = 16;
        g.iPicWidthInCtbsY = 2;
        memset(dec->stMaps.piIntraMode, -1, 32 * 16);
        ctu = dec->pstCtu;
        ctu->iCtbLog2Size = 6;
        ctu->iCtbSize = 64;
        ctu->iLog2MinCbSize = 3;
        ctu->iX = 64; // the second CTB
        ctu->iY = 0;
    }
    void SetMode(int32_t x, int32_t y, int mode) { dec->stMaps.piIntraMode[(y / 4) * 32 + x / 4] = int8_t(mode); }
    void SetQp(int32_t x, int32_t y, int qp) { dec->stMaps.piQpY[(y / 8) * 16 + x / 8] = int8_t(qp); }
};

} // namespace

TEST(CodingUnit, IntraLumaModeFollowsTheMostProbableModes)
{
    struct Case {
        int left, above; // modes in the map left of and above the PB (-1 not intra)
        bool leftCtbAvailable;
        int32_t yPb; // 16: above inside the CTB; 0: above in the CTB row above
        int flag, idx, expected;
    };
    const Case cases[] = {
        {0, 0, true, 16, 1, 0, 0},      {0, 0, true, 16, 1, 1, 1},      {0, 0, true, 16, 1, 2, 26},
        {10, 10, true, 16, 1, 1, 9},    {10, 10, true, 16, 1, 2, 11},   {2, 2, true, 16, 1, 1, 33},
        {2, 2, true, 16, 1, 2, 3},      {34, 34, true, 16, 1, 1, 33},   {34, 34, true, 16, 1, 2, 3},
        {26, 10, true, 16, 1, 2, 0},    {0, 26, true, 16, 1, 2, 1},     {0, 1, true, 16, 1, 2, 26},
        {0, 1, true, 16, 0, 0, 2},      {0, 1, true, 16, 0, 23, 25},    {0, 1, true, 16, 0, 24, 27},
        {0, 1, true, 16, 0, 31, 34},    {26, 26, false, 16, 1, 0, 1},   {26, 26, false, 16, 1, 2, 0},
        {-1, 26, true, 16, 1, 0, 1},    {10, 26, true, 0, 1, 1, 1},     {10, 26, true, 0, 1, 2, 0},
        {10, 20, true, 16, 0, 0, 1},    {10, 20, true, 16, 0, 8, 9},    {10, 20, true, 16, 0, 9, 11},
    };
    for (const Case &c : cases) {
        TwoCtbPicture pic;
        pic.ctu->aAvail[kHevcAvailLeft] = c.leftCtbAvailable;
        pic.SetMode(63, c.yPb, c.left);
        if (c.yPb > 0)
            pic.SetMode(64, c.yPb - 1, c.above);
        const int mode = HevcIntraLumaModeFromMpm(pic.dec, pic.ctu, 64, c.yPb, 8, c.flag, c.idx);
        EXPECT_EQ(mode, c.expected) << "left " << c.left << " above " << c.above << " flag " << c.flag << " idx "
                                    << c.idx;
        // The 8x8 PB is marked in the map, and nothing around it.
        for (int32_t y = c.yPb; y < c.yPb + 8; y += 4)
            for (int32_t x = 64; x < 72; x += 4)
                EXPECT_EQ(pic.dec->stMaps.piIntraMode[(y / 4) * 32 + x / 4], mode);
        EXPECT_EQ(pic.dec->stMaps.piIntraMode[(c.yPb / 4) * 32 + 72 / 4], -1);
    }
}

TEST(CodingUnit, QpPredictionTakesNeighboursInsideTheCtbElseThePreviousQp)
{
    TwoCtbPicture pic;
    HevcCabacState *s = pic.dec->pstCabac;
    pic.dec->stSliceHeader.SliceQpY = 30;
    // The first group of a slice predicts from the slice QP and clears the flag.
    s->bFirstQg = 1;
    s->iQpY = 40;
    pic.SetQp(56, 0, 10); // left CTB: never read
    EXPECT_EQ(HevcQpPredict(pic.dec, pic.ctu, 64, 0), 30);
    EXPECT_EQ(s->bFirstQg, 0);
    // Later groups take the last CU's QP where a neighbour is outside the CTB.
    EXPECT_EQ(HevcQpPredict(pic.dec, pic.ctu, 64, 0), 40);
    pic.SetQp(72, 0, 20);
    EXPECT_EQ(HevcQpPredict(pic.dec, pic.ctu, 80, 0), (20 + 40 + 1) >> 1);
    pic.SetQp(72, 16, 21);
    pic.SetQp(80, 8, 24);
    EXPECT_EQ(HevcQpPredict(pic.dec, pic.ctu, 80, 16), (21 + 24 + 1) >> 1);
    pic.SetQp(64, 8, 22);
    EXPECT_EQ(HevcQpPredict(pic.dec, pic.ctu, 64, 16), (40 + 22 + 1) >> 1);
}

TEST(CodingUnit, ChromaQpFollowsTheStandardsTable)
{
    TwoCtbPicture pic;
    HevcPps *pps = pic.dec->pCurPPS;
    pic.dec->pCurSPS->iQpBdOffset = 0;
    const int kTable[14] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37};
    for (int qp = 0; qp <= 51; ++qp) {
        HevcCuRecord cu{};
        pps->pps_cb_qp_offset = 0;
        pps->pps_cr_qp_offset = 0;
        HevcChromaQp(pic.dec, &cu, qp);
        const int expected = qp < 30 ? qp : qp > 43 ? qp - 6 : kTable[qp - 30];
        EXPECT_EQ(cu.QpPrimeY, qp);
        EXPECT_EQ(cu.QpY, qp);
        EXPECT_EQ(cu.QpPrimeCb, expected) << qp;
        EXPECT_EQ(cu.QpPrimeCr, expected) << qp;
    }
    // Offsets clip the index to 0..57 first.
    HevcCuRecord cu{};
    pps->pps_cb_qp_offset = 12;
    pps->pps_cr_qp_offset = -12;
    pic.dec->stSliceHeader.slice_cb_qp_offset = 0;
    pic.dec->stSliceHeader.slice_cr_qp_offset = -5;
    HevcChromaQp(pic.dec, &cu, 51);
    EXPECT_EQ(cu.QpPrimeCb, 57 - 6);
    EXPECT_EQ(cu.QpPrimeCr, 33); // index 51 - 17 = 34
    HevcChromaQp(pic.dec, &cu, 3);
    EXPECT_EQ(cu.QpPrimeCb, 15);
    EXPECT_EQ(cu.QpPrimeCr, 0);
}

} // namespace coding_unit_test
