// Parameter-set records. Each slot begins with its validity word and its id;
// the parsers fill the rest.
#pragma once

#include <cstdint>

constexpr int kHevcVpsSlots = 16;
constexpr int kHevcSpsSlots = 16;
constexpr int kHevcPpsSlots = 64;

struct HevcVps {
    int32_t iValid;
    int32_t vps_video_parameter_set_id;
};

struct HevcSps {
    int32_t iValid;
    int32_t sps_seq_parameter_set_id;
};

struct HevcPps {
    int32_t iValid;
    int32_t pps_pic_parameter_set_id;
};

#include "hevcd.h"

struct HevcDecoder;
struct HevcBitReader;

// Parse one parameter set into the slot of its id: 0 or the set's error code.
HEVCD_ERROR HevcParseVps(HevcDecoder *dec, HevcBitReader *reader, void *pUserData, HEVCD_LOG_FXN logFxn);
HEVCD_ERROR HevcParseSps(HevcDecoder *dec, HevcBitReader *reader, void *pUserData, HEVCD_LOG_FXN logFxn);
HEVCD_ERROR HevcParsePps(HevcDecoder *dec, HevcBitReader *reader, void *pUserData, HEVCD_LOG_FXN logFxn);
