/*
 * Holds up to 64 referenced pictures and drains them in arrival order without looking at their
 * times, releasing the queue lock around each delivery so that outputs and callbacks run without
 * it.
 */
#include "mediaplay/play/audio_play_ctrl.h"

#include "mediaplay/play/play_timers.h"

bool CAudioPlayCtrl::InputPicture(_decoded_picture *picture)
{
    PLAY_CHECK(picture);
    if (!picture)
        return false;
    CAutoLock lock(&m_queueLock);
    if (int32_t(m_queue.size()) >= kAudioQueueLimit)
        return Refuse();
    AddRefPicture(picture);
    m_queue.push_back(picture);
    return true;
}

void CAudioPlayCtrl::ProcessTick(uint32_t)
{
    m_queueLock.Lock();
    while (!m_queue.empty()) {
        _decoded_picture *head = PopHead();
        m_queueLock.Unlock();
        DeliverPicture(head);
        m_queueLock.Lock();
    }
    m_queueLock.Unlock();
}
