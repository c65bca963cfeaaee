// A reference picture the store lacks: the slice predicts from a decoded
// picture other than the one being decoded, or fails when there is none.
#include "slice_trace.h"
#include "stream_table.h"

#include "hevcdec/hevc_decoder.h"

#include <gtest/gtest.h>

namespace missing_reference_test {

using namespace hevctest;

namespace {

// The first slices of c1_recorder (P pictures, one reference: each names
// the picture before it), and a decoder of 4 slots that has its parameter sets.
struct RecorderPictures {
    std::vector<SeenNal> pictures;
    Stepper s{2, HEVCD_DECODE_ORDER};
    RecorderPictures()
    {
        for (const SeenNal &u : SplitAnnexB(ReadBytes(StreamTableFile("c1_recorder", ".hevc")))) {
            if (IsFirstSlice(u)) {
                pictures.push_back(u);
            } else if (!IsSlice(u) && pictures.empty()) {
                EXPECT_EQ(s.Step(u), HEVCD_OK);
            }
        }
        EXPECT_GE(pictures.size(), 6u);
    }
};

int SlotOf(const HevcDecoder *dec, const HevcPicture *pic)
{
    return int(pic - dec->astPics);
}

TEST(MissingReference, PredictsFromTheNearestDecodedPictureNotFromItself)
{
    // Picture 2 loses the end of its data and stays undecoded in its slot;
    // picture 3 names it. The marking frees that slot, whose samples are
    // stale or, once a picture takes it, being written.
    RecorderPictures r;
    Stepper &s = r.s;
    ASSERT_EQ(s.Step(r.pictures[0]), HEVCD_OK);
    ASSERT_EQ(s.Step(r.pictures[1]), HEVCD_OK);
    SeenNal broken = r.pictures[2];
    broken.payload.resize(broken.payload.size() / 3);
    ASSERT_EQ(s.Step(broken), HEVCD_ERR_SLICE_DATA);
    HevcDecoder *dec = s.dec;
    const int slot = SlotOf(dec, dec->pCurPic);
    ASSERT_EQ(s.Step(r.pictures[3]), HEVCD_OK) << s.h.logs.back().text;
    ASSERT_EQ(dec->pCurPic->iPoc, 3);
    const HevcRefPicEntry &e = dec->stSliceHeader.astRefPicList[0][0];
    EXPECT_EQ(e.iPoc, 2) << "the entry keeps the POC it names";
    ASSERT_NE(e.iSlot, slot) << "predicts from the undecoded picture";
    ASSERT_NE(e.iSlot, SlotOf(dec, dec->pCurPic)) << "predicts from the picture being decoded";
    EXPECT_EQ(dec->astPics[e.iSlot].iPoc, 1) << "the nearest decoded picture stands in";
    EXPECT_EQ(dec->astPics[e.iSlot].bDecoded, 1);
    EXPECT_EQ(dec->pCurPic->bDecoded, 1) << "the picture decodes";
}

TEST(MissingReference, FailsTheSliceWhenNoDecodedPictureCanStandIn)
{
    // A recording that begins with a P picture: nothing is decoded yet, and
    // the picture takes slot 0, where its reference maps. The next intra
    // picture decodes as usual.
    RecorderPictures r;
    Stepper &s = r.s;
    EXPECT_EQ(s.Step(r.pictures[1]), HEVCD_ERR_SLICE_HEADER);
    ASSERT_FALSE(s.h.logs.empty());
    EXPECT_EQ(s.h.logs.back().text, "HEVCD_Decode : no decoded picture can stand in for the missing reference 0!\n");
    EXPECT_EQ(s.h.logs.back().level, 0);
    EXPECT_NE(s.dec->pCurPic->bDecoded, 1);
    // The next picture, also without its reference, still finds none...
    EXPECT_EQ(s.Step(r.pictures[2]), HEVCD_ERR_SLICE_HEADER);
    // ...and once the intra picture is decoded, it stands in for the rest.
    ASSERT_EQ(s.Step(r.pictures[0]), HEVCD_OK);
    ASSERT_EQ(s.Step(r.pictures[5]), HEVCD_OK);
    EXPECT_EQ(s.dec->astPics[s.dec->stSliceHeader.astRefPicList[0][0].iSlot].iPoc, 0);
    s.Flush();
    EXPECT_EQ(s.shown, (std::vector<int32_t>{0, 5}));
}

TEST(MissingReference, StandInKeepsToTheSequenceAndLayoutOfThePicture)
{
    // Each slot in turn is the only other decoded picture, spoilt in one way.
    struct Case {
        const char *name;
        void (*spoil)(HevcPicture &);
        bool standsIn;
    };
    const Case cases[] = {
        {"fit", [](HevcPicture &) {}, true},
        {"not decoded", [](HevcPicture &p) { p.bDecoded = 0; }, false},
        {"other sequence", [](HevcPicture &p) { --p.iSeqNum; }, false},
        {"other width", [](HevcPicture &p) { p.iWidth += 8; }, false},
        {"other height", [](HevcPicture &p) { p.iHeight -= 8; }, false},
        {"other pitch", [](HevcPicture &p) { p.iYStride += 64; }, false},
        {"free slot", [](HevcPicture &p) { p.uiMarks = 0; }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecorderPictures r;
        Stepper &s = r.s;
        ASSERT_EQ(s.Step(r.pictures[0]), HEVCD_OK);
        ASSERT_EQ(s.Step(r.pictures[1]), HEVCD_OK);
        HevcDecoder *dec = s.dec;
        // Picture 1 sits in slot 1. Picture 3 names 2, which is missing and
        // maps to slot 0; with slot 0 undecoded, picture 3 takes it.
        HevcPicture saved = dec->astPics[1];
        c.spoil(dec->astPics[1]);
        dec->astPics[0].bDecoded = 0;
        const HEVCD_ERROR rc = s.Step(r.pictures[3]);
        dec->astPics[1] = saved;
        ASSERT_EQ(SlotOf(dec, dec->pCurPic), 0);
        EXPECT_EQ(rc, c.standsIn ? HEVCD_OK : HEVCD_ERR_SLICE_HEADER);
        if (c.standsIn) {
            EXPECT_EQ(dec->stSliceHeader.astRefPicList[0][0].iSlot, 1);
            EXPECT_EQ(dec->pCurPic->bDecoded, 1);
        }
    }
}

} // namespace

namespace {

// The choice among several pictures, in both lists of a B slice: the
// nearest POC stands in, the lower slot on a tie; a present reference stays.
TEST(MissingReference, NearestDecodedPictureStandsInInBothLists)
{
    Stepper s(4, HEVCD_DECODE_ORDER); // 6 slots
    HevcDecoder *dec = s.dec;
    const int32_t pocs[6] = {8, 2, 6, 12, 4, 10};
    for (int i = 0; i < 6; ++i) {
        HevcPicture &p = dec->astPics[i];
        p = {};
        p.bDecoded = 1;
        p.iPoc = pocs[i];
        p.uiMarks = kHevcMarkReference;
        p.iWidth = 64, p.iHeight = 64, p.iYStride = 320;
    }
    dec->pCurPic = &dec->astPics[0];
    dec->pCurPic->bDecoded = 0;
    HevcSliceHeader sh{};
    sh.slice_type = kHevcSliceB;
    sh.num_ref_idx_l0_active = 2;
    sh.num_ref_idx_l1_active = 2;
    // Missing 7 (slot 0: the picture being decoded, POC 8): 6 is nearer than 10 (and 8 is the current one).
    sh.astRefPicList[0][0] = {7, 0, 0};
    sh.astRefPicList[0][1] = {4, 0, 4}; // present
    sh.astRefPicList[1][0] = {11, 0, 0}; // 10 and 12 are as near: the lower slot, 3 (12)
    sh.astRefPicList[1][1] = {3, 0, 1}; // slot 1 holds 2, not 3: 2 and 4 as near, slot 1 first
    ASSERT_EQ(HevcStandInForMissingRefs(dec, &sh), HEVCD_OK);
    EXPECT_EQ(sh.astRefPicList[0][0].iSlot, 2);
    EXPECT_EQ(sh.astRefPicList[0][1].iSlot, 4);
    EXPECT_EQ(sh.astRefPicList[1][0].iSlot, 3);
    EXPECT_EQ(sh.astRefPicList[1][1].iSlot, 1);
    EXPECT_EQ(sh.astRefPicList[1][0].iPoc, 11) << "the entry keeps its POC";
    // A P slice has no second list: its entries are left as they are.
    sh.slice_type = kHevcSliceP;
    sh.astRefPicList[1][0] = {11, 0, 0};
    ASSERT_EQ(HevcStandInForMissingRefs(dec, &sh), HEVCD_OK);
    EXPECT_EQ(sh.astRefPicList[1][0].iSlot, 0);
    // An intra slice or a picture that is not decoded (marks 0) reads no reference.
    for (int i = 1; i < 6; ++i)
        dec->astPics[i].bDecoded = 0;
    sh.astRefPicList[0][0] = {7, 0, 0};
    sh.slice_type = kHevcSliceI;
    EXPECT_EQ(HevcStandInForMissingRefs(dec, &sh), HEVCD_OK);
    sh.slice_type = kHevcSliceP;
    dec->pCurPic->uiMarks = 0;
    EXPECT_EQ(HevcStandInForMissingRefs(dec, &sh), HEVCD_OK);
    dec->pCurPic->uiMarks = kHevcMarkReference;
    EXPECT_EQ(HevcStandInForMissingRefs(dec, &sh), HEVCD_ERR_SLICE_HEADER);
}

} // namespace

} // namespace missing_reference_test
