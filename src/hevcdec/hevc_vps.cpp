// The video parameter set, parsed into the slot of its id.
#include "hevcdec/hevc_bit_reader.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_param_sets.h"

#include <cstring>

namespace {

// Bundles the caller's log function with its user pointer. Both members are also passed on as they
// are to HevcParsePtl and HevcParseHrd, so messages from there reach the same receiver.
struct Log {
    void *user;
    HEVCD_LOG_FXN fxn;
    template <typename... Args>
    void operator()(int level, const char *format, Args... args) const
    {
        fxn(user, level, format, args...);
    }
};

int ParseSubLayerOrdering(HevcVps *v, HevcBitReader *r, const Log &log)
{
    v->vps_sub_layer_ordering_info_present_flag = int32_t(HevcReadBit(r));
    // With the flag at 0 only the highest sub-layer is coded. For vps_max_sub_layers_minus1 = 2
    // the loop then runs for i = 2 alone, and entries 0 and 1 keep the 0 from the memset in
    // HevcParseVps; with the flag at 1 it runs for 0, 1 and 2.
    int first = v->vps_sub_layer_ordering_info_present_flag ? 0 : v->vps_max_sub_layers_minus1;
    for (int i = first; i <= v->vps_max_sub_layers_minus1; ++i) {
        uint32_t buffering = HevcReadUe(r) + 1; // a failed code wraps to 0
        v->vps_max_dec_pic_buffering[i] = buffering;
        // The stored number is the coded one plus 1, so coded values 0 to 16 pass. The lower bound
        // is what catches a failed read.
        if (buffering < 1 || buffering > 17) {
            log(kHevcLogError,
                "HEVCD_Decode : The value of vps_max_dec_pic_buffering[%d] is %d, should be in the range of 1 ~ %d!\n", i,
                int32_t(buffering), 18);
            return -1;
        }
        v->vps_max_num_reorder_pics[i] = HevcReadUe(r);
        // buffering is at least 1 here, so the subtraction cannot wrap. A failed read gives the
        // largest 32-bit value and is refused by the same test.
        if (v->vps_max_num_reorder_pics[i] > buffering - 1) {
            log(kHevcLogError,
                "HEVCD_Decode : The value of vps_num_reorder_pics[%d] is bigger than  vps_max_dec_pic_buffering[%d]-1!\n",
                i, i);
            return -1;
        }
        v->vps_max_latency_increase_plus1[i] = HevcReadUe(r);
        // This field has no smaller limit to test against, so only the reader's failure value is
        // refused.
        if (v->vps_max_latency_increase_plus1[i] == kHevcUeOutOfBits) {
            log(kHevcLogError,
                "HEVCD_Decode : The value of vps_max_latency_increase_plus1[%d] is out of the range of 0~2^32-1!\n", i);
            return -1;
        }
    }
    return 0;
}

int ParseLayerSets(HevcVps *v, HevcBitReader *r, const Log &log)
{
    v->vps_max_layer_id = int32_t(HevcReadBits(r, 6));
    v->vps_num_layer_sets_minus1 = HevcReadUe(r);
    // The limit also caps the skipping loop below at 1023 rounds.
    if (v->vps_num_layer_sets_minus1 > 1023) {
        log(kHevcLogError, "HEVCD_Decode : The value of vps_num_layer_sets_minus1 is %d, it should be in the range of 0~1023!\n",
            int32_t(v->vps_num_layer_sets_minus1));
        return -1;
    }
    if (v->vps_num_layer_sets_minus1 != 0)
        log(kHevcLogWarning, "HEVCD_Decode : The value of vps_num_layer_sets_minus1 is %d, it should be equal to 0!\n",
            int32_t(v->vps_num_layer_sets_minus1));
    // Set 0 has no flags in the stream, so counting starts at 1. Each further set takes
    // vps_max_layer_id + 1 bits: a highest id of 3 and two further sets skip 8 bits. ParseTiming
    // reads from where this loop stops.
    for (uint32_t i = 1; i <= v->vps_num_layer_sets_minus1; ++i)
        HevcSkipBits(r, v->vps_max_layer_id + 1); // layer_id_included_flag, not kept
    return 0;
}

int ParseTiming(HevcVps *v, HevcBitReader *r, const Log &log)
{
    // Defaults of 60000 / 1001, about 59.94 ticks a second. They are set before the flag is read,
    // so the early return leaves them in place.
    v->vps_num_units_in_tick = 1001;
    v->vps_time_scale = 60000;
    HevcResetHrd(&v->stHrd);
    v->vps_timing_info_present_flag = int32_t(HevcReadBit(r));
    if (!v->vps_timing_info_present_flag)
        return 0;
    v->vps_num_units_in_tick = HevcReadBits(r, 32);
    v->vps_time_scale = HevcReadBits(r, 32);
    // A zero here is logged and kept, so users of these two fields can still meet 0. The VUI
    // parser in contrast fails on it.
    if (v->vps_num_units_in_tick == 0)
        log(kHevcLogWarning, "HEVCD_Decode : The value of vps_num_units_in_tick is %d, should be bigger than 0!\n", 0);
    if (v->vps_time_scale == 0)
        log(kHevcLogWarning, "HEVCD_Decode : The value of vps_time_scale is %d, should be bigger than 0!\n", 0);
    v->vps_poc_proportional_to_timing_flag = int32_t(HevcReadBit(r));
    if (v->vps_poc_proportional_to_timing_flag) {
        v->vps_num_ticks_poc_diff_one_minus1 = HevcReadUe(r);
        if (v->vps_num_ticks_poc_diff_one_minus1 == kHevcUeOutOfBits) {
            log(kHevcLogError,
                "HEVCD_Decode : The value of vps_num_ticks_poc_diff_one_minus1 is out of the range of 0~2^32-1!\n");
            return -1;
        }
    }
    v->vps_num_hrd_parameters = HevcReadUe(r);
    if (v->vps_num_hrd_parameters > 1024) {
        log(kHevcLogError, "HEVCD_Decode : The value of vps_num_hrd_parameters is %d, it should be in the range of 0~1024!\n",
            int32_t(v->vps_num_hrd_parameters));
        return -1;
    }
    if (v->vps_num_hrd_parameters > 1)
        log(kHevcLogWarning, "HEVCD_Decode : The value of vps_num_hrd_parameters is %d, it should not be bigger than 1!\n",
            int32_t(v->vps_num_hrd_parameters));
    // Each round parses into the same stHrd and hrd_layer_set_idx, so the index of the last round
    // is the one that stays. Earlier rounds still have to be read to bring the reader to the next
    // structure.
    for (uint32_t i = 0; i < v->vps_num_hrd_parameters; ++i) {
        v->hrd_layer_set_idx = HevcReadUe(r);
        if (v->hrd_layer_set_idx > 1023) {
            log(kHevcLogError, "HEVCD_Decode : The value of hrd_layer_set_idx is %d, it should be in the range of 0~1023!\n",
                int32_t(v->hrd_layer_set_idx));
            return -1;
        }
        if (v->hrd_layer_set_idx != 0)
            log(kHevcLogWarning, "HEVCD_Decode : The value of hrd_layer_set_idx is %d, it should be equal to 0!\n",
                int32_t(v->hrd_layer_set_idx));
        // The first structure has no such flag in the stream and counts as carrying the common
        // part. The bit may be read only from the second round on, or the reader would be one bit
        // off.
        int commonInf = i == 0 ? 1 : int(HevcReadBit(r)); // cprms_present_flag
        if (HevcParseHrd(&v->stHrd, r, commonInf, v->vps_max_sub_layers_minus1, log.user, log.fxn))
            return -1;
    }
    return 0;
}

int ParseVpsBody(HevcVps *v, HevcBitReader *r, const Log &log)
{
    HevcSkipBits(r, 2); // vps_reserved_three_2bits
    v->vps_max_layers_minus1 = int32_t(HevcReadBits(r, 6));
    v->vps_max_sub_layers_minus1 = int32_t(HevcReadBits(r, 3));
    // Three bits can hold 7, so the range has to be tested before the value serves as loop bound
    // and array index in ParseSubLayerOrdering.
    if (v->vps_max_sub_layers_minus1 > 6) {
        log(kHevcLogError, "HEVCD_Decode : The value of vps_max_sub_layers_minus1 is %d, which should be in the range of 0~6!\n",
            v->vps_max_sub_layers_minus1);
        return -1;
    }
    v->vps_temporal_id_nesting_flag = int32_t(HevcReadBit(r));
    if (v->vps_max_sub_layers_minus1 == 0 && v->vps_temporal_id_nesting_flag != 1)
        log(kHevcLogWarning,
            "HEVCD_Decode : when vps_max_sub_layers_minus1 is equal to 0,The value of vps_temporal_id_nesting_flag should "
            "be equal to 1, but now it is %d!\n",
            v->vps_temporal_id_nesting_flag);
    HevcSkipBits(r, 16); // vps_reserved_0xffff_16bits
    HevcParsePtl(&v->stPtl, r, v->vps_max_sub_layers_minus1, log.user, log.fxn);
    // The three parts follow each other in the stream and share one reader, so their order is
    // fixed. The first one to fail stops the rest, as the position is then of no use.
    if (ParseSubLayerOrdering(v, r, log) || ParseLayerSets(v, r, log) || ParseTiming(v, r, log))
        return -1;
    if (HevcReadBit(r)) // vps_extension_flag: the rest is not ours
        while (HevcMoreRbspData(r))
            HevcReadBit(r);
    return 0;
}

} // namespace

// The id has to be read first, since its four bits (0 to 15) choose the slot that the rest is
// parsed into.
HEVCD_ERROR HevcParseVps(HevcDecoder *dec, HevcBitReader *reader, void *pUserData, HEVCD_LOG_FXN logFxn)
{
    int id = int(HevcReadBits(reader, 4));
    HevcVps *v = HevcVpsSlot(dec, id);
    if (!v) {
        logFxn(pUserData, 0, "HEVCD_Decode : no memory left for the VPS with id %d!\n", id);
        return HEVCD_ERR_MALLOC;
    }
    memset(v, 0, sizeof(*v)); // the old set with this id is gone, valid or not
    v->vps_video_parameter_set_id = id;
    if (ParseVpsBody(v, reader, Log{pUserData, logFxn}))
        return HEVCD_ERR_VPS;
    // Set only once the whole body has parsed. After a failure the slot holds whatever fields were
    // read so far, with iValid still 0 from the memset.
    v->iValid = 1;
    return HEVCD_OK;
}
