// The play control of a port in a sync group: it queues the port's pictures
// like the others, but the group's time, not the clock, decides when each
// is delivered.
#pragma once

#include "mediaplay/play/play_ctrl_base.h"

#include <cstdint>

// Called once with the group when the member's first video picture came.
typedef void (*FirstPictureCB)(void *group);
// Called with the schedule time of a picture stepped by the member.
typedef void (*StepPictureCB)(uint64_t time, void *group);

class CSyncPlayCtrl : public CPlayCtrlBase {
public:
    using CPlayCtrlBase::CPlayCtrlBase;

    // The group drives the control: a tick of its own is a fault.
    void ProcessTick(uint32_t tick) override;
    bool InputPicture(_decoded_picture *picture) override;
    bool OneByOneForward() override;

    // Takes off every picture due at group time t, appending it to due for
    // delivery; answers the distance (100 ns) from t to the next queued
    // video picture, 0 without one.
    uint64_t TakeDueUpTo(uint64_t t, due_pictures &due);
    // The first queued video picture's schedule time, else the last time
    // when one was queued since the direction was set.
    bool GetNextTime(uint64_t &t);
    // The last time; false while the queue is empty.
    bool GetLastTime(uint64_t &t);
    bool SetReverse(bool reverse);
    // Takes off an end marker at the head of the queue, appending it to due
    // for delivery; true when there was one.
    bool TakeEndMarker(due_pictures &due);

    // Joining a group sets both callbacks; Detach clears them, so the
    // member calls its group no more (nothing ticks it then).
    void Join(FirstPictureCB first, StepPictureCB step, void *group);
    void Detach();

private:
    static uint64_t NoTime(bool reverse) { return reverse ? ~uint64_t(0) : 0; }
    bool Later(uint64_t a, uint64_t b) const { return m_reverse ? a < b : a > b; }

    // All guarded by m_queueLock.
    FirstPictureCB m_firstPicture = nullptr;
    StepPictureCB m_step = nullptr;
    void *m_group = nullptr;
    uint64_t m_lastTime = 0;
    bool m_reverse = false;
};
