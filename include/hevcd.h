/* The HEVC decoder's interface: an H.265 Annex B byte stream in, planar
 * 8-bit 4:2:0 pictures out, one decoder instance per handle. Words that hold
 * pointers or callbacks are pointer-sized. */
#pragma once

#include "kivo_export.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
KIVO_EXPORT_BEGIN

typedef void *HEVCD_HANDLE;
typedef uint32_t HEVCD_ERROR;

/* Results; a set bit 31 marks an error. */
#define HEVCD_OK 0u
#define HEVCD_NEED_MORE_DATA 1u /* HEVCD_Decode, normal mode: input taken, no picture */
#define HEVCD_ERR_NULL_ARG 0xF0401000u
#define HEVCD_ERR_NOT_LIVE 0xF0401001u
#define HEVCD_ERR_MALLOC 0xF0402000u
#define HEVCD_ERR_WIDTH 0xF0402001u
#define HEVCD_ERR_HEIGHT 0xF0402002u
#define HEVCD_ERR_REF_NUM 0xF0402003u
#define HEVCD_ERR_THREAD_TYPE 0xF0402004u
#define HEVCD_ERR_MALLOC_FXN 0xF0402005u
#define HEVCD_ERR_FREE_FXN 0xF0402006u
#define HEVCD_ERR_LOG_FXN 0xF0402007u
#define HEVCD_ERR_STREAM_NULL 0xF0402008u
#define HEVCD_ERR_NAL_HEADER 0xF0404001u
#define HEVCD_ERR_VPS 0xF0404002u
#define HEVCD_ERR_SPS 0xF0404003u
#define HEVCD_ERR_PPS 0xF0404004u
#define HEVCD_ERR_SLICE_HEADER 0xF0404005u
#define HEVCD_ERR_SLICE_DATA 0xF0404006u
#define HEVCD_ERR_THREAD_START 0xE0404008u

#define HEVCD_MIN_SIZE 8
#define HEVCD_MAX_WIDTH 4096
#define HEVCD_MAX_HEIGHT 2160
#define HEVCD_MAX_REF_NUM 15

typedef enum { HEVCD_SINGLE_THREAD = 0, HEVCD_MULTI_THREAD = 1 } HEVCD_THREAD_TYPE;
typedef enum { HEVCD_DECODE_ORDER = 0, HEVCD_DISPLAY_ORDER = 1 } HEVCD_OUTPUT_ORDER;
typedef enum { HEVCD_DECODE_NORMAL = 0, HEVCD_DECODE_FLUSH = 1 } HEVCD_DECODE_MODE;
typedef enum {
    HEVCD_STATUS_PICTURE = 0, /* a picture is returned */
    HEVCD_STATUS_NO_PICTURE = 1, /* normal: all input taken; flush: call again */
    HEVCD_STATUS_FLUSHED = 2, /* flush found no picture left */
    HEVCD_STATUS_ERROR = 3 /* the call ended in a decoding error */
} HEVCD_DECODE_STATUS;

typedef void *(*HEVCD_MALLOC_FXN)(void *pUserData, size_t size);
typedef void (*HEVCD_FREE_FXN)(void *pUserData, void *block);
/* level 0 error, 1 warning; printf-style format. */
typedef void (*HEVCD_LOG_FXN)(void *pUserData, int level, const char *format, ...);

typedef struct {
    void *pUserData; /* first argument of every callback, echoed in the output */
    int32_t iMaxWidth; /* 8..4096 */
    int32_t iMaxHeight; /* 8..2160 */
    int32_t iMaxRefNum; /* at most 15 */
    int32_t eThreadType; /* HEVCD_THREAD_TYPE */
    int32_t eOutputOrder; /* HEVCD_OUTPUT_ORDER */
    uint32_t uiReserved; /* not read by the decoder */
    HEVCD_MALLOC_FXN MallocFxn;
    HEVCD_FREE_FXN FreeFxn;
    HEVCD_LOG_FXN LogFxn;
} HEVCD_INIT_PARAM;

typedef struct {
    const uint8_t *pStream;
    int32_t iStreamLen;
    uint32_t ulTimeStamp[2]; /* low word first */
    int32_t eDecodeMode; /* HEVCD_DECODE_MODE */
} HEVCD_INARGS;

typedef struct {
    void *pUserData;
    uint32_t uiBytesConsumed;
    uint32_t ulTimeStamp[2];
    uint32_t uiReserved; /* left untouched by the decoder */
    int32_t eDecodeStatus; /* HEVCD_DECODE_STATUS */
    uint32_t uiDecWidth;
    uint32_t uiDecHeight;
    uint32_t uiYStride;
    uint32_t uiUVStride;
    uint8_t *pY; /* owned by the decoder, valid until its next call */
    uint8_t *pU;
    uint8_t *pV;
} HEVCD_OUTARGS;

HEVCD_ERROR HEVCD_Create(HEVCD_HANDLE *phDecoder, HEVCD_INIT_PARAM *pstInitParam);
HEVCD_ERROR HEVCD_Decode(HEVCD_HANDLE hDecoder, HEVCD_INARGS *pstInArgs, HEVCD_OUTARGS *pstOutArgs);
HEVCD_ERROR HEVCD_Delete(HEVCD_HANDLE hDecoder);

KIVO_EXPORT_END
#ifdef __cplusplus
}
#endif
