#include "hevcdec/hevc_mt.h"

#include "hevcdec/hevc_alloc.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_thread_pool.h"

#include <new>

struct HevcMtState {
    HevcThreadPool stPool{kHevcMtWorkers};
};

HEVCD_ERROR HevcMtCreate(HevcDecoder *dec)
{
    void *block = HevcAlignedAlloc(dec->MallocFxn, dec->pUserData, sizeof(HevcMtState), kHevcRecordAlign);
    if (!block)
        return HEVCD_ERR_THREAD_START;
    auto *mt = new (block) HevcMtState;
    if (!mt->stPool.Start()) {
        mt->~HevcMtState();
        HevcAlignedFree(dec->FreeFxn, dec->pUserData, block);
        return HEVCD_ERR_THREAD_START;
    }
    dec->pstMt = mt;
    return HEVCD_OK;
}

void HevcMtDestroy(HevcDecoder *dec)
{
    HevcMtState *mt = dec->pstMt;
    if (!mt)
        return;
    mt->~HevcMtState();
    HevcAlignedFree(dec->FreeFxn, dec->pUserData, mt);
    dec->pstMt = nullptr;
}

int32_t HevcMtRunningWorkers(const HevcDecoder *dec)
{
    return dec->pstMt ? dec->pstMt->stPool.Running() : 0;
}
