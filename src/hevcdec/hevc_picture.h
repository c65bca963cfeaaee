// The picture store: slots of decoded pictures, picture order counts, the
// marking of reference pictures from each picture's reference picture set,
// the reference picture lists and the per-picture geometry.
#pragma once

#include "hevcd.h"

#include <cstdint>

struct HevcDecoder;
struct HevcSliceHeader;
struct HevcStRps;

constexpr int kHevcRpsListMax = 15;
constexpr int kHevcMaxLongTerm = 32 + kHevcRpsListMax; // SPS candidates and the slice's own
constexpr int kHevcPicMargin = 128; // luma samples on every side; chroma half
// Margin samples filled on every side of a finished picture (chroma half):
// all that motion compensation reads of a reference. A clamped vector
// starts a block at most 71 samples left of or above the picture and 7
// right of or below it; with the filter taps and a block of 64 the reads
// reach 74 samples out (chroma 37).
constexpr int kHevcPadMargin = 80;
constexpr int kHevcMotionBytesPer16x16 = 28;

enum HevcPicMark : uint32_t {
    kHevcMarkOutput = 1, // waiting to be handed out
    kHevcMarkReference = 2,
};

struct HevcRpsEntry {
    int32_t iPoc;
    int32_t bLongTerm;
    uint8_t uiSlot;
};

struct HevcRpsList {
    int32_t iCount;
    HevcRpsEntry astEntry[kHevcRpsListMax];
};

enum HevcRpsListId { kStCurrBefore, kStCurrAfter, kStFoll, kLtCurr, kLtFoll, kHevcRpsListCount };

struct HevcRpsLists {
    HevcRpsList astList[kHevcRpsListCount];
};

// NumPocTotalCurr: the pictures the current picture may predict from.
inline int32_t HevcNumPocTotalCurr(const HevcRpsLists &l)
{
    return l.astList[kStCurrBefore].iCount + l.astList[kStCurrAfter].iCount + l.astList[kLtCurr].iCount;
}

struct HevcPicture {
    int32_t bDecoded; // 1 once every sample of the picture is decoded
    int32_t iUnused0;
    uint32_t ulTimeStamp[2];
    int32_t iOutWidth; // after the conformance-window crop
    int32_t iOutHeight;
    int32_t iSeqNum; // the coded video sequence it belongs to
    int32_t iTemporalId;
    int32_t iPoc;
    int32_t iUnused1;
    uint32_t uiMarks; // HevcPicMark bits; 0 is a free slot
    HevcRpsLists stRps;
    uint8_t *pYBase, *pUBase, *pVBase;
    uint8_t *pY, *pU, *pV; // sample (0, 0) of each plane
    uint8_t *pOutY, *pOutU, *pOutV; // first sample of the conformance window
    uint8_t *pMotion;
    // The picture's own layout, handed out with it whatever the current SPS.
    int32_t iWidth, iHeight;
    int32_t iYStride, iUVStride;
    // Margins: a picture no later picture predicts from (a sub-layer
    // non-reference picture of the highest sub-layer) leaves them unfilled
    // until a damaged stream makes it a reference after all.
    int32_t bPadWhenDone;
    int32_t bPadded;
    int32_t bCleared; // 1 once its motion was zeroed (at the first picture it took)
    // The CTB grid and stride whose samples were last zeroed (0 x 0: none yet).
    int32_t iClearedWidth, iClearedHeight, iClearedStride;
};

struct HevcPicGeometry {
    int32_t bFirstSliceOk;
    int32_t iFirstSliceTid;
    int32_t iPicWidth, iPicHeight;
    int32_t iYStride;
    int32_t iChromaWidth, iChromaHeight;
    int32_t iUVStride;
    int32_t iPicWidthInCtbsY, iPicHeightInCtbsY, iPicSizeInCtbsY;
    int32_t iWidthIn4, iHeightIn4;
    int32_t iWidthIn8, iHeightIn8;
    int32_t iWidthIn16;
    int32_t iWidthInMinCbs, iHeightInMinCbs;
    int32_t iWidthInMinTbs;
};

// Slots, planes and motion-field blocks for iMaxRefNum + 2 pictures of the
// largest size; false when an allocation failed.
bool HevcAllocPictureStore(HevcDecoder *dec);

void HevcUpdatePrevTid0(HevcDecoder *dec);
// POC of the picture of the current (first, non-IDR) slice segment.
int32_t HevcDerivePoc(HevcDecoder *dec, int32_t lsb);

// The long-term part of a slice header that the lists need.
struct HevcLongTermRefs {
    int32_t iCount;
    int32_t aiPoc[kHevcMaxLongTerm];
    int32_t abUsed[kHevcMaxLongTerm];
    int32_t abMsbPresent[kHevcMaxLongTerm];
};

// The five lists of a picture; -1 (after logging) when one would overflow.
int HevcBuildRpsLists(HevcDecoder *dec, int32_t poc, const HevcStRps *st, const HevcLongTermRefs *lt,
                      HevcRpsLists *out);
int HevcFindRefSlot(const HevcDecoder *dec, int32_t poc);
int HevcFindLongTermSlot(const HevcDecoder *dec, int32_t poc, int msbPresent);
HEVCD_ERROR HevcCheckRefCount(HevcDecoder *dec, const HevcRpsLists *lists, int32_t *numPocTotalCurr);
// Takes a slot for the new picture and sets pCurPic (null when none is free).
void HevcStartPicture(HevcDecoder *dec, int32_t poc, const HevcRpsLists *lists);
HEVCD_ERROR HevcBuildRefPicLists(HevcDecoder *dec, HevcSliceHeader *sh, int32_t poc);
// Once the slice's picture has its slot: a list entry whose picture the store
// lacks (it names slot 0, which may be the picture being decoded) takes the
// decoded picture of the same sequence and layout nearest in POC. 0, or
// HEVCD_ERR_SLICE_HEADER when there is none.
HEVCD_ERROR HevcStandInForMissingRefs(HevcDecoder *dec, HevcSliceHeader *sh);
HEVCD_ERROR HevcDerivePicGeometry(HevcDecoder *dec, HevcPicGeometry *geom);

// Margin fill: repeats the edge samples of a width x height plane over
// marginX columns and marginY rows around it. threadType 1 fills only the
// top and bottom (the sides were filled row by row).
void HevcPadPlane(int32_t threadType, uint8_t *plane, int32_t width, int32_t height, int32_t stride, int32_t marginX,
                  int32_t marginY);
using HevcPadPlaneFn = void (*)(int32_t, uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t);
// Pads the current picture's three planes by kHevcPadMargin; with
// threadType 1 only the top and bottom, the sides of every row being
// filled already. Pictures that wait to be a reference first do nothing.
void HevcExtendPicture(HevcDecoder *dec, int32_t threadType = HEVCD_SINGLE_THREAD);
// Fills the margins of every reference of the slice that has not had them.
void HevcPadReferences(HevcDecoder *dec, const HevcSliceHeader *sh);
// Fills the side margins of luma rows [firstRow, firstRow + rows) and of the
// chroma rows beside them, once their in-loop filtering is final, while
// they are still in the cache.
void HevcPadRows(HevcDecoder *dec, int32_t rows, int32_t firstRow);
