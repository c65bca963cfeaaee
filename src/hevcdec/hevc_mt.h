// Multi-thread mode of a decoder: its pool of workers, started at creation
// and joined at deletion, and the row jobs that decode a slice segment with
// them. Each slice segment is decoded when its NAL unit is complete, as in
// single-thread mode, so every call gives the results, statuses and errors
// of that mode; only the work inside the call is shared.
//
// A segment coded with entropy synchronisation (wavefront rows) whose
// header gives its rows' entry points is decoded by the workers, each
// taking the next CTB row as soon as it is done with one: each row starts
// from its entry point with the contexts the row above saved after its
// second CTU, and stays two CTUs behind it, then filters its CTUs two CTUs
// behind the row above's filtering. Before a row
// filters, it checks that the row above ended where its own entry point
// says; when it did not (a damaged stream), the rows after it are put back
// as they were and the calling thread decodes on from there as single-
// thread mode does.
//
// A segment of several tiles (without wavefront rows) whose header gives
// their entry points is parsed and reconstructed by the workers, a tile
// at a time each (tiles predict nothing from each other); each job keeps
// what the filters need of its CTUs, and once the jobs are over the calling
// thread filters the CTUs in decoding order, as single-thread mode does.
// A tile that the tile before did not end at its entry point is put back as
// rows are. Every other segment (no wavefront rows and no tiles, tiles with
// wavefront rows, a single row or tile, a picture too large for the row
// records) is parsed by the calling thread alone, while the workers
// reconstruct and filter its CTUs behind it (hevc_ctu_pipe.h).
#pragma once

#include "hevcd.h"

#include <atomic>
#include <cstdint>

struct HevcDecoder;
struct HevcMtState;

constexpr int32_t kHevcMtWorkers = 4;
// Largest picture the row jobs take, in CTBs; larger ones are decoded in the
// calling thread.
constexpr int32_t kHevcMtMaxRows = 70;
constexpr int32_t kHevcMtMaxColumns = 120;
// Narrower pictures leave a row too little to do beside the row above.
constexpr int32_t kHevcMtMinColumns = 4;

// Test seam: the workers of decoders created from now on (1 to
// kHevcMtWorkers; kHevcMtWorkers unless a test changes it).
extern std::atomic<int32_t> g_iHevcMtWorkers;
// Smallest picture, in luma samples, whose segments the workers take in
// stages (hevc_ctu_pipe.h): below it the stages cost more than they gain
// (on 4 cores, 416x240 lost 5 to 8 %, 640x360 broke even, 1280x720 gained
// 17 %), and its segments are decoded in the calling thread.
constexpr int32_t kHevcStageMinSamples = 1280 * 720 / 2;
// Test seam: the kHevcStageMinSamples of decoders created from now on.
extern std::atomic<int32_t> g_iHevcStageMinSamples;
// Test seam: bytes added to where each row or tile after a segment's first
// starts (0 unless a test moves them off their entry points).
extern std::atomic<int32_t> g_iHevcMtRowStartShift;

// How a slice segment was decoded (counted per decoder, for tests).
enum HevcMtWay : int32_t {
    kHevcMtRowsWavefront, // wavefront rows from their entry points, taken by the workers
    kHevcMtTiles, // tiles from their entry points, taken by the workers
    kHevcMtCallerNoWavefront, // neither wavefront rows nor tiles: the calling thread
    kHevcMtCallerTiles, // tiles with wavefront rows, or one tile: the calling thread
    kHevcMtCallerFewRows, // one row, no entry points, or a narrow picture: the calling thread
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

// Slice segments decoded each way, rows and tiles the workers took, and
// rows whose early work was put back, since creation.
int32_t HevcMtWayCount(const HevcDecoder *dec, HevcMtWay way);
int32_t HevcMtJobCount(const HevcDecoder *dec);
int32_t HevcMtRestoredRows(const HevcDecoder *dec);
// Segments the calling thread parsed while the workers reconstructed and
// filtered behind it.
int32_t HevcMtStagedSegments(const HevcDecoder *dec);
