// The order in which pictures leave HEVCD_Decode: decode order with two
// calls of latency, display order under the reorder bound, old sequences
// before new ones, and leading pictures skipped at a cut into an open GOP.
// Slice data is not decoded: the stepper's seam completes each picture.
#include "slice_trace.h"
#include "stream_table.h"

#include "hevcdec/hevc_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace output_order_test {

using namespace hevctest;

namespace {

std::vector<SeenNal> RowUnits(const std::string &row)
{
    return SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc")));
}

std::vector<int> LoggedPocs(const std::string &row)
{
    std::vector<int> pocs;
    for (const CsvPicture &c : ReadCsv(row))
        pocs.push_back(c.poc);
    return pocs;
}

// The POC of a picture handed out, from the slot whose planes it names.
int ShownPoc(const HevcDecoder *dec, const HEVCD_OUTARGS &out)
{
    for (int i = 0; i < dec->iMaxRefNum + 2; ++i)
        if (dec->astPics[i].pOutY == out.pY)
            return dec->astPics[i].iPoc;
    ADD_FAILURE() << "no slot holds the picture handed out";
    return -1;
}

TEST(OutputOrder, DecodeOrderHandsOutEachPictureTwoCallsLater)
{
    const std::string row = "d1_b3_ref3_pyramid";
    std::vector<SeenNal> units = RowUnits(row);
    // One slice per call and nothing behind it: SEI would move the latency.
    std::erase_if(units, [](const SeenNal &u) { return u.type == 39 || u.type == 40; });
    std::vector<Bytes> aus = AccessUnits(units);
    const std::vector<int> logged = LoggedPocs(row);
    ASSERT_EQ(aus.size(), logged.size());
    Harness h;
    HEVCD_HANDLE handle = h.Create(416, 240, HEVCD_MAX_REF_NUM);
    auto *dec = static_cast<HevcDecoder *>(handle);
    std::vector<int> shown;
    for (size_t call = 0; call < aus.size(); ++call) {
        HEVCD_INARGS in{};
        in.pStream = aus[call].data();
        in.iStreamLen = int32_t(aus[call].size());
        in.ulTimeStamp[0] = uint32_t(call);
        in.ulTimeStamp[1] = uint32_t(call) + 1000;
        HEVCD_OUTARGS out{};
        HEVCD_ERROR rc = HEVCD_Decode(handle, &in, &out);
        EXPECT_EQ(out.uiBytesConsumed, aus[call].size());
        if (call < 2) {
            EXPECT_EQ(rc, HEVCD_NEED_MORE_DATA) << "call " << call;
            continue;
        }
        ASSERT_EQ(rc, HEVCD_OK) << "call " << call;
        ASSERT_EQ(out.eDecodeStatus, HEVCD_STATUS_PICTURE);
        EXPECT_EQ(out.ulTimeStamp[1], out.ulTimeStamp[0] + 1000) << "both words of one input's stamp";
        EXPECT_LT(out.ulTimeStamp[0], call);
        shown.push_back(ShownPoc(dec, out));
    }
    // The last slice opened a picture: the flush hands out the picture before
    // it (in decoding order it leaves at that boundary, as in normal mode),
    // refeeds the slice, then drains.
    std::vector<int> statuses;
    for (int i = 0; i < 6; ++i) {
        HEVCD_INARGS in{};
        in.eDecodeMode = HEVCD_DECODE_FLUSH;
        HEVCD_OUTARGS out{};
        ASSERT_EQ(HEVCD_Decode(handle, &in, &out), HEVCD_OK);
        statuses.push_back(out.eDecodeStatus);
        if (out.eDecodeStatus == HEVCD_STATUS_PICTURE)
            shown.push_back(ShownPoc(dec, out));
        if (out.eDecodeStatus == HEVCD_STATUS_FLUSHED)
            break;
    }
    EXPECT_EQ(statuses, (std::vector<int>{HEVCD_STATUS_PICTURE, HEVCD_STATUS_PICTURE, HEVCD_STATUS_FLUSHED}));
    EXPECT_EQ(shown, logged) << "encode order";
}

// The SPS's reorder bound as ffmpeg reads it.
int64_t ReorderBound(const std::string &row)
{
    std::vector<TracedSet> sps = ReadTracedSets(row, "SPS");
    EXPECT_FALSE(sps.empty());
    return sps.empty() ? 0 : sps[0]["sps_max_num_reorder_pics[0]"];
}

TEST(OutputOrder, DisplayOrderWaitsForTheReorderBoundThenGoesByPoc)
{
    for (const std::string row : {"d1_b3_ref3_pyramid", "d1_b3_ref3_flat", "d2_b8_lookahead20_weightb"}) {
        SCOPED_TRACE(row);
        const int64_t bound = ReorderBound(row);
        ASSERT_GT(bound, 0);
        Stepper s(HEVCD_MAX_REF_NUM, HEVCD_DISPLAY_ORDER);
        int pictures = 0;
        size_t firstOut = 0; // pictures begun when the first one left
        for (const SeenNal &u : RowUnits(row)) {
            ASSERT_EQ(s.Step(u), HEVCD_OK);
            pictures += IsFirstSlice(u);
            if (!firstOut && !s.shown.empty())
                firstOut = size_t(pictures);
        }
        // It left at the boundary of picture bound + 1, with bound + 1 waiting.
        EXPECT_EQ(firstOut, size_t(bound) + 2);
        s.Flush();
        std::vector<int> sorted = LoggedPocs(row);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(s.shown, sorted);
    }
}

// Width of a row's pictures as coded, and its CTB size, from ffmpeg's reading.
int64_t ExpectedPitch(const std::string &row)
{
    TracedSet sps = ReadTracedSets(row, "SPS").at(0);
    const int64_t ctb = int64_t(1) << (sps["log2_min_luma_coding_block_size_minus3"] + 3 +
                                       sps["log2_diff_max_min_luma_coding_block_size"]);
    return (sps["pic_width_in_luma_samples"] + 256 + ctb - 1) / ctb * ctb;
}

TEST(OutputOrder, OldSequenceLeavesFirstWithItsOwnPitches)
{
    const std::string first = "d1_b3_ref3_pyramid", second = "d1_b3_100x60";
    Bytes joined = ReadBytes(StreamTableFile(first, ".hevc"));
    Bytes more = ReadBytes(StreamTableFile(second, ".hevc"));
    joined.insert(joined.end(), more.begin(), more.end());
    Stepper s(HEVCD_MAX_REF_NUM, HEVCD_DISPLAY_ORDER);
    for (const SeenNal &u : SplitAnnexB(joined))
        ASSERT_EQ(s.Step(u), HEVCD_OK);
    s.Flush();
    std::vector<int> a = LoggedPocs(first), b = LoggedPocs(second);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<int> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(s.shown, expected);
    ASSERT_EQ(s.outs.size(), expected.size());
    const int64_t pitchA = ExpectedPitch(first), pitchB = ExpectedPitch(second);
    ASSERT_NE(pitchA, pitchB);
    for (size_t i = 0; i < s.outs.size(); ++i) {
        SCOPED_TRACE(i);
        const bool old = i < a.size();
        EXPECT_EQ(s.outs[i].uiDecWidth, old ? 64u : 100u);
        EXPECT_EQ(s.outs[i].uiDecHeight, old ? 64u : 60u);
        EXPECT_EQ(s.outs[i].uiYStride, old ? pitchA : pitchB);
        EXPECT_EQ(s.outs[i].uiUVStride, (old ? pitchA : pitchB) / 2);
    }
}

// An open-GOP row cut to begin at its first CRA after the first picture
// (its parameter sets kept), and the POCs of the pictures that must leave:
// all but the CRA's leading skipped (RASL) ones, in decode order.
struct CraCut {
    std::vector<SeenNal> units;
    std::vector<int> shown;
    int rasl = 0;
};

CraCut CutAtCra(const std::string &row)
{
    CraCut c;
    const std::vector<int> logged = LoggedPocs(row);
    int picture = -1, cutPicture = -1;
    for (const SeenNal &u : RowUnits(row)) {
        picture += IsFirstSlice(u);
        if (cutPicture < 0 && IsFirstSlice(u) && u.type == kHevcNalCraNut && picture > 0)
            cutPicture = picture;
        if (cutPicture >= 0 || (u.type >= 32 && u.type <= 34))
            c.units.push_back(u);
    }
    EXPECT_GT(cutPicture, 0) << "no CRA after the first picture";
    // RASL pictures until the next IRAP lead the CRA.
    bool leading = true;
    picture = cutPicture - 1;
    for (const SeenNal &u : c.units) {
        if (!IsFirstSlice(u))
            continue;
        ++picture;
        if (u.type >= 16 && picture > cutPicture)
            leading = false;
        if (leading && (u.type == 8 || u.type == 9))
            ++c.rasl;
        else
            c.shown.push_back(logged.at(size_t(picture)));
    }
    EXPECT_GT(c.rasl, 0) << "the CRA has no leading skipped pictures";
    return c;
}

TEST(OutputOrder, CutAtACleanRandomAccessSkipsItsLeadingSkippedPictures)
{
    CraCut cut = CutAtCra("d2_open_gop_keyint4");
    Stepper s;
    for (const SeenNal &u : cut.units) {
        ASSERT_EQ(s.Step(u), HEVCD_OK);
        // A skipped picture is parsed, never decoded.
        if (IsSlice(u) && (u.type == 8 || u.type == 9) && s.dec->pCurPic && !s.dec->pCurPic->uiMarks) {
            EXPECT_EQ(s.dec->pCurPic->bDecoded, 0);
        }
    }
    s.Flush();
    EXPECT_EQ(s.shown, cut.shown);
}

TEST(OutputOrder, CraOpeningANewSequenceDropsThePicturesStillWaiting)
{
    const std::string first = "d1_b3_ref3_pyramid";
    const int64_t bound = ReorderBound(first);
    ASSERT_GT(bound, 0);
    std::vector<SeenNal> units = RowUnits(first);
    units.push_back({kHevcNalEos, 0, 0, {}});
    CraCut cut = CutAtCra("d2_open_gop_keyint4");
    units.insert(units.end(), cut.units.begin(), cut.units.end());
    Stepper s(HEVCD_MAX_REF_NUM, HEVCD_DISPLAY_ORDER);
    for (const SeenNal &u : units)
        ASSERT_EQ(s.Step(u), HEVCD_OK);
    s.Flush();
    // The last `bound` pictures of the first sequence were still waiting.
    std::vector<int> expected = LoggedPocs(first);
    std::sort(expected.begin(), expected.end());
    expected.resize(expected.size() - size_t(bound));
    std::vector<int> second = cut.shown;
    std::sort(second.begin(), second.end());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(s.shown, expected);
}

} // namespace

namespace {

TEST(OutputOrder, HandedOutPlanesBeginAtTheConformanceWindow)
{
    const std::string row = "e_crop";
    TracedSet sps = ReadTracedSets(row, "SPS").at(0);
    const int64_t left = sps["conf_win_left_offset"], right = sps["conf_win_right_offset"];
    const int64_t top = sps["conf_win_top_offset"], bottom = sps["conf_win_bottom_offset"];
    ASSERT_GT(left * top, 0);
    Stepper s;
    for (const SeenNal &u : RowUnits(row))
        ASSERT_EQ(s.Step(u), HEVCD_OK);
    s.Flush();
    ASSERT_FALSE(s.outs.empty());
    for (const HEVCD_OUTARGS &out : s.outs) {
        const HevcPicture *pic = nullptr;
        for (int i = 0; i < s.dec->iMaxRefNum + 2; ++i)
            if (s.dec->astPics[i].pOutY == out.pY)
                pic = &s.dec->astPics[i];
        ASSERT_NE(pic, nullptr);
        // Offsets count chroma samples: twice as many luma samples.
        EXPECT_EQ(out.pY - pic->pY, 2 * (top * out.uiYStride + left));
        EXPECT_EQ(out.pU - pic->pU, top * out.uiUVStride + left);
        EXPECT_EQ(out.pV - pic->pV, top * out.uiUVStride + left);
        EXPECT_EQ(out.uiDecWidth, sps["pic_width_in_luma_samples"] - 2 * (left + right));
        EXPECT_EQ(out.uiDecHeight, sps["pic_height_in_luma_samples"] - 2 * (top + bottom));
        EXPECT_EQ(pic->pY - pic->pYBase, 128 * ptrdiff_t(out.uiYStride) + 128);
        EXPECT_EQ(pic->pV - pic->pVBase, 64 * ptrdiff_t(out.uiUVStride) + 64);
    }
}

} // namespace

} // namespace output_order_test
