// Packing one pair of 4:2:0 rows into 'YUY2' (Y0 U Y1 V): both rows take
// the one chroma row. The members differ only in speed; every one gives the
// same bytes as the portable one.
#pragma once

#include <cstdint>

// pairs: pixel pairs in a row (width / 2).
typedef void (*Yuy2RowPairFn)(const uint8_t *y0, const uint8_t *y1, const uint8_t *u, const uint8_t *v,
                              uint32_t pairs, uint8_t *row0, uint8_t *row1);

void PackYuy2RowPairPortable(const uint8_t *y0, const uint8_t *y1, const uint8_t *u, const uint8_t *v, uint32_t pairs,
                             uint8_t *row0, uint8_t *row1);
void PackYuy2RowPairSse2(const uint8_t *y0, const uint8_t *y1, const uint8_t *u, const uint8_t *v, uint32_t pairs,
                         uint8_t *row0, uint8_t *row1);

// The fastest member the processor runs, or the portable one when
// KIVO_FORCE_PORTABLE=1.
Yuy2RowPairFn SelectYuy2RowPair();
