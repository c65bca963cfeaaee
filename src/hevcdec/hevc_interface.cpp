// The library's three entry points: the argument checks, creation and release
// of a decoder, and the hand-over to the stream input.
#include "hevcd.h"

#include "hevcdec/hevc_deblock.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_motion.h"
#include "hevcdec/hevc_mt.h"
#include "hevcdec/hevc_stream.h"

#include <cstring>

namespace {

int32_t RoundUp64(int32_t v)
{
    return (v + 63) & ~63;
}

HEVCD_ERROR CheckInitParam(const HEVCD_INIT_PARAM *p)
{
    if (!p->LogFxn)
        return HEVCD_ERR_LOG_FXN;
    void *user = p->pUserData;
    if (!p->MallocFxn) {
        p->LogFxn(user, kHevcLogError, "HEVCD_Create : pstInitParam->MallocFxn is NULL !\n");
        return HEVCD_ERR_MALLOC_FXN;
    }
    if (!p->FreeFxn) {
        p->LogFxn(user, kHevcLogError, "HEVCD_Create : pstInitParam->FreeFxn is NULL !\n");
        return HEVCD_ERR_FREE_FXN;
    }
    if (p->eOutputOrder != HEVCD_DECODE_ORDER && p->eOutputOrder != HEVCD_DISPLAY_ORDER)
        p->LogFxn(user, kHevcLogWarning,
                  "AVCD_Create : pstInitParam->eOutputOrder is invalid, default to be HEVCD_DISPLAY_ORDER!\n");
    if (p->iMaxWidth > HEVCD_MAX_WIDTH || p->iMaxWidth < HEVCD_MIN_SIZE) {
        p->LogFxn(user, kHevcLogError, "AVCD_Create : pstInitParam->iMaxWidth should be in the range of %d ~ %d !\n",
                  HEVCD_MIN_SIZE, HEVCD_MAX_WIDTH);
        return HEVCD_ERR_WIDTH;
    }
    if (p->iMaxHeight > HEVCD_MAX_HEIGHT || p->iMaxHeight < HEVCD_MIN_SIZE) {
        p->LogFxn(user, kHevcLogError, "AVCD_Create : pstInitParam->iMaxHeight should be in the range of %d ~ %d !\n",
                  HEVCD_MIN_SIZE, HEVCD_MAX_HEIGHT);
        return HEVCD_ERR_HEIGHT;
    }
    if (p->iMaxRefNum > HEVCD_MAX_REF_NUM) {
        p->LogFxn(user, kHevcLogError, "AVCD_Create : pstInitParam->iMaxRefNum is more than %d !\n",
                  HEVCD_MAX_REF_NUM);
        return HEVCD_ERR_REF_NUM;
    }
    // A negative count would size the picture store below its two working slots.
    if (p->iMaxRefNum < 0) {
        p->LogFxn(user, kHevcLogError, "AVCD_Create : pstInitParam->iMaxRefNum is less than 0 !\n");
        return HEVCD_ERR_REF_NUM;
    }
    if (p->eThreadType != HEVCD_SINGLE_THREAD && p->eThreadType != HEVCD_MULTI_THREAD) {
        p->LogFxn(user, kHevcLogError, "AVCD_Create : pstInitParam->eThreadType should be 0 or 1 !\n");
        return HEVCD_ERR_THREAD_TYPE;
    }
    return HEVCD_OK;
}

// Everything a decoder needs but its parameter-set slots, in one go, through
// the tracker.
bool AllocateBlocks(HevcDecoder *dec)
{
    HevcAllocTracker *t = &dec->stAllocTracker;
    HevcAllocPictureStore(dec);
    HevcAllocSliceData(dec);
    HevcAllocFilters(dec);
    HevcAllocInterData(dec);
    // The arithmetic decoder reads a few bytes past a NAL unit's data, which
    // can end at the buffer's end; input zeroes them as it appends.
    dec->pStreamBuf = static_cast<uint8_t *>(HevcTrackedAllocRaw(t, kHevcStreamBufSize + kHevcCabacPadding));
    // The work areas zeroed by the first decoding call, in one block.
    return HevcTrackerPlaceLater(t);
}

void InitFields(HevcDecoder *dec, const HEVCD_INIT_PARAM *p)
{
    dec->iAlign = int32_t(kHevcBlockAlign);
    dec->pUserData = p->pUserData;
    dec->iMaxWidth = RoundUp64(p->iMaxWidth);
    dec->iMaxHeight = RoundUp64(p->iMaxHeight);
    dec->iMaxRefNum = p->iMaxRefNum;
    dec->eThreadType = p->eThreadType;
    dec->eOutputOrder = p->eOutputOrder;
    dec->MallocFxn = p->MallocFxn;
    dec->FreeFxn = p->FreeFxn;
    dec->LogFxn = p->LogFxn;
    memset(dec->ulCurTimeStamp, 0xFF, sizeof(dec->ulCurTimeStamp));
    memset(dec->ulLastTimeStamp, 0xFF, sizeof(dec->ulLastTimeStamp));
    HevcTrackerInit(&dec->stAllocTracker, p->pUserData, p->MallocFxn, p->FreeFxn);
}

void ReleaseDecoder(HevcDecoder *dec)
{
    HevcMtDestroy(dec);
    HevcTrackerFreeAll(&dec->stAllocTracker);
    dec->uiMagic = 0;
    HevcAlignedFree(dec->FreeFxn, dec->pUserData, dec);
}

HevcDecoder *LiveDecoder(HEVCD_HANDLE handle, HEVCD_ERROR *err)
{
    auto *dec = static_cast<HevcDecoder *>(handle);
    *err = !dec ? HEVCD_ERR_NULL_ARG : dec->uiMagic != kHevcLiveMagic ? HEVCD_ERR_NOT_LIVE : HEVCD_OK;
    return *err == HEVCD_OK ? dec : nullptr;
}

HEVCD_ERROR CheckDecodeArgs(const HevcDecoder *dec, const HEVCD_INARGS *in, const HEVCD_OUTARGS *out)
{
    if (!in) {
        HevcLog(dec, kHevcLogError, "AVCD_Decode : pstInArgs is NULL !\n");
        return HEVCD_ERR_NULL_ARG;
    }
    if (!out) {
        HevcLog(dec, kHevcLogError, "AVCD_Decode : pstOutArgs is NULL !\n");
        return HEVCD_ERR_NULL_ARG;
    }
    if (in->eDecodeMode == HEVCD_DECODE_FLUSH)
        return HEVCD_OK;
    if (!in->pStream) {
        HevcLog(dec, kHevcLogError, "AVCD_Decode : pstInArgs->pStream is NULL !\n");
        return HEVCD_ERR_STREAM_NULL;
    }
    // A negative length would be taken as a huge unsigned count.
    if (in->iStreamLen < 0) {
        HevcLog(dec, kHevcLogError, "AVCD_Decode : pstInArgs->iStreamLen is less than 0 !\n");
        return HEVCD_ERR_NULL_ARG;
    }
    return HEVCD_OK;
}

bool SameStamp(const uint32_t a[2], const uint32_t b[2])
{
    return a[0] == b[0] && a[1] == b[1];
}

// The stamp a picture takes is that of the input its first slice came in.
void UpdateTimeStamps(HevcDecoder *dec, const HEVCD_INARGS *in)
{
    if (dec->ulCurTimeStamp[0] == UINT32_MAX && dec->ulCurTimeStamp[1] == UINT32_MAX)
        memcpy(dec->ulCurTimeStamp, in->ulTimeStamp, sizeof(dec->ulCurTimeStamp));
    else if (!SameStamp(in->ulTimeStamp, dec->ulLastTimeStamp))
        memcpy(dec->ulCurTimeStamp, dec->ulLastTimeStamp, sizeof(dec->ulCurTimeStamp));
    if (in->eDecodeMode != HEVCD_DECODE_FLUSH)
        memcpy(dec->ulLastTimeStamp, in->ulTimeStamp, sizeof(dec->ulLastTimeStamp));
}

} // namespace

HEVCD_ERROR HEVCD_Create(HEVCD_HANDLE *phDecoder, HEVCD_INIT_PARAM *pstInitParam)
{
    if (!phDecoder || !pstInitParam)
        return HEVCD_ERR_NULL_ARG;
    if (HEVCD_ERROR err = CheckInitParam(pstInitParam))
        return err;
    const HEVCD_INIT_PARAM *p = pstInitParam;
    auto *dec = static_cast<HevcDecoder *>(
        HevcAlignedAlloc(p->MallocFxn, p->pUserData, sizeof(HevcDecoder), kHevcRecordAlign));
    if (!dec) {
        p->LogFxn(p->pUserData, kHevcLogError, "HEVCD_Create : p_dec_obj malloc failed!\n");
        return HEVCD_ERR_MALLOC;
    }
    HevcInitKernels(dec, 1);
    InitFields(dec, p);
    if (!AllocateBlocks(dec)) {
        HevcLog(dec, kHevcLogError, "HEVCD_Create : malloc failed!\n");
        ReleaseDecoder(dec);
        return HEVCD_ERR_MALLOC;
    }
    if (dec->eThreadType == HEVCD_MULTI_THREAD && HevcMtCreate(dec) != HEVCD_OK) {
        HevcLog(dec, kHevcLogError, "HEVCD_Create : the decoding threads could not be started!\n");
        ReleaseDecoder(dec);
        return HEVCD_ERR_THREAD_START;
    }
    dec->iStreamBufLen = 0;
    dec->NoRaslOutputFlag = 1;
    dec->bNewSequence = 1;
    dec->iSeqCount = 0;
    // The first slice of the stream is decoded at once, not returned as a
    // boundary; in both modes, since both decode each slice segment when its
    // NAL unit is complete.
    dec->bBoundaryPending = 1;
    dec->uiMagic = kHevcLiveMagic;
    *phDecoder = dec;
    return HEVCD_OK;
}

HEVCD_ERROR HEVCD_Decode(HEVCD_HANDLE hDecoder, HEVCD_INARGS *pstInArgs, HEVCD_OUTARGS *pstOutArgs)
{
    HEVCD_ERROR err;
    HevcDecoder *dec = LiveDecoder(hDecoder, &err);
    if (!dec)
        return err;
    if ((err = CheckDecodeArgs(dec, pstInArgs, pstOutArgs)))
        return err;
    // The picture-sized work areas are zeroed now, not at Create.
    HevcTrackerClearLater(&dec->stAllocTracker);
    UpdateTimeStamps(dec, pstInArgs);
    pstOutArgs->eDecodeStatus = HEVCD_STATUS_ERROR;
    if (pstInArgs->eDecodeMode == HEVCD_DECODE_FLUSH)
        return HevcFlushStream(dec, pstOutArgs);
    return HevcFeedStream(dec, pstInArgs->pStream, pstInArgs->iStreamLen, pstOutArgs);
}

HEVCD_ERROR HEVCD_Delete(HEVCD_HANDLE hDecoder)
{
    HEVCD_ERROR err;
    HevcDecoder *dec = LiveDecoder(hDecoder, &err);
    if (!dec)
        return err;
    ReleaseDecoder(dec);
    return HEVCD_OK;
}
