// The group map: every sync group by its id. The clock ticks the groups
// under the map's lock, collecting the pictures that fall due, and delivers
// them to the displays, the sound and the callbacks after releasing it;
// pause, speed and reverse take it before the group's, and return once the
// pictures collected before their change are out.
#pragma once

#include "common/calls_in_flight.h"
#include "common/critical_section.h"
#include "mediaplay/play/sync_play.h"

#include <map>
#include <memory>

enum SYNC_PLAY_KIND : int32_t {
    SYNC_PLAY_ALWAYS = 1,
    SYNC_PLAY_BEGIN = 2,
};

class CSyncPlayManager {
public:
    ~CSyncPlayManager();

    // False after a check for an id that exists or an unknown kind.
    bool CreateSyncPlay(int nSyncId, int kind);
    // Lets the members go first (they stay registered, nothing ticks them),
    // then deletes the group.
    bool DestroySyncPlay(int nSyncId);
    bool JoinSyncPlay(int nSyncId, CPlayCtrlBase *control);
    // Takes the control out of the group that holds it, then waits until
    // the clock no longer delivers its pictures on another thread.
    bool RemovePlayCtrl(CPlayCtrlBase *control) EXCLUDES(m_lock);
    // Each changes the group, then waits (the map's lock released) until
    // the clock has delivered the members' pictures it collected before the
    // change, so that none reaches the outputs after the call returns: a
    // paused group shows nothing more. On the delivering thread itself (a
    // callback steering its own group) they do not wait, and the rest of
    // that tick's pictures still go out.
    bool Pause(int nSyncId) EXCLUDES(m_lock);
    bool Fast(int nSyncId) EXCLUDES(m_lock);
    bool Slow(int nSyncId) EXCLUDES(m_lock);
    bool ReversePlay(int nSyncId) EXCLUDES(m_lock);
    // Steps run per member port: false, after a check when the id is a group.
    bool OneByOneForward(int nSyncId);
    bool HasGroup(int nSyncId);
    // Ticks every group that is not paused and delivers what fell due; true
    // when one of them needs the next ticks.
    bool Tick(uint32_t tick) EXCLUDES(m_lock);
    // Deletes every group, then waits for deliveries in flight.
    void Clear() EXCLUDES(m_lock);

    // The group under the id, for tests; null without one.
    CSyncPlayBase *Group(int nSyncId);

private:
    // Runs op on the group, then waits for its members' deliveries; false
    // without the group.
    template <class Op>
    bool SteerGroup(int nSyncId, Op op) EXCLUDES(m_lock);
    // The groups' ticks: the pictures due, each control entered as
    // delivering before the map's lock goes.
    bool Collect(uint32_t tick, due_pictures &due) EXCLUDES(m_lock);
    // Hands the pictures out with no lock of the player held.
    void Deliver(due_pictures &due) EXCLUDES(m_lock);

    CCallsInFlight m_delivering; // controls whose pictures are being delivered; entered under m_lock
    CCriticalSection m_lock;     // guards m_groups; held while the groups tick, never while delivering
    std::map<int, std::unique_ptr<CSyncPlayBase>> m_groups GUARDED_BY(m_lock);
};
