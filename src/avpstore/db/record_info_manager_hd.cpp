/*
 * Serves section, log and tag requests from one shared CInfoBlockRW and the three item areas built
 * on it. Open comes first: it settles whether the database holds recordings, lets the areas read,
 * then lets them format. Log and tag calls take the lock of the area they touch; calls that touch
 * several areas take the locks in turn, never two at once. Section records bypass the areas: they
 * go straight to the table's copies on disk, or into m_heldSections in memory-only mode, and reads
 * lay the held records over the disk's.
 */
#include "avpstore/db/record_info_manager_hd.h"

#include "avpstore/format/section_format.h"
#include "common/share_manager.h"
#include "common/time_value.h"
#include "platform/file.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

const char kRecordInfoManagerHdSource[] = "EventManager\\RecordInfoManagerHD";

section_summary SummaryOf(const section_record &r)
{
    return section_summary{GUID_NULL, r.index, r.firstTime, r.lastTime, r.kind, r.state, r.badBlocks, r.closeCounter};
}

section_record RecordOf(const section_summary &s)
{
    return section_record{s.index, s.firstTime, s.lastTime, s.kind, s.state, s.badBlocks, s.closeCounter, {}};
}

uint32_t NowSeconds()
{
    return static_cast<uint32_t>(CTimeValue::Now().Seconds());
}

} // namespace

// The areas keep a reference to m_info, which the class declares before them so that it is built
// first and destroyed last.
CRecordInfoManagerHD::CRecordInfoManagerHD() : m_detail(m_info), m_records(m_info), m_tags(m_info)
{
}

CRecordInfoManagerHD::~CRecordInfoManagerHD()
{
    Close();
}

bool CRecordInfoManagerHD::Open(const char *path, uint64_t base, bool holdsRecordings)
{
    if (!m_info.Open(path, base))
        return false;
    std::vector<section_record> table;
    // The table is read only when the caller does not already know the answer. One section in any
    // state but empty is enough; an unreadable table leaves it at false. This must be settled
    // before PrepareArea, which chooses between formatting an unrecognised area and treating it as
    // damage.
    if (!holdsRecordings && ReadSectionTable(table))
        holdsRecordings = std::any_of(table.begin(), table.end(),
                                      [](const section_record &r) { return r.state != SECTION_STATE_EMPTY; });
    m_info.SetHoldsRecordings(holdsRecordings);
    // Every area is read before any is formatted: a failed read must not
    // leave the disk half formatted.
    if (m_detail.PrepareArea() && m_records.PrepareArea() && m_tags.PrepareArea() && m_detail.FinishOpen() &&
        m_records.FinishOpen() && m_tags.FinishOpen())
        return true;
    Close();
    return false;
}

// Switching the mode off neither writes nor drops the section records held so far: each stays
// until UpdateSectionRecord writes that index or Close clears them.
void CRecordInfoManagerHD::SetMemoryOnly(bool on)
{
    m_memoryOnly = on;
    {
        CAutoLock guard(&m_detail.m_lock);
        m_detail.SetMemoryOnly(on);
    }
    CAutoLock guard(&m_records.m_lock);
    m_records.Log().SetMemoryOnly(on);
}

// The areas are closed before the block they work through. This also runs from the destructor and
// after a failed Open, hence the IsOpen test.
void CRecordInfoManagerHD::Close()
{
    m_heldSections.clear();
    m_detail.Close();
    m_records.Close();
    m_tags.Close();
    if (m_info.IsOpen())
        m_info.Close();
}

bool CRecordInfoManagerHD::ReadSectionTable(std::vector<section_record> &out)
{
    out.clear();
    if (!m_info.IsOpen())
        return false;
    const info_block_header &h = m_info.Header();
    if (h.sectionCount == 0)
        return true;
    // The count was held to the table's area when the database opened. A
    // database cut short gives the records that lie before the cut, from
    // whichever copy keeps more of them.
    const info_area_desc &table = h.areas[INFO_AREA_SECTIONS];
    const uint64_t whole = RoundToSectors(uint64_t(h.sectionCount) * SECTION_RECORD_SIZE, m_info.SectorSize());
    struct Copy {
        uint64_t offset;
        uint64_t bytes;
    } first{table.offset, m_info.IntactBytes(table.offset, whole)}, second{table.secondOffset, 0};
    if (table.secondOffset != 0)
        second.bytes = m_info.IntactBytes(table.secondOffset, whole);
    // From here first is the copy with more intact bytes; on a tie the main copy stays first.
    if (second.bytes > first.bytes)
        std::swap(first, second);
    auto freePages = [](void *p) { plat::FreePages(p); };
    std::unique_ptr<void, decltype(freePages)> buf(plat::AllocPages(whole), freePages);
    if (!buf)
        return false;
    auto read = [&](const Copy &c) { return m_info.ReadAt(c.offset, buf.get(), static_cast<uint32_t>(c.bytes)); };
    // Less than one whole record is not read and is no error: the table then comes out empty.
    // After a fallback, first takes over the other copy's figures, so that the size computed below
    // matches what is in the buffer.
    if (first.bytes >= SECTION_RECORD_SIZE && !read(first)) {
        CShareManager::ReportAssert(kRecordInfoManagerHdSource, "ASSERT", ReportId(101));
        if (second.bytes < SECTION_RECORD_SIZE || !read(second))
            return false;
        first = second;
    }
    // The read was rounded up to whole sectors, so the header's count caps the result. With 100
    // sections and 40 whole records before a cut, out gets 40 entries and the call still succeeds.
    out.resize(std::min<uint64_t>(h.sectionCount, first.bytes / SECTION_RECORD_SIZE));
    if (!out.empty()) // a table wholly past the cut has nothing to copy
        std::memcpy(out.data(), buf.get(), out.size() * sizeof(section_record));
    // Held records are newer than the disk and replace what was read; one past the cut has no
    // entry to replace.
    for (const auto &[index, r] : m_heldSections)
        if (index < out.size())
            out[index] = r;
    return true;
}

bool CRecordInfoManagerHD::GetSectionList(std::list<section_summary> &out)
{
    std::vector<section_record> table;
    if (!ReadSectionTable(table))
        return false;
    for (const section_record &r : table)
        out.push_back(SummaryOf(r));
    return true;
}

bool CRecordInfoManagerHD::GetSectionListByState(uint8_t state, std::list<section_summary> &out)
{
    std::vector<section_record> table;
    if (!ReadSectionTable(table))
        return false;
    for (const section_record &r : table)
        if (r.state == state)
            out.push_back(SummaryOf(r));
    return true;
}

bool CRecordInfoManagerHD::UpdateSectionRecord(const section_summary &s)
{
    const info_block_header &h = m_info.Header();
    if (!m_info.IsOpen() || s.index >= h.sectionCount)
        return false;
    section_record r = RecordOf(s);
    if (m_memoryOnly) {
        m_heldSections[s.index] = r;
        return true;
    }
    const info_area_desc &table = h.areas[INFO_AREA_SECTIONS];
    if (!m_info.WriteSlot32(&r, s.index, table.offset, 0))
        return false;
    // Once the first copy has the record, a held one must go, or ReadSectionTable would keep
    // hiding the value just written.
    m_heldSections.erase(s.index);
    return table.secondOffset == 0 || m_info.WriteSlot32(&r, s.index, table.secondOffset, 0);
}

// A type is searched when it shares at least one bit with typeMask: mask 2 finds type 6 but not
// type 4. Records still open are reported with end 0.
bool CRecordInfoManagerHD::SearchDetailLogs(const GUID &channel, uint32_t typeMask, uint32_t start, uint32_t end,
                                            std::list<detail_log_hd_item> &out)
{
    uint32_t now = NowSeconds();
    CAutoLock guard(&m_detail.m_lock);
    for (const auto &[type, log] : m_detail.Types()) {
        if (!(type & typeMask))
            continue;
        uint32_t t = type;
        log->Search(channel, start, end, now, [&](const GUID &ch, uint32_t s, uint32_t e) {
            out.push_back(detail_log_hd_item{ch, t, s, e});
        });
    }
    return true;
}

bool CRecordInfoManagerHD::CloseDetailLog(const detail_log_hd_item &item)
{
    CAutoLock guard(&m_detail.m_lock);
    CRecordLogHDMem *log = m_detail.Find(item.type);
    bool ok = log && log->Close(item.channel, item.start, item.end);
    // Closing can remove a type's last record. Prune may then destroy the log, so the pointer must
    // not be used after it.
    m_detail.Prune();
    return ok;
}

bool CRecordInfoManagerHD::AddDetailLog(const detail_log_hd_item &item)
{
    CAutoLock guard(&m_detail.m_lock);
    return m_detail.Add(item);
}

bool CRecordInfoManagerHD::SearchRecordLogs(const GUID &channel, uint32_t start, uint32_t end,
                                            std::list<record_log_hd_item> &out)
{
    uint32_t now = NowSeconds();
    CAutoLock guard(&m_records.m_lock);
    m_records.Log().Search(channel, start, end, now, [&](const GUID &ch, uint32_t s, uint32_t e) {
        out.push_back(record_log_hd_item{ch, s, e});
    });
    return true;
}

bool CRecordInfoManagerHD::CloseRecordLog(const record_log_hd_item &item)
{
    CAutoLock guard(&m_records.m_lock);
    return m_records.Log().Close(item.channel, item.start, item.end);
}

bool CRecordInfoManagerHD::AddRecordLog(const record_log_hd_item &item)
{
    CAutoLock guard(&m_records.m_lock);
    return m_records.Add(item);
}

// op stands first in each && so that it runs on the remaining logs even after one has failed; ok
// remembers the failure. Pruning waits until the loop is over, because erasing a type inside it
// would invalidate the iteration.
template <class Op> bool CRecordInfoManagerHD::ForEachLog(Op op)
{
    bool ok = true;
    {
        CAutoLock guard(&m_detail.m_lock);
        for (const auto &[type, log] : m_detail.Types())
            ok = op(*log) && ok;
        m_detail.Prune();
    }
    CAutoLock guard(&m_records.m_lock);
    return op(m_records.Log()) && ok;
}

bool CRecordInfoManagerHD::CloseOpenLogs(const ChannelTimes &times)
{
    return ForEachLog([&](CRecordLogHDMem &log) { return log.CloseOpen(times); });
}

bool CRecordInfoManagerHD::CloseOpenLogsKeepingAll(const ChannelTimes &times)
{
    return ForEachLog([&](CRecordLogHDMem &log) { return log.CloseOpen(times, true); });
}

std::vector<CRecordInfoManagerHD::OpenLog> CRecordInfoManagerHD::OpenLogs()
{
    std::vector<OpenLog> out;
    ForEachLog([&](CRecordLogHDMem &log) {
        // The address tells the kind of log, since the type value alone does not mark the record
        // log.
        const bool detail = &log != &m_records.Log();
        for (const auto &[channel, records] : log.Channels())
            for (const auto &[start, r] : records)
                if (r.end == 0)
                    out.push_back({detail, log.Type(), channel, start});
        return true;
    });
    return out;
}

bool CRecordInfoManagerHD::DropOpenLogs()
{
    return ForEachLog([](CRecordLogHDMem &log) { return log.DropOpen(); });
}

bool CRecordInfoManagerHD::DeleteLogsBefore(uint32_t time)
{
    // A failure in the logs does not spare the tags: they are trimmed too, and the result is true
    // only when both succeeded.
    bool ok = ForEachLog([time](CRecordLogHDMem &log) { return log.DeleteBefore(time); });
    CAutoLock guard(&m_tags.m_lock);
    return m_tags.DeleteBefore(time) && ok;
}

bool CRecordInfoManagerHD::DeleteLogsAfter(uint32_t time)
{
    bool ok = ForEachLog([time](CRecordLogHDMem &log) { return log.DeleteAfter(time); });
    CAutoLock guard(&m_tags.m_lock);
    return m_tags.DeleteAfter(time) && ok;
}

bool CRecordInfoManagerHD::AddTag(const record_tag_item &tag)
{
    CAutoLock guard(&m_tags.m_lock);
    return m_tags.Add(tag);
}

bool CRecordInfoManagerHD::DeleteTag(const record_tag_item &tag)
{
    CAutoLock guard(&m_tags.m_lock);
    return m_tags.Delete(tag);
}

bool CRecordInfoManagerHD::SearchTags(uint32_t start, uint32_t end, std::list<record_tag_item> &out)
{
    // Tags are copied under the lock and appended to out after it is released. They come in
    // channel and slot order, not by time, and out keeps what it already held.
    std::vector<record_tag_item> found;
    {
        CAutoLock guard(&m_tags.m_lock);
        m_tags.Search(start, end, found);
    }
    out.insert(out.end(), found.begin(), found.end());
    return true;
}
