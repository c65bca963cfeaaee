// CFrameDataEx: one reference-counted 'SHFL' frame over a contiguous buffer or
// a CMemBlock chain. Not changed after construction, so any number of
// threads may read it at once.
#pragma once

#include "common/mem_block.h"
#include "common/shfl_frame.h"

#include <atomic>
#include <cstdint>
#include <list>

constexpr uint32_t FRAME_LEN_MEMBLOCK = 0xFFFFFFFF; // the pointer is a CMemBlock*

class CFrameDataEx {
public:
    // len FRAME_LEN_MEMBLOCK: src is a CMemBlock*; with own the record holds
    // one block reference. Any other len: with own the bytes are copied,
    // without they are borrowed.
    CFrameDataEx(const char *src, unsigned len, bool own);
    // Chained form that borrows the block (no reference, no self-deletion).
    explicit CFrameDataEx(CMemBlock *block);
    virtual ~CFrameDataEx();
    CFrameDataEx(const CFrameDataEx &) = delete;
    CFrameDataEx &operator=(const CFrameDataEx &) = delete;

    int AddRef();
    // At 0 a record that owns its bytes deletes itself.
    int Release();

    unsigned GetLength() const; // FRAME_LEN_MEMBLOCK for a chained frame
    void *GetData() const;
    uint8_t GetFrameType() const;

    // Pointers into the frame, or null where the bytes do not reach: the head
    // needs 44 bytes, the media information 68, the extension 80 and a
    // non-zero extension length.
    const _shfl_frame_head *Head() const { return m_head; }
    const _shfl_media_info *MediaInfo() const { return m_mediaInfo; }
    const _shfl_frame_ext *Extension() const { return m_ext; }
    // Bytes of the frame that lie contiguously behind Head().
    uint32_t ContiguousLength() const { return m_headBytes; }
    uint32_t FrameLength() const { return m_length; }
    const std::list<_mem_segment> &Segments() const { return m_segments; }

private:
    void SetPointers(const BYTE *head, uint32_t available);

    BYTE *m_buffer = nullptr;
    CMemBlock *m_block = nullptr;
    uint32_t m_length = 0;
    std::atomic<int32_t> m_reference{0};
    bool m_own = false;
    std::list<_mem_segment> m_segments;
    const _shfl_frame_head *m_head = nullptr;
    const _shfl_media_info *m_mediaInfo = nullptr;
    const _shfl_frame_ext *m_ext = nullptr;
    uint32_t m_headBytes = 0;
};
