// CAudioDeviceManager: which pane stream's sound is the current audio
// source, process-wide. The pane strategy selects and clears sources as
// panes open and close their sound; the user interface hears of a source
// dropped in favour of another (NOTIFY_AUDIO_SOURCE_RELEASED).
//
// Threads: called only by the pane strategy, under the playback
// controller's pane lock, so its own state takes no lock; the observable's
// list lock guards its observers.
#pragma once

#include "common/event_notify.h"
#include "common/observer.h"

#include <cstdint>
#include <cstring>

class CAudioDeviceManager : public CObservable<MV_INTERACTION_DEF::event_notify_param> {
public:
    static CAudioDeviceManager *Instance();

    // Always true; a different current source is cleared and reported.
    bool SelectSource(uint32_t source);
    // Only the current source is cleared.
    void ClearSource(uint32_t source);

    uint32_t CurrentSource() const { return m_current; }
    void SetLocked(bool locked) { m_locked = locked; }

private:
    bool m_locked = false;
    uint32_t m_current = 0;
    uint8_t m_format[18] = {};
};
