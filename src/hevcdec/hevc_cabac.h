// The arithmetic decoder of slice data: its registers, the context states,
// the wavefront copy of the states and the engine operations.
#pragma once

#include "hevcd.h"

#include <cstdint>

struct HevcDecoder;
struct HevcBitReader;

constexpr int kHevcCtxBytes = 192; // states kept and copied
constexpr int kHevcCtxInit = 183; // states initialised
constexpr int kHevcCtxUsed = 160; // states any syntax element reads
constexpr HEVCD_ERROR kHevcSliceDataError = HEVCD_ERROR(0xF0404006);
// Bytes behind every slice payload that the engine may read but never uses.
constexpr int kHevcCabacPadding = 8;

// Context indexes of the first context of each syntax element.
enum HevcCtx : int {
    kCtxSaoMerge = 0,
    kCtxSaoType = 1,
    kCtxSplitCu = 2,
    kCtxTransquantBypass = 5,
    kCtxSkip = 6,
    kCtxQpDeltaAbs = 9,
    kCtxPredMode = 12,
    kCtxPartMode = 13,
    kCtxPrevIntraLuma = 17,
    kCtxIntraChroma = 18,
    kCtxMergeFlag = 20,
    kCtxMergeIdx = 21,
    kCtxInterPredIdc = 22,
    kCtxRefIdx = 27,
    kCtxMvdGreater0 = 31,
    kCtxMvdGreater1 = 34,
    kCtxMvpFlag = 35,
    kCtxRqtRootCbf = 36,
    kCtxSplitTransform = 37,
    kCtxCbfLuma = 40,
    kCtxCbfChroma = 42,
    kCtxTransformSkip = 46,
    kCtxLastX = 48,
    kCtxLastY = 66,
    kCtxCodedSubBlock = 84,
    kCtxSig = 88,
    kCtxGreater1 = 130,
    kCtxGreater2 = 154,
};

struct HevcCabacState {
    // The offset scaled by 2^17, then up to 16 look-ahead bits and a marker
    // bit (the lowest set bit) where the look-ahead ends.
    int32_t iValue;
    uint32_t uiRange; // 256..510 after every renormalisation
    const uint8_t *pStart; // where the decoder was last started
    const uint8_t *pPos; // next two bytes to load
    const uint8_t *pEnd; // first byte after the slice segment data
    // Quantisation-group state of the coding units (set at slice, tile and
    // wavefront-row starts: the next group predicts from the slice QP).
    int32_t bFirstQg;
    int32_t iQpY; // of the last coded CU
    int32_t iCuQpDeltaVal;
    int32_t iCtDepth;
    int32_t bIsCuQpDeltaCoded;
    int32_t iIntraPredModeY; // luma mode of the TU being parsed
    int32_t iQpYPred; // qPY_PRED of the current quantisation group
    alignas(16) uint8_t aucCtx[kHevcCtxBytes]; // 2 * pStateIdx + valMps each
};

struct HevcWppStore {
    alignas(16) uint8_t aucCtx[kHevcCtxBytes];
};

// Tables of the engine (also read by the tests).
extern const uint8_t kHevcCabacInitValues[3][kHevcCtxInit];
extern const uint8_t kHevcLpsRange[512]; // 128 * qRangeIdx + state byte
extern const uint8_t kHevcNormShift[512];
// State byte after an MPS (index s) and after an LPS (index -1 - s), from
// the centre of a 256-byte block.
extern const uint8_t *const kHevcStateTransition;
// By 128 * qRangeIdx + state byte, a byte each from the lowest: the LPS
// range, the shift that renormalises it, the state byte after an MPS and
// after an LPS. One load and one base register serve a bin, where three
// tables took three registers that the residual's loops had to spill.
extern const uint32_t kHevcBinTable[512];

// Starts the decoder on the bytes [begin, end); the caller keeps
// kHevcCabacPadding readable bytes behind end.
void HevcCabacStartAt(HevcCabacState *s, const uint8_t *begin, const uint8_t *end);
// The offset in the unescaped payload where the slice data begins: behind
// the header's alignment bits (the payload's end when the header fills it).
int32_t HevcSliceDataOffset(const HevcBitReader *reader);
// Starts at the slice data.
void HevcCabacStart(HevcCabacState *s, const HevcBitReader *reader);
inline int HevcDecodeBin(HevcCabacState *s, int ctx);
inline int HevcDecodeBypass(HevcCabacState *s);
// n bypass bins (n <= 32), the first the most significant; 0 for n = 0.
inline uint32_t HevcDecodeBypassBits(HevcCabacState *s, int n);
int HevcDecodeTerminate(HevcCabacState *s);
// The byte after the last one the decoder has consumed (after a terminating
// bin of 1: the byte after the stop bit).
const uint8_t *HevcCabacBytePos(const HevcCabacState *s);
// Skips n bytes behind the decoder's byte position and restarts there;
// returns the first of the n bytes, or null (nothing changed) when fewer
// than n bytes are left.
const uint8_t *HevcCabacResync(HevcCabacState *s, int n);
// Context states from the initType of the slice and its QP.
void HevcInitContexts(HevcCabacState *s, int sliceType, int cabacInitFlag, int sliceQpY);

// Per CTU of a slice segment: context states and decoder set-up before it,
// the wavefront copy after it. A CTU that starts a wavefront row or a tile
// restarts the decoder behind the bytes the one before it consumed, or at
// substreamStart when that is given (a row decoded apart from the one
// before it, from its entry point).
void HevcCtuEntropyStart(HevcDecoder *dec, int32_t ctbAddrTs, const uint8_t *substreamStart = nullptr);
void HevcWppSave(HevcDecoder *dec, int32_t ctbAddrTs);

// The engine's registers apart from the state record: parsers of many bins
// (the residual) keep them in a local copy, which the compiler holds in
// registers although context states are written through byte pointers.
struct HevcCabacRegs {
    uint32_t value; // as iValue
    uint32_t range;
    const uint8_t *pos;
    const uint8_t *end;
};

inline HevcCabacRegs HevcCabacLoad(const HevcCabacState *s)
{
    return {uint32_t(s->iValue), s->uiRange, s->pPos, s->pEnd};
}

inline void HevcCabacStore(HevcCabacState *s, const HevcCabacRegs &r)
{
    s->iValue = int32_t(r.value);
    s->uiRange = r.range;
    s->pPos = r.pos;
}

// Two more bytes of look-ahead, placed behind the marker bit at 16 + k.
inline uint32_t HevcCabacNextBits(HevcCabacRegs &r)
{
    const uint8_t *p = r.pos;
    // The two bytes at the end are still look-ahead of data bits (they are
    // padding); past them the position stays.
    if (p <= r.end)
        r.pos = p + 2;
    return (uint32_t(p[0]) << 9 | uint32_t(p[1]) << 1) - 0xFFFF;
}

// After a shift by one: the marker, if it reached bit 16, is replaced.
inline void HevcCabacRefillAfterShift(HevcCabacRegs &r)
{
    if (!(r.value & 0xFFFF))
        r.value += HevcCabacNextBits(r);
}

// One context-coded bin with the state byte st, which it updates. The bins
// of a block follow each other through the range, the offset and (when one
// context repeats) the state byte: everything a bin can take from tables is
// read before its decision, so that the decision only selects. A parser
// that keeps a repeated context's state in st spares each bin the trip of
// the state through memory.
inline int HevcDecodeBinOn(HevcCabacRegs &r, uint32_t &st)
{
    const uint32_t entry = kHevcBinTable[2 * (r.range & 0xC0) + st];
    const uint32_t lps = entry & 0xFF;
    const uint32_t lpsShift = (entry >> 8) & 0xFF;
    const uint32_t afterMps = (entry >> 16) & 0xFF;
    const uint32_t afterLps = entry >> 24;
    const uint32_t mpsRange = r.range - lps; // 128..508
    const uint32_t scaledMps = mpsRange << 17;
    // All ones when the offset falls into the LPS part; chosen without a
    // branch, as the outcome is hard to predict.
    const uint32_t isLps = uint32_t(-int32_t((r.value >> 17) >= mpsRange));
    uint32_t value = r.value - (scaledMps & isLps);
    const uint32_t range = (lps & isLps) | (mpsRange & ~isLps);
    const uint32_t n = (lpsShift & isLps) | (((mpsRange >> 8) ^ 1) & ~isLps);
    const int bin = int((st ^ isLps) & 1);
    st = (afterLps & isLps) | (afterMps & ~isLps);
    r.range = range << n;
    value <<= n;
    if (!(value & 0xFFFF)) {
        // The marker sits at bit 16 + k: the new bits go right below it.
        const int k = 7 - kHevcNormShift[(value ^ (value - 1)) >> 15];
        value += HevcCabacNextBits(r) << k;
    }
    r.value = value;
    return bin;
}

// One context-coded bin with the state byte *state.
inline int HevcDecodeBin(HevcCabacRegs &r, uint8_t *state)
{
    uint32_t st = *state;
    const int bin = HevcDecodeBinOn(r, st);
    *state = uint8_t(st);
    return bin;
}

inline int HevcDecodeBypass(HevcCabacRegs &r)
{
    r.value <<= 1;
    HevcCabacRefillAfterShift(r);
    const uint32_t scaled = r.range << 17;
    const uint32_t one = uint32_t(-int32_t(r.value >= scaled));
    r.value -= scaled & one;
    return int(one & 1);
}

inline uint32_t HevcDecodeBypassBits(HevcCabacRegs &r, int n)
{
    uint32_t v = 0;
    const uint32_t scaled = r.range << 17;
    for (int i = 0; i < n; ++i) {
        r.value <<= 1;
        HevcCabacRefillAfterShift(r);
        const uint32_t one = uint32_t(-int32_t(r.value >= scaled));
        r.value -= scaled & one;
        v = v << 1 | (one & 1);
    }
    return v;
}

inline int HevcDecodeBin(HevcCabacState *s, int ctx)
{
    HevcCabacRegs r = HevcCabacLoad(s);
    const int bin = HevcDecodeBin(r, &s->aucCtx[ctx]);
    HevcCabacStore(s, r);
    return bin;
}

inline int HevcDecodeBypass(HevcCabacState *s)
{
    HevcCabacRegs r = HevcCabacLoad(s);
    const int bin = HevcDecodeBypass(r);
    HevcCabacStore(s, r);
    return bin;
}

inline uint32_t HevcDecodeBypassBits(HevcCabacState *s, int n)
{
    HevcCabacRegs r = HevcCabacLoad(s);
    const uint32_t bins = HevcDecodeBypassBits(r, n);
    HevcCabacStore(s, r);
    return bins;
}
