// IMA (DVI) ADPCM: four bits per 16-bit sample, two samples per byte with
// the first in the high nibble.
#pragma once

#include "kivo_types.h"

struct ima_adpcm_state {
    int predicted = 0; // -32768..32767
    int index = 0;     // 0..88, into the step table
};

constexpr int kImaMaxIndex = 88;

// Decodes count bytes into 2 * count samples.
void ImaAdpcmDecode(ima_adpcm_state &state, const BYTE *coded, int count, short *pcm);
// Encodes 2 * count samples into count bytes.
void ImaAdpcmEncode(ima_adpcm_state &state, const short *pcm, int count, BYTE *coded);
