// Memory of a decoder: every block comes from the caller's MallocFxn and goes
// back to its FreeFxn with the very address it returned.
#pragma once

#include "hevcd.h"

#include <cstddef>
#include <cstdint>

constexpr int kHevcMaxTrackedBlocks = 512;
constexpr size_t kHevcBlockAlign = 64;

// Blocks of one decoder, released together at delete (or when create fails).
struct HevcAllocTracker {
    void *pUserData;
    int32_t bAllocOk; // 1 until an allocation fails; later requests fail at once
    int32_t iBlockCount;
    void *apBlocks[kHevcMaxTrackedBlocks]; // raw addresses as MallocFxn gave them
    HEVCD_MALLOC_FXN MallocFxn;
    HEVCD_FREE_FXN FreeFxn;
};

// The instance record's allocator: the distance to the raw address (1..align,
// align at most 255) sits in the byte before the returned block.
void *HevcAlignedAlloc(HEVCD_MALLOC_FXN mallocFxn, void *pUserData, size_t size, size_t align);
void HevcAlignedFree(HEVCD_FREE_FXN freeFxn, void *pUserData, void *block);

void HevcTrackerInit(HevcAllocTracker *tracker, void *pUserData, HEVCD_MALLOC_FXN mallocFxn,
                     HEVCD_FREE_FXN freeFxn);
// A zeroed block aligned to 64 bytes, or null; a failure (a refused MallocFxn
// or a full block list) makes every later request fail without asking.
// Blocks are zeroed with HevcZeroBlock.
void *HevcTrackedAlloc(HevcAllocTracker *tracker, size_t size);
void HevcTrackerFreeAll(HevcAllocTracker *tracker);

// Blocks of at least this many whole pages are zeroed by handing the pages
// back to the kernel, which maps zero pages at their first touch: a picture
// slot a stream never uses costs no time. Below it, memset is cheaper.
constexpr size_t kHevcZeroByPages = 16;

// Zeroes size bytes at p. MallocFxn's blocks are the process's ordinary
// private memory (malloc's or mmap's), which that hand-back zeroes; where the
// kernel refuses it, the pages are written.
void HevcZeroBlock(void *p, size_t size);
