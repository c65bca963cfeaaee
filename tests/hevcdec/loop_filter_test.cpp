// The in-loop filter step on hand-made pictures of 16x16 CTBs: where the
// strengths of a CTU's blocks fall, which QP, offsets and CTB a filtered
// edge takes, what waits for the next CTU, and sample adaptive offset over
// a whole picture against the standard's rule for every sample.
#include "hevc_harness.h"
#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_deblock.h"
#include "hevcdec/hevc_deblock_kernels.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_motion.h"
#include "hevcdec/hevc_sao.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace loop_filter_test {

using namespace hevctest;

namespace {

// A W x H picture (luma) of CTBs of 16 in one slice, raster scan, minimum
// CB 8, every map filled for it.
struct FilterPicture {
    Harness h;
    HevcDecoder *dec;
    HevcCtuState *ctu;
    int32_t w, hgt, ctbsX, ctbsY;

    // tileColumn > 0: two tile columns, the second from that CTB column.
    FilterPicture(int32_t width, int32_t height, int32_t tileColumn = 0) : w(width), hgt(height)
    {
        dec = static_cast<HevcDecoder *>(h.Create(128, 128, 2));
        dec->pCurSPS = HevcSpsSlot(dec, 0);
        dec->pCurPPS = HevcPpsSlot(dec, 0);
        HevcSps *sps = dec->pCurSPS;
        sps->CtbLog2SizeY = 4;
        sps->log2_min_luma_coding_block_size = 3;
        sps->sample_adaptive_offset_enabled_flag = 1;
        ctbsX = (width + 15) / 16;
        ctbsY = (height + 15) / 16;
        HevcPicGeometry &g = dec->stPicGeom;
        g.iPicWidth = width;
        g.iPicHeight = height;
        g.iWidthIn4 = width / 4;
        g.iHeightIn4 = height / 4;
        g.iWidthIn8 = width / 8;
        g.iHeightIn8 = height / 8;
        g.iWidthInMinCbs = width / 8;
        g.iHeightInMinCbs = height / 8;
        g.iPicWidthInCtbsY = ctbsX;
        g.iPicHeightInCtbsY = ctbsY;
        g.iPicSizeInCtbsY = ctbsX * ctbsY;
        HevcTileTables *t = dec->pCurPPS->pstTiles;
        dec->pCurPPS->tiles_enabled_flag = tileColumn > 0;
        const int32_t bounds[3] = {0, tileColumn > 0 ? tileColumn : ctbsX, ctbsX};
        int32_t ts = 0;
        for (int tile = 0; tile < (tileColumn > 0 ? 2 : 1); ++tile)
            for (int32_t y = 0; y < ctbsY; ++y)
                for (int32_t x = bounds[tile]; x < bounds[tile + 1]; ++x) {
                    t->piCtbAddrRsToTs[y * ctbsX + x] = ts;
                    t->piCtbAddrTsToRs[ts] = y * ctbsX + x;
                    t->piTileId[ts++] = tile;
                }
        for (int32_t i = 0; i < ctbsX * ctbsY; ++i) {
            dec->stMaps.piSliceAddrRs[i] = 0;
            dec->stMaps.pucLoopFilterAcrossSlices[i] = 1;
            dec->stMaps.paDeblockOffsets[i][0] = dec->stMaps.paDeblockOffsets[i][1] = 0;
        }
        memset(dec->stMaps.pucFilterBypass, 0, size_t(g.iWidthIn8 * g.iHeightIn8));
        memset(dec->stMaps.piIntraMode, -1, size_t(g.iWidthIn4 * g.iHeightIn4));
        memset(dec->stMaps.pucCodedLuma, 0, size_t(g.iWidthIn4 * g.iHeightIn4));
        HevcPicture &pic = dec->astPics[0];
        pic.iWidth = width;
        pic.iHeight = height;
        pic.iYStride = (width + 2 * kHevcPicMargin + 15) / 16 * 16;
        pic.iUVStride = pic.iYStride / 2;
        pic.pY = pic.pYBase + kHevcPicMargin * pic.iYStride + kHevcPicMargin;
        pic.pU = pic.pUBase + kHevcPicMargin / 2 * pic.iUVStride + kHevcPicMargin / 2;
        pic.pV = pic.pVBase + kHevcPicMargin / 2 * pic.iUVStride + kHevcPicMargin / 2;
        dec->pCurPic = &pic;
        dec->stSliceHeader.slice_loop_filter_across_slices_enabled_flag = 1;
        ctu = dec->pstCtu;
        ctu->iCtbLog2Size = 4;
        ctu->iCtbSize = 16;
        ctu->iLog2MinCbSize = 3;
        ctu->iCuCount = 0;
    }
    HevcCtuState *Place(int32_t x, int32_t y)
    {
        ctu->iX = x;
        ctu->iY = y;
        ctu->iCtbX = x / 16;
        ctu->iCtbY = y / 16;
        ctu->iCtbAddrRs = ctu->iCtbY * ctbsX + ctu->iCtbX;
        ctu->iCtbAddrTs = dec->pCurPPS->pstTiles->piCtbAddrRsToTs[ctu->iCtbAddrRs];
        memset(ctu->aAvail, 0, sizeof(ctu->aAvail));
        return ctu;
    }
    uint8_t *Plane(int c) const
    {
        const HevcPicture &p = *dec->pCurPic;
        return c == 0 ? p.pY : c == 1 ? p.pU : p.pV;
    }
    int32_t Stride(int c) const { return c ? dec->pCurPic->iUVStride : dec->pCurPic->iYStride; }
    uint8_t &At(int c, int32_t x, int32_t y) { return Plane(c)[y * Stride(c) + x]; }
    // The picture's three planes, packed.
    std::vector<uint8_t> Samples()
    {
        std::vector<uint8_t> out;
        for (int c = 0; c < 3; ++c) {
            const int s = c ? 1 : 0;
            for (int32_t y = 0; y < hgt >> s; ++y)
                out.insert(out.end(), &At(c, 0, y), &At(c, 0, y) + (w >> s));
        }
        return out;
    }
    void SetQp(int32_t x, int32_t y, int32_t qp) { dec->stMaps.piQpY[(y / 8) * (w / 8) + x / 8] = int8_t(qp); }
    void AddCu(int32_t x, int32_t y, int log2Size, int predMode, std::vector<std::array<int32_t, 3>> tus)
    {
        HevcCuRecord &cu = ctu->astCu[ctu->iCuCount++];
        cu = HevcCuRecord{};
        cu.x0 = x;
        cu.y0 = y;
        cu.log2CbSize = uint8_t(log2Size);
        cu.rqt_root_cbf = 1;
        cu.CuPredMode = predMode;
        cu.PartMode = kHevcPart2Nx2N;
        cu.iFirstTu = ctu->iTuCount;
        cu.iTuCount = int32_t(tus.size());
        for (const auto &t : tus) {
            HevcTuRecord &tu = ctu->astTu[ctu->iTuCount++];
            tu = HevcTuRecord{};
            tu.x0 = t[0];
            tu.y0 = t[1];
            tu.log2TrafoSize = uint8_t(t[2]);
        }
        const int n = 1 << log2Size;
        if (predMode == kHevcModeIntra)
            for (int32_t j = y; j < y + n; j += 4)
                for (int32_t i = x; i < x + n; i += 4)
                    dec->stMaps.piIntraMode[(j / 4) * (w / 4) + i / 4] = 1;
    }
};

// The first sample where two pictures differ, or "".
std::string FirstDiff(FilterPicture &a, FilterPicture &b)
{
    for (int c = 0; c < 3; ++c) {
        const int s = c ? 1 : 0;
        for (int32_t y = 0; y < a.hgt >> s; ++y)
            for (int32_t x = 0; x < a.w >> s; ++x)
                if (a.At(c, x, y) != b.At(c, x, y))
                    return "plane " + std::to_string(c) + " x " + std::to_string(x) + " y " + std::to_string(y) +
                           ": " + std::to_string(a.At(c, x, y)) + " vs " + std::to_string(b.At(c, x, y));
    }
    return "";
}

// Where the strengths of a 16x16 CTU's arrays are non-zero, as "V x,y" and
// "H x,y" (luma offsets inside the CTU) with the value.
std::vector<std::string> NonZero(const uint8_t *bsV, const uint8_t *bsH)
{
    std::vector<std::string> out;
    for (int i = 0; i < 16; ++i)
        if (bsV[i])
            out.push_back("V " + std::to_string(i / 4 * 4) + "," + std::to_string(i % 4 * 4) + "=" +
                          std::to_string(bsV[i]));
    for (int i = 0; i < 16; ++i)
        if (bsH[i])
            out.push_back("H " + std::to_string(i % 4 * 4) + "," + std::to_string(i / 4 * 4) + "=" +
                          std::to_string(bsH[i]));
    return out;
}

TEST(DeblockStrengths, An8x8CuOfFour4x4TusHasNoEdgesOnTheFourGrid)
{
    FilterPicture p(48, 32);
    HevcCtuState *ctu = p.Place(16, 16);
    // CU at (16,16) split into four 4x4 TUs, three more 8x8 CUs of one TU.
    p.AddCu(16, 16, 3, kHevcModeIntra, {{16, 16, 2}, {20, 16, 2}, {16, 20, 2}, {20, 20, 2}});
    p.AddCu(24, 16, 3, kHevcModeIntra, {{24, 16, 3}});
    p.AddCu(16, 24, 3, kHevcModeIntra, {{16, 24, 3}});
    p.AddCu(24, 24, 3, kHevcModeIntra, {{24, 24, 3}});
    uint8_t bsV[kHevcBsPerCtu] = {}, bsH[kHevcBsPerCtu] = {};
    HevcDeblockBs(p.dec, ctu, bsV, bsH);
    const std::vector<std::string> want = {"V 0,0=2", "V 0,4=2", "V 0,8=2", "V 0,12=2", "V 8,0=2", "V 8,4=2",
                                           "V 8,8=2", "V 8,12=2", "H 0,0=2", "H 4,0=2", "H 8,0=2", "H 12,0=2",
                                           "H 0,8=2", "H 4,8=2", "H 8,8=2", "H 12,8=2"};
    EXPECT_EQ(NonZero(bsV, bsH), want);
}

TEST(DeblockStrengths, CodedLumaGivesOneBetweenInterBlocksAndClosedCtbEdgesNone)
{
    struct Case {
        const char *what;
        uint8_t leftOtherSlice, leftOtherTile;
        int acrossSlices, acrossTiles;
        bool leftEdge;
    };
    const Case cases[] = {
        {"same slice and tile", 0, 0, 0, 0, true},
        {"other slice, filtering across", 1, 0, 1, 0, true},
        {"other slice, not across", 1, 0, 0, 1, false},
        {"other tile, filtering across", 0, 1, 0, 1, true},
        {"other tile, not across", 0, 1, 1, 0, false},
    };
    for (const Case &c : cases) {
        FilterPicture p(48, 32);
        HevcCtuState *ctu = p.Place(16, 0);
        ctu->aAvail[kHevcLeftOtherSlice] = c.leftOtherSlice;
        ctu->aAvail[kHevcLeftOtherTile] = c.leftOtherTile;
        p.dec->stSliceHeader.slice_loop_filter_across_slices_enabled_flag = c.acrossSlices;
        p.dec->pCurPPS->loop_filter_across_tiles_enabled_flag = c.acrossTiles;
        // An inter CU of 16 with one TU whose luma is coded, next to an
        // inter block on the left.
        p.AddCu(16, 0, 4, kHevcModeInter, {{16, 0, 4}});
        for (int32_t y = 0; y < 16; y += 4)
            for (int32_t x = 16; x < 32; x += 4)
                p.dec->stMaps.pucCodedLuma[(y / 4) * 12 + x / 4] = 1;
        uint8_t bsV[kHevcBsPerCtu] = {}, bsH[kHevcBsPerCtu] = {};
        HevcDeblockBs(p.dec, ctu, bsV, bsH);
        std::vector<std::string> want;
        if (c.leftEdge)
            want = {"V 0,0=1", "V 0,4=1", "V 0,8=1", "V 0,12=1"};
        EXPECT_EQ(NonZero(bsV, bsH), want) << c.what;
    }
}

// Segments along an edge between the same two prediction units share one
// motion test; a segment whose P or Q unit changes takes its own.
TEST(DeblockStrengths, EachPairOfPredictionUnitsAlongAnEdgeTakesItsOwnMotionTest)
{
    struct Unit {
        int32_t x, y, w, h;
        int16_t mvX;
    };
    struct Case {
        const char *what;
        std::vector<Unit> units; // left of the CU at (16, 0), then its own
        int partMode;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"one unit left, the CU split 2NxN, its lower unit moved",
         {{0, 0, 16, 16, 0}, {16, 0, 16, 8, 0}, {16, 8, 16, 8, 4}},
         kHevcPart2NxN,
         {"V 0,8=1", "V 0,12=1", "H 0,8=1", "H 4,8=1", "H 8,8=1", "H 12,8=1"}},
        {"two units left, the upper one moved, the CU one unit",
         {{0, 0, 16, 8, 0}, {0, 8, 16, 8, 4}, {16, 0, 16, 16, 4}},
         kHevcPart2Nx2N,
         {"V 0,0=1", "V 0,4=1"}},
    };
    for (const Case &c : cases) {
        FilterPicture p(48, 32);
        HevcInterPictureStart(p.dec);
        HevcInterState &s = *p.dec->pstInter;
        const int32_t width4 = p.dec->stPicGeom.iWidthIn4;
        for (const Unit &u : c.units) {
            int32_t index = -1;
            HevcPuMotion *m = HevcNewPuRecord(&s, u.x / 16, u.y / 16, &index);
            ASSERT_NE(m, nullptr);
            *m = HevcPuMotion{};
            m->predFlag[0] = 1;
            m->uiRefSlot[0] = 1;
            m->Mv[0] = HevcMv{u.mvX, 0};
            for (int32_t j = u.y / 4; j < (u.y + u.h) / 4; ++j)
                for (int32_t i = u.x / 4; i < (u.x + u.w) / 4; ++i)
                    s.piPuIndex[j * width4 + i] = index;
        }
        HevcCtuState *ctu = p.Place(16, 0);
        p.AddCu(16, 0, 4, kHevcModeInter, {});
        ctu->astCu[0].PartMode = c.partMode;
        uint8_t bsV[kHevcBsPerCtu] = {}, bsH[kHevcBsPerCtu] = {};
        HevcDeblockBs(p.dec, ctu, bsV, bsH);
        EXPECT_EQ(NonZero(bsV, bsH), c.want) << c.what;
    }
}

TEST(DeblockStrengths, NoneInASliceWithDeblockingDisabled)
{
    FilterPicture p(48, 32);
    HevcCtuState *ctu = p.Place(16, 16);
    p.AddCu(16, 16, 4, kHevcModeIntra, {{16, 16, 4}});
    p.dec->stSliceHeader.slice_deblocking_filter_disabled_flag = 1;
    uint8_t bsV[kHevcBsPerCtu] = {}, bsH[kHevcBsPerCtu] = {};
    HevcDeblockBs(p.dec, ctu, bsV, bsH);
    EXPECT_TRUE(NonZero(bsV, bsH).empty());
}

// Steps of 20 every 8 luma (4 chroma) samples across columns, constant down
// each column (so that only vertical edges can change them), or the same
// turned by a quarter.
void Steps(FilterPicture &p, bool acrossColumns)
{
    for (int c = 0; c < 3; ++c) {
        const int s = c ? 1 : 0, step = c ? 4 : 8;
        for (int32_t y = 0; y < p.hgt >> s; ++y)
            for (int32_t x = 0; x < p.w >> s; ++x)
                p.At(c, x, y) = uint8_t(60 + 20 * (((acrossColumns ? x : y) / step) % 2) + 5 * c);
    }
}

void ColumnSteps(FilterPicture &p)
{
    Steps(p, true);
}

void RowSteps(FilterPicture &p)
{
    Steps(p, false);
}

TEST(DeblockCtu, VerticalEdgesTakeTheQpOfBothSidesAcrossTheCtbBorder)
{
    // QP 30 in the left CTB, 37 in this one: the CTB edge at x = 16 has
    // QpL 34 (beta 30, tC 4 at bS 2, 3 at bS 1), the inner edge at 24 QpL 37
    // (beta 36, tC 5). Chroma at bS 2 only and only at x = 16 (the 16 grid):
    // Cb qPi 34 + 3 -> QpC 34, tC 4; Cr qPi 34 - 3 -> 31 -> QpC 30, tC 3.
    for (int bs : {1, 2}) {
        FilterPicture p(48, 32);
        p.dec->pCurPPS->pps_cb_qp_offset = 3;
        p.dec->pCurPPS->pps_cr_qp_offset = -3;
        p.dec->stMaps.paDeblockOffsets[0][0] = 12; // the left CTB's, unused here
        p.dec->stMaps.paDeblockOffsets[0][1] = 12;
        for (int32_t y = 0; y < 32; y += 8)
            for (int32_t x = 0; x < 48; x += 8)
                p.SetQp(x, y, x < 16 ? 30 : 37);
        ColumnSteps(p);
        FilterPicture want(48, 32);
        ColumnSteps(want);
        auto luma = [&](int32_t x, int beta, int tc) {
            const int32_t b[2] = {beta, beta}, t[2] = {tc, tc};
            for (int32_t y = 0; y < 16; y += 8)
                HevcDeblockLumaV(&want.At(0, x, y), want.Stride(0), b, t, nullptr, nullptr);
        };
        luma(16, 30, bs == 2 ? 4 : 3);
        luma(24, 36, bs == 2 ? 5 : 4);
        if (bs == 2) {
            const int32_t cb[2] = {4, 4}, cr[2] = {3, 3};
            HevcDeblockChromaV(&want.At(1, 8, 0), want.Stride(1), cb, nullptr, nullptr);
            HevcDeblockChromaV(&want.At(2, 8, 0), want.Stride(2), cr, nullptr, nullptr);
        }
        uint8_t bsV[kHevcBsPerCtu] = {}, bsH[kHevcBsPerCtu] = {};
        for (int i = 0; i < 4; ++i)
            bsV[i] = bsV[8 + i] = uint8_t(bs);
        HevcCtuState *ctu = p.Place(16, 0);
        HevcDeblockCtu(p.dec, ctu, 16, 0, bsV, bsH);
        EXPECT_EQ(FirstDiff(p, want), "") << "bS " << bs;
        EXPECT_EQ(p.At(1, 7, 0) != 85, bs == 2) << "chroma at x = 16 filtered at bS 2 only, bS " << bs;
    }
}

TEST(DeblockCtu, HorizontalEdgesWaitEightColumnsForTheNextCtu)
{
    // The CTU at (0, 16) filters the CTB-top edge at y = 16 over columns
    // 0..7 only; the next CTU filters columns 8..15 with the strengths left
    // in the carry-over store and the offsets of the CTB holding them, then
    // its own columns up to 8 short of its end; the CTU in the last column
    // goes to the picture's edge.
    FilterPicture p(48, 32);
    RowSteps(p);
    FilterPicture want(48, 32);
    RowSteps(want);
    for (int32_t y = 0; y < 32; y += 8)
        for (int32_t x = 0; x < 48; x += 8)
            p.SetQp(x, y, y < 16 ? 33 : 35); // QpL 34 at y = 16, 35 at y = 24
    p.dec->stMaps.paDeblockOffsets[3][1] = 2; // CTB (0, 1): tC offset 2
    uint8_t bsV[kHevcBsPerCtu] = {}, bsH[kHevcBsPerCtu] = {};
    for (int i = 0; i < 4; ++i)
        bsH[i] = 2; // edge y = 16 over the whole CTU
    auto lumaH = [&](int32_t x, int32_t y, int beta, int tc) {
        const int32_t b[2] = {beta, beta}, t[2] = {tc, tc};
        HevcDeblockLumaH(&want.At(0, x, y), want.Stride(0), b, t, nullptr, nullptr);
    };
    HevcCtuState *ctu = p.Place(0, 16);
    HevcDeblockCtu(p.dec, ctu, 0, 16, bsV, bsH);
    lumaH(0, 16, 30, kHevcTcTable[34 + 2 + 2]);
    // Chroma unit from -8: only its right half, columns 0..7, chroma 0..3.
    const int32_t tcC[2] = {0, kHevcTcTable[HevcChromaQp(34) + 2 + 2]};
    HevcDeblockChromaH(&want.At(1, -4, 8), want.Stride(1), tcC, nullptr, nullptr);
    HevcDeblockChromaH(&want.At(2, -4, 8), want.Stride(2), tcC, nullptr, nullptr);
    EXPECT_EQ(FirstDiff(p, want), "") << "first CTU";

    memset(bsH, 0, sizeof(bsH));
    bsH[0] = 2; // the next CTU's top edge: 2 over columns 16..19, 1 over 28..31
    bsH[3] = 1;
    ctu = p.Place(16, 16);
    HevcDeblockCtu(p.dec, ctu, 16, 16, bsV, bsH);
    lumaH(8, 16, 30, kHevcTcTable[34 + 2 + 2]); // carried over, left CTB's offsets
    {
        const int32_t b[2] = {30, 30}, t[2] = {kHevcTcTable[36], 0};
        HevcDeblockLumaH(&want.At(0, 16, 16), want.Stride(0), b, t, nullptr, nullptr);
    }
    const int32_t tcC2[2] = {kHevcTcTable[HevcChromaQp(34) + 2 + 2], kHevcTcTable[HevcChromaQp(34) + 2]};
    HevcDeblockChromaH(&want.At(1, 4, 8), want.Stride(1), tcC2, nullptr, nullptr);
    HevcDeblockChromaH(&want.At(2, 4, 8), want.Stride(2), tcC2, nullptr, nullptr);
    EXPECT_EQ(FirstDiff(p, want), "") << "second CTU";

    // The last column: the deferred columns (bS 1 reaches no chroma) and
    // its own up to x = 48.
    for (int i = 0; i < 4; ++i)
        bsH[i] = 2;
    ctu = p.Place(32, 16);
    HevcDeblockCtu(p.dec, ctu, 32, 16, bsV, bsH);
    {
        const int32_t b[2] = {30, 30}, t[2] = {0, kHevcTcTable[34]}; // carried bS 1
        HevcDeblockLumaH(&want.At(0, 24, 16), want.Stride(0), b, t, nullptr, nullptr);
    }
    lumaH(32, 16, 30, kHevcTcTable[36]);
    lumaH(40, 16, 30, kHevcTcTable[36]);
    const int32_t tcC3[2] = {0, kHevcTcTable[HevcChromaQp(34) + 2]};
    const int32_t tcC4[2] = {kHevcTcTable[HevcChromaQp(34) + 2], kHevcTcTable[HevcChromaQp(34) + 2]};
    for (int c = 1; c < 3; ++c) {
        HevcDeblockChromaH(&want.At(c, 12, 8), want.Stride(c), tcC3, nullptr, nullptr);
        HevcDeblockChromaH(&want.At(c, 20, 8), want.Stride(c), tcC4, nullptr, nullptr);
    }
    EXPECT_EQ(FirstDiff(p, want), "") << "last CTU";
}

TEST(DeblockCtu, BypassBlocksKeepTheirSamples)
{
    // PCM with pcm_loop_filter_disabled_flag on the P side, transquant
    // bypass on the Q side of another edge: only the other side changes.
    for (int kind = 0; kind < 2; ++kind) {
        FilterPicture p(48, 32);
        ColumnSteps(p);
        FilterPicture want(48, 32);
        ColumnSteps(want);
        HevcSps *sps = p.dec->pCurSPS;
        sps->pcm_enabled_flag = kind == 0;
        sps->pcm_loop_filter_disabled_flag = kind == 0;
        p.dec->pCurPPS->transquant_bypass_enabled_flag = kind == 1;
        for (int32_t y = 0; y < 32; y += 8)
            for (int32_t x = 0; x < 48; x += 8)
                p.SetQp(x, y, 37);
        // kind 0: the 8x8 block left of x = 16 is PCM; kind 1: the block
        // right of it is transquant bypass.
        p.dec->stMaps.pucFilterBypass[kind == 0 ? 1 : 2] = kind == 0 ? kHevcBypassPcm : kHevcBypassTransquant;
        uint8_t bsV[kHevcBsPerCtu] = {}, bsH[kHevcBsPerCtu] = {};
        bsV[0] = bsV[1] = 2;
        HevcDeblockCtu(p.dec, p.Place(16, 0), 16, 0, bsV, bsH);
        const int32_t b[2] = {36, 36}, t[2] = {5, 5};
        const uint8_t side[2] = {1, 1};
        HevcDeblockLumaV(&want.At(0, 16, 0), want.Stride(0), b, t, kind == 0 ? side : nullptr,
                         kind == 1 ? side : nullptr);
        const int32_t tc[2] = {kHevcTcTable[HevcChromaQp(37) + 2], 0};
        for (int c = 1; c < 3; ++c)
            HevcDeblockChromaV(&want.At(c, 8, 0), want.Stride(c), tc, kind == 0 ? side : nullptr,
                               kind == 1 ? side : nullptr);
        EXPECT_EQ(FirstDiff(p, want), "") << "kind " << kind;
        const int32_t keptX = kind == 0 ? 15 : 16;
        EXPECT_EQ(p.At(0, keptX, 3), kind == 0 ? 80 : 60) << "the bypass side changed";
        EXPECT_NE(p.At(0, kind == 0 ? 16 : 15, 3), kind == 0 ? 60 : 80) << "the other side not filtered";
    }
}

// SAO parameters of one CTB, drawn at random: types 0..2 per component
// (Cr with Cb's type and class), bands anywhere, offsets up to 7.
HevcSaoParams RandomSao(std::mt19937 &rng)
{
    HevcSaoParams p{};
    for (int c = 0; c < 3; ++c) {
        p.SaoTypeIdx[c] = int8_t(c == 2 ? p.SaoTypeIdx[1] : int(rng() % 3));
        p.SaoEoClass[c] = int8_t(c == 2 ? p.SaoEoClass[1] : int(rng() % 4));
        p.sao_band_position[c] = int8_t(rng() % 32);
        for (int k = 1; k < 5; ++k) {
            const int v = int(rng() % 8);
            p.SaoOffsetVal[c][k] = int8_t(p.SaoTypeIdx[c] == 2 ? (k < 3 ? v : -v) : (rng() % 2 ? v : -v));
        }
    }
    return p;
}

int Clip1(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

// The standard's SAO of every sample of a picture from its deblocked
// samples: unchanged in bypass blocks, where a neighbour lies outside the
// picture, or in another slice whose later CTB (in decoding order) does not
// filter across.
std::vector<uint8_t> OracleSao(FilterPicture &p, const std::vector<uint8_t> &deblocked,
                               const std::vector<HevcSaoParams> &params, bool pcmKept)
{
    std::vector<uint8_t> out = deblocked;
    const HevcPicMaps &m = p.dec->stMaps;
    size_t base = 0;
    static const int hPos[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
    static const int vPos[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};
    for (int c = 0; c < 3; ++c) {
        const int s = c ? 1 : 0, pw = p.w >> s, ph = p.hgt >> s;
        auto at = [&](int x, int y) { return int(deblocked[base + size_t(y * pw + x)]); };
        auto ctbOf = [&](int x, int y) { return ((y << s) / 16) * p.ctbsX + (x << s) / 16; };
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                const int ctb = ctbOf(x, y);
                const HevcSaoParams &sp = params[size_t(ctb)];
                const uint8_t bypass = m.pucFilterBypass[((y << s) / 8) * (p.w / 8) + (x << s) / 8];
                if (sp.SaoTypeIdx[c] == 0 || (bypass & kHevcBypassTransquant) || ((bypass & kHevcBypassPcm) && pcmKept))
                    continue;
                const int v = at(x, y);
                int offset = 0;
                if (sp.SaoTypeIdx[c] == 1) {
                    const int k = ((v >> 3) - sp.sao_band_position[c] + 32) % 32;
                    offset = k < 4 ? sp.SaoOffsetVal[c][k + 1] : 0;
                } else {
                    const int cls = sp.SaoEoClass[c];
                    bool keep = false;
                    int edgeIdx = 2;
                    for (int k = 0; k < 2; ++k) {
                        const int nx = x + hPos[cls][k], ny = y + vPos[cls][k];
                        if (nx < 0 || ny < 0 || nx >= pw || ny >= ph) {
                            keep = true;
                            break;
                        }
                        const int n = ctbOf(nx, ny);
                        const HevcTileTables *t = p.dec->pCurPPS->pstTiles;
                        const int later = t->piCtbAddrRsToTs[n] > t->piCtbAddrRsToTs[ctb] ? n : ctb;
                        const bool otherTile = t->piTileId[t->piCtbAddrRsToTs[n]] != t->piTileId[t->piCtbAddrRsToTs[ctb]];
                        if ((m.piSliceAddrRs[n] != m.piSliceAddrRs[ctb] && !m.pucLoopFilterAcrossSlices[later]) ||
                            (otherTile && !p.dec->pCurPPS->loop_filter_across_tiles_enabled_flag)) {
                            keep = true;
                            break;
                        }
                        edgeIdx += Sign(v - at(nx, ny));
                    }
                    if (keep)
                        continue;
                    if (edgeIdx <= 2)
                        edgeIdx = edgeIdx == 2 ? 0 : edgeIdx + 1;
                    offset = sp.SaoOffsetVal[c][edgeIdx];
                }
                out[base + size_t(y * pw + x)] = uint8_t(Clip1(v + offset));
            }
        base += size_t(pw * ph);
    }
    return out;
}

// Where two packed pictures of p's size first differ, or "".
std::string PackedDiff(const FilterPicture &p, const std::vector<uint8_t> &got, const std::vector<uint8_t> &want)
{
    size_t base = 0;
    for (int c = 0; c < 3; ++c) {
        const int s = c ? 1 : 0, pw = p.w >> s, ph = p.hgt >> s;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                const size_t i = base + size_t(y * pw + x);
                if (got[i] != want[i])
                    return "plane " + std::to_string(c) + " x " + std::to_string(x) + " y " + std::to_string(y) +
                           ": " + std::to_string(got[i]) + " vs " + std::to_string(want[i]);
            }
        base += size_t(pw * ph);
    }
    return "";
}

void RandomSamples(FilterPicture &p, std::mt19937 &rng)
{
    // Few distinct values, so that equal neighbours and every band occur.
    const uint8_t values[] = {0, 3, 7, 100, 101, 102, 128, 200, 250, 252, 255};
    for (int c = 0; c < 3; ++c) {
        const int s = c ? 1 : 0;
        for (int32_t y = 0; y < p.hgt >> s; ++y)
            for (int32_t x = 0; x < p.w >> s; ++x)
                p.At(c, x, y) = values[rng() % std::size(values)];
    }
}

// Runs the filter step of every CTU in decoding (tile-scan) order with
// deblocking off and no CUs, so that only SAO acts, with its delays.
void FilterAllCtus(FilterPicture &p)
{
    p.dec->stSliceHeader.slice_deblocking_filter_disabled_flag = 1;
    const HevcTileTables *t = p.dec->pCurPPS->pstTiles;
    for (int32_t ts = 0; ts < p.ctbsX * p.ctbsY; ++ts) {
        const int32_t rs = t->piCtbAddrTsToRs[ts];
        HevcFilterCtu(p.dec, p.Place(rs % p.ctbsX * 16, rs / p.ctbsX * 16));
    }
}

// 56 x 40: the last CTB column is 8 samples wide and the last row 8 high.
TEST(SaoPicture, EveryCtbAgainstTheStandardsRule)
{
    std::mt19937 rng(2024);
    for (int round = 0; round < 40; ++round) {
        FilterPicture p(56, 40);
        HevcPicMaps &m = p.dec->stMaps;
        const bool pcmKept = round % 3 == 1;
        p.dec->pCurSPS->pcm_enabled_flag = pcmKept;
        p.dec->pCurSPS->pcm_loop_filter_disabled_flag = pcmKept;
        p.dec->pCurPPS->transquant_bypass_enabled_flag = round % 3 == 2;
        // A second slice from CTB 5 (inside the second CTB row) and a third
        // from CTB 10, each filtering across or not.
        for (int32_t i = 0; i < p.ctbsX * p.ctbsY; ++i) {
            m.piSliceAddrRs[i] = i < 5 ? 0 : i < 10 ? 5 : 10;
            m.pucLoopFilterAcrossSlices[i] = uint8_t(i < 5 ? 1 : i < 10 ? round % 2 : (round / 2) % 2);
        }
        // PCM blocks (kept out of the filters in round 1 mod 3 only), or
        // transquant-bypass blocks.
        for (int k = 0; k < 4; ++k)
            m.pucFilterBypass[rng() % 35] = round % 3 == 2 ? kHevcBypassTransquant : kHevcBypassPcm;
        std::vector<HevcSaoParams> params(size_t(p.ctbsX * p.ctbsY));
        for (size_t i = 0; i < params.size(); ++i)
            m.pstSao[i] = params[i] = RandomSao(rng);
        RandomSamples(p, rng);
        const std::vector<uint8_t> want = OracleSao(p, p.Samples(), params, pcmKept);
        FilterAllCtus(p);
        ASSERT_EQ(PackedDiff(p, p.Samples(), want), "") << "round " << round;
        for (size_t i = 0; i < params.size(); ++i)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(m.pstSao[i].SaoTypeIdx[c], params[i].SaoTypeIdx[c] ? params[i].SaoTypeIdx[c] + 2 : 0)
                    << "the marker of CTB " << i << " component " << c;
    }
}

// Two tile columns: the CTB above and to the right of the left tile's last
// CTB but one is filtered after it, and the tile boundary is closed or open.
TEST(SaoPicture, TilesInTheirScanOrder)
{
    std::mt19937 rng(31);
    for (int round = 0; round < 16; ++round) {
        FilterPicture p(72, 48, 3);
        p.dec->pCurPPS->loop_filter_across_tiles_enabled_flag = round % 2;
        std::vector<HevcSaoParams> params(size_t(p.ctbsX * p.ctbsY));
        for (size_t i = 0; i < params.size(); ++i)
            p.dec->stMaps.pstSao[i] = params[i] = RandomSao(rng);
        RandomSamples(p, rng);
        const std::vector<uint8_t> want = OracleSao(p, p.Samples(), params, false);
        FilterAllCtus(p);
        ASSERT_EQ(PackedDiff(p, p.Samples(), want), "") << "round " << round;
    }
}

TEST(SaoPicture, CrTakesCbsClassWithItsOwnOffsets)
{
    FilterPicture p(32, 32);
    std::mt19937 rng(5);
    std::vector<HevcSaoParams> params(4);
    for (HevcSaoParams &s : params) {
        s = HevcSaoParams{};
        s.SaoTypeIdx[1] = s.SaoTypeIdx[2] = 2;
        s.SaoEoClass[1] = s.SaoEoClass[2] = 1;
        const int8_t cb[5] = {0, 7, 1, -1, -7}, cr[5] = {0, 2, 5, -5, -2};
        memcpy(s.SaoOffsetVal[1], cb, 5);
        memcpy(s.SaoOffsetVal[2], cr, 5);
    }
    for (size_t i = 0; i < params.size(); ++i)
        p.dec->stMaps.pstSao[i] = params[i];
    RandomSamples(p, rng);
    // Cr a copy of Cb: their results differ exactly by their offsets.
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            p.At(2, x, y) = p.At(1, x, y);
    const std::vector<uint8_t> want = OracleSao(p, p.Samples(), params, false);
    FilterAllCtus(p);
    EXPECT_EQ(PackedDiff(p, p.Samples(), want), "");
    int differ = 0;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            differ += p.At(1, x, y) != p.At(2, x, y);
    EXPECT_GT(differ, 20);
}

// A picture after a damaged one: the records of CTBs this picture never
// parses (a lost slice) must not carry the last picture's filtered markers,
// or their neighbours read the last picture's deblocked samples as theirs.
TEST(SaoPicture, AFirstSliceSegmentResetsEveryRecord)
{
    std::mt19937 rng(77);
    FilterPicture p(48, 32);
    HevcPicMaps &m = p.dec->stMaps;
    std::vector<HevcSaoParams> params(6);
    for (size_t i = 0; i < params.size(); ++i) {
        params[i] = HevcSaoParams{};
        for (int c = 0; c < 3; ++c) {
            params[i].SaoTypeIdx[c] = 2;
            params[i].SaoEoClass[c] = int8_t((i + size_t(c)) % 4);
            const int8_t o[5] = {0, 6, 3, -3, -6};
            memcpy(params[i].SaoOffsetVal[c], o, 5);
        }
        m.pstSao[i] = params[i];
    }
    RandomSamples(p, rng);
    FilterAllCtus(p); // every record now marked 4, the copy holds this picture
    HevcSaoResetPicture(p.dec);
    for (size_t i = 0; i < params.size(); ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(m.pstSao[i].SaoTypeIdx[c], 0) << "CTB " << i;
    // The next picture parses every CTB but CTB 4.
    for (size_t i = 0; i < params.size(); ++i)
        if (i != 4)
            m.pstSao[i] = params[i];
    std::vector<HevcSaoParams> now = params;
    now[4] = HevcSaoParams{};
    RandomSamples(p, rng);
    const std::vector<uint8_t> want = OracleSao(p, p.Samples(), now, false);
    FilterAllCtus(p);
    EXPECT_EQ(PackedDiff(p, p.Samples(), want), "");
}

} // namespace

} // namespace loop_filter_test
