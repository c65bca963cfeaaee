// Memory of a decoder: every block comes from the caller's MallocFxn and goes
// back to its FreeFxn with the very address it returned.
#pragma once

#include "hevcd.h"

#include <cstddef>
#include <cstdint>

constexpr int kHevcMaxTrackedBlocks = 512;
constexpr int kHevcMaxLaterBlocks = 32;
constexpr size_t kHevcBlockAlign = 64;

// A block whose zeroing waits until the decoder first decodes; until the
// reservations are placed, dest is where its address goes.
struct HevcLaterBlock {
    void *p;
    size_t size;
    void **dest;
};

// Blocks of one decoder, released together at delete (or when create fails).
// Memory stays with the decoder until then: nothing is handed back to the
// kernel, so a page is faulted in once per decoder, not once per use.
struct HevcAllocTracker {
    void *pUserData;
    int32_t bAllocOk; // 1 until an allocation fails; later requests fail at once
    int32_t iBlockCount;
    void *apBlocks[kHevcMaxTrackedBlocks]; // raw addresses as MallocFxn gave them
    HEVCD_MALLOC_FXN MallocFxn;
    HEVCD_FREE_FXN FreeFxn;
    int32_t iLaterCount;
    int32_t bLaterPlaced; // reservations placed: later requests are blocks of their own
    HevcLaterBlock astLater[kHevcMaxLaterBlocks];
};

// The instance record's allocator: the distance to the raw address (1..align,
// align at most 255) sits in the byte before the returned block.
void *HevcAlignedAlloc(HEVCD_MALLOC_FXN mallocFxn, void *pUserData, size_t size, size_t align);
// As HevcAlignedAlloc, the contents as mallocFxn left them: for memory that
// is written before it is read, so that only the pages used are touched.
void *HevcAlignedAllocRaw(HEVCD_MALLOC_FXN mallocFxn, void *pUserData, size_t size, size_t align);
void HevcAlignedFree(HEVCD_FREE_FXN freeFxn, void *pUserData, void *block);

void HevcTrackerInit(HevcAllocTracker *tracker, void *pUserData, HEVCD_MALLOC_FXN mallocFxn,
                     HEVCD_FREE_FXN freeFxn);
// A zeroed block aligned to 64 bytes, or null; a failure (a refused MallocFxn
// or a full block list) makes every later request fail without asking.
void *HevcTrackedAlloc(HevcAllocTracker *tracker, size_t size);
// As HevcTrackedAlloc, but the block is not zeroed: for memory the decoder
// writes before it reads, or zeroes itself when it first takes it (picture
// planes), so that Create touches none of it.
void *HevcTrackedAllocRaw(HevcAllocTracker *tracker, size_t size);
// As HevcTrackedAlloc, but the block is zeroed by HevcTrackerClearLater:
// picture-sized work areas cost Create nothing and are cleared by the first
// decoding call, which is about to touch them anyway. Until
// HevcTrackerPlaceLater the request is a reservation (*dest stays null, and
// nothing may read it); the reservations then share one block, large enough
// for large pages, and one allocation. After it each request is a block of
// its own; past kHevcMaxLaterBlocks a zeroed one.
void HevcTrackedAllocLater(HevcAllocTracker *tracker, void **dest, size_t size);
template <typename T> void HevcTrackedAllocLater(HevcAllocTracker *tracker, T **dest, size_t count)
{
    HevcTrackedAllocLater(tracker, reinterpret_cast<void **>(dest), count * sizeof(T));
}
// One block for the reservations so far, each at a multiple of 64; false
// (bAllocOk cleared) when it cannot be had.
bool HevcTrackerPlaceLater(HevcAllocTracker *tracker);
// Zeroes the blocks waiting for it; returns at once when none is.
void HevcTrackerClearLater(HevcAllocTracker *tracker);
// A block allocated while decoding (a parameter-set slot a stream sends for
// the first time): zeroed, and a refused MallocFxn fails this request only.
void *HevcTrackedAllocLate(HevcAllocTracker *tracker, size_t size);
void HevcTrackerFreeAll(HevcAllocTracker *tracker);
