// Where intra references come from, on constructed CTUs of a decoded 416x240
// picture (CTBs of 64): the line buffer of the CTB row above and its corner
// slot, above-right and below-left at CTB and picture edges, a slice's first
// CTB, constrained intra prediction, and the substitution order.
#include "slice_trace.h"
#include "stream_table.h"

#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_intra.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace intra_neighbours_test {

using namespace hevctest;

namespace {

uint8_t PictureSample(int x, int y)
{
    return uint8_t(x * 3 + y * 5);
}

uint8_t LineSample(int x)
{
    return uint8_t(x * 11 + 100);
}

// Byte 0 of every line: unused, so no neighbour may come from it.
constexpr uint8_t kCornerSlot = 0xC3;

// A decoder after the first picture of a 416x240 intra row, its luma and Cb
// planes and line buffers refilled with known patterns.
class IntraNeighbours : public ::testing::Test {
protected:
    void SetUp() override
    {
        StreamTableRows();
        for (const SeenNal &u : SplitAnnexB(ReadBytes(StreamTableFile("a1_default_416", ".hevc")))) {
            ASSERT_EQ(st.Step(u), HEVCD_OK);
            if (IsSlice(u))
                break;
        }
        dec = st.dec;
        ASSERT_NE(dec->pCurPic, nullptr);
        ASSERT_EQ(dec->stPicGeom.iPicWidth, 416);
        ASSERT_EQ(dec->pCurSPS->CtbLog2SizeY, 6);
        HevcPicture *pic = dec->pCurPic;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 416; ++x)
                pic->pY[y * pic->iYStride + x] = PictureSample(x, y);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 208; ++x)
                pic->pU[y * pic->iUVStride + x] = PictureSample(x + 1, y + 2);
        HevcPicMaps &m = dec->stMaps;
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 4; ++r) {
                uint8_t *line = m.apucIntraLine[c] + r * m.aiIntraLineStride[c];
                line[0] = uint8_t(kCornerSlot + r);
                for (int x = 0; x < (c ? 208 : 416); ++x)
                    line[1 + x] = uint8_t(LineSample(x) + r * 50 + c);
            }
        ctu = std::make_unique<HevcCtuState>(*dec->pstCtu);
        PlaceCtu(1, 1);
    }

    void PlaceCtu(int col, int row)
    {
        ctu->iCtbX = col;
        ctu->iCtbY = row;
        ctu->iX = col * 64;
        ctu->iY = row * 64;
        ctu->iCtbLog2Size = 6;
        ctu->iCtbSize = 64;
        ctu->iCtbAddrRs = ctu->iCtbAddrTs = row * 7 + col;
        ctu->iTileLeft = 0;
        ctu->iTileRight = 416;
        ctu->iBottom = std::min(ctu->iY + 64, 240);
    }

    HevcIntraNeighbours Availability(int x, int y, int size)
    {
        HevcIntraNeighbours nb{};
        HevcIntraAvailability(dec, ctu.get(), x, y, size, &nb);
        return nb;
    }

    struct Refs {
        uint8_t leftStore[97], topStore[97];
        uint8_t *left = leftStore + 33, *top = topStore + 33;
        HevcIntraRefMask mask{};
    };

    // Gathers (and substitutes) the references of a block at luma (x, y).
    void Gather(int x, int y, int cIdx, int n, const HevcIntraNeighbours &nb, Refs &r, bool substitute = false)
    {
        HevcPicture *pic = dec->pCurPic;
        const int stride = cIdx ? pic->iUVStride : pic->iYStride;
        uint8_t *plane = cIdx ? pic->pU : pic->pY;
        const int s = cIdx ? 1 : 0, nl = n << s;
        uint8_t *dst = plane + (y >> s) * stride + (x >> s);
        const int rowsBelow = (std::min(y + 2 * nl, 240) - nl - y) >> s;
        const int colsRight = (std::min(x + 2 * nl, 416) - nl - x) >> s;
        memset(r.leftStore, 0xEE, sizeof(r.leftStore));
        memset(r.topStore, 0xEE, sizeof(r.topStore));
        HevcIntraGatherReferences(dec, ctu.get(), &nb, stride, dst, x, y, cIdx, n, rowsBelow, colsRight, r.left,
                                  r.top, &r.mask);
        if (substitute)
            HevcIntraSubstituteReferences(n, &r.mask, r.left, r.top);
    }

    Stepper st{HEVCD_MAX_REF_NUM};
    HevcDecoder *dec = nullptr;
    std::unique_ptr<HevcCtuState> ctu;
};

const HevcIntraNeighbours kAll{1, 1, 1, 1, 1};

// A block on the top row of a CTB in row 1 takes its top row, above-right
// and corner from the line of row 0, not from the (maybe filtered) picture.
TEST_F(IntraNeighbours, TopRowOfACtbReadsTheLineBufferOfTheRowAbove)
{
    Refs r;
    Gather(64 + 8, 64, 0, 8, kAll, r);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(r.top[i], LineSample(72 + i)) << i;
    EXPECT_EQ(r.top[-1], LineSample(71)) << "the corner from the line at x - 1";
    EXPECT_EQ(r.left[-1], r.top[-1]);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(r.left[i], PictureSample(71, 64 + i)) << "left from the picture, row " << i;
    // One row lower the picture holds the row above.
    Gather(64 + 8, 64 + 8, 0, 8, kAll, r);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(r.top[i], PictureSample(72 + i, 71)) << i;
    EXPECT_EQ(r.top[-1], PictureSample(71, 71));
    // In CTB row 0 there is no line above: the picture.
    PlaceCtu(1, 0);
    Gather(64 + 8, 0 + 8, 0, 8, kAll, r);
    EXPECT_EQ(r.top[0], PictureSample(72, 7));
    // Chroma reads the Cb line at x / 2.
    PlaceCtu(1, 1);
    Gather(64 + 16, 64, 1, 8, kAll, r);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(r.top[i], uint8_t(LineSample(40 + i) + 1)) << "Cb " << i;
    EXPECT_EQ(r.top[-1], uint8_t(LineSample(39) + 1));
}

// The CTB's top-left corner is the sample the CTB above-left saved in the
// line of its row, left of the block's own line entries; never the line's
// byte 0, which CTBs decoded at once (tiles) would share.
TEST_F(IntraNeighbours, CtbTopLeftCornerComesFromTheLineOfTheRowAbove)
{
    Refs r;
    Gather(64, 64, 0, 16, kAll, r);
    EXPECT_EQ(r.top[-1], LineSample(63));
    EXPECT_EQ(r.left[-1], LineSample(63));
    EXPECT_EQ(r.mask.aPresent[32], 1);
    Gather(64, 64, 2, 8, kAll, r);
    EXPECT_EQ(r.top[-1], uint8_t(LineSample(31) + 2)) << "Cr";
}

TEST_F(IntraNeighbours, AboveRightAtTheCtbsRightEdge)
{
    // Below the top row the block touching the right edge has none.
    EXPECT_FALSE(Availability(64 + 56, 64 + 8, 8).bAboveRight);
    EXPECT_TRUE(Availability(64 + 48, 64 + 8, 8).bAboveRight) << "decoded before it in the same CTB";
    EXPECT_FALSE(Availability(64 + 40, 64 + 8, 8).bAboveRight) << "not yet decoded";
    // On the top row it takes the above-right CTB's, from the line buffer.
    const HevcIntraNeighbours nb = Availability(64 + 56, 64, 8);
    EXPECT_TRUE(nb.bAboveRight);
    Refs r;
    Gather(64 + 56, 64, 0, 8, nb, r);
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(r.top[i], LineSample(120 + i)) << i;
    // Unless that CTB is in another slice.
    dec->stMaps.piSliceAddrRs[2] = 2;
    EXPECT_FALSE(Availability(64 + 56, 64, 8).bAboveRight);
    EXPECT_TRUE(Availability(64 + 56, 64, 8).bAbove);
    // The last CTB column has no above-right CTB.
    PlaceCtu(6, 1);
    EXPECT_FALSE(Availability(384 + 24, 64, 8).bAboveRight);
}

TEST_F(IntraNeighbours, BelowLeftAtTheCtuBottomAndThePictureEdge)
{
    EXPECT_TRUE(Availability(64, 64, 8).bBelowLeft) << "in the left CTB";
    EXPECT_FALSE(Availability(64, 64 + 56, 8).bBelowLeft) << "the CTB below-left is not decoded";
    EXPECT_FALSE(Availability(64 + 8, 64, 8).bBelowLeft) << "later in the same CTB";
    // CTB row 3 ends at the picture's bottom (240): a 32x32 block at 192
    // has 16 rows below-left, the rest repeat the last one.
    PlaceCtu(1, 3);
    const HevcIntraNeighbours nb = Availability(64, 192, 32);
    EXPECT_TRUE(nb.bBelowLeft);
    Refs r;
    Gather(64, 192, 0, 32, nb, r, true);
    for (int i = 32; i < 64; ++i)
        EXPECT_EQ(r.left[i], PictureSample(63, 192 + std::min(i, 47))) << i;
    EXPECT_FALSE(Availability(64, 224, 16).bBelowLeft) << "nothing below the picture";
}

TEST_F(IntraNeighbours, FirstCtbOfASlicePredictsFrom128)
{
    for (int i = 0; i < 28; ++i)
        dec->stMaps.piSliceAddrRs[i] = i < 8 ? 0 : 8;
    const HevcIntraNeighbours nb = Availability(64, 64, 16);
    EXPECT_EQ(nb.bLeft + nb.bBelowLeft + nb.bAboveLeft + nb.bAbove + nb.bAboveRight, 0);
    HevcPicture *pic = dec->pCurPic;
    uint8_t *dst = pic->pY + 64 * pic->iYStride + 64;
    for (int mode : {0, 1, 10, 26, 7, 30}) {
        HevcIntraPredictBlock(dec, ctu.get(), 64, 64, 4, 0, mode, &nb, pic->iYStride, dst);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(dst[y * pic->iYStride + x], 128) << "mode " << mode << " x " << x << " y " << y;
    }
}

// With constrained intra prediction, only samples of intra units count: the
// left column of a 16x16 block alternates intra and inter 8-row CUs; inter
// runs take the sample below them, the corner (inter) the first left sample.
TEST_F(IntraNeighbours, ConstrainedIntraSubstitutesInterNeighbours)
{
    dec->pCurPPS->constrained_intra_pred_flag = 1;
    const HevcPicGeometry &g = dec->stPicGeom;
    int8_t *map = dec->stMaps.piIntraMode;
    memset(map, -1, size_t(g.iWidthIn4) * size_t(g.iHeightIn4));
    auto setIntra = [&](int x, int y, int w, int h) {
        for (int yy = y; yy < y + h; yy += 4)
            for (int xx = x; xx < x + w; xx += 4)
                map[(yy >> 2) * g.iWidthIn4 + (xx >> 2)] = 1;
    };
    const int x = 64, y = 80;
    setIntra(56, 80, 8, 8); // left rows 0..7
    setIntra(56, 96, 8, 8); // below-left rows 16..23
    setIntra(64, 72, 16, 8); // above
    HevcIntraNeighbours nb = Availability(x, y, 16);
    EXPECT_TRUE(nb.bLeft && nb.bBelowLeft && nb.bAbove);
    EXPECT_FALSE(nb.bAboveLeft) << "the corner unit is inter";
    EXPECT_FALSE(nb.bAboveRight) << "every above-right unit is inter";
    Refs r;
    Gather(x, y, 0, 16, nb, r, true);
    for (int i = 0; i < 32; ++i) {
        const int source = i < 8 ? i : i < 16 ? 16 : i < 24 ? i : 23;
        EXPECT_EQ(r.left[i], PictureSample(63, y + source)) << "left " << i;
    }
    EXPECT_EQ(r.top[-1], PictureSample(63, y)) << "corner from left[0]";
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(r.top[i], PictureSample(x + std::min(i, 15), y - 1)) << "top " << i;
    // A group with no intra unit at all is not available.
    memset(map, -1, size_t(g.iWidthIn4) * size_t(g.iHeightIn4));
    nb = Availability(x, y, 16);
    EXPECT_EQ(nb.bLeft + nb.bBelowLeft + nb.bAboveLeft + nb.bAbove + nb.bAboveRight, 0);
}

// The substitution order: the left column bottom up, the corner, the top
// row; a missing start takes the first sample found.
TEST(IntraSubstitution, FillsInTheStandardsOrder)
{
    const int n = 4;
    struct Case {
        const char *name;
        std::vector<int> present; // positions in the order 0..16
        std::vector<int> want; // left[7..0], corner, top[0..7]
    };
    // Found samples hold their position + 10.
    const Case cases[] = {
        {"nothing", {}, std::vector<int>(17, 128)},
        {"only the top row", {9, 10, 11, 12}, {19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 20, 21, 22, 22, 22, 22, 22}},
        {"left only", {4, 5, 6, 7}, {14, 14, 14, 14, 14, 15, 16, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17}},
        {"corner only", {8}, std::vector<int>(17, 18)},
        {"all but the corner", {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16},
         {10, 11, 12, 13, 14, 15, 16, 17, 17, 19, 20, 21, 22, 23, 24, 25, 26}},
        {"below-left and above-right", {0, 1, 2, 3, 13, 14, 15, 16},
         {10, 11, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 23, 24, 25, 26}},
    };
    for (const Case &c : cases) {
        uint8_t leftStore[3 * n + 1], topStore[3 * n + 1];
        uint8_t *left = leftStore + n + 1, *top = topStore + n + 1;
        HevcIntraRefMask mask{};
        memset(leftStore, 0, sizeof(leftStore));
        memset(topStore, 0, sizeof(topStore));
        auto at = [&](int k) -> uint8_t & { return k < 2 * n ? left[2 * n - 1 - k] : top[k - 2 * n - 1]; };
        for (int k : c.present) {
            mask.aPresent[k] = 1;
            at(k) = uint8_t(k + 10);
        }
        if (!mask.aPresent[8])
            left[-1] = 0;
        HevcIntraSubstituteReferences(n, &mask, left, top);
        for (int k = 0; k <= 4 * n; ++k)
            EXPECT_EQ(at(k), c.want[size_t(k)]) << c.name << " position " << k;
        EXPECT_EQ(left[-1], top[-1]) << c.name;
    }
}

} // namespace

} // namespace intra_neighbours_test
