#include "hevcdec/hevc_alloc.h"

#include <cstring>
#include <sys/mman.h>

void *HevcAlignedAlloc(HEVCD_MALLOC_FXN mallocFxn, void *pUserData, size_t size, size_t align)
{
    void *block = HevcAlignedAllocRaw(mallocFxn, pUserData, size, align);
    if (block)
        memset(block, 0, size);
    return block;
}

void *HevcAlignedAllocRaw(HEVCD_MALLOC_FXN mallocFxn, void *pUserData, size_t size, size_t align)
{
    if (align == 0 || align > 255 || size > SIZE_MAX - align)
        return nullptr;
    auto *raw = static_cast<uint8_t *>(mallocFxn(pUserData, size + align));
    if (!raw)
        return nullptr;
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

namespace {

constexpr uintptr_t kLargePage = uintptr_t(2) << 20;

// The whole large pages inside a block are asked to be backed by large
// pages when first touched: a picture slot then costs a few faults, not a
// thousand. Only advice: nothing is given back, and where the kernel does
// not have them the block stays as it was.
void AdviseLargePages(uint8_t *raw, size_t size)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1), last = (start + size) & ~(kLargePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

// A block of half a large page or more (SAO's copy, the line and motion
// stores: 1.6 MB and up at 720p) starts on a large page and is rounded up
// to whole ones, so that it too is faulted in a few large pages instead of
// hundreds of small ones; the slack is address space, touched only where a
// large page is shared with the block.
constexpr size_t kLargeBlock = kLargePage / 2;

// A recorded block aligned to 64 bytes (a large page, for large ones) with
// its contents as MallocFxn left them, or null (bAllocOk cleared).
uint8_t *TrackedBlock(HevcAllocTracker *tracker, size_t size)
{
    if (!tracker->bAllocOk)
        return nullptr;
    // A block that could not be recorded could never be freed.
    if (tracker->iBlockCount >= kHevcMaxTrackedBlocks || size > SIZE_MAX - 2 * kLargePage) {
        tracker->bAllocOk = 0;
        return nullptr;
    }
    const size_t align = size >= kLargeBlock ? kLargePage : kHevcBlockAlign;
    const size_t request = (size + align - 1) / align * align + align;
    auto *raw = static_cast<uint8_t *>(tracker->MallocFxn(tracker->pUserData, request));
    if (!raw) {
        tracker->bAllocOk = 0;
        return nullptr;
    }
    tracker->apBlocks[tracker->iBlockCount++] = raw;
    AdviseLargePages(raw, request);
    size_t misalign = reinterpret_cast<uintptr_t>(raw) % align;
    return misalign ? raw + (align - misalign) : raw;
}

} // namespace

void *HevcTrackedAllocRaw(HevcAllocTracker *tracker, size_t size)
{
    return TrackedBlock(tracker, size);
}

void *HevcTrackedAlloc(HevcAllocTracker *tracker, size_t size)
{
    uint8_t *block = TrackedBlock(tracker, size);
    if (block)
        memset(block, 0, size);
    return block;
}

void HevcTrackedAllocLater(HevcAllocTracker *tracker, void **dest, size_t size)
{
    *dest = nullptr;
    if (tracker->iLaterCount >= kHevcMaxLaterBlocks) {
        *dest = HevcTrackedAlloc(tracker, size);
        return;
    }
    if (!tracker->bLaterPlaced) {
        tracker->astLater[tracker->iLaterCount++] = {nullptr, size, dest};
        return;
    }
    if (uint8_t *block = TrackedBlock(tracker, size)) {
        tracker->astLater[tracker->iLaterCount++] = {block, size, nullptr};
        *dest = block;
    }
}

bool HevcTrackerPlaceLater(HevcAllocTracker *tracker)
{
    tracker->bLaterPlaced = 1;
    size_t total = 0;
    for (int i = 0; i < tracker->iLaterCount; ++i) {
        const size_t size = tracker->astLater[i].size;
        if (!tracker->astLater[i].dest)
            continue;
        if (size > SIZE_MAX - kHevcBlockAlign - total) {
            tracker->bAllocOk = 0;
            return false;
        }
        total += (size + kHevcBlockAlign - 1) / kHevcBlockAlign * kHevcBlockAlign;
    }
    if (total == 0)
        return tracker->bAllocOk != 0;
    uint8_t *block = TrackedBlock(tracker, total);
    if (!block)
        return false;
    for (int i = 0; i < tracker->iLaterCount; ++i) {
        HevcLaterBlock &later = tracker->astLater[i];
        if (!later.dest)
            continue;
        later.p = *later.dest = block;
        later.dest = nullptr;
        block += (later.size + kHevcBlockAlign - 1) / kHevcBlockAlign * kHevcBlockAlign;
    }
    return true;
}

void HevcTrackerClearLater(HevcAllocTracker *tracker)
{
    if (!tracker->bLaterPlaced)
        HevcTrackerPlaceLater(tracker);
    for (int i = 0; i < tracker->iLaterCount; ++i)
        if (tracker->astLater[i].p)
            memset(tracker->astLater[i].p, 0, tracker->astLater[i].size);
    tracker->iLaterCount = 0;
}

void *HevcTrackedAllocLate(HevcAllocTracker *tracker, size_t size)
{
    void *block = HevcTrackedAlloc(tracker, size);
    // Only a full block list stays a failure: the next set may find memory.
    if (!block && tracker->iBlockCount < kHevcMaxTrackedBlocks)
        tracker->bAllocOk = 1;
    return block;
}

void HevcTrackerFreeAll(HevcAllocTracker *tracker)
{
    for (int i = 0; i < tracker->iBlockCount; ++i) {
        tracker->FreeFxn(tracker->pUserData, tracker->apBlocks[i]);
        tracker->apBlocks[i] = nullptr;
    }
    tracker->iBlockCount = 0;
    tracker->iLaterCount = 0;
}
