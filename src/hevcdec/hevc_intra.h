// Intra reconstruction of the coding units of a parsed CTU: availability of
// the neighbour groups, reference gathering, substitution and smoothing,
// prediction through the kernel table, the residual add, and PCM units.
//
// Reference samples come from the picture, still unfiltered within the CTU
// and to its left, except the row above a CTU, which comes from the intra
// line buffer of the CTB row above (the filters may already have changed the
// picture there); the corner at a CTB's top-left comes from the corner slot.
#pragma once

#include <cstdint>

struct HevcDecoder;
struct HevcCtuState;
struct HevcCuRecord;
struct HevcTuRecord;

// Availability of the five neighbour groups of one block (N its size):
// below-left = left column rows N..2N-1, left = rows 0..N-1, above-left = the
// corner, above = top row columns 0..N-1, above-right = columns N..2N-1.
struct HevcIntraNeighbours {
    int32_t bBelowLeft;
    int32_t bLeft;
    int32_t bAboveLeft;
    int32_t bAbove;
    int32_t bAboveRight;
};

// The largest block is 32 samples: 2N neighbours a side plus the corner.
constexpr int kHevcIntraMaxRefs = 4 * 32 + 1;

// Which reference samples were found, in the substitution order: the left
// column bottom up (2N), the corner, the top row left to right (2N).
struct HevcIntraRefMask {
    uint8_t aPresent[kHevcIntraMaxRefs];
};

void HevcIntraReconstructCu(HevcDecoder *dec, HevcCtuState *ctu, const HevcCuRecord *cu);
void HevcIntraReconstructTus(HevcDecoder *dec, HevcCtuState *ctu, const HevcCuRecord *cu);
// A TU of 8x8 or more with its two chroma blocks.
void HevcIntraReconstructTu(HevcDecoder *dec, HevcCtuState *ctu, const HevcCuRecord *cu, const HevcTuRecord *tu);
// A 4x4 luma TU; the one that carries the chroma of its quadruple (the
// fourth) also predicts and reconstructs the two 4x4 chroma blocks.
void HevcIntraReconstructTu4(HevcDecoder *dec, HevcCtuState *ctu, const HevcCuRecord *cu, const HevcTuRecord *tu);

// The groups of a block of size luma samples at luma (x, y).
void HevcIntraAvailability(const HevcDecoder *dec, const HevcCtuState *ctu, int32_t x, int32_t y, int32_t size,
                           HevcIntraNeighbours *nb);
// With constrained intra prediction a group counts only when at least one
// 4x4 unit of it inside the picture is intra.
void HevcIntraConstrainedAvailability(const HevcDecoder *dec, int32_t x, int32_t y, int32_t size, int32_t rowsBelow,
                                      int32_t colsRight, HevcIntraNeighbours *nb);

// Builds the references of one block and predicts it into dst (the block's
// top-left sample in its plane). (x, y) is the block's position in luma
// samples, log2Size its size in its component.
void HevcIntraPredictBlock(const HevcDecoder *dec, const HevcCtuState *ctu, int32_t x, int32_t y, int32_t log2Size,
                           int32_t cIdx, int32_t mode, const HevcIntraNeighbours *nb, int32_t stride, uint8_t *dst);
// Copies the samples of the available groups (left, top: index 0 is the
// first neighbour, -1 the corner) and marks them in mask. rowsBelow and
// colsRight are the component's samples below-left and above-right inside
// the picture.
void HevcIntraGatherReferences(const HevcDecoder *dec, const HevcCtuState *ctu, const HevcIntraNeighbours *nb,
                               int32_t stride, const uint8_t *dst, int32_t x, int32_t y, int32_t cIdx, int32_t n,
                               int32_t rowsBelow, int32_t colsRight, uint8_t *left, uint8_t *top,
                               HevcIntraRefMask *mask);
// Fills the samples not found: each from the one before it in the order,
// the first from the first found, all 128 when none was found.
void HevcIntraSubstituteReferences(int32_t n, const HevcIntraRefMask *mask, uint8_t *left, uint8_t *top);
