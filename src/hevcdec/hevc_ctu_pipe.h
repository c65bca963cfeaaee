// A slice segment decoded in stages at once: the calling thread parses its
// CTUs in decoding order into a ring of CTU records, one worker
// reconstructs each behind it, and another filters each behind that (or one
// worker does both). Each stage does its CTUs in the order and with the
// inputs of single-thread mode: parsing reads nothing that reconstruction
// writes, reconstruction reads only CTUs already reconstructed, and the
// filter step of a CTU changes none of the samples that later CTUs predict
// from. Segments without wavefront rows or tiles gain from it.
#pragma once

#include "hevcd.h"
#include "hevcdec/hevc_row_sync.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct HevcDecoder;
struct HevcCtuState;

// Records in the ring: how far reconstruction and filtering may fall behind
// parsing before parsing waits for them.
constexpr int32_t kHevcPipeSlots = 8;

// Test seam: each later stage starts a CTU only once parsing is as far ahead
// as the ring allows (or over), so that a record reused too early shows.
extern std::atomic<bool> g_bHevcPipeLagging;

struct HevcCtuPipe {
    HevcCtuState *pstSlots = nullptr; // kHevcPipeSlots records, zeroed at first use
    bool bZeroed = false;
    int32_t iFirstTs = 0;
    // Behind the last CTU parsed whole: written before `parsed` turns to
    // HevcProgress::kDone, read after.
    int32_t iEndTs = 0;
    // Tile-scan address after the last CTU each stage finished.
    HevcProgress parsed, built, filtered;
};

size_t HevcPipeBytes();
// Before the stages of a segment start at tile-scan address firstTs.
void HevcPipeStart(HevcCtuPipe *p, int32_t firstTs);
// The calling thread's stage: parses the segment's CTUs from firstTs on,
// then tells the other stages where they end; HEVCD_OK or the error of
// single-thread mode. It does not wait for the other stages.
HEVCD_ERROR HevcPipeParse(HevcDecoder *dec, HevcCtuPipe *p);
// The workers' stages, each on its own copy of the decoder record:
// reconstruction (and filtering with it when filterToo is set), filtering.
void HevcPipeBuild(HevcDecoder *ctx, HevcCtuPipe *p, bool filterToo);
void HevcPipeFilter(HevcDecoder *ctx, HevcCtuPipe *p);
