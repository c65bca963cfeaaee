#include "streamctrl/players/playback_sync_ctrl.h"

#include "common/share_manager.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"

CQOZ_PlaybackSyncCtrl::~CQOZ_PlaybackSyncCtrl()
{
    m_members.clear();
}

CAppPlaybackStreamCtrl *CQOZ_PlaybackSyncCtrl::Hub() const
{
    return m_hub ? m_hub : CAppPlaybackStreamCtrl::Instance();
}

int CQOZ_PlaybackSyncCtrl::Open(HWND wnd, uint32_t playHandle, play_event_sink *sink, uint8_t osd)
{
    CSinglePlay::Open(wnd, playHandle, sink, osd);
    m_osd = osd;
    m_members.clear();
    if (m_port.load() >= 0)
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
    int syncId = -1;
    const bool made = CallPlayer(PlayerCalls().CreateBeginSyncPlay, &syncId);
    m_port = made ? syncId : -1;
    m_speedIndex = 0;
    m_speed = 1;
    return made ? 0 : -1;
}

void CQOZ_PlaybackSyncCtrl::Close()
{
    const int syncId = m_port.exchange(-1);
    if (syncId >= 0)
        CallPlayer(PlayerCalls().DestroySyncPlay, syncId);
    m_members.clear();
}

bool CQOZ_PlaybackSyncCtrl::AddMember(CSinglePlay *player, int port)
{
    const int syncId = m_port.load();
    if (port < 0 || syncId < 0)
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
    // The newcomer plays at speed 1: the group and its members step back to it.
    while (m_speedIndex > 0)
        Control(PLAY_CMD_SLOW, 0, 0);
    while (m_speedIndex < 0)
        Control(PLAY_CMD_FAST, 0, 0);
    CallPlayer(PlayerCalls().OpenSyncStream, port, 0, syncId);
    if (player)
        m_members[player] = port;
    return false;
}

bool CQOZ_PlaybackSyncCtrl::RemoveMember(CSinglePlay *player)
{
    m_members.erase(player);
    return true;
}

bool CQOZ_PlaybackSyncCtrl::SetGroupStreamId(uint32_t streamId)
{
    m_groupStreamId = streamId;
    return true;
}

void CQOZ_PlaybackSyncCtrl::ForEachMember(int cmd, int value, int third)
{
    for (const auto &member : m_members)
        member.first->Control(cmd, value, third);
}

bool CQOZ_PlaybackSyncCtrl::Control(int cmd, int value, int third)
{
    const player_call_table &calls = PlayerCalls();
    const int syncId = m_port.load();
    switch (cmd) {
    case PLAY_CMD_PLAY:
        // Members start through the display control, one by one.
        m_speedIndex = 0;
        m_speed = 1;
        m_state = PLAY_STATE_PLAYING;
        break;
    case PLAY_CMD_STOP:
        CallPlayer(calls.CloseStream, syncId);
        m_state = PLAY_STATE_STOPPED;
        ForEachMember(cmd, value, third);
        break;
    case PLAY_CMD_PAUSE:
        CallPlayer(calls.Pause, syncId);
        m_state = m_state.load() == PLAY_STATE_PAUSED ? PLAY_STATE_PLAYING : PLAY_STATE_PAUSED;
        ForEachMember(cmd, value, third);
        break;
    case PLAY_CMD_FAST:
    case PLAY_CMD_SLOW: {
        const bool fast = cmd == PLAY_CMD_FAST;
        if (StepSpeedIndex(m_speedIndex, m_speed, fast ? 1 : -1))
            CallPlayer(fast ? calls.Fast : calls.Slow, syncId);
        // At the bound the members still get the command (and ignore it).
        ForEachMember(cmd, int(m_members.size()), third);
        break;
    }
    case PLAY_CMD_REVERSE: {
        const uint8_t reverse = m_reverse.load() ? 0 : 1;
        m_reverse = reverse;
        // The hub group turns first: each member reads the new way as soon
        // as it is turned, and its frames must wait for the members not
        // turned yet instead of going out by the old direction's rule, which
        // lets a member read back to its end and leave the group alone.
        Hub()->SetSyncDirection(m_groupStreamId, reverse != 0);
        ForEachMember(cmd, value, third);
        CallPlayer(calls.ReversePlay, syncId);
        break;
    }
    case PLAY_CMD_CHECK_KEYFRAME:
        ForEachMember(cmd, value, third);
        break;
    default:
        // Steps go to the members one by one.
        break;
    }
    return true;
}
