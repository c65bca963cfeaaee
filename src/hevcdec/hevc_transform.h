// Residual reconstruction: dequantisation, the inverse transforms (4x4 DST,
// DCT 4..32, transform skip) and the transquant bypass, each adding its
// residual to the prediction already in the picture.
#pragma once

#include <cstdint>

struct HevcDecoder;

// One transform block as the reconstruction hands it over.
struct HevcResidualParams {
    int32_t bTransquantBypass; // the CU's cu_transquant_bypass_flag
    uint8_t bTransformSkip; // the block's transform_skip_flag (4x4 only)
    int32_t iPredMode; // kHevcPredIntra for intra CUs
    int32_t iComponent; // 0 luma, 2 Cb, 3 Cr: only luma or not matters
    int32_t iQp; // qP of the component, 0..51
    int32_t iLog2Size; // 2..5
    int32_t iMatrixId; // 0..2 intra Y, Cb, Cr; 3..5 inter
    int32_t iCoeffCount; // 1 + the highest raster index of a coded value
    int32_t iNonZeroColumns; // 1 + the highest coded column, rounded up to 4
};

constexpr int32_t kHevcPredIntra = 1;

// Kernels of the transform family. Coefficient blocks are N x N row-major,
// 16-byte aligned; the kernels use them as scratch.
//  flat: the first count values times scale, rounded down by the size's shift
//  scaled: the first count values times the factor table, shifted by qPer
//  add: residual of the block added to dst (stride bytes apart) and clamped;
//  only the 16x16 and 32x32 DCTs read nonZeroColumns (columns beyond it are 0)
using HevcDequantFlatFn = void (*)(int32_t count, int32_t scale, int16_t *coeffs);
using HevcDequantScaledFn = void (*)(int32_t count, const int16_t *factors, int32_t qPer, int16_t *coeffs);
using HevcTransformAddFn = void (*)(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t nonZeroColumns);
// dc: one residual added to every sample of an n x n block and clamped, what
// the inverse DCT of a block whose only coded value is its DC comes to.
using HevcDcAddFn = void (*)(int32_t stride, int32_t residual, uint8_t *dst);

// The order of HevcKernelTable::apfnTransformAdd.
enum HevcTransformEntry { kHevcIdst4, kHevcIdct4, kHevcIdct8, kHevcIdct16, kHevcIdct32, kHevcTransformSkip4 };

extern const int8_t (&kHevcTransMatrix)[32][32]; // row k: the k-th basis function
extern const int32_t kHevcLevelScale[6];

void HevcDequantFlat4(int32_t count, int32_t scale, int16_t *coeffs);
void HevcDequantFlat8(int32_t count, int32_t scale, int16_t *coeffs);
void HevcDequantFlat16(int32_t count, int32_t scale, int16_t *coeffs);
void HevcDequantFlat32(int32_t count, int32_t scale, int16_t *coeffs);
void HevcDequantScaled4(int32_t count, const int16_t *factors, int32_t qPer, int16_t *coeffs);
void HevcDequantScaled8(int32_t count, const int16_t *factors, int32_t qPer, int16_t *coeffs);
void HevcDequantScaled16(int32_t count, const int16_t *factors, int32_t qPer, int16_t *coeffs);
void HevcDequantScaled32(int32_t count, const int16_t *factors, int32_t qPer, int16_t *coeffs);
void HevcIdst4Add(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t nonZeroColumns);
void HevcIdct4Add(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t nonZeroColumns);
void HevcIdct8Add(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t nonZeroColumns);
void HevcIdct16Add(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t nonZeroColumns);
void HevcIdct32Add(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t nonZeroColumns);
void HevcTransformSkipAdd(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t nonZeroColumns);
void HevcDcAdd4(int32_t stride, int32_t residual, uint8_t *dst);
void HevcDcAdd8(int32_t stride, int32_t residual, uint8_t *dst);
void HevcDcAdd16(int32_t stride, int32_t residual, uint8_t *dst);
void HevcDcAdd32(int32_t stride, int32_t residual, uint8_t *dst);

// Reconstructs one transform block into dst (its top-left prediction
// sample): bypass, or dequantisation then one transform kernel. Reads the
// decoder's current SPS and PPS and its kernel table.
void HevcReconstructResidual(const HevcDecoder *dec, const HevcResidualParams *p, int32_t stride, int16_t *coeffs,
                             uint8_t *dst);
// Scales an n x n block in place with the flat or the PPS's scaled factors.
void HevcDequantize(const HevcDecoder *dec, const HevcResidualParams *p, int32_t n, int16_t *coeffs);
