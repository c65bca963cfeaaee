/*
 * Two read tasks look back through a section and keep only video frames that are key frames or
 * carry the indexed flag. Start opens the section and has the reader work with m_keyTimes;
 * NextFrame runs ProcessBlocks, AcceptFrame filters, and PushFrame marks and stores a frame and
 * asks for a stop. A key frame whose second is in m_keyTimes is marked for decoding only. One task
 * goes on through a span, the other looks for a frame before a target time.
 */
#include "avpstore/read/read_task_backward.h"

#include "common/share_manager.h"

namespace {

bool IsIndexedVideo(const _shfl_frame_head &head, const _shfl_media_info &media)
{
    return media.mediaKind == SHFL_MEDIA_VIDEO && (head.keyFrame || (media.special & SHFL_SPECIAL_INDEXED));
}

} // namespace

CReadBackFrame::CReadBackFrame(const GUID &controlKey, const GUID &record, const GUID &source, uint32_t sectionIndex,
                               CReadBlockManager *pool)
    : CReadTask(controlKey, &m_readerObj, source, sectionIndex, pool), m_readerObj(record)
{
    m_continueInBlock = true;
}

CReadBackFrame::~CReadBackFrame()
{
    // Frames still in m_batch have not reached m_frames, so this task has to give them back
    // itself.
    for (CMemBlock *f : m_batch)
        CMemPoolManager::Instance()->ReleaseMemBlock(f);
}

bool CReadBackFrame::Start(uint32_t start, uint32_t end)
{
    if (!OpenSection())
        return false;
    if (!m_readerObj.Start(start, end, m_keyTimes)) {
        CloseSection();
        return false;
    }
    return true;
}

int CReadBackFrame::NextFrame(CMemBlock **out)
{
    if (m_frames.empty()) {
        ProcessBlocks();
        // The count is taken before the splice, which empties m_batch and so also keeps the
        // destructor from releasing the moved frames.
        m_frameCount += static_cast<uint32_t>(m_batch.size());
        m_frames.splice(m_frames.begin(), m_batch);
    }
    return TakeQueued(out);
}

bool CReadBackFrame::AcceptFrame(const _shfl_frame_head &head, const _shfl_media_info &media)
{
    return IsIndexedVideo(head, media);
}

void CReadBackFrame::PushFrame(CMemBlock *frame, bool *stop)
{
    *stop = true;
    _shfl_frame_head head{};
    _shfl_media_info media{};
    ReadHead(frame, head, media);
    uint64_t t = FrameTimeOf(head);
    if (m_earliest == 0 || t < m_earliest)
        m_earliest = t;
    auto key = m_keyTimes.find(FrameSecondsOf(head));
    if (head.keyFrame && key != m_keyTimes.end()) {
        // The first reading of a key frame queued twice only feeds the
        // decoder for the special frames after it.
        if (media.mediaKind != SHFL_MEDIA_VIDEO)
            CShareManager::ReportAssert("TaskManager\\ReadBackFrame", "ASSERT", ReportId(77));
        if (!m_batch.empty())
            CShareManager::ReportAssert("TaskManager\\ReadBackFrame", "ASSERT", ReportId(88));
        SetMediaKind(frame, SHFL_MEDIA_VIDEO_NO_SHOW);
        // Erasing the second makes the mark a one-time matter: with 100 in the set, the first key
        // frame of second 100 is decode-only and the next one there keeps its kind.
        m_keyTimes.erase(key);
    }
    // Inserting at the front reverses the reading order: frames pushed at 10 and then 12 are
    // stored as 12, 10.
    m_batch.push_front(frame);
}

CReadPreviousKeyFrame::CReadPreviousKeyFrame(const GUID &controlKey, const GUID &record, const GUID &source,
                                             uint32_t sectionIndex, CReadBlockManager *pool)
    : CReadTask(controlKey, &m_readerObj, source, sectionIndex, pool), m_readerObj(record)
{
}

bool CReadPreviousKeyFrame::Start(uint64_t target)
{
    if (!OpenSection())
        return false;
    uint32_t t = SecondsOfFileTime(target);
    if (!m_readerObj.Start(t, t, m_keyTimes)) {
        CloseSection();
        return false;
    }
    m_target = target;
    return true;
}

int CReadPreviousKeyFrame::NextFrame(CMemBlock **out)
{
    ProcessBlocks();
    int r = TakeQueued(out);
    // Once a frame has been queued, an empty queue gives 0, so -1 is left to mean that no frame
    // was found.
    if (r == -1 && m_delivered)
        return 0;
    return r;
}

bool CReadPreviousKeyFrame::AcceptFrame(const _shfl_frame_head &head, const _shfl_media_info &media)
{
    // The comparison is strict, so a frame exactly at the target is refused.
    return IsIndexedVideo(head, media) && FrameTimeOf(head) < m_target;
}

void CReadPreviousKeyFrame::PushFrame(CMemBlock *frame, bool *stop)
{
    *stop = true;
    _shfl_frame_head head{};
    _shfl_media_info media{};
    ReadHead(frame, head, media);
    bool decodeOnly = head.keyFrame && m_keyTimes.count(FrameSecondsOf(head)) != 0;
    SetMediaKind(frame, decodeOnly ? SHFL_MEDIA_VIDEO_NO_SHOW : SHFL_MEDIA_VIDEO_SHOW_NOW);
    QueueFrame(frame);
    m_delivered = true;
}
