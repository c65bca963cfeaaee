// The sequence parameter set: every row's sets as ffmpeg reads them, the
// refused formats, and the checks on sets written field by field.
#include "annexb.h"
#include "bit_writer.h"
#include "param_set_decoder.h"
#include "stream_table.h"
#include "traced_sets.h"

#include <gtest/gtest.h>

namespace sps_test {

using namespace hevctest;

namespace {

// Splits the row's whole .hevc file again on each call and keeps the units of one type in stream
// order. A type the stream lacks gives an empty vector, so callers that take element [0] rely on
// the row holding one.
std::vector<SeenNal> UnitsOfType(const std::string &row, int type)
{
    std::vector<SeenNal> units;
    for (SeenNal &u : SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc"))))
        if (u.type == type)
            units.push_back(std::move(u));
    return units;
}

// Pairs the n-th SPS unit of a stream with the n-th SPS ffmpeg traced. The counts are asserted
// first because the pairing is by position alone.
TEST(Sps, EveryRowStoresWhatFfmpegReads)
{
    const std::vector<std::string> &rows = StreamTableRows();
    ASSERT_FALSE(rows.empty());
    for (const std::string &row : rows) {
        // The r_ rows used below, such as r_10bit, must be refused, so they leave no stored set to
        // compare.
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
            // A new decoder for each SPS keeps a set from passing on what an earlier one with the
            // same id left in the slot. The VPS goes in first because an SPS naming an absent VPS
            // is refused, as the missingVps case shows.
            ParamSetDecoder d;
            ASSERT_EQ(d.Vps(vpss[0].payload), HEVCD_OK);
            ASSERT_EQ(d.Sps(spss[n].payload), HEVCD_OK) << (d.h.logs.empty() ? "" : d.h.logs.back().text);
            ExpectSpsAsTraced(*d.dec->apSps[t["sps_seq_parameter_set_id"]], t);
        }
    }
}

// Takes one decoder through refusal and recovery. The order matters: the refused row's PPS is sent
// while SPS slot 0 is still invalid, before the good SPS refills that slot and lets the good PPS
// in.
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
        EXPECT_EQ(HevcSetValid(d.dec->apSps[0]), 0);
        // The same decoder then takes a good stream's sets.
        EXPECT_EQ(d.Vps(UnitsOfType("a1_default", 32)[0].payload), HEVCD_OK);
        // The PPS naming the failed SPS fails too, then the good one is taken.
        d.h.logs.clear();
        EXPECT_EQ(d.Pps(UnitsOfType(c.row, 34)[0].payload), HEVCD_ERR_PPS);
        ASSERT_FALSE(d.h.logs.empty());
        EXPECT_EQ(d.h.logs.back().text,
                  "HEVCD_Decode : The ID of SPS that current PPS refered is 0, which is not exist!\n");
        EXPECT_EQ(d.Sps(UnitsOfType("a1_default", 33)[0].payload), HEVCD_OK);
        EXPECT_EQ(HevcSetValid(d.dec->apSps[0]), 1);
        EXPECT_EQ(d.Pps(UnitsOfType("a1_default", 34)[0].payload), HEVCD_OK);
        EXPECT_EQ(HevcSetValid(d.dec->apPps[0]), 1);
    }
}

} // namespace

} // namespace sps_test

namespace hevctest {

// An SPS written field by field over PlainVps; every knob is one field.
// UINT64_MAX in a ue field: a code that runs out there.
using Syntax = std::function<void(BitWriter &)>;
// The defaults form a set that is accepted as it stands: 64x64 luma, 8x8 minimum coding blocks
// (log2 0+3), 64x64 CTBs (3+3), transform blocks from 4x4 to 32x32 and a buffer of 4+1=5 pictures.
// A case changes only what it probes.
struct SpsSpec {
    int vpsId = 0;
    int sourceFlags = 0x9; // of the profile
    uint64_t id = 0;
    uint64_t chroma = 1;
    uint64_t width = 64, height = 64;
    // The offsets count chroma samples, each two luma samples wide in 4:2:0. At width 64, 15+16
    // crops 62 and leaves 2, while 16+16 crops all 64 and is refused.
    uint64_t confLeft = 0, confRight = 0; // a window when either is set
    uint64_t bitDepthMinus8 = 0;
    uint64_t chromaBitDepthMinus8 = 0;
    uint64_t pocLsbMinus4 = 4;
    uint64_t bufferingMinus1 = 4;
    uint64_t reorder = 0, latency = 0;
    uint64_t minCbMinus3 = 0, diffCb = 3;
    uint64_t minTbMinus2 = 0, diffTb = 3;
    uint64_t depthInter = 1, depthIntra = 1;
    Syntax scalingLists; // scaling_list_data, when set
    bool pcm = false;
    uint64_t pcmLumaMinus1 = 7;
    uint64_t pcmMinMinus3 = 0, pcmDiff = 0;
    // Each list must fall strictly from below 0, as in {-1, -3, -4}: gaps are coded minus 1 and
    // unsigned, so an equal or rising entry would wrap to a huge value.
    std::vector<std::vector<int>> rps; // explicit sets: negative deltas
    // Needs a non-empty rps, because the writer sizes the extra set from rps.back(). The extra set
    // has one picture more than that last set, so 17 become 18.
    bool predictedOverflow = false; // one more set predicted from the last
    Syntax rpsSyntax; // instead: num_short_term_ref_pic_sets and the sets
    uint64_t longTerm = 0; // num_long_term_ref_pics_sps, when not 0
    Syntax vui; // vui_parameters, when set
    // WriteSps does not read these three; SpsChecks passes them to LimitedVps for the VPS that the
    // SPS is checked against.
    uint64_t vpsBufferingMinus1 = 16, vpsReorder = 16, vpsLatency = 0; // of the VPS below
};

// When rpsSyntax is set it writes this whole part, and rps and predictedOverflow are ignored.
// Otherwise the explicit sets hold negative pictures only, all marked as used by the current
// picture.
void WriteSpsRps(BitWriter &w, const SpsSpec &s)
{
    if (s.rpsSyntax) {
        s.rpsSyntax(w);
        return;
    }
    w.Ue(s.rps.size() + (s.predictedOverflow ? 1 : 0));
    for (size_t i = 0; i < s.rps.size(); ++i) {
        // The first set has no inter_ref_pic_set_prediction_flag, having no earlier set to predict
        // from; writing one would shift all the bits behind it.
        if (i > 0)
            w.U(1, 0);
        w.Ue(s.rps[i].size());
        w.Ue(0);
        int prev = 0;
        for (int d : s.rps[i]) {
            // The distance from the previous picture less 1, starting from 0. For {-1, -3, -4} the
            // codes are 0-(-1)-1=0, -1-(-3)-1=1 and -3-(-4)-1=0.
            w.Ue(uint64_t(prev - d - 1));
            w.U(1, 1);
            prev = d;
        }
    }
    if (s.predictedOverflow) {
        w.U(1, 1); // predicted from the set before, shifted by -1
        w.U(1, 1);
        w.Ue(0);
        // One flag for each picture of the source set and one more for the source set itself,
        // hence <=. A 1 marks the entry as used, and then no second flag follows it.
        for (size_t j = 0; j <= s.rps.back().size(); ++j)
            w.U(1, 1);
    }
}

// Writes the SPS payload in syntax order, so no field may change its place. Optional parts follow
// their presence flags, and fields without a knob have fixed values. A latency or diffTb of
// UINT64_MAX ends the payload at that field, without trailing bits.
Bytes WriteSps(const SpsSpec &s)
{
    BitWriter w;
    // A ue that runs out: a prefix of zeros to the end.
    auto ue = [&w](uint64_t v) {
        if (v == UINT64_MAX)
            w.U(8, 0);
        else
            w.Ue(v);
        // False tells the caller to stop writing: a later 1 bit would end the zero prefix and turn
        // it into a complete code.
        return v != UINT64_MAX;
    };
    w.U(4, uint64_t(s.vpsId));
    w.U(3, 0);
    w.U(1, 1);
    WriteMainPtl(w, 93, s.sourceFlags);
    w.Ue(s.id);
    w.Ue(s.chroma);
    w.Ue(s.width);
    w.Ue(s.height);
    bool window = s.confLeft || s.confRight;
    w.U(1, window);
    if (window) {
        w.Ue(s.confLeft);
        w.Ue(s.confRight);
        w.Ue(0);
        w.Ue(0);
    }
    w.Ue(s.bitDepthMinus8);
    w.Ue(s.chromaBitDepthMinus8);
    w.Ue(s.pocLsbMinus4);
    w.U(1, 1);
    w.Ue(s.bufferingMinus1);
    w.Ue(s.reorder);
    if (!ue(s.latency))
        return w.Bytes();
    w.Ue(s.minCbMinus3);
    w.Ue(s.diffCb);
    w.Ue(s.minTbMinus2);
    if (!ue(s.diffTb))
        return w.Bytes();
    w.Ue(s.depthInter);
    w.Ue(s.depthIntra);
    // Without lists this flag is 0, and the second flag, which announces list data, must then be
    // absent too.
    w.U(1, bool(s.scalingLists));
    if (s.scalingLists) {
        w.U(1, 1);
        s.scalingLists(w);
    }
    w.U(1, 0);
    w.U(1, 1);
    w.U(1, s.pcm);
    if (s.pcm) {
        w.U(4, s.pcmLumaMinus1);
        w.U(4, 7);
        w.Ue(s.pcmMinMinus3);
        w.Ue(s.pcmDiff);
        w.U(1, 0);
    }
    WriteSpsRps(w, s);
    w.U(1, s.longTerm != 0);
    if (s.longTerm) {
        w.Ue(s.longTerm);
        // The cap bounds the output for a huge count, yet lies above the limit of 32 so that
        // longTerm33 still writes every entry it announces.
        for (uint64_t i = 0; i < s.longTerm && i < 40; ++i) {
            // An entry is as wide as the POC LSB, 4+4=8 bits by default; any other width would
            // misalign the fields behind it.
            w.U(int(s.pocLsbMinus4 + 4), i);
            w.U(1, 1);
        }
    }
    w.U(1, 1);
    w.U(1, 1);
    w.U(1, bool(s.vui));
    if (s.vui)
        s.vui(w);
    w.U(1, 0);
    w.Trailing();
    return w.Bytes();
}

// Derives the block size fields from the CTB size. A ctbLog2 of 4 gives diffCb 1 and diffTb 2, so
// transforms up to 16x16; 6 gives 3 and 3, since transforms stop at 32x32. A ctbLog2 below 3 would
// wrap the unsigned difference.
Bytes PlainSps(uint64_t width, uint64_t height, int ctbLog2, uint64_t id)
{
    SpsSpec s;
    s.id = id;
    s.width = width;
    s.height = height;
    s.diffCb = uint64_t(ctbLog2 - 3);
    s.diffTb = uint64_t(ctbLog2 >= 5 ? 3 : ctbLog2 - 2);
    return WriteSps(s);
}

} // namespace hevctest

namespace sps_test {

namespace {

std::vector<int> Deltas(int count)
{
    std::vector<int> d;
    for (int i = 1; i <= count; ++i)
        d.push_back(-i);
    return d;
}

// Scaling lists, all default but the one of sizeId and matrix, which at writes.
Syntax Lists(int sizeId, int matrix, const Syntax &at)
{
    // Captures by value because the writer runs after its arguments, such as a temporary Copy(2),
    // are gone. It walks the four sizes in coding order, with six matrices each but two for sizeId
    // 3.
    return [=](BitWriter &w) {
        for (int id = 0; id < 4; ++id)
            for (int m = 0; m < (id == 3 ? 2 : 6); ++m) {
                if (id == sizeId && m == matrix) {
                    at(w);
                    continue;
                }
                w.U(1, 0);
                w.Ue(0);
            }
    };
}

// A coded list: DC (16x16 and up) and the first delta as given, the rest 0.
Syntax Coded(int sizeId, int64_t dcMinus8, int64_t firstDelta)
{
    // Deltas add up from 8, or from the DC value where one is coded, so with the later deltas 0
    // the whole list repeats its first coefficient. Coded(0, 0, -8) gives 8-8=0, which is refused;
    // Coded(3, 247, 0) gives a DC and coefficients of 247+8=255.
    return [=](BitWriter &w) {
        w.U(1, 1);
        if (sizeId > 1)
            w.Se(dcMinus8);
        w.Se(firstDelta);
        for (int i = 1; i < (sizeId == 0 ? 16 : 64); ++i)
            w.Se(0);
    };
}

// The delta counts back from the matrix's own index. For matrix 2, Copy(2) refers to matrix 0,
// while Copy(3) points before it and is refused. A delta of 0 selects the default list instead of
// a copy.
Syntax Copy(uint64_t delta)
{
    return [=](BitWriter &w) {
        w.U(1, 0);
        w.Ue(delta);
    };
}

// VUI parameters with nothing but what the knobs set.
struct VuiSpec {
    int64_t chromaLocTop = -1; // chroma location, when not -1
    int fieldSeq = 0, frameFieldInfo = 0;
    // The value 1 doubles as "no timing" and so cannot be coded; 0, which must be refused, can.
    uint32_t unitsInTick = 1; // timing, when not 1
    // Also decides whether maxBitsDenom is written, so the vuiMaxBits cases set this to 15, a
    // value that is accepted.
    int64_t mvVertical = -1; // bitstream restrictions, when not -1
    uint64_t maxBitsDenom = 1;
};

Syntax Vui(const VuiSpec &v)
{
    return [=](BitWriter &w) {
        // Aspect ratio, overscan and video signal information are flagged absent, so none of their
        // fields follow.
        w.U(3, 0);
        w.U(1, v.chromaLocTop >= 0);
        if (v.chromaLocTop >= 0) {
            w.Ue(uint64_t(v.chromaLocTop));
            w.Ue(0);
        }
        w.U(1, 0);
        w.U(1, v.fieldSeq);
        w.U(1, v.frameFieldInfo);
        w.U(1, 0);
        w.U(1, v.unitsInTick != 1);
        if (v.unitsInTick != 1) {
            w.U(32, v.unitsInTick);
            w.U(32, 25);
            w.U(1, 0);
            w.U(1, 0);
        }
        w.U(1, v.mvVertical >= 0);
        if (v.mvVertical >= 0) {
            w.U(3, 0);
            w.Ue(0);
            w.Ue(2);
            w.Ue(v.maxBitsDenom);
            w.Ue(15);
            w.Ue(uint64_t(v.mvVertical));
        }
    };
}

struct SpsCase {
    const char *name;
    std::function<void(SpsSpec &)> change;
    HEVCD_ERROR code;
    const char *message; // the last message, behind "HEVCD_Decode : "; empty: none
};

// Many cases come in pairs on either side of a limit, so a comparison that is off by one breaks
// one of them. In bufferingAboveVps the VPS allows 3+1=4 pictures and the SPS asks for 4+1=5. In
// ctbHugeDiff the expected size is 67, that is 3+64, not the coded 3+1000000. The exact message
// shows which check refused the set.
const SpsCase kSpsCases[] = {
    {"plain", [](SpsSpec &) {}, HEVCD_OK, ""},
    {"chromaBitDepth9", [](SpsSpec &s) { s.chromaBitDepthMinus8 = 1; }, HEVCD_ERR_SPS,
     "The value of bit_depth_chroma is 9, should be equal to 8!\n"},
    {"windowBelowHalf", [](SpsSpec &s) { s.confLeft = 15; s.confRight = 16; }, HEVCD_OK, ""},
    {"windowHalf", [](SpsSpec &s) { s.confLeft = 16; s.confRight = 16; }, HEVCD_ERR_SPS,
     "The value of conf_win_left_offset and conf_win_right_offset is error!\n"},
    {"reorderAtBuffering", [](SpsSpec &s) { s.reorder = 4; }, HEVCD_OK, ""},
    {"reorderAboveBuffering", [](SpsSpec &s) { s.reorder = 5; }, HEVCD_ERR_SPS,
     "The value of pstSPS->temporal_layer[0].sps_max_num_reorder_pics is 5, should be less than 17!\n"},
    {"bufferingAboveVps", [](SpsSpec &s) { s.vpsBufferingMinus1 = 3; s.vpsReorder = 3; }, HEVCD_ERR_SPS,
     "The value of pstSPS->temporal_layer[0].sps_max_dec_pic_buffering is 5, should not be bigger than "
     "vps_max_dec_pic_buffering!\n"},
    {"reorderAboveVps", [](SpsSpec &s) { s.vpsReorder = 1; s.reorder = 2; }, HEVCD_ERR_SPS,
     "The value of pstSPS->temporal_layer[0].sps_max_num_reorder_pics is 2, should not be bigger than "
     "vps_max_num_reorder_pics!\n"},
    {"latencyRunsOut", [](SpsSpec &s) { s.latency = UINT64_MAX; }, HEVCD_ERR_SPS,
     "The value of sps_max_latency_increase_plus1 is -1, out of the range of 0~2^32-2!\n"},
    {"latencyAtVps", [](SpsSpec &s) { s.vpsLatency = 5; s.latency = 5; }, HEVCD_OK, ""},
    {"latencyAboveVps", [](SpsSpec &s) { s.vpsLatency = 5; s.latency = 6; }, HEVCD_ERR_SPS,
     "The value of sps_max_latency_increase_plus1 is 6, it should not be equal to 0!\n"},
    {"latencyZeroUnderVps", [](SpsSpec &s) { s.vpsLatency = 5; s.latency = 0; }, HEVCD_ERR_SPS,
     "The value of sps_max_latency_increase_plus1 is 0, it should not be equal to 0!\n"},
    {"minCb128", [](SpsSpec &s) { s.minCbMinus3 = 4; }, HEVCD_ERR_SPS,
     "The value of log2_min_coding_block_size is 7, should be in the range of 3~6!\n"},
    {"minTbAtMinCb", [](SpsSpec &s) { s.minTbMinus2 = 1; }, HEVCD_ERR_SPS,
     "the value of log2_min_transform_block_size should less than log2_min_coding_block_size!\n"},
    {"depthInter4", [](SpsSpec &s) { s.depthInter = 4; s.depthIntra = 4; }, HEVCD_OK, ""},
    {"depthInter5", [](SpsSpec &s) { s.depthInter = 5; }, HEVCD_ERR_SPS,
     "the value of max_transform_hierarchy_depth_inter is 5,it should be less than 5 !\n"},
    {"depthIntra5", [](SpsSpec &s) { s.depthIntra = 5; }, HEVCD_ERR_SPS,
     "the value of max_transform_hierarchy_depth_intra is 5,it should be less than 5 !\n"},
    {"pcmBitDepth9", [](SpsSpec &s) { s.pcm = true; s.pcmLumaMinus1 = 8; }, HEVCD_ERR_SPS,
     "the value of pcm_bit_depth_luma is error !\n"},
    {"pcmBelowMinCb", [](SpsSpec &s) { s.pcm = true; s.minCbMinus3 = 1; s.diffCb = 2; s.minTbMinus2 = 1; s.diffTb = 2;
         // The minimum coding block is 16x16 here (log2 1+3) and the smallest PCM block 8x8 (0+3),
         // one step too small. The other size fields change along with it to keep 64x64 CTBs and
         // 32x32 transforms.
         s.pcmMinMinus3 = 0; }, HEVCD_ERR_SPS, "the value of log2_min_pcm_coding_block_size is error !\n"},
    {"sets64", [](SpsSpec &s) { s.rpsSyntax = [](BitWriter &w) {
         // The sets are all empty but still have to be written, since this count is accepted;
         // sets65 is refused at the count and needs no sets.
         w.Ue(64);
         for (int i = 0; i < 64; ++i) {
             if (i > 0)
                 w.U(1, 0); // not predicted
             w.Ue(0);
             w.Ue(0);
         }
     }; }, HEVCD_OK, ""},
    {"sets65", [](SpsSpec &s) { s.rpsSyntax = [](BitWriter &w) { w.Ue(65); }; }, HEVCD_ERR_SPS,
     "the value of num_short_term_ref_pic_sets is 65,it should be less than 65 !\n"},
    {"rpsPositiveAbove", [](SpsSpec &s) { s.rpsSyntax = [](BitWriter &w) { w.Ue(1); w.Ue(3); w.Ue(3); }; },
     HEVCD_ERR_SPS, "the value of num_positive_pics is out of the range!\n"},
    {"rpsGap32768", [](SpsSpec &s) { s.rpsSyntax = [](BitWriter &w) { w.Ue(1); w.Ue(1); w.Ue(0); w.Ue(32767);
         // A code of 32767 is a distance of 32768, the largest accepted, so the entry goes on to
         // its used flag.
         w.U(1, 1); }; }, HEVCD_OK, ""},
    {"rpsGap32769", [](SpsSpec &s) { s.rpsSyntax = [](BitWriter &w) { w.Ue(1); w.Ue(1); w.Ue(0); w.Ue(32768); }; },
     HEVCD_ERR_SPS, "the value of delta_poc_s0_minus1 is 32768,it should be less than 32768 !\n"},
    {"rpsForwardGap32769", [](SpsSpec &s) { s.rpsSyntax = [](BitWriter &w) { w.Ue(1); w.Ue(0); w.Ue(1);
         // The counts 0 and 1 give one following picture, which brings the gap to the delta_poc_s1
         // check instead of the s0 one.
         w.Ue(32768); }; }, HEVCD_ERR_SPS, "the value of delta_poc_s1_minus1 is 32768,it should be less than 32768 !\n"},
    {"rpsDeltaRps32769", [](SpsSpec &s) { s.rpsSyntax = [](BitWriter &w) { w.Ue(2); w.Ue(0); w.Ue(0); w.U(1, 1);
         // Set 0 is empty and set 1 is flagged as predicted; its sign is 0 and its distance code
         // is one above the largest accepted.
         w.U(1, 0); w.Ue(32768); }; }, HEVCD_ERR_SPS,
     "the value of abs_delta_rps_minus1 is 32768,it should be in the range of 0~32767 !\n"},
    {"longTerm32", [](SpsSpec &s) { s.longTerm = 32; }, HEVCD_OK, ""},
    {"longTerm33", [](SpsSpec &s) { s.longTerm = 33; }, HEVCD_ERR_SPS,
     "the value of num_long_term_ref_pics_sps is 33,it should be in the range of 0~32 !\n"},
    {"listCopyOfMatrix0", [](SpsSpec &s) { s.scalingLists = Lists(0, 2, Copy(2)); }, HEVCD_OK, ""},
    {"listCopyBeforeMatrix0", [](SpsSpec &s) { s.scalingLists = Lists(0, 2, Copy(3)); }, HEVCD_ERR_SPS,
     "the value of scaling_list_pred_matrix_id_delta should be in the range of 0~iMatrixId !\n"},
    {"listDelta127", [](SpsSpec &s) { s.scalingLists = Lists(1, 0, Coded(1, 0, 127)); }, HEVCD_OK, ""},
    {"listDelta128", [](SpsSpec &s) { s.scalingLists = Lists(1, 0, Coded(1, 0, 128)); }, HEVCD_ERR_SPS,
     "the value of scaling_list_delta_coef should be in the range of -128~127 !\n"},
    {"listDeltaMinus129", [](SpsSpec &s) { s.scalingLists = Lists(1, 0, Coded(1, 0, -129)); }, HEVCD_ERR_SPS,
     "the value of scaling_list_delta_coef should be in the range of -128~127 !\n"},
    {"listCoefficient0", [](SpsSpec &s) { s.scalingLists = Lists(0, 1, Coded(0, 0, -8)); }, HEVCD_ERR_SPS,
     "the value of ScalingList should be bigger than 0 !\n"},
    {"listDc255", [](SpsSpec &s) { s.scalingLists = Lists(3, 1, Coded(3, 247, 0)); }, HEVCD_OK, ""},
    {"listDcWrapsTo0", [](SpsSpec &s) { s.scalingLists = Lists(2, 0, Coded(2, 248, 0)); }, HEVCD_ERR_SPS,
     "the value of scaling_list_dc_coef should be in the range of 1~255 !\n"},
    {"vuiChromaLoc5", [](SpsSpec &s) { s.vui = Vui({.chromaLocTop = 5}); }, HEVCD_OK, ""},
    {"vuiChromaLoc6", [](SpsSpec &s) { s.vui = Vui({.chromaLocTop = 6}); }, HEVCD_ERR_SPS,
     "the value of chroma_sample_loc_type_top_field is error !\n"},
    {"vuiFieldsWithInfo", [](SpsSpec &s) { s.sourceFlags = 0xC; s.vui = Vui({.frameFieldInfo = 1}); }, HEVCD_OK, ""},
    {"vuiFieldsWithoutInfo", [](SpsSpec &s) { s.sourceFlags = 0xC; s.vui = Vui({}); }, HEVCD_ERR_SPS,
     "the value of frame_field_info_present_flag is error !\n"},
    {"vuiFieldSeqWithInfo", [](SpsSpec &s) { s.sourceFlags = 0x8; s.vui = Vui({.fieldSeq = 1, .frameFieldInfo = 1}); },
     HEVCD_OK, ""},
    {"vuiFieldSeqWithoutInfo", [](SpsSpec &s) { s.sourceFlags = 0x8; s.vui = Vui({.fieldSeq = 1}); }, HEVCD_ERR_SPS,
     "the value of frame_field_info_present_flag is error !\n"},
    {"vuiFieldSeqInFrames", [](SpsSpec &s) { s.vui = Vui({.fieldSeq = 1, .frameFieldInfo = 1}); }, HEVCD_ERR_SPS,
     "the value of field_seq_flag is error !\n"},
    {"vuiTick0", [](SpsSpec &s) { s.vui = Vui({.unitsInTick = 0}); }, HEVCD_ERR_SPS,
     "the value of vui_num_units_in_tick is error !\n"},
    {"vuiMaxBits16", [](SpsSpec &s) { s.vui = Vui({.mvVertical = 15, .maxBitsDenom = 16}); }, HEVCD_OK, ""},
    {"vuiMaxBits17", [](SpsSpec &s) { s.vui = Vui({.mvVertical = 15, .maxBitsDenom = 17}); }, HEVCD_ERR_SPS,
     "the value of max_bits_per_min_cu_denom is 17,it should be less than 17!\n"},
    {"vuiMvVertical15", [](SpsSpec &s) { s.vui = Vui({.mvVertical = 15}); }, HEVCD_OK, ""},
    {"vuiMvVertical16", [](SpsSpec &s) { s.vui = Vui({.mvVertical = 16}); }, HEVCD_ERR_SPS,
     "the value of log2_max_mv_length_vertical is 16,it should be less than 16!\n"},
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

// Sends a VPS, a good SPS and then the SPS under test to a new decoder. The good SPS fills the
// slot first, so the slot check can tell a failure that invalidates the slot from one that leaves
// it alone.
TEST_P(SpsChecks, CodeMessageAndSlot)
{
    const SpsCase &c = GetParam();
    ParamSetDecoder d;
    SpsSpec good;
    SpsSpec spec;
    c.change(spec);
    ASSERT_EQ(d.Vps(LimitedVps(spec.vpsBufferingMinus1, spec.vpsReorder, spec.vpsLatency)), HEVCD_OK);
    // An id of 16 has no slot, so the good set goes to slot 0 and the slot check below stays in
    // bounds.
    good.id = spec.id < 16 ? spec.id : 0;
    // The good set must itself fit the VPS. A VPS latency of 5 refuses the default 0, so the value
    // is copied; for bufferingAboveVps the next line lowers buffering to min(4, 3)=3.
    good.latency = spec.vpsLatency;
    good.bufferingMinus1 = std::min(good.bufferingMinus1, spec.vpsBufferingMinus1);
    ASSERT_EQ(d.Sps(WriteSps(good)), HEVCD_OK);
    d.h.logs.clear();
    EXPECT_EQ(d.Sps(WriteSps(spec)), c.code);
    // A failed set leaves its slot unusable; a set that failed before its id touches none.
    bool idKnown = std::string(c.name) != "missingVps" && std::string(c.name) != "id16";
    // A valid slot is expected when the set was accepted, and also when it failed before its id
    // was known, because the good set sent earlier is then still there.
    EXPECT_EQ(HevcSetValid(d.dec->apSps[good.id]), c.code == HEVCD_OK || !idKnown ? 1 : 0);
    if (*c.message == 0) {
        EXPECT_TRUE(d.h.logs.empty()) << d.h.logs[0].text;
    } else {
        ASSERT_FALSE(d.h.logs.empty());
        EXPECT_EQ(d.h.logs.back().level, 0);
        EXPECT_EQ(d.h.logs.back().text, std::string("HEVCD_Decode : ") + c.message);
    }
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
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
    // Shifting {-1, -3, -4} by -1 gives -2, -4 and -5, and the shift itself adds -1. The list runs
    // from the nearest picture outwards, so -1 comes first.
    const int expected[] = {-1, -2, -4, -5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.DeltaPocS0[i], expected[i]) << i;
        EXPECT_EQ(p.UsedByCurrPicS0[i], 1) << i;
    }
}

} // namespace

namespace {

// Prediction grows a set by one picture at a time up to 17 in each
// direction; a set predicted from such a full set reads 35 flags.
TEST(Sps, FullSetsPredictAFurtherSet)
{
    ParamSetDecoder d;
    ASSERT_EQ(d.Vps(PlainVps()), HEVCD_OK);
    SpsSpec s;
    // Makes the buffer 16+1=17 pictures, since the number of pictures in a set is checked against
    // it.
    s.bufferingMinus1 = 16;
    s.rpsSyntax = [](BitWriter &w) {
        w.Ue(19);
        w.Ue(17); // set 0: -18 .. -34
        w.Ue(0);
        // The first gap code gives 0-17-1=-18, and the 16 zeros after it step down to -34.
        // Starting this low lets the set move up by 1 seventeen times, to -1 .. -17, without a
        // picture landing on 0.
        w.Ue(17);
        w.U(1, 1);
        for (int i = 1; i < 17; ++i) {
            w.Ue(0);
            w.U(1, 1);
        }
        // Sets 1 to 17: each the one before moved by +1, with its own picture.
        for (int k = 1; k <= 17; ++k) {
            // After this round set k holds -18+k .. -34+k and 1 .. k, so each set is one picture
            // larger than the one before.
            w.U(1, 1);
            w.U(1, 0);
            w.Ue(0);
            // The source set has 17+(k-1) pictures, and <= adds the flag for the set itself: 18
            // flags for k=1, 34 for k=17.
            for (int j = 0; j <= 17 + (k - 1); ++j)
                w.U(1, 1);
        }
        // Set 18 from the 34 pictures of set 17, +1 again, +17 left out.
        w.U(1, 1);
        w.U(1, 0);
        w.Ue(0);
        for (int j = 0; j <= 34; ++j) {
            // Flags cover the negative pictures (0 to 16), the positive ones (17 to 33) and the
            // set itself (34). Index 33 is therefore +17, which would move to +18 and make an
            // eighteenth positive picture.
            bool dropped = j == 33;
            w.U(1, !dropped);
            // A used flag of 0 is followed by a second flag; 0 there removes the picture instead
            // of keeping it as unused.
            if (dropped)
                w.U(1, 0);
        }
    };
    ASSERT_EQ(d.Sps(WriteSps(s)), HEVCD_OK) << d.h.logs.back().text;
    const HevcSps &sps = *d.dec->apSps[0];
    const HevcStRps &full = sps.astStRps[17];
    ASSERT_EQ(full.NumNegativePics, 17);
    ASSERT_EQ(full.NumPositivePics, 17);
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(full.DeltaPocS0[i], -1 - i);
        EXPECT_EQ(full.DeltaPocS1[i], 1 + i);
    }
    const HevcStRps &next = sps.astStRps[18];
    ASSERT_EQ(next.NumNegativePics, 16); // -1 moved onto 0
    // The pictures 1 .. 16 move to 2 .. 17, and the set itself adds +1, which makes 17 again.
    ASSERT_EQ(next.NumPositivePics, 17);
    EXPECT_EQ(next.DeltaPocS0[15], -16);
    EXPECT_EQ(next.DeltaPocS1[0], 1);
    EXPECT_EQ(next.DeltaPocS1[16], 17);
}

} // namespace

} // namespace sps_test
