#include "avpstore/read/playback_task.h"

#include "avpstore/read/read_task_backward.h"
#include "avpstore/read/read_task_forward.h"
#include "avpstore/read/read_task_point.h"
#include "avpstore/read/task_sources.h"
#include "avpstore/read/task_controls.h"
#include "common/mem_block.h"
#include "common/share_manager.h"

#include <algorithm>
#include <cstdio>

namespace {

const char *const kPlaybackTaskSource = "TaskManager\\PlaybackTask";

// An open span is read as far as it has grown.
uint32_t ReadEnd(const section_span &span)
{
    return span.end != 0 ? span.end : 0xFFFFFFFF;
}

template <class T> T *Made(T *task, bool started)
{
    if (started)
        return task;
    delete task;
    return nullptr;
}

// A forward read task on the span from the current time (FILETIME). It
// touches nothing of the playback task: the control thread makes it too.
CReadTask *MakeForwardTask(PLAYBACK_MODE mode, const section_span &span, uint64_t currentTime,
                           CReadBlockManager *pool, bool fromLastKey = false)
{
    const GUID &key = span.controlKey;
    if (mode == PLAYBACK_MODE_ALL_FRAMES) {
        auto *t = new CReadAllFrame(key, span.channel, span.source, span.sectionIndex, pool);
        if (fromLastKey)
            t->StartFromLastKey();
        return Made(t, t->Start(span.start, ReadEnd(span), currentTime));
    }
    auto *t = new CReadKeyframe(key, span.channel, span.source, span.sectionIndex, pool);
    return Made(t, t->Start(span.start, ReadEnd(span), currentTime));
}

// A task made ahead learns the time the playback has reached when it is
// taken.
void SetCurrentTime(PLAYBACK_MODE mode, CReadTask *task, uint64_t currentTime)
{
    if (mode == PLAYBACK_MODE_ALL_FRAMES)
        static_cast<CReadAllFrame *>(task)->SetCurrentTime(currentTime);
    else
        static_cast<CReadKeyframe *>(task)->SetCurrentTime(currentTime);
}

} // namespace

CPlaybackTask::CPlaybackTask(const GUID &channel, int stream, uint32_t start, uint32_t end,
                             const task_context &context)
    : CReadingTask(channel, start, end, context), m_position(start), m_streamKind(stream != 0 ? 1 : 2)
{
}

CPlaybackTask::~CPlaybackTask()
{
    DropPrepared();
    if (m_readTask)
        CShareManager::ReportAssert(kPlaybackTaskSource, "ASSERT", ReportId(38));
    if (m_currentFrame)
        CShareManager::ReportAssert(kPlaybackTaskSource, "ASSERT", ReportId(39));
    if (m_carry.headLength > 0)
        CShareManager::ReportAssert(kPlaybackTaskSource, "ASSERT", ReportId(40));
    if (m_carry.frame)
        CShareManager::ReportAssert(kPlaybackTaskSource, "ASSERT", ReportId(41));
}

void CPlaybackTask::SpansOf(uint32_t lower, uint32_t upper, std::list<section_span> &out)
{
    CDamageScope quiet(nullptr);
    m_context.sources->GetSectionSpans(&m_channel, m_streamKind, lower, upper, out);
}

bool CPlaybackTask::Start()
{
    SpansOf(m_start, m_end, m_spans);
    if (m_spans.empty()) {
        NoMoreData();
        return false;
    }
    m_currentTime = FileTimeOfSeconds(m_start);
    GrowPool();
    return true;
}

void CPlaybackTask::Stop()
{
    DropPrepared();
    CReadingTask::Stop();
}

void CPlaybackTask::Release()
{
    CResourceCount::Instance().DecrementCountType(PLAYBACK_DECODE_RESOURCE);
}

int CPlaybackTask::GetNext(void **out)
{
    CDamageScope scope(this);
    FreeCurrentFrame();
    for (;;) {
        if (m_readTask) {
            CMemBlock *frame = nullptr;
            int rc = m_readTask->NextFrame(&frame);
            if (rc == 1) {
                m_currentFrame = frame;
                break;
            }
            if (rc == 0)
                return 0;
            if (rc == -1) {
                Finished();
                continue;
            }
            CShareManager::ReportAssert(kPlaybackTaskSource, "ASSERT", ReportId(167));
            return 0;
        }
        if (m_spans.empty() && !(Forward() && Refill()))
            return NoMoreData();
        if (!StartNextSpan())
            return 0;
    }
    if (!m_currentFrame)
        CShareManager::ReportAssert(kPlaybackTaskSource, "ASSERT", ReportId(151));
    _shfl_frame_head head;
    _shfl_media_info media;
    if (CReadTask::ReadHead(m_currentFrame, head, media))
        m_lastFrame = FrameSecondsOf(head);
    *out = m_currentFrame;
    return AVPSTORE_FRAME_RESULT;
}

void CPlaybackTask::Finished()
{
    // Every frame read before a damage of the section is out by now.
    Due(m_readTask->TakeDamage(), &m_readSpan);
    uint64_t t = m_readTask->CurrentTime();
    if (Forward()) {
        m_readTask->GiveCarry(m_carry);
        // The recording goes on only in the section right after this one of
        // its kind; one between that cannot be read holds none of it.
        section_span next{};
        m_haveNext = m_context.sources->AdjacentSection(m_readSpan, true, &next);
        m_next = next;
        // A frame cut at the section's end goes on in that section, even
        // where that one starts after the window; without it, it is lost.
        bool cut = m_carry.frame || m_carry.headLength > 0;
        if (cut && m_haveNext)
            PlanCutFrameEnd(next);
        else if (!m_haveNext)
            DropCut(m_carry);
        if (t == 0 && !cut && !m_carry.broken) {
            m_lastKind = 0;
        } else if (t != 0) {
            // A section read only for frames to decode before the wanted
            // time leaves it where it is: the frames after them up to it
            // are not shown either.
            m_currentTime = std::max(m_currentTime, t);
            m_position = std::max(m_position, SecondsOfFileTime(m_currentTime));
            m_visited.clear();
            m_visited[m_readTask->SourceGuid()].insert(m_readTask->SectionIndex());
        }
    } else if (m_mode == PLAYBACK_MODE_BACK && t != 0) {
        m_position = SecondsOfFileTime(t);
        m_currentTime = t;
    }
    DropReadTask();
}

void CPlaybackTask::PlanCutFrameEnd(section_span next)
{
    if (!m_spans.empty() && m_spans.front().source == next.source &&
        m_spans.front().sectionIndex == next.sectionIndex)
        return;
    // Read from its first block up to the window's end, however late in the
    // window (or after it) the section's own frames start.
    next.end = next.end == 0 || next.end > m_end ? m_end : next.end;
    next.start = std::min(std::max(next.start, m_position), next.end);
    m_spans.push_front(next);
}

bool CPlaybackTask::Refill()
{
    std::list<section_span> spans;
    SpansOf(m_position, m_end, spans);
    for (const section_span &s : spans) {
        auto seen = m_visited.find(s.source);
        if (seen == m_visited.end() || !seen->second.count(s.sectionIndex))
            m_spans.push_back(s);
    }
    return !m_spans.empty();
}

bool CPlaybackTask::StartNextSpan()
{
    section_span span = m_spans.front();
    // Damages met while its task is made cost this span.
    struct StartMark {
        std::optional<section_span> &mark;
        ~StartMark() { mark.reset(); }
    } startMark{m_startSpan = span};
    CReadTask *task = nullptr;
    if (Forward()) {
        // The previous section of this kind ended with frames delivered:
        // this one continues the recording from its first data block.
        bool continues = m_lastKind != 0 && span.kind == m_lastKind;
        if (continues)
            span.start = 0;
        std::shared_ptr<CPreparedRead> prepared = std::move(m_prepared);
        bool madeAhead = prepared && continues && prepared->Span().source == span.source &&
                         prepared->Span().sectionIndex == span.sectionIndex;
        if (madeAhead) {
            CPreparedRead::State state = prepared->Take(&task);
            if (state == CPreparedRead::State::Waiting || state == CPreparedRead::State::Making) {
                m_prepared = std::move(prepared); // not yet: the consumer asks again
                return false;
            }
            Due(prepared->TakeDamage(), &span);
            if (task)
                SetCurrentTime(m_mode, task, m_currentTime);
        } else {
            if (prepared)
                prepared->Drop();
            if (m_context.controls)
                m_context.controls->SyncSection(span.controlKey, span.source, span.sectionIndex);
            task = MakeReadTask(span);
        }
        if (task && !continues && LookBack(span, task))
            return true;
        // Anything else than the section right after the one read last lends
        // no bytes to what that one left cut, and its first frames miss
        // those of the sections skipped.
        if (continues && !(m_haveNext && m_next.source == span.source && m_next.sectionIndex == span.sectionIndex)) {
            DropCut(m_carry);
            m_carry.broken = true;
        }
        if (span.start == 0 && task)
            task->TakeCarry(m_carry);
        ResetCarry(m_carry);
    } else {
        task = MakeReadTask(span);
    }
    m_spans.pop_front();
    m_visited[span.source].insert(span.sectionIndex);
    m_lastKind = 0;
    if (!task)
        return true;
    UseNodePool(task);
    GUID section = task->SectionGuid();
    if (!m_sections.count(section)) {
        m_sections.insert(section);
        if (m_context.controls && m_context.controls->AddReadTask(span.controlKey, task)) {
            m_lastKind = span.kind;
            m_readSpan = span;
            m_readTask = task;
            PrepareNext(span);
            return true;
        }
    }
    task->ReleaseBlocks();
    delete task;
    return true;
}

bool CPlaybackTask::LookBack(const section_span &span, CReadTask *&task)
{
    // The window starts among frames that go on with a group of pictures
    // begun in an earlier section: that section is read first, from the
    // group's key frame, and this one then goes on from its first block.
    // A few sections back at most, each looked for once.
    section_span previous{};
    if (m_mode != PLAYBACK_MODE_ALL_FRAMES || !static_cast<CReadAllFrame *>(task)->Reader().StartsLate() ||
        m_lookBacks >= kLookBackSections || !m_lookedBack[span.source].insert(span.sectionIndex).second ||
        !m_context.sources->AdjacentSection(span, false, &previous) || m_visited[previous.source].count(previous.sectionIndex))
        return false;
    task->ReleaseBlocks();
    delete task;
    task = nullptr;
    ++m_lookBacks;
    m_fromLastKey[previous.source].insert(previous.sectionIndex);
    m_spans.push_front(previous);
    return true;
}

void CPlaybackTask::PrepareNext(const section_span &current)
{
    DropPrepared();
    if (!Forward() || m_spans.empty() || m_spans.front().kind != current.kind || !m_context.controls)
        return;
    section_span next = m_spans.front();
    next.start = 0; // it continues the recording of current
    m_context.controls->SyncSection(next.controlKey, next.source, next.sectionIndex);
    PLAYBACK_MODE mode = m_mode;
    uint64_t time = m_currentTime;
    CReadBlockManager *pool = m_context.pool;
    auto job = std::make_shared<CPreparedRead>(next, [mode, next, time, pool] {
        return MakeForwardTask(mode, next, time, pool);
    });
    if (m_context.controls->Prepare(next.controlKey, job))
        m_prepared = std::move(job);
}

void CPlaybackTask::DropPrepared()
{
    if (m_prepared)
        m_prepared->Drop();
    m_prepared.reset();
}

CReadTask *CPlaybackTask::MakeReadTask(const section_span &span)
{
    const GUID &key = span.controlKey;
    CReadBlockManager *pool = m_context.pool;
    // The backward manners read each section on its own and carry nothing:
    // a frame cut at its end is completed from the next section of its kind.
    section_span next{};
    auto continued = [&](CReadTask *t) {
        if (m_context.sources->AdjacentSection(span, true, &next))
            t->SetNextSection(next.source, next.sectionIndex);
    };
    switch (m_mode) {
    case PLAYBACK_MODE_ALL_FRAMES:
    case PLAYBACK_MODE_KEYFRAME: {
        auto back = m_fromLastKey.find(span.source);
        bool fromLastKey = back != m_fromLastKey.end() && back->second.count(span.sectionIndex);
        return MakeForwardTask(m_mode, span, m_currentTime, pool, fromLastKey);
    }
    case PLAYBACK_MODE_BACK: {
        auto *t = new CReadBackFrame(key, span.channel, span.source, span.sectionIndex, pool);
        continued(t);
        return Made(t, t->Start(span.start, ReadEnd(span)));
    }
    case PLAYBACK_MODE_PREVIOUS_FRAME: {
        auto *t = new CReadPreviousFrame(key, span.channel, span.source, span.sectionIndex, pool);
        continued(t);
        return Made(t, t->Start(m_currentTime));
    }
    case PLAYBACK_MODE_PREVIOUS_KEYFRAME: {
        auto *t = new CReadPreviousKeyFrame(key, span.channel, span.source, span.sectionIndex, pool);
        continued(t);
        return Made(t, t->Start(m_currentTime));
    }
    }
    return nullptr;
}

bool CPlaybackTask::Switch(PLAYBACK_MODE mode, uint32_t lower, uint32_t upper, uint64_t time)
{
    if (upper < lower)
        return false;
    std::list<section_span> spans;
    SpansOf(std::max(lower, m_start), std::min(upper, m_end), spans);
    m_spans.clear();
    DropPrepared();
    DropReadTask();
    m_visited.clear();
    m_sections.clear();
    m_lookedBack.clear();
    m_fromLastKey.clear();
    m_lookBacks = 0;
    m_lastKind = 0;
    m_haveNext = false;
    m_position = m_start;
    m_lastFrame.reset();
    m_mode = mode;
    m_currentTime = SecondsOfFileTime(time) < m_start ? FileTimeOfSeconds(m_start) : time;
    m_spans.swap(spans);
    return true;
}

bool CPlaybackTask::SwitchAt(PLAYBACK_MODE mode, const FILETIME *time, bool backward)
{
    if (!time)
        return false;
    uint64_t ft = FileTimeToU64(*time);
    uint32_t t = SecondsOfFileTime(ft);
    // A time before the task's start changes nothing, and the answer says so.
    if (!Switch(mode, backward ? m_start : t, backward ? t : m_end, ft))
        return false;
    if (backward)
        m_spans.reverse();
    return true;
}

bool CPlaybackTask::Playback(const FILETIME *time)
{
    if (!SwitchAt(PLAYBACK_MODE_ALL_FRAMES, time, false))
        return false;
    m_position = std::max(SecondsOfFileTime(FileTimeToU64(*time)), m_start);
    return true;
}

bool CPlaybackTask::Keyframe(const FILETIME *time)
{
    return SwitchAt(PLAYBACK_MODE_KEYFRAME, time, false);
}

bool CPlaybackTask::Rewind(const FILETIME *time)
{
    if (!SwitchAt(PLAYBACK_MODE_BACK, time, true))
        return false;
    m_position = SecondsOfFileTime(FileTimeToU64(*time));
    return true;
}

bool CPlaybackTask::Previous(const FILETIME *time)
{
    return SwitchAt(PLAYBACK_MODE_PREVIOUS_FRAME, time, true);
}

bool CPlaybackTask::PreviousKeyframe(const FILETIME *time)
{
    return SwitchAt(PLAYBACK_MODE_PREVIOUS_KEYFRAME, time, true);
}

void CPlaybackTask::OnDamage(const damage_note &note)
{
    Due(note, m_startSpan ? &*m_startSpan : m_readTask ? &m_readSpan : nullptr);
}

void CPlaybackTask::Due(const std::vector<damage_note> &notes, const section_span *span)
{
    for (const damage_note &note : notes)
        Due(note, span);
}

void CPlaybackTask::Due(const damage_note &note, const section_span *span)
{
    if (m_damage.size() >= kDueDamages)
        return;
    uint32_t at = m_lastFrame.value_or(m_position);
    avp_damage_info info{};
    info.kind = note.kind;
    if (Forward()) {
        info.from = at;
        info.to = std::max(at, span ? std::min(ReadEnd(*span), m_end) : m_end);
    } else {
        info.from = std::min(at, span ? std::max(span->start, m_start) : m_start);
        info.to = at;
    }
    std::snprintf(info.where, sizeof(info.where), "%s", note.where.c_str());
    std::snprintf(info.what, sizeof(info.what), "%s", note.what.c_str());
    m_damage.push_back(info);
}

bool CPlaybackTask::TakeDamage(avp_damage_info *out)
{
    if (m_damage.empty())
        return false;
    *out = m_damage.front();
    m_damage.pop_front();
    return true;
}
