// The in-loop filter step of each CTU: boundary strengths and deblocking of
// its edges (horizontal edges eight columns behind the vertical ones), then
// sample adaptive offset one CTU behind, with the state both keep between
// CTUs.
#pragma once

#include <cstdint>

struct HevcDecoder;
struct HevcCtuState;

constexpr int kHevcBsPerCtu = 256; // 4-sample edge segments of a 64x64 CTB
constexpr int kHevcCarryPerRow = 32; // two segments for each of 16 edges

struct HevcFilterState {
    // Strengths of the CTU being filtered: vertical edges column-major
    // ((x / 4) * (N / 4) + y / 4), horizontal edges row-major.
    uint8_t aBsV[kHevcBsPerCtu];
    uint8_t aBsH[kHevcBsPerCtu];
    // Per CTB row: the horizontal strengths of the last 8 columns of the CTU
    // filtered last in that row ((y / 4) * 2 + segment).
    uint8_t *pucCarry;
    // Deblocked samples for sample adaptive offset, laid out like a
    // picture's planes (same offsets from the block's start).
    uint8_t *pucDeblocked;
};

// The filter state for the largest picture; false when an allocation failed.
bool HevcAllocFilters(HevcDecoder *dec);

void HevcDeblockBs(HevcDecoder *dec, const HevcCtuState *ctu, uint8_t *bsV, uint8_t *bsH);
// Left and top edges of one block; the Pu variant also the 8-grid edges
// inside a block of an inter CU split into several prediction units.
void HevcBsBlock(HevcDecoder *dec, const HevcCtuState *ctu, int32_t x, int32_t y, int32_t size, uint8_t *bsV,
                 uint8_t *bsH);
void HevcBsBlockPu(HevcDecoder *dec, const HevcCtuState *ctu, int32_t x, int32_t y, int32_t size, uint8_t *bsV,
                   uint8_t *bsH);
void HevcDeblockCtu(HevcDecoder *dec, const HevcCtuState *ctu, int32_t x, int32_t y, const uint8_t *bsV,
                    const uint8_t *bsH);
