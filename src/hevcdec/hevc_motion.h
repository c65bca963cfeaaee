// Motion of the picture being decoded: one record per prediction unit, kept
// per CTB row with a 4x4 index map, the availability of neighbouring blocks,
// the merge and motion-vector-predictor candidates with the temporal one,
// and the compressed motion field that later pictures read.
#pragma once

#include "hevcdec/hevc_inter.h"
#include "hevcdec/hevc_picture.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

struct HevcDecoder;
struct HevcCtuState;
struct HevcCuRecord;
struct HevcPuRecord;

// One 16x16 block of a picture's compressed motion field.
struct HevcColMotion {
    HevcMv Mv[2];
    uint8_t predFlag[2];
    struct {
        int32_t iPoc; // of the reference picture
        uint8_t bLongTerm;
    } astRef[2];
};
static_assert(sizeof(HevcColMotion) == kHevcMotionBytesPer16x16);

// Motion records of the current picture and the prediction scratch.
struct HevcInterState {
    // One region per CTB row, iRowCapacity records each; inside it one part
    // per CTB, iCtuCapacity records each (a record per 4x4 unit at most), so
    // that CTBs decoded at once (tiles) never share a counter.
    HevcPuMotion *pstPu;
    int32_t *piPuIndex; // 4x4 map: record index inside its CTB row's region
    int32_t *piCtuCount; // records in use per CTB, in raster order
    int32_t iRowCapacity;
    int32_t iCtuCapacity;
    int32_t iRows, iColumns; // of the picture, in CTBs
    HevcPredScratch *pstScratch;
};

// The records, map and scratch for the largest picture; false when an
// allocation failed.
bool HevcAllocInterData(HevcDecoder *dec);
// The next free record of CTB (ctbX, ctbY) and its index inside the CTB
// row's region; null when the CTB's part is full (more PUs than 4x4 units).
HevcPuMotion *HevcNewPuRecord(HevcInterState *s, int32_t ctbX, int32_t ctbY, int32_t *index);

// The PU that covers luma sample (x, y) of the current picture; the sample
// must lie in an inter CU already reconstructed. Records stay valid until
// the next picture starts (the deblocking filter reads them, uiRefSlot
// naming each list's reference picture).
const HevcPuMotion &HevcMotionAt(const HevcDecoder *dec, int32_t x, int32_t y);

// The same from the records, for callers that keep the picture's width in
// 4x4 units and its CTB size at hand.
inline const HevcPuMotion &HevcMotionIn(const HevcInterState *s, int32_t widthIn4, int32_t ctbLog2, int32_t x,
                                        int32_t y)
{
    // An entry left from an earlier picture of another size (a damaged
    // stream) may exceed this picture's rows: it stays inside its row.
    const int32_t index = std::min(s->piPuIndex[size_t(y >> 2) * size_t(widthIn4) + size_t(x >> 2)],
                                   s->iRowCapacity - 1);
    return s->pstPu[ptrdiff_t(y >> ctbLog2) * s->iRowCapacity + index];
}

// A block of the CU being reconstructed, with its place in the CU.
struct HevcPbContext {
    const HevcCtuState *ctu;
    const HevcCuRecord *cu;
    int32_t xPb, yPb, nPbW, nPbH, partIdx;
};

// Whether the PU covering (xN, yN) is available for prediction of pb: an
// inter block in the same CU (short of the second N x N block's look at the
// undecoded lower-left one) or decoded before it in z-scan order, in the same
// slice and tile.
bool HevcPbAvailable(const HevcDecoder *dec, const HevcPbContext &pb, int32_t xN, int32_t yN);

// The merge candidate merge_idx of a PU (with the parallel-merge rule for
// 8x8 CUs and the 8x4/4x8 restriction to list 0 applied).
HevcPuMotion HevcMergeMode(const HevcDecoder *dec, const HevcPbContext &pb, int32_t mergeIdx);
// The candidate list itself up to merge_idx for the block as given.
HevcPuMotion HevcMergeCandidates(const HevcDecoder *dec, const HevcPbContext &pb, int32_t mergeIdx);
// The predictor mvp_flag of list X for reference index refIdx.
HevcMv HevcMvpCandidates(const HevcDecoder *dec, const HevcPbContext &pb, int32_t X, int32_t refIdx,
                         int32_t mvpFlag);
// The collocated vector of list X for reference index refIdx; false when
// there is none.
bool HevcTemporalMv(const HevcDecoder *dec, const HevcPbContext &pb, int32_t X, int32_t refIdx, HevcMv *mv);

// Derives the PU's motion, records it and predicts its samples.
void HevcPuMotionCompensate(HevcDecoder *dec, const HevcPbContext &pb, const HevcPuRecord &pu);
// Adds the residual of the CU's transform units to its prediction.
void HevcInterResidual(HevcDecoder *dec, HevcCtuState *ctu, const HevcCuRecord *cu);
