#include "mediaplay/play/realtime_play_ctrl.h"

namespace {

// The live realtime controls and the allowance last computed from their
// number; a leaf lock.
struct live_count {
    CCriticalSection lock;
    uint32_t count GUARDED_BY(lock) = 0;
    int32_t allowance GUARDED_BY(lock) = RealtimeJitterAllowance(0);
};

live_count &Live()
{
    static auto *live = new live_count;
    return *live;
}

int32_t Allowance()
{
    CAutoLock lock(&Live().lock);
    return Live().allowance;
}

void CountLive(int delta)
{
    live_count &live = Live();
    CAutoLock lock(&live.lock);
    live.count += uint32_t(delta);
    live.allowance = RealtimeJitterAllowance(live.count);
}

} // namespace

int32_t RealtimeJitterAllowance(uint32_t count)
{
    if (count <= 4)
        return 12;
    if (count <= 9)
        return 9;
    if (count <= 16)
        return 6;
    if (count <= 36)
        return 3;
    return 1;
}

CRealtimePlayCtrl::CRealtimePlayCtrl(CVideoPlayOutput *video, CAudioPlayOutput *audio, int nPort)
    : CPlayCtrlBase(video, audio, nPort)
{
    CountLive(1);
    m_limit = m_baseDepth + Allowance();
}

CRealtimePlayCtrl::~CRealtimePlayCtrl()
{
    CountLive(-1);
}

int32_t CRealtimePlayCtrl::Limit()
{
    CAutoLock lock(&m_queueLock);
    return m_limit;
}

bool CRealtimePlayCtrl::CatchingUp()
{
    CAutoLock lock(&m_queueLock);
    return m_catchingUp;
}

void CRealtimePlayCtrl::RestartTiming()
{
    m_elapsed.Restart();
    m_difference.Stop();
    m_difference.Start();
}

void CRealtimePlayCtrl::StopTiming()
{
    m_elapsed.Restart();
    m_elapsed.Stop();
    m_difference.Stop();
}

bool CRealtimePlayCtrl::InputPicture(_decoded_picture *picture)
{
    PLAY_CHECK(picture);
    if (!picture)
        return false;
    CAutoLock lock(&m_queueLock);
    if (int32_t(m_queue.size()) >= m_limit) {
        if (!m_catchingUp) {
            m_catchingUp = true;
            RestartTiming();
        }
        return Refuse();
    }
    AddRefPicture(picture);
    m_queue.push_back(picture);
    if (!m_elapsed.Running()) {
        PLAY_CHECK(!m_difference.Running());
        if (StartRuleHolds())
            RestartTiming();
    }
    return true;
}

// At the base depth, or with a span of more than 0.4 s from the first
// queued video picture to a later one.
bool CRealtimePlayCtrl::StartRuleHolds() const
{
    if (int32_t(m_queue.size()) >= m_baseDepth)
        return true;
    if (m_queue.size() < 2)
        return false;
    const _decoded_picture *first = nullptr;
    for (const _decoded_picture *p : m_queue) {
        if (!IsVideo(p))
            continue;
        if (!first)
            first = p;
        else if (p->scheduleTime > first->scheduleTime && p->scheduleTime - first->scheduleTime > kRealtimeStartSpan)
            return true;
    }
    return false;
}

void CRealtimePlayCtrl::ProcessTick(uint32_t tick)
{
    m_queueLock.Lock();
    if (!m_elapsed.Add(tick)) {
        m_queueLock.Unlock();
        return;
    }
    for (;;) {
        if (m_queue.empty()) {
            // Back to collecting: the start rule applies again.
            StopTiming();
            m_queueLock.Unlock();
            return;
        }
        _decoded_picture *head = m_queue.front();
        if (IsVideo(head)) {
            int64_t offset = 0;
            m_difference.Forward(head->scheduleTime, offset);
            if (offset - int64_t(m_elapsed.Time()) > int64_t(tick / 2))
                break;
        }
        PopHead();
        m_queueLock.Unlock();
        DeliverPicture(head);
        m_queueLock.Lock();
    }
    if (m_catchingUp) {
        if (int32_t(m_queue.size()) > m_baseDepth) {
            m_elapsed.Add(tick / 2);
        } else {
            m_catchingUp = false;
            m_limit = m_baseDepth + Allowance();
            RestartTiming();
        }
    }
    m_queueLock.Unlock();
}

bool CRealtimePlayCtrl::NeedsTicks()
{
    return m_elapsed.Running();
}

bool CRealtimePlayCtrl::AdjustDISFrameNum(int n)
{
    // The clock reads the depth and limit under this lock too.
    CAutoLock lock(&m_queueLock);
    if (m_elapsed.Running())
        return false;
    m_baseDepth = n;
    m_limit = n + Allowance();
    return true;
}

void CRealtimePlayCtrl::NotifyBufferFull()
{
    CAutoLock lock(&m_queueLock);
    if (m_catchingUp)
        m_limit = m_baseDepth;
}
