// Slice segment headers of every row of the stream table against ffmpeg's
// reading of them, and each picture's order count, type and reference lists
// against x265's own log.
#include "slice_trace.h"
#include "stream_table.h"

#include "hevcdec/hevc_decoder.h"

#include <gtest/gtest.h>

namespace slice_header_test {

using namespace hevctest;

namespace {

// The test below asserts that each unit decodes, so rows with this prefix must be left out. With
// position 0, rfind matches only at the start of the name.
bool Refused(const std::string &row)
{
    return row.rfind("r_", 0) == 0;
}

// Builds the traced name of an indexed field: the first X becomes the list number and the index
// follows in brackets, so ("delta_luma_weight_lX", 1, 2) gives "delta_luma_weight_l1[2]". The name
// must contain an X, or replace throws.
std::string Idx(const char *name, int list, int i)
{
    std::string n = name;
    n.replace(n.find('X'), 1, std::to_string(list));
    return n + "[" + std::to_string(i) + "]";
}

// The weights the standard derives from the traced table, with the defaults
// of references that carry none.
void ExpectWeightsAsTraced(const HevcSliceHeader &sh, const TracedUnit &t)
{
    const HevcPredWeights &w = sh.stWeights;
    const int denom = int(t["luma_log2_weight_denom"]);
    // The chroma denominator is coded as a difference from the luma one, so a trace without that
    // field leaves the two equal.
    const int chromaDenom = denom + int(t.Get("delta_chroma_log2_weight_denom", 0));
    EXPECT_EQ(w.luma_log2_weight_denom, denom);
    EXPECT_EQ(w.ChromaLog2WeightDenom, chromaDenom);
    // Slice type 0 is B and uses both lists; a P slice has weights for list 0 only.
    for (int list = 0; list < (sh.slice_type == 0 ? 2 : 1); ++list) {
        const int n = list ? sh.num_ref_idx_l1_active : sh.num_ref_idx_l0_active;
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(testing::Message() << "list " << list << " ref " << i);
            const bool luma = t.Get(Idx("luma_weight_lX_flag", list, i), 0);
            // 1 << denom stands for a weight of one. With denom 6, a delta of -4 gives 60, and an
            // unset flag gives 64 with offset 0.
            EXPECT_EQ(w.aLumaWeight[list][i], (1 << denom) + (luma ? t[Idx("delta_luma_weight_lX", list, i)] : 0));
            EXPECT_EQ(w.aLumaOffset[list][i], luma ? t[Idx("luma_offset_lX", list, i)] : 0);
            const bool chroma = t.Get(Idx("chroma_weight_lX_flag", list, i), 0);
            for (int c = 0; c < 2; ++c) {
                const std::string j = "[" + std::to_string(c) + "]";
                const int64_t weight = (1 << chromaDenom) + (chroma ? t[Idx("delta_chroma_weight_lX", list, i) + j] : 0);
                int64_t offset = 0;
                if (chroma) {
                    // The coded offset is relative to a prediction from the weight. With
                    // chromaDenom 6, weight 72 and delta -10, it is 128 - 10 - (9216 >> 6) = 118 -
                    // 144 = -26. At the default weight of 64 the two 128 terms cancel and the
                    // delta itself remains. The result is then limited to the signed 8-bit range.
                    offset = 128 + t[Idx("delta_chroma_offset_lX", list, i) + j] - ((128 * weight) >> chromaDenom);
                    offset = std::clamp<int64_t>(offset, -128, 127);
                }
                EXPECT_EQ(w.aChromaWeight[list][i][c], weight);
                EXPECT_EQ(w.aChromaOffset[list][i][c], offset);
            }
        }
    }
}

// Checks a parsed header against its traced unit and the PPS it refers to. Fields read with []
// must be in the trace; those read with Get may be absent, and the default passed is the value the
// parser has to infer.
void ExpectSliceAsTraced(const HevcSliceHeader &sh, const TracedUnit &t, const TracedUnit &pps)
{
    EXPECT_EQ(sh.first_slice_segment_in_pic_flag, t["first_slice_segment_in_pic_flag"]);
    EXPECT_EQ(sh.no_output_of_prior_pics_flag, t.Get("no_output_of_prior_pics_flag", 0));
    EXPECT_EQ(sh.slice_pic_parameter_set_id, t["slice_pic_parameter_set_id"]);
    EXPECT_EQ(sh.dependent_slice_segment_flag, t.Get("dependent_slice_segment_flag", 0));
    EXPECT_EQ(sh.slice_segment_address, t.Get("slice_segment_address", 0));
    const int64_t entries = t.Get("num_entry_point_offsets", 0);
    EXPECT_EQ(sh.num_entry_point_offsets, entries);
    // The header keeps a single entry point offset, which is compared with the last traced one:
    // for 3 entries, index 2. Both coded values are one less than the real ones.
    if (entries > 0) {
        EXPECT_EQ(sh.offset_len, t["offset_len_minus1"] + 1);
        EXPECT_EQ(sh.entry_point_offset, t["entry_point_offset_minus1[" + std::to_string(entries - 1) + "]"] + 1);
    }
    // A dependent segment codes none of the fields below, so looking up slice_type in its trace
    // would fail.
    if (sh.dependent_slice_segment_flag)
        return;
    const int64_t type = t["slice_type"];
    EXPECT_EQ(sh.slice_type, type);
    EXPECT_EQ(sh.pic_output_flag, t.Get("pic_output_flag", 1));
    EXPECT_EQ(sh.slice_pic_order_cnt_lsb, t.Get("slice_pic_order_cnt_lsb", 0));
    // Compared only when traced, since IDR slices carry no reference picture set and no inferred
    // value is assumed here.
    if (t.Has("short_term_ref_pic_set_sps_flag")) {
        EXPECT_EQ(sh.short_term_ref_pic_set_sps_flag, t["short_term_ref_pic_set_sps_flag"]);
    }
    if (t.Has("short_term_ref_pic_set_idx")) {
        EXPECT_EQ(sh.short_term_ref_pic_set_idx, t["short_term_ref_pic_set_idx"]);
    }
    EXPECT_EQ(sh.num_long_term_sps, t.Get("num_long_term_sps", 0));
    EXPECT_EQ(sh.num_long_term_pics, t.Get("num_long_term_pics", 0));
    EXPECT_EQ(sh.slice_temporal_mvp_enabled_flag, t.Get("slice_temporal_mvp_enabled_flag", 0));
    EXPECT_EQ(sh.slice_sao_luma_flag, t.Get("slice_sao_luma_flag", 0));
    EXPECT_EQ(sh.slice_sao_chroma_flag, t.Get("slice_sao_chroma_flag", 0));
    // Type 2 is I, which has no reference lists, merge candidates or prediction weights.
    if (type != 2) {
        EXPECT_EQ(sh.num_ref_idx_active_override_flag, t.Get("num_ref_idx_active_override_flag", 0));
        // The slice's own count wins, then the PPS default, then 0, and one is added: a PPS
        // default of 2 without an override means 3 active references. List 1 follows the same
        // chain, but only for B slices; for P it must be 0.
        EXPECT_EQ(sh.num_ref_idx_l0_active,
                  t.Get("num_ref_idx_l0_active_minus1", pps.Get("num_ref_idx_l0_default_active_minus1", 0)) + 1);
        EXPECT_EQ(sh.num_ref_idx_l1_active,
                  type == 0 ? t.Get("num_ref_idx_l1_active_minus1", pps.Get("num_ref_idx_l1_default_active_minus1", 0)) + 1
                            : 0);
        EXPECT_EQ(sh.ref_pic_list_modification_flag_l0, t.Get("ref_pic_list_modification_flag_l0", 0));
        for (int i = 0; i < sh.num_ref_idx_l0_active && sh.ref_pic_list_modification_flag_l0; ++i)
            EXPECT_EQ(sh.list_entry_l0[i], t[Idx("list_entry_lX", 0, i)]);
        EXPECT_EQ(sh.mvd_l1_zero_flag, t.Get("mvd_l1_zero_flag", 0));
        EXPECT_EQ(sh.cabac_init_flag, t.Get("cabac_init_flag", 0));
        EXPECT_EQ(sh.collocated_from_l0_flag, t.Get("collocated_from_l0_flag", 1));
        EXPECT_EQ(sh.collocated_ref_idx, t.Get("collocated_ref_idx", 0));
        EXPECT_EQ(sh.MaxNumMergeCand, 5 - t["five_minus_max_num_merge_cand"]);
        if (t.Has("luma_log2_weight_denom"))
            ExpectWeightsAsTraced(sh, t);
    }
    EXPECT_EQ(sh.slice_qp_delta, t["slice_qp_delta"]);
    // For example, init_qp_minus26 of 4 and slice_qp_delta of -2 give 28.
    EXPECT_EQ(sh.SliceQpY, 26 + pps.Get("init_qp_minus26", 0) + t["slice_qp_delta"]);
    EXPECT_EQ(sh.slice_cb_qp_offset, t.Get("slice_cb_qp_offset", 0));
    EXPECT_EQ(sh.slice_cr_qp_offset, t.Get("slice_cr_qp_offset", 0));
    EXPECT_EQ(sh.deblocking_filter_override_flag, t.Get("deblocking_filter_override_flag", 0));
    // Deblocking settings the slice does not carry come from the PPS, and from 0 if that has none
    // either.
    const int64_t disabled =
        t.Get("slice_deblocking_filter_disabled_flag", pps.Get("pps_deblocking_filter_disabled_flag", 0));
    EXPECT_EQ(sh.slice_deblocking_filter_disabled_flag, disabled);
    // The header holds both offsets already doubled: a div2 value of 3 is stored as 6.
    EXPECT_EQ(sh.slice_beta_offset, 2 * t.Get("slice_beta_offset_div2", pps.Get("pps_beta_offset_div2", 0)));
    EXPECT_EQ(sh.slice_tc_offset, 2 * t.Get("slice_tc_offset_div2", pps.Get("pps_tc_offset_div2", 0)));
    EXPECT_EQ(sh.slice_loop_filter_across_slices_enabled_flag,
              t.Get("slice_loop_filter_across_slices_enabled_flag",
                    pps.Get("pps_loop_filter_across_slices_enabled_flag", 0)));
}

// Collects the order counts of a list's active entries only, in list order, for comparison with
// the log.
std::vector<int> ListPocs(const HevcSliceHeader &sh, int list)
{
    std::vector<int> pocs;
    for (int i = 0; i < (list ? sh.num_ref_idx_l1_active : sh.num_ref_idx_l0_active); ++i)
        pocs.push_back(sh.astRefPicList[list][i].iPoc);
    return pocs;
}

// Four shards of the rows, so that they run side by side: tracing each row
// with ffmpeg takes most of the time.
class SliceHeader : public testing::TestWithParam<size_t> {};
constexpr size_t kShards = 4;

TEST_P(SliceHeader, EveryRowReadsAsTracedWithPocsAndListsAsLogged)
{
    const std::vector<std::string> &rows = StreamTableRows();
    // A table that came up short would otherwise let the shards pass after checking little or
    // nothing.
    ASSERT_GE(rows.size(), 40u);
    // Shard p takes rows p, p + 4, p + 8 and so on, so each row belongs to exactly one shard.
    for (size_t r = GetParam(); r < rows.size(); r += kShards) {
        const std::string &row = rows[r];
        if (Refused(row))
            continue;
        SCOPED_TRACE(row);
        const std::string path = StreamTableFile(row, ".hevc");
        std::vector<TracedUnit> traced = TraceSlices(path);
        // What remains has to pair one to one, in stream order, with the PPS and slice units that
        // advance next below; the kind checks catch a slip.
        std::erase_if(traced, [](const TracedUnit &t) { return t.kind == "VPS" || t.kind == "SPS"; });
        std::vector<CsvPicture> csv = ReadCsv(row);
        std::vector<SeenNal> units = SplitAnnexB(ReadBytes(path));
        Stepper s;
        // Keyed by PPS id. A PPS sent again under the same id replaces the earlier one, so each
        // slice is checked against the set in force at its place in the stream.
        std::map<int64_t, TracedUnit> pps;
        size_t next = 0; // traced unit
        size_t picture = 0;
        for (const SeenNal &u : units) {
            const bool slice = IsSlice(u);
            // Every unit goes through the decoder, including kinds that have no traced
            // counterpart; those are skipped only afterwards.
            ASSERT_EQ(s.Step(u), HEVCD_OK) << "unit type " << u.type << ": " << s.h.logs.back().text;
            if (u.type != kHevcNalPps && !slice)
                continue;
            ASSERT_LT(next, traced.size());
            const TracedUnit &t = traced[next++];
            if (!slice) {
                ASSERT_EQ(t.kind, "PPS");
                pps[t["pps_pic_parameter_set_id"]] = t;
                continue;
            }
            ASSERT_EQ(t.kind, "SLICE");
            SCOPED_TRACE(testing::Message() << "slice " << next);
            // Read straight after the step, because the next slice unit is parsed into the same
            // header.
            const HevcSliceHeader &sh = s.dec->stSliceHeader;
            ExpectSliceAsTraced(sh, t, pps[t["slice_pic_parameter_set_id"]]);
            EXPECT_EQ(s.dec->pCurPic->iTemporalId, t["nuh_temporal_id_plus1"] - 1);
            // The log has one line per picture, so only a picture's first segment takes one. Rows
            // without a log skip the rest.
            if (!sh.first_slice_segment_in_pic_flag || csv.empty())
                continue;
            ASSERT_LT(picture, csv.size());
            const CsvPicture &c = csv[picture++];
            EXPECT_EQ(s.dec->pCurPic->iPoc, c.poc) << "picture " << picture;
            // Slice types 0, 1 and 2 index the letters B, P and I; ReadCsv has already put the
            // logged letter in upper case.
            EXPECT_EQ("BPI"[sh.slice_type], c.type);
            // x265 logs no lists for some leading pictures.
            if (c.type != 'I' && c.l0.empty() && c.l1.empty())
                continue;
            if (sh.slice_type != 2) {
                EXPECT_EQ(ListPocs(sh, 0), c.l0) << "picture " << picture;
            }
            if (sh.slice_type == 0) {
                EXPECT_EQ(ListPocs(sh, 1), c.l1) << "picture " << picture;
            }
        }
        // Both counters must reach the end, or units or pictures that the decoder never got to
        // would go unnoticed. Without a log, both picture counts are 0.
        EXPECT_EQ(next, traced.size());
        EXPECT_EQ(picture, csv.size());
        // Decoding may succeed and still log a message of level 0, which fails the row as well.
        for (const LogLine &l : s.h.logs)
            EXPECT_NE(l.level, 0) << l.text;
    }
}

// Range excludes its end, so the parameters are 0 to 3.
INSTANTIATE_TEST_SUITE_P(Shards, SliceHeader, testing::Range(size_t(0), kShards));

} // namespace

} // namespace slice_header_test
