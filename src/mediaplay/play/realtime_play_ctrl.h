// The play control of a live-style stream: a jitter buffer that starts
// once it holds a few pictures, plays at speed 1 and catches up at 1.5
// times after it overflowed. The allowance above the base depth shrinks as
// more such controls live.
#pragma once

#include "mediaplay/play/play_ctrl_base.h"
#include "mediaplay/play/play_timers.h"

// The depth a realtime control collects before it starts, unless adjusted.
constexpr int32_t kRealtimeBaseDepth = 4;
// A queued span longer than this (100 ns units) starts the timing early.
constexpr uint64_t kRealtimeStartSpan = 3999999;

// The pictures allowed above the base depth with count live realtime controls.
int32_t RealtimeJitterAllowance(uint32_t count);

class CRealtimePlayCtrl : public CPlayCtrlBase {
public:
    CRealtimePlayCtrl(CVideoPlayOutput *video, CAudioPlayOutput *audio, int nPort);
    ~CRealtimePlayCtrl() override;

    void ProcessTick(uint32_t tick) override;
    bool InputPicture(_decoded_picture *picture) override;
    bool AdjustDISFrameNum(int n) override;
    void NotifyBufferFull() override;
    // While its timing runs: collecting pictures moves nothing at a tick.
    bool NeedsTicks() override REQUIRES(m_queueLock);

    int32_t Limit();
    bool CatchingUp();

private:
    bool StartRuleHolds() const REQUIRES(m_queueLock);
    void RestartTiming();
    void StopTiming();

    // All guarded by m_queueLock.
    CDifferenceTimer m_difference;
    CElapsedTimer m_elapsed;
    int32_t m_baseDepth = kRealtimeBaseDepth;
    int32_t m_limit;
    bool m_catchingUp = false;
};
