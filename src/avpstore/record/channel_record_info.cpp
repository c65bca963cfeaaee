/*
 * Keeps recording settings per channel, two settings that belong to no channel, and a start count
 * per channel and event, behind one lock that each method holds for its whole run. Queries hand
 * back copies, so later changes do not reach a caller's result. CountStop drops an event when its
 * count falls to zero, and the channel with its last event; presence in the map therefore means
 * active, and the event queries test just that.
 */
#include "avpstore/record/channel_record_info.h"

#include "common/share_manager.h"

namespace {

const char kChannelRecordInfoSource[] = "StoreManager\\ChannelRecordInfo";

} // namespace

bool CChannelRecordInfo::Set(const GUID &channel, const channel_record_info *info)
{
    CAutoLock lock(&m_lock);
    // Null removes the settings alone; the channel's event counts stay.
    if (!info)
        return m_info.erase(channel) != 0;
    m_info[channel] = *info;
    return true;
}

bool CChannelRecordInfo::Get(const GUID &channel, channel_record_info &out)
{
    CAutoLock lock(&m_lock);
    auto it = m_info.find(channel);
    if (it == m_info.end())
        return false;
    out = it->second;
    return true;
}

channel_info_map CChannelRecordInfo::Copy()
{
    CAutoLock lock(&m_lock);
    return m_info;
}

std::list<GUID> CChannelRecordInfo::Channels()
{
    CAutoLock lock(&m_lock);
    std::list<GUID> out;
    for (const auto &[channel, info] : m_info)
        out.push_back(channel);
    return out;
}

bool CChannelRecordInfo::DoubleStream()
{
    CAutoLock lock(&m_lock);
    return m_doubleStream;
}

void CChannelRecordInfo::SetDoubleStream(bool on)
{
    CAutoLock lock(&m_lock);
    m_doubleStream = on;
}

int CChannelRecordInfo::StorageMode()
{
    CAutoLock lock(&m_lock);
    return m_storageMode;
}

void CChannelRecordInfo::SetStorageMode(int mode)
{
    CAutoLock lock(&m_lock);
    m_storageMode = mode;
}

bool CChannelRecordInfo::CountStart(const GUID &channel, uint32_t bits)
{
    CAutoLock lock(&m_lock);
    // A missing entry is created at 0 and then raised. Two starts give true, then false; the two
    // stops that follow give false, then true, so overlapping starts act as one event.
    return ++m_events[channel][bits] == 1;
}

bool CChannelRecordInfo::CountStop(const GUID &channel, uint32_t bits)
{
    CAutoLock lock(&m_lock);
    auto ch = m_events.find(channel);
    if (ch == m_events.end())
        return false;
    auto ev = ch->second.find(bits);
    // A channel with no active event returns quietly above; one that has others, but not this one,
    // is reported.
    if (ev == ch->second.end()) {
        CShareManager::ReportAssert(kChannelRecordInfoSource, "ASSERT", ReportId(160));
        return false;
    }
    // A stored count is at least 1 here, so the subtraction does not wrap.
    if (--ev->second != 0)
        return false;
    ch->second.erase(ev);
    if (ch->second.empty())
        m_events.erase(ch);
    return true;
}

bool CChannelRecordInfo::IsEventActive(const GUID &channel, uint32_t bits)
{
    CAutoLock lock(&m_lock);
    auto ch = m_events.find(channel);
    return ch != m_events.end() && ch->second.count(bits) != 0;
}

std::list<uint32_t> CChannelRecordInfo::ActiveEvents(const GUID &channel)
{
    CAutoLock lock(&m_lock);
    std::list<uint32_t> out;
    auto ch = m_events.find(channel);
    if (ch != m_events.end())
        for (const auto &[bits, count] : ch->second)
            out.push_back(bits);
    return out;
}

std::map<GUID, std::list<uint32_t>, GuidLess> CChannelRecordInfo::AllActiveEvents()
{
    CAutoLock lock(&m_lock);
    std::map<GUID, std::list<uint32_t>, GuidLess> out;
    for (const auto &[channel, events] : m_events)
        for (const auto &[bits, count] : events)
            out[channel].push_back(bits);
    return out;
}

void CChannelRecordInfo::Clear()
{
    // The double-stream flag and the storage mode keep their values.
    CAutoLock lock(&m_lock);
    m_info.clear();
    m_events.clear();
}
