// The tick list: the play controls the clock ticks itself (every control
// of a port opened on its own, not in a group).
#pragma once

#include "common/critical_section.h"
#include "mediaplay/play/play_ctrl_base.h"

#include <set>

class CAsyncPlayManager {
public:
    // A new control for the open mode (STREAM_OPEN_MODE); null after a check
    // for another mode.
    static CPlayCtrlBase *CreatePlayCtrl(int mode, CVideoPlayOutput *video, CAudioPlayOutput *audio, int nPort);

    bool AddPlayCtrl(CPlayCtrlBase *control);
    // False when the control is not listed.
    bool RemovePlayCtrl(CPlayCtrlBase *control);
    // Returns once a tick in progress on another thread has ended, as a
    // removal does: a control changed before the call (paused, say)
    // delivers nothing that the tick took before the change after the call
    // returns. On the ticking thread itself (a callback) it returns at once.
    void AwaitTick();
    // Ticks every listed control; a control leaves only between ticks.
    // True when some control needs the next ticks (NeedsTicks).
    bool Tick(uint32_t tick);
    void Clear();

private:
    CCriticalSection m_lock; // guards m_controls; held while the controls tick
    std::set<CPlayCtrlBase *> m_controls GUARDED_BY(m_lock);
};
