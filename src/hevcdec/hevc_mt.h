// Multi-thread mode of a decoder: its pool of four workers, started at
// creation and joined at deletion, and the row jobs that decode a slice
// segment with them. Each slice segment is decoded when its NAL unit is
// complete, as in single-thread mode, so every call gives the results,
// statuses and errors of that mode; only the work inside the call is shared:
// jobs parse and reconstruct the runs of CTUs one after another (the
// arithmetic decoder's state passes from job to job), and filter their runs
// at the same time, each CTU two CTUs behind the run above it.
#pragma once

#include "hevcd.h"

#include <cstdint>

struct HevcDecoder;
struct HevcMtState;

constexpr int32_t kHevcMtWorkers = 4;
// Largest picture the row jobs take, in CTBs; larger ones are decoded in the
// calling thread.
constexpr int32_t kHevcMtMaxRows = 70;
constexpr int32_t kHevcMtMaxColumns = 120;

// How a slice segment was decoded (counted per decoder, for tests).
enum HevcMtWay : int32_t {
    kHevcMtRowsOneSlice, // a picture's first segment without tiles: one job per CTU row
    kHevcMtRowsSlices, // a later segment without tiles: one job per row it covers
    kHevcMtRowsTiles, // a picture's first segment with tiles: one job per row of each tile
    kHevcMtCallerSlicesTiles, // a later segment with tiles: the calling thread
    kHevcMtCallerTooLarge, // above kHevcMtMaxRows or kHevcMtMaxColumns: the calling thread
    kHevcMtWays
};

// Sets up dec->pstMt; on failure (HEVCD_ERR_THREAD_START) nothing is left.
HEVCD_ERROR HevcMtCreate(HevcDecoder *dec);
// Stops and joins the workers and frees what HevcMtCreate made; null-safe.
void HevcMtDestroy(HevcDecoder *dec);
// Threads running in dec's pool (0 without one).
int32_t HevcMtRunningWorkers(const HevcDecoder *dec);

// The multi-thread counterpart of HevcDecodeSliceData, with its results.
HEVCD_ERROR HevcDecodeSliceDataMt(HevcDecoder *dec);

// Slice segments decoded each way, and row jobs given out, since creation.
int32_t HevcMtWayCount(const HevcDecoder *dec, HevcMtWay way);
int32_t HevcMtJobCount(const HevcDecoder *dec);
