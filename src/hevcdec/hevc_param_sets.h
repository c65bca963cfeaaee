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

constexpr int kHevcStRpsSlots = 65; // 64 from the SPS, one for the slice header
constexpr int kHevcMaxRpsPics = 17;

struct HevcStRps {
    int32_t iValid;
    int32_t NumNegativePics;
    int32_t NumPositivePics;
    int32_t DeltaPocS0[kHevcMaxRpsPics];
    int32_t UsedByCurrPicS0[kHevcMaxRpsPics];
    int32_t DeltaPocS1[kHevcMaxRpsPics];
    int32_t UsedByCurrPicS1[kHevcMaxRpsPics];
};

// Scaling lists in coded (up-right diagonal) order, 16 or 64 values, and the
// DC values of the 16x16 and 32x32 lists.
struct HevcScalingList {
    uint8_t aaList[4][6][64];
    uint8_t aaDc[4][6];
};

struct HevcVui {
    int32_t aspect_ratio_info_present_flag;
    int32_t aspect_ratio_idc;
    int32_t sar_width;
    int32_t sar_height;
    int32_t overscan_info_present_flag;
    int32_t overscan_appropriate_flag;
    int32_t video_signal_type_present_flag;
    int32_t video_format;
    int32_t video_full_range_flag;
    int32_t colour_description_present_flag;
    int32_t colour_primaries;
    int32_t transfer_characteristics;
    int32_t matrix_coeffs;
    int32_t chroma_loc_info_present_flag;
    uint32_t chroma_sample_loc_type_top_field;
    uint32_t chroma_sample_loc_type_bottom_field;
    int32_t neutral_chroma_indication_flag;
    int32_t field_seq_flag;
    int32_t frame_field_info_present_flag;
    int32_t default_display_window_flag;
    uint32_t def_disp_win_left_offset;
    uint32_t def_disp_win_right_offset;
    uint32_t def_disp_win_top_offset;
    uint32_t def_disp_win_bottom_offset;
    int32_t vui_timing_info_present_flag;
    uint32_t vui_num_units_in_tick;
    uint32_t vui_time_scale;
    int32_t vui_poc_proportional_to_timing_flag;
    uint32_t vui_num_ticks_poc_diff_one_minus1;
    int32_t vui_hrd_parameters_present_flag;
    HevcHrd stHrd;
    int32_t bitstream_restriction_flag;
    int32_t tiles_fixed_structure_flag;
    int32_t motion_vectors_over_pic_boundaries_flag;
    int32_t restricted_ref_pic_lists_flag;
    uint32_t min_spatial_segmentation_idc;
    uint32_t max_bytes_per_pic_denom;
    uint32_t max_bits_per_min_cu_denom;
    uint32_t log2_max_mv_length_horizontal;
    uint32_t log2_max_mv_length_vertical;
};

struct HevcSps {
    int32_t iValid;
    int32_t sps_seq_parameter_set_id;
    int32_t sps_video_parameter_set_id;
    int32_t sps_max_sub_layers_minus1;
    int32_t sps_temporal_id_nesting_flag;
    HevcPtl stPtl;
    uint32_t chroma_format_idc;
    uint32_t pic_width_in_luma_samples;
    uint32_t pic_height_in_luma_samples;
    int32_t conformance_window_flag;
    uint32_t conf_win_left_offset;
    uint32_t conf_win_right_offset;
    uint32_t conf_win_top_offset;
    uint32_t conf_win_bottom_offset;
    uint32_t bit_depth_luma; // always 8
    uint32_t bit_depth_chroma;
    uint32_t log2_max_pic_order_cnt_lsb; // coded value + 4
    int32_t sps_sub_layer_ordering_info_present_flag;
    uint32_t sps_max_dec_pic_buffering[kHevcMaxSubLayers]; // coded value + 1
    uint32_t sps_max_num_reorder_pics[kHevcMaxSubLayers];
    uint32_t sps_max_latency_increase_plus1[kHevcMaxSubLayers];
    uint32_t log2_min_luma_coding_block_size; // log2 values, coded + 3 and + 2
    uint32_t log2_diff_max_min_luma_coding_block_size;
    uint32_t log2_min_luma_transform_block_size;
    uint32_t log2_diff_max_min_luma_transform_block_size;
    uint32_t max_transform_hierarchy_depth_inter;
    uint32_t max_transform_hierarchy_depth_intra;
    int32_t scaling_list_enabled_flag;
    int32_t sps_scaling_list_data_present_flag;
    HevcScalingList stScalingList;
    int32_t amp_enabled_flag;
    int32_t sample_adaptive_offset_enabled_flag;
    int32_t pcm_enabled_flag;
    uint32_t pcm_sample_bit_depth_luma; // coded value + 1
    uint32_t pcm_sample_bit_depth_chroma;
    uint32_t log2_min_pcm_luma_coding_block_size; // coded value + 3
    uint32_t log2_diff_max_min_pcm_luma_coding_block_size;
    int32_t pcm_loop_filter_disabled_flag;
    uint32_t num_short_term_ref_pic_sets;
    HevcStRps astStRps[kHevcStRpsSlots];
    int32_t long_term_ref_pics_present_flag;
    uint32_t num_long_term_ref_pics_sps;
    uint16_t lt_ref_pic_poc_lsb_sps[32];
    uint8_t used_by_curr_pic_lt_sps_flag[32];
    int32_t sps_temporal_mvp_enabled_flag;
    int32_t strong_intra_smoothing_enabled_flag;
    int32_t vui_parameters_present_flag;
    HevcVui stVui;
    // Derived
    int32_t CtbLog2SizeY;
    int32_t iPicWidthInCtbsY;
    int32_t iPicHeightInCtbsY;
    int32_t iQpBdOffset;
    int32_t iLog2MaxTrafoSize;
    int32_t iChromaShiftW;
    int32_t iChromaShiftH;
    uint32_t uiSerial; // which store of an SPS this is (a replaced SPS gets a new one)
};

constexpr int kHevcMaxTileColumns = 256; // 4096 samples in CTBs of 16
constexpr int kHevcMaxTileRows = 136; // 2160 samples, rounded up to 64, in CTBs of 16

// The tile scan of a PPS over its SPS's picture; the address maps have room
// for the largest picture the decoder was created for, in CTBs of 16.
struct HevcTileTables {
    int32_t bValid; // 0: not derived (the picture exceeds the decoder's maximum)
    int32_t iCapacity; // entries of each address map
    int32_t aColBd[kHevcMaxTileColumns + 1];
    int32_t aRowBd[kHevcMaxTileRows + 1];
    int32_t *piCtbAddrRsToTs;
    int32_t *piCtbAddrTsToRs;
    int32_t *piTileId; // by tile-scan address
};

// Dequantisation factors m x levelScale[k] for every block size, row-major
// N x N like the coefficients; within a size, table matrix x 6 + k (6
// matrices up to 16x16, 2 at 32x32: intra and inter luma).
struct HevcDequantTables {
    int16_t a4[6 * 6][16];
    int16_t a8[6 * 6][64];
    int16_t a16[6 * 6][256];
    int16_t a32[2 * 6][1024];
};

// The table of a block of 4 << sizeId samples, for matrix and qP % 6.
inline int16_t *HevcDequantTable(HevcDequantTables &t, int sizeId, int matrix, int k)
{
    int16_t *first[4] = {t.a4[0], t.a8[0], t.a16[0], t.a32[0]};
    return first[sizeId] + (matrix * 6 + k) * (16 << (2 * sizeId));
}
inline const int16_t *HevcDequantTable(const HevcDequantTables &t, int sizeId, int matrix, int k)
{
    return HevcDequantTable(const_cast<HevcDequantTables &>(t), sizeId, matrix, k);
}

struct HevcPps {
    int32_t iValid;
    int32_t pps_pic_parameter_set_id;
    int32_t pps_seq_parameter_set_id;
    int32_t dependent_slice_segments_enabled_flag;
    int32_t output_flag_present_flag;
    int32_t num_extra_slice_header_bits;
    int32_t sign_data_hiding_enabled_flag;
    int32_t cabac_init_present_flag;
    uint32_t num_ref_idx_l0_default_active_minus1;
    uint32_t num_ref_idx_l1_default_active_minus1;
    int32_t init_qp_minus26;
    int32_t constrained_intra_pred_flag;
    int32_t transform_skip_enabled_flag;
    int32_t cu_qp_delta_enabled_flag;
    uint32_t diff_cu_qp_delta_depth;
    int32_t pps_cb_qp_offset;
    int32_t pps_cr_qp_offset;
    int32_t pps_slice_chroma_qp_offsets_present_flag;
    int32_t weighted_pred_flag;
    int32_t weighted_bipred_flag;
    int32_t transquant_bypass_enabled_flag;
    int32_t tiles_enabled_flag;
    int32_t entropy_coding_sync_enabled_flag;
    uint32_t num_tile_columns;
    uint32_t num_tile_rows;
    int32_t uniform_spacing_flag;
    int32_t loop_filter_across_tiles_enabled_flag;
    uint16_t aColumnWidth[kHevcMaxTileColumns]; // in CTBs
    uint16_t aRowHeight[kHevcMaxTileRows];
    int32_t pps_loop_filter_across_slices_enabled_flag;
    int32_t deblocking_filter_control_present_flag;
    int32_t deblocking_filter_override_enabled_flag;
    int32_t pps_deblocking_filter_disabled_flag;
    int32_t pps_beta_offset; // the coded halved value times 2
    int32_t pps_tc_offset;
    int32_t pps_scaling_list_data_present_flag;
    HevcScalingList stScalingList;
    int32_t lists_modification_present_flag;
    uint32_t log2_parallel_merge_level; // coded value + 2
    int32_t slice_segment_header_extension_present_flag;
    HevcTileTables *pstTiles; // allocated at create, kept across re-parsing
    HevcDequantTables stDequant;
    uint32_t uiSpsSerial; // the SPS store the tables were derived for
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
int HevcParseScalingList(HevcScalingList *list, HevcBitReader *reader, void *pUserData, HEVCD_LOG_FXN logFxn);
// One list with the standard's default: flat 16 for 4x4, the intra lists for
// matrices 0-2 (0 at 32x32), the inter lists for the others.
void HevcDefaultScalingList(HevcScalingList *list, int sizeId, int matrixId);
// Set idx of sps->astStRps; numSets is the SPS's count (idx == numSets: the
// slice header's own set).
int HevcParseStRps(const HevcSps *sps, HevcBitReader *reader, int idx, int numSets, HevcStRps *sets, void *pUserData,
                   HEVCD_LOG_FXN logFxn);
int HevcParseVui(HevcSps *sps, const HevcVps *vps, HevcBitReader *reader, void *pUserData, HEVCD_LOG_FXN logFxn);

// Derives the boundaries and address maps of pps's tiles over sps; -1 (and
// no table) when the picture does not fit the decoder's maximum size.
int HevcBuildTileTables(HevcPps *pps, const HevcSps *sps, int32_t maxWidth, int32_t maxHeight);

// Fills pps->stDequant from the PPS lists when it has its own, else from the
// SPS lists.
void HevcBuildDequantTables(HevcPps *pps, const HevcSps *sps);

// Makes pps ready for a picture of the SPS its id names (a valid slot, as
// the slice header checks first): when that SPS was replaced since the
// PPS's tables were derived, checks what the PPS takes from its SPS again
// and derives its tile and factor tables anew. 0, or -1 after logging why
// the PPS does not fit the SPS. A picture above the decoder's maximum gets
// no tile maps (pstTiles->bValid 0).
int HevcActivatePps(HevcDecoder *dec, HevcPps *pps);

// The slot of a parameter-set id (0..15, 0..15, 0..63), made zeroed when the
// stream first sends the id; null when no memory is left for it. Until then
// the decoder's pointer is null, which readers take as a set never sent.
HevcVps *HevcVpsSlot(HevcDecoder *dec, int id);
HevcSps *HevcSpsSlot(HevcDecoder *dec, int id);
HevcPps *HevcPpsSlot(HevcDecoder *dec, int id);
template <class Set> bool HevcSetValid(const Set *set)
{
    return set && set->iValid;
}

// Parse one parameter set into the slot of its id: 0 or the set's error code
// (HEVCD_ERR_MALLOC when the slot cannot be made).
HEVCD_ERROR HevcParseVps(HevcDecoder *dec, HevcBitReader *reader, void *pUserData, HEVCD_LOG_FXN logFxn);
HEVCD_ERROR HevcParseSps(HevcDecoder *dec, HevcBitReader *reader, void *pUserData, HEVCD_LOG_FXN logFxn);
HEVCD_ERROR HevcParsePps(HevcDecoder *dec, HevcBitReader *reader, void *pUserData, HEVCD_LOG_FXN logFxn);
