#include "hevcdec/hevc_mt.h"

#include "hevcdec/hevc_alloc.h"
#include "hevcdec/hevc_cabac.h"
#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_deblock.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_motion.h"
#include "hevcdec/hevc_row_sync.h"
#include "hevcdec/hevc_thread_pool.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// One worker: a copy of the decoder record for its jobs (made once per slice
// segment), with its own arithmetic decoder, filter strengths, prediction
// scratch and the CTU records of one run, kept from parsing to filtering.
struct HevcWorker {
    HevcMtState *pMt;
    HevcDecoder *pCtx;
    HevcCtuState *pstRun; // iRunCapacity records
    HevcCabacState stCabac;
    HevcWppStore stWpp;
    HevcFilterState stFilter;
    HevcInterState stInter;
    HevcPredScratch stScratch;
    int32_t iCopiedFor; // the segment pCtx was copied for
    bool bBusy; // a job is outstanding (calling thread only)
    // The job: its place in the parsing order and its run of CTUs in tile
    // scan, all in CTB row iRow, ending at column iRight (exclusive).
    int32_t iJob, iFirstTs, iEndTs, iRow, iRight;
    bool bWaitAbove; // the row above belongs to the same segment and tile
};

// What a job leaves for the next one when it passes the turn (written and
// read only by the job holding the turn, then by the calling thread after
// every job is joined).
struct HevcMtHandover {
    HevcCabacState stCabac;
    HevcWppStore stWpp;
    int32_t iLastParsedTs;
    int32_t iNextTs; // behind the last CTU parsed whole
    HEVCD_ERROR iError;
};

} // namespace

struct HevcMtState {
    HevcThreadPool stPool{kHevcMtWorkers};
    HevcRowSync stSync;
    HevcMtHandover stHandover{};
    HevcWorker *apWorkers[kHevcMtWorkers] = {};
    void *apBlocks[2 * kHevcMtWorkers] = {}; // worker records and their run blocks
    int32_t nWorkers = kHevcMtWorkers;
    int32_t iRunCapacity = 0;
    int32_t iNextWorker = 0; // round-robin
    int32_t iSegment = 0; // segments given to row jobs so far
    int32_t aiWays[kHevcMtWays] = {};
    int32_t iJobs = 0;
};

namespace {

void FreeState(HevcDecoder *dec, HevcMtState *mt)
{
    void *blocks[2 * kHevcMtWorkers];
    std::copy(mt->apBlocks, mt->apBlocks + 2 * kHevcMtWorkers, blocks);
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
    void *b = HevcAlignedAlloc(dec->MallocFxn, dec->pUserData, size, kHevcBlockAlign);
    if (b)
        memset(b, 0, size);
    return b;
}

bool AllocWorkers(HevcDecoder *dec, HevcMtState *mt)
{
    // A run is at most one CTB row of the widest picture, in CTBs of 16.
    mt->iRunCapacity = std::min(kHevcMtMaxColumns, dec->iMaxWidth / 16); // a multiple of 64
    for (int32_t i = 0; i < kHevcMtWorkers; ++i) {
        // The worker record and the decoder copy share one block.
        const size_t head = (sizeof(HevcWorker) + kHevcBlockAlign - 1) & ~(kHevcBlockAlign - 1);
        void *block = Block(dec, head + sizeof(HevcDecoder));
        mt->apBlocks[2 * i] = block;
        void *run = Block(dec, size_t(mt->iRunCapacity) * sizeof(HevcCtuState));
        mt->apBlocks[2 * i + 1] = run;
        if (!block || !run)
            return false;
        auto *w = new (block) HevcWorker{};
        w->pMt = mt;
        w->pCtx = reinterpret_cast<HevcDecoder *>(static_cast<uint8_t *>(block) + head);
        w->pstRun = static_cast<HevcCtuState *>(run);
        w->iCopiedFor = -1;
        mt->apWorkers[i] = w;
    }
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
    ctx->pstWpp = &w->stWpp;
    ctx->pstCtu = w->pstRun;
    w->stFilter = *dec->pstFilter;
    ctx->pstFilter = &w->stFilter;
    w->stInter = *dec->pstInter;
    w->stInter.pstScratch = &w->stScratch;
    ctx->pstInter = &w->stInter;
}

// Parses and reconstructs the run when its turn comes, passes the turn on,
// then filters what it parsed.
int32_t RowJob(void *arg)
{
    auto *w = static_cast<HevcWorker *>(arg);
    HevcMtState *mt = w->pMt;
    HevcDecoder *ctx = w->pCtx;
    if (!mt->stSync.WaitTurn(w->iJob))
        return HEVCD_OK; // an earlier job failed or ended the segment
    HevcMtHandover &h = mt->stHandover;
    *ctx->pstCabac = h.stCabac;
    *ctx->pstWpp = h.stWpp;
    ctx->stMaps.iLastParsedTs = h.iLastParsedTs;
    HEVCD_ERROR err = HEVCD_OK;
    bool ended = false;
    int32_t ts = w->iFirstTs;
    while (ts < w->iEndTs && !ended) {
        HevcCtuState *ctu = &w->pstRun[ts - w->iFirstTs];
        if ((err = HevcDecodeCtu(ctx, ctu, ts)))
            break;
        ++ts;
        ended = ctu->end_of_slice_segment_flag != 0;
    }
    const int32_t parsedEnd = ts;
    if (!err && !ended && ts == ctx->stPicGeom.iPicSizeInCtbsY)
        err = HevcSliceDataOverrun(ctx, ts);
    h.stCabac = *ctx->pstCabac;
    h.stWpp = *ctx->pstWpp;
    h.iLastParsedTs = ctx->stMaps.iLastParsedTs;
    h.iNextTs = parsedEnd;
    h.iError = err;
    mt->stSync.PassTurn(err || ended);
    // Every CTU parsed whole gets its filter step, as in single-thread mode,
    // even when a later one failed.
    for (ts = w->iFirstTs; ts < parsedEnd; ++ts) {
        HevcCtuState *ctu = &w->pstRun[ts - w->iFirstTs];
        if (w->bWaitAbove)
            mt->stSync.WaitProgress(w->iRow - 1, std::min(ctu->iCtbX + 2, w->iRight));
        HevcFilterCtu(ctx, ctu);
        mt->stSync.SetProgress(w->iRow, ctu->iCtbX + 1);
    }
    return err;
}

void WaitFor(HevcMtState *mt, HevcWorker *w)
{
    if (w->bBusy)
        mt->stPool.Wait(w);
    w->bBusy = false;
}

void WaitAll(HevcMtState *mt)
{
    for (HevcWorker *w : mt->apWorkers)
        WaitFor(mt, w);
}

// Gives out one job per run of the segment: a CTB row, or the row of a tile.
// A new tile starts when every job of the tile before it is done, so that
// jobs only ever wait for jobs given out before them.
HEVCD_ERROR DispatchRuns(HevcDecoder *dec, int32_t firstTs)
{
    HevcMtState *mt = dec->pstMt;
    const HevcPicGeometry &g = dec->stPicGeom;
    const HevcPps *pps = dec->pCurPPS;
    const HevcTileTables *t = pps->pstTiles;
    const int32_t w = g.iPicWidthInCtbsY, size = g.iPicSizeInCtbsY;
    HevcMtHandover &h = mt->stHandover;
    h.stCabac = *dec->pstCabac;
    h.stWpp = *dec->pstWpp;
    h.iLastParsedTs = dec->stMaps.iLastParsedTs;
    h.iNextTs = firstTs;
    h.iError = HEVCD_OK;
    mt->stSync.Reset();
    ++mt->iSegment;
    int32_t tile = t->piTileId[firstTs];
    bool tileStart = true;
    int32_t job = 0;
    for (int32_t ts = firstTs; ts < size && !mt->stSync.Stopped(); ++job) {
        if (t->piTileId[ts] != tile) {
            WaitAll(mt);
            tile = t->piTileId[ts];
            tileStart = true;
            if (mt->stSync.Stopped())
                break;
        }
        const int32_t rs = t->piCtbAddrTsToRs[ts], col = rs % w;
        const int32_t right = pps->tiles_enabled_flag ? t->aColBd[tile % int32_t(pps->num_tile_columns) + 1] : w;
        HevcWorker *wk = mt->apWorkers[mt->iNextWorker];
        mt->iNextWorker = (mt->iNextWorker + 1) % mt->nWorkers;
        WaitFor(mt, wk);
        PrepareContext(dec, wk);
        wk->iJob = job;
        wk->iFirstTs = ts;
        wk->iEndTs = ts + (right - col);
        wk->iRow = rs / w;
        wk->iRight = right;
        wk->bWaitAbove = !tileStart;
        mt->stSync.SetProgress(wk->iRow, col);
        wk->bBusy = true;
        ++mt->iJobs;
        mt->stPool.Run(&RowJob, wk);
        ts = wk->iEndTs;
        tileStart = false;
    }
    WaitAll(mt);
    *dec->pstCabac = h.stCabac;
    *dec->pstWpp = h.stWpp;
    dec->stMaps.iLastParsedTs = h.iLastParsedTs;
    if (h.iError)
        return h.iError;
    if (h.iNextTs == size)
        HevcCompletePicture(dec);
    return HEVCD_OK;
}

HevcMtWay WayOf(const HevcDecoder *dec)
{
    const HevcPicGeometry &g = dec->stPicGeom;
    if (g.iPicHeightInCtbsY > kHevcMtMaxRows || g.iPicWidthInCtbsY > dec->pstMt->iRunCapacity)
        return kHevcMtCallerTooLarge;
    const bool first = dec->stSliceHeader.first_slice_segment_in_pic_flag != 0;
    if (dec->pCurPPS->tiles_enabled_flag)
        return first ? kHevcMtRowsTiles : kHevcMtCallerSlicesTiles;
    return first ? kHevcMtRowsOneSlice : kHevcMtRowsSlices;
}

} // namespace

HEVCD_ERROR HevcMtCreate(HevcDecoder *dec)
{
    void *block = HevcAlignedAlloc(dec->MallocFxn, dec->pUserData, sizeof(HevcMtState), kHevcRecordAlign);
    if (!block)
        return HEVCD_ERR_THREAD_START;
    auto *mt = new (block) HevcMtState;
    if (!AllocWorkers(dec, mt) || !mt->stPool.Start()) {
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
}

int32_t HevcMtRunningWorkers(const HevcDecoder *dec)
{
    return dec->pstMt ? dec->pstMt->stPool.Running() : 0;
}

HEVCD_ERROR HevcDecodeSliceDataMt(HevcDecoder *dec)
{
    HevcMtState *mt = dec->pstMt;
    const HevcMtWay way = WayOf(dec);
    ++mt->aiWays[way];
    if (way >= kHevcMtCallerSlicesTiles)
        return HevcDecodeSliceData(dec);
    int32_t ts;
    if (HEVCD_ERROR err = HevcSliceDataStart(dec, &ts))
        return err;
    return DispatchRuns(dec, ts);
}

int32_t HevcMtWayCount(const HevcDecoder *dec, HevcMtWay way)
{
    return dec->pstMt ? dec->pstMt->aiWays[way] : 0;
}

int32_t HevcMtJobCount(const HevcDecoder *dec)
{
    return dec->pstMt ? dec->pstMt->iJobs : 0;
}
