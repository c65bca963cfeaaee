#include "hevcdec/hevc_alloc.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

void HevcZeroBlock(void *p, size_t size)
{
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(p), end = start + size;
    const uintptr_t first = (start + page - 1) / page * page, last = end / page * page;
    if (last > first && last - first >= kHevcZeroByPages * page &&
        madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED) == 0) {
        memset(p, 0, first - start);
        memset(reinterpret_cast<void *>(last), 0, end - last);
        return;
    }
    memset(p, 0, size);
}

void *HevcAlignedAlloc(HEVCD_MALLOC_FXN mallocFxn, void *pUserData, size_t size, size_t align)
{
    if (align == 0 || align > 255 || size > SIZE_MAX - align)
        return nullptr;
    auto *raw = static_cast<uint8_t *>(mallocFxn(pUserData, size + align));
    if (!raw)
        return nullptr;
    HevcZeroBlock(raw, size + align);
    // Always step forward, so the distance byte lies inside the raw block.
    size_t distance = align - reinterpret_cast<uintptr_t>(raw) % align;
    uint8_t *block = raw + distance;
    block[-1] = static_cast<uint8_t>(distance);
    return block;
}

void HevcAlignedFree(HEVCD_FREE_FXN freeFxn, void *pUserData, void *block)
{
    if (!block)
        return;
    auto *p = static_cast<uint8_t *>(block);
    freeFxn(pUserData, p - p[-1]);
}

void HevcTrackerInit(HevcAllocTracker *tracker, void *pUserData, HEVCD_MALLOC_FXN mallocFxn,
                     HEVCD_FREE_FXN freeFxn)
{
    memset(tracker, 0, sizeof(*tracker));
    tracker->pUserData = pUserData;
    tracker->bAllocOk = 1;
    tracker->MallocFxn = mallocFxn;
    tracker->FreeFxn = freeFxn;
}

void *HevcTrackedAlloc(HevcAllocTracker *tracker, size_t size)
{
    if (!tracker->bAllocOk)
        return nullptr;
    // A block that could not be recorded could never be freed.
    if (tracker->iBlockCount >= kHevcMaxTrackedBlocks || size > SIZE_MAX - kHevcBlockAlign) {
        tracker->bAllocOk = 0;
        return nullptr;
    }
    auto *raw = static_cast<uint8_t *>(tracker->MallocFxn(tracker->pUserData, size + kHevcBlockAlign));
    if (!raw) {
        tracker->bAllocOk = 0;
        return nullptr;
    }
    HevcZeroBlock(raw, size + kHevcBlockAlign);
    tracker->apBlocks[tracker->iBlockCount++] = raw;
    size_t misalign = reinterpret_cast<uintptr_t>(raw) % kHevcBlockAlign;
    return misalign ? raw + (kHevcBlockAlign - misalign) : raw;
}

void HevcTrackerFreeAll(HevcAllocTracker *tracker)
{
    for (int i = 0; i < tracker->iBlockCount; ++i) {
        tracker->FreeFxn(tracker->pUserData, tracker->apBlocks[i]);
        tracker->apBlocks[i] = nullptr;
    }
    tracker->iBlockCount = 0;
}
