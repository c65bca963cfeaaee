// The instance behind a decoder handle: one zeroed record, aligned to 16
// bytes, holding the front end's state and the records of the later stages.
#pragma once

#include "hevcd.h"
#include "hevcdec/hevc_alloc.h"
#include "hevcdec/hevc_bit_reader.h"
#include "hevcdec/hevc_cabac.h"
#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_kernels.h"
#include "hevcdec/hevc_nal.h"
#include "hevcdec/hevc_param_sets.h"
#include "hevcdec/hevc_picture.h"
#include "hevcdec/hevc_slice_header.h"

#include <cstdint>
#include <functional>
#include <vector>

struct HevcInterState;
struct HevcFilterState;
struct HevcMtState;
struct HevcLogQueue;

constexpr uint32_t kHevcLiveMagic = 0x11335577;
constexpr int32_t kHevcStreamBufSize = 0x2FD000;
constexpr int kHevcPictureSlots = 17;
constexpr size_t kHevcRecordAlign = 16;

// Sees every NAL unit the dispatcher gets (header and unescaped payload); a
// seam for tests, null in normal use.
using HevcNalTraceFn = void (*)(void *ctx, const HevcNalHeader &header, const uint8_t *payload, int32_t len);

struct HevcDecoder {
    void *pUserData;
    uint32_t uiCpuFlags;
    int32_t iAlign;
    uint32_t ulCurTimeStamp[2]; // given to the next picture that begins
    uint32_t ulLastTimeStamp[2]; // of the last normal-mode input
    int32_t eThreadType;
    int32_t eOutputOrder;
    int32_t iMaxWidth; // rounded up to a multiple of 64
    int32_t iMaxHeight;
    int32_t iMaxRefNum;
    int32_t bNewSequence;
    int32_t NoRaslOutputFlag;
    int32_t bBoundaryPending; // 1: the next first slice segment is decoded, not a boundary
    int32_t iHighestTid;
    int32_t iSeqCount;
    int32_t iCurNalType;
    // iSeqCount + 1 of the sequence whose pictures were said to need more
    // references than the decoder was made for; 0 none: said once a sequence.
    int32_t iRefNumToldSeq;
    uint32_t uiMagic; // kHevcLiveMagic while the handle is live
    HevcBitReader stBitReader;
    uint8_t *pStreamBuf;
    int32_t iStreamBufLen;
    HevcNalHeader stNalHeader;
    HevcVps *pCurVPS; // the parameter sets of the current slice
    HevcSps *pCurSPS;
    HevcPps *pCurPPS;
    HevcPicGeometry stPicGeom;
    HevcPicture *pCurPic; // the picture being decoded, null when none
    HevcSliceHeader stSliceHeader;
    HevcPicture astPics[kHevcPictureSlots]; // iMaxRefNum + 2 in use
    int32_t iPrevTid0Poc;
    int32_t iSliceAddrRs; // address of the last independent slice segment
    // Set in the records of multi-thread mode's tile jobs: the CTBs of other
    // tiles from tile-scan address iTileJobsFromTs on may still be in work,
    // and their maps are not read (they belong to the current slice).
    bool bTileJobs;
    int32_t iTileJobsFromTs;
    int32_t bIndependentSliceSeen; // of the current picture
    int32_t iSliceType; // of the last independent slice segment
    HevcPicLayout stPicLayout; // of the current picture's first slice segment
    // Test seam for slice headers written without their data: each started
    // picture completes at its first slice segment, its data not decoded.
    int32_t bCompleteWithoutData;
    HevcVps *apVps[kHevcVpsSlots];
    HevcSps *apSps[kHevcSpsSlots];
    HevcPps *apPps[kHevcPpsSlots];
    uint32_t uiSpsStores; // SPSs stored so far; numbers each (HevcSps::uiSerial)
    HEVCD_MALLOC_FXN MallocFxn;
    HEVCD_FREE_FXN FreeFxn;
    HEVCD_LOG_FXN LogFxn;
    HevcAllocTracker stAllocTracker;
    HevcKernelTable stKernels;
    HevcNalTraceFn pfnNalTrace;
    void *pNalTraceCtx;
    // Slice data: the arithmetic decoder, its wavefront store, the record of
    // the CTU being parsed and the maps of the current picture.
    HevcCabacState *pstCabac;
    HevcWppStore *pstWpp;
    HevcCtuState *pstCtu;
    HevcPicMaps stMaps;
    HevcInterState *pstInter; // motion records of the picture, prediction scratch
    HevcFilterState *pstFilter; // in-loop filter state between CTUs
    HevcMtState *pstMt; // the workers of multi-thread mode, null in single-thread mode
    // Multi-thread mode: where the current NAL unit's emulation-prevention
    // bytes stood (for its entry points); no list in single-thread mode.
    HevcEscapes stEscapes;
    // Set on a worker's copy of the record: messages wait there until the
    // calling thread knows the work that logged them counts.
    HevcLogQueue *pLogQueue;
};

// Messages held back, each a call of the log callback with its arguments.
struct HevcLogQueue {
    std::vector<std::function<void(HEVCD_LOG_FXN, void *)>> entries;
};

// Logs through the caller's callback with the caller's user data (or holds
// the message back on a worker's copy of the record).
template <typename... Args>
void HevcLog(const HevcDecoder *dec, int level, const char *format, Args... args)
{
    if (dec->pLogQueue) {
        dec->pLogQueue->entries.emplace_back(
            [=](HEVCD_LOG_FXN log, void *user) { log(user, level, format, args...); });
        return;
    }
    dec->LogFxn(dec->pUserData, level, format, args...);
}

constexpr int kHevcLogError = 0;
constexpr int kHevcLogWarning = 1;
