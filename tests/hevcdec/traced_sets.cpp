/*
 * Checks the parameter sets the decoder stored against the syntax ffmpeg traced from the same
 * stream. Most fields are looked up by name and compared after adding the offset their name
 * carries, such as minus1. Where names repeat or one structure builds on another (HRD records,
 * reference picture sets, scaling lists), helpers replay the syntax and compute the expected
 * record first. Many branches follow the stored flag, which is compared with the traced one
 * beforehand, so a wrong flag is reported before the fields that depend on it.
 */
#include "traced_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace hevctest {

namespace {

// Builds the key under which a subscripted field is traced; it must match the trace text exactly,
// as the lookup is by string.
std::string Idx(const std::string &name, int i)
{
    return name + "[" + std::to_string(i) + "]";
}

// A negative c leaves out the third subscript: a = 2, b = 3 gives "name[2][3]", and c = 5 adds
// "[5]".
std::string Idx(const std::string &name, int a, int b, int c = -1)
{
    std::string k = Idx(Idx(name, a), b);
    return c < 0 ? k : Idx(k, c);
}

// Walks a set's fields in the order ffmpeg read them, for the structures
// whose names repeat (reference picture sets, HRD lists).
class Fields {
public:
    explicit Fields(const TracedSet &t) : m_t(t) {}
    // Moves behind the first field of that name; false when there is none.
    bool Skip(const std::string &name)
    {
        // Searches onward from the current position and compares full names, subscripts included.
        // Without a match the walker ends behind the last field, and each later Take fails.
        while (m_pos < m_t.ordered.size())
            if (m_t.ordered[m_pos++].first == name)
                return true;
        return false;
    }
    // Whether the next field has this name, subscripts aside.
    bool At(const std::string &base) const
    {
        if (m_pos >= m_t.ordered.size())
            return false;
        // A name without a bracket is compared whole, because find then returns npos and substr
        // keeps everything.
        const std::string &name = m_t.ordered[m_pos].first;
        return name.substr(0, name.find('[')) == base;
    }
    int64_t Take(const std::string &base)
    {
        // On a mismatch the position stays where it is and -1 is returned, so the message names
        // the field index at which the expected syntax and the trace part ways.
        EXPECT_TRUE(At(base)) << "expected " << base << " at field " << m_pos << " of the " << m_t.kind;
        return At(base) ? m_t.ordered[m_pos++].second : -1;
    }

private:
    // Held by reference: the traced set must outlive the walker.
    const TracedSet &m_t;
    // Index of the next unread field. It only moves forward, so callers have to take the fields in
    // syntax order.
    size_t m_pos = 0;
};

// The general profile (sub -1) or that of a sub-layer.
void ExpectProfile(const HevcProfile &p, const TracedSet &t, int sub)
{
    // Sub -1 turns "profile_idc" into "general_profile_idc"; sub 0 turns it into
    // "sub_layer_profile_idc[0]".
    auto name = [sub](const std::string &field) {
        return sub < 0 ? "general_" + field : Idx("sub_layer_" + field, sub);
    };
    EXPECT_EQ(p.profile_space, t[name("profile_space")]);
    EXPECT_EQ(p.tier_flag, t[name("tier_flag")]);
    EXPECT_EQ(p.profile_idc, t[name("profile_idc")]);
    for (int j = 0; j < 32; ++j) {
        // The compatibility flags already carry a subscript of their own, so the sub-layer form
        // needs two, the sub-layer first.
        std::string flag = sub < 0 ? Idx("general_profile_compatibility_flag", j)
                                   : Idx("sub_layer_profile_compatibility_flag", sub, j);
        EXPECT_EQ(p.profile_compatibility_flag[j], t[flag]) << j;
    }
    EXPECT_EQ(p.progressive_source_flag, t[name("progressive_source_flag")]);
    EXPECT_EQ(p.interlaced_source_flag, t[name("interlaced_source_flag")]);
    EXPECT_EQ(p.non_packed_constraint_flag, t[name("non_packed_constraint_flag")]);
    EXPECT_EQ(p.frame_only_constraint_flag, t[name("frame_only_constraint_flag")]);
}

void ExpectPtl(const HevcPtl &p, const TracedSet &t, int maxSubLayersMinus1)
{
    ExpectProfile(p.stGeneral, t, -1);
    // The level is checked outside ExpectProfile because a sub-layer has separate presence flags
    // for its profile and its level.
    EXPECT_EQ(p.stGeneral.level_idc, t["general_level_idc"]);
    // The highest sub-layer has no entry of its own, as the general values describe it: with
    // maxSubLayersMinus1 = 2 only 0 and 1 are visited.
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        SCOPED_TRACE("sub-layer " + std::to_string(i));
        EXPECT_EQ(p.sub_layer_profile_present_flag[i], t[Idx("sub_layer_profile_present_flag", i)]);
        EXPECT_EQ(p.sub_layer_level_present_flag[i], t[Idx("sub_layer_level_present_flag", i)]);
        // Parts that were not coded have no traced field, and looking one up would fail the test,
        // so they are passed over.
        if (p.sub_layer_profile_present_flag[i])
            ExpectProfile(p.astSubLayer[i], t, i);
        if (p.sub_layer_level_present_flag[i]) {
            EXPECT_EQ(p.astSubLayer[i].level_idc, t[Idx("sub_layer_level_idc", i)]);
        }
    }
}

// The HRD record the traced entries leave: each entry parsed over the last.
void TracedHrd(Fields &f, HevcHrd *h, bool commonInf, int maxSubLayersMinus1)
{
    // Without the common part the flags of the previous entry stay in the record, and they still
    // decide below which lists and fields are read. This is why the caller passes the same record
    // for each entry.
    if (commonInf) {
        h->nal_hrd_parameters_present_flag = int32_t(f.Take("nal_hrd_parameters_present_flag"));
        h->vcl_hrd_parameters_present_flag = int32_t(f.Take("vcl_hrd_parameters_present_flag"));
        if (h->nal_hrd_parameters_present_flag || h->vcl_hrd_parameters_present_flag) {
            h->sub_pic_hrd_params_present_flag = int32_t(f.Take("sub_pic_hrd_params_present_flag"));
            if (h->sub_pic_hrd_params_present_flag) {
                h->tick_divisor_minus2 = int32_t(f.Take("tick_divisor_minus2"));
                h->du_cpb_removal_delay_increment_length_minus1 =
                    int32_t(f.Take("du_cpb_removal_delay_increment_length_minus1"));
                h->sub_pic_cpb_params_in_pic_timing_sei_flag = int32_t(f.Take("sub_pic_cpb_params_in_pic_timing_sei_flag"));
                h->dpb_output_delay_du_length_minus1 = int32_t(f.Take("dpb_output_delay_du_length_minus1"));
            }
            h->bit_rate_scale = int32_t(f.Take("bit_rate_scale"));
            h->cpb_size_scale = int32_t(f.Take("cpb_size_scale"));
            // The same condition as above, tested again because the two scales are coded in
            // between; merging the blocks would take fields out of order.
            if (h->sub_pic_hrd_params_present_flag)
                h->cpb_size_du_scale = int32_t(f.Take("cpb_size_du_scale"));
            h->initial_cpb_removal_delay_length_minus1 = int32_t(f.Take("initial_cpb_removal_delay_length_minus1"));
            h->au_cpb_removal_delay_length_minus1 = int32_t(f.Take("au_cpb_removal_delay_length_minus1"));
            h->dpb_output_delay_length_minus1 = int32_t(f.Take("dpb_output_delay_length_minus1"));
        }
    }
    for (int i = 0; i <= maxSubLayersMinus1; ++i) {
        h->fixed_pic_rate_general_flag[i] = int32_t(f.Take("fixed_pic_rate_general_flag"));
        // A general flag of 1 implies the flag within the sequence, which is then not coded.
        // Taking it anyway would fail on the next field.
        h->fixed_pic_rate_within_cvs_flag[i] =
            h->fixed_pic_rate_general_flag[i] ? 1 : int32_t(f.Take("fixed_pic_rate_within_cvs_flag"));
        // Reset for each sub-layer, so that a value from an earlier entry does not survive when
        // the flag is not coded. The elemental duration has no such reset and keeps what an
        // earlier entry left.
        h->low_delay_hrd_flag[i] = 0;
        if (h->fixed_pic_rate_within_cvs_flag[i])
            h->elemental_duration_in_tc_minus1[i] = uint32_t(f.Take("elemental_duration_in_tc_minus1"));
        else
            h->low_delay_hrd_flag[i] = int32_t(f.Take("low_delay_hrd_flag"));
        // With low delay the count is not coded and 0 stands for a single entry.
        h->cpb_cnt_minus1[i] = h->low_delay_hrd_flag[i] ? 0 : uint32_t(f.Take("cpb_cnt_minus1"));
        // The NAL list comes before the VCL list in the syntax. The pointer comparison picks the
        // presence flag that belongs to the list in hand.
        for (HevcSubLayerHrd *s : {&h->astNal[i], &h->astVcl[i]}) {
            if (!(s == &h->astNal[i] ? h->nal_hrd_parameters_present_flag : h->vcl_hrd_parameters_present_flag))
                continue;
            // The bound is inclusive because the count is stored minus one: a value of 2 reads
            // entries 0, 1 and 2.
            for (uint32_t k = 0; k <= h->cpb_cnt_minus1[i]; ++k) {
                s->bit_rate_value_minus1[k] = uint32_t(f.Take("bit_rate_value_minus1"));
                s->cpb_size_value_minus1[k] = uint32_t(f.Take("cpb_size_value_minus1"));
                if (h->sub_pic_hrd_params_present_flag) {
                    s->cpb_size_du_value_minus1[k] = uint32_t(f.Take("cpb_size_du_value_minus1"));
                    s->bit_rate_du_value_minus1[k] = uint32_t(f.Take("bit_rate_du_value_minus1"));
                }
                s->cbr_flag[k] = uint8_t(f.Take("cbr_flag"));
            }
        }
    }
}

// The record expected before any entry is parsed: zero except for three delay lengths of 23, which
// stand for 24 bits. The memset matters because ExpectSameHrd compares the whole record, including
// array entries that no syntax fills.
HevcHrd DefaultHrd()
{
    HevcHrd h;
    memset(&h, 0, sizeof(h));
    h.initial_cpb_removal_delay_length_minus1 = 23;
    h.au_cpb_removal_delay_length_minus1 = 23;
    h.dpb_output_delay_length_minus1 = 23;
    return h;
}

void ExpectSameHrd(const HevcHrd &stored, const HevcHrd &expected)
{
    // Plain words and bytes without padding: compared as 32-bit words, named by offset.
    static_assert(sizeof(HevcHrd) % 4 == 0);
    const auto *a = reinterpret_cast<const uint32_t *>(&stored);
    const auto *b = reinterpret_cast<const uint32_t *>(&expected);
    // Stops at the first differing word, since what follows would mostly repeat the same slip.
    // Word 3 is reported as byte 12; for byte-sized members the offset is that of the word holding
    // them. The assertion leaves this helper only, and the calling check goes on.
    for (size_t i = 0; i < sizeof(HevcHrd) / 4; ++i)
        ASSERT_EQ(a[i], b[i]) << "HRD record differs at byte " << 4 * i;
}

// The SPS is needed for its number of sub-layers, which sets how many entries the HRD part holds.
void ExpectVui(const HevcVui &v, const TracedSet &t, const HevcSps &s)
{
    EXPECT_EQ(v.aspect_ratio_info_present_flag, t["aspect_ratio_info_present_flag"]);
    if (v.aspect_ratio_info_present_flag) {
        EXPECT_EQ(v.aspect_ratio_idc, t["aspect_ratio_idc"]);
        // 255 is the code for an explicit sample aspect ratio; the other codes have no width and
        // height in the stream.
        if (v.aspect_ratio_idc == 255) {
            EXPECT_EQ(v.sar_width, t["sar_width"]);
            EXPECT_EQ(v.sar_height, t["sar_height"]);
        }
    }
    EXPECT_EQ(v.overscan_info_present_flag, t["overscan_info_present_flag"]);
    if (v.overscan_info_present_flag) {
        EXPECT_EQ(v.overscan_appropriate_flag, t["overscan_appropriate_flag"]);
    }
    // Values outside the tables are replaced; absent ones take the defaults.
    EXPECT_EQ(v.video_signal_type_present_flag, t["video_signal_type_present_flag"]);
    // The values expected when nothing is signalled: 5 and 2 are the standard's codes for
    // "unspecified". The traced values replace them step by step, the three colour codes only if
    // their own flag is set.
    int64_t format = 5, fullRange = 0, colour = 0, primaries = 2, transfer = 2, matrix = 2;
    if (v.video_signal_type_present_flag) {
        format = t["video_format"];
        fullRange = t["video_full_range_flag"];
        colour = t["colour_description_present_flag"];
        if (colour) {
            primaries = t["colour_primaries"];
            transfer = t["transfer_characteristics"];
            matrix = t["matrix_coefficients"];
        }
    }
    // Formats 6 and 7 are expected as 5, while 0 to 5 pass unchanged.
    EXPECT_EQ(v.video_format, format == 6 || format == 7 ? 5 : format);
    EXPECT_EQ(v.video_full_range_flag, fullRange);
    EXPECT_EQ(v.colour_description_present_flag, colour);
    // For example 9 stays 9, while 0 and 10 become 2. The transfer code below follows the same
    // pattern with 15 as its highest value.
    EXPECT_EQ(v.colour_primaries, primaries == 0 || primaries > 9 ? 2 : primaries);
    EXPECT_EQ(v.transfer_characteristics, transfer == 0 || transfer > 15 ? 2 : transfer);
    // The matrix code is replaced only together with full range: 3 becomes 2 when fullRange is 1
    // and stays 3 when it is 0.
    EXPECT_EQ(v.matrix_coeffs, fullRange && (matrix == 3 || matrix >= 10) ? 2 : matrix);
    EXPECT_EQ(v.chroma_loc_info_present_flag, t["chroma_loc_info_present_flag"]);
    if (v.chroma_loc_info_present_flag) {
        EXPECT_EQ(v.chroma_sample_loc_type_top_field, t["chroma_sample_loc_type_top_field"]);
        EXPECT_EQ(v.chroma_sample_loc_type_bottom_field, t["chroma_sample_loc_type_bottom_field"]);
    }
    EXPECT_EQ(v.neutral_chroma_indication_flag, t["neutral_chroma_indication_flag"]);
    EXPECT_EQ(v.field_seq_flag, t["field_seq_flag"]);
    EXPECT_EQ(v.frame_field_info_present_flag, t["frame_field_info_present_flag"]);
    EXPECT_EQ(v.default_display_window_flag, t["default_display_window_flag"]);
    if (v.default_display_window_flag) {
        EXPECT_EQ(v.def_disp_win_left_offset, t["def_disp_win_left_offset"]);
        EXPECT_EQ(v.def_disp_win_right_offset, t["def_disp_win_right_offset"]);
        EXPECT_EQ(v.def_disp_win_top_offset, t["def_disp_win_top_offset"]);
        EXPECT_EQ(v.def_disp_win_bottom_offset, t["def_disp_win_bottom_offset"]);
    }
    EXPECT_EQ(v.vui_timing_info_present_flag, t["vui_timing_info_present_flag"]);
    // Starts from the defaults and is overwritten only if the trace holds HRD syntax.
    HevcHrd hrd = DefaultHrd();
    if (v.vui_timing_info_present_flag) {
        EXPECT_EQ(v.vui_num_units_in_tick, t["vui_num_units_in_tick"]);
        EXPECT_EQ(v.vui_time_scale, t["vui_time_scale"]);
        EXPECT_EQ(v.vui_poc_proportional_to_timing_flag, t["vui_poc_proportional_to_timing_flag"]);
        if (v.vui_poc_proportional_to_timing_flag) {
            EXPECT_EQ(v.vui_num_ticks_poc_diff_one_minus1, t["vui_num_ticks_poc_diff_one_minus1"]);
        }
        EXPECT_EQ(v.vui_hrd_parameters_present_flag, t["vui_hrd_parameters_present_flag"]);
        Fields f(t);
        // Skip places the walker right behind the presence flag, where the HRD syntax begins. In
        // the VUI that syntax has its common part each time, hence the true below.
        if (v.vui_hrd_parameters_present_flag && f.Skip("vui_hrd_parameters_present_flag"))
            TracedHrd(f, &hrd, true, s.sps_max_sub_layers_minus1);
    } else {
        // Without timing info the stored clock is expected to be 60000/1001, about 59.94 ticks per
        // second.
        EXPECT_EQ(v.vui_num_units_in_tick, 1001u);
        EXPECT_EQ(v.vui_time_scale, 60000u);
    }
    if (v.vui_hrd_parameters_present_flag)
        ExpectSameHrd(v.stHrd, hrd);
    EXPECT_EQ(v.bitstream_restriction_flag, t["bitstream_restriction_flag"]);
    if (v.bitstream_restriction_flag) {
        EXPECT_EQ(v.tiles_fixed_structure_flag, t["tiles_fixed_structure_flag"]);
        EXPECT_EQ(v.motion_vectors_over_pic_boundaries_flag, t["motion_vectors_over_pic_boundaries_flag"]);
        EXPECT_EQ(v.restricted_ref_pic_lists_flag, t["restricted_ref_pic_lists_flag"]);
        EXPECT_EQ(v.min_spatial_segmentation_idc, t["min_spatial_segmentation_idc"]);
        EXPECT_EQ(v.max_bytes_per_pic_denom, t["max_bytes_per_pic_denom"]);
        EXPECT_EQ(v.max_bits_per_min_cu_denom, t["max_bits_per_min_cu_denom"]);
        EXPECT_EQ(v.log2_max_mv_length_horizontal, t["log2_max_mv_length_horizontal"]);
        EXPECT_EQ(v.log2_max_mv_length_vertical, t["log2_max_mv_length_vertical"]);
    } else {
        // Without the restriction block the stored fields must hold the standard's inferred
        // values, not zeros.
        EXPECT_EQ(v.motion_vectors_over_pic_boundaries_flag, 1);
        EXPECT_EQ(v.max_bytes_per_pic_denom, 2u);
        EXPECT_EQ(v.max_bits_per_min_cu_denom, 1u);
        EXPECT_EQ(v.log2_max_mv_length_horizontal, 15u);
        EXPECT_EQ(v.log2_max_mv_length_vertical, 15u);
    }
}

// A short-term set as a list of (delta POC, used) pairs: negative ones from
// the closest down, then positive ones from the closest up.
struct Rps {
    // The first number of each pair is the distance from the current picture, not from the
    // previous entry; the second is 1 if the current picture itself may refer to it.
    std::vector<std::pair<int, int>> negative, positive;
};

// The sets of an SPS from its traced syntax: explicit ones by summing the
// coded gaps; predicted ones by moving every picture of the set they refer
// to (and that set's own picture, at 0) by deltaRps, keeping those flagged
// and sorting them by distance.
std::vector<Rps> TracedRps(const TracedSet &t)
{
    std::vector<Rps> sets;
    Fields f(t);
    if (!f.Skip("num_short_term_ref_pic_sets"))
        return sets;
    const int64_t num = t["num_short_term_ref_pic_sets"];
    for (int64_t idx = 0; idx < num; ++idx) {
        Rps set;
        // The first set has no set before it and no prediction flag in the syntax, so idx > 0 must
        // be tested before the Take.
        bool predicted = idx > 0 && f.Take("inter_ref_pic_set_prediction_flag");
        if (predicted) {
            int sign = int(f.Take("delta_rps_sign"));
            // A sign of 1 makes the shift negative: sign 1 with abs_delta_rps_minus1 = 0 gives (1
            // - 2) * 1 = -1.
            int deltaRps = (1 - 2 * sign) * int(f.Take("abs_delta_rps_minus1") + 1);
            // Within an SPS the reference is the set directly before this one, so sets must be
            // built in order.
            const Rps &ref = sets[size_t(idx - 1)];
            // The flags are coded in this very order: the negative pictures, the positive ones,
            // then the reference set's own picture at 0. Another order would pair the flags with
            // the wrong pictures.
            std::vector<int> pocs;
            for (const auto &p : ref.negative)
                pocs.push_back(p.first);
            for (const auto &p : ref.positive)
                pocs.push_back(p.first);
            pocs.push_back(0);
            for (int poc : pocs) {
                int used = int(f.Take("used_by_curr_pic_flag"));
                // use_delta_flag is coded only when the used flag is 0. The short circuit keeps
                // the walker in step.
                bool kept = used || f.Take("use_delta_flag");
                // With a reference set of -1, -3 and +2 and deltaRps = -1, the candidates -1, -3,
                // 2, 0 become -2, -4, 1, -1. If all are kept, the result is negative -1, -2, -4
                // and positive 1. A distance of 0 would be the current picture and goes into
                // neither list.
                int d = poc + deltaRps;
                if (kept && d < 0)
                    set.negative.emplace_back(d, used);
                if (kept && d > 0)
                    set.positive.emplace_back(d, used);
            }
            // Falling order puts the negative picture closest to 0 first; the positive list needs
            // the normal rising order for the same effect.
            std::sort(set.negative.begin(), set.negative.end(), [](auto a, auto b) { return a.first > b.first; });
            std::sort(set.positive.begin(), set.positive.end());
        } else {
            int64_t negatives = f.Take("num_negative_pics");
            int64_t positives = f.Take("num_positive_pics");
            int poc = 0;
            for (int64_t i = 0; i < negatives; ++i) {
                // Each gap counts from the previous picture: coded values 0 and 1 give -1 and then
                // -3.
                poc -= int(f.Take("delta_poc_s0_minus1") + 1);
                set.negative.emplace_back(poc, int(f.Take("used_by_curr_pic_s0_flag")));
            }
            // The positive gaps start from the current picture again, not from the last negative
            // one.
            poc = 0;
            for (int64_t i = 0; i < positives; ++i) {
                poc += int(f.Take("delta_poc_s1_minus1") + 1);
                set.positive.emplace_back(poc, int(f.Take("used_by_curr_pic_s1_flag")));
            }
        }
        sets.push_back(set);
    }
    return sets;
}

void ExpectRps(const HevcSps &s, const TracedSet &t)
{
    std::vector<Rps> sets = TracedRps(t);
    // Asserted, because the loop below indexes the stored sets by the traced count.
    ASSERT_EQ(sets.size(), s.num_short_term_ref_pic_sets);
    for (size_t i = 0; i < sets.size(); ++i) {
        SCOPED_TRACE("short-term set " + std::to_string(i));
        const HevcStRps &r = s.astStRps[i];
        EXPECT_EQ(r.iValid, 1);
        // Both lengths must match before the entries are compared, or the loops would read stored
        // entries that were not filled. A mismatch also ends the check of the remaining sets.
        ASSERT_EQ(size_t(r.NumNegativePics), sets[i].negative.size());
        ASSERT_EQ(size_t(r.NumPositivePics), sets[i].positive.size());
        for (size_t j = 0; j < sets[i].negative.size(); ++j) {
            EXPECT_EQ(r.DeltaPocS0[j], sets[i].negative[j].first) << j;
            EXPECT_EQ(r.UsedByCurrPicS0[j], sets[i].negative[j].second) << j;
        }
        for (size_t j = 0; j < sets[i].positive.size(); ++j) {
            EXPECT_EQ(r.DeltaPocS1[j], sets[i].positive[j].first) << j;
            EXPECT_EQ(r.UsedByCurrPicS1[j], sets[i].positive[j].second) << j;
        }
    }
}

// The standard's default 8x8 lists as matrices (row y, column x).
const int kIntraDefault[8][8] = {
    {16, 16, 16, 16, 17, 18, 21, 24}, {16, 16, 16, 16, 17, 19, 22, 25}, {16, 16, 17, 18, 20, 22, 25, 29},
    {16, 16, 18, 21, 24, 27, 31, 36}, {17, 17, 20, 24, 30, 35, 41, 47}, {18, 19, 22, 27, 35, 44, 54, 65},
    {21, 22, 25, 31, 41, 54, 70, 88}, {24, 25, 29, 36, 47, 65, 88, 115}};
const int kInterDefault[8][8] = {
    {16, 16, 16, 16, 17, 18, 20, 24}, {16, 16, 16, 17, 18, 20, 24, 25}, {16, 16, 17, 18, 20, 24, 25, 28},
    {16, 17, 18, 20, 24, 25, 28, 33}, {17, 18, 20, 24, 25, 28, 33, 41}, {18, 20, 24, 25, 28, 33, 41, 54},
    {20, 24, 25, 28, 33, 41, 54, 71}, {24, 25, 28, 33, 41, 54, 71, 91}};

// A factor of 16 in each position weights all frequencies alike.
ScalingMatrix Flat()
{
    ScalingMatrix l;
    l.m.fill(16);
    return l;
}

// The 4x4 default is flat. For 8x8 and 16x16, matrices 0 to 2 are intra and 3 to 5 inter; at 32x32
// only matrix 0 is intra. The DC value is not set here and keeps the one a new ScalingMatrix
// starts with.
ScalingMatrix Default(int sizeId, int matrix)
{
    if (sizeId == 0)
        return Flat();
    bool intra = sizeId == 3 ? matrix == 0 : matrix < 3;
    const int(*rows)[8] = intra ? kIntraDefault : kInterDefault;
    ScalingMatrix l;
    for (size_t y = 0; y < 8; ++y)
        for (size_t x = 0; x < 8; ++x)
            l.m[y * 8 + x] = rows[y][x];
    return l;
}

// The lists of a traced scaling_list_data (ffmpeg numbers the two 32x32
// matrices 0 and 3).
ScalingMatrices CodedMatrices(const TracedSet &t)
{
    ScalingMatrices lists;
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
        // The 16x16 and 32x32 lists are coded as 8x8 lists too, with a DC value beside them.
        const int coded = sizeId == 0 ? 4 : 8;
        const std::vector<int> order = DiagonalOrder(coded);
        for (int m = 0; m < (sizeId == 3 ? 2 : 6); ++m) {
            // Matrix 1 of the 32x32 size is looked up under subscript 3 in the trace and kept
            // under 1 here.
            const int tm = sizeId == 3 ? 3 * m : m;
            ScalingMatrix &l = lists[size_t(sizeId)][size_t(m)];
            // A flag of 0 means that the list is not coded but taken over: delta 0 selects the
            // default, another delta the list that many places earlier in the same size, together
            // with its DC value. Matrix 4 with delta 2 copies matrix 2, which is finished by then
            // because m rises.
            if (!t[Idx("scaling_list_pred_mode_flag", sizeId, tm)]) {
                int64_t delta = t[Idx("scaling_list_pred_matrix_id_delta", sizeId, tm)];
                l = delta == 0 ? Default(sizeId, m) : lists[size_t(sizeId)][size_t(m - delta)];
                continue;
            }
            int next = 8;
            // The DC value also serves as the start of the prediction: a coded 8 gives dc = 16,
            // and the first coefficient is a difference to 16. The two smaller sizes have no DC
            // field and start from 8.
            if (sizeId > 1)
                next = l.dc = int(t[Idx("scaling_list_dc_coef_minus8", sizeId - 2, tm)] + 8);
            for (int i = 0; i < coded * coded; ++i) {
                // Coefficients wrap within a byte, and adding 256 first keeps the remainder from
                // going negative: 8 with a delta of -10 gives 254, 250 with a delta of 10 gives 4.
                next = int((next + t[Idx("scaling_list_delta_coeff", sizeId, tm, i)] + 256) % 256);
                // Position i in the list is a place on the diagonal scan; order turns it into row
                // * size + column.
                l.m[size_t(order[size_t(i)])] = next;
            }
        }
    }
    return lists;
}

// Stored lists are kept in coded order.
void ExpectStoredLists(const HevcScalingList &stored, const ScalingMatrices &lists)
{
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
        const int coded = sizeId == 0 ? 4 : 8;
        // The expected matrices are in raster order, so they are read through the same scan that
        // filled them in order to line up with the stored lists.
        const std::vector<int> order = DiagonalOrder(coded);
        for (int m = 0; m < (sizeId == 3 ? 2 : 6); ++m) {
            const ScalingMatrix &l = lists[size_t(sizeId)][size_t(m)];
            for (int i = 0; i < coded * coded; ++i)
                EXPECT_EQ(stored.aaList[sizeId][m][i], l.m[size_t(order[size_t(i)])]) << sizeId << " " << m << " " << i;
            // The DC value is compared only for 16x16 and 32x32, the sizes that code one.
            if (sizeId > 1) {
                EXPECT_EQ(stored.aaDc[sizeId][m], l.dc) << sizeId << " " << m;
            }
        }
    }
}

ScalingMatrices SpsMatrices(const TracedSet &sps)
{
    // The second flag is traced only when lists are enabled, so the order of the two tests keeps
    // the lookup from failing.
    if (sps["scaling_list_enabled_flag"] && sps["sps_scaling_list_data_present_flag"])
        return CodedMatrices(sps);
    ScalingMatrices lists = FlatMatrices();
    // Enabled without data means the default lists, and disabled leaves the flat ones. All six
    // places are filled for 32x32 as well, of which ExpectStoredLists reads the first two.
    for (int sizeId = 0; sizeId < 4 && sps["scaling_list_enabled_flag"]; ++sizeId)
        for (int m = 0; m < 6; ++m)
            lists[size_t(sizeId)][size_t(m)] = Default(sizeId, m);
    return lists;
}

} // namespace

std::vector<int> DiagonalOrder(int n)
{
    // Anti-diagonals from the top left, each from its bottom-left end upwards.
    std::vector<int> raster(size_t(n * n));
    for (int i = 0; i < n * n; ++i)
        raster[size_t(i)] = i;
    // Sorts raster indices by diagonal (column plus row) and then by column. For n = 4 the order
    // begins 0, 4, 1, 8, 5, 2, 12, 9, 6, 3. No two indices share both keys, so the result is
    // fixed.
    std::stable_sort(raster.begin(), raster.end(), [n](int a, int b) {
        int da = a % n + a / n, db = b % n + b / n;
        return da != db ? da < db : a % n < b % n;
    });
    return raster;
}

ScalingMatrices FlatMatrices()
{
    ScalingMatrices lists;
    for (auto &size : lists)
        size.fill(Flat());
    return lists;
}

ScalingMatrices MatricesOf(const TracedSet &sps, const TracedSet &pps)
{
    // Lists in the PPS win over those of the SPS, which is asked only when the PPS brings none.
    return pps["pps_scaling_list_data_present_flag"] ? CodedMatrices(pps) : SpsMatrices(sps);
}

void ExpectVpsAsTraced(const HevcVps &v, const TracedSet &t)
{
    EXPECT_EQ(v.iValid, 1);
    EXPECT_EQ(v.vps_video_parameter_set_id, t["vps_video_parameter_set_id"]);
    EXPECT_EQ(v.vps_max_layers_minus1, t["vps_max_layers_minus1"]);
    EXPECT_EQ(v.vps_max_sub_layers_minus1, t["vps_max_sub_layers_minus1"]);
    EXPECT_EQ(v.vps_temporal_id_nesting_flag, t["vps_temporal_id_nesting_flag"]);
    ExpectPtl(v.stPtl, t, v.vps_max_sub_layers_minus1);
    EXPECT_EQ(v.vps_sub_layer_ordering_info_present_flag, t["vps_sub_layer_ordering_info_present_flag"]);
    // Without per-sub-layer info only the entry of the highest sub-layer is coded, so the loop
    // runs once, for that one. The entries below it are not compared.
    int first = v.vps_sub_layer_ordering_info_present_flag ? 0 : v.vps_max_sub_layers_minus1;
    for (int i = first; i <= v.vps_max_sub_layers_minus1; ++i) {
        EXPECT_EQ(v.vps_max_dec_pic_buffering[i], t[Idx("vps_max_dec_pic_buffering_minus1", i)] + 1);
        EXPECT_EQ(v.vps_max_num_reorder_pics[i], t[Idx("vps_max_num_reorder_pics", i)]);
        EXPECT_EQ(v.vps_max_latency_increase_plus1[i], t[Idx("vps_max_latency_increase_plus1", i)]);
    }
    EXPECT_EQ(v.vps_max_layer_id, t["vps_max_layer_id"]);
    EXPECT_EQ(v.vps_num_layer_sets_minus1, t["vps_num_layer_sets_minus1"]);
    EXPECT_EQ(v.vps_timing_info_present_flag, t["vps_timing_info_present_flag"]);
    // One record serves all HRD entries: each is parsed over the one before, and the outcome of
    // the last is what the stored record must equal.
    HevcHrd hrd = DefaultHrd();
    if (v.vps_timing_info_present_flag) {
        EXPECT_EQ(v.vps_num_units_in_tick, t["vps_num_units_in_tick"]);
        EXPECT_EQ(v.vps_time_scale, t["vps_time_scale"]);
        EXPECT_EQ(v.vps_poc_proportional_to_timing_flag, t["vps_poc_proportional_to_timing_flag"]);
        if (v.vps_poc_proportional_to_timing_flag) {
            EXPECT_EQ(v.vps_num_ticks_poc_diff_one_minus1, t["vps_num_ticks_poc_diff_one_minus1"]);
        }
        EXPECT_EQ(v.vps_num_hrd_parameters, t["vps_num_hrd_parameters"]);
        Fields f(t);
        // Moves to the start of the entries, whose field names may repeat from entry to entry and
        // so cannot be looked up by name.
        f.Skip("vps_num_hrd_parameters");
        for (uint32_t i = 0; i < v.vps_num_hrd_parameters; ++i) {
            int64_t layerSet = f.Take("hrd_layer_set_idx");
            // Each index has to be taken to stay in step, but the decoder's single field can only
            // be compared with the last one.
            if (i + 1 == v.vps_num_hrd_parameters) {
                EXPECT_EQ(v.hrd_layer_set_idx, layerSet);
            }
            // The first entry has its common part without a flag to say so; from the second on,
            // the flag is coded and must be consumed.
            bool common = i == 0 || f.Take("cprms_present_flag");
            TracedHrd(f, &hrd, common, v.vps_max_sub_layers_minus1);
        }
    } else {
        EXPECT_EQ(v.vps_num_units_in_tick, 1001u);
        EXPECT_EQ(v.vps_time_scale, 60000u);
    }
    // Compared in each case: without timing info the stored record must still equal the defaults.
    ExpectSameHrd(v.stHrd, hrd);
}

void ExpectSpsAsTraced(const HevcSps &s, const TracedSet &t)
{
    EXPECT_EQ(s.iValid, 1);
    EXPECT_EQ(s.sps_video_parameter_set_id, t["sps_video_parameter_set_id"]);
    EXPECT_EQ(s.sps_max_sub_layers_minus1, t["sps_max_sub_layers_minus1"]);
    EXPECT_EQ(s.sps_temporal_id_nesting_flag, t["sps_temporal_id_nesting_flag"]);
    ExpectPtl(s.stPtl, t, s.sps_max_sub_layers_minus1);
    EXPECT_EQ(s.sps_seq_parameter_set_id, t["sps_seq_parameter_set_id"]);
    EXPECT_EQ(s.chroma_format_idc, t["chroma_format_idc"]);
    EXPECT_EQ(s.pic_width_in_luma_samples, t["pic_width_in_luma_samples"]);
    EXPECT_EQ(s.pic_height_in_luma_samples, t["pic_height_in_luma_samples"]);
    EXPECT_EQ(s.conformance_window_flag, t["conformance_window_flag"]);
    if (s.conformance_window_flag) {
        EXPECT_EQ(s.conf_win_left_offset, t["conf_win_left_offset"]);
        EXPECT_EQ(s.conf_win_right_offset, t["conf_win_right_offset"]);
        EXPECT_EQ(s.conf_win_top_offset, t["conf_win_top_offset"]);
        EXPECT_EQ(s.conf_win_bottom_offset, t["conf_win_bottom_offset"]);
    } else {
        // Without a window the offsets are not traced, and their sum stands in for four checks
        // against zero.
        EXPECT_EQ(s.conf_win_left_offset + s.conf_win_right_offset + s.conf_win_top_offset + s.conf_win_bottom_offset, 0u);
    }
    EXPECT_EQ(s.bit_depth_luma, t["bit_depth_luma_minus8"] + 8);
    EXPECT_EQ(s.bit_depth_chroma, t["bit_depth_chroma_minus8"] + 8);
    EXPECT_EQ(s.log2_max_pic_order_cnt_lsb, t["log2_max_pic_order_cnt_lsb_minus4"] + 4);
    EXPECT_EQ(s.sps_sub_layer_ordering_info_present_flag, t["sps_sub_layer_ordering_info_present_flag"]);
    int top = s.sps_max_sub_layers_minus1;
    for (int i = 0; i <= top; ++i) {
        // Sub-layers below the coded one take its values.
        int coded = s.sps_sub_layer_ordering_info_present_flag ? i : top;
        // Unlike in the VPS check, the lower entries are compared as well: with top = 2 and only
        // that one coded, entries 0, 1 and 2 must all equal the traced entry 2.
        EXPECT_EQ(s.sps_max_dec_pic_buffering[i], t[Idx("sps_max_dec_pic_buffering_minus1", coded)] + 1);
        EXPECT_EQ(s.sps_max_num_reorder_pics[i], t[Idx("sps_max_num_reorder_pics", coded)]);
        EXPECT_EQ(s.sps_max_latency_increase_plus1[i], t[Idx("sps_max_latency_increase_plus1", coded)]);
    }
    // Both sizes are base-2 logarithms: a coded minimum of 0 gives 3 (8 samples), and a difference
    // of 3 then gives 6 (64 samples).
    int64_t minCb = t["log2_min_luma_coding_block_size_minus3"] + 3;
    int64_t ctb = minCb + t["log2_diff_max_min_luma_coding_block_size"];
    EXPECT_EQ(s.log2_min_luma_coding_block_size, minCb);
    EXPECT_EQ(s.log2_diff_max_min_luma_coding_block_size, t["log2_diff_max_min_luma_coding_block_size"]);
    EXPECT_EQ(s.CtbLog2SizeY, ctb);
    int64_t ctbSize = int64_t(1) << ctb;
    // Rounds up, so that a partly covered block at the edge counts: with 64-sample blocks, 416x240
    // gives 479 / 64 = 7 columns and 303 / 64 = 4 rows.
    EXPECT_EQ(s.iPicWidthInCtbsY, (t["pic_width_in_luma_samples"] + ctbSize - 1) / ctbSize);
    EXPECT_EQ(s.iPicHeightInCtbsY, (t["pic_height_in_luma_samples"] + ctbSize - 1) / ctbSize);
    EXPECT_EQ(s.log2_min_luma_transform_block_size, t["log2_min_luma_transform_block_size_minus2"] + 2);
    EXPECT_EQ(s.log2_diff_max_min_luma_transform_block_size, t["log2_diff_max_min_luma_transform_block_size"]);
    EXPECT_EQ(s.iQpBdOffset, 0); // 8-bit 4:2:0 only
    EXPECT_EQ(s.iChromaShiftW, 1);
    EXPECT_EQ(s.iChromaShiftH, 1);
    // The sum of two logarithms: a coded minimum of 0 and a difference of 3 give 5, a largest
    // transform of 32 samples.
    EXPECT_EQ(s.iLog2MaxTrafoSize,
              t["log2_min_luma_transform_block_size_minus2"] + 2 + t["log2_diff_max_min_luma_transform_block_size"]);
    EXPECT_EQ(s.max_transform_hierarchy_depth_inter, t["max_transform_hierarchy_depth_inter"]);
    EXPECT_EQ(s.max_transform_hierarchy_depth_intra, t["max_transform_hierarchy_depth_intra"]);
    EXPECT_EQ(s.scaling_list_enabled_flag, t["scaling_list_enabled_flag"]);
    // The data flag is not traced while lists are disabled; the stored field must then be 0. The
    // choice also avoids a lookup that would fail.
    EXPECT_EQ(s.sps_scaling_list_data_present_flag,
              s.scaling_list_enabled_flag ? t["sps_scaling_list_data_present_flag"] : 0);
    // Checked even when lists are disabled, in which case the stored ones must be flat.
    ExpectStoredLists(s.stScalingList, SpsMatrices(t));
    EXPECT_EQ(s.amp_enabled_flag, t["amp_enabled_flag"]);
    EXPECT_EQ(s.sample_adaptive_offset_enabled_flag, t["sample_adaptive_offset_enabled_flag"]);
    EXPECT_EQ(s.pcm_enabled_flag, t["pcm_enabled_flag"]);
    if (s.pcm_enabled_flag) {
        EXPECT_EQ(s.pcm_sample_bit_depth_luma, t["pcm_sample_bit_depth_luma_minus1"] + 1);
        EXPECT_EQ(s.pcm_sample_bit_depth_chroma, t["pcm_sample_bit_depth_chroma_minus1"] + 1);
        EXPECT_EQ(s.log2_min_pcm_luma_coding_block_size, t["log2_min_pcm_luma_coding_block_size_minus3"] + 3);
        EXPECT_EQ(s.log2_diff_max_min_pcm_luma_coding_block_size, t["log2_diff_max_min_pcm_luma_coding_block_size"]);
        EXPECT_EQ(s.pcm_loop_filter_disabled_flag, t["pcm_loop_filter_disabled_flag"]);
    }
    EXPECT_EQ(s.num_short_term_ref_pic_sets, t["num_short_term_ref_pic_sets"]);
    ExpectRps(s, t);
    EXPECT_EQ(s.long_term_ref_pics_present_flag, t["long_term_ref_pics_present_flag"]);
    if (s.long_term_ref_pics_present_flag) {
        EXPECT_EQ(s.num_long_term_ref_pics_sps, t["num_long_term_ref_pics_sps"]);
        // Bounded by the stored count, which was compared with the trace just above.
        for (uint32_t i = 0; i < s.num_long_term_ref_pics_sps; ++i) {
            EXPECT_EQ(s.lt_ref_pic_poc_lsb_sps[i], t[Idx("lt_ref_pic_poc_lsb_sps", int(i))]);
            EXPECT_EQ(s.used_by_curr_pic_lt_sps_flag[i], t[Idx("used_by_curr_pic_lt_sps_flag", int(i))]);
        }
    }
    EXPECT_EQ(s.sps_temporal_mvp_enabled_flag, t["sps_temporal_mvp_enabled_flag"]);
    EXPECT_EQ(s.strong_intra_smoothing_enabled_flag, t["strong_intra_smoothing_enabled_flag"]);
    EXPECT_EQ(s.vui_parameters_present_flag, t["vui_parameters_present_flag"]);
    if (s.vui_parameters_present_flag)
        ExpectVui(s.stVui, t, s);
}

void ExpectPpsAsTraced(const HevcPps &p, const TracedSet &t)
{
    EXPECT_EQ(p.iValid, 1);
    EXPECT_EQ(p.pps_pic_parameter_set_id, t["pps_pic_parameter_set_id"]);
    EXPECT_EQ(p.pps_seq_parameter_set_id, t["pps_seq_parameter_set_id"]);
    EXPECT_EQ(p.dependent_slice_segments_enabled_flag, t["dependent_slice_segments_enabled_flag"]);
    EXPECT_EQ(p.output_flag_present_flag, t["output_flag_present_flag"]);
    EXPECT_EQ(p.num_extra_slice_header_bits, t["num_extra_slice_header_bits"]);
    EXPECT_EQ(p.sign_data_hiding_enabled_flag, t["sign_data_hiding_enabled_flag"]);
    EXPECT_EQ(p.cabac_init_present_flag, t["cabac_init_present_flag"]);
    EXPECT_EQ(p.num_ref_idx_l0_default_active_minus1, t["num_ref_idx_l0_default_active_minus1"]);
    EXPECT_EQ(p.num_ref_idx_l1_default_active_minus1, t["num_ref_idx_l1_default_active_minus1"]);
    EXPECT_EQ(p.init_qp_minus26, t["init_qp_minus26"]);
    EXPECT_EQ(p.constrained_intra_pred_flag, t["constrained_intra_pred_flag"]);
    EXPECT_EQ(p.transform_skip_enabled_flag, t["transform_skip_enabled_flag"]);
    EXPECT_EQ(p.cu_qp_delta_enabled_flag, t["cu_qp_delta_enabled_flag"]);
    // The depth is coded only together with the enabling flag and must be stored as 0 otherwise.
    EXPECT_EQ(p.diff_cu_qp_delta_depth, p.cu_qp_delta_enabled_flag ? t["diff_cu_qp_delta_depth"] : 0);
    EXPECT_EQ(p.pps_cb_qp_offset, t["pps_cb_qp_offset"]);
    EXPECT_EQ(p.pps_cr_qp_offset, t["pps_cr_qp_offset"]);
    EXPECT_EQ(p.pps_slice_chroma_qp_offsets_present_flag, t["pps_slice_chroma_qp_offsets_present_flag"]);
    EXPECT_EQ(p.weighted_pred_flag, t["weighted_pred_flag"]);
    EXPECT_EQ(p.weighted_bipred_flag, t["weighted_bipred_flag"]);
    EXPECT_EQ(p.transquant_bypass_enabled_flag, t["transquant_bypass_enabled_flag"]);
    EXPECT_EQ(p.tiles_enabled_flag, t["tiles_enabled_flag"]);
    EXPECT_EQ(p.entropy_coding_sync_enabled_flag, t["entropy_coding_sync_enabled_flag"]);
    if (p.tiles_enabled_flag) {
        EXPECT_EQ(p.num_tile_columns, t["num_tile_columns_minus1"] + 1);
        EXPECT_EQ(p.num_tile_rows, t["num_tile_rows_minus1"] + 1);
        EXPECT_EQ(p.uniform_spacing_flag, t["uniform_spacing_flag"]);
        // The last column is never coded because it takes what is left: 3 columns have widths 0
        // and 1 in the trace. With uniform spacing none is coded and the loop does not run. The
        // rows below work the same way.
        for (uint32_t i = 0; i + 1 < p.num_tile_columns && !p.uniform_spacing_flag; ++i)
            EXPECT_EQ(p.aColumnWidth[i], t[Idx("column_width_minus1", int(i))] + 1) << i;
        for (uint32_t i = 0; i + 1 < p.num_tile_rows && !p.uniform_spacing_flag; ++i)
            EXPECT_EQ(p.aRowHeight[i], t[Idx("row_height_minus1", int(i))] + 1) << i;
        EXPECT_EQ(p.loop_filter_across_tiles_enabled_flag, t["loop_filter_across_tiles_enabled_flag"]);
    } else {
        // Without tiles the picture counts as one tile, and the fields must hold these values
        // although none of them is coded.
        EXPECT_EQ(p.num_tile_columns, 1u);
        EXPECT_EQ(p.num_tile_rows, 1u);
        EXPECT_EQ(p.uniform_spacing_flag, 1);
        EXPECT_EQ(p.loop_filter_across_tiles_enabled_flag, 1);
    }
    EXPECT_EQ(p.pps_loop_filter_across_slices_enabled_flag, t["pps_loop_filter_across_slices_enabled_flag"]);
    EXPECT_EQ(p.deblocking_filter_control_present_flag, t["deblocking_filter_control_present_flag"]);
    if (p.deblocking_filter_control_present_flag) {
        EXPECT_EQ(p.deblocking_filter_override_enabled_flag, t["deblocking_filter_override_enabled_flag"]);
        EXPECT_EQ(p.pps_deblocking_filter_disabled_flag, t["pps_deblocking_filter_disabled_flag"]);
        // The offsets are coded only while the filter is on. They are coded in halves and stored
        // in full: -3 in the trace means -6 here.
        if (!p.pps_deblocking_filter_disabled_flag) {
            EXPECT_EQ(p.pps_beta_offset, 2 * t["pps_beta_offset_div2"]);
            EXPECT_EQ(p.pps_tc_offset, 2 * t["pps_tc_offset_div2"]);
        }
    }
    EXPECT_EQ(p.pps_scaling_list_data_present_flag, t["pps_scaling_list_data_present_flag"]);
    // The PPS lists are compared only when it carries its own; otherwise nothing is asked of what
    // is stored there.
    if (p.pps_scaling_list_data_present_flag)
        ExpectStoredLists(p.stScalingList, CodedMatrices(t));
    EXPECT_EQ(p.lists_modification_present_flag, t["lists_modification_present_flag"]);
    EXPECT_EQ(p.log2_parallel_merge_level, t["log2_parallel_merge_level_minus2"] + 2);
    EXPECT_EQ(p.slice_segment_header_extension_present_flag, t["slice_segment_header_extension_present_flag"]);
}

} // namespace hevctest
