// The Video for Windows installable-compressor protocol as the decoder object
// and the H.264 driver procedure speak it in-process: message numbers, result
// codes and records. Fields that carry pointers or driver results are
// pointer-sized, so the records differ in size from the 32-bit originals.
#pragma once

#include "kivo_types.h"
#include "common/shfl_frame.h"

#include <cstdint>

typedef intptr_t LRESULT;
typedef intptr_t LPARAM;

namespace vfw {

// Driver messages.
constexpr unsigned DRV_LOAD = 1;
constexpr unsigned DRV_ENABLE = 2;
constexpr unsigned DRV_OPEN = 3;
constexpr unsigned DRV_CLOSE = 4;
constexpr unsigned DRV_DISABLE = 5;
constexpr unsigned DRV_FREE = 6;
constexpr unsigned DRV_CONFIGURE = 7;
constexpr unsigned DRV_QUERYCONFIGURE = 8;
constexpr unsigned DRV_INSTALL = 9;
constexpr unsigned DRV_REMOVE = 10;

// Compressor messages.
constexpr unsigned ICM_DECOMPRESS_GET_FORMAT = 0x400A;
constexpr unsigned ICM_DECOMPRESS_QUERY = 0x400B;
constexpr unsigned ICM_DECOMPRESS_BEGIN = 0x400C;
constexpr unsigned ICM_DECOMPRESS = 0x400D;
constexpr unsigned ICM_DECOMPRESS_END = 0x400E;
constexpr unsigned ICM_GETSTATE = 0x5000;
constexpr unsigned ICM_SETSTATE = 0x5001;
constexpr unsigned ICM_GETINFO = 0x5002;
// Private messages of the H.264 driver.
constexpr unsigned ICM_H264_SET_FLAGS = 0x5028;
constexpr unsigned ICM_H264_SET_EXTRA = 0x4FFF;

// Results.
constexpr LRESULT ICERR_OK = 0;
constexpr LRESULT ICERR_UNSUPPORTED = -1;
constexpr LRESULT ICERR_BADFORMAT = -2;
constexpr LRESULT ICERR_MEMORY = -3;
constexpr LRESULT ICERR_ERROR = -100;

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t FCC_VIDC = MakeFourCC('v', 'i', 'd', 'c');
constexpr uint32_t FCC_H264 = MakeFourCC('H', '2', '6', '4');
constexpr uint32_t FCC_YUY2 = MakeFourCC('Y', 'U', 'Y', '2');
constexpr uint32_t FCC_YUYV = MakeFourCC('Y', 'U', 'Y', 'V');
constexpr uint32_t FCC_UYVY = MakeFourCC('U', 'Y', 'V', 'Y');
constexpr uint32_t FCC_YVYU = MakeFourCC('Y', 'V', 'Y', 'U');
constexpr uint32_t FCC_I420 = MakeFourCC('I', '4', '2', '0');
constexpr uint32_t FCC_IYUV = MakeFourCC('I', 'Y', 'U', 'V');
constexpr uint32_t FCC_YV12 = MakeFourCC('Y', 'V', '1', '2');

// ICINFO flags the driver reports: fast temporal decompression and
// compression, compress-frames.
constexpr uint32_t VIDCF_H264_INFO_FLAGS = 0xA8;

struct ICOPEN {
    uint32_t dwSize;
    uint32_t fccType;
    uint32_t fccHandler;
    uint32_t dwVersion;
    uint32_t dwFlags;
    LRESULT dwError;
    void *pV1Reserved;
    void *pV2Reserved;
    uint32_t dnDevNode;
};

// The texts are UTF-16 so the record keeps its 568 bytes.
struct ICINFO {
    uint32_t dwSize;
    uint32_t fccType;
    uint32_t fccHandler;
    uint32_t dwFlags;
    uint32_t dwVersion;
    uint32_t dwVersionICM;
    char16_t szName[16];
    char16_t szDescription[128];
    char16_t szDriver[128];
};
static_assert(sizeof(ICINFO) == 568);

struct ICDECOMPRESS {
    uint32_t dwFlags;
    BITMAPINFOHEADER *lpbiInput;
    void *lpInput;
    BITMAPINFOHEADER *lpbiOutput;
    void *lpOutput;
    uint32_t ckid;
};

} // namespace vfw
