// A reference picture the store lacks: the slice predicts from a decoded
// picture other than the one being decoded, or fails when there is none.
#include "slice_trace.h"
#include "stream_table.h"

#include "hevcdec/hevc_decoder.h"

#include <gtest/gtest.h>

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
