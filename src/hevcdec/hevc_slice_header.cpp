/*
 * Reads a slice segment header into the decoder's header record and starts the picture when the
 * first segment has been parsed. ParseIds finds the parameter sets and the address. An independent
 * segment then gets defaults and goes through type, picture order count, references, weights and
 * filters, while a dependent one keeps the values its predecessor left in the same record. Entry
 * points follow for both kinds. Fields must be read in bitstream order, as a missed or extra bit
 * shifts what comes after. Failures are logged and returned, and fields written before them are
 * not rolled back.
 */
#include "hevcdec/hevc_slice_header.h"

#include "hevcdec/hevc_bit_reader.h"
#include "hevcdec/hevc_decoder.h"

#include <cstring>

// Joins adjacent string literals, so the argument must be a literal, not a variable.
#define HEVC_SLICE_MSG(text) "HEVCD_Decode : " text "\n"

namespace {

// The state the steps share. Sps() and Pps() dereference the decoder's current sets, so they may
// be used just after ParseIds has chosen them.
struct Parse {
    HevcDecoder *dec;
    HevcBitReader *r;
    HevcSliceHeader *sh;

    // Logs and gives the error code in one expression, so a step can end with "return
    // p.Fail(...)".
    template <typename... Args>
    HEVCD_ERROR Fail(const char *format, Args... args) const
    {
        HevcLog(dec, kHevcLogError, format, args...);
        return HEVCD_ERR_SLICE_HEADER;
    }
    const HevcSps &Sps() const { return *dec->pCurSPS; }
    const HevcPps &Pps() const { return *dec->pCurPPS; }
    int32_t Type() const { return dec->stNalHeader.nal_unit_type; }
    bool First() const { return sh->first_slice_segment_in_pic_flag != 0; }
};

// Collects what must stay the same across the segments of one picture. Two records are compared
// with memcmp, so the clear comes first: it gives padding bytes a known value.
void TakeLayout(const HevcDecoder *dec, HevcPicLayout *l)
{
    const HevcPps &p = *dec->pCurPPS;
    memset(l, 0, sizeof(*l));
    l->iPpsId = p.pps_pic_parameter_set_id;
    l->iSpsId = p.pps_seq_parameter_set_id;
    // The serial is compared as well as the id, so two SPSs that share an id but differ in serial
    // count as different layouts.
    l->uiSpsSerial = dec->pCurSPS->uiSerial;
    l->tiles_enabled_flag = p.tiles_enabled_flag;
    l->entropy_coding_sync_enabled_flag = p.entropy_coding_sync_enabled_flag;
    l->num_tile_columns = p.num_tile_columns;
    l->num_tile_rows = p.num_tile_rows;
    memcpy(l->aColumnWidth, p.aColumnWidth, sizeof(l->aColumnWidth));
    memcpy(l->aRowHeight, p.aRowHeight, sizeof(l->aRowHeight));
}

// Steps up to the segment address: the parameter sets and where the segment
// lies in its picture.
HEVCD_ERROR ParseIds(Parse &p)
{
    HevcDecoder *dec = p.dec;
    HevcSliceHeader *sh = p.sh;
    HevcPicGeometry &g = dec->stPicGeom;
    const int32_t tid = dec->stNalHeader.nuh_temporal_id;
    sh->first_slice_segment_in_pic_flag = int32_t(HevcReadBit(p.r));
    if (p.First()) {
        // Cleared at the start and set again just when the whole header has parsed. If the first
        // segment fails in between, HevcDecodeSlice parses the picture's later segments but does
        // not decode them.
        g.bFirstSliceOk = 0;
        dec->bIndependentSliceSeen = 0;
    } else if (g.bFirstSliceOk && tid != g.iFirstSliceTid) {
        // The segments of one picture must share a temporal id. The check needs a valid first
        // segment, since otherwise there is no id to compare with.
        return p.Fail(HEVC_SLICE_MSG("the value of nuh_temporal_id is %d, it is not equal to firstSliceSegment "
                                     "nuh_temporal_id!"),
                      tid);
    }
    // The bit exists just in IRAP pictures; reading it for other types would shift the fields that
    // follow.
    sh->no_output_of_prior_pics_flag = HevcIsIrap(p.Type()) ? int32_t(HevcReadBit(p.r)) : 0;
    const uint32_t ppsId = HevcReadUe(p.r);
    // Checked before the id is used as an index into apPps.
    if (ppsId > 63)
        return p.Fail(HEVC_SLICE_MSG("the value of slice_pic_parameter_set_id is %d, it should be in the range of 0~63!"),
                      int32_t(ppsId));
    sh->slice_pic_parameter_set_id = int32_t(ppsId);
    HevcPps *pps = dec->apPps[ppsId];
    if (!HevcSetValid(pps))
        return p.Fail(HEVC_SLICE_MSG("The ID of PPS that current SliceHeader refered is %d, which is not exist!"),
                      int32_t(ppsId));
    // Each set names the next: PPS, then SPS, then VPS. Each is tested before it is followed, and
    // the current pointers change just after the three are found, so a bad reference leaves the
    // previous sets in place.
    HevcSps *sps = dec->apSps[pps->pps_seq_parameter_set_id];
    if (!HevcSetValid(sps))
        return p.Fail(HEVC_SLICE_MSG("The ID of SPS that current Slice refered is %d, which is not exist!"),
                      pps->pps_seq_parameter_set_id);
    HevcVps *vps = dec->apVps[sps->sps_video_parameter_set_id];
    if (!HevcSetValid(vps))
        return p.Fail(HEVC_SLICE_MSG("The ID of VPS that current Slice refered is %d, which is not exist!"),
                      sps->sps_video_parameter_set_id);
    dec->pCurPPS = pps;
    dec->pCurSPS = sps;
    dec->pCurVPS = vps;
    dec->iHighestTid = sps->sps_max_sub_layers_minus1;
    // Comes after the pointers are set, and before the layout is compared.
    if (HevcActivatePps(dec, pps))
        return HEVCD_ERR_SLICE_HEADER;
    if (!p.First() && g.bFirstSliceOk) {
        // Addresses, tiles and planes of the picture follow its first segment.
        HevcPicLayout now;
        TakeLayout(dec, &now);
        if (memcmp(&now, &dec->stPicLayout, sizeof(now)) != 0)
            return p.Fail(HEVC_SLICE_MSG("the slice segment refers to PPS %d, whose picture layout differs from that "
                                         "of the first slice segment!"),
                          int32_t(ppsId));
    }
    sh->dependent_slice_segment_flag = 0;
    sh->slice_segment_address = 0;
    if (p.First()) {
        dec->iSliceAddrRs = 0;
        return HEVCD_OK;
    }
    // The flag is in the stream just when the PPS allows dependent segments, and it stands before
    // the address.
    if (pps->dependent_slice_segments_enabled_flag)
        sh->dependent_slice_segment_flag = int32_t(HevcReadBit(p.r));
    const int32_t ctbs = sps->iPicWidthInCtbsY * sps->iPicHeightInCtbsY;
    // The field has as many bits as the largest address needs, which can still name CTBs beyond
    // the picture: 8160 CTBs take 13 bits, which reach 8191.
    const uint32_t addr = HevcReadBits(p.r, HevcCeilLog2(uint32_t(ctbs)));
    if (addr >= uint32_t(ctbs))
        return p.Fail(HEVC_SLICE_MSG("the value of slice_segment_address is %d, it should be less than "
                                     "PicSizeInCtbsY,whose value is %d !"),
                      int32_t(addr), ctbs);
    sh->slice_segment_address = int32_t(addr);
    // Just an independent segment moves iSliceAddrRs. Its seen flag is cleared here and set at the
    // end of ParseIndependent, so if that fails, a dependent segment that follows is refused
    // instead of building on a half-filled header.
    if (!sh->dependent_slice_segment_flag) {
        dec->iSliceAddrRs = int32_t(addr);
        dec->bIndependentSliceSeen = 0;
    } else if (!dec->bIndependentSliceSeen) {
        return p.Fail(HEVC_SLICE_MSG("the independent slice segment header is invalid !"));
    }
    return HEVCD_OK;
}

// The header record is reused from segment to segment, so fields that the stream may omit need a
// value before parsing; otherwise they would keep that of the previous slice. Dependent segments
// do not come here, since they inherit those values on purpose.
void SetDefaults(Parse &p)
{
    HevcSliceHeader *sh = p.sh;
    const HevcPps &pps = p.Pps();
    sh->pic_output_flag = 1;
    sh->colour_plane_id = 0;
    sh->num_long_term_sps = 0;
    sh->num_long_term_pics = 0;
    sh->slice_temporal_mvp_enabled_flag = 0;
    sh->slice_sao_luma_flag = 0;
    sh->slice_sao_chroma_flag = 0;
    sh->num_ref_idx_active_override_flag = 0;
    // The PPS stores the count less one, so a stored 0 means one active reference.
    sh->num_ref_idx_l0_active = int32_t(pps.num_ref_idx_l0_default_active_minus1) + 1;
    sh->num_ref_idx_l1_active = int32_t(pps.num_ref_idx_l1_default_active_minus1) + 1;
    sh->ref_pic_list_modification_flag_l0 = 0;
    sh->ref_pic_list_modification_flag_l1 = 0;
    sh->mvd_l1_zero_flag = 0;
    sh->cabac_init_flag = 0;
    sh->collocated_from_l0_flag = 1;
    sh->collocated_ref_idx = 0;
    sh->deblocking_filter_override_flag = 0;
    // The filter settings start from the PPS and are replaced just when the slice carries its own.
    sh->slice_deblocking_filter_disabled_flag = pps.pps_deblocking_filter_disabled_flag;
    sh->slice_beta_offset = pps.pps_beta_offset;
    sh->slice_tc_offset = pps.pps_tc_offset;
    sh->slice_loop_filter_across_slices_enabled_flag = pps.pps_loop_filter_across_slices_enabled_flag;
    sh->slice_cb_qp_offset = 0;
    sh->slice_cr_qp_offset = 0;
    sh->num_entry_point_offsets = 0;
    sh->offset_len = 0;
    sh->entry_point_offset = 0;
    sh->NumPocTotalCurr = 0;
    // IDR slices return before the reference set is built, so this clear is what leaves their
    // lists empty.
    memset(&sh->stRps, 0, sizeof(sh->stRps));
}

HEVCD_ERROR ParseType(Parse &p)
{
    HevcSliceHeader *sh = p.sh;
    const HevcSps &sps = p.Sps();
    // These bits are reserved for extensions; they are stepped over to reach slice_type.
    HevcSkipBits(p.r, p.Pps().num_extra_slice_header_bits);
    const uint32_t type = HevcReadUe(p.r);
    if (type > 2)
        return p.Fail(HEVC_SLICE_MSG("the value of slice_type is %d, it should be in the range of 0~2!"), int32_t(type));
    int32_t tid = p.dec->stNalHeader.nuh_temporal_id;
    // The buffering table is read per sub-layer, so an id above the SPS's highest sub-layer uses
    // the entry of that highest one.
    if (tid > sps.sps_max_sub_layers_minus1)
        tid = sps.sps_max_sub_layers_minus1;
    // A buffer of one picture has room for just the current one, so there can be no references and
    // the slice must be I, as in an IRAP picture.
    const bool intraOnly = HevcIsIrap(p.Type()) || sps.sps_max_dec_pic_buffering[tid] == 1;
    if (intraOnly && type != kHevcSliceI)
        return p.Fail(HEVC_SLICE_MSG("the value of slice_type is %d, it should be equal to 2!"), int32_t(type));
    sh->slice_type = int32_t(type);
    p.dec->iSliceType = int32_t(type);
    // When the flag is absent, the default of 1 from SetDefaults stays.
    if (p.Pps().output_flag_present_flag)
        sh->pic_output_flag = int32_t(HevcReadBit(p.r));
    return HEVCD_OK;
}

HEVCD_ERROR ParseShortTermRps(Parse &p)
{
    HevcSliceHeader *sh = p.sh;
    HevcSps &sps = *p.dec->pCurSPS;
    const uint32_t numSets = sps.num_short_term_ref_pic_sets;
    sh->short_term_ref_pic_set_sps_flag = int32_t(HevcReadBit(p.r));
    if (!sh->short_term_ref_pic_set_sps_flag) {
        // A set coded in the slice itself is parsed into the slot after the SPS's own sets. With 5
        // sets in the SPS these are 0 to 4 and the slice's set goes to 5, where the next such
        // slice overwrites it, so pStRps is good for the current slice.
        if (HevcParseStRps(&sps, p.r, int(numSets), int(numSets), sps.astStRps, p.dec->pUserData, p.dec->LogFxn))
            return HEVCD_ERR_SLICE_HEADER;
        sh->pStRps = &sps.astStRps[numSets];
        return HEVCD_OK;
    }
    // The slice asks for one of the SPS's sets, but there are none.
    if (numSets == 0)
        return p.Fail(HEVC_SLICE_MSG("the value of colour_plane_id is %d, it should be equal to 0 when "
                                     "num_short_term_ref_pic_sets is equal to 0!"),
                      sh->short_term_ref_pic_set_sps_flag);
    // A single set needs no index in the stream. Five sets take 3 bits, which can say up to 7.
    const uint32_t idx = numSets > 1 ? HevcReadBits(p.r, HevcCeilLog2(numSets)) : 0;
    // Ceil(Log2(n)) bits can name sets beyond the SPS's own.
    if (idx >= numSets)
        return p.Fail(HEVC_SLICE_MSG("the value of short_term_ref_pic_set_idx is %d, it should be in the range of "
                                     "0~num_short_term_ref_pic_sets-1!"),
                      int32_t(idx));
    sh->short_term_ref_pic_set_idx = int32_t(idx);
    sh->pStRps = &sps.astStRps[idx];
    return HEVCD_OK;
}

HEVCD_ERROR ParseLongTerm(Parse &p, int32_t poc, HevcLongTermRefs *lt)
{
    HevcSliceHeader *sh = p.sh;
    const HevcSps &sps = p.Sps();
    // Set before the early return, because the caller passes an uninitialised record and
    // HevcBuildRpsLists receives it in either case.
    lt->iCount = 0;
    if (!sps.long_term_ref_pics_present_flag)
        return HEVCD_OK;
    const uint32_t candidates = sps.num_long_term_ref_pics_sps;
    // The count is in the stream just when the SPS lists candidates.
    const uint32_t numSps = candidates > 0 ? HevcReadUe(p.r) : 0;
    if (numSps > candidates)
        return p.Fail(HEVC_SLICE_MSG("the value of num_long_term_sps is %d, it should be in the range of "
                                     "0~num_long_term_ref_pics_sps!"),
                      int32_t(numSps));
    const uint32_t numPics = HevcReadUe(p.r);
    // The SPS gives the buffer size including the current picture, hence the - 1. The second test
    // limits the sum, which is the number of entries the loop below writes.
    if (numPics > sps.sps_max_dec_pic_buffering[sps.sps_max_sub_layers_minus1] - 1 ||
        numSps + numPics > uint32_t(kHevcMaxLongTerm))
        return p.Fail(HEVC_SLICE_MSG("the value of num_long_term_pics is %d, it should not be bigger than "
                                     "sps_max_dec_pic_buffering_minus1[sps_max_sub_layers_minus1]!"),
                      int32_t(numPics));
    sh->num_long_term_sps = int32_t(numSps);
    sh->num_long_term_pics = int32_t(numPics);
    const int32_t maxLsb = int32_t(1u << sps.log2_max_pic_order_cnt_lsb);
    int64_t cycle = 0;
    for (int i = 0; i < int(numSps + numPics); ++i) {
        int32_t lsb, used;
        if (i < int(numSps)) {
            // With one candidate no index is sent and entry 0 is meant.
            const uint32_t idx = candidates > 1 ? HevcReadBits(p.r, HevcCeilLog2(candidates)) : 0;
            if (idx >= candidates)
                return p.Fail(HEVC_SLICE_MSG("the value of lt_idx_sps is %d, it should be in the range of "
                                             "0~num_long_term_ref_pics_sps-1!"),
                              int32_t(idx));
            sh->lt_idx_sps[i] = int32_t(idx);
            lsb = sps.lt_ref_pic_poc_lsb_sps[idx];
            used = sps.used_by_curr_pic_lt_sps_flag[idx];
        } else {
            // Entries after the SPS ones carry their own low bits and use flag.
            lsb = int32_t(HevcReadBits(p.r, int(sps.log2_max_pic_order_cnt_lsb)));
            used = int32_t(HevcReadBit(p.r));
        }
        sh->poc_lsb_lt[i] = lsb;
        sh->used_by_curr_pic_lt_flag[i] = used;
        sh->delta_poc_msb_present_flag[i] = int32_t(HevcReadBit(p.r));
        sh->delta_poc_msb_cycle_lt[i] = sh->delta_poc_msb_present_flag[i] ? int32_t(HevcReadUe(p.r)) : 0;
        // The cycle adds up over the SPS entries and over the slice's own.
        const int64_t delta = uint32_t(sh->delta_poc_msb_cycle_lt[i]);
        // With two SPS entries and deltas 1, 2, 3, the cycles are 1, 3 and 3: the third entry is
        // the slice's first own one and starts afresh.
        cycle = (i == 0 || i == int(numSps)) ? delta : cycle + delta;
        // Without the MSB part just the low bits are stored, and abMsbPresent tells the two forms
        // apart. With it the full count is rebuilt: for poc 1000, 8 low bits, lsb 200 and cycle 1
        // this is 200 + 1000 - 256 - 232 = 712. The sum is kept in 64 bits because a large cycle
        // times maxLsb would overflow 32.
        int64_t ltPoc = lsb;
        if (sh->delta_poc_msb_present_flag[i])
            ltPoc += int64_t(poc) - cycle * maxLsb - (poc & (maxLsb - 1));
        lt->aiPoc[i] = int32_t(ltPoc);
        lt->abUsed[i] = used;
        lt->abMsbPresent[i] = sh->delta_poc_msb_present_flag[i];
    }
    lt->iCount = int32_t(numSps + numPics);
    return HEVCD_OK;
}

// The picture order count and the reference picture set.
HEVCD_ERROR ParsePocAndRps(Parse &p, int32_t *poc)
{
    HevcDecoder *dec = p.dec;
    HevcSliceHeader *sh = p.sh;
    // Runs once per picture, and before HevcDerivePoc.
    if (p.First())
        HevcUpdatePrevTid0(dec);
    // An IDR picture sends neither low bits nor a reference set. Its count is 0, and later
    // segments take it from the picture already started.
    if (HevcIsIdr(p.Type())) {
        sh->slice_pic_order_cnt_lsb = 0;
        if (p.First()) {
            *poc = 0;
        } else if (!dec->stPicGeom.bFirstSliceOk) {
            return p.Fail(HEVC_SLICE_MSG("the first slice segment in pic is not valid, can't get the poc!"));
        } else {
            *poc = dec->pCurPic->iPoc;
        }
        return HEVCD_OK;
    }
    // Later segments repeat the low bits. They are read to keep the reader in step, but the count
    // itself comes from the current picture.
    sh->slice_pic_order_cnt_lsb = int32_t(HevcReadBits(p.r, int(p.Sps().log2_max_pic_order_cnt_lsb)));
    if (p.First()) {
        *poc = HevcDerivePoc(dec, sh->slice_pic_order_cnt_lsb);
    } else if (!dec->stPicGeom.bFirstSliceOk) {
        return p.Fail(HEVC_SLICE_MSG("the first slice segment in pic is not valid, can't get the poc!"));
    } else {
        *poc = dec->pCurPic->iPoc;
    }
    if (HEVCD_ERROR err = ParseShortTermRps(p))
        return err;
    HevcLongTermRefs lt;
    if (HEVCD_ERROR err = ParseLongTerm(p, *poc, &lt))
        return err;
    // Needs both the short-term set and the long-term entries, so it follows the two parsers. It
    // fills stRps, from which ParseInter counts the references.
    if (HevcBuildRpsLists(dec, *poc, sh->pStRps, &lt, &sh->stRps))
        return HEVCD_ERR_SLICE_HEADER;
    // When the SPS does not enable this, no bit is read and the default of 0 switches off the
    // collocated picture in ParseCollocated.
    if (p.Sps().sps_temporal_mvp_enabled_flag)
        sh->slice_temporal_mvp_enabled_flag = int32_t(HevcReadBit(p.r));
    return HEVCD_OK;
}

HEVCD_ERROR ParseListEntries(Parse &p, int list)
{
    // Without the modification flag the entries keep their old values, so the flag must be checked
    // before they are used.
    HevcSliceHeader *sh = p.sh;
    int32_t *flag = list ? &sh->ref_pic_list_modification_flag_l1 : &sh->ref_pic_list_modification_flag_l0;
    int32_t *entry = list ? sh->list_entry_l1 : sh->list_entry_l0;
    const int32_t count = list ? sh->num_ref_idx_l1_active : sh->num_ref_idx_l0_active;
    *flag = int32_t(HevcReadBit(p.r));
    if (!*flag)
        return HEVCD_OK;
    // The caller comes here with a total of at least 2, so each entry has at least one bit. Three
    // candidates take 2 bits, so the value 3 can appear and is refused.
    const uint32_t total = uint32_t(sh->NumPocTotalCurr);
    for (int i = 0; i < count; ++i) {
        entry[i] = int32_t(HevcReadBits(p.r, HevcCeilLog2(total)));
        if (uint32_t(entry[i]) >= total)
            return p.Fail(list ? HEVC_SLICE_MSG("the value of pstSliceHeader->list_entry_l1[i] is %d, it should be in "
                                                "the range of 0~iNumPocTotalCurr -1!")
                               : HEVC_SLICE_MSG("the value of pstSliceHeader->list_entry_l0[i] is %d, it should be in "
                                                "the range of 0~iNumPocTotalCurr -1!"),
                          entry[i]);
    }
    return HEVCD_OK;
}

HEVCD_ERROR ParseRefCounts(Parse &p)
{
    HevcSliceHeader *sh = p.sh;
    const bool b = sh->slice_type == kHevcSliceB;
    // Without an override the counts from the PPS stay, as set in SetDefaults.
    sh->num_ref_idx_active_override_flag = int32_t(HevcReadBit(p.r));
    if (sh->num_ref_idx_active_override_flag) {
        const uint32_t l0 = HevcReadUe(p.r);
        // The stream holds the count less one, so 14 stands for the maximum of 15.
        if (l0 > 14)
            return p.Fail(HEVC_SLICE_MSG("the value of num_ref_idx_l0_active is %d, it should be in the range of 1~15!"),
                          int32_t(l0 + 1));
        sh->num_ref_idx_l0_active = int32_t(l0) + 1;
        if (b) {
            const uint32_t l1 = HevcReadUe(p.r);
            if (l1 > 14)
                return p.Fail(
                    HEVC_SLICE_MSG("the value of num_ref_idx_l1_active is %d, it should be in the range of 1~15!"),
                    int32_t(l1 + 1));
            sh->num_ref_idx_l1_active = int32_t(l1) + 1;
        }
    }
    // A P slice has no second list; this removes the PPS default from SetDefaults.
    if (!b)
        sh->num_ref_idx_l1_active = 0;
    return HEVCD_OK;
}

HEVCD_ERROR ParseCollocated(Parse &p)
{
    HevcSliceHeader *sh = p.sh;
    if (!sh->slice_temporal_mvp_enabled_flag)
        return HEVCD_OK;
    // A P slice has one list, so its flag stays at the default of 1, which selects list 0.
    if (sh->slice_type == kHevcSliceB)
        sh->collocated_from_l0_flag = int32_t(HevcReadBit(p.r));
    const int32_t active = sh->collocated_from_l0_flag ? sh->num_ref_idx_l0_active : sh->num_ref_idx_l1_active;
    // With a single active entry no index is sent, and the default of 0 names it.
    if (active <= 1)
        return HEVCD_OK;
    const uint32_t idx = HevcReadUe(p.r);
    // Tested as unsigned first, so that a huge value cannot turn negative in the signed comparison
    // with the active count below.
    if (idx > 14)
        return p.Fail(HEVC_SLICE_MSG("the value of collocated_ref_idx is %d, it should be in the range of 0~14!"),
                      int32_t(idx));
    // The collocated picture is one of the chosen list's active entries.
    if (int32_t(idx) >= active)
        return p.Fail(HEVC_SLICE_MSG("the value of collocated_ref_idx is %d, it should be less than the %d active "
                                     "references of its list!"),
                      int32_t(idx), active);
    sh->collocated_ref_idx = int32_t(idx);
    return HEVCD_OK;
}

// P and B slices: counts, lists, collocated picture, weights, merge count.
HEVCD_ERROR ParseInter(Parse &p, int32_t poc)
{
    HevcDecoder *dec = p.dec;
    HevcSliceHeader *sh = p.sh;
    // Gives NumPocTotalCurr, which sets the width and the limit of the list entries, so it must
    // come before them.
    if (HEVCD_ERROR err = HevcCheckRefCount(dec, &sh->stRps, &sh->NumPocTotalCurr))
        return err;
    if (sh->NumPocTotalCurr == 0)
        return p.Fail(HEVC_SLICE_MSG("the value of NumPocTotalCurr is %d, it should be greater than or equal to 1!"),
                      sh->NumPocTotalCurr);
    if (HEVCD_ERROR err = ParseRefCounts(p))
        return err;
    // With one candidate there is nothing to reorder, and the stream has no modification flags.
    if (p.Pps().lists_modification_present_flag && sh->NumPocTotalCurr > 1) {
        if (HEVCD_ERROR err = ParseListEntries(p, 0))
            return err;
        if (sh->slice_type == kHevcSliceB)
            if (HEVCD_ERROR err = ParseListEntries(p, 1))
                return err;
    }
    // Missing references are logged and parsing goes on, as ParseIndependent calls
    // HevcStandInForMissingRefs later.
    if (HevcBuildRefPicLists(dec, sh, poc))
        HevcLog(dec, kHevcLogError, HEVC_SLICE_MSG("some of the refrence frames is not exist!"));
    if (sh->slice_type == kHevcSliceB)
        sh->mvd_l1_zero_flag = int32_t(HevcReadBit(p.r));
    if (p.Pps().cabac_init_present_flag)
        sh->cabac_init_flag = int32_t(HevcReadBit(p.r));
    if (HEVCD_ERROR err = ParseCollocated(p))
        return err;
    // P and B slices are switched on by different PPS flags. The table is in the stream just when
    // the flag for this slice type is set.
    const bool weighted = sh->slice_type == kHevcSliceP ? p.Pps().weighted_pred_flag : p.Pps().weighted_bipred_flag;
    if (weighted && HevcParsePredWeightTable(dec, p.r, dec->pUserData, dec->LogFxn))
        return HEVCD_ERR_SLICE_HEADER;
    // The stream holds 5 less the count: 2 means 3 candidates, and values above 4 fall out of
    // range. In 64 bits a huge code gives a large negative number instead of wrapping into the
    // range.
    const int64_t merge = 5 - int64_t(HevcReadUe(p.r));
    if (merge < 1 || merge > 5)
        return p.Fail(HEVC_SLICE_MSG("the value of max_num_merge_cand is %d, it should be in the range of 1~5!"),
                      int32_t(merge));
    sh->MaxNumMergeCand = int32_t(merge);
    return HEVCD_OK;
}

bool InRange12(int32_t v)
{
    return v >= -12 && v <= 12;
}

HEVCD_ERROR ParseQpAndFilters(Parse &p)
{
    HevcSliceHeader *sh = p.sh;
    const HevcPps &pps = p.Pps();
    sh->slice_qp_delta = HevcReadSe(p.r);
    // Kept whole: a delta outside the QP range would index the QP tables out
    // of bounds.
    const int64_t qp = 26 + int64_t(pps.init_qp_minus26) + sh->slice_qp_delta;
    // An init_qp_minus26 of 0 with a delta of -30 gives -4 and is refused.
    if (qp < 0 || qp > 51)
        return p.Fail(HEVC_SLICE_MSG("the value of SliceQpY is %d, it should be in the range of 0~51!"), int32_t(qp));
    // When the offsets are absent, both stay at 0.
    if (pps.pps_slice_chroma_qp_offsets_present_flag) {
        sh->slice_cb_qp_offset = HevcReadSe(p.r);
        if (!InRange12(sh->slice_cb_qp_offset))
            return p.Fail(HEVC_SLICE_MSG("the value of slice_cb_qp_offset is %d, it should be in the range of -12~12!"),
                          sh->slice_cb_qp_offset);
        sh->slice_cr_qp_offset = HevcReadSe(p.r);
        if (!InRange12(sh->slice_cr_qp_offset))
            return p.Fail(HEVC_SLICE_MSG("the value of slice_cr_qp_offset is %d, it should be in the range of -12~12!"),
                          sh->slice_cr_qp_offset);
    }
    if (pps.deblocking_filter_override_enabled_flag)
        sh->deblocking_filter_override_flag = int32_t(HevcReadBit(p.r));
    if (sh->deblocking_filter_override_flag) {
        sh->slice_deblocking_filter_disabled_flag = int32_t(HevcReadBit(p.r));
        if (!sh->slice_deblocking_filter_disabled_flag) {
            // The stream holds half the offset: 6 becomes 12 and is accepted, 7 becomes 14 and is
            // refused. Both offsets are checked before either is stored.
            const int64_t beta = 2 * int64_t(HevcReadSe(p.r));
            if (beta < -12 || beta > 12)
                return p.Fail(HEVC_SLICE_MSG("the value of slice_beta_offset is %d, it should be in the range of -12~12!"),
                              int32_t(beta));
            const int64_t tc = 2 * int64_t(HevcReadSe(p.r));
            if (tc < -12 || tc > 12)
                return p.Fail(HEVC_SLICE_MSG("the value of slice_tc_offset is %d, it should be in the range of -12~12!"),
                              int32_t(tc));
            sh->slice_beta_offset = int32_t(beta);
            sh->slice_tc_offset = int32_t(tc);
        }
    }
    // The bit is sent just when some in-loop filter is active for the slice; otherwise the value
    // from the PPS stays. It therefore has to follow the SAO and deblocking flags.
    if (pps.pps_loop_filter_across_slices_enabled_flag &&
        (sh->slice_sao_luma_flag || sh->slice_sao_chroma_flag || !sh->slice_deblocking_filter_disabled_flag))
        sh->slice_loop_filter_across_slices_enabled_flag = int32_t(HevcReadBit(p.r));
    return HEVCD_OK;
}

// Run for dependent segments too, as each segment has its own substreams.
HEVCD_ERROR ParseEntryPoints(Parse &p)
{
    HevcSliceHeader *sh = p.sh;
    const HevcPps &pps = p.Pps();
    if (pps.tiles_enabled_flag || pps.entropy_coding_sync_enabled_flag) {
        const uint32_t n = HevcReadUe(p.r);
        const uint32_t rows = uint32_t(p.Sps().iPicHeightInCtbsY);
        // With tiles alone a segment can hold at most one substream per tile, and the first needs
        // no offset: 3 columns by 2 rows allow 5.
        if (pps.tiles_enabled_flag && !pps.entropy_coding_sync_enabled_flag &&
            n > pps.num_tile_columns * pps.num_tile_rows - 1)
            return p.Fail(HEVC_SLICE_MSG("the value of num_entry_point_offsets is error,it is bigger than "
                                         "pstCurPPS->num_tile_columns * pstCurPPS->num_tile_rows-1"));
        // With both, each tile column of each CTB row may begin a substream.
        const uint32_t columns = pps.tiles_enabled_flag ? pps.num_tile_columns : 1;
        // With 17 CTB rows and no tiles the limit is 16; with 4 tile columns it is 4 * 17 - 1 =
        // 67.
        if (pps.entropy_coding_sync_enabled_flag && n > columns * rows - 1)
            return p.Fail(HEVC_SLICE_MSG("the value of num_entry_point_offsets is error,it is bigger than "
                                         "pstCurSPS->pic_height_in_ctbs-1"));
        sh->num_entry_point_offsets = int32_t(n);
        if (n > 0) {
            // The + 1 is done in 64 bits so that the largest code cannot wrap to 0 and pass the
            // test.
            const uint64_t len = uint64_t(HevcReadUe(p.r)) + 1;
            if (len > 32)
                return p.Fail(HEVC_SLICE_MSG("the value of offset_len is %d, it should be in the range of 1~32!"),
                              int32_t(len));
            sh->offset_len = int32_t(len);
            for (uint32_t i = 0; i < n; ++i) {
                // Each offset is sent less one.
                sh->entry_point_offset = HevcReadBits(p.r, int(len)) + 1;
                // Offsets beyond the array are still read, to reach the fields behind them, but
                // not kept. num_entry_point_offsets holds the full count, so code that walks the
                // array must also stop at kHevcMaxEntryPoints.
                if (i < uint32_t(kHevcMaxEntryPoints))
                    sh->aEntryPointOffset[i] = sh->entry_point_offset;
            }
        }
    }
    if (pps.slice_segment_header_extension_present_flag) {
        const uint32_t len = HevcReadUe(p.r);
        if (len > 256)
            return p.Fail(HEVC_SLICE_MSG("the value of slice_segment_header_extension_length is %d, it should be in the "
                                         "range of 0~256!"),
                          int32_t(len));
        // The length is in bytes and the skip in bits. The 256 limit keeps the product small.
        HevcSkipBits(p.r, int(len) * 8);
    }
    return HEVCD_OK;
}

HEVCD_ERROR ParseIndependent(Parse &p)
{
    HevcDecoder *dec = p.dec;
    HevcSliceHeader *sh = p.sh;
    // Must come first: the steps below overwrite these defaults where the stream has a value.
    SetDefaults(p);
    if (HEVCD_ERROR err = ParseType(p))
        return err;
    int32_t poc = 0;
    if (HEVCD_ERROR err = ParsePocAndRps(p, &poc))
        return err;
    if (p.Sps().sample_adaptive_offset_enabled_flag) {
        sh->slice_sao_luma_flag = int32_t(HevcReadBit(p.r));
        sh->slice_sao_chroma_flag = int32_t(HevcReadBit(p.r));
    }
    if (sh->slice_type != kHevcSliceI)
        if (HEVCD_ERROR err = ParseInter(p, poc))
            return err;
    if (HEVCD_ERROR err = ParseQpAndFilters(p))
        return err;
    // The picture is started after the fields above have parsed, so an error in them does not take
    // up a picture buffer. Later segments reuse the picture.
    if (p.First()) {
        HevcStartPicture(dec, poc, &sh->stRps);
        if (!dec->pCurPic)
            return p.Fail(HEVC_SLICE_MSG("failed to allocate DPB!"));
    }
    // Run for each independent segment, since the segments of one picture may use different
    // references.
    if (HEVCD_ERROR err = HevcStandInForMissingRefs(dec, sh))
        return err;
    if (dec->pCurPic && dec->pCurPic->uiMarks && sh->slice_type != kHevcSliceI)
        HevcPadReferences(dec, sh);
    // Set last, so that dependent segments are accepted just after a complete header.
    dec->bIndependentSliceSeen = 1;
    return HEVCD_OK;
}

HEVCD_ERROR ParseWeights(Parse &p, int list)
{
    HevcPredWeights &w = p.sh->stWeights;
    const int32_t count = list ? p.sh->num_ref_idx_l1_active : p.sh->num_ref_idx_l0_active;
    int32_t lumaFlag[kHevcMaxRefIdx], chromaFlag[kHevcMaxRefIdx];
    // The stream groups the fields: the luma flags of the whole list, then the chroma flags, then
    // the values per entry. That is why the flags are held in local arrays first.
    for (int i = 0; i < count; ++i)
        lumaFlag[i] = int32_t(HevcReadBit(p.r));
    for (int i = 0; i < count; ++i)
        chromaFlag[i] = int32_t(HevcReadBit(p.r));
    for (int i = 0; i < count; ++i) {
        // An entry without a flag gets the neutral weight: a denominator of 6 gives 64, which is a
        // factor of 1, with offset 0.
        int32_t weight = 1 << w.luma_log2_weight_denom, offset = 0;
        if (lumaFlag[i]) {
            const int32_t delta = HevcReadSe(p.r);
            if (delta < -128 || delta > 127)
                return p.Fail(list ? HEVC_SLICE_MSG("the value of delta_luma_weight_l1 is %d, when luma_weight_l1_flag "
                                                    "is 1, delta_luma_weight_l1 should be in the range of -128~127!")
                                   : HEVC_SLICE_MSG("the value of delta_luma_weight_l0 is %d, when luma_weight_l0_flag "
                                                    "is 1, delta_luma_weight_l0 should be in the range of -128~127!"),
                              delta);
            // The stream holds the difference from the neutral weight: 64 with a delta of -10 is
            // 54.
            weight += delta;
            offset = HevcReadSe(p.r);
            if (offset < -128 || offset > 127)
                return p.Fail(list ? HEVC_SLICE_MSG("the value of asLumaOffsetL1 is %d, when luma_weight_l1_flag is 1, "
                                                    "asLumaOffsetL1 should be in the range of -128~127!")
                                   : HEVC_SLICE_MSG("the value of asLumaOffsetL0 is %d, when luma_weight_l0_flag is 1, "
                                                    "asLumaOffsetL0 should be in the range of -128~127!"),
                              offset);
        }
        w.aLumaWeight[list][i] = int16_t(weight);
        w.aLumaOffset[list][i] = int16_t(offset);
        for (int c = 0; c < 2; ++c) {
            // Both chroma planes share the entry's one flag but have their own weight and offset.
            int32_t cw = 1 << w.ChromaLog2WeightDenom, co = 0;
            if (chromaFlag[i]) {
                const int32_t delta = HevcReadSe(p.r);
                if (delta < -128 || delta > 127)
                    return p.Fail(list ? HEVC_SLICE_MSG("the value of delta_chroma_weight_l1 is %d, when "
                                                        "chroma_weight_l0_flag is 1, delta_chroma_weight_l1 should be "
                                                        "in the range of -128~127!")
                                       : HEVC_SLICE_MSG("the value of delta_chroma_weight_l0 is %d, when "
                                                        "chroma_weight_l0_flag is 1, delta_chroma_weight_l0 should be "
                                                        "in the range of -128~127!"),
                                  delta);
                cw += delta;
                const int32_t dOffset = HevcReadSe(p.r);
                if (dOffset < -512 || dOffset > 511)
                    return p.Fail(list ? HEVC_SLICE_MSG("the value of delta_chroma_offset_l1 is %d, "
                                                        "delta_chroma_offset_l1 should be in the range of -512~511!")
                                       : HEVC_SLICE_MSG("the value of delta_chroma_offset_l0 is %d, "
                                                        "delta_chroma_offset_l0 should be in the range of -512~511!"),
                                  dOffset);
                // The offset is coded relative to a prediction that keeps mid-grey (128) in place.
                // With a denominator of 6, weight 74 and a coded 20 this is 20 - (9472 >> 6) + 128
                // = 20 - 148 + 128 = 0. With the neutral weight the coded value is the offset
                // itself.
                co = dOffset - ((128 * cw) >> w.ChromaLog2WeightDenom) + 128;
                // The coded range is wider than the offset's: 300 at the neutral weight becomes
                // 127.
                co = co < -128 ? -128 : co > 127 ? 127 : co;
            }
            w.aChromaWeight[list][i][c] = int16_t(cw);
            w.aChromaOffset[list][i][c] = int16_t(co);
        }
    }
    return HEVCD_OK;
}

} // namespace

// Works on the decoder's own header record, which must be the one being parsed. The last two
// parameters are not used, as messages go through Parse::Fail. Returns 0 on success and -1 on
// failure, which ParseInter turns into the slice header error.
int HevcParsePredWeightTable(HevcDecoder *dec, HevcBitReader *reader, void *, HEVCD_LOG_FXN)
{
    Parse p{dec, reader, &dec->stSliceHeader};
    HevcPredWeights &w = p.sh->stWeights;
    const uint32_t denom = HevcReadUe(reader);
    if (denom > 7) {
        p.Fail(HEVC_SLICE_MSG("the value of luma_log2_weight_denom is %d, it should be in the range of 0~7!"),
               int32_t(denom));
        return -1;
    }
    // Chroma is coded as a difference from luma: 6 with -1 gives 5. The sum is taken in 64 bits so
    // that an extreme difference cannot overflow.
    const int64_t chroma = int64_t(denom) + HevcReadSe(reader);
    if (chroma < 0 || chroma > 7) {
        p.Fail(HEVC_SLICE_MSG("the value of chroma_log2_weight_denom is %d, it should be in the range of 0~7!"),
               int32_t(chroma));
        return -1;
    }
    // Stored before ParseWeights runs, which derives the neutral weights from them.
    w.luma_log2_weight_denom = int32_t(denom);
    w.ChromaLog2WeightDenom = int32_t(chroma);
    // A P slice has no list 1, so its weights are not in the stream.
    for (int list = 0; list < (p.sh->slice_type == kHevcSliceB ? 2 : 1); ++list)
        if (ParseWeights(p, list))
            return -1;
    return 0;
}

HEVCD_ERROR HevcParseSliceHeader(HevcDecoder *dec, HevcBitReader *reader, HevcSliceHeader *sh)
{
    Parse p{dec, reader, sh};
    if (HEVCD_ERROR err = ParseIds(p))
        return err;
    // A dependent segment skips this step and uses the type, references and filter settings left
    // by the slice it continues.
    if (!sh->dependent_slice_segment_flag)
        if (HEVCD_ERROR err = ParseIndependent(p))
            return err;
    if (HEVCD_ERROR err = ParseEntryPoints(p))
        return err;
    // A negative count means that fields were read past the end of the data. One test after the
    // last field covers the whole header.
    if (HevcBitsLeft(reader) < 0)
        return p.Fail(HEVC_SLICE_MSG("the slice segment header is longer than its NAL unit!"));
    // Worked out for dependent segments too, with the delta inherited from their slice: 26 + 4 - 2
    // = 28. ParseQpAndFilters has checked the range for the independent segment.
    sh->SliceQpY = 26 + dec->pCurPPS->init_qp_minus26 + sh->slice_qp_delta;
    // Reached just when the whole first header is good. Later segments are measured against the
    // temporal id and layout stored here, and decoding is allowed from this point on.
    if (p.First()) {
        dec->stPicGeom.bFirstSliceOk = 1;
        dec->stPicGeom.iFirstSliceTid = dec->stNalHeader.nuh_temporal_id;
        TakeLayout(dec, &dec->stPicLayout);
    }
    return HEVCD_OK;
}
