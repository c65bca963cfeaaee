// Parameter-set records. Each slot begins with its validity word and its id;
// the parsers fill the rest.
#pragma once

#include <cstdint>

constexpr int kHevcVpsSlots = 16;
constexpr int kHevcSpsSlots = 16;
constexpr int kHevcPpsSlots = 64;

constexpr int kHevcMaxSubLayers = 7;
constexpr int kHevcMaxCpbCount = 32;

// One profile, tier and level (general or of a sub-layer).
struct HevcProfile {
    int32_t profile_space;
    int32_t tier_flag;
    int32_t profile_idc;
    uint8_t profile_compatibility_flag[32];
    int32_t progressive_source_flag;
    int32_t interlaced_source_flag;
    int32_t non_packed_constraint_flag;
    int32_t frame_only_constraint_flag;
    int32_t level_idc;
};

struct HevcPtl {
    HevcProfile stGeneral;
    int32_t sub_layer_profile_present_flag[8];
    int32_t sub_layer_level_present_flag[8];
    HevcProfile astSubLayer[8];
};

// The CPB entries of one sub-layer (NAL or VCL list).
struct HevcSubLayerHrd {
    uint32_t bit_rate_value_minus1[kHevcMaxCpbCount];
    uint32_t cpb_size_value_minus1[kHevcMaxCpbCount];
    uint32_t cpb_size_du_value_minus1[kHevcMaxCpbCount];
    uint32_t bit_rate_du_value_minus1[kHevcMaxCpbCount];
    uint8_t cbr_flag[kHevcMaxCpbCount];
};

struct HevcHrd {
    int32_t nal_hrd_parameters_present_flag;
    int32_t vcl_hrd_parameters_present_flag;
    int32_t sub_pic_hrd_params_present_flag;
    int32_t tick_divisor_minus2;
    int32_t du_cpb_removal_delay_increment_length_minus1;
    int32_t sub_pic_cpb_params_in_pic_timing_sei_flag;
    int32_t dpb_output_delay_du_length_minus1;
    int32_t bit_rate_scale;
    int32_t cpb_size_scale;
    int32_t cpb_size_du_scale;
    int32_t initial_cpb_removal_delay_length_minus1;
    int32_t au_cpb_removal_delay_length_minus1;
    int32_t dpb_output_delay_length_minus1;
    int32_t fixed_pic_rate_general_flag[kHevcMaxSubLayers];
    int32_t fixed_pic_rate_within_cvs_flag[kHevcMaxSubLayers];
    uint32_t elemental_duration_in_tc_minus1[kHevcMaxSubLayers];
    int32_t low_delay_hrd_flag[kHevcMaxSubLayers];
    uint32_t cpb_cnt_minus1[kHevcMaxSubLayers];
    HevcSubLayerHrd astNal[kHevcMaxSubLayers];
    HevcSubLayerHrd astVcl[kHevcMaxSubLayers];
};

struct HevcVps {
    int32_t iValid;
    int32_t vps_video_parameter_set_id;
    int32_t vps_max_layers_minus1;
    int32_t vps_max_sub_layers_minus1;
    int32_t vps_temporal_id_nesting_flag;
    HevcPtl stPtl;
    int32_t vps_sub_layer_ordering_info_present_flag;
    uint32_t vps_max_dec_pic_buffering[kHevcMaxSubLayers]; // coded value + 1
    uint32_t vps_max_num_reorder_pics[kHevcMaxSubLayers];
    uint32_t vps_max_latency_increase_plus1[kHevcMaxSubLayers];
    int32_t vps_max_layer_id;
    uint32_t vps_num_layer_sets_minus1;
    int32_t vps_timing_info_present_flag;
    uint32_t vps_num_units_in_tick;
    uint32_t vps_time_scale;
    int32_t vps_poc_proportional_to_timing_flag;
    uint32_t vps_num_ticks_poc_diff_one_minus1;
    uint32_t vps_num_hrd_parameters;
    uint32_t hrd_layer_set_idx; // of the last entry
    HevcHrd stHrd; // the last entry
};

struct HevcSps {
    int32_t iValid;
    int32_t sps_seq_parameter_set_id;
};

struct HevcPps {
    int32_t iValid;
    int32_t pps_pic_parameter_set_id;
};

#include "hevcd.h"

struct HevcDecoder;
struct HevcBitReader;

// Nested parsers: 0, or -1 after logging the error.
int HevcParsePtl(HevcPtl *ptl, HevcBitReader *reader, int maxSubLayersMinus1, void *pUserData, HEVCD_LOG_FXN logFxn);
int HevcParseHrd(HevcHrd *hrd, HevcBitReader *reader, int commonInfPresent, int maxSubLayersMinus1, void *pUserData,
                 HEVCD_LOG_FXN logFxn);
// The defaults an HRD record takes before it is parsed.
void HevcResetHrd(HevcHrd *hrd);

// Parse one parameter set into the slot of its id: 0 or the set's error code.
HEVCD_ERROR HevcParseVps(HevcDecoder *dec, HevcBitReader *reader, void *pUserData, HEVCD_LOG_FXN logFxn);
HEVCD_ERROR HevcParseSps(HevcDecoder *dec, HevcBitReader *reader, void *pUserData, HEVCD_LOG_FXN logFxn);
HEVCD_ERROR HevcParsePps(HevcDecoder *dec, HevcBitReader *reader, void *pUserData, HEVCD_LOG_FXN logFxn);
