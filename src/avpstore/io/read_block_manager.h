// The store's pool of read blocks: every playback task or key-frame search
// brings TaskBlockNumber blocks while it runs, the pool never holds more than
// MaxReadBlockNumber, and any read task may use any free block.
#pragma once

#include "avpstore/io/block_buffer.h"
#include "avpstore/io/read_wake.h"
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
    // Woken whenever a block becomes free, for the threads that read.
    CReadWake &Wake() { return m_wake; }

private:
    void AddTaskShare();

    CCriticalSection m_lock; // guards the members below
    std::list<CReadBlock *> m_free GUARDED_BY(m_lock);
    uint32_t m_created GUARDED_BY(m_lock) = 0;
    uint32_t m_deficit GUARDED_BY(m_lock) = 0;
    CReadWake m_wake;
};
