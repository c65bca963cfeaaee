/*
 * Paces pictures by comparing two timers: the offset the difference timer gives for the head video
 * frame, and an elapsed time that grows by the scaled tick. InputPicture starts both with the
 * first picture; ProcessTick then advances the elapsed time and delivers whatever TakeDue finds
 * due. A resume, a speed step or a change of direction restarts both through Rebase. The shared
 * state is touched under the queue lock, which is released for each delivery.
 */
#include "mediaplay/play/file_play_ctrl.h"

bool CFilePlayCtrl::InputPicture(_decoded_picture *picture)
{
    PLAY_CHECK(picture);
    if (!picture)
        return false;
    CAutoLock lock(&m_queueLock);
    if (int32_t(m_queue.size()) >= kPlayQueueLimit)
        return Refuse();
    AddRefPicture(picture);
    m_queue.push_back(picture);
    // Timing starts with the first picture and then runs on while the
    // queue is empty, so pictures that come late after a stall are due at once.
    if (!m_elapsed.Running()) {
        PLAY_CHECK(!m_difference.Running());
        m_difference.Stop();
        m_difference.Start();
        m_elapsed.Start();
    }
    return true;
}

void CFilePlayCtrl::ProcessTick(uint32_t tick)
{
    m_queueLock.Lock();
    if (!m_playing) {
        m_queueLock.Unlock();
        return;
    }
    const uint64_t scaled = ScaleTick(tick, m_speedShift);
    if (m_elapsed.Add(scaled)) {
        while (_decoded_picture *due = TakeDue(scaled)) {
            m_queueLock.Unlock();
            DeliverPicture(due);
            m_queueLock.Lock();
        }
    }
    m_queueLock.Unlock();
}

_decoded_picture *CFilePlayCtrl::TakeDue(uint64_t scaled)
{
    if (m_queue.empty())
        return nullptr;
    _decoded_picture *head = m_queue.front();
    // Only video frames are timed. Sound, empty pictures and the end mark leave as soon as they
    // reach the head, but they wait behind a frame that is not yet due, which keeps the queue's
    // order.
    if (!IsVideo(head))
        return PopHead();
    int64_t offset = 0;
    const bool timed = m_reverse ? m_difference.Backward(head->scheduleTime, offset)
                                 : m_difference.Forward(head->scheduleTime, offset);
    if (!timed)
        return nullptr;
    const int64_t elapsed = int64_t(m_elapsed.Time());
    if (offset <= elapsed)
        return PopHead();
    // A tick scaled to nothing stands time still: no jump either.
    const uint64_t ahead = uint64_t(offset - elapsed);
    // With scaled = 1000 the limit is 2,048,000. A frame 5,000,000 ahead adds 3,976,000 to the
    // elapsed time and leaves 1,024,000, which is 1024 ticks; that is below the limit, so the next
    // tick does not jump again.
    if (scaled != 0 && ahead > kFileJumpTicks * scaled)
        m_elapsed.Add(ahead - kFileJumpLandTicks * scaled);
    return nullptr;
}

bool CFilePlayCtrl::NeedsTicks()
{
    return m_playing && m_elapsed.Running();
}

void CFilePlayCtrl::Rebase()
{
    // Both timers restart together because TakeDue compares one with the other. Callers hold the
    // queue lock.
    m_elapsed.Restart();
    m_difference.Stop();
    m_difference.Start();
}

bool CFilePlayCtrl::Pause()
{
    CAutoLock lock(&m_queueLock);
    m_playing = !m_playing;
    if (m_playing)
        Rebase();
    return true;
}

bool CFilePlayCtrl::StepSpeed(int32_t delta)
{
    CAutoLock lock(&m_queueLock);
    if (!StepSpeedShift(m_speedShift, delta))
        return false;
    Rebase();
    return true;
}

bool CFilePlayCtrl::Fast()
{
    return StepSpeed(1);
}

bool CFilePlayCtrl::Slow()
{
    return StepSpeed(-1);
}

bool CFilePlayCtrl::ReversePlay()
{
    CAutoLock lock(&m_queueLock);
    m_reverse = !m_reverse;
    Rebase();
    return true;
}

bool CFilePlayCtrl::OneByOneForward()
{
    m_queueLock.Lock();
    PLAY_CHECK(!m_playing);
    // Sound and other untimed pictures before the next video frame go out with the step; without a
    // frame the queue is drained and the answer is false.
    while (!m_queue.empty()) {
        _decoded_picture *head = PopHead();
        const bool video = IsVideo(head);
        m_queueLock.Unlock();
        DeliverPicture(head);
        if (video)
            return true;
        m_queueLock.Lock();
    }
    m_queueLock.Unlock();
    return false;
}
