// VUI parameters of a sequence parameter set, with their defaults and the
// values the decoder replaces.
#include "hevcdec/hevc_bit_reader.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_param_sets.h"

#include <cstring>

namespace {

// Gives each field its value for the case that the stream does not code it. It has to run before
// any parsing, because the parsers return early on a cleared presence flag and rely on what is set
// here. The profile in sps->stPtl must already be parsed.
void SetDefaults(HevcVui *v, const HevcSps *sps)
{
    memset(v, 0, sizeof(*v));
    v->video_format = 5;
    v->colour_primaries = 2;
    v->transfer_characteristics = 2;
    v->matrix_coeffs = 2;
    const HevcProfile &g = sps->stPtl.stGeneral;
    v->frame_field_info_present_flag = g.progressive_source_flag && g.interlaced_source_flag ? 1 : 0;
    // 60000 / 1001 is about 59.94 ticks a second, the same default as in the VPS.
    v->vui_num_units_in_tick = 1001;
    v->vui_time_scale = 60000;
    v->motion_vectors_over_pic_boundaries_flag = 1;
    v->max_bytes_per_pic_denom = 2;
    v->max_bits_per_min_cu_denom = 1;
    v->log2_max_mv_length_horizontal = 15;
    v->log2_max_mv_length_vertical = 15;
    HevcResetHrd(&v->stHrd);
}

void ParseSignalType(HevcVui *v, HevcBitReader *r)
{
    // With the flag at 0 the defaults stay: video_format 5 and the three colour codes at 2.
    v->video_signal_type_present_flag = int32_t(HevcReadBit(r));
    if (!v->video_signal_type_present_flag)
        return;
    v->video_format = int32_t(HevcReadBits(r, 3));
    v->video_full_range_flag = int32_t(HevcReadBit(r));
    v->colour_description_present_flag = int32_t(HevcReadBit(r));
    if (v->colour_description_present_flag) {
        v->colour_primaries = int32_t(HevcReadBits(r, 8));
        v->transfer_characteristics = int32_t(HevcReadBits(r, 8));
        v->matrix_coeffs = int32_t(HevcReadBits(r, 8));
    }
    // Values the decoder does not know fall back to the unspecified ones.
    if (v->video_format == 6 || v->video_format == 7)
        v->video_format = 5;
    // Code 9 is kept, while 0 and 10 both become 2. When no colour description was coded the
    // default 2 passes through unchanged.
    if (v->colour_primaries == 0 || v->colour_primaries > 9)
        v->colour_primaries = 2;
    if (v->transfer_characteristics == 0 || v->transfer_characteristics > 15)
        v->transfer_characteristics = 2;
    // Depends on the range flag: matrix code 10 becomes 2 in a full-range stream but stays 10 when
    // video_full_range_flag is 0.
    if (v->video_full_range_flag && (v->matrix_coeffs == 3 || v->matrix_coeffs >= 10))
        v->matrix_coeffs = 2;
}

// Logs and answers -1, so a caller can report and fail in one return statement. The text is handed
// over as the format with no arguments behind it, so it must not contain a percent sign.
int Error(void *user, HEVCD_LOG_FXN log, const char *text)
{
    log(user, kHevcLogError, text);
    return -1;
}

int ParseTiming(HevcVui *v, const HevcSps *sps, const HevcVps *vps, HevcBitReader *r, void *user, HEVCD_LOG_FXN log)
{
    v->vui_timing_info_present_flag = int32_t(HevcReadBit(r));
    if (!v->vui_timing_info_present_flag)
        return 0;
    v->vui_num_units_in_tick = HevcReadBits(r, 32);
    if (v->vui_num_units_in_tick == 0)
        return Error(user, log, "HEVCD_Decode : the value of vui_num_units_in_tick is error !\n");
    v->vui_time_scale = HevcReadBits(r, 32);
    if (v->vui_time_scale == 0)
        return Error(user, log, "HEVCD_Decode : the value of vui_time_scale is error !\n");
    v->vui_poc_proportional_to_timing_flag = int32_t(HevcReadBit(r));
    // The VPS binds the VUI only if it carried timing info with its own POC flag set. Then the VUI
    // flag must be 1 too and the tick counts must match. The other way round is accepted: a VUI
    // flag of 1 with a VPS flag of 0 passes.
    bool vpsPoc = vps->vps_timing_info_present_flag && vps->vps_poc_proportional_to_timing_flag;
    if (vpsPoc && v->vui_poc_proportional_to_timing_flag != 1)
        return Error(user, log,
                     "HEVCD_Decode : the value of vui_poc_proportional_to_timing_flag should be equal to "
                     "vps_poc_proportional_to_timing_flag!\n");
    if (v->vui_poc_proportional_to_timing_flag) {
        v->vui_num_ticks_poc_diff_one_minus1 = HevcReadUe(r);
        // Tested before the comparison with the VPS, so a failed read is reported as a range error
        // and not as a mismatch.
        if (v->vui_num_ticks_poc_diff_one_minus1 == kHevcUeOutOfBits)
            return Error(user, log,
                         "HEVCD_Decode : The value of vui_num_ticks_poc_diff_one_minus1 is out of the range of "
                         "0~2^32-2!\n");
        if (vpsPoc && v->vui_num_ticks_poc_diff_one_minus1 != vps->vps_num_ticks_poc_diff_one_minus1)
            return Error(user, log,
                         "HEVCD_Decode : The value of vui_num_ticks_poc_diff_one_minus1 is not equal to "
                         "vps_num_ticks_poc_diff_one_minus1!\n");
    }
    v->vui_hrd_parameters_present_flag = int32_t(HevcReadBit(r));
    // The argument 1 says that the common part is present, as for the first HRD structure of a
    // VPS. The sub-layer count comes from the SPS, so that field must be parsed before the VUI.
    if (v->vui_hrd_parameters_present_flag &&
        HevcParseHrd(&v->stHrd, r, 1, sps->sps_max_sub_layers_minus1, user, log))
        return Error(user, log, "HEVCD_Decode : DecodeHRD is error !\n");
    return 0;
}

int ParseRestrictions(HevcVui *v, HevcBitReader *r, void *user, HEVCD_LOG_FXN log)
{
    v->bitstream_restriction_flag = int32_t(HevcReadBit(r));
    // Leaving here keeps the defaults, for instance 15 for both motion vector lengths.
    if (!v->bitstream_restriction_flag)
        return 0;
    v->tiles_fixed_structure_flag = int32_t(HevcReadBit(r));
    v->motion_vectors_over_pic_boundaries_flag = int32_t(HevcReadBit(r));
    v->restricted_ref_pic_lists_flag = int32_t(HevcReadBit(r));
    // One coded number: where it is stored, its largest permitted value and the message for a
    // larger one, whose %d takes the value.
    struct Limit {
        uint32_t *field;
        uint32_t max;
        const char *message;
    };
    // The entries stand in stream order, because the loop below reads one code for each as it
    // goes. Moving a line would put values into the wrong fields.
    const Limit limits[] = {
        {&v->min_spatial_segmentation_idc, 4095,
         "HEVCD_Decode : the value of min_spatial_segmentation_idc is %d,it should be in the range of 0~4095!\n"},
        {&v->max_bytes_per_pic_denom, 16,
         "HEVCD_Decode : the value of max_bytes_per_pic_denom is %d,it should be less than 17!\n"},
        {&v->max_bits_per_min_cu_denom, 16,
         "HEVCD_Decode : the value of max_bits_per_min_cu_denom is %d,it should be less than 17!\n"},
        {&v->log2_max_mv_length_horizontal, 16,
         "HEVCD_Decode : the value of log2_max_mv_length_horizontal is %d,it should be less than 17!\n"},
        {&v->log2_max_mv_length_vertical, 15,
         "HEVCD_Decode : the value of log2_max_mv_length_vertical is %d,it should be less than 16!\n"},
    };
    for (const Limit &l : limits) {
        *l.field = HevcReadUe(r);
        // The limit itself is permitted: 16 passes for the horizontal length, but fails for the
        // vertical one with its limit of 15. A failed read gives the largest 32-bit value and so
        // fails here too. The value is stored before the test, so a refused one stays in the
        // field.
        if (*l.field > l.max) {
            log(user, kHevcLogError, l.message, int32_t(*l.field));
            return -1;
        }
    }
    return 0;
}

} // namespace

// Reads the VUI in stream order on top of the defaults and answers 0, or -1 at the first bad
// value, which leaves stVui partly filled. The profile, picture size and sub-layer count of the
// SPS must be set before the call. ParseTiming reads through vps when timing info is present, so
// it must point to a parameter set.
int HevcParseVui(HevcSps *sps, const HevcVps *vps, HevcBitReader *r, void *user, HEVCD_LOG_FXN log)
{
    HevcVui *v = &sps->stVui;
    SetDefaults(v, sps);
    v->aspect_ratio_info_present_flag = int32_t(HevcReadBit(r));
    if (v->aspect_ratio_info_present_flag) {
        v->aspect_ratio_idc = int32_t(HevcReadBits(r, 8));
        // The value 255 means that the sample aspect ratio follows as an explicit width and
        // height. For other values both stay 0, and the ratio is given by aspect_ratio_idc alone.
        if (v->aspect_ratio_idc == 255) {
            v->sar_width = int32_t(HevcReadBits(r, 16));
            v->sar_height = int32_t(HevcReadBits(r, 16));
        }
    }
    v->overscan_info_present_flag = int32_t(HevcReadBit(r));
    if (v->overscan_info_present_flag)
        v->overscan_appropriate_flag = int32_t(HevcReadBit(r));
    ParseSignalType(v, r);
    v->chroma_loc_info_present_flag = int32_t(HevcReadBit(r));
    if (v->chroma_loc_info_present_flag) {
        v->chroma_sample_loc_type_top_field = HevcReadUe(r);
        // The field numbers 0 to 5 are valid. A failed read is far above 5 and ends here as well.
        if (v->chroma_sample_loc_type_top_field > 5)
            return Error(user, log, "HEVCD_Decode : the value of chroma_sample_loc_type_top_field is error !\n");
        v->chroma_sample_loc_type_bottom_field = HevcReadUe(r);
        if (v->chroma_sample_loc_type_bottom_field > 5)
            return Error(user, log, "HEVCD_Decode : the value of chroma_sample_loc_type_bottom_field is error !\n");
    }
    v->neutral_chroma_indication_flag = int32_t(HevcReadBit(r));
    v->field_seq_flag = int32_t(HevcReadBit(r));
    const HevcProfile &g = sps->stPtl.stGeneral;
    // A profile that promises frames only contradicts a sequence made of fields.
    if (g.frame_only_constraint_flag && v->field_seq_flag)
        return Error(user, log, "HEVCD_Decode : the value of field_seq_flag is error !\n");
    v->frame_field_info_present_flag = int32_t(HevcReadBit(r));
    // Field sequences, and sources flagged as both progressive and interlaced, need the
    // per-picture field info, so a flag of 0 is refused for them.
    if ((v->field_seq_flag || (g.progressive_source_flag && g.interlaced_source_flag)) &&
        v->frame_field_info_present_flag != 1)
        return Error(user, log, "HEVCD_Decode : the value of frame_field_info_present_flag is error !\n");
    v->default_display_window_flag = int32_t(HevcReadBit(r));
    if (v->default_display_window_flag) {
        v->def_disp_win_left_offset = HevcReadUe(r);
        v->def_disp_win_right_offset = HevcReadUe(r);
        v->def_disp_win_top_offset = HevcReadUe(r);
        v->def_disp_win_bottom_offset = HevcReadUe(r);
        // The sum is taken in 64 bits, so two huge offsets cannot wrap round to a small number and
        // pass. For a width of 1920 the sum must stay below 960: 480 + 479 passes, 480 + 480
        // fails. Failed reads are caught here too, being far above the limit.
        if (uint64_t(v->def_disp_win_left_offset) + v->def_disp_win_right_offset >= sps->pic_width_in_luma_samples / 2)
            return Error(user, log,
                         "HEVCD_Decode : The value of conf_win_left_offset and conf_win_right_offset is error!\n");
        if (uint64_t(v->def_disp_win_top_offset) + v->def_disp_win_bottom_offset >= sps->pic_height_in_luma_samples / 2)
            return Error(user, log,
                         "HEVCD_Decode : The value of conf_win_top_offset and conf_win_bottom_offset is error!\n");
    }
    // The restrictions follow the timing part in the stream, so they are reached only if that part
    // parsed to its end.
    if (ParseTiming(v, sps, vps, r, user, log))
        return -1;
    return ParseRestrictions(v, r, user, log);
}
