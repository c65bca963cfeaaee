// Readers that queue every block of the record from a start entry on: all
// frames forward, the frames before a time, and the byte count of a window.
#pragma once

#include "avpstore/read/av_read_base.h"

class CAVReadAllFrame : public CAVReadBase {
public:
    using CAVReadBase::CAVReadBase;

    // A later resume time than the record's first entry replaces start. A
    // start of 0 reads every block of the record, with or without an index.
    bool Start(uint32_t start, uint32_t end, uint32_t resume, uint32_t *specialTime);
    // Queues the blocks a section still being written has gained.
    bool Reload();
    bool LocateStart(uint32_t t, const keyframe_index &index, uint32_t *entry, uint32_t *specialTime) override;

    bool EndReached() const { return m_endReached; }
    // Before Start: a time after the record's last index entry starts at its
    // last key frame, however far before it the section ends.
    void StartFromLastKey() { m_fromLastKey = true; }
    // Started from the record's first block: its first indexed frame is
    // after the time, and frames before it go on with an earlier section.
    bool StartsLate() const { return m_startsLate; }

protected:
    // The all-frames rule; with tail, a t after the record's last entry
    // gives the last key entry before it too.
    bool Locate(uint32_t t, const keyframe_index &index, uint32_t *entry, uint32_t *specialTime, bool tail);

    // Blocks of the record before entry e (before its head in e's block);
    // any of the record's blocks when e is null.
    bool OwnsBefore(const keyframe_index_entry *e, const block_owner_table &owners) const;

    uint32_t m_end = 0;
    bool m_endReached = false;
    bool m_fromLastKey = false;
    bool m_startsLate = false;
};

// Counts the bytes of the record's frames whose times lie in a window: the
// frames are walked head to head through the blocks the window needs. Keeps
// the tables between windows.
class CAVReadDataLen : public CAVReadAllFrame {
public:
    using CAVReadAllFrame::CAVReadAllFrame;

    bool Open(const GUID &source, uint32_t sectionIndex);
    // Plans [from, to) seconds: from the last indexed frame before from (the
    // record's first block when there is none) to the first indexed frame at
    // or after to.
    bool Start(uint32_t from, uint32_t to);
    // Reads at most maxBlocks of the planned blocks: the bytes of the frames
    // in the window up to *until (FILETIME): the window's end, or where the
    // blocks ran out first.
    uint64_t GetDataLength(uint32_t maxBlocks, uint64_t *until);

private:
    keyframe_index m_index;
    block_owner_table m_owners;
    uint64_t m_from = 0, m_to = 0; // FILETIMEs
};

class CAVReadPreviousFrame : public CAVReadAllFrame {
public:
    using CAVReadAllFrame::CAVReadAllFrame;

    bool LocateStart(uint32_t t, const keyframe_index &index, uint32_t *entry, uint32_t *specialTime) override;
};
