// CAppPlayAndDisplayStreamCtrl: the one owner of the program's players. It
// makes them through the stream-control factory, gives each a play handle
// (from 888; groups draw from the same counter, none is reused in a run),
// binds them into play groups, offers every player operation by handle and
// relays the players' events to its own observers. The pane grid and the
// user interface hold handles, never player pointers.
//
// A handle resolves to its group where an operation says so: the call then
// goes to the group player, which hands it to every member.
//
// Threads: the user-interface thread calls every operation; m_lock guards
// the handle map and is held across every call into a player (the pane
// grid's pane lock comes before it). Players raise their events on the
// player interface's threads through the observable below, whose list lock
// (held while observers run) is the only lock taken there; observers post
// to their own thread. RemoveDecodedFrameObserver is the exception: it is
// called from inside a player's picture notification (the clock thread,
// with the player interface's locks held), so it never waits for m_lock;
// it finds the player in a registry of its own (m_observedLock, a leaf) and
// DestroyPlayer waits for such a removal in flight before it closes the
// player.
#pragma once

#include "common/calls_in_flight.h"
#include "common/critical_section.h"
#include "common/guid_text.h"
#include "common/observer.h"
#include "kivo_types.h"
#include "platform/sync.h"
#include "streamctrl/players/single_play.h"

#include <cstdint>
#include <map>
#include <mutex>

class CStreamCtrlAbstractFactroy;

// One play record of the handle map.
struct play_record {
    CSinglePlay *player = nullptr; // the player or group; null for a group not made yet
    uint32_t streamId = 0;         // the hub stream the pane grid bound to it
    GUID channel = GUID_NULL;      // GUID_NULL in a group record
    int32_t groupHandle = -1;      // the group record it belongs to; -1 none
};

class CAppPlayAndDisplayStreamCtrl : public CObservable<MV_INTERACTION_DEF::event_notify_param> {
public:
    static constexpr uint32_t kFirstPlayHandle = 888;

    CAppPlayAndDisplayStreamCtrl() = default;
    // Destroys the players still registered (groups with their members).
    ~CAppPlayAndDisplayStreamCtrl() override;

    static CAppPlayAndDisplayStreamCtrl *Instance();
    static void ReleaseInstance();

    // Set by the application's start-up (null at shutdown).
    void SetFactory(CStreamCtrlAbstractFactroy *factory);
    // Passed to every player's Open; the start-up sets 1.
    void SetOsdFlag(uint8_t osd);

    // A player for the channel in the window; its handle, 0 when the factory
    // made none.
    uint32_t CreatePlayer(const GUID *channel, HWND wnd);
    // Joins the player to the group (0: a new group record and handle);
    // answers the group handle, 0 when the group player cannot be made.
    uint32_t JoinSyncGroup(uint32_t playHandle, uint32_t groupHandle);
    // Takes a group's members with it; closes and releases outside m_lock.
    void DestroyPlayer(uint32_t handle);

    // A new member of a paused group resumes with the whole group.
    bool Play(uint32_t handle);
    // Resolved: resumes a paused player, starts an idle one.
    bool PlayOrResume(uint32_t handle);
    // Resolved: pauses only a playing one.
    bool Pause(uint32_t handle);
    bool Stop(uint32_t handle);
    bool Fast(uint32_t handle); // resolved
    bool Slow(uint32_t handle); // resolved
    // Resolved; the members re-check with the group's member count.
    bool CheckKeyFrame(uint32_t handle);
    bool StepForward(uint32_t handle);
    bool StepBackward(uint32_t handle);
    bool Reverse(uint32_t handle);
    bool IsReverse(uint32_t handle);
    void Refresh(uint32_t handle);
    void SetStreamId(uint32_t handle, uint32_t streamId);
    void SetGroupStreamId(uint32_t handle, uint32_t streamId);
    // Stores the stream id in the handle's record.
    void BindStreamId(uint32_t handle, uint32_t streamId);
    uint32_t TakeStreamId(uint32_t handle);
    void AddDecodedFrameObserver(uint32_t handle, CDecodedFrameObserver *observer);
    // Any thread, also from inside the observer's own notification; never
    // waits for m_lock and leaves alone a player being destroyed.
    void RemoveDecodedFrameObserver(uint32_t handle, CDecodedFrameObserver *observer);
    void OpenSound(uint32_t handle, uint32_t streamId);
    void CloseSound(uint32_t handle);
    void ShowStatePicture(uint32_t handle, int pictureId, bool show);
    void ShowBottomLeftText(uint32_t handle, const char *text);
    void ShowMiddleText(uint32_t handle, const char *text);
    bool AddRenderWnd(uint32_t handle, HWND wnd);
    bool RemoveRenderWnd(uint32_t handle, HWND wnd);
    int GetSpeed(uint32_t handle);
    play_state GetPlayState(uint32_t handle);
    int GetZoom(uint32_t handle);
    bool ZoomIn(uint32_t handle);
    bool ZoomOut(uint32_t handle);
    bool ZoomAt(uint32_t handle, float dx, float dy);
    bool ZoomReset(uint32_t handle);
    bool Resize(uint32_t handle, int width, int height);

    // Whether the handle's player has a port (or play group) it could open;
    // a player whose port could not be made stays registered, and its
    // operations then reach no port.
    bool HasWorkingPort(uint32_t handle);
    // One command straight to the handle's player (not resolved) under
    // m_lock: the player's answer, false for an unknown handle.
    bool Control(uint32_t handle, int cmd, int value);
    // A copy of the handle's record; false when unknown.
    bool GetRecord(uint32_t handle, play_record *out);
    // The lock held across calls into players, for callers that must act
    // under it.
    CCriticalSection *Lock() RETURN_CAPABILITY(m_lock) { return &m_lock; }

private:
    play_record *FindRecord(uint32_t handle) REQUIRES(m_lock);
    CSinglePlay *FindPlayer(uint32_t handle) REQUIRES(m_lock);
    // The handle's group handle when it has one above 0; 0 when unknown.
    uint32_t Resolve(uint32_t handle) REQUIRES(m_lock);
    size_t MemberCount(uint32_t groupHandle) REQUIRES(m_lock);
    // Calls fn(player) under m_lock; fallback for an unknown handle.
    template <class R, class Fn> R WithPlayer(uint32_t handle, bool resolve, R fallback, Fn fn);

    // The registry RemoveDecodedFrameObserver finds players in.
    void Observe(uint32_t handle, CSinglePlay *player);
    // Takes the handles out; waits for removals in flight on them.
    void Unobserve(const std::map<uint32_t, CSinglePlay *> &players);
    // Closes the player and releases it through the factory.
    void Discard(CSinglePlay *player, CStreamCtrlAbstractFactroy *factory);

    CCriticalSection m_lock;
    std::map<uint32_t, play_record> m_records GUARDED_BY(m_lock);
    CStreamCtrlAbstractFactroy *m_factory GUARDED_BY(m_lock) = nullptr;
    uint32_t m_nextHandle GUARDED_BY(m_lock) = kFirstPlayHandle;
    uint8_t m_osd GUARDED_BY(m_lock) = 0;

    plat::Mutex m_observedLock; // a leaf but for the removals' lock: never held while calling out
    std::map<uint32_t, CSinglePlay *> m_observed; // guarded by m_observedLock
    CCallsInFlight m_removals;                    // entered under m_observedLock
};
