// The slice segment header: one record per decoder, reused by every slice; a
// dependent slice segment keeps the values of the independent one before it.
#pragma once

#include "hevcd.h"
#include "hevcdec/hevc_param_sets.h"
#include "hevcdec/hevc_picture.h"

#include <cstdint>

struct HevcBitReader;
struct HevcDecoder;
struct HevcStRps;

constexpr int kHevcMaxRefIdx = 16;
// Entry points kept of a slice segment header: one per CTB row of the
// tallest picture in CTBs of 16, or one per tile.
constexpr int kHevcMaxEntryPoints = 440;

enum HevcSliceType : int32_t { kHevcSliceB = 0, kHevcSliceP = 1, kHevcSliceI = 2 };

struct HevcRefPicEntry {
    int32_t iPoc;
    int32_t bLongTerm;
    int32_t iSlot;
};

struct HevcPredWeights {
    int32_t luma_log2_weight_denom;
    int32_t ChromaLog2WeightDenom;
    // [list][ref]; chroma [list][ref][Cb, Cr]
    int16_t aLumaWeight[2][kHevcMaxRefIdx];
    int16_t aLumaOffset[2][kHevcMaxRefIdx];
    int16_t aChromaWeight[2][kHevcMaxRefIdx][2];
    int16_t aChromaOffset[2][kHevcMaxRefIdx][2];
};

struct HevcSliceHeader {
    int32_t first_slice_segment_in_pic_flag;
    int32_t no_output_of_prior_pics_flag;
    int32_t slice_pic_parameter_set_id;
    int32_t dependent_slice_segment_flag;
    int32_t slice_segment_address;
    int32_t slice_type;
    int32_t pic_output_flag;
    int32_t colour_plane_id;
    int32_t slice_pic_order_cnt_lsb;
    int32_t short_term_ref_pic_set_sps_flag;
    int32_t short_term_ref_pic_set_idx;
    const HevcStRps *pStRps;
    int32_t num_long_term_sps;
    int32_t num_long_term_pics;
    int32_t lt_idx_sps[kHevcMaxLongTerm];
    int32_t poc_lsb_lt[kHevcMaxLongTerm];
    int32_t used_by_curr_pic_lt_flag[kHevcMaxLongTerm];
    int32_t delta_poc_msb_present_flag[kHevcMaxLongTerm];
    int32_t delta_poc_msb_cycle_lt[kHevcMaxLongTerm];
    HevcRpsLists stRps;
    int32_t slice_temporal_mvp_enabled_flag;
    int32_t slice_sao_luma_flag;
    int32_t slice_sao_chroma_flag;
    int32_t num_ref_idx_active_override_flag;
    int32_t num_ref_idx_l0_active; // counts, not minus 1
    int32_t num_ref_idx_l1_active;
    int32_t ref_pic_list_modification_flag_l0;
    int32_t list_entry_l0[kHevcRpsListMax];
    int32_t ref_pic_list_modification_flag_l1;
    int32_t list_entry_l1[kHevcRpsListMax];
    HevcRefPicEntry astRefPicList[2][kHevcRpsListMax];
    int32_t mvd_l1_zero_flag;
    int32_t cabac_init_flag;
    int32_t collocated_from_l0_flag;
    int32_t collocated_ref_idx;
    int32_t MaxNumMergeCand;
    HevcPredWeights stWeights;
    int32_t slice_qp_delta;
    int32_t slice_cb_qp_offset;
    int32_t slice_cr_qp_offset;
    int32_t deblocking_filter_override_flag;
    int32_t slice_deblocking_filter_disabled_flag;
    int32_t slice_beta_offset; // doubled
    int32_t slice_tc_offset;
    int32_t slice_loop_filter_across_slices_enabled_flag;
    int32_t num_entry_point_offsets;
    int32_t offset_len;
    uint32_t entry_point_offset; // the last one read
    // entry_point_offset_minus1[i] + 1 of the first kHevcMaxEntryPoints.
    uint32_t aEntryPointOffset[kHevcMaxEntryPoints];
    int32_t NumPocTotalCurr;
    int32_t SliceQpY;
};

// What a picture's later slice segments must share with its first: the
// layout its CTB addresses, tiles and planes follow.
struct HevcPicLayout {
    int32_t iPpsId;
    uint32_t uiSpsSerial;
    int32_t iSpsId;
    int32_t tiles_enabled_flag;
    int32_t entropy_coding_sync_enabled_flag;
    uint32_t num_tile_columns, num_tile_rows;
    uint16_t aColumnWidth[kHevcMaxTileColumns];
    uint16_t aRowHeight[kHevcMaxTileRows];
};

HEVCD_ERROR HevcParseSliceHeader(HevcDecoder *dec, HevcBitReader *reader, HevcSliceHeader *sh);
int HevcParsePredWeightTable(HevcDecoder *dec, HevcBitReader *reader, void *pUserData, HEVCD_LOG_FXN logFxn);
