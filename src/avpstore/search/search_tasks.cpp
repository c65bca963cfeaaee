/*
 * Searches the record and detail logs and answers with days, channels or lists of periods. In the
 * log searches, Start queries the context's sources, matches recordings against events and keeps
 * the outcome in the task; GetNext only formats it, so Start has to run first. The two period
 * searches share AppendEventResults and SortResults, and one GetNext that hands their list out in
 * portions. Byte lengths come from reading frames of the sections under a period. What GetNext
 * hands out lies in buffers the task owns and lasts no longer than the task.
 */
#include "avpstore/search/search_tasks.h"

#include "avpstore.h"
#include "avpstore/read/av_read_all_frame.h"
#include "avpstore/read/task_controls.h"
#include "common/share_manager.h"
#include "common/time_value.h"
#include "platform/last_error.h"

#include <algorithm>
#include <cstring>

namespace {

// As an end time this is the latest second; as a type mask it has every bit set. The searches
// below use it for both.
constexpr uint32_t kAllTime = 0xFFFFFFFF;
constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint32_t kTypeNotSelectable = 0x2000;
// The division rounds down, so a call packs whole records only and the buffer's last bytes may
// stay unused.
constexpr uint32_t kMaxRecordsPerCall = SEARCH_RESULT_BUFFER / sizeof(record_log_item);

uint32_t NowSeconds()
{
    return static_cast<uint32_t>(CTimeValue::Now().Seconds());
}

uint32_t SpanEnd(const section_span &s, uint32_t now)
{
    return EndOrNow(s.end, now);
}

// The blocks one span's count reads at most; a longer window is counted
// that far and its bytes scaled to the whole window.
constexpr uint32_t kMeasureBlocks = 64;

// The window [from, to) of a span's section: a span covers its last second.
bool SpanWindow(const section_span &s, uint32_t start, uint32_t end, uint32_t now, uint32_t *from, uint32_t *to)
{
    *from = std::max(start, s.start);
    *to = std::min(end, SpanEnd(s, now) + 1);
    // The window is half open, hence the added second: a span from 100 to 109 asked for 105 to 200
    // gives [105, 110), five seconds. A span outside the range leaves from at or above to and
    // yields false.
    return *from < *to;
}

// Bytes of the record's frames in [from, to) seconds of one span; false
// when the section does not open or holds nothing there.
bool MeasureSpan(const section_span &span, uint32_t from, uint32_t to, uint64_t *bytes)
{
    CAVReadDataLen reader(span.channel);
    if (!reader.Open(span.source, span.sectionIndex))
        return false;
    // Once Open has succeeded, CloseSection has to run whether or not Start finds anything. The
    // caller's bytes are written only on success.
    bool started = reader.Start(from, to);
    if (started) {
        uint64_t until = 0;
        uint64_t counted = reader.GetDataLength(kMeasureBlocks, &until);
        uint64_t a = CTimeValue(from, 0).ToFileTime(), b = CTimeValue(to, 0).ToFileTime();
        // The count stopped before the window's end, so it is scaled up by time: 4 MB counted over
        // the first 10 of 100 seconds become 40 MB. An until at or before the start would make the
        // divisor zero or wrap, so it gives 0.
        if (until < b)
            counted = until > a ? static_cast<uint64_t>(double(counted) * double(b - a) / double(until - a)) : 0;
        *bytes = counted;
    }
    reader.CloseSection();
    return started;
}

std::vector<GUID> ChannelList(const GUID *channels, uint32_t count)
{
    // A null array means an empty list, whatever count says.
    if (!channels)
        return {};
    return std::vector<GUID>(channels, channels + count);
}

// The channel's events of the mask, each type coalesced on its own, cut to
// the recorded periods; each becomes a result of the node GUID asked for.
// The channel's record logs, coalesced, and its detail logs of the mask.
void FetchLogs(CTaskSources &sources, const GUID &channel, uint32_t typeMask, uint32_t start, uint32_t end,
               period_list &records, period_list &details)
{
    std::list<record_log_hd_item> r;
    std::list<detail_log_hd_item> d;
    sources.SearchRecordLogs(&channel, start, end, r);
    AppendPeriods(r, records);
    SortAndCoalesce(records);
    // The details are left as they come, because one caller coalesces them per type and the other
    // across types.
    sources.SearchDetailLogs(&channel, typeMask, start, end, d);
    AppendPeriods(d, details);
}

// The channel's events of the mask, each type coalesced on its own, cut to
// the recorded periods; each becomes a result of the node GUID asked for.
void AppendEventResults(CTaskSources &sources, const GUID &channel, uint32_t typeMask, uint32_t start,
                        uint32_t end, period_list &results)
{
    period_list records, details;
    FetchLogs(sources, channel, typeMask, start, end, records, details);
    CoalesceByType(details);
    // Both lists are sorted by now, as ClipPeriods needs. An event from 10 to 50 over recordings 0
    // to 20 and 40 to 60 leaves two pieces, 10 to 20 and 40 to 50.
    ClipPeriods(details, records);
    for (log_period &p : details) {
        // RateOf later looks up the sections by this GUID, so it has to be the one the search was
        // asked for.
        p.channel = channel;
        p.dataLength = 0;
        results.push_back(p);
    }
}

// No result: AVPSTORE_ERR_NO_RECORD; otherwise the results by start.
bool SortResults(period_list &results)
{
    if (results.empty()) {
        plat::SetLastError(AVPSTORE_ERR_NO_RECORD);
        return false;
    }
    // Results were appended channel by channel, so they need one sort across channels. The list's
    // sort is stable: equal starts keep the order of the channels.
    results.sort([](const log_period &a, const log_period &b) { return a.start < b.start; });
    return true;
}

} // namespace

CSearchRecordDateBaseTask::CSearchRecordDateBaseTask(const GUID *channels, uint32_t count,
                                                     const task_context &context)
    : CTaskBase(GUID_NULL, 0, kAllTime, context), m_channels(ChannelList(channels, count))
{
}

bool CSearchRecordDateBaseTask::Start()
{
    // Without channels one search under GUID_NULL is made; an empty list would skip the loop and
    // find nothing.
    std::vector<GUID> channels = m_channels.empty() ? std::vector<GUID>{GUID_NULL} : m_channels;
    period_list records, details;
    for (const GUID &channel : channels) {
        std::list<record_log_hd_item> r;
        std::list<detail_log_hd_item> d;
        m_context.sources->SearchRecordLogs(&channel, m_start, m_end, r);
        m_context.sources->SearchDetailLogs(&channel, kAllTime, m_start, m_end, d);
        AppendPeriods(r, records);
        AppendPeriods(d, details);
    }
    SortAndCoalesce(records);
    SortAndCoalesce(details);
    // The recordings are cut to the events, so a day counts only where both logs cover it.
    ClipPeriods(records, details);
    if (records.empty())
        return false;
    uint32_t now = NowSeconds();
    // The max keeps the last day from falling before the first when an open period starts ahead of
    // the clock.
    for (const log_period &p : records)
        AddLocalDays(p.start, std::max(p.start, EndOrNow(p.end, now)), m_days);
    if (m_days.empty())
        CShareManager::ReportAssert("TaskManager\\SearchRecordDateTask", "ASSERT", ReportId(75));
    return true;
}

int CSearchRecordDateBaseTask::GetNext(void **out)
{
    if (m_days.empty())
        return NoMoreData();
    m_answer = DateAnswer(m_days);
    // Clearing the days makes the next call report the end. It also empties Days(), which
    // therefore has to be read before this call.
    m_days.clear();
    *out = m_answer.data();
    return static_cast<int>(m_answer.size());
}

CSearchRecordChannelTask::CSearchRecordChannelTask(uint32_t time, const task_context &context)
    : CTaskBase(GUID_NULL, 0, kAllTime, context)
{
    if (time != 0) {
        CTimeValue t(time, 0);
        // Rebuilding the time from its date alone drops the hours: 15:30 becomes 00:00 of the same
        // day, and the window runs 86400 seconds from there.
        m_start = static_cast<uint32_t>(CTimeValue(t.GetYear(), t.GetMonth(), t.GetDay(), 0, 0, 0).Seconds());
        m_end = m_start + kSecondsPerDay;
    }
}

bool CSearchRecordChannelTask::Start()
{
    std::list<record_log_hd_item> records;
    std::list<detail_log_hd_item> details;
    m_context.sources->SearchRecordLogs(&GUID_NULL, m_start, m_end, records);
    m_context.sources->SearchDetailLogs(&GUID_NULL, kAllTime, m_start, m_end, details);
    if (records.empty() || details.empty())
        return false;
    uint32_t now = NowSeconds();
    for (const detail_log_hd_item &d : details) {
        if (m_found.count(d.channel))
            continue;
        uint32_t dEnd = EndOrNow(d.end, now);
        // Periods match when they share at least one second, ends included: a recording from 100
        // to 200 matches an event from 200 to 210.
        auto match = std::find_if(records.begin(), records.end(), [&](const record_log_hd_item &r) {
            return r.channel == d.channel && r.start <= dEnd && EndOrNow(r.end, now) >= d.start;
        });
        if (match != records.end()) {
            m_found.insert(d.channel);
            // The channel is settled and its later events are skipped, so the record is no longer
            // needed; dropping it shortens the scans for other channels.
            records.erase(match);
        }
    }
    return !m_found.empty();
}

int CSearchRecordChannelTask::GetNext(void **out)
{
    if (m_answered)
        return NoMoreData();
    m_answered = true;
    m_answer = ChannelAnswer(m_found);
    *out = m_answer.data();
    return static_cast<int>(m_answer.size());
}

int CRecordResultTask::GetNext(void **out)
{
    if (m_results.empty())
        return NoMoreData();
    if (m_buffer.empty())
        m_buffer.resize(SEARCH_RESULT_BUFFER);
    // The buffer is reused, so a caller has to take the records out before the next call. Zeroing
    // keeps an earlier portion from showing behind a shorter last one.
    std::fill(m_buffer.begin(), m_buffer.end(), 0);
    uint32_t count = 0;
    while (!m_results.empty() && count < kMaxRecordsPerCall) {
        const log_period &p = m_results.front();
        record_log_item item{};
        item.channel = p.channel;
        item.type = p.type;
        item.start = p.start;
        item.end = p.end;
        // Bytes are rounded up to whole MiB: 0 stays 0, 1 gives 1 and 1048577 gives 2, so a small
        // recording does not read as empty.
        item.dataLength = static_cast<uint32_t>((p.dataLength + 0xFFFFF) >> 20);
        std::memcpy(m_buffer.data() + count * sizeof(item), &item, sizeof(item));
        // p refers to the front element, so it is removed only after its values are in the buffer.
        m_results.pop_front();
        ++count;
    }
    *out = m_buffer.data();
    return static_cast<int>(count * sizeof(record_log_item));
}

CSearchRECLogTask::CSearchRECLogTask(const GUID *channels, uint32_t count, uint32_t typeMask, uint32_t start,
                                     uint32_t end, bool withDataLength, const task_context &context)
    : CRecordResultTask(GUID_NULL, start, end, context), m_typeMask(typeMask),
      m_channels(ChannelList(channels, count)), m_withDataLength(withDataLength)
{
}

bool CSearchRECLogTask::Start()
{
    // The 0x2000 type bit is dropped even when the caller sets it. With no channels nothing is
    // appended and SortResults reports no record.
    for (const GUID &channel : m_channels)
        AppendEventResults(*m_context.sources, channel, m_typeMask & ~kTypeNotSelectable, m_start, m_end, m_results);
    if (!SortResults(m_results))
        return false;
    if (!m_withDataLength)
        return true;
    if (m_context.controls)
        m_context.controls->FlushAll();
    uint32_t now = NowSeconds();
    for (log_period &p : m_results) {
        double rate = RateOf(p);
        uint32_t end = EndOrNow(p.end, now);
        // The rate is applied to the result's whole length: at 100000 bytes per second, 60 seconds
        // give 6000000 bytes even if only 40 of them could be counted.
        p.dataLength = end > p.start ? static_cast<uint64_t>(double(end - p.start) * rate) : 0;
    }
    return true;
}

double CSearchRECLogTask::RateOf(const log_period &result)
{
    // The result's own frames over the seconds they were counted for,
    // whatever window the search was asked for: a short window's rate is
    // not its few blocks' payloads spread over its few seconds.
    uint32_t now = NowSeconds();
    uint32_t end = EndOrNow(result.end, now);
    if (end <= result.start)
        return 0;
    std::list<section_span> spans;
    m_context.sources->GetSectionSpans(&result.channel, 1, result.start, end, spans);
    uint64_t bytes = 0, seconds = 0;
    uint32_t counted = result.start; // seconds before it are counted already
    for (const section_span &s : spans) {
        uint32_t from = 0, to = 0;
        uint64_t b = 0;
        // SpanWindow runs first, so no section is opened for an empty window. A span skipped here
        // adds neither bytes nor seconds and does not lower the rate.
        if (s.kind == 2 || !SpanWindow(s, result.start, end, now, &from, &to) || !MeasureSpan(s, from, to, &b))
            continue;
        bytes += b;
        // Sections that share seconds hold different frames of them.
        if (to > std::max(from, counted))
            seconds += to - std::max(from, counted);
        // Windows 100 to 110 and 105 to 120 add 10 seconds each, 20 in all, while the bytes of
        // both are kept. This relies on the spans coming in order of start.
        counted = std::max(counted, to);
    }
    return seconds ? double(bytes) / double(seconds) : 0;
}

CSearchLogTask::CSearchLogTask(const GUID &channel, uint32_t start, uint32_t end, bool withDataLength,
                               const task_context &context)
    : CRecordResultTask(channel, start, end, context), m_withDataLength(withDataLength)
{
}

bool CSearchLogTask::Start()
{
    AppendEventResults(*m_context.sources, m_channel, kAllTime, m_start, m_end, m_results);
    if (!SortResults(m_results))
        return false;
    if (m_withDataLength) {
        if (m_context.controls)
            m_context.controls->FlushAll();
        // Each result is measured on its own instead of being estimated from a rate, and
        // MeasurePeriods cuts it to the search's window.
        for (log_period &p : m_results)
            p.dataLength = MeasurePeriods(m_context, m_channel, m_start, m_end, period_list{p});
    }
    return true;
}

CSearchTagTask::CSearchTagTask(uint32_t start, uint32_t end, const task_context &context)
    : CTaskBase(GUID_NULL, start, end, context)
{
}

bool CSearchTagTask::Start()
{
    if (m_start >= m_end)
        CShareManager::ReportAssert("StoreManager\\AVPStoreKIVO\\PathManager", "ASSERT", ReportId(108));
    // Nothing files tags into the list: the search finds none.
    return !m_tags.empty();
}

int CSearchTagTask::GetNext(void **)
{
    return NoMoreData();
}

period_list RecordedEventPeriods(CTaskSources &sources, const GUID &channel, uint32_t typeMask, uint32_t start,
                                 uint32_t end)
{
    period_list records, details;
    FetchLogs(sources, channel, typeMask, start, end, records, details);
    // Coalescing across types keeps shared seconds from counting twice: events of two types at 10
    // to 20 and 15 to 30 become one period, 10 to 30.
    SortAndCoalesce(details);
    // The recordings are the side that is cut, the reverse of AppendEventResults.
    ClipPeriods(records, details);
    return records;
}

uint64_t MeasurePeriods(const task_context &context, const GUID &channel, uint32_t start, uint32_t end,
                        const period_list &periods)
{
    std::list<section_span> spans;
    context.sources->GetSectionSpans(&channel, 1, start, end, spans);
    uint32_t now = NowSeconds();
    uint64_t sum = 0;
    for (const log_period &p : periods) {
        // Within the window asked for: a range of n seconds from start.
        uint32_t pStart = std::max(p.start, start);
        uint32_t pEnd = std::min(EndOrNow(p.end, now), end);
        for (const section_span &s : spans) {
            uint32_t from = 0, to = 0;
            uint64_t bytes = 0;
            // Each span that overlaps adds its bytes, so sections sharing seconds all count.
            // Periods that overlap each other would be counted twice and should come coalesced.
            if (pStart < pEnd && SpanWindow(s, pStart, pEnd, now, &from, &to) && MeasureSpan(s, from, to, &bytes))
                sum += bytes;
        }
    }
    return sum;
}
