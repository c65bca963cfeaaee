// One coding tree unit as the parser leaves it (its coding, prediction and
// transform unit records and its coefficients), the per-picture maps that
// parsing writes and later CTUs, reconstruction and the filters read, and the
// steps of the CTU walk.
//
// A CTU is parsed whole, then reconstructed, then filtered. The steps after
// parsing are hooks that the reconstruction, motion and filter code define:
//   HevcIntraReconstructCu, HevcInterReconstructCu  (per CU, in CU order)
//   HevcStoreColMotion                               (after reconstruction)
//   HevcFilterCtu                                    (last)
//   HevcInterPictureEnd, HevcFilterPictureEnd        (when the picture is complete)
// Each group lives in its own file (hevc_hook_*.cpp) until its stage
// replaces it.
#pragma once

#include "hevcd.h"

#include <cstdint>

struct HevcDecoder;

enum HevcPredMode : int32_t { kHevcModeInter = 0, kHevcModeIntra = 1, kHevcModeSkip = 2 };

// The standard's order of part_mode values.
enum HevcPartMode : int32_t {
    kHevcPart2Nx2N,
    kHevcPart2NxN,
    kHevcPartNx2N,
    kHevcPartNxN,
    kHevcPart2NxnU,
    kHevcPart2NxnD,
    kHevcPartnLx2N,
    kHevcPartnRx2N,
};

enum HevcInterPredIdc : int32_t { kHevcPredL0 = 0, kHevcPredL1 = 1, kHevcPredBi = 2 };

struct HevcPuRecord {
    int32_t merge_flag;
    int32_t merge_idx;
    int32_t inter_pred_idc;
    int32_t ref_idx_l0;
    int32_t ref_idx_l1;
    int32_t mvp_l0_flag;
    int32_t mvp_l1_flag;
    int16_t MvdL0[2]; // horizontal, vertical
    int16_t MvdL1[2];
    // The prediction block in luma samples: origin inside the CU, size.
    int32_t xOff, yOff, nPbW, nPbH;
};

constexpr int kHevcIntraModeDc = 1;
constexpr int kHevcIntraModePlanar = 0;

struct HevcCuRecord {
    int32_t x0, y0; // luma position in the picture
    uint8_t log2CbSize;
    uint8_t cu_transquant_bypass_flag;
    uint8_t cu_skip_flag;
    uint8_t rqt_root_cbf; // 1 unless read as 0
    int32_t CuPredMode; // HevcPredMode
    int32_t PartMode; // HevcPartMode
    int32_t IntraPredModeY[4]; // per PB in z-order (all four equal without NxN)
    int32_t IntraPredModeC;
    uint8_t pcm_flag;
    uint8_t QpPrimeY, QpPrimeCb, QpPrimeCr;
    int8_t QpY;
    int8_t IntraSplitFlag;
    uint8_t MaxTrafoDepth;
    uint8_t cqtDepth;
    int32_t iTuCount; // transform units of the CU
    int32_t iFirstTu; // index of its first TU in the CTU's list
    int32_t iPuCount; // 0 for intra CUs
    int32_t iLumaOffset; // of its samples in the CTU's luma coefficient buffer
    int32_t iChromaOffset; // in each chroma buffer (a quarter of the luma one)
    HevcPuRecord astPu[4];
};

// A transform unit. Luma: a TB of 1 << log2TrafoSize at (x0, y0). Chroma:
// a TB of half that size for log2TrafoSize > 2; a 4x4 luma TU carries no
// chroma of its own except the one of blkIdx 3, which holds the 4x4 chroma
// blocks of the 8x8 parent at (x0 - 4, y0 - 4) in luma units.
struct HevcTuRecord {
    int32_t x0, y0;
    // Per component (Y, Cb, Cr): leading raster positions holding
    // coefficients (largest index + 1) and the columns holding them rounded
    // up to a multiple of 4. 0 when the component has no coefficients.
    int32_t aiCoeffEnd[3];
    int32_t aiCoeffCols[3];
    uint8_t log2TrafoSize;
    uint8_t cbf_cb, cbf_cr, cbf_luma;
    uint8_t transform_skip_flag[3];
    uint8_t blkIdx;
    uint8_t bChroma; // 1 when this TU carries chroma blocks (see above)
    uint8_t IntraPredModeY; // luma mode of this TU's prediction block (intra CUs)
    int32_t iLumaOffset; // of its luma block in the CTU's luma buffer
    int32_t iChromaOffset; // of its chroma blocks in the Cb and Cr buffers
};

// SAO parameters of one CTB; components Y, Cb, Cr.
struct HevcSaoParams {
    int8_t SaoTypeIdx[3]; // 0 off, 1 band, 2 edge (3 and 4 once filtered)
    int8_t SaoEoClass[3];
    int8_t sao_band_position[3];
    int8_t SaoOffsetVal[3][5]; // 0, then the four offsets
};

// Availability bytes of a CTU.
enum HevcCtuAvail : int {
    kHevcAvailAbove,
    kHevcAvailLeft,
    kHevcAvailAboveLeft,
    kHevcAvailAboveRight,
    kHevcLeftOtherTile,
    kHevcLeftOtherSlice,
    kHevcAboveOtherTile,
    kHevcAboveOtherSlice,
    kHevcAvailCount
};

// Bits of the filter-bypass map (one byte per 8x8 luma unit).
enum HevcFilterBypassBit : uint8_t {
    kHevcBypassPcm = 1, // pcm_flag
    kHevcBypassTransquant = 2, // cu_transquant_bypass_flag
};

// Whether the in-loop filters keep the samples of a unit with map byte v: a
// transquant-bypass unit always, a PCM unit under pcm_loop_filter_disabled_flag.
inline bool HevcFilterBypassed(uint8_t v, bool pcmLoopFilterDisabled)
{
    return ((v & kHevcBypassPcm) && pcmLoopFilterDisabled) || (v & kHevcBypassTransquant);
}

constexpr int kHevcMaxCusPerCtu = 64;
constexpr int kHevcMaxTusPerCtu = 256;

struct HevcCtuState {
    int32_t iCtbX, iCtbY; // in CTBs
    int32_t iX, iY; // luma origin
    int32_t iLog2MinCbSize, iLog2MinTbSize, iCtbLog2Size, iCtbSize;
    int32_t iCtbWidthC, iCtbHeightC;
    int32_t end_of_slice_segment_flag;
    int32_t iCuCount, iTuCount;
    int32_t iTileLeft, iTileRight; // luma x of the tile column, right exclusive
    int32_t iBottom; // Min(y + CtbSizeY, picture height)
    int32_t iCtbAddrRs, iCtbAddrTs;
    uint8_t aAvail[kHevcAvailCount];
    // CUs take consecutive space in decoding order (CbSize^2 luma entries, a
    // quarter per chroma component); inside a CU its TBs follow in decoding
    // order. Each TB is N x N in raster order. PCM samples use the same space.
    alignas(16) int16_t aCoeffY[64 * 64];
    alignas(16) int16_t aCoeffCb[32 * 32];
    alignas(16) int16_t aCoeffCr[32 * 32];
    HevcCuRecord astCu[kHevcMaxCusPerCtu];
    HevcTuRecord astTu[kHevcMaxTusPerCtu];
};

// Maps of the picture being decoded, allocated once for the largest picture.
// Strides come from the picture's geometry: iWidthIn4 for 4x4 maps,
// iWidthInMinCbs for minimum-CB maps, iWidthIn8 for 8x8 maps; per-CTB stores
// are indexed by raster CTB address.
struct HevcPicMaps {
    int8_t *piIntraMode; // 4x4: IntraPredModeY of intra CUs (1 for PCM), -1 elsewhere
    uint8_t *pucCodedLuma; // 4x4: 1 under a TU with cbf_luma 1
    uint8_t *pucSkip; // min CB: cu_skip_flag
    uint8_t *pucCtDepth; // min CB: coding-quadtree depth
    int8_t *piQpY; // min CB: QpY of the CU
    uint8_t *pucFilterBypass; // 8x8: HevcFilterBypassBit
    int32_t *piSliceAddrRs; // per CTB: SliceAddrRs of its slice
    uint8_t *pucLoopFilterAcrossSlices; // per CTB: of its slice
    uint8_t *pucDeblockDisabled; // per CTB: slice_deblocking_filter_disabled_flag of its slice
    int8_t (*paDeblockOffsets)[2]; // per CTB: 2 * beta_offset_div2, 2 * tc_offset_div2
    HevcSaoParams *pstSao; // per CTB
    int32_t iLastParsedTs; // highest tile-scan address parsed in this picture, -1 none
    // Intra line buffers, per plane (Y, Cb, Cr): the line of CTB row r starts
    // at r * aiIntraLineStride[c] (the plane stride + 1). Its byte 0 is
    // unused; byte 1 + x holds the unfiltered bottom sample row of the
    // CTB row at column x, saved as each CTU is reconstructed.
    uint8_t *apucIntraLine[3];
    int32_t aiIntraLineStride[3];
};

// Entries of the maps for the largest picture: 4x4 units, 8x8 units (the
// minimum-CB maps use them too), CTBs of 16, and the bytes of one luma
// intra line (a chroma line takes half of it plus one).
struct HevcMapSizes {
    size_t units4, units8, ctbs, line;
    size_t lines; // lines of each plane (CTB rows of 16)
};
HevcMapSizes HevcMapSizesOf(const HevcDecoder *dec);

// Map, CTU record, arithmetic decoder and wavefront store of a decoder;
// false when an allocation failed.
bool HevcAllocSliceData(HevcDecoder *dec);

// Decodes the slice segment data behind the parsed slice header:
// HEVCD_OK or kHevcSliceDataError (after logging why).
HEVCD_ERROR HevcDecodeSliceData(HevcDecoder *dec);

// The pieces of that walk, which the row jobs of multi-thread mode share:
// the set-up of a slice segment with the tile-scan address of its first CTU;
// the error of a segment that runs past the picture's last CTU; one CTU
// parsed and reconstructed (its filter step is the caller's); and the end of
// a picture whose last CTU is done.
HEVCD_ERROR HevcSliceDataStart(HevcDecoder *dec, int32_t *firstTs);
HEVCD_ERROR HevcSliceDataOverrun(HevcDecoder *dec, int32_t ts);
// substreamStart: see HevcCtuEntropyStart.
HEVCD_ERROR HevcDecodeCtu(HevcDecoder *dec, HevcCtuState *ctu, int32_t ts, const uint8_t *substreamStart = nullptr);
// HevcDecodeCtu in its two halves: parsing, which reads and writes only what
// later parsing needs (the arithmetic decoder, the maps, the CTU's record),
// and reconstruction with the motion kept for later pictures, which reads
// the record and earlier CTUs' samples and motion. The multi-thread pipeline
// runs them in different threads.
HEVCD_ERROR HevcParseCtuAt(HevcDecoder *dec, HevcCtuState *ctu, int32_t ts, const uint8_t *substreamStart = nullptr);
void HevcBuildCtu(HevcDecoder *dec, HevcCtuState *ctu);
void HevcCompletePicture(HevcDecoder *dec);
// The rest of the walk from the CTU at tile-scan address ts on, in the
// calling thread: what HevcDecodeSliceData does after its set-up.
HEVCD_ERROR HevcDecodeSliceDataFrom(HevcDecoder *dec, int32_t ts);

// The per-CTU steps of the walk.
void HevcCtuNeighbours(HevcDecoder *dec, HevcCtuState *ctu);
HEVCD_ERROR HevcParseCtu(HevcDecoder *dec, HevcCtuState *ctu);
void HevcReconstructCtu(HevcDecoder *dec, HevcCtuState *ctu);

// Whether the sample at (xN, yN) is available to a block at (xCurr, yCurr) of
// the CTU being parsed or reconstructed: inside the picture, in a CTB of the
// same slice and tile that precedes the current one, or earlier in z-order
// within the same CTB.
bool HevcZAvailable(const HevcDecoder *dec, const HevcCtuState *ctu, int32_t xCurr, int32_t yCurr, int32_t xN,
                    int32_t yN);

// Hooks of the later stages, called by the walk (empty until those stages
// exist). A CU's TUs are ctu->astTu[cu->iFirstTu .. + cu->iTuCount - 1].
void HevcIntraReconstructCu(HevcDecoder *dec, HevcCtuState *ctu, const HevcCuRecord *cu); // also PCM CUs
void HevcInterReconstructCu(HevcDecoder *dec, HevcCtuState *ctu, const HevcCuRecord *cu); // also skipped CUs
void HevcStoreColMotion(HevcDecoder *dec, HevcCtuState *ctu);
void HevcFilterCtu(HevcDecoder *dec, HevcCtuState *ctu);
// The sample adaptive offset steps of HevcFilterCtu alone, for the place of
// a CTU that was lost with its slice: the CTBs whose turn comes with it.
void HevcSaoBehindCtu(HevcDecoder *dec, const HevcCtuState *ctu);
// After the picture's last CTU, before its borders are padded and it is
// marked decoded.
void HevcInterPictureEnd(HevcDecoder *dec);
// At the first slice segment of a picture.
void HevcInterPictureStart(HevcDecoder *dec);
void HevcFilterPictureEnd(HevcDecoder *dec);
