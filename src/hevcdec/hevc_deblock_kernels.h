// The portable deblocking kernels and the tables their callers index.
#pragma once

#include "hevcdec/hevc_kernels.h"

#include <cstdint>

// beta' for Q 0..51 and tC' for Q 0..53; for 8-bit video they are beta and tC.
extern const uint8_t kHevcBetaTable[52];
extern const uint8_t kHevcTcTable[54];

// QpC of a chroma edge from qPi (the luma QP average plus the picture's
// chroma offset); negative values pass through, values above 57 lose 6.
int32_t HevcChromaQp(int32_t qPi);

// One edge unit of two 4-line segments; vertical edges run down the lines
// (across = 1 sample), horizontal edges along them (across = stride).
void HevcDeblockLumaV(uint8_t *q0, int32_t stride, const int32_t beta[2], const int32_t tc[2],
                      const uint8_t noFilterP[2], const uint8_t noFilterQ[2]);
void HevcDeblockLumaH(uint8_t *q0, int32_t stride, const int32_t beta[2], const int32_t tc[2],
                      const uint8_t noFilterP[2], const uint8_t noFilterQ[2]);
void HevcDeblockChromaV(uint8_t *q0, int32_t stride, const int32_t tc[2], const uint8_t noFilterP[2],
                        const uint8_t noFilterQ[2]);
void HevcDeblockChromaH(uint8_t *q0, int32_t stride, const int32_t tc[2], const uint8_t noFilterP[2],
                        const uint8_t noFilterQ[2]);

int HevcBsMotion(const HevcPuMotion *p, const HevcPuMotion *q);

// Puts the portable deblocking, SAO and row-copy kernels in their entries.
void HevcFillFilterKernels(HevcKernelTable *table);
