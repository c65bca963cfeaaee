#include "mediaplay/play/sync_play.h"

CSyncPlayBase::~CSyncPlayBase()
{
    PLAY_CHECK(m_members.empty());
}

bool CSyncPlayBase::AddPort(CSyncPlayCtrl *member)
{
    CAutoLock lock(&m_lock);
    if (m_members.count(member))
        return false;
    member->Join(&CSyncPlayBase::OnFirstPicture, &CSyncPlayBase::OnStepPicture, this);
    member->SetReverse(m_reverse);
    m_members.insert(member);
    return true;
}

bool CSyncPlayBase::RemovePort(CSyncPlayCtrl *member)
{
    CAutoLock lock(&m_lock);
    return RemoveMember(member);
}

// The last member leaving returns the group to not started.
bool CSyncPlayBase::RemoveMember(CSyncPlayCtrl *member)
{
    if (!m_members.erase(member))
        return false;
    if (m_members.empty()) {
        m_elapsed.Restart();
        m_elapsed.Stop();
        m_baseTime = 0;
        m_currentTime = 0;
    }
    return true;
}

void CSyncPlayBase::DetachAll()
{
    CAutoLock lock(&m_lock);
    for (CSyncPlayCtrl *member : m_members)
        member->Detach();
    m_members.clear();
}

bool CSyncPlayBase::Paused()
{
    CAutoLock lock(&m_lock);
    return m_paused;
}

bool CSyncPlayBase::Started()
{
    CAutoLock lock(&m_lock);
    return m_elapsed.Running();
}

bool CSyncPlayBase::HasMembers()
{
    CAutoLock lock(&m_lock);
    return !m_members.empty();
}

std::vector<CSyncPlayCtrl *> CSyncPlayBase::Members()
{
    CAutoLock lock(&m_lock);
    return {m_members.begin(), m_members.end()};
}

uint64_t CSyncPlayBase::CurrentTime()
{
    CAutoLock lock(&m_lock);
    return m_currentTime;
}

void CSyncPlayBase::RestartAt(uint64_t time)
{
    PLAY_CHECK(time != 0);
    m_baseTime = time;
    m_elapsed.Restart();
}

void CSyncPlayBase::ComputeStart()
{
    uint64_t start = 0;
    if (!GetStartTime(start))
        return;
    RestartAt(start);
    m_currentTime = start;
}

bool CSyncPlayBase::Tick(uint32_t tick, due_pictures &due)
{
    CAutoLock lock(&m_lock);
    if (m_paused)
        return false;
    const uint64_t d = ScaleTick(tick, m_speedShift);
    if (!m_elapsed.Add(d)) {
        // Not started: an end marker still reaches its port.
        bool delivered = false;
        for (CSyncPlayCtrl *member : m_members)
            delivered = member->TakeEndMarker(due) || delivered;
        return delivered;
    }
    PLAY_CHECK(!m_members.empty());
    const uint64_t span = 10 * m_elapsed.Time();
    uint64_t time = m_reverse ? m_baseTime - span : m_baseTime + span;
    if (!CheckPortsReady(time, d)) {
        m_elapsed.Subtract(d); // the group time stands still
        return false;
    }
    m_currentTime = time;
    uint64_t gap = 0;
    for (CSyncPlayCtrl *member : m_members) {
        const uint64_t next = member->TakeDueUpTo(time, due);
        if (next != 0 && (gap == 0 || next < gap))
            gap = next;
    }
    // A tick scaled to nothing stands time still: no jump either.
    if (d != 0 && gap > kGroupJumpTicks * d)
        m_elapsed.Add(gap / 10 - kGroupJumpLandTicks * d);
    // A gap is left only by a member with a picture still queued.
    return gap != 0;
}

bool CSyncPlayBase::Pause()
{
    CAutoLock lock(&m_lock);
    m_paused = !m_paused;
    if (!m_paused) {
        if (!m_elapsed.Running())
            ComputeStart();
        else
            RestartAt(m_currentTime);
    }
    return true;
}

bool CSyncPlayBase::StepSpeed(int32_t delta)
{
    CAutoLock lock(&m_lock);
    if (!StepSpeedShift(m_speedShift, delta))
        return false;
    if (m_elapsed.Running())
        RestartAt(m_currentTime);
    return true;
}

bool CSyncPlayBase::Fast()
{
    return StepSpeed(1);
}

bool CSyncPlayBase::Slow()
{
    return StepSpeed(-1);
}

bool CSyncPlayBase::ToggleReverse()
{
    CAutoLock lock(&m_lock);
    m_reverse = !m_reverse;
    for (CSyncPlayCtrl *member : m_members)
        member->SetReverse(m_reverse);
    if (m_elapsed.Running())
        RestartAt(m_currentTime);
    return true;
}

void CSyncPlayBase::OnFirstPicture(void *group)
{
    PLAY_CHECK(group);
    if (!group)
        return;
    auto *self = static_cast<CSyncPlayBase *>(group);
    CAutoLock lock(&self->m_lock);
    if (self->IsWaitingStart())
        self->ComputeStart();
}

void CSyncPlayBase::OnStepPicture(uint64_t time, void *group)
{
    PLAY_CHECK(group);
    if (!group)
        return;
    auto *self = static_cast<CSyncPlayBase *>(group);
    CAutoLock lock(&self->m_lock);
    PLAY_CHECK(self->m_paused);
    self->m_currentTime = time;
}

bool CBeginSyncPlay::IsWaitingStart()
{
    return !m_paused;
}

bool CBeginSyncPlay::CheckPortsReady(uint64_t &, uint64_t)
{
    uint64_t last = 0;
    for (CSyncPlayCtrl *member : m_members)
        if (member->GetLastTime(last))
            return true;
    return false;
}

bool CBeginSyncPlay::GetStartTime(uint64_t &start)
{
    start = m_reverse ? 0 : ~uint64_t(0);
    bool found = false;
    for (CSyncPlayCtrl *member : m_members) {
        uint64_t next = 0;
        if (!member->GetNextTime(next))
            continue;
        found = true;
        if (Later(start, next))
            start = next;
    }
    return found;
}

bool CAlwaysSyncPlay::RemovePort(CSyncPlayCtrl *member)
{
    CAutoLock lock(&m_lock);
    if (!RemoveMember(member))
        return false;
    if (!m_members.empty() && !m_paused && !m_elapsed.Running())
        ComputeStart();
    return true;
}

bool CAlwaysSyncPlay::IsWaitingStart()
{
    return !m_paused && !m_elapsed.Running();
}

// Holds the group time at the slowest member's latest picture.
bool CAlwaysSyncPlay::CheckPortsReady(uint64_t &time, uint64_t scaledTick)
{
    bool heldBack = false;
    for (CSyncPlayCtrl *member : m_members) {
        uint64_t last = 0;
        if (!member->GetLastTime(last))
            return false;
        if (Later(time, last)) {
            time = last;
            heldBack = true;
        }
    }
    if (heldBack)
        m_elapsed.Subtract(scaledTick);
    return true;
}

bool CAlwaysSyncPlay::GetStartTime(uint64_t &start)
{
    start = m_reverse ? 0 : ~uint64_t(0);
    for (CSyncPlayCtrl *member : m_members) {
        uint64_t next = 0;
        if (!member->GetNextTime(next))
            return false;
        if (Later(start, next))
            start = next;
    }
    return true;
}
