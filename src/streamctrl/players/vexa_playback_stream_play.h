// CQOZ_VexaPlaybackStreamPlay: the pane player the program makes. Beyond the
// plain player it switches its stream to key frames only where the speed
// needs it (x8 and up, or x4 and up in a group of more than four panes),
// steps backwards through key frames and, when forward play or stepping
// resumes after a step back, seeks the stream again at the picture on
// screen. Where it belongs to a play group, the port calls the group makes
// once for all members (open, close, pause, speed, direction) are left to
// the group.
#pragma once

#include "streamctrl/players/playback_stream_play.h"

#include <atomic>

class CQOZ_VexaPlaybackStreamPlay : public CQOZ_PlaybackStreamPlay {
public:
    explicit CQOZ_VexaPlaybackStreamPlay(CAppPlaybackStreamCtrl *hub = nullptr) : CQOZ_PlaybackStreamPlay(hub) {}

    // value: the number of members a group passes with FAST, SLOW and
    // CHECK_KEYFRAME.
    bool Control(int cmd, int value, int third) override;
    // Key frames only, or reverse: every shown frame is acknowledged.
    bool IsKeyFrameMode() override;

    bool SteppedBack() const { return m_steppedBack; }
    bool KeyFrameMode() const { return m_keyFrameMode.load() != 0; }

private:
    bool NeedsKeyFrames(int members) const;
    void Fast(int members);
    void Slow(int members);
    void Reverse();
    void CheckKeyFrames(int members);
    // Seeks the stream at the picture on screen after a step back.
    void ResumeAfterStepBack();

    bool m_steppedBack = false;
    std::atomic<uint8_t> m_keyFrameMode{0};
};
