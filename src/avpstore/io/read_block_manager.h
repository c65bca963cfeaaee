// The store's pool of read blocks: every playback task or key-frame search
// brings TaskBlockNumber blocks while it runs, the pool never holds more than
// MaxReadBlockNumber, and any read task may use any free block.
#pragma once

#include "avpstore/io/block_buffer.h"
#include "common/critical_section.h"

#include <cstdint>
#include <list>

class CReadBlockManager {
public:
    CReadBlockManager() = default;
    ~CReadBlockManager();
    CReadBlockManager(const CReadBlockManager &) = delete;
    CReadBlockManager &operator=(const CReadBlockManager &) = delete;

    // A task starts: adds its share, or owes what the limit refuses.
    void Grow();
    // A task stops: pays off what is owed before deleting free blocks.
    void Shrink();
    // Null when no block is free.
    CReadBlock *Take();
    void Return(CReadBlock *block);
    void Clear();

    uint32_t Created();
    uint32_t Deficit();
    uint32_t FreeCount();

private:
    CCriticalSection m_lock; // guards the members below
    std::list<CReadBlock *> m_free;
    uint32_t m_created = 0;
    uint32_t m_deficit = 0;
};
