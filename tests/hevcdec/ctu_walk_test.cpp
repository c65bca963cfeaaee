// The CTU walk's own rules on hand-made pictures: availability of the
// neighbouring CTBs, the SAO syntax on encoder-made bins, and the wavefront
// store.
#include "cabac_encoder.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_syntax.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace ctu_walk_test {

using namespace hevctest;

namespace {

// A picture of w x h CTBs of 64, in raster scan; tiles by column boundary.
struct CtbGrid {
    Harness h;
    HevcDecoder *dec;
    int32_t w, h2;
    CtbGrid(int32_t width, int32_t height, int32_t tileColumnBoundary = 0) : w(width), h2(height)
    {
        dec = static_cast<HevcDecoder *>(h.Create(256, 192, 2));
        dec->pCurSPS = HevcSpsSlot(dec, 0);
        dec->pCurPPS = HevcPpsSlot(dec, 0);
        HevcPps *pps = dec->pCurPPS;
        HevcTileTables *t = pps->pstTiles;
        HevcPicGeometry &g = dec->stPicGeom;
        g.iPicWidth = 64 * w;
        g.iPicHeight = 64 * height;
        g.iPicWidthInCtbsY = w;
        g.iPicSizeInCtbsY = w * height;
        pps->tiles_enabled_flag = tileColumnBoundary > 0;
        pps->num_tile_columns = tileColumnBoundary > 0 ? 2 : 1;
        t->aColBd[0] = 0;
        t->aColBd[1] = tileColumnBoundary > 0 ? tileColumnBoundary : w;
        t->aColBd[2] = w;
        // Tile scan: the left tile column first, then the right one.
        int32_t ts = 0;
        for (int tile = 0; tile < int(pps->num_tile_columns); ++tile)
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = t->aColBd[tile]; x < t->aColBd[tile + 1]; ++x) {
                    t->piCtbAddrRsToTs[y * w + x] = ts;
                    t->piCtbAddrTsToRs[ts] = y * w + x;
                    t->piTileId[ts++] = tile;
                }
        HevcCtuState *ctu = dec->pstCtu;
        ctu->iCtbLog2Size = 6;
        ctu->iCtbSize = 64;
    }
    HevcCtuState *Place(int32_t x, int32_t y)
    {
        HevcCtuState *ctu = dec->pstCtu;
        ctu->iCtbX = x;
        ctu->iCtbY = y;
        ctu->iX = 64 * x;
        ctu->iY = 64 * y;
        ctu->iCtbAddrRs = y * w + x;
        ctu->iCtbAddrTs = dec->pCurPPS->pstTiles->piCtbAddrRsToTs[y * w + x];
        return ctu;
    }
};

std::vector<int> Avail(const HevcCtuState *ctu)
{
    return std::vector<int>(ctu->aAvail, ctu->aAvail + kHevcAvailCount);
}

} // namespace

TEST(CtuWalk, NeighbourAvailabilityFollowsSlicesTilesAndThePictureEdge)
{
    // 3 x 2 CTBs; slice 0 holds CTBs 0..3, slice 4 the rest.
    CtbGrid grid(3, 2);
    HevcPicMaps &m = grid.dec->stMaps;
    for (int32_t rs = 0; rs < 6; ++rs)
        m.piSliceAddrRs[rs] = rs < 4 ? 0 : 4;
    // order: above, left, above-left, above-right, left other tile, left other
    // slice, above other tile, above other slice
    grid.dec->iSliceAddrRs = 0;
    HevcCtuNeighbours(grid.dec, grid.Place(0, 0));
    EXPECT_EQ(Avail(grid.dec->pstCtu), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(grid.dec->pstCtu->iBottom, 64);
    HevcCtuNeighbours(grid.dec, grid.Place(0, 1));
    EXPECT_EQ(Avail(grid.dec->pstCtu), (std::vector<int>{1, 0, 0, 1, 0, 0, 0, 0}));
    grid.dec->iSliceAddrRs = 4;
    HevcCtuNeighbours(grid.dec, grid.Place(1, 1));
    EXPECT_EQ(Avail(grid.dec->pstCtu), (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 1}));
    HevcCtuNeighbours(grid.dec, grid.Place(2, 1));
    // The last column has no CTB above and to the right.
    EXPECT_EQ(Avail(grid.dec->pstCtu), (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(m.piSliceAddrRs[5], 4);
}

TEST(CtuWalk, TileColumnsBoundTheCtuAndStartQuantisationGroups)
{
    CtbGrid grid(3, 2, 2); // tile columns 0..1 and 2
    HevcPicMaps &m = grid.dec->stMaps;
    for (int32_t rs = 0; rs < 6; ++rs)
        m.piSliceAddrRs[rs] = 0;
    grid.dec->iSliceAddrRs = 0;
    grid.dec->pstCabac->bFirstQg = 0;
    HevcCtuNeighbours(grid.dec, grid.Place(1, 1));
    EXPECT_EQ(Avail(grid.dec->pstCtu), (std::vector<int>{1, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(grid.dec->pstCtu->iTileLeft, 0);
    EXPECT_EQ(grid.dec->pstCtu->iTileRight, 128);
    EXPECT_EQ(grid.dec->pstCabac->bFirstQg, 0);
    HevcCtuNeighbours(grid.dec, grid.Place(2, 0)); // first CTB of the second tile
    EXPECT_EQ(Avail(grid.dec->pstCtu), (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(grid.dec->pstCtu->iTileLeft, 128);
    EXPECT_EQ(grid.dec->pstCtu->iTileRight, 192);
    EXPECT_EQ(grid.dec->pstCabac->bFirstQg, 1);
}

namespace {

struct SaoRun {
    CtbGrid grid{2, 2};
    Bytes data;
    HevcSaoParams *Parse(const std::string &program, int32_t x, int32_t y, bool luma, bool chroma)
    {
        data = EncodeBins("init 0 30\n" + program + "term 1\n");
        const size_t len = data.size();
        data.resize(len + kHevcCabacPadding);
        HevcDecoder *dec = grid.dec;
        HevcInitContexts(dec->pstCabac, kHevcSliceI, 0, 30);
        HevcCabacStartAt(dec->pstCabac, data.data(), data.data() + len);
        dec->stSliceHeader.slice_sao_luma_flag = luma;
        dec->stSliceHeader.slice_sao_chroma_flag = chroma;
        dec->pCurSPS->bit_depth_luma = dec->pCurSPS->bit_depth_chroma = 8;
        for (int32_t rs = 0; rs < 4; ++rs)
            dec->stMaps.piSliceAddrRs[rs] = 0;
        HevcCtuState *ctu = grid.Place(x, y);
        HevcCtuNeighbours(dec, ctu);
        EXPECT_EQ(HevcSaoSyntax(dec, ctu), HEVCD_OK);
        EXPECT_EQ(HevcDecodeTerminate(dec->pstCabac), 1) << "bins left over";
        return &dec->stMaps.pstSao[ctu->iCtbAddrRs];
    }
};

std::string Offsets(std::initializer_list<int> abs)
{
    std::string p;
    for (int a : abs) {
        for (int i = 0; i < a; ++i)
            p += "bypass 1\n";
        if (a < 7)
            p += "bypass 0\n";
    }
    return p;
}

std::string Bits(unsigned v, int n)
{
    std::string p;
    for (int b = n - 1; b >= 0; --b)
        p += "bypass " + std::to_string((v >> b) & 1) + "\n";
    return p;
}

} // namespace

TEST(CtuWalk, SaoSyntaxOfBandAndEdgeOffsets)
{
    SaoRun run;
    // CTB (0, 0): no neighbour, so no merge flags. Luma band offset with
    // signs, Cb edge offset of class 2 whose type and class Cr takes.
    const std::string program = "ctx 1 1\nbypass 0\n" + Offsets({3, 0, 7, 1}) + "bypass 1\nbypass 0\nbypass 1\n" +
                                Bits(17, 5) + "ctx 1 1\nbypass 1\n" + Offsets({1, 2, 0, 7}) + Bits(2, 2) +
                                Offsets({4, 0, 0, 1});
    const HevcSaoParams *p = run.Parse(program, 0, 0, true, true);
    EXPECT_EQ(std::vector<int>(p->SaoTypeIdx, p->SaoTypeIdx + 3), (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(p->sao_band_position[0], 17);
    EXPECT_EQ(p->SaoEoClass[1], 2);
    EXPECT_EQ(p->SaoEoClass[2], 2);
    EXPECT_EQ(std::vector<int>(p->SaoOffsetVal[0], p->SaoOffsetVal[0] + 5), (std::vector<int>{0, -3, 0, 7, -1}));
    EXPECT_EQ(std::vector<int>(p->SaoOffsetVal[1], p->SaoOffsetVal[1] + 5), (std::vector<int>{0, 1, 2, 0, -7}));
    EXPECT_EQ(std::vector<int>(p->SaoOffsetVal[2], p->SaoOffsetVal[2] + 5), (std::vector<int>{0, 4, 0, 0, -1}));

    // CTB (1, 0) merges with the left one, whose filtered marks (3, 4) turn
    // back into the types.
    run.grid.dec->stMaps.pstSao[0].SaoTypeIdx[0] = 3;
    run.grid.dec->stMaps.pstSao[0].SaoTypeIdx[1] = 4;
    run.grid.dec->stMaps.pstSao[0].SaoTypeIdx[2] = 4;
    p = run.Parse("ctx 0 1\n", 1, 0, true, true);
    EXPECT_EQ(std::vector<int>(p->SaoTypeIdx, p->SaoTypeIdx + 3), (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(p->sao_band_position[0], 17);
    EXPECT_EQ(p->SaoOffsetVal[2][4], -1);

    // CTB (1, 1): no merge left, merge up; luma off in this slice.
    p = run.Parse("ctx 0 0\nctx 0 1\n", 1, 1, false, true);
    EXPECT_EQ(std::vector<int>(p->SaoTypeIdx, p->SaoTypeIdx + 3), (std::vector<int>{0, 2, 2}));

    // CTB (0, 1) without merging and with chroma off: only luma is coded.
    p = run.Parse("ctx 0 0\nctx 1 1\nbypass 1\n" + Offsets({0, 0, 0, 0}) + Bits(3, 2), 0, 1, true, false);
    EXPECT_EQ(std::vector<int>(p->SaoTypeIdx, p->SaoTypeIdx + 3), (std::vector<int>{2, 0, 0}));
    EXPECT_EQ(p->SaoEoClass[0], 3);
}

TEST(CtuWalk, WavefrontStoreSkipsPicturesOneCtbWide)
{
    for (int32_t width : {1, 3}) {
        CtbGrid grid(width, 2);
        HevcDecoder *dec = grid.dec;
        dec->pCurPPS->entropy_coding_sync_enabled_flag = 1;
        memset(dec->pstWpp->aucCtx, 0xEE, kHevcCtxBytes);
        std::iota(dec->pstCabac->aucCtx, dec->pstCabac->aucCtx + kHevcCtxBytes, 0);
        for (int32_t ts = 0; ts < width; ++ts)
            HevcWppSave(dec, ts);
        // Saved after the second CTB of a row only.
        EXPECT_EQ(dec->pstWpp->aucCtx[5], width == 1 ? 0xEE : 5) << width;
    }
}

TEST(CtuWalk, WavefrontStoreWithTilesSavesAfterTheSecondCtbOfEachTileRow)
{
    CtbGrid grid(4, 2, 2); // tile columns 0..1 and 2..3
    HevcDecoder *dec = grid.dec;
    dec->pCurPPS->entropy_coding_sync_enabled_flag = 1;
    for (int32_t ts = 0; ts < 8; ++ts) {
        const int32_t rs = dec->pCurPPS->pstTiles->piCtbAddrTsToRs[ts];
        memset(dec->pstWpp->aucCtx, 0xEE, kHevcCtxBytes);
        memset(dec->pstCabac->aucCtx, ts, kHevcCtxBytes);
        HevcWppSave(dec, ts);
        const bool second = rs % 4 == 1 || rs % 4 == 3;
        EXPECT_EQ(dec->pstWpp->aucCtx[0], second ? ts : 0xEE) << "rs " << rs;
    }
}

} // namespace ctu_walk_test
