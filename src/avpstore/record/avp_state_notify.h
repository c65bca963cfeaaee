// What the outside sees of the recording side: each recording channel's
// record type flags with the conditions of its disk and live streams, the
// disks that became unavailable, and the observers told of every change.
// Observers are called with the notify lock held.
#pragma once

#include "avpstore_record.h"
#include "common/critical_section.h"
#include "common/guid_text.h"

#include <map>
#include <set>

class CWriteLogControl;

class CAVPStateNotify {
public:
    explicit CAVPStateNotify(CWriteLogControl *log) : m_log(log) {}
    ~CAVPStateNotify();
    CAVPStateNotify(const CAVPStateNotify &) = delete;
    CAVPStateNotify &operator=(const CAVPStateNotify &) = delete;

    // Replays the current state to every observer.
    void AddObserver(CAVPStoreStateObserver *observer);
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
    // Drops every observer (the store's shutdown).
    void ClearObservers();

private:
    void SetCondition(const GUID &channel, uint32_t bit);
    void ClearCondition(const GUID &channel, uint32_t bit);
    template <class Call> void Tell(Call call);

    CWriteLogControl *m_log;
    CCriticalSection m_lock; // guards every member below; held while observers run
    std::set<CAVPStoreStateObserver *> m_observers;
    std::map<GUID, uint32_t, GuidLess> m_flags;
    std::set<GUID, GuidLess> m_firstDisks;
    std::set<GUID, GuidLess> m_secondDisks;
    std::set<GUID, GuidLess> m_unavailableDisks;
    std::map<GUID, std::set<uint32_t>, GuidLess> m_liveStreams;
};
