/*
 * Converts between 16-bit samples and four-bit codes, each code moving a running prediction by an
 * amount scaled from a step size that adapts as it goes. EncodeSample picks a code, and both
 * directions apply codes through Advance, so they change the state alike. The state carries over
 * between calls, so consecutive blocks of one stream need the same object, in order.
 */
#include "mediaplay/audio/ima_adpcm.h"

#include <algorithm>

namespace {

const int kStepTable[kImaMaxIndex + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

const int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

int ClampSample(int v)
{
    return std::clamp(v, -32768, 32767);
}

// The difference a code stands for: (magnitude + 0.5) * step / 4, in shifts.
int Difference(int code, int step)
{
    int diff = step >> 3;
    if (code & 4)
        diff += step;
    if (code & 2)
        diff += step >> 1;
    if (code & 1)
        diff += step >> 2;
    return diff;
}

void Advance(ima_adpcm_state &s, int code)
{
    // The step comes from the index before this code changes it; the adjustment takes effect with
    // the next sample.
    int diff = Difference(code & 7, kStepTable[s.index]);
    s.predicted = ClampSample((code & 8) ? s.predicted - diff : s.predicted + diff);
    s.index = std::clamp(s.index + kIndexTable[code], 0, kImaMaxIndex);
}

int EncodeSample(ima_adpcm_state &s, int sample)
{
    int diff = sample - s.predicted;
    int code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    int step = kStepTable[s.index];
    // With step 7 and diff 10, bit 4 leaves 3, bit 2 (step 3) leaves 0 and bit 1 stays clear: code
    // 6.
    for (int bit = 4; bit > 0; bit >>= 1, step >>= 1)
        if (diff >= step) {
            code |= bit;
            diff -= step;
        }
    // Predicting from the decoded value, not from the input sample, keeps rounding errors from
    // piling up.
    Advance(s, code);
    return code;
}

} // namespace

void ImaAdpcmDecode(ima_adpcm_state &state, const BYTE *coded, int count, short *pcm)
{
    for (int i = 0; i < count; ++i) {
        Advance(state, coded[i] >> 4);
        pcm[2 * i] = short(state.predicted);
        Advance(state, coded[i] & 0x0F);
        pcm[2 * i + 1] = short(state.predicted);
    }
}

void ImaAdpcmEncode(ima_adpcm_state &state, const short *pcm, int count, BYTE *coded)
{
    for (int i = 0; i < count; ++i) {
        int high = EncodeSample(state, pcm[2 * i]);
        int low = EncodeSample(state, pcm[2 * i + 1]);
        coded[i] = BYTE(high << 4 | low);
    }
}
