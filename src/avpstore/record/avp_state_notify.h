// What the outside sees of the recording side: each recording channel's
// record type flags with the conditions of its disk and live streams, the
// disks that became unavailable, and the observers told of every change.
// The state changes under the notify lock; the observers are called after
// it is released, and after the callers' own locks are released too where
// a caller holds a Deferred while it changes the state.
#pragma once

#include "avpstore_record.h"
#include "common/calls_in_flight.h"
#include "common/critical_section.h"
#include "common/guid_text.h"

#include <functional>
#include <map>
#include <set>
#include <vector>

class CWriteLogControl;

class CAVPStateNotify {
public:
    typedef std::function<void(CAVPStoreStateObserver *)> Call;

    // While one lives on a thread, the observer calls of every change the
    // thread makes are held back; they are made when it ends. A caller takes
    // it before the locks it holds while it changes the state, so that no
    // observer runs under them.
    class Deferred {
    public:
        Deferred();
        ~Deferred();
        Deferred(const Deferred &) = delete;
        Deferred &operator=(const Deferred &) = delete;

    private:
        friend class CAVPStateNotify;
        std::vector<std::pair<CAVPStateNotify *, Call>> m_calls;
        bool m_outermost;
    };

    explicit CAVPStateNotify(CWriteLogControl *log) : m_log(log) {}
    ~CAVPStateNotify();
    CAVPStateNotify(const CAVPStateNotify &) = delete;
    CAVPStateNotify &operator=(const CAVPStateNotify &) = delete;

    // Replays the current state to every observer, the new one included.
    void AddObserver(CAVPStoreStateObserver *observer);
    // Once it returns, the observer is called no more: a call to it in
    // flight on another thread is waited for. An observer may remove itself
    // from inside its own call.
    void RemoveObserver(CAVPStoreStateObserver *observer);

    void SetRECState(const GUID &channel, uint32_t flags);
    void SetDiskUnavailable(const GUID &disk);
    void AddLiveStream(const GUID &channel, uint32_t streamType);
    void RemoveLiveStream(const GUID &channel, uint32_t streamType);
    void NotifyWriteFailure(const GUID &source);
    void NotifyBadBlock(const GUID &source);

    // The flags last reported for a recording channel; 0 when it is not.
    uint32_t Flags(const GUID &channel);
    bool HasLiveStream(const GUID &channel, uint32_t streamType);
    // Drops every observer (the store's shutdown), waiting for calls in
    // flight.
    void ClearObservers();

private:
    void SetCondition(const GUID &channel, uint32_t bit, std::vector<Call> &calls) REQUIRES(m_lock);
    void ClearCondition(const GUID &channel, uint32_t bit, std::vector<Call> &calls) REQUIRES(m_lock);
    // Holds the calls back under a Deferred of this thread, or makes them.
    void Post(std::vector<Call> calls) EXCLUDES(m_lock);
    // Calls every observer registered then, one call after the other.
    void Deliver(const Call &call) EXCLUDES(m_lock);
    // Calls one observer, unless it was removed; false then.
    bool CallOne(CAVPStoreStateObserver *observer, const Call &call) EXCLUDES(m_lock);

    CWriteLogControl *m_log;
    CCriticalSection m_lock; // guards the state below; never held while an observer runs
    std::set<CAVPStoreStateObserver *> m_observers GUARDED_BY(m_lock);
    std::map<GUID, uint32_t, GuidLess> m_flags GUARDED_BY(m_lock);
    std::set<GUID, GuidLess> m_firstDisks GUARDED_BY(m_lock);
    std::set<GUID, GuidLess> m_secondDisks GUARDED_BY(m_lock);
    std::set<GUID, GuidLess> m_unavailableDisks GUARDED_BY(m_lock);
    std::map<GUID, std::set<uint32_t>, GuidLess> m_liveStreams GUARDED_BY(m_lock);
    // The calls running now, so that a removal waits for them; entered
    // under m_lock.
    CCallsInFlight m_calls;
};
