// Page-aligned buffers in which every block is read or written: unbuffered
// device transfers need the alignment. They are zero-filled, except those
// that a read always fills whole before anything looks at them.
#pragma once

#include "avpstore/format/section_format.h"

#include <cstdint>

class CBlockBuffer {
public:
    enum Fill { Zeroed, FilledByRead };
    explicit CBlockBuffer(int size, Fill fill = Zeroed);
    virtual ~CBlockBuffer();
    CBlockBuffer(const CBlockBuffer &) = delete;
    CBlockBuffer &operator=(const CBlockBuffer &) = delete;

    int Size() const { return m_size; }
    uint8_t *Data() { return m_data; }
    const uint8_t *Data() const { return m_data; }
    // False when the allocation failed or was refused.
    bool IsValid() const { return m_data != nullptr; }

protected:
    int m_size = 0;
    uint8_t *m_data = nullptr;
};

// A data block being read: the trailer counts the payload bytes not yet
// consumed, from the consume offset on. Only the trailer is zeroed at first:
// the block is used only once a read has filled it.
class CReadBlock : public CBlockBuffer {
public:
    CReadBlock();

    block_trailer *Trailer() { return m_trailer; }
    uint32_t ConsumeOffset() const { return m_consumed; }
    void Consume(unsigned newOffset);
    // The sequence of the queued reference the block was read for.
    uint32_t Sequence() const { return m_sequence; }
    void SetSequence(uint32_t sequence) { m_sequence = sequence; }
    // The data block it holds, and whether blocks of the record right before
    // it (gapFirst to gapLast) were passed over as damaged.
    uint32_t Number() const { return m_number; }
    bool AfterGap() const { return m_afterGap; }
    uint32_t GapFirst() const { return m_gapFirst; }
    uint32_t GapLast() const { return m_gapLast; }
    void SetPlace(uint32_t number) { m_number = number; }
    void SetGap(uint32_t first, uint32_t last)
    {
        m_afterGap = true;
        m_gapFirst = first;
        m_gapLast = last;
    }
    void ClearGap() { m_afterGap = false; }
    // Back to the state of a new block: trailer zeroed, nothing consumed.
    void Reset();

private:
    block_trailer *m_trailer = nullptr;
    uint32_t m_consumed = 0;
    uint32_t m_sequence = 0;
    uint32_t m_number = 0;
    bool m_afterGap = false;
    uint32_t m_gapFirst = 0, m_gapLast = 0;
};
