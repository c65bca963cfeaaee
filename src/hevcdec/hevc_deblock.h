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

// A block whose edges get strengths: at (x4, y4) * 4 inside its CTU, of
// 1 << log2Size, its CU split into several prediction units when pu is set.
struct HevcDeblockBlock {
    uint8_t x4, y4, log2Size, pu;
};
// At most one block per CU and one per TU.
constexpr int kHevcDeblockBlocksPerCtu = 64 + 256;
// Blocks of a CTB of 1 << ctbLog2 at most.
inline int32_t HevcDeblockBlocksFor(int32_t ctbLog2)
{
    return (1 << (2 * (ctbLog2 - 3))) + (1 << (2 * (ctbLog2 - 2)));
}

// The CTU's blocks, in decoding order; their count.
int32_t HevcDeblockBlocks(const HevcCtuState *ctu, HevcDeblockBlock *out);
void HevcDeblockBs(HevcDecoder *dec, const HevcCtuState *ctu, uint8_t *bsV, uint8_t *bsH);
// The whole filter step of a CTU (HevcFilterCtu) from its blocks, which
// multi-thread mode keeps when it filters after the CTU's record is gone;
// ctu needs only the fields before its coefficients.
void HevcFilterCtuBlocks(HevcDecoder *dec, const HevcCtuState *ctu, const HevcDeblockBlock *blocks, int32_t count);
// Left and top edges of one block; the Pu variant also the 8-grid edges
// inside a block of an inter CU split into several prediction units.
void HevcBsBlock(HevcDecoder *dec, const HevcCtuState *ctu, int32_t x, int32_t y, int32_t size, uint8_t *bsV,
                 uint8_t *bsH);
void HevcBsBlockPu(HevcDecoder *dec, const HevcCtuState *ctu, int32_t x, int32_t y, int32_t size, uint8_t *bsV,
                   uint8_t *bsH);
void HevcDeblockCtu(HevcDecoder *dec, const HevcCtuState *ctu, int32_t x, int32_t y, const uint8_t *bsV,
                    const uint8_t *bsH);
