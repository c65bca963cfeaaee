// The records the player's callbacks and picture calls exchange, the open
// modes of a port, and the write callback's type.
#pragma once

#include "kivo_types.h"

#include <cstdint>

// Chooses a port's play control.
enum STREAM_OPEN_MODE : int32_t {
    STREAM_MODE_REALTIME = 1,
    STREAM_MODE_FILE = 2,
    STREAM_MODE_AUDIO = 3,
};

// One delivered or written frame; built on the caller's stack per call.
struct _media_frame_info {
    BYTE *pData;       // PCM, the picture, or a written packet's copy; null without data
    int32_t nDataLen;
    uint32_t nFrameNum; // 0xFFFFFFFF in the end entry of a data record
    uint8_t bAudio;
};

// The format and time of a picture.
struct _media_picture_info {
    int32_t nWidth;  // 0 for audio
    int32_t nHeight; // 0 for audio
    int64_t nTime;   // 100 ns units
    uint32_t nFormat; // video: FOURCC of the data (0 = 24-bit BGR); audio: format tag
};

typedef void (*WriteFileCBFun)(int nPort, _media_frame_info *frame, int64_t *time, void *user, int status);
