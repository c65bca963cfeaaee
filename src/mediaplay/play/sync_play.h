// Sync groups: several ports played on one time line. The group keeps a
// group time; at every clock tick each member delivers the pictures the
// group time has reached. Pause, speed and direction act on the group.
//
// Lock order: the group map's lock, then a group's lock, then a member's
// queue lock. A tick only collects the pictures due; the group map delivers
// them after releasing its lock. A member calls its group's callbacks
// without its queue lock held.
#pragma once

#include "common/critical_section.h"
#include "mediaplay/play/play_timers.h"
#include "mediaplay/play/sync_play_ctrl.h"

#include <cstdint>
#include <set>
#include <vector>

// A gap to the next picture longer than this many scaled ticks (in 100 ns
// units against microseconds: 1.6384 s at speed 1) is shortened so that
// the picture falls due 1024 scaled ticks later.
constexpr uint64_t kGroupJumpTicks = 16384;
constexpr uint64_t kGroupJumpLandTicks = 1024;

class CSyncPlayBase {
public:
    CSyncPlayBase() = default;
    virtual ~CSyncPlayBase();
    CSyncPlayBase(const CSyncPlayBase &) = delete;
    CSyncPlayBase &operator=(const CSyncPlayBase &) = delete;

    virtual bool RemovePort(CSyncPlayCtrl *member);

    bool AddPort(CSyncPlayCtrl *member);
    // One clock tick of tick microseconds; nothing while paused. Appends the
    // members' pictures that fell due to due. True when the next ticks can
    // change something: a member still has pictures queued (or an end
    // marker went out before the start); false when they would stand still
    // until a picture or an operation comes.
    bool Tick(uint32_t tick, due_pictures &due);
    // Flips pause; resuming goes on from the current group time.
    bool Pause();
    // One speed step; false beyond the bounds.
    bool Fast();
    bool Slow();
    bool ToggleReverse();
    // Lets every member go: they no longer call this group.
    void DetachAll();

    bool Paused();
    bool Started();
    bool HasMembers();
    std::vector<CSyncPlayCtrl *> Members();
    uint64_t CurrentTime();

    static void OnFirstPicture(void *group);
    static void OnStepPicture(uint64_t time, void *group);

protected:
    virtual bool IsWaitingStart() REQUIRES(m_lock) = 0;
    // May set the group time back; answers whether members deliver.
    virtual bool CheckPortsReady(uint64_t &time, uint64_t scaledTick) REQUIRES(m_lock) = 0;
    virtual bool GetStartTime(uint64_t &start) REQUIRES(m_lock) = 0;

    bool RemoveMember(CSyncPlayCtrl *member) REQUIRES(m_lock);
    void RestartAt(uint64_t time) REQUIRES(m_lock);
    void ComputeStart() REQUIRES(m_lock);
    bool StepSpeed(int32_t delta);
    // Later in the group's direction.
    bool Later(uint64_t a, uint64_t b) const REQUIRES(m_lock) { return m_reverse ? a < b : a > b; }

    CCriticalSection m_lock; // guards everything below
    bool m_paused GUARDED_BY(m_lock) = true;
    CElapsedTimer m_elapsed GUARDED_BY(m_lock);
    std::set<CSyncPlayCtrl *> m_members GUARDED_BY(m_lock);
    bool m_reverse GUARDED_BY(m_lock) = false;
    int32_t m_speedShift GUARDED_BY(m_lock) = 0;
    uint64_t m_baseTime GUARDED_BY(m_lock) = 0;
    uint64_t m_currentTime GUARDED_BY(m_lock) = 0;
};

// Starts at the earliest first picture of its members and runs while any
// member has pictures queued. Created running.
class CBeginSyncPlay : public CSyncPlayBase {
public:
    CBeginSyncPlay() { m_paused = false; }

protected:
    bool IsWaitingStart() override REQUIRES(m_lock);
    bool CheckPortsReady(uint64_t &time, uint64_t scaledTick) override REQUIRES(m_lock);
    bool GetStartTime(uint64_t &start) override REQUIRES(m_lock);
};

// Never lets the group time pass its slowest member. Created paused.
class CAlwaysSyncPlay : public CSyncPlayBase {
public:
    bool RemovePort(CSyncPlayCtrl *member) override;

protected:
    bool IsWaitingStart() override REQUIRES(m_lock);
    bool CheckPortsReady(uint64_t &time, uint64_t scaledTick) override REQUIRES(m_lock);
    bool GetStartTime(uint64_t &start) override REQUIRES(m_lock);
};
