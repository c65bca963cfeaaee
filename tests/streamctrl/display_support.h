// Test support for the display control: the player fixture with channels
// the factory makes players for, a port per player and a play group on the
// fake port, a factory that logs its releases into the port's log, and an
// observer of the display control's events.
#pragma once

#include "player_support.h"
#include "streamctrl/players/app_play_and_display_stream_ctrl.h"
#include "streamctrl/players/playback_sync_ctrl.h"
#include "streamctrl/players/stream_ctrl_factory.h"

#include <map>

namespace streamtest {

// IP channels of the recorder device type (259).
inline GUID PaneChannel(int n)
{
    GUID g = StringToGuid("{E0000000-0000-4000-8000-0000000000E0}");
    g.Data1 += uint32_t(n);
    return g;
}

// The display control's events, kept in order.
class DisplayEvents : public CObserver<Event> {
public:
    void OnNotify(Event e, CObservable<Event> *) override { m_recorder.OnNotify(e, nullptr); }
    std::vector<Event> OfCode(uint32_t code) { return m_recorder.OfCode(code); }

private:
    EventRecorder m_recorder;
};

// Releases go into the port's log as "release <handle>".
class LoggingFactory : public CStreamCtrlConcreteFactory {
public:
    explicit LoggingFactory(CAppPlaybackStreamCtrl *hub) : CStreamCtrlConcreteFactory(hub) {}
    bool refuseGroups = false;
    std::map<CSinglePlay *, uint32_t> handles; // filled by the test

    CSinglePlay *CreateSyncPlay(const GUID *channel) override
    {
        return refuseGroups ? nullptr : CStreamCtrlConcreteFactory::CreateSyncPlay(channel);
    }
    void ReleaseKind2(CSinglePlay *p) override { Note(p), CStreamCtrlConcreteFactory::ReleaseKind2(p); }
    void ReleaseKind3(CSinglePlay *p) override { Note(p), CStreamCtrlConcreteFactory::ReleaseKind3(p); }

private:
    void Note(CSinglePlay *p) { FakePort::Note("release " + std::to_string(handles[p])); }
};

class DisplayTest : public PlayerTest {
protected:
    static constexpr int kFirstPort = 11;
    static constexpr int kSyncId = 50;

    void SetUp() override
    {
        PlayerTest::SetUp();
        CConfigPack pack;
        for (int n = 1; n <= 6; ++n) {
            cfg_ipchannel_info ip{};
            ip.guid = PaneChannel(n);
            ip.deviceType = 259;
            AddIPChannelBlock(&pack, &ip, CFG_OP_ADD);
        }
        CDeviceManager::Instance()->Update(&pack);
        NextPort() = kFirstPort;
        player_call_table &t = PlayerCalls();
        t.CreatePort = [](int *p) {
            *p = NextPort()++;
            FakePort::Note("CreatePort " + std::to_string(*p));
            return true;
        };
        t.CreateBeginSyncPlay = [](int *id) {
            *id = kSyncId;
            FakePort::Note("CreateBeginSyncPlay");
            return true;
        };
        t.DestroySyncPlay = [](int id) { return FakePort::Note("DestroySyncPlay " + std::to_string(id)), true; };
        t.OpenSyncStream = [](int p, int size, int id) {
            FakePort::Note("OpenSyncStream " + std::to_string(p) + " " + std::to_string(size) + " " +
                           std::to_string(id));
            return true;
        };
        ctrl.SetFactory(&ctrlFactory);
        ctrl.SetOsdFlag(1);
        ctrl.AddObserver(&displayEvents);
        ExpectChecksOf(asserts, "players/playback_sync_ctrl.cpp");
    }
    void TearDown() override
    {
        for (uint32_t h = CAppPlayAndDisplayStreamCtrl::kFirstPlayHandle; h < 920; ++h)
            ctrl.DestroyPlayer(h);
        ctrl.RemoveObserver(&displayEvents);
        PlayerTest::TearDown();
    }
    // A player on pane channel n with a playback stream of its own.
    uint32_t Player(int n)
    {
        const GUID channel = PaneChannel(n);
        uint32_t h = ctrl.CreatePlayer(&channel, FakeWindow());
        EXPECT_NE(h, 0u);
        ctrl.SetStreamId(h, Open(channel));
        Remember(h);
        return h;
    }
    void Remember(uint32_t h)
    {
        play_record r;
        if (ctrl.GetRecord(h, &r) && r.player)
            ctrlFactory.handles[r.player] = h;
    }
    CSinglePlay *PlayerOf(uint32_t h)
    {
        play_record r;
        return ctrl.GetRecord(h, &r) ? r.player : nullptr;
    }
    // n players joined in one group and started; the group's handle.
    uint32_t Group(int n, std::vector<uint32_t> *members)
    {
        uint32_t group = 0;
        for (int i = 1; i <= n; ++i) {
            uint32_t h = Player(i);
            group = ctrl.JoinSyncGroup(h, group);
            Remember(group);
            ctrl.Play(h);
            members->push_back(h);
        }
        return group;
    }
    // The calls of the source of the n-th stream opened that begin with prefix.
    std::vector<std::string> StreamCalls(size_t n, const std::string &prefix)
    {
        std::vector<std::string> out;
        for (const std::string &c : factory.Source(n)->Calls())
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }

    static int &NextPort()
    {
        static int next = kFirstPort;
        return next;
    }
    LoggingFactory ctrlFactory{&hub};
    DisplayEvents displayEvents;
    CAppPlayAndDisplayStreamCtrl ctrl;
};

} // namespace streamtest
