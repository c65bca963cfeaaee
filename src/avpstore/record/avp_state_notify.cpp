#include "avpstore/record/avp_state_notify.h"

#include "avpstore/record/write_log_control.h"
#include "common/share_manager.h"

#include <cstdio>

namespace {

const char kSource[] = "StoreManager\\AVPStateNotify";
const uint32_t kConditionBits = 0xFFFF0000u;

} // namespace

CAVPStateNotify::~CAVPStateNotify()
{
    CAutoLock lock(&m_lock);
    if (!m_observers.empty())
        CShareManager::ReportAssert(kSource, "ASSERT", 30);
    for (const auto &[channel, types] : m_liveStreams) {
        auto flags = m_flags.find(channel);
        for (uint32_t type : types)
            std::printf("CAVPStateNotify::~CAVPStateNotify ChGUID = %s, RECTStreamType = %d, RECType = 0x%X\n",
                        GuidToString(channel).c_str(), int(type), flags == m_flags.end() ? 0u : flags->second);
    }
    if (!m_liveStreams.empty())
        CShareManager::ReportAssert(kSource, "ASSERT", 36);
}

template <class Call> void CAVPStateNotify::Tell(Call call)
{
    for (CAVPStoreStateObserver *observer : m_observers)
        call(observer);
}

void CAVPStateNotify::AddObserver(CAVPStoreStateObserver *observer)
{
    CAutoLock lock(&m_lock);
    if (!m_observers.insert(observer).second)
        CShareManager::ReportAssert(kSource, "ASSERT", 82);
    for (const auto &[channel, flags] : m_flags)
        Tell([&](CAVPStoreStateObserver *o) { o->OnRecordState(channel, flags); });
    for (const GUID &disk : m_firstDisks)
        Tell([&](CAVPStoreStateObserver *o) { o->OnFirstDiskSet(disk, true); });
    for (const GUID &disk : m_secondDisks)
        Tell([&](CAVPStoreStateObserver *o) { o->OnSecondDiskSet(disk, true); });
    for (const GUID &disk : m_unavailableDisks)
        Tell([&](CAVPStoreStateObserver *o) { o->OnDiskUnavailable(disk, true); });
}

void CAVPStateNotify::RemoveObserver(CAVPStoreStateObserver *observer)
{
    CAutoLock lock(&m_lock);
    if (m_observers.erase(observer) == 0)
        CShareManager::ReportAssert(kSource, "ASSERT", 94);
}

void CAVPStateNotify::ClearObservers()
{
    CAutoLock lock(&m_lock);
    m_observers.clear();
}

void CAVPStateNotify::SetRECState(const GUID &channel, uint32_t flags)
{
    if (flags == 0) {
        CAutoLock lock(&m_lock);
        m_flags.erase(channel);
        Tell([&](CAVPStoreStateObserver *o) { o->OnRecordState(channel, 0); });
        return;
    }
    GUID disk = m_log ? m_log->GetDiskOfChannel(channel) : GUID_NULL;
    CAutoLock lock(&m_lock);
    if (m_firstDisks.count(disk))
        flags |= AVP_COND_FIRST_DISK_SET;
    if (m_unavailableDisks.count(disk))
        flags |= AVP_COND_DISK_UNAVAILABLE;
    if (!m_liveStreams.count(channel))
        flags |= AVP_COND_NO_LIVE_STREAM;
    m_flags[channel] = flags;
    Tell([&](CAVPStoreStateObserver *o) { o->OnRecordState(channel, flags); });
}

void CAVPStateNotify::SetDiskUnavailable(const GUID &disk)
{
    CAutoLock lock(&m_lock);
    if (!m_unavailableDisks.insert(disk).second)
        return;
    Tell([&](CAVPStoreStateObserver *o) { o->OnDiskUnavailable(disk, true); });
    std::set<GUID, GuidLess> channels;
    if (m_log)
        m_log->GetChannelsOfDisk(disk, channels);
    for (const GUID &channel : channels)
        SetCondition(channel, AVP_COND_DISK_UNAVAILABLE);
}

void CAVPStateNotify::AddLiveStream(const GUID &channel, uint32_t streamType)
{
    CAutoLock lock(&m_lock);
    auto it = m_liveStreams.find(channel);
    if (it == m_liveStreams.end()) {
        it = m_liveStreams.emplace(channel, std::set<uint32_t>()).first;
        ClearCondition(channel, AVP_COND_NO_LIVE_STREAM);
    }
    it->second.insert(streamType);
}

void CAVPStateNotify::RemoveLiveStream(const GUID &channel, uint32_t streamType)
{
    CAutoLock lock(&m_lock);
    auto it = m_liveStreams.find(channel);
    if (it == m_liveStreams.end())
        return;
    it->second.erase(streamType);
    if (it->second.empty()) {
        m_liveStreams.erase(it);
        SetCondition(channel, AVP_COND_NO_LIVE_STREAM);
    }
}

void CAVPStateNotify::NotifyWriteFailure(const GUID &source)
{
    CAutoLock lock(&m_lock);
    Tell([&](CAVPStoreStateObserver *o) { o->OnWriteFailure(source); });
}

void CAVPStateNotify::NotifyBadBlock(const GUID &source)
{
    CAutoLock lock(&m_lock);
    Tell([&](CAVPStoreStateObserver *o) { o->OnBadBlock(source); });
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

void CAVPStateNotify::SetCondition(const GUID &channel, uint32_t bit)
{
    // Only a recording channel is told, and only when it enters its first
    // flagged condition.
    auto it = m_flags.find(channel);
    if (it == m_flags.end())
        return;
    it->second |= bit;
    uint32_t flags = it->second;
    if ((flags & kConditionBits) == bit)
        Tell([&](CAVPStoreStateObserver *o) { o->OnRecordState(channel, flags); });
}

void CAVPStateNotify::ClearCondition(const GUID &channel, uint32_t bit)
{
    auto it = m_flags.find(channel);
    if (it == m_flags.end())
        return;
    it->second &= ~bit;
    uint32_t flags = it->second;
    if ((flags & kConditionBits) == 0)
        Tell([&](CAVPStoreStateObserver *o) { o->OnRecordState(channel, flags); });
}
