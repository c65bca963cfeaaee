/*
 * Runs the parse, reconstruction and filter stages of a slice segment over one ring of CTU
 * records. Three progress counters keep them in step: parsed releases a record to reconstruction,
 * built to filtering, and filtered hands its slot back to the parser. HevcPipeStart must reset
 * them before any stage runs.
 */
#include "hevcdec/hevc_ctu_pipe.h"

#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_decoder.h"

#include <cstring>

std::atomic<bool> g_bHevcPipeLagging{false};

namespace {

HevcCtuState *Slot(const HevcCtuPipe *p, int32_t ts)
{
    // Slots count from the segment's start: with iFirstTs 10, address 19 lands in slot 9 % 8 = 1.
    return p->pstSlots + (ts - p->iFirstTs) % kHevcPipeSlots;
}

// Waits until the stage before has finished the CTU at ts, or has ended
// before it: false then.
bool Ready(HevcCtuPipe *p, HevcProgress *before, int32_t ts)
{
    before->WaitAtLeast(ts + 1);
    if (g_bHevcPipeLagging.load(std::memory_order_relaxed))
        p->parsed.WaitAtLeast(ts + kHevcPipeSlots);
    // The order matters: iEndTs is settled only once the stage before reports kDone, so it is not
    // read earlier.
    return before->Get() != HevcProgress::kDone || ts < p->iEndTs;
}

} // namespace

size_t HevcPipeBytes()
{
    return kHevcPipeSlots * sizeof(HevcCtuState);
}

void HevcPipeStart(HevcCtuPipe *p, int32_t firstTs)
{
    if (!p->bZeroed) {
        memset(static_cast<void *>(p->pstSlots), 0, HevcPipeBytes());
        p->bZeroed = true;
    }
    p->iFirstTs = p->iEndTs = firstTs;
    p->parsed.Reset(firstTs);
    p->built.Reset(firstTs);
    p->filtered.Reset(firstTs);
}

HEVCD_ERROR HevcPipeParse(HevcDecoder *dec, HevcCtuPipe *p)
{
    const int32_t size = dec->stPicGeom.iPicSizeInCtbsY;
    HEVCD_ERROR err = HEVCD_OK;
    int32_t ts = p->iFirstTs;
    for (;;) {
        if (ts >= size) {
            err = HevcSliceDataOverrun(dec, ts);
            break;
        }
        // The slot's last CTU must be filtered before its record is reused.
        p->filtered.WaitAtLeast(ts + 1 - kHevcPipeSlots);
        HevcCtuState *ctu = Slot(p, ts);
        err = HevcParseCtuAt(dec, ctu, ts);
        // A failed CTU is not published: ts stays on it and becomes iEndTs.
        if (err)
            break;
        const bool last = ctu->end_of_slice_segment_flag != 0;
        p->parsed.Set(++ts);
        if (last)
            break;
    }
    p->iEndTs = ts;
    // Set on errors too, so that the workers finish the CTUs already parsed and then leave their
    // loops.
    p->parsed.Set(HevcProgress::kDone);
    return err;
}

void HevcPipeBuild(HevcDecoder *ctx, HevcCtuPipe *p, bool filterToo)
{
    for (int32_t ts = p->iFirstTs; Ready(p, &p->parsed, ts); ++ts) {
        HevcCtuState *ctu = Slot(p, ts);
        HevcBuildCtu(ctx, ctu);
        p->built.Set(ts + 1);
        if (filterToo) {
            HevcFilterCtu(ctx, ctu);
            // Only now may the parser overwrite this slot.
            p->filtered.Set(ts + 1);
        }
    }
    p->built.Set(HevcProgress::kDone);
    if (filterToo)
        p->filtered.Set(HevcProgress::kDone);
}

void HevcPipeFilter(HevcDecoder *ctx, HevcCtuPipe *p)
{
    for (int32_t ts = p->iFirstTs; Ready(p, &p->built, ts); ++ts) {
        HevcFilterCtu(ctx, Slot(p, ts));
        p->filtered.Set(ts + 1);
    }
    p->filtered.Set(HevcProgress::kDone);
}
