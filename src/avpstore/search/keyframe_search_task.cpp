/*
 * Steps a time point through the window and returns the first suitable frame at or after it, then
 * moves the point past that frame. Start gathers the channel's section spans and recorded periods
 * once; GetNext draws frames from a read task on one section and has MakeReadTask open the next
 * when it runs out. State that spans sections travels in m_carry from the old task to the new.
 */
#include "avpstore/search/keyframe_search_task.h"

#include "avpstore.h"
#include "avpstore/read/read_task_point.h"
#include "avpstore/read/task_controls.h"
#include "avpstore/search/search_tasks.h"
#include "common/mem_block.h"
#include "common/share_manager.h"

#include <algorithm>

CSearchKeyframesTask::CSearchKeyframesTask(const GUID &channel, uint32_t start, uint32_t end, uint32_t count,
                                           const task_context &context)
    : CReadingTask(channel, start, end, context), m_step(1), m_next(start)
{
    if (count == 0)
        CShareManager::ReportAssert("TaskManager\\SearchKeyframesTask", "ASSERT", ReportId(16));
    else if (end > start)
        m_step = std::max<uint32_t>((end - start) / count, 1);
}

bool CSearchKeyframesTask::Start()
{
    // Has to come before the lookup, since the spans are collected here and not again in GetNext.
    if (m_context.controls)
        m_context.controls->FlushChannel(m_channel);
    m_context.sources->GetSectionSpans(&m_channel, 2, m_start, m_end, m_spans);
    m_records = RecordedEventPeriods(*m_context.sources, m_channel, 0xFFFFFFFF, m_start, m_end);
    if (m_spans.empty() || m_records.empty()) {
        NoMoreData();
        return false;
    }
    GrowPool();
    return true;
}

int CSearchKeyframesTask::GetNext(void **out)
{
    FreeCurrentFrame();
    for (;;) {
        if (!m_readTask && !MakeReadTask())
            return NoMoreData();
        CMemBlock *frame = nullptr;
        int rc = m_readTask->NextFrame(&frame);
        if (rc == 0)
            return 0;
        // Any result but 0 and 1 ends this section; its carry is saved before the task is dropped,
        // then the loop tries the next span.
        if (rc != 1) {
            m_readTask->GiveCarry(m_carry);
            DropReadTask();
            continue;
        }
        _shfl_frame_head head{};
        CMemPoolManager::Instance()->CopyMemBlock(frame, 0, &head, sizeof(head));
        _shfl_media_info media{};
        CMemPoolManager::Instance()->CopyMemBlock(frame, SHFL_HEAD_SIZE, &media, sizeof(media));
        // Frames of the no-show kind are handed on without a time check and don't move the time
        // point.
        if (media.mediaKind != SHFL_MEDIA_VIDEO_NO_SHOW) {
            uint32_t second = FrameSecondsOf(head);
            if (second < m_next) {
                // Frames before the point never become m_currentFrame, so they are released here.
                CMemPoolManager::Instance()->ReleaseMemBlock(frame);
                continue;
            }
            // Moves to the first point after the frame: from 1000 with step 60, a frame at 1130
            // gives 1000 + (2 + 1) * 60 = 1180. 64 bits keep the sum from wrapping before it is
            // capped.
            uint64_t next = m_next + (uint64_t(second - m_next) / m_step + 1) * m_step;
            m_next = static_cast<uint32_t>(std::min<uint64_t>(next, 0xFFFFFFFF));
            // Past the window nothing more is read, but the frame in hand is still returned; the
            // next call finds no spans and ends.
            if (m_next >= m_end) {
                DropReadTask();
                m_spans.clear();
            }
        }
        m_currentFrame = frame;
        *out = frame;
        return AVPSTORE_FRAME_RESULT;
    }
}

uint32_t CSearchKeyframesTask::FirstRecordedTime() const
{
    for (const log_period &p : m_records) {
        // Relies on the periods being in order of start, with end 0 meaning still open. For point
        // 1000 and periods 500 to 800 and 1200 to 1500 the answer is 1200.
        if (p.start <= m_next && (p.end == 0 || p.end >= m_next))
            return m_next;
        if (p.start >= m_next)
            return p.start;
    }
    return 0xFFFFFFFF;
}

bool CSearchKeyframesTask::MakeReadTask()
{
    uint32_t wanted = FirstRecordedTime();
    while (!m_spans.empty()) {
        section_span span = m_spans.front();
        m_spans.pop_front();
        // Sections that end before the next recorded time are passed over without being opened;
        // each span is popped first, so none is tried twice.
        if (span.end != 0 && span.end < wanted)
            continue;
        if (m_context.controls)
            m_context.controls->SyncSection(span.controlKey, span.source, span.sectionIndex);
        auto *task =
            new CReadTimePointKeyframes(span.controlKey, span.channel, span.source, span.sectionIndex, m_context.pool);
        UseNodePool(task);
        uint32_t end = span.end != 0 ? span.end : 0xFFFFFFFF;
        // The task is kept only if it starts and the controls accept it; otherwise it still
        // belongs to this method, which frees it below.
        if (task->Start(m_next, end, m_step) && m_context.controls &&
            m_context.controls->AddReadTask(span.controlKey, task)) {
            task->TakeCarry(m_carry);
            // Cleared once handed over, so the same carry can't reach a second task.
            ResetCarry(m_carry);
            m_readTask = task;
            return true;
        }
        task->ReleaseBlocks();
        delete task;
    }
    return false;
}
