// Syntax-element routines of slice data: binarisation, contexts and range
// checks of each element; the coding-tree parsers call them in syntax order.
#pragma once

#include "hevcd.h"
#include "hevcdec/hevc_cabac.h"

#include <cstdint>

struct HevcDecoder;
struct HevcCtuState;
struct HevcCuRecord;
struct HevcPuRecord;
struct HevcTuRecord;

// Value of a routine that failed a check (after logging): returned by the
// routines whose values are never negative.
constexpr int32_t kHevcSyntaxFailed = -1;

int HevcPartMode(HevcCabacState *s, int log2CbSize, int minCbLog2, int intra, int ampEnabled);
// mpm_idx (0..2) or rem_intra_luma_pred_mode (0..31) by the flag.
int HevcMpmIdx(HevcCabacState *s);
int HevcRemIntraLumaPredMode(HevcCabacState *s);
int HevcIntraChromaPredMode(HevcCabacState *s); // 0..4
int HevcMergeIdx(HevcCabacState *s, int maxNumMergeCand);
int HevcInterPredIdc(HevcCabacState *s, int nPbW, int nPbH, int ctDepth);
int HevcRefIdx(HevcCabacState *s, int numRefIdxActive);
// cu_qp_delta_abs, or kHevcSyntaxFailed above 26.
int32_t HevcCuQpDeltaAbs(HevcDecoder *dec);
HEVCD_ERROR HevcMvdCoding(HevcDecoder *dec, int list, HevcPuRecord *pu);
HEVCD_ERROR HevcPcmSample(HevcDecoder *dec, HevcCtuState *ctu, HevcCuRecord *cu, int log2CbSize, int32_t lumaOffset);
// k-th order Exp-Golomb bypass value; at most 32 prefix ones are read, so
// the value can pass 32 bits.
uint64_t HevcDecodeExpGolombBypass(HevcCabacState *s, int k);

// Coefficients of one transform block (scanIdx 0 diagonal, 1 horizontal,
// 2 vertical) into block (N x N, raster order).
HEVCD_ERROR HevcResidualCoding(HevcDecoder *dec, HevcTuRecord *tu, int log2TrafoSize, int transquantBypass, int cIdx,
                               int16_t *block, int scanIdx);
uint64_t HevcCoeffAbsLevelRemaining(HevcCabacState *s, int cRiceParam);

// IntraPredModeY of a PB from its most probable modes (flag 1: idx is
// mpm_idx, else rem_intra_luma_pred_mode); writes it over the PB in the
// intra mode map.
int HevcIntraLumaModeFromMpm(HevcDecoder *dec, HevcCtuState *ctu, int32_t xPb, int32_t yPb, int32_t nPbS, int flag,
                             int idx);
// qPY_PRED of the quantisation group at (xQg, yQg); the first group of a
// slice, tile or wavefront row predicts from the slice QP.
int32_t HevcQpPredict(HevcDecoder *dec, const HevcCtuState *ctu, int32_t xQg, int32_t yQg);
// QpY and the Qp' values of luma, Cb and Cr into the CU record.
void HevcChromaQp(HevcDecoder *dec, HevcCuRecord *cu, int32_t qpY);

HEVCD_ERROR HevcSaoSyntax(HevcDecoder *dec, HevcCtuState *ctu);
HEVCD_ERROR HevcCodingQuadtree(HevcDecoder *dec, HevcCtuState *ctu, int32_t x0, int32_t y0, int log2CbSize,
                               int cqtDepth, int32_t *lumaOffset);
