// The sequence parameter set: every row's sets as ffmpeg reads them, the
// refused formats, and the checks on sets written field by field.
#include "annexb.h"
#include "bit_writer.h"
#include "param_set_decoder.h"
#include "stream_table.h"
#include "traced_sets.h"

#include <gtest/gtest.h>

using namespace hevctest;

namespace {

std::vector<SeenNal> UnitsOfType(const std::string &row, int type)
{
    std::vector<SeenNal> units;
    for (SeenNal &u : SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc"))))
        if (u.type == type)
            units.push_back(std::move(u));
    return units;
}

TEST(Sps, EveryRowStoresWhatFfmpegReads)
{
    const std::vector<std::string> &rows = StreamTableRows();
    ASSERT_FALSE(rows.empty());
    for (const std::string &row : rows) {
        if (row.rfind("r_", 0) == 0)
            continue;
        SCOPED_TRACE(row);
        std::vector<TracedSet> traced = ReadTracedSets(row, "SPS");
        std::vector<SeenNal> spss = UnitsOfType(row, 33);
        std::vector<SeenNal> vpss = UnitsOfType(row, 32);
        ASSERT_EQ(spss.size(), traced.size());
        ASSERT_FALSE(spss.empty());
        for (size_t n = 0; n < spss.size(); ++n) {
            const TracedSet &t = traced[n];
            ParamSetDecoder d;
            ASSERT_EQ(d.Vps(vpss[0].payload), HEVCD_OK);
            ASSERT_EQ(d.Sps(spss[n].payload), HEVCD_OK) << (d.h.logs.empty() ? "" : d.h.logs.back().text);
            ExpectSpsAsTraced(*d.dec->apSps[t["sps_seq_parameter_set_id"]], t);
        }
    }
}

TEST(Sps, RefusedFormatsFailWithTheirMessageAndTheDecoderGoesOn)
{
    const struct {
        const char *row;
        const char *message;
    } cases[] = {
        {"r_10bit", "The value of bit_depth_luma is 10, should be equal to 8!\n"},
        {"r_422", "The value of chroma_format_idc is 2, should be equal to 1!\n"},
        {"r_444", "The value of chroma_format_idc is 3, should be equal to 1!\n"},
        {"r_400", "The value of chroma_format_idc is 0, should be equal to 1!\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        ParamSetDecoder d;
        ASSERT_EQ(d.Vps(UnitsOfType(c.row, 32)[0].payload), HEVCD_OK);
        d.h.logs.clear();
        EXPECT_EQ(d.Sps(UnitsOfType(c.row, 33)[0].payload), HEVCD_ERR_SPS);
        ASSERT_FALSE(d.h.logs.empty());
        EXPECT_EQ(d.h.logs.back().level, 0);
        EXPECT_EQ(d.h.logs.back().text, std::string("HEVCD_Decode : ") + c.message);
        EXPECT_EQ(d.dec->apSps[0]->iValid, 0);
        // The same decoder then takes a good stream's sets.
        EXPECT_EQ(d.Vps(UnitsOfType("a1_default", 32)[0].payload), HEVCD_OK);
        // The PPS naming the failed SPS fails too, then the good one is taken.
        d.h.logs.clear();
        EXPECT_EQ(d.Pps(UnitsOfType(c.row, 34)[0].payload), HEVCD_ERR_PPS);
        ASSERT_FALSE(d.h.logs.empty());
        EXPECT_EQ(d.h.logs.back().text,
                  "HEVCD_Decode : The ID of SPS that current PPS refered is 0, which is not exist!\n");
        EXPECT_EQ(d.Sps(UnitsOfType("a1_default", 33)[0].payload), HEVCD_OK);
        EXPECT_EQ(d.dec->apSps[0]->iValid, 1);
        EXPECT_EQ(d.Pps(UnitsOfType("a1_default", 34)[0].payload), HEVCD_OK);
        EXPECT_EQ(d.dec->apPps[0]->iValid, 1);
    }
}

} // namespace

namespace hevctest {

// An SPS written field by field over PlainVps; every knob is one field.
struct SpsSpec {
    int vpsId = 0;
    uint64_t id = 0;
    uint64_t chroma = 1;
    uint64_t width = 64, height = 64;
    uint64_t bitDepthMinus8 = 0;
    uint64_t pocLsbMinus4 = 4;
    uint64_t bufferingMinus1 = 4;
    uint64_t minCbMinus3 = 0, diffCb = 3;
    uint64_t minTbMinus2 = 0, diffTb = 3; // UINT64_MAX: a code that runs out
    bool pcm = false;
    uint64_t pcmMinMinus3 = 0, pcmDiff = 0;
    std::vector<std::vector<int>> rps; // explicit sets: negative deltas
    bool predictedOverflow = false; // one more set predicted from the last
};

Bytes WriteSps(const SpsSpec &s)
{
    BitWriter w;
    w.U(4, uint64_t(s.vpsId));
    w.U(3, 0);
    w.U(1, 1);
    WriteMainPtl(w);
    w.Ue(s.id);
    w.Ue(s.chroma);
    w.Ue(s.width);
    w.Ue(s.height);
    w.U(1, 0);
    w.Ue(s.bitDepthMinus8);
    w.Ue(s.bitDepthMinus8);
    w.Ue(s.pocLsbMinus4);
    w.U(1, 1);
    w.Ue(s.bufferingMinus1);
    w.Ue(0);
    w.Ue(0);
    w.Ue(s.minCbMinus3);
    w.Ue(s.diffCb);
    w.Ue(s.minTbMinus2);
    if (s.diffTb == UINT64_MAX) {
        w.U(8, 0);
        return w.Bytes();
    }
    w.Ue(s.diffTb);
    w.Ue(1);
    w.Ue(1);
    w.U(1, 0); // no scaling lists
    w.U(1, 0);
    w.U(1, 1);
    w.U(1, s.pcm);
    if (s.pcm) {
        w.U(4, 7);
        w.U(4, 7);
        w.Ue(s.pcmMinMinus3);
        w.Ue(s.pcmDiff);
        w.U(1, 0);
    }
    w.Ue(s.rps.size() + (s.predictedOverflow ? 1 : 0));
    for (size_t i = 0; i < s.rps.size(); ++i) {
        if (i > 0)
            w.U(1, 0);
        w.Ue(s.rps[i].size());
        w.Ue(0);
        int prev = 0;
        for (int d : s.rps[i]) {
            w.Ue(uint64_t(prev - d - 1));
            w.U(1, 1);
            prev = d;
        }
    }
    if (s.predictedOverflow) {
        w.U(1, 1); // predicted from the set before, shifted by -1
        w.U(1, 1);
        w.Ue(0);
        for (size_t j = 0; j <= s.rps.back().size(); ++j)
            w.U(1, 1);
    }
    w.U(1, 0);
    w.U(1, 1);
    w.U(1, 1);
    w.U(1, 0); // no VUI
    w.U(1, 0);
    w.Trailing();
    return w.Bytes();
}

Bytes PlainSps(uint64_t width, uint64_t height, int ctbLog2)
{
    SpsSpec s;
    s.width = width;
    s.height = height;
    s.diffCb = uint64_t(ctbLog2 - 3);
    s.diffTb = uint64_t(ctbLog2 >= 5 ? 3 : ctbLog2 - 2);
    return WriteSps(s);
}

} // namespace hevctest

namespace {

std::vector<int> Deltas(int count)
{
    std::vector<int> d;
    for (int i = 1; i <= count; ++i)
        d.push_back(-i);
    return d;
}

struct SpsCase {
    const char *name;
    std::function<void(SpsSpec &)> change;
    HEVCD_ERROR code;
    const char *message; // the last message, behind "HEVCD_Decode : "; empty: none
};

const SpsCase kSpsCases[] = {
    {"plain", [](SpsSpec &) {}, HEVCD_OK, ""},
    {"missingVps", [](SpsSpec &s) { s.vpsId = 3; }, HEVCD_ERR_SPS,
     "The ID of VPS that current SPS refered is 3, which is not exist!\n"},
    {"id15", [](SpsSpec &s) { s.id = 15; }, HEVCD_OK, ""},
    {"id16", [](SpsSpec &s) { s.id = 16; }, HEVCD_ERR_SPS,
     "The value of sps_seq_parameter_set_id is 16, should be less than 16!\n"},
    {"chroma2", [](SpsSpec &s) { s.chroma = 2; }, HEVCD_ERR_SPS,
     "The value of chroma_format_idc is 2, should be equal to 1!\n"},
    {"bitDepth9", [](SpsSpec &s) { s.bitDepthMinus8 = 1; }, HEVCD_ERR_SPS,
     "The value of bit_depth_luma is 9, should be equal to 8!\n"},
    {"pocLsb16", [](SpsSpec &s) { s.pocLsbMinus4 = 12; }, HEVCD_OK, ""},
    {"pocLsb17", [](SpsSpec &s) { s.pocLsbMinus4 = 13; }, HEVCD_ERR_SPS,
     "The value of log2_max_pic_order_cnt_lsb is 17, should be less than 17!\n"},
    {"buffering17", [](SpsSpec &s) { s.bufferingMinus1 = 16; }, HEVCD_OK, ""},
    {"buffering18", [](SpsSpec &s) { s.bufferingMinus1 = 17; }, HEVCD_ERR_SPS,
     "The value of pstSPS->temporal_layer[0].sps_max_dec_pic_buffering is 18, should be less than 18!\n"},
    {"width12", [](SpsSpec &s) { s.width = 12; }, HEVCD_ERR_SPS,
     "The value of pic_width_in_luma_samples is 12, should be bigger than 0 and shall be an integer multiple of "
     "MinCbSizeY!\n"},
    {"ctb16", [](SpsSpec &s) { s.diffCb = 1; s.diffTb = 2; }, HEVCD_OK, ""},
    {"ctb8", [](SpsSpec &s) { s.diffCb = 0; s.diffTb = 0; }, HEVCD_ERR_SPS,
     "The value of CtbLog2SizeY is 3, should be in the range of 4~6!\n"},
    {"ctb128", [](SpsSpec &s) { s.minCbMinus3 = 1; s.diffCb = 3; s.width = 128; s.height = 128; }, HEVCD_ERR_SPS,
     "The value of CtbLog2SizeY is 7, should be in the range of 4~6!\n"},
    {"ctbHugeDiff", [](SpsSpec &s) { s.diffCb = 1000000; }, HEVCD_ERR_SPS,
     "The value of CtbLog2SizeY is 67, should be in the range of 4~6!\n"},
    {"minTb64", [](SpsSpec &s) { s.minTbMinus2 = 4; }, HEVCD_ERR_SPS,
     "The value of log2_min_transform_block_size is 6, it should be in the range of 2~5!\n"},
    {"maxTb64", [](SpsSpec &s) { s.diffTb = 4; }, HEVCD_ERR_SPS, "the value of iLog2MaxTrafoSize is error!\n"},
    {"diffTbRunsOut", [](SpsSpec &s) { s.diffTb = UINT64_MAX; }, HEVCD_ERR_SPS,
     "the value of iLog2MaxTrafoSize is error!\n"},
    {"pcm32", [](SpsSpec &s) { s.pcm = true; s.pcmMinMinus3 = 0; s.pcmDiff = 2; }, HEVCD_OK, ""},
    {"pcm64", [](SpsSpec &s) { s.pcm = true; s.pcmMinMinus3 = 0; s.pcmDiff = 3; }, HEVCD_ERR_SPS,
     "the value of log2_diff_max_min_pcm_luma_coding_block_size is error !\n"},
    {"rps17", [](SpsSpec &s) { s.bufferingMinus1 = 16; s.rps = {Deltas(17)}; }, HEVCD_OK, ""},
    {"rpsAboveBuffering", [](SpsSpec &s) { s.rps = {Deltas(6)}; }, HEVCD_ERR_SPS,
     "the value of num_negative_pics is 6,it should be less than sps_max_dec_pic_buffering !\n"},
    {"predictedRps18", [](SpsSpec &s) { s.bufferingMinus1 = 16; s.rps = {Deltas(17)}; s.predictedOverflow = true; },
     HEVCD_ERR_SPS, "the predicted short-term RPS 1 has more than 17 pictures!\n"},
};

class SpsChecks : public ::testing::TestWithParam<SpsCase> {};

TEST_P(SpsChecks, CodeMessageAndSlot)
{
    const SpsCase &c = GetParam();
    ParamSetDecoder d;
    ASSERT_EQ(d.Vps(PlainVps()), HEVCD_OK);
    SpsSpec good;
    SpsSpec spec;
    c.change(spec);
    good.id = spec.id < 16 ? spec.id : 0;
    ASSERT_EQ(d.Sps(WriteSps(good)), HEVCD_OK);
    d.h.logs.clear();
    EXPECT_EQ(d.Sps(WriteSps(spec)), c.code);
    // A failed set leaves its slot unusable; a set that failed before its id touches none.
    bool idKnown = std::string(c.name) != "missingVps" && std::string(c.name) != "id16";
    EXPECT_EQ(d.dec->apSps[good.id]->iValid, c.code == HEVCD_OK || !idKnown ? 1 : 0);
    if (*c.message == 0) {
        EXPECT_TRUE(d.h.logs.empty()) << d.h.logs[0].text;
    } else {
        ASSERT_FALSE(d.h.logs.empty());
        EXPECT_EQ(d.h.logs.back().level, 0);
        EXPECT_EQ(d.h.logs.back().text, std::string("HEVCD_Decode : ") + c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SpsChecks, ::testing::ValuesIn(kSpsCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Sps, ExplicitAndPredictedSetsDerive)
{
    ParamSetDecoder d;
    ASSERT_EQ(d.Vps(PlainVps()), HEVCD_OK);
    SpsSpec s;
    s.bufferingMinus1 = 16;
    s.rps = {{-1, -3, -4}};
    s.predictedOverflow = true; // here: {-1,-3,-4} shifted by -1, plus -1 itself
    ASSERT_EQ(d.Sps(WriteSps(s)), HEVCD_OK);
    const HevcSps &sps = *d.dec->apSps[0];
    ASSERT_EQ(sps.astStRps[0].NumNegativePics, 3);
    EXPECT_EQ(sps.astStRps[0].DeltaPocS0[2], -4);
    const HevcStRps &p = sps.astStRps[1];
    ASSERT_EQ(p.NumNegativePics, 4);
    EXPECT_EQ(p.NumPositivePics, 0);
    const int expected[] = {-1, -2, -4, -5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.DeltaPocS0[i], expected[i]) << i;
        EXPECT_EQ(p.UsedByCurrPicS0[i], 1) << i;
    }
}

} // namespace
