#include "hevcdec/hevc_mt.h"

#include "hevcdec/hevc_alloc.h"
#include "hevcdec/hevc_cabac.h"
#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_ctu_pipe.h"
#include "hevcdec/hevc_deblock.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_motion.h"
#include "hevcdec/hevc_row_backup.h"
#include "hevcdec/hevc_row_sync.h"
#include "hevcdec/hevc_thread_pool.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <iterator>
#include <cstring>
#include <new>

std::atomic<int32_t> g_iHevcMtWorkers{kHevcMtWorkers};
std::atomic<int32_t> g_iHevcMtRowStartShift{0};
std::atomic<int32_t> g_iHevcStageMinSamples{kHevcStageMinSamples};

namespace {

// Removed-byte positions kept per NAL unit; a unit with more goes to the
// calling thread (its entry points cannot be placed).
constexpr int32_t kEscapesKept = 16384;

// A row's verdict, once its parsing is over and the row above has its own.
enum RowVerdict : int32_t {
    kVerdictPending,
    kVerdictComplete, // decoded as single-thread mode would, to its last CTU
    kVerdictStopped, // decoded as single-thread mode would, up to an error or the segment's end
    kVerdictVoid, // single-thread mode never decodes it this way: put back
};

// One worker: a copy of the decoder record for its jobs (made once per slice
// segment), with its own arithmetic decoder, filter strengths, prediction
// scratch, the CTU record it decodes into, and what the filters need of
// each CTU of its row, kept from parsing to filtering.
struct HevcWorker {
    HevcMtState *pMt;
    HevcDecoder *pCtx;
    HevcCtuState *pstRun; // one record, zeroed when first used
    bool bRunZeroed;
    // Per column of the row: the head of its CTU's record, its deblocking
    // blocks (kHevcDeblockBlocksPerCtu apart) and their count. Only these
    // stay from parsing to filtering: whole records (43 KB each) for a row
    // went through the caches and made a row's work a third slower.
    uint8_t *pucHeads;
    HevcDeblockBlock *pstBlocks;
    int32_t *piBlockCount;
    HevcCabacState stCabac;
    HevcFilterState stFilter;
    HevcInterState stInter;
    HevcPredScratch stScratch;
    // What the worker's last row overwrote; kept while that row may have to
    // be put back (a later job of the worker then finds the work stopped
    // before its own row and leaves it alone).
    HevcRowBackup stBackup;
    HevcRowBackup stTileBackup; // the same for a tile (made at the first tile job)
    int32_t iCopiedFor; // the segment pCtx was copied for
    bool bBusy; // a job is outstanding (calling thread only)
    int32_t iRow; // of the job
};

// A CTB row of the segment, or a tile. The progress counters are shared;
// the rest is written by the job before it raises `parsed` to kDone (the
// end of its parsing) and read after that.
struct HevcMtRow {
    HevcProgress parsed; // columns parsed and reconstructed
    HevcProgress filtered; // columns filtered
    HevcProgress verdict; // RowVerdict
    HevcCabacState stEnd; // the arithmetic decoder after the row's last CTU
    const uint8_t *pEndPos; // where a row after it would start
    int32_t iLastParsedTs;
    int32_t iEndTs; // behind the last CTU parsed whole
    HEVCD_ERROR iError;
    bool bComplete; // its last CTU parsed, the segment going on
    bool bWppSaved; // stWpp holds the contexts after its second CTU
    const HevcRowBackup *pBackup; // what it overwrote, null when nothing
    HevcWppStore stWpp;
    HevcLogQueue stLog;
};

} // namespace

struct HevcMtState {
    explicit HevcMtState(int32_t workers) : stPool(workers), nWorkers(workers) {}

    HevcThreadPool stPool;
    int32_t nWorkers;
    HevcWorker *apWorkers[kHevcMtWorkers] = {};
    // Per worker its record (its run and backup are the tracker's); escapes;
    // per worker its tile backup; the tile records.
    void *apBlocks[4 * kHevcMtWorkers + 4] = {};
    int32_t iRunCapacity = 0;
    int32_t iSegment = 0; // segments given to row jobs so far
    int32_t aiWays[kHevcMtWays] = {};
    int32_t iJobs = 0;
    int32_t iRestored = 0;
    int32_t iPiped = 0;
    int64_t iStageMinSamples = 0;
    HevcCtuPipe stPipe;
    // The segment being decoded: where it starts, the state of the decoder
    // there, and where each row's substream begins.
    int32_t iFirstRow = 0, iRows = 0, iStartCol = 0, iWidth = 0;
    HevcCabacState stSegCabac{};
    HevcWppStore stSegWpp{};
    int32_t iSegLastParsedTs = -1;
    const uint8_t *apRowStart[kHevcMtMaxRows] = {}; // of row i, or of tile unit i
    // Tiles: the segment's first CTU and the start of each tile after it, in
    // tile scan (aiUnitTs[iUnits] is where the last one ends); and what the
    // calling thread filters with, per CTU by tile-scan address: the head of
    // its record and its blocks.
    int32_t iUnits = 0;
    int32_t aiUnitTs[kHevcMtMaxRows] = {};
    uint8_t *pucHeads = nullptr;
    HevcDeblockBlock *pstBlocks = nullptr;
    int32_t *piBlockCount = nullptr;
    int32_t iBlocksPerCtu = 0;
    bool bTileRecordsTried = false;
    std::atomic<int32_t> iStopRow{INT32_MAX}; // rows after it need not go on
    // The units the workers take in order: the next one and the end, and
    // what each unit's work is (a row's or a tile's).
    std::atomic<int32_t> iNextUnit{0};
    int32_t iEndUnit = 0;
    HevcJobBody pfnUnit = nullptr;
    HevcMtRow astRows[kHevcMtMaxRows];
};

namespace {

void FreeState(HevcDecoder *dec, HevcMtState *mt)
{
    void *blocks[std::size(mt->apBlocks)];
    std::copy(std::begin(mt->apBlocks), std::end(mt->apBlocks), blocks);
    mt->stPool.Stop(); // joins the threads before their jobs' records go
    for (HevcWorker *w : mt->apWorkers)
        if (w)
            w->~HevcWorker();
    mt->~HevcMtState();
    for (void *b : blocks)
        if (b)
            HevcAlignedFree(dec->FreeFxn, dec->pUserData, b);
    HevcAlignedFree(dec->FreeFxn, dec->pUserData, mt);
}

void *Block(HevcDecoder *dec, size_t size)
{
    // Zeroed by the allocator.
    return HevcAlignedAlloc(dec->MallocFxn, dec->pUserData, size, kHevcBlockAlign);
}

// Not zeroed: for what is written before it is read (backups, the records
// kept for the filters, escape positions), so that only the pages a stream
// uses are touched; the whole-picture backups alone are megabytes a worker.
void *RawBlock(HevcDecoder *dec, size_t size)
{
    return HevcAlignedAllocRaw(dec->MallocFxn, dec->pUserData, size, kHevcBlockAlign);
}

// Head bytes of a CTU record kept for the filters.
constexpr size_t kHeadBytes = offsetof(HevcCtuState, aCoeffY);

// A worker's record and what it keeps of a row for the filters, in one block.
size_t RunBytes(int32_t columns)
{
    const size_t kept = kHeadBytes + kHevcDeblockBlocksPerCtu * sizeof(HevcDeblockBlock) + sizeof(int32_t);
    return sizeof(HevcCtuState) + size_t(columns) * kept;
}

void PlaceRun(HevcWorker *w, void *run, int32_t columns)
{
    auto *bytes = static_cast<uint8_t *>(run);
    w->pstRun = static_cast<HevcCtuState *>(run);
    w->pucHeads = bytes + sizeof(HevcCtuState);
    w->pstBlocks = reinterpret_cast<HevcDeblockBlock *>(w->pucHeads + size_t(columns) * kHeadBytes);
    w->piBlockCount = reinterpret_cast<int32_t *>(w->pstBlocks + size_t(columns) * kHevcDeblockBlocksPerCtu);
}

bool AllocWorkers(HevcDecoder *dec, HevcMtState *mt)
{
    // A run is at most one CTB row of the widest picture, in CTBs of 16.
    mt->iRunCapacity = std::min(kHevcMtMaxColumns, dec->iMaxWidth / 16); // a multiple of 64
    for (int32_t i = 0; i < mt->nWorkers; ++i) {
        // The worker record and the decoder copy share one block.
        const size_t head = (sizeof(HevcWorker) + kHevcBlockAlign - 1) & ~(kHevcBlockAlign - 1);
        void *block = Block(dec, head + sizeof(HevcDecoder));
        mt->apBlocks[2 * i] = block;
        // The run and the backup are the decoder's work areas, given back
        // with its other blocks: the record zeroed as a job first uses it
        // (RunRecord), the rest written before it is read. Neither is
        // touched before a stream has wavefront rows or tiles.
        void *run = HevcTrackedAllocRaw(&dec->stAllocTracker, RunBytes(mt->iRunCapacity));
        void *backup = HevcTrackedAllocRaw(&dec->stAllocTracker, HevcRowBackupBytes(dec));
        if (!block || !run || !backup)
            return false;
        auto *w = new (block) HevcWorker{};
        w->pMt = mt;
        w->pCtx = reinterpret_cast<HevcDecoder *>(static_cast<uint8_t *>(block) + head);
        PlaceRun(w, run, mt->iRunCapacity);
        w->stBackup = {static_cast<uint8_t *>(backup), HevcRowBackupBytes(dec), {}, false};
        w->iCopiedFor = -1;
        mt->apWorkers[i] = w;
    }
    void *escapes = RawBlock(dec, kEscapesKept * sizeof(int32_t));
    mt->apBlocks[3 * kHevcMtWorkers] = escapes;
    if (!escapes)
        return false;
    dec->stEscapes = {static_cast<int32_t *>(escapes), kEscapesKept, 0};
    // Zeroed at the first segment decoded in stages.
    mt->stPipe.pstSlots = static_cast<HevcCtuState *>(HevcTrackedAllocRaw(&dec->stAllocTracker, HevcPipeBytes()));
    return mt->stPipe.pstSlots != nullptr;
}

// What tile jobs need beyond the row jobs, made at the first segment of
// tiles (most streams have none): false when it cannot be had.
bool EnsureTileRecords(HevcDecoder *dec, HevcMtState *mt)
{
    if (mt->pucHeads || mt->bTileRecordsTried)
        return mt->pucHeads != nullptr;
    mt->bTileRecordsTried = true;
    const size_t backup = HevcPictureBackupBytes(dec);
    bool ok = true;
    for (int32_t i = 0; i < mt->nWorkers; ++i) {
        void *block = RawBlock(dec, backup);
        mt->apBlocks[3 * kHevcMtWorkers + 1 + i] = block;
        mt->apWorkers[i]->stTileBackup = {static_cast<uint8_t *>(block), block ? backup : 0, {}, false};
        ok = ok && block;
    }
    const size_t ctbs = HevcMapSizesOf(dec).ctbs;
    // Per CTB of n, (n / 8)^2 + (n / 4)^2 blocks at most: 5 / 64 of its area.
    const size_t blocks = size_t(dec->iMaxWidth) * size_t(dec->iMaxHeight) * 5 / 64;
    void *heads = RawBlock(dec, ctbs * kHeadBytes);
    void *list = RawBlock(dec, blocks * sizeof(HevcDeblockBlock));
    void *counts = RawBlock(dec, ctbs * sizeof(int32_t));
    mt->apBlocks[4 * kHevcMtWorkers + 1] = heads;
    mt->apBlocks[4 * kHevcMtWorkers + 2] = list;
    mt->apBlocks[4 * kHevcMtWorkers + 3] = counts;
    if (!ok || !heads || !list || !counts)
        return false;
    mt->pucHeads = static_cast<uint8_t *>(heads);
    mt->pstBlocks = static_cast<HevcDeblockBlock *>(list);
    mt->piBlockCount = static_cast<int32_t *>(counts);
    return true;
}

// The worker's decoder copy: the record as it stands after the segment's
// header, with the worker's own per-thread state.
void PrepareContext(const HevcDecoder *dec, HevcWorker *w)
{
    if (w->iCopiedFor == w->pMt->iSegment)
        return;
    w->iCopiedFor = w->pMt->iSegment;
    HevcDecoder *ctx = w->pCtx;
    memcpy(static_cast<void *>(ctx), dec, sizeof(HevcDecoder));
    ctx->pstCabac = &w->stCabac;
    ctx->pstCtu = w->pstRun;
    w->stFilter = *dec->pstFilter;
    ctx->pstFilter = &w->stFilter;
    w->stInter = *dec->pstInter;
    w->stInter.pstScratch = &w->stScratch;
    ctx->pstInter = &w->stInter;
    ctx->bTileJobs = w->pMt->iUnits > 0;
    ctx->iTileJobsFromTs = w->pMt->aiUnitTs[0];
}

void StopAfter(HevcMtState *mt, int32_t row)
{
    int32_t cur = mt->iStopRow.load();
    while (row < cur && !mt->iStopRow.compare_exchange_weak(cur, row)) {
    }
}

// Parses and reconstructs the row's CTUs two CTUs behind the row above;
// false when an earlier row stopped the work.
// The worker's record, zeroed on its first use.
HevcCtuState *RunRecord(HevcWorker *w)
{
    if (!w->bRunZeroed) {
        memset(static_cast<void *>(w->pstRun), 0, sizeof(HevcCtuState));
        w->bRunZeroed = true;
    }
    return w->pstRun;
}

bool ParseRow(HevcWorker *w, HevcMtRow &row, HevcMtRow *above)
{
    HevcMtState *mt = w->pMt;
    HevcDecoder *ctx = w->pCtx;
    const int32_t i = w->iRow, width = mt->iWidth;
    const bool first = i == mt->iFirstRow;
    const int32_t startCol = first ? mt->iStartCol : 0;
    *ctx->pstCabac = mt->stSegCabac;
    ctx->stMaps.iLastParsedTs = first ? mt->iSegLastParsedTs : i * width - 1;
    HevcCtuState *ctu = RunRecord(w);
    int32_t ts = i * width + startCol;
    for (int32_t x = startCol; x < width; ++x, ++ts) {
        if (mt->iStopRow.load(std::memory_order_relaxed) < i)
            return false;
        if (above)
            above->parsed.WaitAtLeast(std::min(x + 2, width));
        // The row's first CTU takes its contexts from the latest save before
        // it in decoding order: the row above's, when that row made one here.
        ctx->pstWpp = x > 0 ? &row.stWpp : above && above->bWppSaved ? &above->stWpp : &mt->stSegWpp;
        row.iError = HevcDecodeCtu(ctx, ctu, ts, x == 0 && !first ? mt->apRowStart[i] : nullptr);
        if (row.iError)
            break;
        memcpy(w->pucHeads + size_t(x) * kHeadBytes, static_cast<const void *>(ctu), kHeadBytes);
        w->piBlockCount[x] = HevcDeblockBlocks(ctu, w->pstBlocks + size_t(x) * kHevcDeblockBlocksPerCtu);
        if (x == 1)
            row.bWppSaved = true; // before the row below can look
        row.iEndTs = ts + 1;
        if (ctu->end_of_slice_segment_flag)
            break;
        row.parsed.Set(x + 1);
        row.bComplete = x == width - 1;
    }
    return true;
}

// The row's verdict: the first row of the segment starts where single-
// thread mode starts it; a later one only when the row above went to its
// end and stopped where this row's entry point is.
RowVerdict Judge(const HevcMtState *mt, const HevcMtRow &row, const HevcMtRow *above, bool ran, int32_t i)
{
    if (!ran)
        return kVerdictVoid;
    if (above && (above->verdict.Get() != kVerdictComplete || above->pEndPos != mt->apRowStart[i]))
        return kVerdictVoid;
    return row.bComplete ? kVerdictComplete : kVerdictStopped;
}

using ParseFn = bool (*)(HevcWorker *w, HevcMtRow &unit, HevcMtRow *before);

// What a row job and a tile job share: keeps what the unit (row or tile)
// may overwrite, parses it, and judges it once the unit before is judged.
RowVerdict ParseAndJudge(HevcWorker *w, HevcMtRow *before, HevcRowBackup *backup, HevcCtbRect area, ParseFn parse)
{
    HevcMtState *mt = w->pMt;
    HevcDecoder *ctx = w->pCtx;
    const int32_t i = w->iRow;
    HevcMtRow &unit = mt->astRows[i];
    ctx->pLogQueue = &unit.stLog;
    // A unit after one that already stopped is void: it writes nothing.
    bool early = mt->iStopRow.load() < i;
    if (!early && before) {
        early = !HevcRegionBackupSave(ctx, backup, area);
        unit.pBackup = backup;
    }
    const bool ran = !early && parse(w, unit, before);
    unit.stEnd = *ctx->pstCabac;
    unit.pEndPos = HevcCabacBytePos(ctx->pstCabac);
    unit.iLastParsedTs = ctx->stMaps.iLastParsedTs;
    if (!unit.bComplete)
        StopAfter(mt, i);
    unit.parsed.Set(HevcProgress::kDone);
    if (before)
        before->verdict.WaitAtLeast(kVerdictComplete);
    const RowVerdict verdict = Judge(mt, unit, before, ran, i);
    if (verdict != kVerdictComplete)
        StopAfter(mt, i);
    unit.verdict.Set(verdict);
    return verdict;
}

int32_t RowJob(void *arg)
{
    auto *w = static_cast<HevcWorker *>(arg);
    HevcMtState *mt = w->pMt;
    HevcDecoder *ctx = w->pCtx;
    const int32_t i = w->iRow;
    HevcMtRow &row = mt->astRows[i];
    HevcMtRow *above = i > mt->iFirstRow ? &mt->astRows[i - 1] : nullptr;
    const RowVerdict verdict = ParseAndJudge(w, above, &w->stBackup, HevcCtbRow(ctx, i), &ParseRow);
    if (verdict != kVerdictVoid) {
        // Every CTU parsed whole gets its filter step, as in single-thread
        // mode, even when a later one failed.
        const int32_t width = mt->iWidth, startCol = i == mt->iFirstRow ? mt->iStartCol : 0;
        for (int32_t x = startCol; x < row.iEndTs - i * width; ++x) {
            if (above)
                above->filtered.WaitAtLeast(std::min(x + 2, width));
            memcpy(static_cast<void *>(w->pstRun), w->pucHeads + size_t(x) * kHeadBytes, kHeadBytes);
            HevcFilterCtuBlocks(ctx, w->pstRun, w->pstBlocks + size_t(x) * kHevcDeblockBlocksPerCtu,
                                w->piBlockCount[x]);
            row.filtered.Set(x + 1);
        }
    }
    row.filtered.Set(HevcProgress::kDone);
    return HEVCD_OK;
}

void WaitFor(HevcMtState *mt, HevcWorker *w)
{
    if (w->bBusy)
        mt->stPool.Wait(w);
    w->bBusy = false;
}

void WaitAll(HevcMtState *mt)
{
    for (int32_t k = 0; k < mt->nWorkers; ++k)
        WaitFor(mt, mt->apWorkers[k]);
}

// Where each unit (CTB row or tile) after the first begins, from the
// header's entry points, into starts[1 ..]; the units that can start apart
// from the one before (at least the first).
int32_t PlaceEntries(const HevcDecoder *dec, const uint8_t **starts, int32_t units)
{
    const HevcSliceHeader &sh = dec->stSliceHeader;
    const HevcBitReader &r = dec->stBitReader;
    units = std::min({units, sh.num_entry_point_offsets + 1, kHevcMaxEntryPoints + 1});
    int64_t escaped = HevcEscapedOffset(dec->stEscapes, HevcSliceDataOffset(&r));
    if (escaped < 0)
        return 1;
    for (int32_t k = 1; k < units; ++k) {
        escaped += sh.aEntryPointOffset[k - 1];
        const int32_t at = HevcUnescapedOffset(dec->stEscapes, escaped);
        const int32_t shifted = at < 0 ? at : std::clamp(at + g_iHevcMtRowStartShift.load(), 0, r.iSize);
        if (shifted < 0 || at > r.iSize)
            return k;
        starts[k] = r.pData + shifted;
    }
    return units;
}

int32_t PlaceRows(HevcDecoder *dec, int32_t firstRow)
{
    return PlaceEntries(dec, dec->pstMt->apRowStart + firstRow, dec->stPicGeom.iPicHeightInCtbsY - firstRow);
}

// The tiles from the one that holds firstTs on that start apart: where each
// begins in the data and in tile scan, and where the last ends.
int32_t PlaceTiles(HevcDecoder *dec, int32_t firstTs)
{
    HevcMtState *mt = dec->pstMt;
    const HevcPps *pps = dec->pCurPPS;
    const HevcTileTables *t = pps->pstTiles;
    const int32_t cols = int32_t(pps->num_tile_columns), tiles = cols * int32_t(pps->num_tile_rows);
    const int32_t first = t->piTileId[firstTs];
    const int32_t units = PlaceEntries(dec, mt->apRowStart, std::min(tiles - first, kHevcMtMaxRows - 1));
    mt->aiUnitTs[0] = firstTs;
    int32_t ts = 0;
    for (int32_t i = 0; i < first + units; ++i) {
        const int32_t c = i % cols, r = i / cols;
        ts += (t->aColBd[c + 1] - t->aColBd[c]) * (t->aRowBd[r + 1] - t->aRowBd[r]);
        if (i >= first)
            mt->aiUnitTs[i + 1 - first] = ts;
    }
    return units;
}

HevcCtbRect TileRect(const HevcDecoder *dec, int32_t ts)
{
    const HevcPps *pps = dec->pCurPPS;
    const HevcTileTables *t = pps->pstTiles;
    const int32_t tile = t->piTileId[ts], cols = int32_t(pps->num_tile_columns);
    const int32_t c = tile % cols, r = tile / cols;
    return {t->aColBd[c], t->aRowBd[r], t->aColBd[c + 1], t->aRowBd[r + 1]};
}

// Parses and reconstructs the CTUs of the job's tile, keeping the head and
// the blocks of each for the filters; false when an earlier unit stopped
// the work.
bool ParseTile(HevcWorker *w, HevcMtRow &unit, HevcMtRow *)
{
    HevcMtState *mt = w->pMt;
    HevcDecoder *ctx = w->pCtx;
    const int32_t k = w->iRow;
    const int32_t start = mt->aiUnitTs[k], end = mt->aiUnitTs[k + 1];
    *ctx->pstCabac = mt->stSegCabac;
    ctx->stMaps.iLastParsedTs = k == 0 ? mt->iSegLastParsedTs : start - 1;
    HevcCtuState *ctu = RunRecord(w);
    for (int32_t ts = start; ts < end; ++ts) {
        if (mt->iStopRow.load(std::memory_order_relaxed) < k)
            return false;
        unit.iError = HevcDecodeCtu(ctx, ctu, ts, ts == start && k > 0 ? mt->apRowStart[k] : nullptr);
        if (unit.iError)
            break;
        memcpy(mt->pucHeads + size_t(ts) * kHeadBytes, static_cast<const void *>(ctu), kHeadBytes);
        mt->piBlockCount[ts] = HevcDeblockBlocks(ctu, mt->pstBlocks + size_t(ts) * size_t(mt->iBlocksPerCtu));
        unit.iEndTs = ts + 1;
        if (ctu->end_of_slice_segment_flag)
            break;
        unit.bComplete = ts == end - 1;
    }
    return true;
}

int32_t TileJob(void *arg)
{
    auto *w = static_cast<HevcWorker *>(arg);
    HevcMtState *mt = w->pMt;
    const int32_t k = w->iRow;
    ParseAndJudge(w, k > 0 ? &mt->astRows[k - 1] : nullptr, &w->stTileBackup, TileRect(w->pCtx, mt->aiUnitTs[k]),
                  &ParseTile);
    return HEVCD_OK;
}

void ResetUnit(HevcMtRow &row, int32_t done, int32_t endTs)
{
    row.parsed.Reset(done);
    row.filtered.Reset(done);
    row.verdict.Reset(kVerdictPending);
    row.pEndPos = nullptr;
    row.iLastParsedTs = -1;
    row.iEndTs = endTs;
    row.iError = HEVCD_OK;
    row.bComplete = row.bWppSaved = false;
    row.pBackup = nullptr;
    row.stLog.entries.clear();
}

// The state of the decoder where the segment's data starts, for the jobs.
void KeepSegmentStart(HevcDecoder *dec)
{
    HevcMtState *mt = dec->pstMt;
    mt->stSegCabac = *dec->pstCabac;
    // Units after the first start their decoders inside this segment's data.
    mt->stSegCabac.pEnd = dec->stBitReader.pData + dec->stBitReader.iSize;
    mt->stSegWpp = *dec->pstWpp;
    mt->iSegLastParsedTs = dec->stMaps.iLastParsedTs;
    ++mt->iSegment;
    mt->iStopRow.store(INT32_MAX);
}

// The next unit for a worker, in order, or -1: none is left, or an earlier
// one stopped the work. The units taken are always first .. iNextUnit - 1.
int32_t TakeUnit(HevcMtState *mt)
{
    int32_t i = mt->iNextUnit.load();
    do {
        if (i >= mt->iEndUnit || mt->iStopRow.load() < i)
            return -1;
    } while (!mt->iNextUnit.compare_exchange_weak(i, i + 1));
    return i;
}

// A worker's job: units one after another until none is left. A worker
// takes its next unit only once its last one is judged, so the backup of a
// unit that may have to be put back is never overwritten: either that unit
// agreed and needs none, or it stopped the work and the worker takes no
// unit after it that writes.
int32_t UnitsJob(void *arg)
{
    auto *w = static_cast<HevcWorker *>(arg);
    HevcMtState *mt = w->pMt;
    for (int32_t i = TakeUnit(mt); i >= 0; i = TakeUnit(mt)) {
        w->iRow = i;
        mt->pfnUnit(w);
    }
    return HEVCD_OK;
}

// Has the workers take the units first .. first + count - 1 until one
// stops the work, and waits for them; the units taken. The workers take
// the units themselves: a row that waited for the calling thread to hand
// it out started late, that thread having to be woken first.
int32_t GiveJobs(HevcDecoder *dec, HevcJobBody body, int32_t first, int32_t count)
{
    HevcMtState *mt = dec->pstMt;
    mt->pfnUnit = body;
    mt->iEndUnit = first + count;
    mt->iNextUnit.store(first);
    for (int32_t k = 0; k < std::min(count, mt->nWorkers); ++k) {
        HevcWorker *w = mt->apWorkers[k];
        PrepareContext(dec, w);
        w->bBusy = true;
        mt->stPool.Run(&UnitsJob, w);
    }
    // A job ends once no unit is left to take, so the others end within
    // about a unit: look out for them rather than sleep and be woken late.
    mt->stPool.WaitForFirst();
    mt->stPool.LookOutFor(size_t(std::min(count, mt->nWorkers)));
    WaitAll(mt);
    const int32_t given = mt->iNextUnit.load() - first;
    mt->iJobs += given;
    return given;
}

// Passes on the messages of the units single-thread mode decodes the same
// way, in order, and puts the others back; the last unit kept.
int32_t KeepAgreeing(HevcDecoder *dec, int32_t first, int32_t given)
{
    HevcMtState *mt = dec->pstMt;
    int32_t k = first;
    while (k < first + given - 1 && mt->astRows[k + 1].verdict.Get() != kVerdictVoid)
        ++k;
    for (int32_t i = first; i <= k; ++i)
        for (const auto &entry : mt->astRows[i].stLog.entries)
            entry(dec->LogFxn, dec->pUserData);
    for (int32_t i = k + 1; i < first + given; ++i)
        if (const HevcRowBackup *b = mt->astRows[i].pBackup) {
            HevcRegionBackupRestore(dec, b);
            ++mt->iRestored;
        }
    return k;
}

// The calling thread goes on where the last unit kept ended.
HEVCD_ERROR GoOnAfter(HevcDecoder *dec, const HevcMtRow &end)
{
    *dec->pstCabac = end.stEnd;
    dec->stMaps.iLastParsedTs = end.iLastParsedTs;
    if (!end.bComplete) {
        if (end.iError)
            return end.iError;
        if (end.iEndTs == dec->stPicGeom.iPicSizeInCtbsY)
            HevcCompletePicture(dec);
        return HEVCD_OK;
    }
    return HevcDecodeSliceDataFrom(dec, end.iEndTs);
}

// Hands out one job per row, waits for them, then keeps what single-thread
// mode would have done and puts the rest back; the calling thread goes on
// where the rows stopped agreeing with it.
HEVCD_ERROR DispatchRows(HevcDecoder *dec, int32_t firstTs)
{
    HevcMtState *mt = dec->pstMt;
    const int32_t first = mt->iFirstRow;
    mt->iUnits = 0;
    mt->iStartCol = firstTs % mt->iWidth;
    KeepSegmentStart(dec);
    for (int32_t i = first; i < first + mt->iRows; ++i) {
        const int32_t done = i == first ? mt->iStartCol : 0;
        ResetUnit(mt->astRows[i], done, i * mt->iWidth + done);
    }
    const int32_t k = KeepAgreeing(dec, first, GiveJobs(dec, &RowJob, first, mt->iRows));
    for (int32_t i = k; i >= first; --i)
        if (mt->astRows[i].bWppSaved) {
            *dec->pstWpp = mt->astRows[i].stWpp;
            break;
        }
    return GoOnAfter(dec, mt->astRows[k]);
}

// Tiles: the jobs parse and reconstruct, then the calling thread filters
// every CTU kept in decoding order and goes on.
HEVCD_ERROR DispatchTiles(HevcDecoder *dec, int32_t units)
{
    HevcMtState *mt = dec->pstMt;
    mt->iUnits = units;
    mt->iBlocksPerCtu = HevcDeblockBlocksFor(dec->pCurSPS->CtbLog2SizeY);
    KeepSegmentStart(dec);
    for (int32_t k = 0; k < units; ++k)
        ResetUnit(mt->astRows[k], 0, mt->aiUnitTs[k]);
    const int32_t k = KeepAgreeing(dec, 0, GiveJobs(dec, &TileJob, 0, units));
    HevcCtuState *ctu = dec->pstCtu;
    for (int32_t ts = mt->aiUnitTs[0]; ts < mt->astRows[k].iEndTs; ++ts) {
        memcpy(static_cast<void *>(ctu), mt->pucHeads + size_t(ts) * kHeadBytes, kHeadBytes);
        HevcFilterCtuBlocks(dec, ctu, mt->pstBlocks + size_t(ts) * size_t(mt->iBlocksPerCtu), mt->piBlockCount[ts]);
    }
    return GoOnAfter(dec, mt->astRows[k]);
}

int32_t BuildJob(void *arg)
{
    auto *w = static_cast<HevcWorker *>(arg);
    HevcPipeBuild(w->pCtx, &w->pMt->stPipe, w->pMt->nWorkers < 2);
    return HEVCD_OK;
}

int32_t FilterJob(void *arg)
{
    auto *w = static_cast<HevcWorker *>(arg);
    HevcPipeFilter(w->pCtx, &w->pMt->stPipe);
    return HEVCD_OK;
}

// A segment the calling thread parses alone: the workers reconstruct and
// filter its CTUs behind it, and are done before it returns.
HEVCD_ERROR DispatchStages(HevcDecoder *dec, int32_t firstTs)
{
    HevcMtState *mt = dec->pstMt;
    mt->iUnits = 0;
    ++mt->iSegment;
    ++mt->iPiped;
    HevcPipeStart(&mt->stPipe, firstTs);
    const HevcJobBody bodies[] = {&BuildJob, &FilterJob};
    for (int32_t k = 0; k < std::min(mt->nWorkers, 2); ++k) {
        HevcWorker *w = mt->apWorkers[k];
        PrepareContext(dec, w);
        w->bBusy = true;
        mt->stPool.Run(bodies[k], w);
    }
    const HEVCD_ERROR err = HevcPipeParse(dec, &mt->stPipe);
    // The stages end a CTU or two after the parsing: a sleeper would be
    // woken far later than that on a virtual machine.
    mt->stPipe.filtered.WaitAtLeast(HevcProgress::kDone);
    mt->stPool.LookOutFor(size_t(std::min(mt->nWorkers, 2)));
    WaitAll(mt);
    if (!err && mt->stPipe.iEndTs == dec->stPicGeom.iPicSizeInCtbsY)
        HevcCompletePicture(dec);
    return err;
}

HevcMtWay WayOf(HevcDecoder *dec, int32_t firstTs, int32_t *units)
{
    const HevcPicGeometry &g = dec->stPicGeom;
    const HevcPps *pps = dec->pCurPPS;
    if (g.iPicHeightInCtbsY > kHevcMtMaxRows || g.iPicWidthInCtbsY > dec->pstMt->iRunCapacity)
        return kHevcMtCallerTooLarge;
    if (pps->tiles_enabled_flag) {
        if (pps->entropy_coding_sync_enabled_flag)
            return kHevcMtCallerTiles;
        *units = PlaceTiles(dec, firstTs);
        return *units < 2 || !EnsureTileRecords(dec, dec->pstMt) ? kHevcMtCallerTiles : kHevcMtTiles;
    }
    if (!pps->entropy_coding_sync_enabled_flag)
        return kHevcMtCallerNoWavefront;
    if (g.iPicWidthInCtbsY < kHevcMtMinColumns)
        return kHevcMtCallerFewRows;
    *units = PlaceRows(dec, firstTs / g.iPicWidthInCtbsY);
    return *units < 2 ? kHevcMtCallerFewRows : kHevcMtRowsWavefront;
}

} // namespace

HEVCD_ERROR HevcMtCreate(HevcDecoder *dec)
{
    void *block = HevcAlignedAlloc(dec->MallocFxn, dec->pUserData, sizeof(HevcMtState), kHevcRecordAlign);
    if (!block)
        return HEVCD_ERR_THREAD_START;
    const int32_t workers = std::clamp(g_iHevcMtWorkers.load(), 1, kHevcMtWorkers);
    auto *mt = new (block) HevcMtState(workers);
    mt->iStageMinSamples = g_iHevcStageMinSamples.load();
    if (!AllocWorkers(dec, mt) || !mt->stPool.Start()) {
        dec->stEscapes = {};
        FreeState(dec, mt);
        return HEVCD_ERR_THREAD_START;
    }
    dec->pstMt = mt;
    return HEVCD_OK;
}

void HevcMtDestroy(HevcDecoder *dec)
{
    if (HevcMtState *mt = dec->pstMt)
        FreeState(dec, mt);
    dec->pstMt = nullptr;
    dec->stEscapes = {};
}

int32_t HevcMtRunningWorkers(const HevcDecoder *dec)
{
    return dec->pstMt ? dec->pstMt->stPool.Running() : 0;
}

HEVCD_ERROR HevcDecodeSliceDataMt(HevcDecoder *dec)
{
    HevcMtState *mt = dec->pstMt;
    int32_t ts;
    if (HEVCD_ERROR err = HevcSliceDataStart(dec, &ts))
        return err;
    int32_t rows = 1;
    const HevcMtWay way = WayOf(dec, ts, &rows);
    ++mt->aiWays[way];
    if (way == kHevcMtTiles)
        return DispatchTiles(dec, rows);
    if (way != kHevcMtRowsWavefront) {
        const HevcPicGeometry &g = dec->stPicGeom;
        if (int64_t(g.iPicWidth) * g.iPicHeight < mt->iStageMinSamples)
            return HevcDecodeSliceDataFrom(dec, ts);
        return DispatchStages(dec, ts);
    }
    mt->iFirstRow = ts / dec->stPicGeom.iPicWidthInCtbsY;
    mt->iRows = rows;
    mt->iWidth = dec->stPicGeom.iPicWidthInCtbsY;
    return DispatchRows(dec, ts);
}

int32_t HevcMtWayCount(const HevcDecoder *dec, HevcMtWay way)
{
    return dec->pstMt ? dec->pstMt->aiWays[way] : 0;
}

int32_t HevcMtJobCount(const HevcDecoder *dec)
{
    return dec->pstMt ? dec->pstMt->iJobs : 0;
}

int32_t HevcMtRestoredRows(const HevcDecoder *dec)
{
    return dec->pstMt ? dec->pstMt->iRestored : 0;
}

int32_t HevcMtStagedSegments(const HevcDecoder *dec)
{
    return dec->pstMt ? dec->pstMt->iPiped : 0;
}
