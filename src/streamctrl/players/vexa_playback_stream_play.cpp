/*
 * Turns play commands into calls on the player port and repositioning of the stream in the hub.
 * Handlers that move the stream use the time of the picture on screen, so play goes on from what
 * the user sees. The speed decides m_keyFrameMode, which together with m_reverse answers
 * IsKeyFrameMode; m_steppedBack remembers that the stream must be sought again before forward
 * play.
 */
#include "streamctrl/players/vexa_playback_stream_play.h"

#include "streamctrl/hub/app_playback_stream_ctrl.h"

bool CQOZ_VexaPlaybackStreamPlay::NeedsKeyFrames(int members) const
{
    // At x4, for example, 4 members stay with all frames while 5 go to key frames.
    return PlaySpeeds::GroupKeyFramesOnly(m_speed.load(), members);
}

bool CQOZ_VexaPlaybackStreamPlay::IsKeyFrameMode()
{
    return m_keyFrameMode.load() != 0 || m_reverse.load() != 0;
}

void CQOZ_VexaPlaybackStreamPlay::ResumeAfterStepBack()
{
    // Called on each forward step too, so without this test ordinary stepping would seek the
    // stream every time.
    if (!m_steppedBack)
        return;
    const FILETIME at = U64ToFileTime(uint64_t(ShownTime()));
    Hub()->SeekWithMode(m_streamId.load(), &at);
    m_steppedBack = false;
}

void CQOZ_VexaPlaybackStreamPlay::Fast(int members)
{
    // At the end of the speed table nothing changed, so neither the port nor the stream may be
    // told.
    if (!StepSpeed(1))
        return;
    if (Own())
        CallPlayer(PlayerCalls().Fast, m_port.load());
    if (m_keyFrameMode.load() || !NeedsKeyFrames(members))
        return;
    // Read once, so that the stream and Flush work from the same moment.
    const int64_t shown = ShownTime();
    const FILETIME at = U64ToFileTime(uint64_t(shown));
    // The mode is noted when the hub accepts the switch; after a refusal the next speed step tries
    // again.
    if (Hub()->SetKeyFrameOnly(m_streamId.load(), &at)) {
        m_keyFrameMode = 1;
        Flush(shown);
    }
}

void CQOZ_VexaPlaybackStreamPlay::Slow(int members)
{
    if (!StepSpeed(-1))
        return;
    if (Own())
        CallPlayer(PlayerCalls().Slow, m_port.load());
    // Leaves key-frame mode once the lower speed no longer needs it; a step between two speeds
    // that both need it keeps the stream as it is.
    if (!m_keyFrameMode.load() || NeedsKeyFrames(members))
        return;
    const int64_t shown = ShownTime();
    const FILETIME at = U64ToFileTime(uint64_t(shown));
    if (Hub()->SetNormalPlay(m_streamId.load(), &at)) {
        m_keyFrameMode = 0;
        Flush(shown);
    }
}

void CQOZ_VexaPlaybackStreamPlay::Reverse()
{
    if (Own())
        CallPlayer(PlayerCalls().ReversePlay, m_port.load());
    const uint32_t id = m_streamId.load();
    const int64_t shown = ShownTime();
    const FILETIME at = U64ToFileTime(uint64_t(shown));
    // What came the old way is dropped before the stream turns: it sends the
    // new way at once, and frames of it dropped after that are never
    // acknowledged, so the pane loses its first key frame or, once the
    // stream's window is full, stalls.
    stream_record record;
    if (Hub()->GetRecord(id, &record) && record.Stream()) {
        Flush(shown);
        // Going back to forward play keeps the stream's key-frame mode.
        if (m_reverse.load())
            Hub()->SeekWithMode(id, &at);
        else
            Hub()->Seek(id, &at);
    }
    // Turned last, because the choice of seek above reads the old direction.
    m_reverse = m_reverse.load() ? 0 : 1;
}

void CQOZ_VexaPlaybackStreamPlay::CheckKeyFrames(int members)
{
    if (!NeedsKeyFrames(members)) {
        m_keyFrameMode = 0;
        return;
    }
    const int64_t shown = ShownTime();
    const FILETIME at = U64ToFileTime(uint64_t(shown));
    if (Hub()->SetKeyFrameOnly(m_streamId.load(), &at))
        Flush(shown);
    m_keyFrameMode = 1;
}

bool CQOZ_VexaPlaybackStreamPlay::Control(int cmd, int value, int third)
{
    switch (cmd) {
    case PLAY_CMD_PLAY:
    case PLAY_CMD_STOP:
        return CQOZ_PlaybackStreamPlay::Control(cmd, value, third);
    case PLAY_CMD_PAUSE:
        if (TogglePause() == PLAY_STATE_PAUSED)
            ResumeAfterStepBack();
        Raise(NOTIFY_PLAY_STATE, m_playHandle.load(), m_state.load());
        break;
    case PLAY_CMD_FAST:
        Fast(value);
        break;
    case PLAY_CMD_SLOW:
        Slow(value);
        break;
    case PLAY_CMD_STEP_FORWARD:
        ResumeAfterStepBack();
        CallPlayer(PlayerCalls().OneByOneForward, m_port.load());
        break;
    case PLAY_CMD_STEP_BACKWARD: {
        // Set before the port call, so the next forward step seeks even if the player refused this
        // one.
        m_steppedBack = true;
        if (CallPlayer(PlayerCalls().OneByOneBackward, m_port.load())) {
            const FILETIME at = U64ToFileTime(uint64_t(ShownTime()));
            Hub()->PlayReverseKeyFrames(m_streamId.load(), &at);
        }
        break;
    }
    case PLAY_CMD_REVERSE:
        Reverse();
        break;
    case PLAY_CMD_CHECK_KEYFRAME:
        CheckKeyFrames(value);
        break;
    default:
        break;
    }
    // Apart from play and stop, the answer is true even for unknown commands or a refused port
    // call.
    return true;
}
