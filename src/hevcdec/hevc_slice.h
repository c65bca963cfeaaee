// Slice segments: header, picture set-up and slice data.
#pragma once

#include "hevcd.h"

struct HevcDecoder;

// Decodes the slice segment whose payload the decoder's bit reader holds.
HEVCD_ERROR HevcDecodeSlice(HevcDecoder *dec);
