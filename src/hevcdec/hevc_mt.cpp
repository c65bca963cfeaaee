#include "hevcdec/hevc_mt.h"

#include "hevcdec/hevc_alloc.h"
#include "hevcdec/hevc_cabac.h"
#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_deblock.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_motion.h"
#include "hevcdec/hevc_row_backup.h"
#include "hevcdec/hevc_row_sync.h"
#include "hevcdec/hevc_thread_pool.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <cstring>
#include <new>

std::atomic<int32_t> g_iHevcMtWorkers{kHevcMtWorkers};
std::atomic<int32_t> g_iHevcMtRowStartShift{0};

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
// scratch and the CTU records of one row, kept from parsing to filtering.
struct HevcWorker {
    HevcMtState *pMt;
    HevcDecoder *pCtx;
    HevcCtuState *pstRun; // iRunCapacity records
    HevcCabacState stCabac;
    HevcFilterState stFilter;
    HevcInterState stInter;
    HevcPredScratch stScratch;
    // What the worker's last row overwrote; kept while that row may have to
    // be put back (a later job of the worker then finds the work stopped
    // before its own row and leaves it alone).
    HevcRowBackup stBackup;
    int32_t iCopiedFor; // the segment pCtx was copied for
    bool bBusy; // a job is outstanding (calling thread only)
    int32_t iRow; // of the job
};

// A CTB row of the segment. The progress counters are shared; the rest is
// written by the row's job before it raises `parsed` to kDone (the end of
// its parsing) and read after that.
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
    void *apBlocks[3 * kHevcMtWorkers + 1] = {}; // per worker its record, run and backup; escapes
    int32_t iRunCapacity = 0;
    int32_t iNextWorker = 0; // round-robin
    int32_t iSegment = 0; // segments given to row jobs so far
    int32_t aiWays[kHevcMtWays] = {};
    int32_t iJobs = 0;
    int32_t iRestored = 0;
    // The segment being decoded: where it starts, the state of the decoder
    // there, and where each row's substream begins.
    int32_t iFirstRow = 0, iRows = 0, iStartCol = 0, iWidth = 0;
    HevcCabacState stSegCabac{};
    HevcWppStore stSegWpp{};
    int32_t iSegLastParsedTs = -1;
    const uint8_t *apRowStart[kHevcMtMaxRows] = {};
    std::atomic<int32_t> iStopRow{INT32_MAX}; // rows after it need not go on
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

bool AllocWorkers(HevcDecoder *dec, HevcMtState *mt)
{
    // A run is at most one CTB row of the widest picture, in CTBs of 16.
    mt->iRunCapacity = std::min(kHevcMtMaxColumns, dec->iMaxWidth / 16); // a multiple of 64
    for (int32_t i = 0; i < mt->nWorkers; ++i) {
        // The worker record and the decoder copy share one block.
        const size_t head = (sizeof(HevcWorker) + kHevcBlockAlign - 1) & ~(kHevcBlockAlign - 1);
        void *block = Block(dec, head + sizeof(HevcDecoder));
        mt->apBlocks[2 * i] = block;
        void *run = Block(dec, size_t(mt->iRunCapacity) * sizeof(HevcCtuState));
        mt->apBlocks[2 * i + 1] = run;
        void *backup = Block(dec, HevcRowBackupBytes(dec));
        mt->apBlocks[2 * kHevcMtWorkers + i] = backup;
        if (!block || !run || !backup)
            return false;
        auto *w = new (block) HevcWorker{};
        w->pMt = mt;
        w->pCtx = reinterpret_cast<HevcDecoder *>(static_cast<uint8_t *>(block) + head);
        w->pstRun = static_cast<HevcCtuState *>(run);
        w->stBackup = {static_cast<uint8_t *>(backup), HevcRowBackupBytes(dec), -1, 0};
        w->iCopiedFor = -1;
        mt->apWorkers[i] = w;
    }
    void *escapes = Block(dec, kEscapesKept * sizeof(int32_t));
    mt->apBlocks[3 * kHevcMtWorkers] = escapes;
    if (!escapes)
        return false;
    dec->stEscapes = {static_cast<int32_t *>(escapes), kEscapesKept, 0};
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
}

void StopAfter(HevcMtState *mt, int32_t row)
{
    int32_t cur = mt->iStopRow.load();
    while (row < cur && !mt->iStopRow.compare_exchange_weak(cur, row)) {
    }
}

// Parses and reconstructs the row's CTUs two CTUs behind the row above;
// false when an earlier row stopped the work.
bool ParseRow(HevcWorker *w, HevcMtRow &row, HevcMtRow *above)
{
    HevcMtState *mt = w->pMt;
    HevcDecoder *ctx = w->pCtx;
    const int32_t i = w->iRow, width = mt->iWidth;
    const bool first = i == mt->iFirstRow;
    const int32_t startCol = first ? mt->iStartCol : 0;
    *ctx->pstCabac = mt->stSegCabac;
    ctx->stMaps.iLastParsedTs = first ? mt->iSegLastParsedTs : i * width - 1;
    int32_t ts = i * width + startCol;
    for (int32_t x = startCol; x < width; ++x, ++ts) {
        if (mt->iStopRow.load(std::memory_order_relaxed) < i)
            return false;
        if (above)
            above->parsed.WaitAtLeast(std::min(x + 2, width));
        // The row's first CTU takes its contexts from the latest save before
        // it in decoding order: the row above's, when that row made one here.
        ctx->pstWpp = x > 0 ? &row.stWpp : above && above->bWppSaved ? &above->stWpp : &mt->stSegWpp;
        HevcCtuState *ctu = &w->pstRun[x - startCol];
        row.iError = HevcDecodeCtu(ctx, ctu, ts, x == 0 && !first ? mt->apRowStart[i] : nullptr);
        if (row.iError)
            break;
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

int32_t RowJob(void *arg)
{
    auto *w = static_cast<HevcWorker *>(arg);
    HevcMtState *mt = w->pMt;
    HevcDecoder *ctx = w->pCtx;
    const int32_t i = w->iRow;
    HevcMtRow &row = mt->astRows[i];
    HevcMtRow *above = i > mt->iFirstRow ? &mt->astRows[i - 1] : nullptr;
    ctx->pLogQueue = &row.stLog;
    // A row after one that already stopped is void: it writes nothing.
    const bool early = mt->iStopRow.load() < i;
    if (!early && above) {
        HevcRowBackupSave(ctx, &w->stBackup, i);
        row.pBackup = &w->stBackup;
    }
    const bool ran = !early && ParseRow(w, row, above);
    row.stEnd = *ctx->pstCabac;
    row.pEndPos = HevcCabacBytePos(ctx->pstCabac);
    row.iLastParsedTs = ctx->stMaps.iLastParsedTs;
    if (!row.bComplete)
        StopAfter(mt, i);
    row.parsed.Set(HevcProgress::kDone);
    if (above)
        above->verdict.WaitAtLeast(kVerdictComplete);
    const RowVerdict verdict = Judge(mt, row, above, ran, i);
    if (verdict != kVerdictComplete)
        StopAfter(mt, i);
    row.verdict.Set(verdict);
    if (verdict != kVerdictVoid) {
        // Every CTU parsed whole gets its filter step, as in single-thread
        // mode, even when a later one failed.
        const int32_t width = mt->iWidth, startCol = i == mt->iFirstRow ? mt->iStartCol : 0;
        for (int32_t x = startCol; x < row.iEndTs - i * width; ++x) {
            if (above)
                above->filtered.WaitAtLeast(std::min(x + 2, width));
            HevcFilterCtu(ctx, &w->pstRun[x - startCol]);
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

// Where each row after the first begins, from the header's entry points;
// the rows that can start apart from the row above (at least the first).
int32_t PlaceRows(HevcDecoder *dec, int32_t firstRow)
{
    HevcMtState *mt = dec->pstMt;
    const HevcSliceHeader &sh = dec->stSliceHeader;
    const HevcBitReader &r = dec->stBitReader;
    int32_t rows = std::min({sh.num_entry_point_offsets + 1, dec->stPicGeom.iPicHeightInCtbsY - firstRow,
                             kHevcMaxEntryPoints + 1});
    int64_t escaped = HevcEscapedOffset(dec->stEscapes, HevcSliceDataOffset(&r));
    if (escaped < 0)
        return 1;
    for (int32_t k = 1; k < rows; ++k) {
        escaped += sh.aEntryPointOffset[k - 1];
        const int32_t at = HevcUnescapedOffset(dec->stEscapes, escaped);
        const int32_t shifted = at < 0 ? at : std::clamp(at + g_iHevcMtRowStartShift.load(), 0, r.iSize);
        if (shifted < 0 || at > r.iSize)
            return k;
        mt->apRowStart[firstRow + k] = r.pData + shifted;
    }
    return rows;
}

void ResetRows(HevcMtState *mt)
{
    mt->iStopRow.store(INT32_MAX);
    for (int32_t i = mt->iFirstRow; i < mt->iFirstRow + mt->iRows; ++i) {
        HevcMtRow &row = mt->astRows[i];
        const int32_t done = i == mt->iFirstRow ? mt->iStartCol : 0;
        row.parsed.Reset(done);
        row.filtered.Reset(done);
        row.verdict.Reset(kVerdictPending);
        row.pEndPos = nullptr;
        row.iLastParsedTs = -1;
        row.iEndTs = i * mt->iWidth + done;
        row.iError = HEVCD_OK;
        row.bComplete = row.bWppSaved = false;
        row.pBackup = nullptr;
        row.stLog.entries.clear();
    }
}

// Hands out one job per row, waits for them, then keeps what single-thread
// mode would have done and puts the rest back; the calling thread goes on
// where the rows stopped agreeing with it.
HEVCD_ERROR DispatchRows(HevcDecoder *dec, int32_t firstTs)
{
    HevcMtState *mt = dec->pstMt;
    const int32_t first = mt->iFirstRow, last = first + mt->iRows - 1;
    mt->stSegCabac = *dec->pstCabac;
    // Rows after the first start their decoders inside this segment's data.
    mt->stSegCabac.pEnd = dec->stBitReader.pData + dec->stBitReader.iSize;
    mt->stSegWpp = *dec->pstWpp;
    mt->iSegLastParsedTs = dec->stMaps.iLastParsedTs;
    mt->iStartCol = firstTs % mt->iWidth;
    ++mt->iSegment;
    ResetRows(mt);
    int32_t given = 0;
    for (int32_t i = first; i <= last && mt->iStopRow.load() >= i; ++i, ++given) {
        HevcWorker *w = mt->apWorkers[mt->iNextWorker];
        mt->iNextWorker = (mt->iNextWorker + 1) % mt->nWorkers;
        WaitFor(mt, w);
        PrepareContext(dec, w);
        w->iRow = i;
        w->bBusy = true;
        ++mt->iJobs;
        mt->stPool.Run(&RowJob, w);
    }
    WaitAll(mt);
    // The rows single-thread mode decodes the same way, their messages in
    // order; then the others are put back.
    int32_t k = first;
    while (k < first + given - 1 && mt->astRows[k + 1].verdict.Get() != kVerdictVoid)
        ++k;
    for (int32_t i = first; i <= k; ++i)
        for (const auto &entry : mt->astRows[i].stLog.entries)
            entry(dec->LogFxn, dec->pUserData);
    for (int32_t i = k + 1; i < first + given; ++i)
        if (const HevcRowBackup *b = mt->astRows[i].pBackup) {
            HevcRowBackupRestore(dec, b);
            ++mt->iRestored;
        }
    const HevcMtRow &end = mt->astRows[k];
    *dec->pstCabac = end.stEnd;
    for (int32_t i = k; i >= first; --i)
        if (mt->astRows[i].bWppSaved) {
            *dec->pstWpp = mt->astRows[i].stWpp;
            break;
        }
    dec->stMaps.iLastParsedTs = end.iLastParsedTs;
    const int32_t size = dec->stPicGeom.iPicSizeInCtbsY;
    if (!end.bComplete) {
        if (end.iError)
            return end.iError;
        if (end.iEndTs == size)
            HevcCompletePicture(dec);
        return HEVCD_OK;
    }
    return HevcDecodeSliceDataFrom(dec, end.iEndTs);
}

HevcMtWay WayOf(const HevcDecoder *dec, int32_t firstTs, int32_t *rows)
{
    const HevcPicGeometry &g = dec->stPicGeom;
    const HevcPps *pps = dec->pCurPPS;
    if (g.iPicHeightInCtbsY > kHevcMtMaxRows || g.iPicWidthInCtbsY > dec->pstMt->iRunCapacity)
        return kHevcMtCallerTooLarge;
    if (pps->tiles_enabled_flag)
        return kHevcMtCallerTiles;
    if (!pps->entropy_coding_sync_enabled_flag)
        return kHevcMtCallerNoWavefront;
    if (g.iPicWidthInCtbsY < kHevcMtMinColumns)
        return kHevcMtCallerFewRows;
    *rows = PlaceRows(const_cast<HevcDecoder *>(dec), firstTs / g.iPicWidthInCtbsY);
    return *rows < 2 ? kHevcMtCallerFewRows : kHevcMtRowsWavefront;
}

} // namespace

HEVCD_ERROR HevcMtCreate(HevcDecoder *dec)
{
    void *block = HevcAlignedAlloc(dec->MallocFxn, dec->pUserData, sizeof(HevcMtState), kHevcRecordAlign);
    if (!block)
        return HEVCD_ERR_THREAD_START;
    const int32_t workers = std::clamp(g_iHevcMtWorkers.load(), 1, kHevcMtWorkers);
    auto *mt = new (block) HevcMtState(workers);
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
    if (way != kHevcMtRowsWavefront)
        return HevcDecodeSliceDataFrom(dec, ts);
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
