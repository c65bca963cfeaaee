/*
 * Splits incoming frames over pool blocks, one partly filled block per channel, and queues each
 * block once it is full or flushed. The control thread pops blocks, writes them and recycles them,
 * or pushes one back in front when writing failed. The shared full count rises when a block is
 * queued and falls only when it is recycled, so it also covers blocks popped but not yet written.
 */
#include "avpstore/record/write_task.h"

#include "avpstore/base/avp_parameter.h"
#include "common/share_manager.h"
#include "common/time_value.h"

#include <vector>

namespace {

const char kWriteTaskSource[] = "StoreManager\\WriteTask";

} // namespace

// Pool and counter are borrowed and must outlive the task, since its destructor still gives blocks
// back through both.
CWriteTask::CWriteTask(uint32_t streamType, CWriteBlockManager *pool, std::atomic<uint32_t> *fullCount)
    : m_streamType(streamType), m_pool(pool), m_poolFull(fullCount)
{
}

CWriteTask::~CWriteTask()
{
    Abort();
    // Expects CloseWriter to have been called; a writer left over is reported, then destroyed with
    // the task.
    if (m_writer)
        CShareManager::ReportAssert(kWriteTaskSource, "ASSERT", ReportId(40));
}

bool CWriteTask::AddFrame(const GUID &record, const CFrameDataEx &frame)
{
    CAutoLock lock(&m_lock);
    const _shfl_frame_head *head = frame.Head();
    uint32_t length = frame.FrameLength();
    if (!head || length == 0 || length == FRAME_LEN_MEMBLOCK)
        return true; // nothing that could be written
    auto filling = m_filling.find(record);
    CWriteBlock *current = filling == m_filling.end() ? nullptr : filling->second;
    uint64_t room = current ? current->Room() : 0;
    uint64_t payload = CAVPParameter::BlockSize - BLOCK_TRAILER_SIZE;
    // Rounded up over what the current block can't hold: length 1400, room 400 and payload 1000
    // need 1 block, length 1401 needs 2.
    uint64_t needed = length > room ? (length - room + payload - 1) / payload : 0;
    // Every block the frame needs is taken before a byte is copied: a frame
    // goes in whole or waits for a later round.
    std::list<CWriteBlock *> fresh;
    while (fresh.size() < needed) {
        CWriteBlock *block = m_pool->TakeBlock();
        if (!block) {
            // The channel already stamped on these blocks does no harm, as the next frame to take
            // them stamps its own.
            for (CWriteBlock *taken : fresh)
                m_pool->PutBlock(taken);
            return false;
        }
        block->SetChannel(record);
        fresh.push_back(block);
    }
    if (head->magic != SHFL_MAGIC)
        CShareManager::ReportAssert(kWriteTaskSource, "ASSERT", ReportId(120));
    // With no current block the room was 0 and the length is not, so at least one fresh block was
    // taken.
    if (!current) {
        current = fresh.front();
        fresh.pop_front();
    }
    uint32_t time = static_cast<uint32_t>(CTimeValue::FromFileTime(head->frameTime).Seconds());
    current->NoteTime(time);
    const _shfl_media_info *media = frame.MediaInfo();
    if (media && media->mediaKind == SHFL_MEDIA_VIDEO) {
        bool special = media->special == SHFL_SPECIAL_INDEXED;
        // Must precede the copy, because the entry takes the used count as the frame's offset. A
        // block being filled has room left, so the first byte does land in it.
        if (head->keyFrame || special)
            current->AddIndexEntry(length, time, special ? 1 : 0);
    }
    const uint8_t *bytes = static_cast<const uint8_t *>(frame.GetData());
    uint32_t done = 0;
    while (done < length) {
        done += current->AppendBytes(bytes + done, length - done);
        if (!current->IsFull())
            continue;
        QueueFull(current);
        current = nullptr;
        // A frame that ends exactly at the block's end leaves current null, and the channel then
        // has no block until its next frame.
        if (done < length) {
            current = fresh.front();
            fresh.pop_front();
        }
    }
    if (!fresh.empty()) {
        CShareManager::ReportAssert(kWriteTaskSource, "ASSERT", ReportId(160));
        for (CWriteBlock *left : fresh)
            m_pool->PutBlock(left);
    }
    if (current)
        m_filling[record] = current;
    else
        m_filling.erase(record);
    return true;
}

void CWriteTask::QueueFull(CWriteBlock *block)
{
    // AddFrame and FlushRecord call this with m_lock already held, so the lock has to be
    // recursive.
    CAutoLock lock(&m_lock);
    m_full.push_back(block);
    ++*m_poolFull;
}

CWriteBlock *CWriteTask::PopFull()
{
    CAutoLock lock(&m_lock);
    if (m_full.empty())
        return nullptr;
    CWriteBlock *block = m_full.front();
    m_full.pop_front();
    return block;
}

void CWriteTask::PushFront(CWriteBlock *block)
{
    CAutoLock lock(&m_lock);
    // The full count is not raised, because PopFull did not lower it.
    m_full.push_front(block);
}

CWriteBlock *CWriteTask::TakeFull(const GUID &record)
{
    CAutoLock lock(&m_lock);
    for (auto it = m_full.begin(); it != m_full.end(); ++it) {
        // Takes the channel's oldest block, told by the trailer that AddFrame stamped; the full
        // count stays up until Recycle.
        if ((*it)->Trailer()->channel == record) {
            CWriteBlock *block = *it;
            m_full.erase(it);
            return block;
        }
    }
    return nullptr;
}

void CWriteTask::FlushRecord(const GUID &record)
{
    CAutoLock lock(&m_lock);
    auto it = m_filling.find(record);
    if (it == m_filling.end())
        return;
    CWriteBlock *block = it->second;
    // The record argument may refer to the key erased here, as it does when FlushAllRecords calls,
    // so it must not be read after this.
    m_filling.erase(it);
    QueueFull(block);
}

void CWriteTask::FlushAllRecords()
{
    CAutoLock lock(&m_lock);
    while (!m_filling.empty())
        FlushRecord(m_filling.begin()->first);
}

void CWriteTask::Recycle(CWriteBlock *block)
{
    // Balances the increment in QueueFull, so a block that never went through there must not come
    // here.
    --*m_poolFull;
    m_pool->ReturnBlock(block);
}

void CWriteTask::Abort()
{
    CAutoLock lock(&m_lock);
    // Partly filled blocks are queued first, so that each is counted up before Recycle counts it
    // down.
    FlushAllRecords();
    while (CWriteBlock *block = PopFull())
        Recycle(block);
}

uint32_t CWriteTask::FullCount()
{
    CAutoLock lock(&m_lock);
    return static_cast<uint32_t>(m_full.size());
}

bool CWriteTask::CloseWriter(section_summary &out)
{
    if (!m_writer) {
        CShareManager::ReportAssert(kWriteTaskSource, "ASSERT", ReportId(200));
        return false;
    }
    // The summary is filled in before the writer goes; m_lock plays no part here.
    m_writer->Close(out);
    m_writer.reset();
    return true;
}
