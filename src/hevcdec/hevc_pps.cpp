// The picture parameter set, parsed into the slot of its id.
#include "hevcdec/hevc_bit_reader.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_param_sets.h"
#include "hevcdec/hevc_parse_log.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads a picture parameter set from the bit reader into the slot of its id, checks its fields
// against the SPS it names, and derives the tile and dequantisation tables that depend on both.
// HevcParsePps does this when a set arrives; HevcActivatePps repeats only the SPS-dependent part
// when the SPS in that slot carries another serial. The helpers share a small context that holds
// the log target and the reader, and a nonzero return stops the chain. Parsing follows bitstream
// order, so no helper can be moved or skipped without misreading what comes after it.
struct Ctx : HevcParseLog {
    // Null when HevcActivatePps builds the context, so the checks and fitting steps it calls must
    // not read bits.
    HevcBitReader *r;
};

// Reads the default reference counts, the QP fields and the chroma QP offsets, stopping at the
// first value out of range. Fields read before a failure stay written, which does no harm because
// iValid is set only after the whole set has parsed.
int ParseQp(HevcPps *p, const HevcSps *sps, const Ctx &c)
{
    HevcBitReader *r = c.r;
    p->num_ref_idx_l0_default_active_minus1 = HevcReadUe(r);
    // The minus1 form is kept, so 14 means 15 active entries. The compare is unsigned, so a huge
    // value fails here too.
    if (p->num_ref_idx_l0_default_active_minus1 > 14)
        return c.Fail("HEVCD_Decode : the value of num_ref_idx_l0_default_active_minus1 is %d, it should be less than 15!\n",
                      int32_t(p->num_ref_idx_l0_default_active_minus1));
    p->num_ref_idx_l1_default_active_minus1 = HevcReadUe(r);
    if (p->num_ref_idx_l1_default_active_minus1 > 14)
        return c.Fail("HEVCD_Decode : the value of num_ref_idx_l1_default_active_minus1 is %d, it should be less than 15!\n",
                      int32_t(p->num_ref_idx_l1_default_active_minus1));
    p->init_qp_minus26 = HevcReadSe(r);
    // Bounds the initial QP, 26 plus this value, to 0 to 51.
    if (p->init_qp_minus26 < -26 || p->init_qp_minus26 > 25)
        return c.Fail("HEVCD_Decode : the value of init_qp_minus26 is %d, it should be in the range of -26 to 25!\n",
                      p->init_qp_minus26);
    p->constrained_intra_pred_flag = int32_t(HevcReadBit(r));
    p->transform_skip_enabled_flag = int32_t(HevcReadBit(r));
    p->cu_qp_delta_enabled_flag = int32_t(HevcReadBit(r));
    // With the flag off, the depth keeps the 0 left by the memset in HevcParsePps, which also
    // passes the later check against a replaced SPS.
    if (p->cu_qp_delta_enabled_flag) {
        p->diff_cu_qp_delta_depth = HevcReadUe(r);
        uint32_t bound = sps->log2_diff_max_min_luma_coding_block_size;
        if (p->diff_cu_qp_delta_depth > bound)
            return c.Fail("HEVCD_Decode : the value of diff_cu_qp_delta_depth is %d, it should be in the range of 0 to %d!\n",
                          int32_t(p->diff_cu_qp_delta_depth), int32_t(bound));
    }
    p->pps_cb_qp_offset = HevcReadSe(r);
    if (p->pps_cb_qp_offset < -12 || p->pps_cb_qp_offset > 12)
        return c.Fail("HEVCD_Decode : the value of pps_cb_qp_offset is %d, it should be in the range of -12 to 12!\n",
                      p->pps_cb_qp_offset);
    p->pps_cr_qp_offset = HevcReadSe(r);
    if (p->pps_cr_qp_offset < -12 || p->pps_cr_qp_offset > 12)
        return c.Fail("HEVCD_Decode : the value of pps_cr_qp_offset is %d, it should be in the range of -12 to 12!\n",
                      p->pps_cr_qp_offset);
    return 0;
}

// Explicit widths: each 1 up to what is left, the last takes the rest (never 0).
int ExplicitSpacing(uint16_t *sizes, uint32_t count, uint32_t total, bool columns, const Ctx &c)
{
    // Needs count to be at least 1 and at most total, which ParseTiles has checked. Each step then
    // leaves at least one CTB per remaining tile, so the unsigned bound below never wraps.
    uint32_t left = total;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        uint32_t minus1 = HevcReadUe(c.r);
        // With total 10 and count 3, the first bound is 10 - 1 - 1 = 8, so minus1 may be at most 7
        // and the width 8. That leaves 2, the next bound is 1, and both remaining tiles get width
        // 1.
        if (minus1 >= left - 1 - (count - 2 - i)) // leave at least one CTB for each later one
            return c.Fail(columns ? "HEVCD_Decode : column_width[%d] of tile is %d, it should be in the range of 1 to the "
                                    "CTBs left!\n"
                                  : "HEVCD_Decode : row_height[%d] of tile is %d, it should be in the range of 1 to the "
                                    "CTBs left!\n",
                          int32_t(i), int32_t(minus1 == kHevcUeOutOfBits ? 0 : minus1 + 1));
        sizes[i] = uint16_t(minus1 + 1);
        left -= minus1 + 1;
    }
    sizes[count - 1] = uint16_t(left);
    return 0;
}

// Takes differences of rounded-down cumulative edges, so the sizes always add up to total. For
// total 10 and count 3 the edges are 0, 3, 6 and 10, giving sizes 3, 3 and 4. No size is 0 as long
// as count does not exceed total.
void UniformSpacing(uint16_t *sizes, uint32_t count, uint32_t total)
{
    for (uint32_t j = 0; j < count; ++j)
        sizes[j] = uint16_t(((j + 1) * total) / count - (j * total) / count);
}

int ParseTiles(HevcPps *p, const HevcSps *sps, const Ctx &c)
{
    HevcBitReader *r = c.r;
    // Without tiles the picture is described as one uniform tile covering all CTBs. Later code can
    // then use the same fields either way, and FitSpacing resizes that single tile like any other
    // uniform layout.
    p->num_tile_columns = 1;
    p->num_tile_rows = 1;
    p->uniform_spacing_flag = 1;
    p->loop_filter_across_tiles_enabled_flag = 1;
    const uint32_t widthCtbs = uint32_t(sps->iPicWidthInCtbsY);
    const uint32_t heightCtbs = uint32_t(sps->iPicHeightInCtbsY);
    p->aColumnWidth[0] = uint16_t(widthCtbs);
    p->aRowHeight[0] = uint16_t(heightCtbs);
    if (!p->tiles_enabled_flag)
        return 0;
    if (p->entropy_coding_sync_enabled_flag)
        return c.Fail("HEVCD_Decode : tile and wpp can not be both open!\n");
    // A picture above the decoder's maximum has more CTBs than the size arrays.
    p->num_tile_columns = HevcReadUe(r) + 1;
    // The count is 0 only when adding 1 wrapped the largest unsigned value. The upper limit takes
    // the smaller of picture width and array capacity, so that every tile has a CTB and the size
    // arrays are not overrun.
    if (p->num_tile_columns == 0 || p->num_tile_columns > std::min<uint32_t>(widthCtbs, kHevcMaxTileColumns))
        return c.Fail("HEVCD_Decode : the value of num_tile_columns is %d,it should not be bigger than iPicWidthInCtbsY!\n",
                      int32_t(p->num_tile_columns));
    p->num_tile_rows = HevcReadUe(r) + 1;
    if (p->num_tile_rows == 0 || p->num_tile_rows > std::min<uint32_t>(heightCtbs, kHevcMaxTileRows))
        return c.Fail("HEVCD_Decode : the value of num_tile_rows is %d,it should not be bigger than iPicHeightInCtbsY!\n",
                      int32_t(p->num_tile_rows));
    if (p->num_tile_columns == 1 && p->num_tile_rows == 1)
        return c.Fail("HEVCD_Decode : num_tile_columns and num_tile_rows should not be both equal to 1!\n");
    p->uniform_spacing_flag = int32_t(HevcReadBit(r));
    if (p->uniform_spacing_flag) {
        UniformSpacing(p->aColumnWidth, p->num_tile_columns, widthCtbs);
        UniformSpacing(p->aRowHeight, p->num_tile_rows, heightCtbs);
    } else if (ExplicitSpacing(p->aColumnWidth, p->num_tile_columns, widthCtbs, true, c) ||
               ExplicitSpacing(p->aRowHeight, p->num_tile_rows, heightCtbs, false, c)) {
        // ExplicitSpacing has logged the reason already. Columns are read before rows, and a bad
        // column stops the row sizes from being read.
        return -1;
    }
    // Narrow tiles are legal but slow: warn (coded columns and rows only, with explicit spacing).
    const int ctb = 1 << sps->CtbLog2SizeY;
    uint32_t warnColumns = p->uniform_spacing_flag ? p->num_tile_columns : p->num_tile_columns - 1;
    uint32_t warnRows = p->uniform_spacing_flag ? p->num_tile_rows : p->num_tile_rows - 1;
    // These limits only warn; the set is still accepted. With 64-sample CTBs a column of 3 gives
    // 192 and warns, while 4 gives 256 and does not.
    for (uint32_t i = 0; i < warnColumns; ++i)
        if (p->aColumnWidth[i] * ctb < 256)
            c.Warn("HEVCD_Decode : column_width[%d] of tile is %d, it should be bigger than 256!\n", int32_t(i),
                   p->aColumnWidth[i] * ctb);
    for (uint32_t i = 0; i < warnRows; ++i)
        if (p->aRowHeight[i] * ctb < 64)
            c.Warn("HEVCD_Decode : row_height[%d] of tile is %d, it should be bigger than 64!\n", int32_t(i),
                   p->aRowHeight[i] * ctb);
    p->loop_filter_across_tiles_enabled_flag = int32_t(HevcReadBit(r));
    return 0;
}

// Both early returns leave the remaining fields at the 0 set by HevcParsePps, so the offsets are 0
// unless they were coded.
int ParseDeblocking(HevcPps *p, const Ctx &c)
{
    HevcBitReader *r = c.r;
    p->pps_loop_filter_across_slices_enabled_flag = int32_t(HevcReadBit(r));
    p->deblocking_filter_control_present_flag = int32_t(HevcReadBit(r));
    if (!p->deblocking_filter_control_present_flag)
        return 0;
    p->deblocking_filter_override_enabled_flag = int32_t(HevcReadBit(r));
    p->pps_deblocking_filter_disabled_flag = int32_t(HevcReadBit(r));
    if (p->pps_deblocking_filter_disabled_flag)
        return 0;
    // The offset is stored already doubled, so a coded 6 becomes 12 and passes while 7 becomes 14
    // and fails. Doubling in 64 bits keeps an extreme coded value from overflowing before the
    // range check.
    int64_t beta = int64_t(HevcReadSe(r)) * 2;
    if (beta < -12 || beta > 12)
        return c.Fail("HEVCD_Decode : the value of pps_beta_offset is %d,it should be in the range of -12~12!\n",
                      int32_t(beta));
    p->pps_beta_offset = int32_t(beta);
    int64_t tc = int64_t(HevcReadSe(r)) * 2;
    if (tc < -12 || tc > 12)
        return c.Fail("HEVCD_Decode : the value of pps_tc_offset is %d,it should be in the range of -12~12!\n", int32_t(tc));
    p->pps_tc_offset = int32_t(tc);
    return 0;
}

int ParseTail(HevcPps *p, const HevcSps *sps, const Ctx &c)
{
    HevcBitReader *r = c.r;
    p->pps_scaling_list_data_present_flag = int32_t(HevcReadBit(r));
    if (p->pps_scaling_list_data_present_flag) {
        if (!sps->scaling_list_enabled_flag)
            return c.Fail("HEVCD_Decode : the value of pps_scaling_list_data_present_flag is %d,it should be equal to 0 "
                          "when scaling_list_enabled_flag is equal to 0!\n",
                          p->pps_scaling_list_data_present_flag);
        // The list data sits in the middle of the set, so it has to be consumed here for the
        // fields after it to be read from the right position.
        if (HevcParseScalingList(&p->stScalingList, r, c.user, c.log))
            return -1;
    }
    p->lists_modification_present_flag = int32_t(HevcReadBit(r));
    uint32_t mergeMinus2 = HevcReadUe(r);
    // Compared before 2 is added, so a very large value cannot wrap into range. With CtbLog2SizeY
    // 6 the coded value may be at most 4, which gives level 6.
    if (mergeMinus2 > uint32_t(sps->CtbLog2SizeY) - 2)
        return c.Fail("HEVCD_Decode : the value of log2_parallel_merge_level is %d,it should not be bigger than "
                      "CtbLog2SizeY!\n",
                      int32_t(mergeMinus2 == kHevcUeOutOfBits ? mergeMinus2 : mergeMinus2 + 2));
    p->log2_parallel_merge_level = mergeMinus2 + 2;
    p->slice_segment_header_extension_present_flag = int32_t(HevcReadBit(r));
    if (p->slice_segment_header_extension_present_flag)
        c.Warn("HEVCD_Decode : The value of slice_segment_header_extension_present_flag is %d, it should be equal to 0!\n",
               p->slice_segment_header_extension_present_flag);
    if (HevcReadBit(r)) // pps_extension_present_flag: the rest is not ours
        while (HevcMoreRbspData(r))
            HevcReadBit(r);
    return 0;
}

// What a PPS takes from its SPS, checked again when the SPS was replaced.
int CheckAgainstSps(const HevcPps *p, const HevcSps *sps, const Ctx &c)
{
    // Repeats the checks that ParseQp and ParseTail made against the earlier SPS, since a
    // replacement may have a smaller CTB range or no scaling lists. Tile counts and sizes are left
    // to FitSpacing.
    uint32_t bound = sps->log2_diff_max_min_luma_coding_block_size;
    if (p->diff_cu_qp_delta_depth > bound)
        return c.Fail("HEVCD_Decode : the value of diff_cu_qp_delta_depth is %d, it should be in the range of 0 to %d!\n",
                      int32_t(p->diff_cu_qp_delta_depth), int32_t(bound));
    if (p->pps_scaling_list_data_present_flag && !sps->scaling_list_enabled_flag)
        return c.Fail("HEVCD_Decode : the value of pps_scaling_list_data_present_flag is %d,it should be equal to 0 "
                      "when scaling_list_enabled_flag is equal to 0!\n",
                      p->pps_scaling_list_data_present_flag);
    // The stored level already includes the 2, so it is compared with CtbLog2SizeY directly; this
    // is the same limit as in ParseTail.
    if (p->log2_parallel_merge_level > uint32_t(sps->CtbLog2SizeY))
        return c.Fail("HEVCD_Decode : the value of log2_parallel_merge_level is %d,it should not be bigger than "
                      "CtbLog2SizeY!\n",
                      int32_t(p->log2_parallel_merge_level));
    return 0;
}

// Tile sizes of an already parsed PPS over another picture: uniform ones
// anew, explicit ones keep their coded sizes and the last takes the rest.
int FitSizes(uint16_t *sizes, uint32_t count, uint32_t total, bool uniform, bool columns, const Ctx &c)
{
    // Cannot fail, because FitSpacing has already made sure that count does not exceed total.
    if (uniform) {
        UniformSpacing(sizes, count, total);
        return 0;
    }
    // The last size was never coded, so it is left out of the sum. Sizes 4, 4 and 2 refitted to a
    // total of 12 become 4, 4 and 4; a total of 8 fails because nothing is left for the last tile.
    uint32_t coded = 0;
    for (uint32_t i = 0; i + 1 < count; ++i)
        coded += sizes[i];
    if (coded >= total)
        return c.Fail(columns ? "HEVCD_Decode : column_width[%d] of tile is %d, it should be bigger than 0!\n"
                              : "HEVCD_Decode : row_height[%d] of tile is %d, it should be bigger than 0!\n",
                      int32_t(count - 1), int32_t(total) - int32_t(coded));
    sizes[count - 1] = uint16_t(total - coded);
    return 0;
}

int FitSpacing(HevcPps *p, const HevcSps *sps, const Ctx &c)
{
    const uint32_t widthCtbs = uint32_t(sps->iPicWidthInCtbsY);
    const uint32_t heightCtbs = uint32_t(sps->iPicHeightInCtbsY);
    // Only the picture size can have changed since parsing. The array limits were enforced then,
    // and the counts have stayed the same.
    if (p->num_tile_columns > widthCtbs)
        return c.Fail("HEVCD_Decode : the value of num_tile_columns is %d,it should not be bigger than iPicWidthInCtbsY!\n",
                      int32_t(p->num_tile_columns));
    if (p->num_tile_rows > heightCtbs)
        return c.Fail("HEVCD_Decode : the value of num_tile_rows is %d,it should not be bigger than iPicHeightInCtbsY!\n",
                      int32_t(p->num_tile_rows));
    // Check both before either changes.
    uint16_t widths[kHevcMaxTileColumns];
    uint16_t heights[kHevcMaxTileRows];
    // The fitting works on copies, so rows that do not fit cannot leave the set with columns
    // already changed.
    memcpy(widths, p->aColumnWidth, sizeof(widths));
    memcpy(heights, p->aRowHeight, sizeof(heights));
    if (FitSizes(widths, p->num_tile_columns, widthCtbs, p->uniform_spacing_flag, true, c) ||
        FitSizes(heights, p->num_tile_rows, heightCtbs, p->uniform_spacing_flag, false, c))
        return -1;
    memcpy(p->aColumnWidth, widths, sizeof(widths));
    memcpy(p->aRowHeight, heights, sizeof(heights));
    return 0;
}

// A picture above the maximum gets no tile maps; its slices fail on the size.
void DeriveTables(HevcPps *p, const HevcSps *sps, const HevcDecoder *dec)
{
    HevcBuildTileTables(p, sps, dec->iMaxWidth, dec->iMaxHeight);
    HevcBuildDequantTables(p, sps);
    // Records which SPS the tables were built from; HevcActivatePps compares this serial to decide
    // whether they are still current.
    p->uiSpsSerial = sps->uiSerial;
}

int ParsePpsBody(HevcPps *p, const HevcDecoder *dec, const Ctx &c)
{
    HevcBitReader *r = c.r;
    uint32_t spsId = HevcReadUe(r);
    if (spsId > 15)
        return c.Fail("HEVCD_Decode : the value of pps_seq_parameter_set_id is %d, it should be less than 16!\n",
                      int32_t(spsId));
    p->pps_seq_parameter_set_id = int32_t(spsId);
    const HevcSps *sps = dec->apSps[spsId];
    // The SPS has to be in place before its PPS is parsed, because the range checks and tile sizes
    // below depend on it.
    if (!HevcSetValid(sps))
        return c.Fail("HEVCD_Decode : The ID of SPS that current PPS refered is %d, which is not exist!\n", int32_t(spsId));
    p->dependent_slice_segments_enabled_flag = int32_t(HevcReadBit(r));
    p->output_flag_present_flag = int32_t(HevcReadBit(r));
    p->num_extra_slice_header_bits = int32_t(HevcReadBits(r, 3));
    p->sign_data_hiding_enabled_flag = int32_t(HevcReadBit(r));
    p->cabac_init_present_flag = int32_t(HevcReadBit(r));
    if (ParseQp(p, sps, c))
        return -1;
    p->pps_slice_chroma_qp_offsets_present_flag = int32_t(HevcReadBit(r));
    p->weighted_pred_flag = int32_t(HevcReadBit(r));
    p->weighted_bipred_flag = int32_t(HevcReadBit(r));
    p->transquant_bypass_enabled_flag = int32_t(HevcReadBit(r));
    p->tiles_enabled_flag = int32_t(HevcReadBit(r));
    p->entropy_coding_sync_enabled_flag = int32_t(HevcReadBit(r));
    if (ParseTiles(p, sps, c) || ParseDeblocking(p, c))
        return -1;
    return ParseTail(p, sps, c);
}

} // namespace

// Returns HEVCD_OK only for a fully parsed set with its tables built. An id out of range fails
// before a slot is taken, so the stored sets stay untouched; a failure later on leaves this id
// without a valid set.
HEVCD_ERROR HevcParsePps(HevcDecoder *dec, HevcBitReader *reader, void *pUserData, HEVCD_LOG_FXN logFxn)
{
    Ctx c{{pUserData, logFxn}, reader};
    uint32_t id = HevcReadUe(reader);
    if (id > 63) {
        c.Fail("HEVCD_Decode : the value of pps_pic_parameter_set_id is %d, it should be less than 64 !\n", int32_t(id));
        return HEVCD_ERR_PPS;
    }
    HevcPps *p = HevcPpsSlot(dec, int(id));
    if (!p) {
        c.Fail("HEVCD_Decode : no memory left for the PPS with id %d!\n", int32_t(id));
        return HEVCD_ERR_MALLOC;
    }
    // The table pointer is carried over the memset, which would otherwise lose the block the slot
    // owns. The zeroing also supplies the value of every field the syntax skips.
    HevcTileTables *tiles = p->pstTiles;
    memset(p, 0, sizeof(*p)); // the old set with this id is gone, valid or not
    p->pstTiles = tiles;
    // The old tile tables must not pass as current if parsing fails before DeriveTables runs.
    tiles->bValid = 0;
    p->pps_pic_parameter_set_id = int32_t(id);
    if (ParsePpsBody(p, dec, c))
        return HEVCD_ERR_PPS;
    DeriveTables(p, dec->apSps[p->pps_seq_parameter_set_id], dec);
    // Set last, so a set never counts as valid before its fields are checked and its tables are
    // built.
    p->iValid = 1;
    return HEVCD_OK;
}

// Brings a parsed PPS in line with the SPS now stored under its id, returning 0 when it is usable
// and -1 when the two do not fit. The SPS slot must be filled, since its serial is read straight
// away. While the serial matches, the call costs one comparison.
int HevcActivatePps(HevcDecoder *dec, HevcPps *pps)
{
    const HevcSps *sps = dec->apSps[pps->pps_seq_parameter_set_id];
    if (pps->uiSpsSerial == sps->uiSerial)
        return 0;
    // Sizes coded for the old SPS may not fit the new one: the tables stay
    // stale, so that every picture with this pair fails the same way.
    Ctx c{{dec->pUserData, dec->LogFxn}, nullptr};
    // Neither step changes the PPS unless everything fits, so after a failure its coded sizes are
    // intact and can still be fitted to a later SPS.
    if (CheckAgainstSps(pps, sps, c) || FitSpacing(pps, sps, c))
        return -1;
    // Also stores the new serial, so the next activation with the same SPS returns early.
    DeriveTables(pps, sps, dec);
    return 0;
}
