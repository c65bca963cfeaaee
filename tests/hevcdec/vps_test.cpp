// The video parameter set: every row's sets as ffmpeg reads them, and the
// checks on sets written field by field.
#include "annexb.h"
#include "bit_writer.h"
#include "param_set_decoder.h"
#include "stream_table.h"
#include "traced_sets.h"

#include "hevcdec/hevc_bit_reader.h"
#include "hevcdec/hevc_param_sets.h"

#include <gtest/gtest.h>

namespace vps_test {

using namespace hevctest;

namespace {

// Type 32 is the VPS NAL unit type. The sets cut out of a row's stream are paired by position with
// the sets in that row's trace, so the nth VPS in the bitstream is checked against the nth traced
// one.
TEST(Vps, EveryRowStoresWhatFfmpegReads)
{
    const std::vector<std::string> &rows = StreamTableRows();
    // Without this an empty table would skip the loop and the test would pass having checked
    // nothing.
    ASSERT_FALSE(rows.empty());
    for (const std::string &row : rows) {
        SCOPED_TRACE(row);
        std::vector<TracedSet> traced = ReadTracedSets(row, "VPS");
        std::vector<SeenNal> vpss;
        for (SeenNal &u : SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc"))))
            if (u.type == 32)
                vpss.push_back(std::move(u));
        // The loop below indexes traced with the position in vpss, so unequal counts have to stop
        // the test before it starts.
        ASSERT_EQ(vpss.size(), traced.size());
        ASSERT_FALSE(vpss.empty());
        for (size_t n = 0; n < vpss.size(); ++n) {
            // A fresh decoder per set, so a slot filled by an earlier VPS with the same id cannot
            // stand in for one that was not stored.
            ParamSetDecoder d;
            ASSERT_EQ(d.Vps(vpss[n].payload), HEVCD_OK);
            const TracedSet &t = traced[n];
            ExpectVpsAsTraced(*d.dec->apVps[t["vps_video_parameter_set_id"]], t);
        }
    }
}

} // namespace

} // namespace vps_test

namespace hevctest {

// A VPS written field by field; every knob is one field of the syntax.
struct VpsSpec {
    // Four bits in the stream, so 0 to 15; it also picks the apVps slot where the tests look for
    // the result.
    int id = 0;
    int maxSubLayersMinus1 = 0;
    int nesting = 1;
    int level = 93;
    // When off, WriteVps codes the three ordering values once, for the highest sub-layer, instead
    // of once per sub-layer.
    bool orderingInfo = true;
    uint64_t bufferingMinus1 = 4; // UINT64_MAX: a code that runs out
    uint64_t reorder = 0;
    uint64_t latency = 0;
    // Coded as given, but WriteVps follows it with at most three layer set flags, so a huge count
    // still gives a short set.
    uint64_t numLayerSetsMinus1 = 0;
    // Gates the whole timing part: with it off, unitsInTick, timeScale, numHrd and the HRD fields
    // below are not written at all.
    bool timing = false;
    uint32_t unitsInTick = 1;
    uint32_t timeScale = 25;
    bool pocProportional = false;
    uint64_t numHrd = 0;
    uint64_t hrdLayerSetIdx = 0;
    // HRD of the entries: one sub-layer, NAL list only.
    uint64_t elementalDuration = 0;
    // Needs at least one entry, because the count is coded as size() - 1.
    std::vector<std::pair<uint64_t, uint64_t>> cpbs = {{1000, 2000}}; // bit rate, size (minus 1)
    // Empty leaves the sub-picture parameters out. Otherwise it is indexed in step with cpbs and
    // must be at least as long. Note the pair order is size then rate, the reverse of cpbs,
    // following the order of the syntax.
    std::vector<std::pair<uint64_t, uint64_t>> duCpbs; // sub-picture size, bit rate (minus 1), one per CPB
    bool extension = false;
    // Ends the data right after the first reorder value, so the latency code has nothing to be
    // read from.
    bool cutAfterReorder = false;
};

// Emits the fields in syntax order without checking them, so a spec can hold out-of-range values
// on purpose. Fields without a knob get fixed values. Two knobs return early and leave a truncated
// set without trailing bits.
Bytes WriteVps(const VpsSpec &s)
{
    BitWriter w;
    w.U(4, uint64_t(s.id));
    w.U(2, 3);
    w.U(6, 0);
    w.U(3, uint64_t(s.maxSubLayersMinus1));
    w.U(1, uint64_t(s.nesting));
    w.U(16, 0xFFFF);
    WriteMainPtl(w, s.level);
    // Two presence flags per lower sub-layer, both off, so no sub-layer profile or level follows.
    for (int i = 0; i < s.maxSubLayersMinus1; ++i)
        w.U(2, 0);
    // Padding that exists only with more than one sub-layer and brings flags plus padding to 16
    // bits: for maxSubLayersMinus1 = 2, 4 flag bits and 12 padding bits.
    if (s.maxSubLayersMinus1 > 0)
        w.U(2 * (8 - s.maxSubLayersMinus1), 0);
    w.U(1, s.orderingInfo);
    // With orderingInfo off the loop starts at the highest index and runs once; with it on it runs
    // from 0.
    for (int i = s.orderingInfo ? 0 : s.maxSubLayersMinus1; i <= s.maxSubLayersMinus1; ++i) {
        if (s.bufferingMinus1 == UINT64_MAX) {
            // An Exp-Golomb code counts leading zeros up to a 1 bit; these eight zeros have none,
            // and the data stops here.
            w.U(8, 0); // a prefix that never ends
            return w.Bytes();
        }
        w.Ue(s.bufferingMinus1);
        w.Ue(s.reorder);
        if (s.cutAfterReorder)
            return w.Bytes();
        w.Ue(s.latency);
    }
    // The highest layer id is 0, which is why each layer set below takes a single flag bit.
    w.U(6, 0);
    w.Ue(s.numLayerSetsMinus1);
    // Set 0 is implied, so flags start at 1. The cap keeps the 1024 case small; that row expects
    // the count itself to be refused.
    for (uint64_t i = 1; i <= s.numLayerSetsMinus1 && i < 4; ++i)
        w.U(1, 1);
    w.U(1, s.timing);
    if (s.timing) {
        w.U(32, s.unitsInTick);
        w.U(32, s.timeScale);
        w.U(1, s.pocProportional);
        if (s.pocProportional)
            w.Ue(0);
        w.Ue(s.numHrd);
        // Capped like the layer sets: the 1025 row is refused on its count, while the two-entry
        // row still gets both entries in full.
        for (uint64_t i = 0; i < s.numHrd && i < 3; ++i) {
            w.Ue(s.hrdLayerSetIdx);
            // The first entry carries the common parameters without a flag; later ones send 0 here
            // and reuse them, which is why the block below is written for entry 0 only.
            if (i > 0)
                w.U(1, 0); // cprms_present_flag
            if (i == 0) {
                w.U(1, 1); // NAL HRD
                w.U(1, 0);
                w.U(1, !s.duCpbs.empty()); // sub-picture parameters
                if (!s.duCpbs.empty()) {
                    w.U(8, 0);
                    w.U(5, 0);
                    w.U(1, 0);
                    w.U(5, 0);
                }
                w.U(4, 0);
                w.U(4, 0);
                // The scale for sub-picture sizes is present only with sub-picture parameters; a
                // stray or absent field here would shift everything after it.
                if (!s.duCpbs.empty())
                    w.U(4, 0);
                // Three different lengths, so that a reader mixing up neighbouring fields stores a
                // visibly wrong number.
                w.U(5, 10);
                w.U(5, 11);
                w.U(5, 12);
            }
            for (int l = 0; l <= s.maxSubLayersMinus1; ++l) {
                // With this flag on, the elemental duration follows at once and the low-delay flag
                // is absent, so the CPB count comes directly after the duration.
                w.U(1, 1); // fixed_pic_rate_general_flag
                w.Ue(s.elementalDuration);
                w.Ue(s.cpbs.size() - 1);
                for (size_t k = 0; k < s.cpbs.size(); ++k) {
                    w.Ue(s.cpbs[k].first);
                    w.Ue(s.cpbs[k].second);
                    if (!s.duCpbs.empty()) {
                        w.Ue(s.duCpbs[k].first);
                        w.Ue(s.duCpbs[k].second);
                    }
                    // Constant bit rate flag, off, closing each CPB entry.
                    w.U(1, 0);
                }
            }
        }
    }
    w.U(1, s.extension);
    // Thirteen arbitrary extension bits; the extensionSkipped row expects them to be passed over
    // without a message.
    if (s.extension)
        w.U(13, 0x1ABC);
    w.Trailing();
    return w.Bytes();
}

// Single sub-layer set with chosen ordering values and defaults elsewhere. Passing UINT64_MAX for
// bufferingMinus1 yields the truncated form.
Bytes LimitedVps(uint64_t bufferingMinus1, uint64_t reorder, uint64_t latency)
{
    VpsSpec s;
    s.bufferingMinus1 = bufferingMinus1;
    s.reorder = reorder;
    s.latency = latency;
    return WriteVps(s);
}

// Uses 16 for buffering, the highest coded value the table below accepts, and the highest reorder
// that goes with it. Nesting is on only for a single sub-layer, where switching it off would log a
// message.
Bytes PlainVps(int maxSubLayersMinus1)
{
    VpsSpec s;
    s.maxSubLayersMinus1 = maxSubLayersMinus1;
    s.bufferingMinus1 = 16;
    s.reorder = 16;
    s.nesting = maxSubLayersMinus1 == 0;
    return WriteVps(s);
}

} // namespace hevctest

namespace vps_test {

namespace {

// One table row. In the rows below, level 0 goes with a refused set and level 1 with a message
// about a set that is still accepted.
struct VpsCase {
    const char *name;
    VpsSpec spec;
    HEVCD_ERROR code;
    int level; // of the one message, -1 none
    const char *message; // behind "HEVCD_Decode : "
};

// Starts from the defaults, which decode without a message, so a row's outcome comes from the
// fields its lambda changes.
VpsSpec With(std::function<void(VpsSpec &)> f)
{
    VpsSpec s;
    f(s);
    return s;
}

// Many rows come in pairs on either side of a limit: with the default bufferingMinus1 of 4,
// reorder 4 passes and 5 is refused. Messages are compared character for character, so spacing and
// wording here must match the decoder's output exactly.
const VpsCase kVpsCases[] = {
    {"plain", VpsSpec{}, HEVCD_OK, -1, ""},
    {"extensionSkipped", With([](VpsSpec &s) { s.extension = true; }), HEVCD_OK, -1, ""},
    {"subLayers7", With([](VpsSpec &s) { s.maxSubLayersMinus1 = 7; }), HEVCD_ERR_VPS, 0,
     "The value of vps_max_sub_layers_minus1 is 7, which should be in the range of 0~6!\n"},
    {"subLayers6", With([](VpsSpec &s) { s.maxSubLayersMinus1 = 6; s.nesting = 0; }), HEVCD_OK, -1, ""},
    {"nestingOff", With([](VpsSpec &s) { s.nesting = 0; }), HEVCD_OK, 1,
     "when vps_max_sub_layers_minus1 is equal to 0,The value of vps_temporal_id_nesting_flag should be equal to 1, "
     "but now it is 0!\n"},
    {"level123", With([](VpsSpec &s) { s.level = 123; }), HEVCD_OK, -1, ""},
    {"level124", With([](VpsSpec &s) { s.level = 124; }), HEVCD_OK, 1,
     "The value of general_profile_idc is 124, it should be less than 124!\n"},
    {"buffering17", With([](VpsSpec &s) { s.bufferingMinus1 = 16; }), HEVCD_OK, -1, ""},
    {"buffering18", With([](VpsSpec &s) { s.bufferingMinus1 = 17; }), HEVCD_ERR_VPS, 0,
     "The value of vps_max_dec_pic_buffering[0] is 18, should be in the range of 1 ~ 18!\n"},
    {"bufferingRunsOut", With([](VpsSpec &s) { s.bufferingMinus1 = UINT64_MAX; }), HEVCD_ERR_VPS, 0,
     "The value of vps_max_dec_pic_buffering[0] is 0, should be in the range of 1 ~ 18!\n"},
    {"reorderAtLimit", With([](VpsSpec &s) { s.reorder = 4; }), HEVCD_OK, -1, ""},
    {"reorderAbove", With([](VpsSpec &s) { s.reorder = 5; }), HEVCD_ERR_VPS, 0,
     "The value of vps_num_reorder_pics[0] is bigger than  vps_max_dec_pic_buffering[0]-1!\n"},
    {"latencyRunsOut", With([](VpsSpec &s) { s.cutAfterReorder = true; s.reorder = 0; }), HEVCD_ERR_VPS, 0,
     "The value of vps_max_latency_increase_plus1[0] is out of the range of 0~2^32-1!\n"},
    {"layerSets1", With([](VpsSpec &s) { s.numLayerSetsMinus1 = 1; }), HEVCD_OK, 1,
     "The value of vps_num_layer_sets_minus1 is 1, it should be equal to 0!\n"},
    {"layerSets1024", With([](VpsSpec &s) { s.numLayerSetsMinus1 = 1024; }), HEVCD_ERR_VPS, 0,
     "The value of vps_num_layer_sets_minus1 is 1024, it should be in the range of 0~1023!\n"},
    {"timing", With([](VpsSpec &s) { s.timing = true; s.pocProportional = true; }), HEVCD_OK, -1, ""},
    {"unitsInTick0", With([](VpsSpec &s) { s.timing = true; s.unitsInTick = 0; }), HEVCD_OK, 1,
     "The value of vps_num_units_in_tick is 0, should be bigger than 0!\n"},
    {"timeScale0", With([](VpsSpec &s) { s.timing = true; s.timeScale = 0; }), HEVCD_OK, 1,
     "The value of vps_time_scale is 0, should be bigger than 0!\n"},
    {"oneHrd", With([](VpsSpec &s) { s.timing = true; s.numHrd = 1; s.cpbs = {{10, 30}, {20, 30}}; }), HEVCD_OK, -1, ""},
    {"twoHrd", With([](VpsSpec &s) { s.timing = true; s.numHrd = 2; }), HEVCD_OK, 1,
     "The value of vps_num_hrd_parameters is 2, it should not be bigger than 1!\n"},
    {"hrd1025", With([](VpsSpec &s) { s.timing = true; s.numHrd = 1025; }), HEVCD_ERR_VPS, 0,
     "The value of vps_num_hrd_parameters is 1025, it should be in the range of 0~1024!\n"},
    {"hrdLayerSet1", With([](VpsSpec &s) { s.timing = true; s.numHrd = 1; s.hrdLayerSetIdx = 1; }), HEVCD_OK, 1,
     "The value of hrd_layer_set_idx is 1, it should be equal to 0!\n"},
    {"hrdLayerSet1024", With([](VpsSpec &s) { s.timing = true; s.numHrd = 1; s.hrdLayerSetIdx = 1024; }), HEVCD_ERR_VPS, 0,
     "The value of hrd_layer_set_idx is 1024, it should be in the range of 0~1023!\n"},
    {"elemental2047", With([](VpsSpec &s) { s.timing = true; s.numHrd = 1; s.elementalDuration = 2047; }), HEVCD_OK, -1,
     ""},
    {"elemental2048", With([](VpsSpec &s) { s.timing = true; s.numHrd = 1; s.elementalDuration = 2048; }),
     HEVCD_ERR_VPS, 0, "The value of elemental_duration_in_tc_minus1[0] is 2048, should be less than 2048!\n"},
    {"cpb32", With([](VpsSpec &s) { s.timing = true; s.numHrd = 1; s.cpbs.clear();
         // Rates rise from 1 to 32 and sizes stay at 100, which meets both ordering checks, so
         // only the count is under test; it is coded as 31.
         for (uint64_t k = 0; k < 32; ++k) s.cpbs.push_back({k + 1, 100}); }), HEVCD_OK, -1, ""},
    {"cpb33", With([](VpsSpec &s) { s.timing = true; s.numHrd = 1; s.cpbs.clear();
         // One more CPB codes the count as 32, the first refused value.
         for (uint64_t k = 0; k < 33; ++k) s.cpbs.push_back({k + 1, 100}); }), HEVCD_ERR_VPS, 0,
     "The value of cpb_cnt_minus1[0] is 32, should be less than 32!\n"},
    {"duCpbs", With([](VpsSpec &s) { s.timing = true; s.numHrd = 1; s.cpbs = {{10, 30}, {20, 30}};
         // Size stays at 8 while the rate goes from 5 to 6: rates must rise strictly, sizes may
         // stay equal but not grow.
         s.duCpbs = {{8, 5}, {8, 6}}; }), HEVCD_OK, -1, ""},
    {"duBitRateNotRising", With([](VpsSpec &s) { s.timing = true; s.numHrd = 1; s.cpbs = {{10, 30}, {20, 30}};
         // Equal rates of 5 already fail the strict rise.
         s.duCpbs = {{8, 5}, {8, 5}}; }), HEVCD_ERR_VPS, 0,
     "The value of bit_rate_du_value_minus1[i] is not bigger than bit_rate_du_value_minus1[i-1]!\n"},
    {"duCpbSizeRising", With([](VpsSpec &s) { s.timing = true; s.numHrd = 1; s.cpbs = {{10, 30}, {20, 30}};
         // The rate still rises, so only the size step from 8 to 9 can trigger the refusal.
         s.duCpbs = {{8, 5}, {9, 6}}; }), HEVCD_ERR_VPS, 0,
     "The value of cpb_size_du_value_minus1[i] is greater than cpb_size_du_value_minus1[i-1]!\n"},
    {"bitRateNotRising", With([](VpsSpec &s) { s.timing = true; s.numHrd = 1; s.cpbs = {{10, 30}, {10, 30}}; }),
     HEVCD_ERR_VPS, 0, "The value of bit_rate_value_minus1[i] is less than bit_rate_value_minus1[i-1]!\n"},
    {"cpbSizeRising", With([](VpsSpec &s) { s.timing = true; s.numHrd = 1; s.cpbs = {{10, 30}, {20, 31}}; }),
     HEVCD_ERR_VPS, 0, "The value of cpb_size_value_minus1[i] is greater than cpb_size_value_minus1[i-1]!\n"},
};

class VpsChecks : public ::testing::TestWithParam<VpsCase> {};

// Decodes a good set, then the row's set, into slot 0, since no row changes the id. The return
// code, the slot's validity and the logged message are then checked together.
TEST_P(VpsChecks, CodeMessageAndSlot)
{
    const VpsCase &c = GetParam();
    ParamSetDecoder d;
    // A good set with the same id first: a failing one must not leave it usable.
    ASSERT_EQ(d.Vps(WriteVps(VpsSpec{})), HEVCD_OK);
    // Proves the slot was valid beforehand; otherwise the check for 0 after a refused set would
    // hold trivially.
    ASSERT_EQ(HevcSetValid(d.dec->apVps[0]), 1);
    EXPECT_EQ(d.Vps(WriteVps(c.spec)), c.code);
    EXPECT_EQ(HevcSetValid(d.dec->apVps[0]), c.code == HEVCD_OK ? 1 : 0);
    if (c.level < 0) {
        // The streamed text is evaluated only if the expectation fails, and then logs has a first
        // element.
        EXPECT_TRUE(d.h.logs.empty()) << d.h.logs[0].text;
    } else {
        // Exactly one message, counting both decodes, so the good set must log nothing; the assert
        // also guards the indexing below.
        ASSERT_EQ(d.h.logs.size(), 1u);
        EXPECT_EQ(d.h.logs[0].level, c.level);
        EXPECT_EQ(d.h.logs[0].text, std::string("HEVCD_Decode : ") + c.message);
    }
}

// Row names become test name suffixes, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Table, VpsChecks, ::testing::ValuesIn(kVpsCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Uses a non-zero id, three sub-layers and distinct values, so a field stored in the wrong slot,
// index or member shows up.
TEST(Vps, StoresTheCodedValuesInTheSlotOfItsId)
{
    ParamSetDecoder d;
    VpsSpec s;
    s.id = 9;
    s.maxSubLayersMinus1 = 2;
    // Only index 2 gets coded ordering values, which is what the checks on indexes 2 and 0 rely
    // on.
    s.orderingInfo = false;
    s.bufferingMinus1 = 5;
    s.reorder = 3;
    s.latency = 7;
    s.timing = true;
    s.unitsInTick = 1001;
    s.timeScale = 30000;
    s.numHrd = 1;
    s.cpbs = {{500, 900}, {600, 800}};
    ASSERT_EQ(d.Vps(WriteVps(s)), HEVCD_OK);
    const HevcVps &v = *d.dec->apVps[9];
    EXPECT_EQ(v.iValid, 1);
    EXPECT_EQ(v.vps_video_parameter_set_id, 9);
    // Slot 0 must stay empty, showing that the id chose the slot.
    EXPECT_EQ(HevcSetValid(d.dec->apVps[0]), 0);
    // Buffering is stored as the real count, 5 + 1 = 6, whereas reorder and latency keep their
    // coded values.
    EXPECT_EQ(v.vps_max_dec_pic_buffering[2], 6u);
    EXPECT_EQ(v.vps_max_num_reorder_pics[2], 3u);
    EXPECT_EQ(v.vps_max_latency_increase_plus1[2], 7u);
    EXPECT_EQ(v.vps_max_dec_pic_buffering[0], 0u) << "only the highest sub-layer is coded";
    EXPECT_EQ(v.vps_time_scale, 30000u);
    EXPECT_EQ(v.stPtl.stGeneral.level_idc, 93);
    EXPECT_EQ(v.stHrd.nal_hrd_parameters_present_flag, 1);
    EXPECT_EQ(v.stHrd.initial_cpb_removal_delay_length_minus1, 10);
    EXPECT_EQ(v.stHrd.dpb_output_delay_length_minus1, 12);
    // Two CPBs are stored as 1. Sub-layer 2 is the last one written, so a misread in sub-layers 0
    // or 1 would shift these values too.
    EXPECT_EQ(v.stHrd.cpb_cnt_minus1[2], 1u);
    EXPECT_EQ(v.stHrd.astNal[2].bit_rate_value_minus1[1], 600u);
    EXPECT_EQ(v.stHrd.astNal[2].cpb_size_value_minus1[1], 800u);
}

} // namespace

} // namespace vps_test
