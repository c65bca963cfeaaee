// Write blocks: one data block being filled with the packed 'SHFL' frames of
// one channel, with the index entries of the frames that start in it and the
// times of its first and last video frame, and the pool they come from.
#pragma once

#include "avpstore/io/block_buffer.h"
#include "common/critical_section.h"

#include <cstdint>
#include <list>

class CWriteBlock : public CBlockBuffer {
public:
    CWriteBlock();

    block_trailer *Trailer() { return m_trailer; }
    const block_trailer *Trailer() const { return m_trailer; }
    uint32_t Used() const { return m_trailer ? m_trailer->used : 0; }
    // Payload bytes still free.
    uint32_t Room() const;
    bool IsFull() const { return IsValid() && Room() == 0; }
    void SetChannel(const GUID &channel);

    // Copies what fits of a contiguous frame from offset on; the frame's
    // head goes in when offset is 0 and then makes the index entry of a
    // video key or special frame. Returns the bytes taken.
    uint32_t AppendFrame(const void *frame, uint32_t frameLength, uint32_t offset);
    // Indexes a frame that will begin at the current used count and whose
    // bytes follow through AppendBytes.
    void AddIndexEntry(uint32_t frameLength, uint32_t time, uint8_t flag);
    uint32_t AppendBytes(const void *bytes, uint32_t len);
    // Clears the trailer, both times and the entries; readers go by the
    // trailer, so the payload is left as it is.
    void Reset();

    // Seconds since 1970 of the first and last video frame; 0 = none yet.
    uint32_t FirstTime() const { return m_firstTime; }
    uint32_t LastTime() const { return m_lastTime; }
    void NoteTime(uint32_t time);
    // Block numbers are 0 until the section writer places the block.
    std::list<keyframe_index_entry> &IndexEntries() { return m_entries; }
    const std::list<keyframe_index_entry> &IndexEntries() const { return m_entries; }

private:
    uint8_t BlocksTouched(uint32_t frameLength, uint32_t inThisBlock) const;

    block_trailer *m_trailer = nullptr;
    uint32_t m_firstTime = 0;
    uint32_t m_lastTime = 0;
    std::list<keyframe_index_entry> m_entries;
};

// The free write blocks of one disk, under their own lock.
class CWriteBlockManager {
public:
    CWriteBlockManager() = default;
    ~CWriteBlockManager();
    CWriteBlockManager(const CWriteBlockManager &) = delete;
    CWriteBlockManager &operator=(const CWriteBlockManager &) = delete;

    // Creates count blocks for the free list; false when one could not be
    // allocated (those made so far stay).
    bool AddBlocks(uint32_t count);
    // Lets count blocks go: free ones at once, the rest as they come back.
    void RemoveBlocks(uint32_t count);
    // The first free block, or null; it counts as in use until returned.
    CWriteBlock *TakeBlock();
    // Resets the block and keeps it, or deletes it while blocks are owed.
    void ReturnBlock(CWriteBlock *block);
    // Puts a block back unchanged, to be taken first.
    void PutBlock(CWriteBlock *block);
    // Deletes every free block.
    void Clear();

    uint32_t Total();
    uint32_t InUse();
    uint32_t FreeCount();

private:
    CCriticalSection m_lock; // guards the members below
    std::list<CWriteBlock *> m_free GUARDED_BY(m_lock);
    uint32_t m_total GUARDED_BY(m_lock) = 0;
    uint32_t m_shrink GUARDED_BY(m_lock) = 0;
    uint32_t m_inUse GUARDED_BY(m_lock) = 0;
};
