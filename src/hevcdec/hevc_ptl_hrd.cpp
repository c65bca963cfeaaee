// Profile, tier and level, and the hypothetical reference decoder parameters,
// shared by the video parameter set and the VUI.
#include "hevcdec/hevc_bit_reader.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_param_sets.h"

#include <cstring>

namespace {

// Consumes 88 bits: 2 + 1 + 5, one for each of the 32 compatibility flags, 4 for the source and
// constraint flags and 44 skipped. The level is left to HevcParsePtl, because a sub-layer can
// carry a profile without a level or a level without a profile.
void ParseProfile(HevcProfile *p, HevcBitReader *r)
{
    p->profile_space = int32_t(HevcReadBits(r, 2));
    p->tier_flag = int32_t(HevcReadBit(r));
    p->profile_idc = int32_t(HevcReadBits(r, 5));
    // One bit is read per array element, so the size of this array is part of the bitstream
    // layout.
    for (uint8_t &flag : p->profile_compatibility_flag)
        flag = uint8_t(HevcReadBit(r));
    p->progressive_source_flag = int32_t(HevcReadBit(r));
    p->interlaced_source_flag = int32_t(HevcReadBit(r));
    p->non_packed_constraint_flag = int32_t(HevcReadBit(r));
    p->frame_only_constraint_flag = int32_t(HevcReadBit(r));
    // These bits are not interpreted, but they must be consumed: whatever the caller reads next
    // starts right behind them.
    HevcSkipBits(r, 44);
}

// The CPB entries of one sub-layer, each checked against the one before.
int ParseSubLayerHrd(HevcSubLayerHrd *s, HevcBitReader *r, uint32_t cpbCnt, int subPic, void *user, HEVCD_LOG_FXN log)
{
    // cpbCnt is a count minus one, hence the inclusive bound: 0 reads one entry, and the caller's
    // limit of 31 gives at most 32.
    for (uint32_t k = 0; k <= cpbCnt; ++k) {
        s->bit_rate_value_minus1[k] = HevcReadUe(r);
        // The raw value is stored before it is tested, so after a return of -1 the structure is
        // only partly filled and its last entry may be unusable.
        if (s->bit_rate_value_minus1[k] == kHevcUeOutOfBits) {
            log(user, kHevcLogError, "HEVCD_Decode : The value of bit_rate_value_minus1 is out of the range of 0~2^32-2!\n");
            return -1;
        }
        // Bit rates must rise strictly from entry to entry, so equal neighbours fail too: 99, 199
        // passes, while 99, 99 returns -1. Entry 0 has no predecessor and is exempt.
        if (k > 0 && s->bit_rate_value_minus1[k] <= s->bit_rate_value_minus1[k - 1]) {
            log(user, kHevcLogError,
                "HEVCD_Decode : The value of bit_rate_value_minus1[i] is less than bit_rate_value_minus1[i-1]!\n");
            return -1;
        }
        s->cpb_size_value_minus1[k] = HevcReadUe(r);
        if (s->cpb_size_value_minus1[k] == kHevcUeOutOfBits) {
            log(user, kHevcLogError, "HEVCD_Decode : The value of cpb_size_value_minus1 is out of the range of 0~2^32-2!\n");
            return -1;
        }
        // Buffer sizes run the other way and may repeat: 500, 500, 400 passes, while 400, 500
        // fails.
        if (k > 0 && s->cpb_size_value_minus1[k] > s->cpb_size_value_minus1[k - 1]) {
            log(user, kHevcLogError,
                "HEVCD_Decode : The value of cpb_size_value_minus1[i] is greater than cpb_size_value_minus1[i-1]!\n");
            return -1;
        }
        // The du pair is in the stream only with sub-picture parameters. Without them nothing is
        // read here and both fields keep their earlier contents. Size comes before rate, the
        // reverse of the pair above, but each follows the same ordering rule as its counterpart.
        if (subPic) {
            s->cpb_size_du_value_minus1[k] = HevcReadUe(r);
            if (s->cpb_size_du_value_minus1[k] == kHevcUeOutOfBits) {
                log(user, kHevcLogError,
                    "HEVCD_Decode : The value of cpb_size_du_value_minus1 is out of the range of 0~2^32-2!\n");
                return -1;
            }
            if (k > 0 && s->cpb_size_du_value_minus1[k] > s->cpb_size_du_value_minus1[k - 1]) {
                log(user, kHevcLogError,
                    "HEVCD_Decode : The value of cpb_size_du_value_minus1[i] is greater than "
                    "cpb_size_du_value_minus1[i-1]!\n");
                return -1;
            }
            s->bit_rate_du_value_minus1[k] = HevcReadUe(r);
            if (s->bit_rate_du_value_minus1[k] == kHevcUeOutOfBits) {
                log(user, kHevcLogError,
                    "HEVCD_Decode : The value of bit_rate_du_value_minus1 is out of the range of 0~2^32-2!\n");
                return -1;
            }
            if (k > 0 && s->bit_rate_du_value_minus1[k] <= s->bit_rate_du_value_minus1[k - 1]) {
                log(user, kHevcLogError,
                    "HEVCD_Decode : The value of bit_rate_du_value_minus1[i] is not bigger than "
                    "bit_rate_du_value_minus1[i-1]!\n");
                return -1;
            }
        }
        s->cbr_flag[k] = uint8_t(HevcReadBit(r));
    }
    return 0;
}

} // namespace

// Reads the general profile and level, then the presence flags of the sub-layers, then the data
// those flags announce. Unexpected general values are only logged as warnings; parsing goes on and
// the result is 0 in every case, so a caller cannot tell from it whether a warning was given.
int HevcParsePtl(HevcPtl *ptl, HevcBitReader *r, int maxSubLayersMinus1, void *user, HEVCD_LOG_FXN log)
{
    HevcProfile &g = ptl->stGeneral;
    ParseProfile(&g, r);
    g.level_idc = int32_t(HevcReadBits(r, 8));
    if (g.profile_space != 0)
        log(user, kHevcLogWarning, "HEVCD_Decode : The value of general_profile_space is %d, should be equal to 0!\n",
            g.profile_space);
    if (g.profile_idc != 1 || g.profile_compatibility_flag[1] != 1 || g.profile_compatibility_flag[2] != 1)
        log(user, kHevcLogWarning,
            "HEVCD_Decode : The value of general_profile_idc and pstPTL->general_profile_compatibility_flag[1] and "
            "pstPTL->general_profile_compatibility_flag[2] should all equal to 1, which is %d, %d and %d!\n",
            g.profile_idc, g.profile_compatibility_flag[1], g.profile_compatibility_flag[2]);
    // level_idc is thirty times the level number, so 123 stands for level 4.1 and anything above
    // it draws the warning.
    if (g.level_idc > 123)
        log(user, kHevcLogWarning, "HEVCD_Decode : The value of general_profile_idc is %d, it should be less than 124!\n",
            g.level_idc);
    // The flags of all sub-layers precede the data of the first one, so they have to be kept in
    // arrays for the second loop.
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        ptl->sub_layer_profile_present_flag[i] = int32_t(HevcReadBit(r));
        ptl->sub_layer_level_present_flag[i] = int32_t(HevcReadBit(r));
    }
    // The stream reserves flag pairs for eight sub-layers as soon as there is one. With
    // maxSubLayersMinus1 = 2, 4 bits were read above and 2 * (8 - 2) = 12 are skipped, 16 in
    // total. With 0 there is no padding, and a skip would misplace all that follows.
    if (maxSubLayersMinus1 > 0)
        HevcSkipBits(r, 2 * (8 - maxSubLayersMinus1));
    // A sub-layer without a flag set keeps what the structure held before; nothing is copied from
    // the general values here.
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        if (ptl->sub_layer_profile_present_flag[i])
            ParseProfile(&ptl->astSubLayer[i], r);
        if (ptl->sub_layer_level_present_flag[i])
            ptl->astSubLayer[i].level_idc = int32_t(HevcReadBits(r, 8));
    }
    return 0;
}

// Gives the fields the values that hold when the stream leaves them out. HevcParseHrd does not
// touch the fields of absent syntax, so a structure that is to start from defaults needs this call
// first.
void HevcResetHrd(HevcHrd *hrd)
{
    memset(hrd, 0, sizeof(*hrd));
    // The lengths are stored minus one, so 23 means delay fields of 24 bits.
    hrd->initial_cpb_removal_delay_length_minus1 = 23;
    hrd->au_cpb_removal_delay_length_minus1 = 23;
    hrd->dpb_output_delay_length_minus1 = 23;
}

// Reads the optional common part, then one round per sub-layer, both ends of 0 to
// maxSubLayersMinus1 included. Without the common part, the NAL, VCL and sub-picture flags already
// in h decide what each round reads, so they must be valid on entry. The first value out of range
// ends parsing with -1 and leaves h partly written.
int HevcParseHrd(HevcHrd *h, HevcBitReader *r, int commonInfPresent, int maxSubLayersMinus1, void *user,
                 HEVCD_LOG_FXN log)
{
    if (commonInfPresent) {
        h->nal_hrd_parameters_present_flag = int32_t(HevcReadBit(r));
        h->vcl_hrd_parameters_present_flag = int32_t(HevcReadBit(r));
        if (h->nal_hrd_parameters_present_flag || h->vcl_hrd_parameters_present_flag) {
            h->sub_pic_hrd_params_present_flag = int32_t(HevcReadBit(r));
            if (h->sub_pic_hrd_params_present_flag) {
                h->tick_divisor_minus2 = int32_t(HevcReadBits(r, 8));
                h->du_cpb_removal_delay_increment_length_minus1 = int32_t(HevcReadBits(r, 5));
                h->sub_pic_cpb_params_in_pic_timing_sei_flag = int32_t(HevcReadBit(r));
                h->dpb_output_delay_du_length_minus1 = int32_t(HevcReadBits(r, 5));
            }
            h->bit_rate_scale = int32_t(HevcReadBits(r, 4));
            h->cpb_size_scale = int32_t(HevcReadBits(r, 4));
            // This scale sits behind the two general ones in the stream, so it cannot be read with
            // the other sub-picture fields above.
            if (h->sub_pic_hrd_params_present_flag)
                h->cpb_size_du_scale = int32_t(HevcReadBits(r, 4));
            h->initial_cpb_removal_delay_length_minus1 = int32_t(HevcReadBits(r, 5));
            h->au_cpb_removal_delay_length_minus1 = int32_t(HevcReadBits(r, 5));
            h->dpb_output_delay_length_minus1 = int32_t(HevcReadBits(r, 5));
        }
    }
    for (int i = 0; i <= maxSubLayersMinus1; ++i) {
        h->fixed_pic_rate_general_flag[i] = int32_t(HevcReadBit(r));
        // A fixed rate in general implies one within the sequence, so the second bit is read only
        // when the first is 0.
        h->fixed_pic_rate_within_cvs_flag[i] = h->fixed_pic_rate_general_flag[i] ? 1 : int32_t(HevcReadBit(r));
        // Cleared first because its bit is present only in the else branch; the test before
        // cpb_cnt_minus1 relies on it in both cases.
        h->low_delay_hrd_flag[i] = 0;
        if (h->fixed_pic_rate_within_cvs_flag[i]) {
            h->elemental_duration_in_tc_minus1[i] = HevcReadUe(r);
            if (h->elemental_duration_in_tc_minus1[i] > 2047) {
                log(user, kHevcLogError,
                    "HEVCD_Decode : The value of elemental_duration_in_tc_minus1[%d] is %d, should be less than 2048!\n",
                    i, int32_t(h->elemental_duration_in_tc_minus1[i]));
                return -1;
            }
        } else {
            h->low_delay_hrd_flag[i] = int32_t(HevcReadBit(r));
        }
        h->cpb_cnt_minus1[i] = 0;
        // With low delay no count is coded, and the 0 set above makes ParseSubLayerHrd read a
        // single entry.
        if (!h->low_delay_hrd_flag[i]) {
            h->cpb_cnt_minus1[i] = HevcReadUe(r);
            // Must come before the calls below, which use this count as their loop bound and array
            // index.
            if (h->cpb_cnt_minus1[i] > 31) {
                log(user, kHevcLogError, "HEVCD_Decode : The value of cpb_cnt_minus1[%d] is %d, should be less than 32!\n",
                    i, int32_t(h->cpb_cnt_minus1[i]));
                return -1;
            }
        }
        int subPic = h->sub_pic_hrd_params_present_flag;
        // NAL entries precede VCL entries in the stream, and both sets share the count and the
        // sub-picture flag.
        if (h->nal_hrd_parameters_present_flag &&
            ParseSubLayerHrd(&h->astNal[i], r, h->cpb_cnt_minus1[i], subPic, user, log))
            return -1;
        if (h->vcl_hrd_parameters_present_flag &&
            ParseSubLayerHrd(&h->astVcl[i], r, h->cpb_cnt_minus1[i], subPic, user, log))
            return -1;
    }
    return 0;
}
