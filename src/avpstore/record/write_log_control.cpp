/*
 * Turns starts and stops of recordings and streams into log entries queued for the disk that holds
 * the channel. Open spans live in two maps keyed by channel and type; a start whose channel has no
 * disk is kept in a span list instead, and the matching stop fills in its end. Closing a section
 * splits the disk's running recordings at that moment. The private helpers expect m_lock to be
 * held by the public method that calls them.
 */
#include "avpstore/record/write_log_control.h"

#include "common/share_manager.h"
#include "common/time_value.h"

#include <cstring>

namespace {

const char kWriteLogControlSource[] = "StoreManager\\WriteLogControl";

} // namespace

bool CWriteLogControl::SpanKeyLess::operator()(const SpanKey &a, const SpanKey &b) const
{
    // Raw byte order of the GUID, which is not its printed order but is a strict order, and that
    // is all the map needs; the type decides between equal channels.
    int c = std::memcmp(&a.first, &b.first, sizeof(GUID));
    return c != 0 ? c < 0 : a.second < b.second;
}

CWriteLogControl::CWriteLogControl() : m_now([] { return static_cast<uint32_t>(CTimeValue::Now().Seconds()); }) {}

CWriteLogControl::~CWriteLogControl() = default;

bool CWriteLogControl::Queue(const write_log_entry &entry)
{
    auto disk = m_diskOf.find(entry.channel);
    if (disk == m_diskOf.end())
        return false;
    // The first entry for a disk creates its queue, also after TakeDiskEntries has removed it.
    m_entries[disk->second].push_back(entry);
    // The tap runs with m_lock held and after the entry is queued.
    if (m_tap)
        m_tap(disk->second, entry);
    return true;
}

void CWriteLogControl::Start(SpanMap &spans, std::list<write_log_span> &untaken, uint32_t kind, const GUID &channel,
                             uint32_t type, uint32_t start, int line)
{
    SpanKey key(channel, static_cast<int32_t>(type));
    if (spans.count(key))
        CShareManager::ReportAssert(kWriteLogControlSource, "ASSERT", line);
    // A second start without a stop is reported, yet its time replaces the older one.
    spans[key] = start;
    // End 0 marks the span as open, which is how Stop finds it again.
    if (!Queue({kind, channel, type, start}))
        untaken.push_back({channel, type, start, 0});
}

bool CWriteLogControl::Stop(SpanMap &spans, std::list<write_log_span> &untaken, uint32_t kind, const GUID &channel,
                            uint32_t type, uint32_t time, int line)
{
    auto it = spans.find(SpanKey(channel, static_cast<int32_t>(type)));
    if (it == spans.end())
        return false;
    uint32_t start = it->second;
    // The iterator dies here, so the start was copied out first for the comparison below.
    spans.erase(it);
    Queue({kind, channel, type, time});
    // Finds a span only if the start had no disk to go to. The channel may have gained one since,
    // in which case the stop is queued and the span is closed as well. The first open match ends
    // the search.
    for (write_log_span &span : untaken) {
        if (span.end != 0 || span.type != type || span.channel != channel)
            continue;
        if (span.start != start)
            CShareManager::ReportAssert(kWriteLogControlSource, "ASSERT", line);
        span.end = time;
        break;
    }
    return true;
}

void CWriteLogControl::StartRecord(const GUID &channel, uint32_t type, uint32_t preRecordSeconds)
{
    CAutoLock lock(&m_lock);
    // The start is moved back by the seconds already buffered: at 1000 with 10 seconds of
    // pre-record the span starts at 990.
    Start(m_records, m_detail, WRITE_LOG_RECORD_START, channel, type, m_now() - preRecordSeconds, 120);
}

bool CWriteLogControl::StopRecord(const GUID &channel, uint32_t type)
{
    CAutoLock lock(&m_lock);
    return Stop(m_records, m_detail, WRITE_LOG_RECORD_STOP, channel, type, m_now(), 160);
}

void CWriteLogControl::StreamStart(const GUID &channel, uint32_t streamType, uint32_t time)
{
    CAutoLock lock(&m_lock);
    Start(m_streams, m_streamList, WRITE_LOG_STREAM_START, channel, streamType, time, 200);
}

void CWriteLogControl::StreamStop(const GUID &channel, uint32_t streamType, uint32_t time)
{
    CAutoLock lock(&m_lock);
    // A stop without an open span is reported here, whereas StopRecord leaves it to the caller
    // through its result.
    if (!Stop(m_streams, m_streamList, WRITE_LOG_STREAM_STOP, channel, streamType, time, 240))
        CShareManager::ReportAssert(kWriteLogControlSource, "ASSERT", ReportId(236));
}

void CWriteLogControl::OnSectionClosed(const GUID &disk, const section_summary &section)
{
    // Every log stays within one section: the spans of the disk's channels
    // stop at the section's end and start again for the next one.
    CAutoLock lock(&m_lock);
    auto channels = m_channelsOf.find(disk);
    if (channels == m_channelsOf.end())
        return;
    for (const auto &[key, start] : m_records) {
        if (!channels->second.count(key.first))
            continue;
        uint32_t type = static_cast<uint32_t>(key.second);
        // Stop goes before start so that a reader of the queue closes one log before opening the
        // next, both at the same second. m_records keeps the original start, so RecordStart still
        // answers with the time the recording began.
        Queue({WRITE_LOG_RECORD_STOP, key.first, type, section.lastTime});
        Queue({WRITE_LOG_RECORD_START, key.first, type, section.lastTime});
    }
}

void CWriteLogControl::SetDiskOfChannel(const GUID &channel, const GUID &disk)
{
    CAutoLock lock(&m_lock);
    auto old = m_diskOf.find(channel);
    // The two maps mirror each other, so the channel leaves its old disk's set before it joins the
    // new one. A set emptied this way stays, and GetChannelsOfDisk then returns true with no
    // channels. Entries already queued remain with the old disk.
    if (old != m_diskOf.end())
        m_channelsOf[old->second].erase(channel);
    m_diskOf[channel] = disk;
    m_channelsOf[disk].insert(channel);
}

GUID CWriteLogControl::GetDiskOfChannel(const GUID &channel)
{
    CAutoLock lock(&m_lock);
    auto it = m_diskOf.find(channel);
    return it == m_diskOf.end() ? GUID_NULL : it->second;
}

bool CWriteLogControl::GetChannelsOfDisk(const GUID &disk, std::set<GUID, GuidLess> &out)
{
    CAutoLock lock(&m_lock);
    auto it = m_channelsOf.find(disk);
    // An unknown disk leaves out as the caller passed it.
    if (it == m_channelsOf.end())
        return false;
    out = it->second;
    return true;
}

void CWriteLogControl::ForgetDiskStreams(const GUID &disk)
{
    CAutoLock lock(&m_lock);
    auto channels = m_channelsOf.find(disk);
    if (channels == m_channelsOf.end())
        return;
    // Goes by the channels the disk has now and drops open and closed spans alike; m_streams is
    // untouched, so a running stream can still be stopped.
    m_streamList.remove_if([&](const write_log_span &s) { return channels->second.count(s.channel) != 0; });
}

std::list<write_log_entry> CWriteLogControl::TakeDiskEntries(const GUID &disk)
{
    CAutoLock lock(&m_lock);
    std::list<write_log_entry> out;
    auto it = m_entries.find(disk);
    if (it != m_entries.end()) {
        // Swapping moves the whole list out without copying entries, and the queue is left empty
        // for the erase.
        out.swap(it->second);
        m_entries.erase(it);
    }
    return out;
}

void CWriteLogControl::Clear()
{
    CAutoLock lock(&m_lock);
    // Recordings should have been stopped by now; if not, that is reported and they are dropped
    // all the same. The clock and the tap survive.
    if (!m_records.empty())
        CShareManager::ReportAssert(kWriteLogControlSource, "ASSERT", ReportId(300));
    m_records.clear();
    m_streams.clear();
    m_detail.clear();
    m_streamList.clear();
    m_diskOf.clear();
    m_channelsOf.clear();
    m_entries.clear();
}

bool CWriteLogControl::IsRecording(const GUID &channel, uint32_t type)
{
    CAutoLock lock(&m_lock);
    return m_records.count(SpanKey(channel, static_cast<int32_t>(type))) != 0;
}

uint32_t CWriteLogControl::RecordStart(const GUID &channel, uint32_t type)
{
    CAutoLock lock(&m_lock);
    auto it = m_records.find(SpanKey(channel, static_cast<int32_t>(type)));
    return it == m_records.end() ? 0 : it->second;
}

uint32_t CWriteLogControl::StreamStartTime(const GUID &channel, uint32_t streamType)
{
    CAutoLock lock(&m_lock);
    auto it = m_streams.find(SpanKey(channel, static_cast<int32_t>(streamType)));
    return it == m_streams.end() ? 0 : it->second;
}

std::list<write_log_span> CWriteLogControl::DetailSpans()
{
    CAutoLock lock(&m_lock);
    // Returns a copy made under the lock, so the caller can walk it while spans change.
    return m_detail;
}

std::list<write_log_span> CWriteLogControl::StreamSpans()
{
    CAutoLock lock(&m_lock);
    return m_streamList;
}
