// The sequence parameter set, parsed into the slot of its id.
#include "hevcdec/hevc_bit_reader.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_param_sets.h"
#include "hevcdec/hevc_parse_log.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads one sequence parameter set from the bit stream, checks its fields as they come, and stores
// it in the decoder's slot for its id once the whole set has passed. HevcParseSps starts
// ParseSpsBody on a zeroed stack record, and that runs the helpers in coding order, since they
// share one reader whose position is the only link between them. Ctx carries the decoder, the
// reader and the log target through these calls. A helper returns 0 to go on; any other result
// ends the parse. Later helpers shift, index and subtract with values that earlier ones have
// already bounded, so the checks must stay ahead of the uses.
struct Ctx : HevcParseLog {
    HevcDecoder *dec;
    HevcBitReader *r;
};

// Reads up to, but not including, the set's own id, so a failure here leaves the caller with no id
// to act on. The VPS found is handed back through vps because ParseOrdering checks its limits
// against it and the VUI parser takes it too.
int ParseHead(HevcSps *s, const Ctx &c, const HevcVps **vps)
{
    HevcBitReader *r = c.r;
    // Four bits keep the index into apVps within 0 to 15.
    s->sps_video_parameter_set_id = int32_t(HevcReadBits(r, 4));
    *vps = c.dec->apVps[s->sps_video_parameter_set_id];
    if (!HevcSetValid(*vps))
        return c.Fail("HEVCD_Decode : The ID of VPS that current SPS refered is %d, which is not exist!\n",
                      s->sps_video_parameter_set_id);
    s->sps_max_sub_layers_minus1 = int32_t(HevcReadBits(r, 3));
    // Three bits can hold 7, but the sub-layer loops use this value as their last index, so 6 is
    // the highest accepted.
    if (s->sps_max_sub_layers_minus1 > 6)
        return c.Fail("HEVCD_Decode : The value of sps_max_sub_layers_minus1 is %d, should be less than 7 !\n",
                      s->sps_max_sub_layers_minus1);
    s->sps_temporal_id_nesting_flag = int32_t(HevcReadBit(r));
    // A wrong nesting flag is only warned about; parsing goes on with the value as coded.
    if ((s->sps_max_sub_layers_minus1 == 0 || (*vps)->vps_temporal_id_nesting_flag == 1) &&
        s->sps_temporal_id_nesting_flag != 1)
        c.Warn("HEVCD_Decode : when sps_max_sub_layers_minus1 is equal to 0 or vps_temporal_id_nesting_flag is equal to "
              "1,The value of sps_temporal_id_nesting_flag should be equal to 1, but now it is %d!\n",
              s->sps_temporal_id_nesting_flag);
    HevcParsePtl(&s->stPtl, r, s->sps_max_sub_layers_minus1, c.user, c.log);
    return 0;
}

// Accepts only 8-bit 4:2:0 video. The picture size is merely stored here: its test against the
// smallest coding block has to wait for ParseBlockSizes, which reads that block size.
int ParseFormat(HevcSps *s, const Ctx &c)
{
    HevcBitReader *r = c.r;
    s->chroma_format_idc = HevcReadUe(r);
    if (s->chroma_format_idc != 1)
        return c.Fail("HEVCD_Decode : The value of chroma_format_idc is %d, should be equal to 1!\n",
                      int32_t(s->chroma_format_idc));
    s->pic_width_in_luma_samples = HevcReadUe(r);
    s->pic_height_in_luma_samples = HevcReadUe(r);
    s->conformance_window_flag = int32_t(HevcReadBit(r));
    if (s->conformance_window_flag) {
        s->conf_win_left_offset = HevcReadUe(r);
        s->conf_win_right_offset = HevcReadUe(r);
        s->conf_win_top_offset = HevcReadUe(r);
        s->conf_win_bottom_offset = HevcReadUe(r);
        // In 4:2:0 the offsets count units of two luma samples, hence the halved width. A height
        // of 1088 with a bottom offset of 4 passes, as 4 < 544, and shows 1080 lines. The 64-bit
        // sum keeps two huge offsets from wrapping to a small one, and >= refuses a window with
        // nothing left in it.
        if (uint64_t(s->conf_win_left_offset) + s->conf_win_right_offset >= s->pic_width_in_luma_samples / 2)
            return c.Fail("HEVCD_Decode : The value of conf_win_left_offset and conf_win_right_offset is error!\n");
        if (uint64_t(s->conf_win_top_offset) + s->conf_win_bottom_offset >= s->pic_height_in_luma_samples / 2)
            return c.Fail("HEVCD_Decode : The value of conf_win_top_offset and conf_win_bottom_offset is error!\n");
    }
    s->bit_depth_luma = HevcReadUe(r) + 8;
    if (s->bit_depth_luma != 8)
        return c.Fail("HEVCD_Decode : The value of bit_depth_luma is %d, should be equal to 8!\n", int32_t(s->bit_depth_luma));
    s->bit_depth_chroma = HevcReadUe(r) + 8;
    if (s->bit_depth_chroma != 8)
        return c.Fail("HEVCD_Decode : The value of bit_depth_chroma is %d, should be equal to 8!\n",
                      int32_t(s->bit_depth_chroma));
    s->log2_max_pic_order_cnt_lsb = HevcReadUe(r) + 4;
    // The lower bound catches wrapping: a code of 2^32-1 plus 4 becomes 3. The accepted range of 4
    // to 16 is later used as a bit count and a shift in ParseReferences.
    if (s->log2_max_pic_order_cnt_lsb < 4 || s->log2_max_pic_order_cnt_lsb > 16)
        return c.Fail("HEVCD_Decode : The value of log2_max_pic_order_cnt_lsb is %d, should be less than 17!\n",
                      int32_t(s->log2_max_pic_order_cnt_lsb));
    return 0;
}

// Reads the picture buffer limits per sub-layer and holds them within those of the VPS. With the
// present flag at 0 only the highest sub-layer is coded, so the loop runs once, at top, and the
// values are then copied down.
int ParseOrdering(HevcSps *s, const HevcVps *vps, const Ctx &c)
{
    s->sps_sub_layer_ordering_info_present_flag = int32_t(HevcReadBit(c.r));
    const int top = s->sps_max_sub_layers_minus1;
    for (int i = s->sps_sub_layer_ordering_info_present_flag ? 0 : top; i <= top; ++i) {
        uint32_t buffering = HevcReadUe(c.r) + 1;
        s->sps_max_dec_pic_buffering[i] = buffering;
        // The stored value is the coded one plus 1, so a code of 2^32-1 wraps to 0 and fails the
        // lower bound. Passing this test also means that buffering - 1 below cannot wrap.
        if (buffering < 1 || buffering > 17)
            return c.Fail("HEVCD_Decode : The value of pstSPS->temporal_layer[%d].sps_max_dec_pic_buffering is %d, "
                          "should be less than %d!\n",
                          i, int32_t(buffering), 18);
        if (buffering > vps->vps_max_dec_pic_buffering[i])
            return c.Fail("HEVCD_Decode : The value of pstSPS->temporal_layer[%d].sps_max_dec_pic_buffering is %d, "
                          "should not be bigger than vps_max_dec_pic_buffering!\n",
                          i, int32_t(buffering));
        // Limits may not shrink from one sub-layer to the next. When only the top one is coded,
        // the entry below it is still 0 from the caller's memset, so this test and the one for
        // reorder pass.
        if (i > 0 && buffering < s->sps_max_dec_pic_buffering[i - 1])
            return c.Fail("HEVCD_Decode : The value of pstSPS->temporal_layer[%d].sps_max_dec_pic_buffering should not "
                          "be less than The value of pstSPS->temporal_layer[%d].sps_max_dec_pic_buffering!\n",
                          i, i - 1);
        uint32_t reorder = HevcReadUe(c.r);
        s->sps_max_num_reorder_pics[i] = reorder;
        // Reordered pictures need room beside the current one: a buffering of 5 allows a reorder
        // of 0 to 4.
        if (reorder > buffering - 1)
            return c.Fail("HEVCD_Decode : The value of pstSPS->temporal_layer[%d].sps_max_num_reorder_pics is %d, "
                          "should be less than 17!\n",
                          i, int32_t(reorder));
        if (reorder > vps->vps_max_num_reorder_pics[i])
            return c.Fail("HEVCD_Decode : The value of pstSPS->temporal_layer[%d].sps_max_num_reorder_pics is %d, "
                          "should not be bigger than vps_max_num_reorder_pics!\n",
                          i, int32_t(reorder));
        if (i > 0 && reorder < s->sps_max_num_reorder_pics[i - 1])
            return c.Fail("HEVCD_Decode : The value of pstSPS->temporal_layer[%d].sps_max_num_reorder_pics is %d should "
                          "not be less than The value of pstSPS->temporal_layer[%d].sps_max_num_reorder_pics!\n",
                          i, i - 1);
        uint32_t latency = HevcReadUe(c.r);
        s->sps_max_latency_increase_plus1[i] = latency;
        if (latency == kHevcUeOutOfBits)
            return c.Fail("HEVCD_Decode : The value of sps_max_latency_increase_plus1 is %d, out of the range of "
                          "0~2^32-2!\n",
                          int32_t(latency));
        uint32_t vpsLatency = vps->vps_max_latency_increase_plus1[i];
        // The value is coded plus 1, and 0 means no limit. If the VPS sets a limit, the SPS must
        // set one that is no looser: against a VPS value of 3, the values 1 to 3 pass while 0 and
        // 4 fail.
        if (vpsLatency != 0 && (latency == 0 || latency > vpsLatency))
            return c.Fail("HEVCD_Decode : The value of sps_max_latency_increase_plus1 is %d, it should not be equal to "
                          "0!\n",
                          int32_t(latency));
    }
    // Lower sub-layers not coded take the highest one's values.
    for (int i = 0; i < top && !s->sps_sub_layer_ordering_info_present_flag; ++i) {
        s->sps_max_dec_pic_buffering[i] = s->sps_max_dec_pic_buffering[top];
        s->sps_max_num_reorder_pics[i] = s->sps_max_num_reorder_pics[top];
        s->sps_max_latency_increase_plus1[i] = s->sps_max_latency_increase_plus1[top];
    }
    return 0;
}

// Block sizes; each coded value is checked as it is read, so that no sum of a
// failed code can pass for a size.
int ParseBlockSizes(HevcSps *s, const Ctx &c)
{
    HevcBitReader *r = c.r;
    uint32_t minCbMinus3 = HevcReadUe(r);
    if (minCbMinus3 > 3)
        return c.Fail("HEVCD_Decode : The value of log2_min_coding_block_size is %d, should be in the range of 3~6!\n",
                      int32_t(minCbMinus3 + 3));
    s->log2_min_luma_coding_block_size = minCbMinus3 + 3;
    uint32_t minCb = 1u << s->log2_min_luma_coding_block_size;
    // The picture must consist of whole smallest coding blocks. A height of 1080 passes with
    // blocks of 8 but fails with 16, where 8 lines remain. The zero test is needed because 0 %
    // minCb is 0.
    if (s->pic_width_in_luma_samples == 0 || s->pic_width_in_luma_samples % minCb)
        return c.Fail("HEVCD_Decode : The value of pic_width_in_luma_samples is %d, should be bigger than 0 and shall "
                      "be an integer multiple of MinCbSizeY!\n",
                      int32_t(s->pic_width_in_luma_samples));
    if (s->pic_height_in_luma_samples == 0 || s->pic_height_in_luma_samples % minCb)
        return c.Fail("HEVCD_Decode : The value of pic_height_in_luma_samples is %d, should be bigger than 0 and shall "
                      "be an integer multiple of MinCbSizeY!\n",
                      int32_t(s->pic_height_in_luma_samples));
    s->log2_diff_max_min_luma_coding_block_size = HevcReadUe(r);
    // The decoder works with CTBs of 16 to 64 samples only.
    if (s->log2_diff_max_min_luma_coding_block_size > 3 ||
        s->log2_min_luma_coding_block_size + s->log2_diff_max_min_luma_coding_block_size < 4 ||
        s->log2_min_luma_coding_block_size + s->log2_diff_max_min_luma_coding_block_size > 6)
        return c.Fail("HEVCD_Decode : The value of CtbLog2SizeY is %d, should be in the range of 4~6!\n",
                      int32_t(s->log2_min_luma_coding_block_size + std::min(s->log2_diff_max_min_luma_coding_block_size, 64u)));
    s->CtbLog2SizeY = int32_t(s->log2_min_luma_coding_block_size + s->log2_diff_max_min_luma_coding_block_size);
    uint32_t minTbMinus2 = HevcReadUe(r);
    if (minTbMinus2 > 3)
        return c.Fail("HEVCD_Decode : The value of log2_min_transform_block_size is %d, it should be in the range of "
                      "2~5!\n",
                      int32_t(std::min(minTbMinus2, 1000u) + 2));
    s->log2_min_luma_transform_block_size = minTbMinus2 + 2;
    // A transform block has to be strictly smaller than the smallest coding block, so coding
    // blocks of 8 leave only transform blocks of 4 as the minimum.
    if (s->log2_min_luma_transform_block_size >= s->log2_min_luma_coding_block_size)
        return c.Fail("HEVCD_Decode : the value of log2_min_transform_block_size should less than "
                      "log2_min_coding_block_size!\n");
    s->log2_diff_max_min_luma_transform_block_size = HevcReadUe(r);
    // The largest transform is 32 samples or the CTB, whichever is smaller. A minimum of 2 with a
    // difference of 3 gives 5, which fits CTBs of 32 or 64 but not of 16, where the limit is 4.
    if (s->log2_diff_max_min_luma_transform_block_size > 3 ||
        s->log2_min_luma_transform_block_size + s->log2_diff_max_min_luma_transform_block_size >
            uint32_t(std::min(s->CtbLog2SizeY, 5)))
        return c.Fail("HEVCD_Decode : the value of iLog2MaxTrafoSize is error!\n");
    s->iLog2MaxTrafoSize = int32_t(s->log2_min_luma_transform_block_size + s->log2_diff_max_min_luma_transform_block_size);
    s->max_transform_hierarchy_depth_inter = HevcReadUe(r);
    // The widest span the earlier checks allow is from a CTB of log2 size 6 down to a transform
    // block of 2, which makes 4 splits.
    if (s->max_transform_hierarchy_depth_inter > 4)
        return c.Fail("HEVCD_Decode : the value of max_transform_hierarchy_depth_inter is %d,it should be less than 5 !\n",
                      int32_t(s->max_transform_hierarchy_depth_inter));
    s->max_transform_hierarchy_depth_intra = HevcReadUe(r);
    if (s->max_transform_hierarchy_depth_intra > 4)
        return c.Fail("HEVCD_Decode : the value of max_transform_hierarchy_depth_intra is %d,it should be less than 5 !\n",
                      int32_t(s->max_transform_hierarchy_depth_intra));
    return 0;
}

// Fills the scaling lists in all cases, then reads the tool flags and the PCM sizes. It needs the
// bit depths from ParseFormat and the block sizes from ParseBlockSizes.
int ParseScalingAndPcm(HevcSps *s, const Ctx &c)
{
    HevcBitReader *r = c.r;
    s->scaling_list_enabled_flag = int32_t(HevcReadBit(r));
    for (int sizeId = 0; sizeId < 4; ++sizeId)
        for (int m = 0; m < 6; ++m) {
            HevcDefaultScalingList(&s->stScalingList, sizeId, m);
            // With scaling lists off, the flat value 16, which weights all coefficients alike,
            // replaces the defaults. With them on but no data sent, the defaults loaded above
            // remain in force.
            if (!s->scaling_list_enabled_flag) {
                memset(s->stScalingList.aaList[sizeId][m], 16, 64);
                s->stScalingList.aaDc[sizeId][m] = 16;
            }
        }
    if (s->scaling_list_enabled_flag) {
        s->sps_scaling_list_data_present_flag = int32_t(HevcReadBit(r));
        if (s->sps_scaling_list_data_present_flag && HevcParseScalingList(&s->stScalingList, r, c.user, c.log))
            return -1;
    }
    s->amp_enabled_flag = int32_t(HevcReadBit(r));
    s->sample_adaptive_offset_enabled_flag = int32_t(HevcReadBit(r));
    s->pcm_enabled_flag = int32_t(HevcReadBit(r));
    // Without PCM the remaining fields are not coded and keep the zeros of the caller's memset.
    if (!s->pcm_enabled_flag)
        return 0;
    s->pcm_sample_bit_depth_luma = HevcReadBits(r, 4) + 1;
    if (s->pcm_sample_bit_depth_luma > s->bit_depth_luma)
        return c.Fail("HEVCD_Decode : the value of pcm_bit_depth_luma is error !\n");
    s->pcm_sample_bit_depth_chroma = HevcReadBits(r, 4) + 1;
    if (s->pcm_sample_bit_depth_chroma > s->bit_depth_chroma)
        return c.Fail("HEVCD_Decode : the value of pcm_sample_bit_depth_chroma is error !\n");
    // PCM blocks reach at most 32 samples and no more than the CTB. With CTBs of 16 the limit is
    // 4, so a smallest PCM block of 3 allows a difference of 0 or 1.
    const uint32_t pcmMax = uint32_t(std::min(s->CtbLog2SizeY, 5));
    uint32_t minMinus3 = HevcReadUe(r);
    // Testing the raw code first keeps minMinus3 + 3 from wrapping. If the smallest coding block
    // is 64, no PCM size can satisfy both other bounds and the set is refused.
    if (minMinus3 > 3 || minMinus3 + 3 < s->log2_min_luma_coding_block_size || minMinus3 + 3 > pcmMax)
        return c.Fail("HEVCD_Decode : the value of log2_min_pcm_coding_block_size is error !\n");
    s->log2_min_pcm_luma_coding_block_size = minMinus3 + 3;
    // The largest PCM block, not the difference alone, is bounded.
    s->log2_diff_max_min_pcm_luma_coding_block_size = HevcReadUe(r);
    if (s->log2_diff_max_min_pcm_luma_coding_block_size > 3 ||
        s->log2_min_pcm_luma_coding_block_size + s->log2_diff_max_min_pcm_luma_coding_block_size > pcmMax)
        return c.Fail("HEVCD_Decode : the value of log2_diff_max_min_pcm_luma_coding_block_size is error !\n");
    s->pcm_loop_filter_disabled_flag = int32_t(HevcReadBit(r));
    return 0;
}

int ParseReferences(HevcSps *s, const Ctx &c)
{
    HevcBitReader *r = c.r;
    s->num_short_term_ref_pic_sets = HevcReadUe(r);
    if (s->num_short_term_ref_pic_sets > 64)
        return c.Fail("HEVCD_Decode : the value of num_short_term_ref_pic_sets is %d,it should be less than 65 !\n",
                      int32_t(s->num_short_term_ref_pic_sets));
    int num = int(s->num_short_term_ref_pic_sets);
    // The sets must be parsed in index order, because a set may be predicted from one that
    // precedes it in astStRps.
    for (int i = 0; i < num; ++i)
        if (HevcParseStRps(s, r, i, num, s->astStRps, c.user, c.log))
            return -1;
    s->long_term_ref_pics_present_flag = int32_t(HevcReadBit(r));
    if (s->long_term_ref_pics_present_flag) {
        s->num_long_term_ref_pics_sps = HevcReadUe(r);
        if (s->num_long_term_ref_pics_sps > 32)
            return c.Fail("HEVCD_Decode : the value of num_long_term_ref_pics_sps is %d,it should be in the range of "
                          "0~32 !\n",
                          int32_t(s->num_long_term_ref_pics_sps));
        for (uint32_t i = 0; i < s->num_long_term_ref_pics_sps; ++i) {
            // The field is as wide as the picture order count's low bits, at most 16 as checked in
            // ParseFormat, so the value fits the uint16_t it is stored in.
            uint32_t lsb = HevcReadBits(r, int(s->log2_max_pic_order_cnt_lsb));
            if (lsb > (1u << s->log2_max_pic_order_cnt_lsb))
                return c.Fail("HEVCD_Decode : the value of lt_ref_pic_poc_lsb_sps[%d] is error !\n", int32_t(i));
            s->lt_ref_pic_poc_lsb_sps[i] = uint16_t(lsb);
            s->used_by_curr_pic_lt_sps_flag[i] = uint8_t(HevcReadBit(r));
        }
    }
    s->sps_temporal_mvp_enabled_flag = int32_t(HevcReadBit(r));
    s->strong_intra_smoothing_enabled_flag = int32_t(HevcReadBit(r));
    return 0;
}

// Works out values that are not coded. It runs last, on fields that have passed their checks.
void Derive(HevcSps *s)
{
    int ctb = 1 << s->CtbLog2SizeY;
    // Rounds up so that a partly covered CTB counts. For 1920x1080 with CTBs of 64, (1920 + 63) >>
    // 6 is 30 and (1080 + 63) >> 6 is 17, the last row being only partly filled.
    s->iPicWidthInCtbsY = int32_t((s->pic_width_in_luma_samples + uint32_t(ctb) - 1) >> s->CtbLog2SizeY);
    s->iPicHeightInCtbsY = int32_t((s->pic_height_in_luma_samples + uint32_t(ctb) - 1) >> s->CtbLog2SizeY);
    s->iQpBdOffset = 6 * int32_t(s->bit_depth_luma - 8);
    // 4:2:0, the one format ParseFormat lets through, halves chroma in both directions.
    s->iChromaShiftW = 1;
    s->iChromaShiftH = 1;
}

// Parses the whole set into s and returns nonzero at the first failure. The id is stored as soon
// as it is known to be in range, which tells HevcParseSps whether a failed set can be tied to a
// slot.
int ParseSpsBody(HevcSps *s, const Ctx &c)
{
    const HevcVps *vps = nullptr;
    if (ParseHead(s, c, &vps))
        return -1;
    uint32_t id = HevcReadUe(c.r);
    // An id out of range is not stored, so the record keeps -1 and the caller leaves all slots
    // alone.
    if (id > 15)
        return c.Fail("HEVCD_Decode : The value of sps_seq_parameter_set_id is %d, should be less than 16!\n", int32_t(id));
    s->sps_seq_parameter_set_id = int32_t(id);
    // The || chain runs left to right and stops at the first failure. Its order is that of the bit
    // stream and cannot be changed.
    if (ParseFormat(s, c) || ParseOrdering(s, vps, c) || ParseBlockSizes(s, c) || ParseScalingAndPcm(s, c) ||
        ParseReferences(s, c))
        return -1;
    s->vui_parameters_present_flag = int32_t(HevcReadBit(c.r));
    if (s->vui_parameters_present_flag && HevcParseVui(s, vps, c.r, c.user, c.log))
        return -1;
    if (HevcReadBit(c.r)) // sps_extension_present_flag: the rest is not ours
        while (HevcMoreRbspData(c.r))
            HevcReadBit(c.r);
    Derive(s);
    return 0;
}

} // namespace

// Replaces the SPS of the parsed id on success. A set that fails after its id invalidates the
// stored one with that id, so later pictures cannot go on using outdated parameters; one that
// fails before it changes no slot.
HEVCD_ERROR HevcParseSps(HevcDecoder *dec, HevcBitReader *reader, void *pUserData, HEVCD_LOG_FXN logFxn)
{
    // The id comes after the profile: parse into a scratch record, then the slot.
    static_assert(sizeof(HevcSps) < 64 * 1024, "parsed on the stack");
    HevcSps s;
    // The parsers skip fields that are not coded and count on finding 0 there; ParseOrdering also
    // compares against entries not yet written.
    memset(&s, 0, sizeof(s));
    // 0 is a valid id, so the cleared record needs -1 to mean that no id was read.
    s.sps_seq_parameter_set_id = -1;
    Ctx c{{pUserData, logFxn}, dec, reader};
    int rc = ParseSpsBody(&s, c);
    int id = s.sps_seq_parameter_set_id;
    if (id < 0) // failed before its id: no slot is touched
        return HEVCD_ERR_SPS;
    HevcSps *slot = dec->apSps[id];
    if (rc) {
        if (slot) { // the old set with this id is gone; an id never sent has nothing to lose
            // Clearing the record also resets iValid. The slot itself stays in apSps, and its id
            // is put back.
            memset(slot, 0, sizeof(*slot));
            slot->sps_seq_parameter_set_id = id;
        }
        return HEVCD_ERR_SPS;
    }
    // The slot is requested only after a full parse, so a broken set with a new id does not take
    // one up.
    if (!(slot = HevcSpsSlot(dec, id))) {
        c.Fail("HEVCD_Decode : no memory left for the SPS with id %d!\n", id);
        return HEVCD_ERR_MALLOC;
    }
    s.iValid = 1;
    // The counter grows with each stored set, so sending the same id again gives a new serial even
    // if the contents are identical. Both this and iValid are set before the copy, so the slot
    // receives them together with the parsed fields.
    s.uiSerial = ++dec->uiSpsStores; // PPSs naming this id derive their tables anew
    *slot = s;
    return HEVCD_OK;
}
