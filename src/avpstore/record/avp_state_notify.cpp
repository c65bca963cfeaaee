/*
 * Turns changes of record flags, disk availability and live streams into observer calls. A change
 * edits the maps under m_lock and gathers closures that hold copies of the values, then passes
 * them to Post once the lock is released. Post queues them on the thread's outermost Deferred or
 * sends them through Deliver to CallOne, which checks that the observer is still registered.
 * Running calls are counted in m_calls, so that removal can wait for them.
 */
#include "avpstore/record/avp_state_notify.h"

#include "avpstore/record/write_log_control.h"
#include "common/share_manager.h"

#include <algorithm>
#include <cstdio>

namespace {

const char kAvpStateNotifySource[] = "StoreManager\\AVPStateNotify";
// Separates the condition bits in the upper half of a flag word from the record type below:
// 0x00010003 masks to 0x00010000.
const uint32_t kConditionBits = 0xFFFF0000u;

// The calls held back on this thread, or null.
thread_local CAVPStateNotify::Deferred *t_deferred = nullptr;

} // namespace

CAVPStateNotify::Deferred::Deferred() : m_outermost(t_deferred == nullptr)
{
    if (m_outermost)
        t_deferred = this;
}

CAVPStateNotify::Deferred::~Deferred()
{
    // A nested Deferred collects nothing: Post adds to the outermost one, which alone makes the
    // calls when it ends.
    if (!m_outermost)
        return;
    // Cleared before the calls are made, so that a change an observer makes now is delivered
    // directly and does not grow m_calls while the loop walks it. The queue holds plain pointers,
    // so each notifier must outlive the Deferred.
    t_deferred = nullptr;
    for (const auto &[notify, call] : m_calls)
        notify->Deliver(call);
}

CAVPStateNotify::~CAVPStateNotify()
{
    CAutoLock lock(&m_lock);
    if (!m_observers.empty())
        CShareManager::ReportAssert(kAvpStateNotifySource, "ASSERT", ReportId(30));
    for (const auto &[channel, types] : m_liveStreams) {
        auto flags = m_flags.find(channel);
        for (uint32_t type : types)
            std::printf("CAVPStateNotify::~CAVPStateNotify ChGUID = %s, RECTStreamType = %d, RECType = 0x%X\n",
                        GuidToString(channel).c_str(), int(type), flags == m_flags.end() ? 0u : flags->second);
    }
    if (!m_liveStreams.empty())
        CShareManager::ReportAssert(kAvpStateNotifySource, "ASSERT", ReportId(36));
}

void CAVPStateNotify::Post(std::vector<Call> calls)
{
    for (Call &call : calls) {
        if (t_deferred)
            t_deferred->m_calls.emplace_back(this, std::move(call));
        else
            Deliver(call);
    }
}

void CAVPStateNotify::Deliver(const Call &call)
{
    std::vector<CAVPStoreStateObserver *> observers;
    {
        CAutoLock lock(&m_lock);
        // The loop below runs on a copy, so observers can add or remove observers from inside a
        // call. A pointer in the copy may be out of date by its turn, which is why CallOne looks
        // it up again before using it.
        observers.assign(m_observers.begin(), m_observers.end());
    }
    for (CAVPStoreStateObserver *observer : observers)
        CallOne(observer, call);
}

bool CAVPStateNotify::CallOne(CAVPStoreStateObserver *observer, const Call &call)
{
    {
        // Still registered, and counted as called before the lock goes: a
        // removal either came first or waits for this call.
        CAutoLock lock(&m_lock);
        if (!m_observers.count(observer))
            return false;
        m_calls.Enter(observer);
    }
    CCallsInFlight::Scope inFlight(&m_calls, observer);
    call(observer);
    return true;
}

void CAVPStateNotify::AddObserver(CAVPStoreStateObserver *observer)
{
    std::vector<Call> replay;
    {
        CAutoLock lock(&m_lock);
        // A second registration is reported, but the replay still goes out.
        if (!m_observers.insert(observer).second)
            CShareManager::ReportAssert(kAvpStateNotifySource, "ASSERT", ReportId(82));
        for (const auto &state : m_flags) {
            GUID channel = state.first;
            uint32_t flags = state.second;
            replay.push_back([channel, flags](CAVPStoreStateObserver *o) { o->OnRecordState(channel, flags); });
        }
        for (const GUID &disk : m_firstDisks)
            replay.push_back([disk](CAVPStoreStateObserver *o) { o->OnFirstDiskSet(disk, true); });
        for (const GUID &disk : m_secondDisks)
            replay.push_back([disk](CAVPStoreStateObserver *o) { o->OnSecondDiskSet(disk, true); });
        for (const GUID &disk : m_unavailableDisks)
            replay.push_back([disk](CAVPStoreStateObserver *o) { o->OnDiskUnavailable(disk, true); });
    }
    // Every observer hears the state again, the new one for the first time.
    Post(std::move(replay));
}

void CAVPStateNotify::RemoveObserver(CAVPStoreStateObserver *observer)
{
    {
        CAutoLock lock(&m_lock);
        // Erased first, so that CallOne starts no new call, then waited for. The wait is outside
        // m_lock because a running observer may itself need that lock to finish.
        if (m_observers.erase(observer) == 0)
            CShareManager::ReportAssert(kAvpStateNotifySource, "ASSERT", ReportId(94));
    }
    m_calls.WaitFor(observer);
}

void CAVPStateNotify::ClearObservers()
{
    {
        CAutoLock lock(&m_lock);
        m_observers.clear();
    }
    m_calls.WaitFor(nullptr);
}

void CAVPStateNotify::SetRECState(const GUID &channel, uint32_t flags)
{
    // The log is asked before m_lock is taken, so its work does not run under the notify lock. For
    // flags 0 no disk is needed.
    GUID disk = flags && m_log ? m_log->GetDiskOfChannel(channel) : GUID_NULL;
    {
        CAutoLock lock(&m_lock);
        if (flags == 0) {
            m_flags.erase(channel);
        } else {
            if (m_firstDisks.count(disk))
                flags |= AVP_COND_FIRST_DISK_SET;
            if (m_unavailableDisks.count(disk))
                flags |= AVP_COND_DISK_UNAVAILABLE;
            if (!m_liveStreams.count(channel))
                flags |= AVP_COND_NO_LIVE_STREAM;
            // The conditions are worked out afresh from the current sets and merged into flags, so
            // the call below reports the merged value, not the one passed in.
            m_flags[channel] = flags;
        }
    }
    Post({[channel, flags](CAVPStoreStateObserver *o) { o->OnRecordState(channel, flags); }});
}

void CAVPStateNotify::SetDiskUnavailable(const GUID &disk)
{
    std::set<GUID, GuidLess> channels;
    if (m_log)
        m_log->GetChannelsOfDisk(disk, channels);
    std::vector<Call> calls;
    {
        CAutoLock lock(&m_lock);
        // A disk already marked produces no further calls. For a new one, observers hear of the
        // disk before its channels.
        if (!m_unavailableDisks.insert(disk).second)
            return;
        calls.push_back([disk](CAVPStoreStateObserver *o) { o->OnDiskUnavailable(disk, true); });
        for (const GUID &channel : channels)
            SetCondition(channel, AVP_COND_DISK_UNAVAILABLE, calls);
    }
    Post(std::move(calls));
}

void CAVPStateNotify::AddLiveStream(const GUID &channel, uint32_t streamType)
{
    std::vector<Call> calls;
    {
        CAutoLock lock(&m_lock);
        auto it = m_liveStreams.find(channel);
        if (it == m_liveStreams.end()) {
            it = m_liveStreams.emplace(channel, std::set<uint32_t>()).first;
            // Only the first stream of a channel lifts the condition. With types 1 and 2 added,
            // removing 1 changes nothing, and removing 2 drops the entry and sets the condition
            // again. An entry therefore stands for at least one stream, which SetRECState relies
            // on.
            ClearCondition(channel, AVP_COND_NO_LIVE_STREAM, calls);
        }
        it->second.insert(streamType);
    }
    Post(std::move(calls));
}

void CAVPStateNotify::RemoveLiveStream(const GUID &channel, uint32_t streamType)
{
    std::vector<Call> calls;
    {
        CAutoLock lock(&m_lock);
        auto it = m_liveStreams.find(channel);
        if (it == m_liveStreams.end())
            return;
        it->second.erase(streamType);
        if (it->second.empty()) {
            m_liveStreams.erase(it);
            SetCondition(channel, AVP_COND_NO_LIVE_STREAM, calls);
        }
    }
    Post(std::move(calls));
}

void CAVPStateNotify::NotifyWriteFailure(const GUID &source)
{
    // Passed on but not stored, so an observer added later does not hear of it in the replay.
    Post({[source](CAVPStoreStateObserver *o) { o->OnWriteFailure(source); }});
}

void CAVPStateNotify::NotifyBadBlock(const GUID &source)
{
    Post({[source](CAVPStoreStateObserver *o) { o->OnBadBlock(source); }});
}

uint32_t CAVPStateNotify::Flags(const GUID &channel)
{
    CAutoLock lock(&m_lock);
    auto it = m_flags.find(channel);
    return it == m_flags.end() ? 0 : it->second;
}

bool CAVPStateNotify::HasLiveStream(const GUID &channel, uint32_t streamType)
{
    CAutoLock lock(&m_lock);
    auto it = m_liveStreams.find(channel);
    return it != m_liveStreams.end() && it->second.count(streamType);
}

void CAVPStateNotify::SetCondition(const GUID &channel, uint32_t bit, std::vector<Call> &calls)
{
    // Only a recording channel is told, and only when it enters its first
    // flagged condition.
    auto it = m_flags.find(channel);
    if (it == m_flags.end())
        return;
    it->second |= bit;
    uint32_t flags = it->second;
    // True only when bit is the sole condition. Say flags are 1: setting 0x10000 gives 0x10001 and
    // a call; setting 0x20000 next gives 0x30001, which is stored without a call.
    if ((flags & kConditionBits) == bit)
        calls.push_back([channel, flags](CAVPStoreStateObserver *o) { o->OnRecordState(channel, flags); });
}

void CAVPStateNotify::ClearCondition(const GUID &channel, uint32_t bit, std::vector<Call> &calls)
{
    auto it = m_flags.find(channel);
    if (it == m_flags.end())
        return;
    it->second &= ~bit;
    uint32_t flags = it->second;
    // The reverse: from 0x30001, clearing 0x10000 leaves 0x20001 and stays silent, and clearing
    // 0x20000 leaves 1 and makes the call.
    if ((flags & kConditionBits) == 0)
        calls.push_back([channel, flags](CAVPStoreStateObserver *o) { o->OnRecordState(channel, flags); });
}
