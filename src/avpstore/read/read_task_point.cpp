/*
 * Two read tasks serve single points in time. The first collects the frames needed to show the
 * last video frame before a target: it holds the newest one back in m_pending until it is clear
 * whether another follows, and queues the earlier ones for decoding only. The second looks up a
 * map of wanted seconds and crosses each one off as its frame arrives.
 */
#include "avpstore/read/read_task_point.h"

#include "common/share_manager.h"

CReadPreviousFrame::CReadPreviousFrame(const GUID &controlKey, const GUID &record, const GUID &source,
                                       uint32_t sectionIndex, CReadBlockManager *pool)
    : CReadTask(controlKey, &m_readerObj, source, sectionIndex, pool), m_readerObj(record)
{
}

CReadPreviousFrame::~CReadPreviousFrame()
{
    // The pending frame is in no queue, so it has to be released separately.
    if (m_pending)
        CMemPoolManager::Instance()->ReleaseMemBlock(m_pending);
}

bool CReadPreviousFrame::Start(uint64_t target)
{
    if (!OpenSection())
        return false;
    uint32_t t = SecondsOfFileTime(target), special = 0;
    if (!m_readerObj.Start(t, t, t, &special)) {
        CloseSection();
        return false;
    }
    // The frames before the target may run on into the next section.
    if (!m_readerObj.EndReached())
        m_readerObj.QueueNextSectionHead();
    m_target = target;
    return true;
}

int CReadPreviousFrame::NextFrame(CMemBlock **out)
{
    ProcessBlocks();
    if (m_pending && m_finished) {
        // Every frame read lies before the target: the last one is shown.
        QueueWithKind(m_pending, SHFL_MEDIA_VIDEO_SHOW_NOW);
        m_pending = nullptr;
        m_delivered = true;
    }
    // Nothing is handed out while a frame is pending, since that frame may be a key frame that
    // makes the queued ones useless.
    if (!m_pending) {
        int r = TakeQueued(out);
        if (r != -1)
            return r;
    } else if (!m_finished) {
        return 0;
    }
    return m_delivered ? 0 : -1;
}

void CReadPreviousFrame::QueueWithKind(CMemBlock *frame, uint8_t kind)
{
    _shfl_frame_head head{};
    _shfl_media_info media{};
    ReadHead(frame, head, media);
    // With key frame 1, frame 2, key frame 3 and frame 4 before the target, queuing 3 drops 1 and
    // 2, which leaves 3 to decode and 4 to show.
    if (head.keyFrame)
        ReleaseQueued();
    SetMediaKind(frame, kind);
    QueueFrame(frame);
}

bool CReadPreviousFrame::AcceptFrame(const _shfl_frame_head &head, const _shfl_media_info &media)
{
    if (media.mediaKind != SHFL_MEDIA_VIDEO)
        return false;
    if (FrameTimeOf(head) < m_target)
        return true;
    // This check also changes state: the first video frame at or after the target proves that the
    // pending one is the last before it. With frames at 10, 11 and 12 and target 12, refusing 12
    // queues 11 to be shown.
    if (m_pending) {
        QueueWithKind(m_pending, SHFL_MEDIA_VIDEO_SHOW_NOW);
        m_pending = nullptr;
        m_delivered = true;
    }
    return false;
}

void CReadPreviousFrame::PushFrame(CMemBlock *frame, bool *)
{
    if (m_pending)
        QueueWithKind(m_pending, SHFL_MEDIA_VIDEO_NO_SHOW);
    // The task owns the frame from here until it is queued or the destructor releases it.
    m_pending = frame;
}

CReadTimePointKeyframes::CReadTimePointKeyframes(const GUID &controlKey, const GUID &record, const GUID &source,
                                                 uint32_t sectionIndex, CReadBlockManager *pool)
    : CReadTask(controlKey, &m_readerObj, source, sectionIndex, pool), m_readerObj(record)
{
}

bool CReadTimePointKeyframes::Start(uint32_t start, uint32_t end, uint32_t step)
{
    if (!OpenSection())
        return false;
    time_point_list points;
    if (!m_readerObj.Start(start, end, step, points)) {
        CloseSection();
        return false;
    }
    // Should a second occur twice in the list, the later flag replaces the earlier one.
    for (const auto &[time, flag] : points)
        m_points[time] = flag;
    return true;
}

int CReadTimePointKeyframes::NextFrame(CMemBlock **out)
{
    ProcessBlocks();
    return TakeQueued(out);
}

bool CReadTimePointKeyframes::AcceptFrame(const _shfl_frame_head &head, const _shfl_media_info &media)
{
    return media.mediaKind == SHFL_MEDIA_VIDEO && (head.keyFrame || (media.special & SHFL_SPECIAL_INDEXED)) &&
           m_points.count(FrameSecondsOf(head)) != 0;
}

void CReadTimePointKeyframes::PushFrame(CMemBlock *frame, bool *)
{
    const char *source = "TaskManager\\ReadTimePointKeyframes";
    _shfl_frame_head head{};
    _shfl_media_info media{};
    ReadHead(frame, head, media);
    auto point = m_points.find(FrameSecondsOf(head));
    if (point == m_points.end()) {
        CShareManager::ReportAssert(source, "ASSERT", ReportId(62));
    } else {
        // Flag 1 marks a point whose frame is only decoded; it is expected to be a plain key frame
        // without the indexed flag. Other flags leave the media kind as it is.
        if (point->second == 1) {
            if (!head.keyFrame)
                CShareManager::ReportAssert(source, "ASSERT", ReportId(68));
            if (media.mediaKind != SHFL_MEDIA_VIDEO)
                CShareManager::ReportAssert(source, "ASSERT", ReportId(69));
            if (media.special & SHFL_SPECIAL_INDEXED)
                CShareManager::ReportAssert(source, "ASSERT", ReportId(70));
            SetMediaKind(frame, SHFL_MEDIA_VIDEO_NO_SHOW);
        }
        // With the second gone from the map, AcceptFrame refuses further frames of it, which gives
        // one frame per point.
        m_points.erase(point);
    }
    QueueFrame(frame);
}
