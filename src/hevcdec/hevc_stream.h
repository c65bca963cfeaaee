// The stream buffer: byte chunks of any size in, whole NAL units out.
#pragma once

#include "hevcd.h"

#include <cstdint>

struct HevcDecoder;

struct HevcStartCode {
    int32_t iPos; // offset of its first byte
    int32_t iLen; // 3 or 4
};

// The first start code in data; a zero byte before 00 00 01 belongs to it.
bool HevcFindStartCode(const uint8_t *data, int32_t len, HevcStartCode *found);

// Normal mode: appends the input and decodes every NAL unit that is complete.
HEVCD_ERROR HevcFeedStream(HevcDecoder *dec, const uint8_t *data, int32_t len, HEVCD_OUTARGS *out);
// Flush mode: decodes the last buffered NAL unit, then hands out waiting pictures.
HEVCD_ERROR HevcFlushStream(HevcDecoder *dec, HEVCD_OUTARGS *out);
