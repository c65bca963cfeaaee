// Short-term reference picture sets, explicit or predicted from another set.
#include "hevcdec/hevc_bit_reader.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_param_sets.h"

#include <cstring>

namespace {

// Appends one entry unless the set is full; false when it would overflow.
bool Push(int32_t *deltas, int32_t *used, int32_t *count, int32_t delta, int32_t isUsed)
{
    if (*count >= kHevcMaxRpsPics)
        return false;
    deltas[*count] = delta;
    used[*count] = isUsed;
    ++*count;
    return true;
}

// Derives sets[idx] by shifting every delta of an earlier set by deltaRps and keeping the entries
// the flags select. It needs idx of at least 1 and sets[idx] already zeroed, since Push counts on
// from what the set holds.
int ParsePredicted(HevcBitReader *r, int idx, int numSets, HevcStRps *sets, void *user,
                   HEVCD_LOG_FXN log)
{
    uint32_t deltaIdxMinus1 = 0;
    // Only the set with index numSets, one past the numbered ones, chooses its reference; the
    // others keep 0 and so use the set just before them.
    if (idx == numSets) {
        deltaIdxMinus1 = HevcReadUe(r);
        if (deltaIdxMinus1 > uint32_t(idx - 1)) {
            log(user, kHevcLogError, "HEVCD_Decode : the value of delta_idx_minus1 is %d,it should be less than %d !\n",
                int32_t(deltaIdxMinus1), idx);
            return -1;
        }
    }
    int sign = int(HevcReadBit(r));
    uint32_t absMinus1 = HevcReadUe(r);
    if (absMinus1 > 32767) {
        log(user, kHevcLogError, "HEVCD_Decode : the value of abs_delta_rps_minus1 is %d,it should be in the range of 0~32767 !\n",
            int32_t(absMinus1));
        return -1;
    }
    // The check above keeps refIdx within 0..idx - 1. With idx 4 and deltaIdxMinus1 2 it is 4 - 3
    // = 1.
    int refIdx = idx - int(deltaIdxMinus1 + 1);
    const HevcStRps &ref = sets[refIdx];
    // A set whose parsing failed keeps iValid 0, so an error there also refuses the sets predicted
    // from it.
    if (!ref.iValid) {
        log(user, kHevcLogError, "HEVCD_Decode :  the %d-th candidate short-term RPS is not valid!\n", refIdx);
        return -1;
    }
    // Sign 1 with absMinus1 4 gives (1 - 2) * 5 = -5. The result is never 0.
    int32_t deltaRps = (1 - 2 * sign) * int32_t(absMinus1 + 1);
    int numDelta = ref.NumNegativePics + ref.NumPositivePics;
    int32_t usedFlag[kHevcMaxRpsPics * 2 + 1];
    int32_t useDelta[kHevcMaxRpsPics * 2 + 1];
    // One round per reference entry plus a last one for the reference point itself, whose delta is
    // deltaRps. With 2 negative and 1 positive pictures, flags 0 and 1 belong to S0, 2 to S1 and 3
    // to that point. The second bit is present only when the first is 0; a used picture is kept
    // without asking.
    for (int j = 0; j <= numDelta; ++j) {
        usedFlag[j] = int32_t(HevcReadBit(r));
        useDelta[j] = usedFlag[j] ? 1 : int32_t(HevcReadBit(r));
    }
    HevcStRps &s = sets[idx];
    bool fits = true;
    // The negative list must run from the nearest picture to the farthest, hence S1 backwards,
    // then deltaRps, then S0 forwards. With S0 {-1, -3}, S1 {2, 4} and deltaRps -5 this gives -1,
    // -3, then -5, then -6, -8.
    for (int j = ref.NumPositivePics - 1; j >= 0; --j) {
        int32_t d = ref.DeltaPocS1[j] + deltaRps;
        if (d < 0 && useDelta[ref.NumNegativePics + j])
            fits &= Push(s.DeltaPocS0, s.UsedByCurrPicS0, &s.NumNegativePics, d, usedFlag[ref.NumNegativePics + j]);
    }
    if (deltaRps < 0 && useDelta[numDelta])
        fits &= Push(s.DeltaPocS0, s.UsedByCurrPicS0, &s.NumNegativePics, deltaRps, usedFlag[numDelta]);
    for (int j = 0; j < ref.NumNegativePics; ++j) {
        int32_t d = ref.DeltaPocS0[j] + deltaRps;
        if (d < 0 && useDelta[j])
            fits &= Push(s.DeltaPocS0, s.UsedByCurrPicS0, &s.NumNegativePics, d, usedFlag[j]);
    }
    // The mirror image for the positive list: the same reference with deltaRps 4 gives 1, 3, then
    // 4, then 6, 8. A shifted delta of exactly 0 enters neither list, as it would name the current
    // picture.
    for (int j = ref.NumNegativePics - 1; j >= 0; --j) {
        int32_t d = ref.DeltaPocS0[j] + deltaRps;
        if (d > 0 && useDelta[j])
            fits &= Push(s.DeltaPocS1, s.UsedByCurrPicS1, &s.NumPositivePics, d, usedFlag[j]);
    }
    if (deltaRps > 0 && useDelta[numDelta])
        fits &= Push(s.DeltaPocS1, s.UsedByCurrPicS1, &s.NumPositivePics, deltaRps, usedFlag[numDelta]);
    for (int j = 0; j < ref.NumPositivePics; ++j) {
        int32_t d = ref.DeltaPocS1[j] + deltaRps;
        if (d > 0 && useDelta[ref.NumNegativePics + j])
            fits &= Push(s.DeltaPocS1, s.UsedByCurrPicS1, &s.NumPositivePics, d, usedFlag[ref.NumNegativePics + j]);
    }
    if (!fits) {
        // More pictures than a set can hold: the set is refused, not cut.
        log(user, kHevcLogError, "HEVCD_Decode : the predicted short-term RPS %d has more than %d pictures!\n", idx,
            kHevcMaxRpsPics);
        return -1;
    }
    return 0;
}

// Reads both lists as steps from one picture to the next. The counts are stored only at the end,
// so a failure midway leaves them at 0.
int ParseExplicit(const HevcSps *sps, HevcBitReader *r, HevcStRps *s, void *user, HEVCD_LOG_FXN log)
{
    uint32_t buffering = sps->sps_max_dec_pic_buffering[sps->sps_max_sub_layers_minus1];
    uint32_t numNeg = HevcReadUe(r);
    if (numNeg > buffering) {
        log(user, kHevcLogError,
            "HEVCD_Decode : the value of num_negative_pics is %d,it should be less than sps_max_dec_pic_buffering !\n",
            int32_t(numNeg));
        return -1;
    }
    uint32_t numPos = HevcReadUe(r);
    // The two lists share one limit. The subtraction cannot wrap, because numNeg was checked
    // against buffering first.
    if (numPos > buffering - numNeg) {
        log(user, kHevcLogError, "HEVCD_Decode : the value of num_positive_pics is out of the range!\n");
        return -1;
    }
    // Each step adds to the previous delta: minus1 values 0 and 1 give -1 and then -3. The
    // positive list starts again from 0 and counts upwards.
    int32_t poc = 0;
    for (uint32_t i = 0; i < numNeg; ++i) {
        uint32_t minus1 = HevcReadUe(r);
        if (minus1 > 32767) {
            log(user, kHevcLogError, "HEVCD_Decode : the value of delta_poc_s0_minus1 is %d,it should be less than 32768 !\n",
                int32_t(minus1));
            return -1;
        }
        poc -= int32_t(minus1) + 1;
        s->DeltaPocS0[i] = poc;
        s->UsedByCurrPicS0[i] = int32_t(HevcReadBit(r));
    }
    poc = 0;
    for (uint32_t i = 0; i < numPos; ++i) {
        uint32_t minus1 = HevcReadUe(r);
        if (minus1 > 32767) {
            log(user, kHevcLogError, "HEVCD_Decode : the value of delta_poc_s1_minus1 is %d,it should be less than 32768 !\n",
                int32_t(minus1));
            return -1;
        }
        poc += int32_t(minus1) + 1;
        s->DeltaPocS1[i] = poc;
        s->UsedByCurrPicS1[i] = int32_t(HevcReadBit(r));
    }
    s->NumNegativePics = int32_t(numNeg);
    s->NumPositivePics = int32_t(numPos);
    return 0;
}

} // namespace

// Sets must be parsed in index order, because prediction reads earlier entries of the same array.
int HevcParseStRps(const HevcSps *sps, HevcBitReader *r, int idx, int numSets, HevcStRps *sets, void *user,
                   HEVCD_LOG_FXN log)
{
    HevcStRps &s = sets[idx];
    // Clears the counts and iValid of any earlier content, so a set that fails below stays marked
    // invalid.
    memset(&s, 0, sizeof(s));
    // Set 0 has no earlier set to predict from, so its flag is not in the stream and must not be
    // read.
    int predicted = idx != 0 ? int(HevcReadBit(r)) : 0; // inter_ref_pic_set_prediction_flag
    int rc = predicted ? ParsePredicted(r, idx, numSets, sets, user, log) : ParseExplicit(sps, r, &s, user, log);
    if (rc)
        return -1;
    s.iValid = 1;
    return 0;
}
