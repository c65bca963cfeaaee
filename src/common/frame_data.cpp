/*
 * Wraps one frame, held either as flat bytes or as a memory block, behind the same accessors.
 * Construction ends in SetPointers, which finds the typed parts in the first contiguous bytes;
 * after that the accessors read what it set. The m_own flag decides whether the destructor gives
 * bytes or a block reference back.
 */
#include "common/frame_data.h"

#include "common/share_manager.h"

#include <cstring>

CFrameDataEx::CFrameDataEx(const char *src, unsigned len, bool own) : m_own(own)
{
    if (len == FRAME_LEN_MEMBLOCK) {
        m_block = reinterpret_cast<CMemBlock *>(const_cast<char *>(src));
        CMemPoolManager *pool = CMemPoolManager::Instance();
        if (m_block && own)
            pool->AddRefMemBlock(m_block);
        // The pool supplies the length of the block, while SetPointers gets the first segment
        // alone: a head cut by a segment border stays null.
        m_length = static_cast<uint32_t>(pool->GetMemBlockLength(m_block));
        pool->GetMemBlockSegments(m_block, m_segments);
        if (!m_segments.empty())
            SetPointers(m_segments.front().data, static_cast<uint32_t>(m_segments.front().length));
        return;
    }
    m_length = src ? len : 0;
    if (!own) {
        m_buffer = reinterpret_cast<BYTE *>(const_cast<char *>(src));
    } else if (m_length) {
        // An owning record frees only what it copied: an empty source leaves
        // it without a buffer rather than borrowing the caller's.
        m_buffer = new BYTE[m_length];
        std::memcpy(m_buffer, src, m_length);
    }
    SetPointers(m_buffer, m_length);
}

CFrameDataEx::CFrameDataEx(CMemBlock *block) : CFrameDataEx(reinterpret_cast<const char *>(block), FRAME_LEN_MEMBLOCK, false)
{
}

CFrameDataEx::~CFrameDataEx()
{
    if (m_own) {
        if (m_block)
            CMemPoolManager::Instance()->ReleaseMemBlock(m_block);
        else
            delete[] m_buffer;
    }
    m_length = 0;
}

void CFrameDataEx::SetPointers(const BYTE *head, uint32_t available)
{
    // The limits build on each other. With 70 bytes the head and the media information are set and
    // the extension stays null.
    m_headBytes = head ? available : 0;
    if (!head || available < SHFL_HEAD_SIZE)
        return;
    m_head = reinterpret_cast<const _shfl_frame_head *>(head);
    if (available < SHFL_MIN_FRAME)
        return;
    m_mediaInfo = reinterpret_cast<const _shfl_media_info *>(head + SHFL_HEAD_SIZE);
    if (m_mediaInfo->extLength != 0 && available >= SHFL_MIN_FRAME + SHFL_EXT_SIZE)
        m_ext = reinterpret_cast<const _shfl_frame_ext *>(head + SHFL_MIN_FRAME);
}

int CFrameDataEx::AddRef()
{
    return ++m_reference;
}

int CFrameDataEx::Release()
{
    // The count starts at 0, so a holder calls AddRef first. The result is kept in a local because
    // the object may be gone after the delete.
    int n = --m_reference;
    if (n == 0 && m_own)
        delete this;
    return n;
}

unsigned CFrameDataEx::GetLength() const
{
    return m_block ? FRAME_LEN_MEMBLOCK : m_length;
}

void *CFrameDataEx::GetData() const
{
    if (m_block)
        return m_block;
    if (!m_buffer)
        CShareManager::ReportAssert("FrameData", "ASSERT", ReportId(434));
    return m_buffer;
}

uint8_t CFrameDataEx::GetFrameType() const
{
    // A wrong magic reads as type 0, just like a frame too short for a head.
    if (!m_head || m_head->magic != SHFL_MAGIC)
        return 0;
    return m_head->frameType;
}
