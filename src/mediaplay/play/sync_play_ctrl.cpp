#include "mediaplay/play/sync_play_ctrl.h"

#include "mediaplay/play/play_timers.h"

void CSyncPlayCtrl::ProcessTick(uint32_t)
{
    CShareManager::ReportAssert("DecodePlayCtrl\\SyncPlayCtrl", "ASSERT", __LINE__);
}

void CSyncPlayCtrl::Join(FirstPictureCB first, StepPictureCB step, void *group)
{
    CAutoLock lock(&m_queueLock);
    m_firstPicture = first;
    m_step = step;
    m_group = group;
}

void CSyncPlayCtrl::Detach()
{
    Join(nullptr, nullptr, nullptr);
}

bool CSyncPlayCtrl::InputPicture(_decoded_picture *picture)
{
    PLAY_CHECK(picture);
    if (!picture)
        return false;
    m_queueLock.Lock();
    // Until the first video picture came, nothing is refused.
    if (!m_firstPicture && int32_t(m_queue.size()) >= kPlayQueueLimit) {
        Refuse();
        m_queueLock.Unlock();
        return false;
    }
    AddRefPicture(picture);
    m_queue.push_back(picture);
    if (!IsVideo(picture)) {
        m_queueLock.Unlock();
        return true;
    }
    if (Later(picture->scheduleTime, m_lastTime))
        m_lastTime = picture->scheduleTime;
    const FirstPictureCB first = m_firstPicture;
    void *const group = m_group;
    m_firstPicture = nullptr;
    if (first)
        AddRefPicture(picture);
    m_queueLock.Unlock();
    if (!first)
        return true;
    // The first picture shows at once, before the group reaches it.
    if (m_video)
        m_video->InputPicture(m_port, picture);
    ReleasePicture(picture);
    first(group);
    return true;
}

uint64_t CSyncPlayCtrl::TakeDueUpTo(uint64_t t, due_pictures &due)
{
    CAutoLock lock(&m_queueLock);
    uint64_t gap = 0;
    while (!m_queue.empty()) {
        _decoded_picture *head = m_queue.front();
        if (IsVideo(head)) {
            const uint64_t s = head->scheduleTime;
            if (Later(s, t)) {
                gap = m_reverse ? t - s : s - t;
                break;
            }
        }
        due.push_back({this, PopHead()});
    }
    return gap;
}

bool CSyncPlayCtrl::GetNextTime(uint64_t &t)
{
    CAutoLock lock(&m_queueLock);
    for (const _decoded_picture *p : m_queue)
        if (IsVideo(p)) {
            t = p->scheduleTime;
            return true;
        }
    if (m_lastTime == NoTime(m_reverse))
        return false;
    t = m_lastTime;
    return true;
}

bool CSyncPlayCtrl::GetLastTime(uint64_t &t)
{
    CAutoLock lock(&m_queueLock);
    if (m_queue.empty())
        return false;
    t = m_lastTime;
    return true;
}

bool CSyncPlayCtrl::SetReverse(bool reverse)
{
    CAutoLock lock(&m_queueLock);
    m_reverse = reverse;
    m_lastTime = NoTime(reverse);
    return true;
}

bool CSyncPlayCtrl::TakeEndMarker(due_pictures &due)
{
    CAutoLock lock(&m_queueLock);
    if (m_queue.empty() || m_queue.front()->kind != PICTURE_STREAM_END)
        return false;
    due.push_back({this, PopHead()});
    return true;
}

bool CSyncPlayCtrl::OneByOneForward()
{
    m_queueLock.Lock();
    while (!m_queue.empty()) {
        _decoded_picture *head = PopHead();
        if (!IsVideo(head)) {
            m_queueLock.Unlock();
            DeliverPicture(head);
            m_queueLock.Lock();
            continue;
        }
        const StepPictureCB step = m_step;
        void *const group = m_group;
        m_queueLock.Unlock();
        PLAY_CHECK(step);
        if (step)
            step(head->scheduleTime, group);
        DeliverPicture(head);
        return true;
    }
    m_queueLock.Unlock();
    return false;
}
