// The node buffers of one producer's frames, kept for the next frames when
// their frames are released: a frame of several megabytes is copied into a
// buffer whose pages are already there, instead of a fresh allocation that
// faults in every page and gives them back a moment later.
//
// Bound: the pool keeps at most `keep` free buffers holding at most
// `keepBytes` bytes; a buffer given back beyond that (the smallest first)
// is freed. Buffers out in frames are the frames' own and not counted:
// they come back when the last holder releases the frame, on any thread.
// The owner closes the pool when it is done (a playback ends): what it
// keeps is freed then, and every buffer still out is freed when it comes
// back. The pool itself goes with the last of the owner and those buffers.
#pragma once

#include "common/critical_section.h"
#include "common/mem_block.h"

#include <atomic>
#include <cstdint>
#include <map>

class CFrameNodePool {
public:
    static CFrameNodePool *Create(uint32_t keep, uint64_t keepBytes);
    CFrameNodePool(const CFrameNodePool &) = delete;
    CFrameNodePool &operator=(const CFrameNodePool &) = delete;

    // A block of one node sized for a frame of frameLength bytes, holding a
    // copy of the first len bytes; AppendMemBlock with frameLength as the
    // capacity fills the rest. Null when len is not positive or memory is
    // refused. Thread-safe.
    CMemBlock *CreateFrame(const BYTE *data, int len, int frameLength);
    // Frees what is kept and drops the owner's reference: the pointer is
    // not used again by the owner.
    void Close();

    // Figures for tests and benchmarks. Thread-safe.
    uint32_t KeptCount();
    uint64_t KeptBytes();
    uint64_t Allocations() const { return m_allocations; } // buffers allocated
    uint64_t Reuses() const { return m_reuses; }           // frames given a kept buffer
    // Buffers out in frames.
    uint32_t Out() const { return m_out; }
    // Over every pool of the process: buffers not yet freed, pools not yet
    // gone.
    static uint64_t LiveBuffers();
    static uint64_t LivePools();

private:
    friend class CMemNode;

    CFrameNodePool(uint32_t keep, uint64_t keepBytes);
    ~CFrameNodePool();
    static void Free(BYTE *buffer, int32_t capacity);

    // A buffer of at least want bytes (its capacity in *capacity), or null.
    BYTE *Take(int32_t want, int32_t *capacity);
    // A node's buffer comes back.
    void Give(BYTE *data, int32_t capacity);
    void Release();
    void FreeKept() REQUIRES(m_lock);

    const uint32_t m_keep;
    const uint64_t m_keepBytes;
    std::atomic<int32_t> m_reference{1}; // the owner and every buffer out
    std::atomic<uint32_t> m_out{0};
    std::atomic<uint64_t> m_allocations{0};
    std::atomic<uint64_t> m_reuses{0};
    CCriticalSection m_lock; // guards the members below; a leaf
    std::multimap<int32_t, BYTE *> m_free GUARDED_BY(m_lock); // by capacity
    uint64_t m_freeBytes GUARDED_BY(m_lock) = 0;
    bool m_closed GUARDED_BY(m_lock) = false;
};
