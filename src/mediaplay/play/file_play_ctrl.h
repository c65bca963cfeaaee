// The play control of a recording: pictures at their recorded pace, with
// pause, speed steps, single steps and reverse; gaps in a recording are
// crossed in about a second.
#pragma once

#include "mediaplay/play/play_ctrl_base.h"
#include "mediaplay/play/play_timers.h"

// A gap longer than this many scaled ticks is shortened ...
constexpr uint64_t kFileJumpTicks = 2048;
// ... so that the picture after it falls due this many ticks later.
constexpr uint64_t kFileJumpLandTicks = 1024;

class CFilePlayCtrl : public CPlayCtrlBase {
public:
    using CPlayCtrlBase::CPlayCtrlBase;

    void ProcessTick(uint32_t tick) override;
    bool InputPicture(_decoded_picture *picture) override;
    bool Pause() override;
    bool Fast() override;
    bool Slow() override;
    bool OneByOneForward() override;
    bool ReversePlay() override;
    // Playing with its timing started: elapsed time runs at every tick.
    bool NeedsTicks() override REQUIRES(m_queueLock);

private:
    // The next due picture taken off the queue, or null; may jump the
    // elapsed time over a gap. Under the queue lock.
    _decoded_picture *TakeDue(uint64_t scaled) REQUIRES(m_queueLock);
    void Rebase();
    bool StepSpeed(int32_t delta);

    // All guarded by m_queueLock.
    CDifferenceTimer m_difference;
    CElapsedTimer m_elapsed;
    bool m_playing = true;
    int32_t m_speedShift = 0;
    bool m_reverse = false;
};
