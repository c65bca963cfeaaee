/*
 * Two forward read tasks deliver a span of a section, one with all its frames and one with key and
 * indexed video frames only. Start opens the section, starts the reader and fixes the time limits
 * that AcceptFrame and PushFrame then compare each frame with. Frames before the wanted time are
 * still passed on, because later frames need them for decoding, but with a media kind that keeps
 * them from being shown. Reload lets a reader follow a section that is still growing.
 */
#include "avpstore/read/read_task_forward.h"

#include "avpstore/read/task_controls.h"
#include "common/share_manager.h"

namespace {

bool IsSpecial(const _shfl_media_info &media)
{
    return (media.special & SHFL_SPECIAL_INDEXED) != 0;
}

// The section writer of a section that grows writes its tables first.
void SyncBeforeReload(CSectionSync *control, const GUID &source, uint32_t sectionIndex)
{
    if (control)
        control->SyncSection(source, sectionIndex);
}

} // namespace

CReadAllFrame::CReadAllFrame(const GUID &controlKey, const GUID &record, const GUID &source, uint32_t sectionIndex,
                             CReadBlockManager *pool)
    : CReadTask(controlKey, &m_readerObj, source, sectionIndex, pool), m_readerObj(record)
{
    m_checksTimes = true;
}

bool CReadAllFrame::Start(uint32_t start, uint32_t end, uint64_t currentTime)
{
    if (!OpenSection())
        return false;
    if (!m_readerObj.Start(start, end, SecondsOfFileTime(currentTime), &m_specialTime)) {
        CloseSection();
        return false;
    }
    m_currentTime = currentTime;
    // The limit lies READ_END_SECOND_REST beyond the converted end second, so frames shortly after
    // that second begins are still accepted.
    m_endTime = FileTimeOfSeconds(end) + READ_END_SECOND_REST;
    return true;
}

bool CReadAllFrame::AcceptFrame(const _shfl_frame_head &head, const _shfl_media_info &media)
{
    uint64_t t = FrameTimeOf(head);
    if (t > m_endTime)
        return false;
    if (t >= m_currentTime)
        return true;
    // Before the wanted time only what decoding needs.
    if (media.mediaKind != SHFL_MEDIA_VIDEO)
        return false;
    // While m_specialTime is set, plain frames in the lead-in are refused. With 100 set and 105
    // wanted, a key frame at 95 passes, a plain frame at 96 does not, and an indexed frame at 100
    // does.
    if (head.keyFrame || m_specialTime == 0)
        return true;
    return IsSpecial(media) && FrameSecondsOf(head) >= m_specialTime;
}

void CReadAllFrame::PushFrame(CMemBlock *frame, bool *)
{
    _shfl_frame_head head{};
    _shfl_media_info media{};
    bool known = ReadHead(frame, head, media);
    bool lost = known && DependsOnLost(head, media);
    // Nothing from a key frame on decodes from the frames before it: a
    // start among several groups of pictures, or at a recording that
    // begins after an earlier one, hands out only the last group.
    if (known && head.keyFrame && media.mediaKind == SHFL_MEDIA_VIDEO)
        DropLeadIn();
    m_lastFrameTime = FrameTimeOf(head);
    if (known && FrameTimeOf(head) < m_currentTime) {
        if (media.mediaKind != SHFL_MEDIA_VIDEO)
            CShareManager::ReportAssert("TaskManager\\ReadAllFrame", "ASSERT", ReportId(105));
        // Reaching that indexed frame clears the limit, so AcceptFrame lets the plain video frames
        // after it through as well.
        if (m_specialTime != 0 && IsSpecial(media) && FrameSecondsOf(head) >= m_specialTime)
            m_specialTime = 0;
        SetMediaKind(frame, SHFL_MEDIA_VIDEO_NO_SHOW);
        // Lead-in frames are held rather than queued, so that a later key frame can still discard
        // them.
        HoldLeadIn(frame);
        return;
    }
    // The held frames must go out ahead of the first frame at or after the wanted time, which may
    // need them for decoding.
    FlushLeadIn();
    if (lost)
        SetMediaKind(frame, SHFL_MEDIA_VIDEO_NO_SHOW);
    QueueFrame(frame);
}

bool CReadAllFrame::Reload(CSectionSync *control)
{
    // The sync has to come first, or the reader would reload tables that lack the newest entries.
    SyncBeforeReload(control, m_source, m_sectionIndex);
    return m_readerObj.Reload();
}

CReadKeyframe::CReadKeyframe(const GUID &controlKey, const GUID &record, const GUID &source, uint32_t sectionIndex,
                             CReadBlockManager *pool)
    : CReadTask(controlKey, &m_readerObj, source, sectionIndex, pool), m_readerObj(record)
{
    m_checksTimes = true;
}

bool CReadKeyframe::Start(uint32_t start, uint32_t end, uint64_t currentTime)
{
    if (!OpenSection())
        return false;
    if (!m_readerObj.Start(start, end, &m_specialTime)) {
        CloseSection();
        return false;
    }
    m_currentTime = currentTime;
    m_endTime = FileTimeOfSeconds(end) + READ_END_SECOND_REST;
    return true;
}

bool CReadKeyframe::AcceptFrame(const _shfl_frame_head &head, const _shfl_media_info &media)
{
    return media.mediaKind == SHFL_MEDIA_VIDEO && (head.keyFrame || IsSpecial(media)) &&
           FrameTimeOf(head) <= m_endTime;
}

void CReadKeyframe::PushFrame(CMemBlock *frame, bool *)
{
    _shfl_frame_head head{};
    _shfl_media_info media{};
    bool known = ReadHead(frame, head, media);
    bool lost = known && DependsOnLost(head, media);
    // Being early outranks being lost. With 50 wanted, a key frame at 48 is decoded unseen, an
    // indexed non-key frame at 49 gets the skipped kind, and a key frame at 51 keeps its kind
    // unless it depends on lost data.
    if (known && FrameTimeOf(head) < m_currentTime)
        SetMediaKind(frame, head.keyFrame ? uint8_t(SHFL_MEDIA_VIDEO_NO_SHOW) : READ_KIND_SKIPPED);
    else if (lost)
        SetMediaKind(frame, SHFL_MEDIA_VIDEO_NO_SHOW);
    m_lastFrameTime = FrameTimeOf(head);
    QueueFrame(frame);
}

bool CReadKeyframe::Reload(CSectionSync *control)
{
    SyncBeforeReload(control, m_source, m_sectionIndex);
    return m_readerObj.Reload();
}
