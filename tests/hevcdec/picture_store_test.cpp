// The picture store: which slot a new picture takes, the reference count
// limit, pictures above the maximum size, and the margins of a plane.
#include "slice_trace.h"
#include "stream_table.h"

#include "hevcdec/hevc_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <random>

namespace picture_store_test {

using namespace hevctest;

namespace {

std::vector<SeenNal> RowUnits(const std::string &row)
{
    return SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc")));
}

// A decoder of 4 slots (2 references) that has decoded the first picture of
// a1_default, so that a current SPS exists; the first slices of the others.
struct FourSlots {
    Stepper s{2, HEVCD_DISPLAY_ORDER};
    std::vector<SeenNal> rest;
    FourSlots()
    {
        int pictures = 0;
        for (const SeenNal &u : RowUnits("a1_default")) {
            pictures += IsFirstSlice(u);
            if (pictures <= 1) {
                EXPECT_EQ(s.Step(u), HEVCD_OK) << (s.h.logs.empty() ? "" : s.h.logs.back().text);
            } else if (IsFirstSlice(u)) {
                rest.push_back(u);
            }
        }
    }
};

struct SlotCase {
    const char *name;
    uint32_t marks[4];
    int32_t decoded[4];
    std::vector<int> listed; // slots the new picture's RPS names
    int taken; // slot of the new picture, -1 none
};

TEST(PictureStore, NewPictureTakesTheFirstSlotLeftFreeByItsReferenceSet)
{
    const SlotCase cases[] = {
        {"first free slot", {3, 0, 2, 1}, {1, 1, 1, 1}, {0, 2}, 1},
        {"unlisted reference is released", {2, 2, 2, 2}, {1, 1, 1, 1}, {1, 2, 3}, 0},
        {"unlisted reference still waiting", {3, 2, 2, 2}, {1, 1, 1, 1}, {1, 2}, 3},
        {"undecoded picture is dropped", {3, 3, 3, 3}, {1, 1, 0, 1}, {0, 1, 2, 3}, 2},
        // Slot 0 is neither freed while the new picture predicts from it...
        {"every slot a reference", {2, 2, 2, 2}, {1, 1, 1, 1}, {0, 1, 2, 3}, -1},
        // ...nor while it waits to be shown.
        {"every slot waiting", {1, 1, 3, 1}, {1, 1, 1, 1}, {}, -1},
    };
    for (const SlotCase &c : cases) {
        SCOPED_TRACE(c.name);
        FourSlots f;
        HevcDecoder *dec = f.s.dec;
        HevcRpsLists lists{};
        for (int slot : c.listed)
            lists.astList[kStFoll].astEntry[lists.astList[kStFoll].iCount++] = {slot, 0, uint8_t(slot)};
        for (int i = 0; i < 4; ++i) {
            dec->astPics[i].uiMarks = c.marks[i];
            dec->astPics[i].bDecoded = c.decoded[i];
            dec->astPics[i].iSeqNum = dec->iSeqCount;
        }
        HevcStartPicture(dec, 7, &lists);
        EXPECT_EQ(dec->pCurPic ? int(dec->pCurPic - dec->astPics) : -1, c.taken);
        for (int i = 0; i < 4; ++i) {
            if (i == c.taken)
                continue;
            bool listed = std::count(c.listed.begin(), c.listed.end(), i) != 0;
            uint32_t kept = c.decoded[i] ? c.marks[i] & (listed ? 3u : 1u) : 0u;
            EXPECT_EQ(dec->astPics[i].uiMarks, kept) << "slot " << i;
        }
    }
}

// Samples of a slot's planes that differ from v: over its CTB grid (the
// picture rounded up to whole CTBs of ctb samples; inside) or over a ring
// of margin around it (outside).
int Differing(const HevcPicture &pic, int ctb, bool inside, uint8_t v)
{
    int n = 0;
    const int gridW = (pic.iWidth + ctb - 1) / ctb * ctb, gridH = (pic.iHeight + ctb - 1) / ctb * ctb;
    for (int p = 0; p < 3; ++p) {
        const uint8_t *plane = p == 0 ? pic.pY : p == 1 ? pic.pU : pic.pV;
        const int s = p ? 2 : 1, w = gridW / s, h = gridH / s, m = 8 / s;
        const int stride = p ? pic.iUVStride : pic.iYStride;
        for (int y = -m; y < h + m; ++y)
            for (int x = -m; x < w + m; ++x)
                if ((x >= 0 && y >= 0 && x < w && y < h) == inside)
                    n += plane[y * stride + x] != v;
    }
    return n;
}

// A slot's CTB grid is zeroed when a picture of a layout first takes it,
// whatever the memory held, and kept when one of the same layout takes it
// again; the margins beyond are left to the fill of a finished picture.
TEST(PictureStore, GridSamplesAreZeroedOncePerLayoutOfASlot)
{
    FourSlots f;
    HevcDecoder *dec = f.s.dec;
    HevcPicture &slot = dec->astPics[1];
    const int ctb = 1 << dec->pCurSPS->CtbLog2SizeY;
    const size_t block = size_t(slot.pMotion - slot.pYBase);
    memset(slot.pYBase, 0xA5, block);
    HevcRpsLists lists{};
    lists.astList[kStFoll].astEntry[lists.astList[kStFoll].iCount++] = {0, 0, 0};
    auto start = [&] {
        dec->astPics[0].uiMarks = kHevcMarkOutput | kHevcMarkReference;
        dec->astPics[0].bDecoded = 1;
        for (int i = 1; i < 4; ++i)
            dec->astPics[i].uiMarks = 0;
        HevcStartPicture(dec, 7, &lists);
        ASSERT_EQ(dec->pCurPic, &slot);
    };
    start();
    EXPECT_EQ(Differing(slot, ctb, true, 0), 0);
    EXPECT_EQ(Differing(slot, ctb, false, 0xA5), 0);
    // The same layout again: what the slot holds stays.
    memset(slot.pYBase, 0x5A, block);
    start();
    EXPECT_EQ(Differing(slot, ctb, true, 0x5A), 0);
    // A picture narrower by a CTB lays its rows out anew: zeroed again.
    const uint32_t width = dec->pCurSPS->pic_width_in_luma_samples;
    dec->pCurSPS->pic_width_in_luma_samples = width - uint32_t(ctb);
    start();
    dec->pCurSPS->pic_width_in_luma_samples = width;
    EXPECT_EQ(slot.iWidth, int32_t(width) - ctb);
    EXPECT_EQ(Differing(slot, ctb, true, 0), 0);
    EXPECT_EQ(Differing(slot, ctb, false, 0x5A), 0);
}

TEST(PictureStore, NoFreeSlotFailsTheSliceAndTheDecoderGoesOn)
{
    FourSlots f;
    HevcDecoder *dec = f.s.dec;
    for (int i = 0; i < 4; ++i) {
        dec->astPics[i].uiMarks = kHevcMarkOutput;
        dec->astPics[i].bDecoded = 1;
    }
    dec->bBoundaryPending = 1; // straight into the header, no hand-out
    Bytes b = NalBytes(f.rest.at(0));
    EXPECT_EQ(HevcDecodeNalUnit(dec, b.data(), int32_t(b.size())), HEVCD_ERR_SLICE_HEADER);
    ASSERT_FALSE(f.s.h.logs.empty());
    EXPECT_EQ(f.s.h.logs.back().text, "HEVCD_Decode : failed to allocate DPB!\n");
    EXPECT_EQ(dec->stPicGeom.bFirstSliceOk, 0);
    // The next picture, after the waiting ones leave, decodes.
    EXPECT_EQ(f.s.Step(f.rest.at(1)), HEVCD_OK);
    ASSERT_NE(dec->pCurPic, nullptr);
    EXPECT_EQ(dec->pCurPic->bDecoded, 1);
}

TEST(PictureStore, MoreReferencesThanTheDecoderHoldsFailBeforeAPictureStarts)
{
    Stepper s(2);
    bool failed = false;
    for (const SeenNal &u : RowUnits("c2_ref4")) {
        const HevcPicture *before = s.dec->pCurPic;
        const int32_t poc = before ? before->iPoc : -1;
        HEVCD_ERROR r = s.Step(u);
        if (r == HEVCD_OK)
            continue;
        EXPECT_EQ(r, HEVCD_ERR_REF_NUM);
        EXPECT_EQ(s.h.logs.back().text, "HEVCD_Decode : The value of RefPic is 3, should be less than or equal to 2!\n");
        EXPECT_EQ(s.h.logs.back().level, 0);
        EXPECT_EQ(s.dec->pCurPic, before) << "no picture started";
        EXPECT_EQ(s.dec->pCurPic->iPoc, poc);
        failed = true;
        break;
    }
    EXPECT_TRUE(failed);
}

// Through the interface: a stream whose pictures keep four references,
// fed to a decoder made for two, says why once in each coded video sequence
// (the stream twice over: two), and every picture that needs more fails
// with the reference-count code.
TEST(PictureStore, MoreReferencesThanMadeForAreToldOnceASequence)
{
    Harness h;
    HEVCD_HANDLE handle = h.Create(64, 64, 2);
    std::vector<uint8_t> twice = ReadBytes(StreamTableFile("c2_ref4", ".hevc"));
    twice.insert(twice.end(), twice.begin(), twice.end());
    const FeedResult r = FeedStream(handle, twice, [](size_t) { return size_t(1) << 20; });
    const std::string told = "should be less than or equal to 2!\n";
    int tellings = 0;
    for (const LogLine &l : h.logs)
        if (l.text.rfind("HEVCD_Decode : The value of RefPic is ", 0) == 0) {
            ++tellings;
            EXPECT_EQ(l.text.substr(l.text.size() - told.size()), told);
            EXPECT_EQ(l.level, 0);
        }
    EXPECT_EQ(tellings, 2);
    const auto refused = std::count(r.errors.begin(), r.errors.end(), HEVCD_ERR_REF_NUM);
    EXPECT_GE(refused, 4) << "each picture that needs more";
    for (HEVCD_ERROR e : r.errors)
        EXPECT_EQ(e, HEVCD_ERR_REF_NUM) << "no other error";
}

TEST(PictureStore, PictureAboveTheMaximumFailsEachSliceAndIsDropped)
{
    struct Case {
        int32_t maxWidth, maxHeight;
        HEVCD_ERROR error;
        const char *message;
    } cases[] = {
        {128, 240, HEVCD_ERR_WIDTH, "HEVCD_Decode : PicWidthInSamplesY is 416, should be less than or equal to 128!\n"},
        {416, 192, HEVCD_ERR_HEIGHT, "HEVCD_Decode : PicHeightInSamplesY is 240, should be less than or equal to 192!\n"},
    };
    {
        // Exactly the maximum is allowed.
        Harness h;
        HEVCD_HANDLE handle = h.Create(64, 64, HEVCD_MAX_REF_NUM);
        FeedResult r = FeedStream(handle, ReadBytes(StreamTableFile("a1_default", ".hevc")), [](size_t) { return 4096; });
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(r.pictures, 3);
    }
    Bytes stream = ReadBytes(StreamTableFile("b2_slices3", ".hevc"));
    Bytes small = ReadBytes(StreamTableFile("a1_default", ".hevc"));
    stream.insert(stream.end(), small.begin(), small.end());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        Harness h;
        HEVCD_HANDLE handle = h.Create(c.maxWidth, c.maxHeight, HEVCD_MAX_REF_NUM);
        FeedResult r = FeedStream(handle, stream, [](size_t) { return size_t(4096); });
        EXPECT_EQ(r.errors, std::vector<HEVCD_ERROR>(9, c.error)) << "3 slices of 3 pictures";
        EXPECT_EQ(r.pictures, 3) << "only the small pictures behind them";
        int seen = 0;
        for (const LogLine &l : h.logs)
            seen += l.text == c.message;
        EXPECT_EQ(seen, 9);
    }
}

struct PlaneCase {
    int32_t width, height, stride, margin;
};

// Fills a plane with noise inside and a sentinel around it, pads it, and
// checks every sample of the margins against its nearest edge sample.
void ExpectPadded(const PlaneCase &c, void (*pad)(int32_t, uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t))
{
    const int32_t rows = c.height + 2 * c.margin + 2;
    std::vector<uint8_t> block(size_t(rows) * c.stride + 2 * c.margin, 0xEE);
    uint8_t *plane = block.data() + size_t(c.margin + 1) * c.stride + c.margin;
    std::mt19937 rng(uint32_t(c.width * 31 + c.height));
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x)
            plane[y * c.stride + x] = uint8_t(rng());
    std::vector<uint8_t> inside(block);
    pad(HEVCD_SINGLE_THREAD, plane, c.width, c.height, c.stride, c.margin, c.margin);
    for (int32_t y = -c.margin; y < c.height + c.margin; ++y) {
        for (int32_t x = -c.margin; x < c.width + c.margin; ++x) {
            const int32_t ey = std::clamp(y, 0, c.height - 1), ex = std::clamp(x, 0, c.width - 1);
            ASSERT_EQ(plane[y * c.stride + x], plane[ey * c.stride + ex]) << "at " << x << "," << y;
        }
    }
    // Nothing beyond the margins is written.
    for (size_t i = 0; i < block.size(); ++i) {
        // Columns counted from the left margin's first one.
        const ptrdiff_t off = ptrdiff_t(i) - (plane - block.data()) + c.margin;
        const ptrdiff_t y = off >= 0 ? off / c.stride : -((-off + c.stride - 1) / c.stride);
        const ptrdiff_t x = off - y * c.stride - c.margin;
        const bool inMargins = y >= -c.margin && y < c.height + c.margin && x >= -c.margin && x < c.width + c.margin;
        if (!inMargins) {
            ASSERT_EQ(block[i], inside[i]) << "outside the margins at " << x << "," << y;
        }
    }
}

TEST(PictureStore, MarginFillRepeatsEdgeSamples)
{
    Harness h;
    auto *dec = static_cast<HevcDecoder *>(h.Create());
    auto pad = reinterpret_cast<HevcPadPlaneFn>(dec->stKernels.pfnPadPlane);
    ASSERT_NE(pad, nullptr);
    const PlaneCase cases[] = {
        {8, 8, 8 + 256, 128}, {64, 64, 320, 128}, {104, 64, 384, 128}, {416, 240, 704, 128},
        {4, 4, 4 + 128, 64},  {52, 32, 192, 64},  {208, 120, 352, 64},
    };
    for (const PlaneCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " margin " << c.margin);
        ExpectPadded(c, pad);
    }
}

TEST(PictureStore, MultiThreadFillLeavesTheSidesToTheRows)
{
    const PlaneCase c{16, 8, 64, 16};
    std::vector<uint8_t> block(size_t(c.height + 2 * c.margin) * c.stride, 0xEE);
    uint8_t *plane = block.data() + size_t(c.margin) * c.stride + c.margin;
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x)
            plane[y * c.stride + x] = uint8_t(y * 16 + x);
    HevcPadPlane(HEVCD_MULTI_THREAD, plane, c.width, c.height, c.stride, c.margin, c.margin);
    for (int32_t y = 0; y < c.height; ++y) {
        EXPECT_EQ(plane[y * c.stride - 1], 0xEE) << "left side of row " << y;
        EXPECT_EQ(plane[y * c.stride + c.width], 0xEE) << "right side of row " << y;
    }
    for (int32_t x = -c.margin; x < c.width + c.margin; ++x) {
        EXPECT_EQ(plane[-c.margin * c.stride + x], plane[x]);
        EXPECT_EQ(plane[(c.height - 1 + c.margin) * c.stride + x], plane[(c.height - 1) * c.stride + x]);
    }
}

// The margins are filled as far as motion compensation reads (80 luma and
// 40 chroma samples on every side, corners included); the sample past that
// keeps what it held.
TEST(PictureStore, CompletedPictureHasItsMarginsFilled)
{
    FourSlots f;
    HevcPicture *pic = f.s.dec->pCurPic;
    ASSERT_NE(pic, nullptr);
    const int32_t w = pic->iWidth, hgt = pic->iHeight, ys = pic->iYStride, cs = pic->iUVStride;
    memset(pic->pYBase, 0xA5, size_t(ys) * size_t(hgt + 2 * kHevcPicMargin));
    for (int32_t y = 0; y < hgt; ++y)
        for (int32_t x = 0; x < w; ++x)
            pic->pY[y * ys + x] = uint8_t(x ^ y);
    for (int32_t y = 0; y < hgt / 2; ++y)
        for (int32_t x = 0; x < w / 2; ++x) {
            pic->pU[y * cs + x] = uint8_t(7 * x + y);
            pic->pV[y * cs + x] = uint8_t(x + 3 * y);
        }
    for (uint8_t *plane : {pic->pU, pic->pV})
        for (int32_t y = -41; y < hgt / 2 + 41; ++y)
            for (int32_t x = -41; x < w / 2 + 41; ++x)
                if (y < 0 || x < 0 || y >= hgt / 2 || x >= w / 2)
                    plane[y * cs + x] = 0xA5;
    HevcExtendPicture(f.s.dec);
    const uint8_t *y0 = pic->pY;
    EXPECT_EQ(y0[-80 * ys - 80], y0[0]);
    EXPECT_EQ(y0[(hgt + 79) * ys + w + 79], y0[(hgt - 1) * ys + w - 1]);
    EXPECT_EQ(y0[5 * ys + w + 79], y0[5 * ys + w - 1]);
    EXPECT_EQ(y0[5 * ys - 80], y0[5 * ys]);
    EXPECT_EQ(y0[-81 * ys], 0xA5);
    EXPECT_EQ(y0[5 * ys - 81], 0xA5);
    EXPECT_EQ(y0[(hgt + 80) * ys + 3], 0xA5);
    EXPECT_EQ(y0[5 * ys + w + 80], 0xA5);
    for (const uint8_t *c : {pic->pU, pic->pV}) {
        EXPECT_EQ(c[-40 * cs - 40], c[0]);
        EXPECT_EQ(c[(hgt / 2 + 39) * cs + w / 2 + 39], c[(hgt / 2 - 1) * cs + w / 2 - 1]);
        EXPECT_EQ(c[(hgt / 2 + 39) * cs - 40], c[(hgt / 2 - 1) * cs]);
        EXPECT_EQ(c[3 * cs + w / 2 + 39], c[3 * cs + w / 2 - 1]);
        EXPECT_EQ(c[-41 * cs], 0xA5);
        EXPECT_EQ(c[3 * cs + w / 2 + 40], 0xA5);
        EXPECT_EQ(c[3 * cs - 41], 0xA5);
    }
}

} // namespace

namespace {

// The standard's remainder of a negative count: PicOrderCntVal & (MaxLsb - 1).
TEST(PictureStore, NegativePreviousPocTakesTheStandardsRemainder)
{
    FourSlots f;
    HevcDecoder *dec = f.s.dec;
    dec->pCurSPS->log2_max_pic_order_cnt_lsb = 4;
    dec->stNalHeader.nal_unit_type = 1;
    dec->bNewSequence = 0;
    struct Case {
        int32_t prev, lsb, poc;
    } cases[] = {
        {-13, 15, -17}, // prevLsb 3: 15 lies 4 below, not 12 above
        {-13, 2, -14},  {-13, 11, -5}, {-13, 12, -20}, {-3, 9, -7}, {5, 14, -2}, {5, 13, 13},
        {14, 2, 18},    {14, 6, 22},   {14, 7, 7},     {30, 1, 33}, {17, 9, 25}, {17, 10, 10},
    };
    for (const Case &c : cases) {
        dec->iPrevTid0Poc = c.prev;
        EXPECT_EQ(HevcDerivePoc(dec, c.lsb), c.poc) << "previous " << c.prev << ", lsb " << c.lsb;
    }
    // A long-term reference named by its LSBs alone matches alike.
    // A CRA in mid-sequence keeps counting; one that opens a sequence, and a
    // BLA, restart at their LSBs.
    dec->iPrevTid0Poc = 30;
    dec->stNalHeader.nal_unit_type = kHevcNalCraNut;
    EXPECT_EQ(HevcDerivePoc(dec, 2), 34);
    dec->bNewSequence = 1;
    EXPECT_EQ(HevcDerivePoc(dec, 2), 2);
    dec->bNewSequence = 0;
    dec->stNalHeader.nal_unit_type = kHevcNalBlaWLp;
    EXPECT_EQ(HevcDerivePoc(dec, 2), 2);
    for (int i = 0; i < 4; ++i)
        dec->astPics[i] = {};
    HevcPicture &p = dec->astPics[2];
    p.iPoc = -17;
    p.uiMarks = kHevcMarkReference;
    p.iSeqNum = dec->iSeqCount;
    EXPECT_EQ(HevcFindLongTermSlot(dec, 15, 0), 2);
    EXPECT_EQ(HevcFindLongTermSlot(dec, -1, 0), 0) << "no match: slot 0";
    EXPECT_EQ(HevcFindLongTermSlot(dec, -17, 1), 2);
    EXPECT_EQ(HevcFindLongTermSlot(dec, 15, 1), 0) << "with its MSB the whole count must match";
}

} // namespace

namespace {

// The geometry of an odd size against the standard's derivations from the
// sizes ffmpeg reads.
TEST(PictureStore, GeometryOfAPictureFollowsItsSps)
{
    const std::string row = "a2_ctu16_min8_tu4_d1";
    TracedSet sps = ReadTracedSets(row, "SPS").at(0);
    const int64_t w = sps["pic_width_in_luma_samples"], h = sps["pic_height_in_luma_samples"];
    const int64_t minCb = int64_t(1) << (sps["log2_min_luma_coding_block_size_minus3"] + 3);
    const int64_t ctb = minCb << sps["log2_diff_max_min_luma_coding_block_size"];
    const int64_t minTb = int64_t(1) << (sps["log2_min_luma_transform_block_size_minus2"] + 2);
    Stepper s;
    for (const SeenNal &u : RowUnits(row))
        ASSERT_EQ(s.Step(u), HEVCD_OK);
    const HevcPicGeometry &g = s.dec->stPicGeom;
    auto up = [](int64_t v, int64_t unit) { return (v + unit - 1) / unit; };
    EXPECT_EQ(g.iPicWidth, w);
    EXPECT_EQ(g.iPicHeight, h);
    EXPECT_EQ(g.iYStride, up(w + 256, ctb) * ctb);
    EXPECT_EQ(g.iUVStride, g.iYStride / 2);
    EXPECT_EQ(g.iChromaWidth, w / 2);
    EXPECT_EQ(g.iChromaHeight, h / 2);
    EXPECT_EQ(g.iPicWidthInCtbsY, up(w, ctb));
    EXPECT_EQ(g.iPicHeightInCtbsY, up(h, ctb));
    EXPECT_EQ(g.iPicSizeInCtbsY, up(w, ctb) * up(h, ctb));
    EXPECT_EQ(g.iWidthIn4, up(w, 4));
    EXPECT_EQ(g.iHeightIn4, up(h, 4));
    EXPECT_EQ(g.iWidthIn8, up(w, 8));
    EXPECT_EQ(g.iHeightIn8, up(h, 8));
    EXPECT_EQ(g.iWidthIn16, up(w, 16));
    EXPECT_EQ(g.iWidthInMinCbs, up(w, minCb));
    EXPECT_EQ(g.iHeightInMinCbs, up(h, minCb));
    EXPECT_EQ(g.iWidthInMinTbs, up(w, minTb));
    EXPECT_EQ(s.dec->pCurPic->iYStride, g.iYStride);
}

TEST(PictureStore, MissingReferenceIsLoggedAndThePictureStillDecodes)
{
    // The second picture of a P-only row is left out: the third names it.
    Stepper s;
    int pictures = 0;
    for (const SeenNal &u : RowUnits("c1_recorder")) {
        pictures += IsFirstSlice(u);
        if (pictures == 2)
            continue;
        const size_t before = s.h.logs.size();
        ASSERT_EQ(s.Step(u), HEVCD_OK);
        if (pictures == 3 && IsFirstSlice(u)) {
            ASSERT_EQ(s.h.logs.size(), before + 1);
            EXPECT_EQ(s.h.logs.back().text, "HEVCD_Decode : some of the refrence frames is not exist!\n");
            EXPECT_EQ(s.h.logs.back().level, 0);
        }
    }
    s.Flush();
    EXPECT_EQ(int(s.shown.size()), pictures - 1);
}

} // namespace

} // namespace picture_store_test
