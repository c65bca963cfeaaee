// CQOZ_PlaybackSyncCtrl: the player that stands for one begin-synchronised
// play group of the player interface. All panes join one such group; it
// takes each play command once (pause, speed and direction act on the play
// group's id) and hands it to every member, in member-map order. It raises
// no events of its own.
//
// Threads: the user-interface thread alone opens, closes and commands the
// group and changes its members (through the display control).
#pragma once

#include "streamctrl/players/single_play.h"

#include <cstdint>
#include <map>

class CAppPlaybackStreamCtrl;

class CQOZ_PlaybackSyncCtrl : public CSinglePlay {
public:
    // hub: the stream hub told of the direction; null for the process's one.
    explicit CQOZ_PlaybackSyncCtrl(CAppPlaybackStreamCtrl *hub = nullptr) : m_hub(hub) {}
    ~CQOZ_PlaybackSyncCtrl() override;

    // Makes the play group; no window is needed. -1 when the player
    // interface could not make it (nobody reads the answer).
    int Open(HWND wnd, uint32_t playHandle, play_event_sink *sink, uint8_t osd) override;
    // Destroys the play group; the members close their streams first.
    void Close() override;
    // Steps the group (and every member) back to speed 1, then joins the
    // member's port to the play group. Answers false, as nobody reads it.
    bool AddMember(CSinglePlay *player, int port) override;
    bool RemoveMember(CSinglePlay *player) override;
    bool SetGroupStreamId(uint32_t streamId) override;
    bool Control(int cmd, int value, int third) override;

    int SpeedIndex() const { return m_speedIndex; }
    uint32_t GroupStreamId() const { return m_groupStreamId; }
    size_t MemberCount() const { return m_members.size(); }
    // The port each member joined with, in member-map order.
    const std::map<CSinglePlay *, int> &Members() const { return m_members; }

private:
    CAppPlaybackStreamCtrl *Hub() const;
    // Every member gets the command, in member-map order.
    void ForEachMember(int cmd, int value, int third);

    CAppPlaybackStreamCtrl *m_hub;
    int m_speedIndex = 0;
    std::map<CSinglePlay *, int> m_members; // member -> its port
    uint32_t m_groupStreamId = 0;
};
