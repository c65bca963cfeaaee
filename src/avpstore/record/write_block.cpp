/*
 * Cuts a fixed-size buffer into payload and a trailer at its tail, and packs frames into the
 * payload until no room is left. The trailer's used count drives everything: it gives the room
 * left, the place of the next copy and the offset noted in an index entry, so an entry has to be
 * made before its frame's bytes are added. A pool hands these blocks out and takes them back under
 * one lock, and it can shrink while some of them are still out.
 */
#include "avpstore/record/write_block.h"

#include "avpstore/base/avp_parameter.h"
#include "common/share_manager.h"
#include "common/shfl_frame.h"
#include "common/time_value.h"

#include <algorithm>
#include <cstring>

namespace {

const char kBlockSource[] = "BlockManager\\WriteBlock";
const char kManagerSource[] = "BlockManager\\WriteBlockManager";

} // namespace

CWriteBlock::CWriteBlock() : CBlockBuffer(static_cast<int>(CAVPParameter::BlockSize))
{
    // m_trailer stays null when there is no buffer or it is too small, and the filling methods
    // test it before they touch the data.
    if (m_data && m_size > BLOCK_TRAILER_SIZE)
        m_trailer = reinterpret_cast<block_trailer *>(m_data + m_size - BLOCK_TRAILER_SIZE);
}

uint32_t CWriteBlock::Room() const
{
    if (!m_trailer)
        return 0;
    uint32_t payload = static_cast<uint32_t>(m_size) - BLOCK_TRAILER_SIZE;
    // A used count at or past the payload gives 0 instead of wrapping to a huge unsigned room.
    return m_trailer->used < payload ? payload - m_trailer->used : 0;
}

void CWriteBlock::SetChannel(const GUID &channel)
{
    if (m_trailer)
        m_trailer->channel = channel;
}

void CWriteBlock::NoteTime(uint32_t time)
{
    m_lastTime = time;
    // 0 stands for no time yet, so the first nonzero time sticks, while m_lastTime follows the
    // order of calls and not the largest value.
    if (m_firstTime == 0)
        m_firstTime = time;
}

uint8_t CWriteBlock::BlocksTouched(uint32_t frameLength, uint32_t inThisBlock) const
{
    if (inThisBlock >= frameLength)
        return 1;
    uint64_t payload = static_cast<uint32_t>(m_size) - BLOCK_TRAILER_SIZE;
    // One for this block plus the rest rounded up: with a payload of 1000, a frame of 2500 and 300
    // bytes here, 2200 remain and the count is 1 + 3 = 4.
    uint64_t blocks = 1 + (frameLength - inThisBlock + payload - 1) / payload;
    // The entry keeps the count in one byte; a frame of more than 255 blocks
    // (over 100 MiB) is not a recorder's frame.
    return static_cast<uint8_t>(std::min<uint64_t>(blocks, 255));
}

uint32_t CWriteBlock::AppendFrame(const void *frame, uint32_t frameLength, uint32_t offset)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(frame);
    _shfl_frame_head head;
    _shfl_media_info media;
    if (!m_trailer || !frame || frameLength < SHFL_MIN_FRAME || offset >= frameLength) {
        CShareManager::ReportAssert(kBlockSource, "ASSERT", ReportId(35));
        return 0;
    }
    // Head and media info are copied to locals because a frame may start at any address, aligned
    // or not.
    std::memcpy(&head, bytes, sizeof(head));
    std::memcpy(&media, bytes + SHFL_HEAD_SIZE, sizeof(media));
    if (head.magic != SHFL_MAGIC) {
        CShareManager::ReportAssert(kBlockSource, "ASSERT", ReportId(35));
        return 0;
    }
    uint32_t n = std::min(frameLength - offset, Room());
    if (media.mediaKind == SHFL_MEDIA_VIDEO) {
        uint32_t time = static_cast<uint32_t>(CTimeValue::FromFileTime(head.frameTime).Seconds());
        NoteTime(time);
        bool special = media.special == SHFL_SPECIAL_INDEXED;
        // Just the call that places the frame's first byte makes an entry; continuations in later
        // blocks have a nonzero offset and add none.
        if (offset == 0 && n > 0 && (head.keyFrame || special)) {
            keyframe_index_entry e{};
            e.channel = m_trailer->channel;
            e.blockCount = BlocksTouched(frameLength, n);
            e.flag = special ? 1 : 0;
            // Read before AppendBytes below moves the used count past the frame.
            e.offset = m_trailer->used;
            e.time = time;
            m_entries.push_back(e);
        }
    }
    return AppendBytes(bytes + offset, n);
}

void CWriteBlock::AddIndexEntry(uint32_t frameLength, uint32_t time, uint8_t flag)
{
    if (!m_trailer)
        return;
    keyframe_index_entry e{};
    e.channel = m_trailer->channel;
    e.blockCount = BlocksTouched(frameLength, Room());
    e.flag = flag;
    e.offset = m_trailer->used;
    e.time = time;
    m_entries.push_back(e);
}

uint32_t CWriteBlock::AppendBytes(const void *bytes, uint32_t len)
{
    uint32_t n = std::min(len, Room());
    if (n == 0)
        return 0;
    std::memcpy(m_data + m_trailer->used, bytes, n);
    m_trailer->used += n;
    return n;
}

void CWriteBlock::Reset()
{
    if (m_trailer)
        std::memset(m_trailer, 0, sizeof(*m_trailer));
    m_firstTime = 0;
    m_lastTime = 0;
    m_entries.clear();
}

CWriteBlockManager::~CWriteBlockManager()
{
    if (!m_free.empty())
        CShareManager::ReportAssert(kManagerSource, "ASSERT", ReportId(19));
    for (CWriteBlock *b : m_free)
        delete b;
}

bool CWriteBlockManager::AddBlocks(uint32_t count)
{
    // Each block is allocated outside the lock, which is held just long enough to list and count
    // it.
    for (uint32_t i = 0; i < count; ++i) {
        auto *block = new CWriteBlock;
        if (!block->IsValid()) {
            delete block;
            return false;
        }
        CAutoLock guard(&m_lock);
        m_free.push_back(block);
        ++m_total;
    }
    return true;
}

void CWriteBlockManager::RemoveBlocks(uint32_t count)
{
    CAutoLock guard(&m_lock);
    for (; count > 0 && !m_free.empty(); --count) {
        delete m_free.front();
        m_free.pop_front();
        --m_total;
    }
    // What the free list could not cover becomes a debt that ReturnBlock pays off: asked for 5
    // with 3 free, 3 go now and m_shrink grows by 2.
    m_shrink += count;
}

CWriteBlock *CWriteBlockManager::TakeBlock()
{
    CAutoLock guard(&m_lock);
    if (m_free.empty())
        return nullptr;
    CWriteBlock *b = m_free.front();
    m_free.pop_front();
    ++m_inUse;
    return b;
}

void CWriteBlockManager::ReturnBlock(CWriteBlock *block)
{
    if (!block)
        return;
    // The caller still owns the block alone here, so it can be reset before the lock is taken.
    block->Reset();
    CAutoLock guard(&m_lock);
    if (m_inUse > 0)
        --m_inUse;
    if (m_shrink > 0) {
        --m_shrink;
        --m_total;
        delete block;
        return;
    }
    m_free.push_front(block);
}

void CWriteBlockManager::PutBlock(CWriteBlock *block)
{
    if (!block)
        return;
    CAutoLock guard(&m_lock);
    if (m_inUse > 0)
        --m_inUse;
    m_free.push_front(block);
}

void CWriteBlockManager::Clear()
{
    CAutoLock guard(&m_lock);
    for (CWriteBlock *b : m_free)
        delete b;
    // m_total also counts blocks in use, so only the free ones come off, capped so that it can't
    // wrap below 0.
    m_total -= std::min<uint32_t>(m_total, static_cast<uint32_t>(m_free.size()));
    m_free.clear();
}

uint32_t CWriteBlockManager::Total()
{
    CAutoLock guard(&m_lock);
    return m_total;
}

uint32_t CWriteBlockManager::InUse()
{
    CAutoLock guard(&m_lock);
    return m_inUse;
}

uint32_t CWriteBlockManager::FreeCount()
{
    CAutoLock guard(&m_lock);
    return static_cast<uint32_t>(m_free.size());
}
