// The MJPEG decoder library: create, decode one JPEG picture, destroy.
// Pictures come out as planar 4:2:0, 8 bits.
#pragma once

#include "kivo_export.h"

#include <cstdint>

extern "C" {
KIVO_EXPORT_BEGIN

typedef void *MJPEG_HANDLE;

// Seven words; only the expected picture size is read.
struct MJPEG_CREATE_PARAM {
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t width;
    uint32_t height;
    uint32_t reserved4;
    uint32_t reserved5;
    uint32_t reserved6;
};

// Eight words; the planes stay owned by the decoder until its next call.
struct MJPEG_OUTPUT_PICTURE {
    uint8_t *pY;
    uint8_t *pU;
    uint8_t *pV;
    uint32_t width;
    uint32_t height;
    uint32_t yStride;
    uint32_t uvStride;
    uint32_t format; // MJPEG_PICTURE_*
};

// How the coded picture became 4:2:0.
enum {
    MJPEG_PICTURE_YUV420 = 0, // coded 4:2:0, given as decoded
    MJPEG_PICTURE_YUV422 = 1, // coded 4:2:2, chroma rows averaged in pairs
};

// Results of MJPEGDecFrame.
enum {
    MJPEG_OK = 0,
    MJPEG_ERR_ARGUMENT = -1,
    MJPEG_ERR_DECODE = -2,      // broken data, or no picture in it
    MJPEG_ERR_UNSUPPORTED = -3, // a sampling other than 4:2:0 or 4:2:2
    MJPEG_ERR_MEMORY = -4,
};

// Null on failure.
MJPEG_HANDLE MJPEGDecCreate(const MJPEG_CREATE_PARAM *param);
// The fourth, fifth and seventh arguments are reserved and must be 0.
int MJPEGDecFrame(MJPEG_HANDLE handle, const uint8_t *data, int len, int reserved4, int reserved5,
                  MJPEG_OUTPUT_PICTURE *picture, int reserved7);
void MJPEGDecDestroy(MJPEG_HANDLE handle);
KIVO_EXPORT_END
}
