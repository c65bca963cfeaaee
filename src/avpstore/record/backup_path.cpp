#include "avpstore/record/backup_path.h"

#include "avpstore/base/damage_report.h"
#include "avpstore/io/av_read_write.h"
#include "avpstore/record/av_repair_task.h"
#include "avpstore/io/source_path.h"
#include "common/file_handle.h"
#include "common/share_manager.h"
#include "common/xml_document.h"
#include "platform/file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

namespace {

const char kBackupPathSource[] = "StoreManager\\AVPStoreKIVO\\BackupPath";

// A record log item that overlaps the section [first, last]; last 0 is a
// section still open, an end of 0 an item still open.
bool AnyLogOverlaps(uint32_t first, uint32_t last, const std::list<record_log_hd_item> &logs)
{
    for (const record_log_hd_item &item : logs) {
        if (last == 0) {
            if (item.end == 0 || item.end > first)
                return true;
            continue;
        }
        if (item.end == 0) {
            if (last > item.start)
                return true;
            continue;
        }
        if (item.end < first)
            continue;
        return last >= item.start;
    }
    return false;
}

// Reads the header of a file that may be a section; nothing is created.
bool ReadSectionFileHeader(const std::string &path, rec_file_header &h)
{
    CAVReadWrite rw;
    if (!rw.OpenFile(path.c_str(), AVP_ACCESS_READ, FILE_OPEN_OPEN_EXISTING))
        return false;
    bool ok = rw.ReadFileHeader(h) && IsValidRecFileHeader(h);
    rw.Close();
    return ok;
}

} // namespace

CBackupPath::~CBackupPath()
{
    if (m_db)
        CShareManager::ReportAssert(kBackupPathSource, "ASSERT", ReportId(62));
    if (m_recInfo)
        CShareManager::ReportAssert(kBackupPathSource, "ASSERT", ReportId(63));
}

bool CBackupPath::OpenPartition(const char *devicePath, const uint64_t *infoOffset, const uint64_t *secondValue)
{
    if (m_open || !devicePath || !infoOffset || !secondValue)
        return false;
    auto db = std::make_unique<CRecordInfoManagerHD>();
    if (!db->Open(devicePath, *infoOffset))
        return false;
    GUID source;
    CreateGuid(&source);
    source_path_record rec;
    if (!MakeSourcePathRecord(devicePath, *infoOffset, *secondValue, 512, rec) || !AddSourcePathRecord(source, rec))
        return false;
    m_db = std::move(db);
    m_partition = true;
    m_source = source;
    std::list<section_summary> sections;
    m_db->GetSectionList(sections);
    for (section_summary &s : sections) {
        s.source = source;
        m_sections.push_back({s, {}, {}, false});
    }
    m_open = true;
    RepairOpenSections();
    return true;
}

namespace {

// A repair step, in the trace.
void TraceStep(const std::string &where, const std::string &what)
{
    CShareManager::ReportMessage(("Repair step: " + where + ": " + what).c_str(), __FILE_NAME__, __LINE__);
}

std::string LogName(const CRecordInfoManagerHD::OpenLog &log)
{
    return (log.detail ? "detail log (type " + std::to_string(log.type) + ")" : std::string("record log")) +
           " of channel " + GuidToString(log.channel) + " from " + std::to_string(log.start);
}

} // namespace

void CBackupPath::RepairOpenSections()
{
    std::list<section_summary> open;
    m_db->GetSectionListByState(SECTION_STATE_OPEN, open);
    const std::vector<CRecordInfoManagerHD::OpenLog> logs = m_db->OpenLogs();
    if (open.empty() && logs.empty())
        return;
    const std::string where = m_db->Where();
    const bool readOnly = m_db->IsReadOnly();
    std::string damage = m_db->IsDamaged() ? "the record database or its partition is damaged" : "";
    // Everything is read before anything is written: damage found anywhere
    // keeps the whole repair in memory.
    std::vector<std::unique_ptr<CAVRepairTask>> tasks;
    CRecordInfoManager::ChannelTimes lastTimes;
    std::map<GUID, std::string, GuidLess> how;
    std::set<uint32_t> repaired;
    for (const section_summary &s : open) {
        auto task = std::make_unique<CAVRepairTask>();
        task->Scan(m_source, s, readOnly);
        if (damage.empty() && !task->Damage().empty())
            damage = DescribeSection(m_source, s.index) + " " + task->Damage();
        for (const auto &[channel, t] : task->ChannelLastTimes()) {
            if (t <= lastTimes[channel])
                continue;
            lastTimes[channel] = t;
            how[channel] = "its last whole frame in section " + std::to_string(s.index);
        }
        repaired.insert(s.index);
        tasks.push_back(std::move(task));
    }
    AddLastReadableTimes(logs, repaired, lastTimes, how, damage);
    bool memoryOnly = readOnly || !damage.empty();
    if (!damage.empty())
        m_db->MarkDamaged();
    m_db->SetMemoryOnly(memoryOnly);
    std::string refused;
    auto section = open.begin();
    for (auto &task : tasks) {
        const section_summary &s = *section++;
        if (!task->Finish(*m_db, memoryOnly)) {
            // The disk failed or refused the write: nothing more is written,
            // and this section is repaired again in memory.
            refused = DescribeSection(m_source, s.index);
            m_db->MarkReadOnly();
            memoryOnly = true;
            m_db->SetMemoryOnly(true);
            task = std::make_unique<CAVRepairTask>();
            task->Scan(m_source, s, true);
            task->Finish(*m_db, true);
        }
        TraceStep(DescribeSection(m_source, s.index), "left open by a power loss; " + task->Step());
        if (memoryOnly && task->MemoryTables())
            HoldSectionTables(m_source, s.index, task->MemoryTables());
        RefreshRepaired(s.index, memoryOnly ? std::optional(task->Owners()) : std::nullopt);
    }
    // No recording goes: each open log ends at its channel's last frame
    // that can be read, or at its own start when none can.
    for (const CRecordInfoManagerHD::OpenLog &log : logs)
        lastTimes.emplace(log.channel, 0);
    m_db->CloseOpenLogsKeepingAll(lastTimes);
    std::string closed;
    for (const CRecordInfoManagerHD::OpenLog &log : logs) {
        auto t = lastTimes.find(log.channel);
        const bool after = t != lastTimes.end() && t->second > log.start;
        const std::string at = after ? std::to_string(t->second) + " (" + how[log.channel] + ")"
                                     : std::to_string(log.start) + ", its start (no frame of it can be read)";
        TraceStep(where, LogName(log) + " closed at " + at + (memoryOnly ? " in memory only" : ""));
        closed += (closed.empty() ? "" : "; ") + LogName(log) + " at " + (after ? std::to_string(t->second) : std::to_string(log.start));
    }
    if (closed.empty())
        closed = "no log was open";
    // A log open on a disk whose sections are all closed: the recorder
    // stopped (lost its power) between closing its section and the log.
    std::string what = open.empty() ? "logs left open on a closed disk by a power loss, "
                                    : "left open by a power loss, ";
    if (!memoryOnly)
        what += "repaired on the disk; closed: " + closed;
    else
        what += "repaired in memory only, nothing written (" +
               (!damage.empty() ? "damage was found: " + damage
                : !refused.empty() ? "the disk refused or failed a write in " + refused
                                   : std::string("the disk cannot be written")) +
               "); closed: " + closed;
    ReportRepair(where, what);
    m_db->SetMemoryOnly(false);
}

void CBackupPath::RefreshRepaired(uint32_t index, std::optional<std::set<GUID, GuidLess>> owners)
{
    std::list<section_summary> table;
    m_db->GetSectionList(table);
    for (const section_summary &r : table) {
        if (r.index != index)
            continue;
        for (Section &sec : m_sections) {
            if (sec.summary.index != index)
                continue;
            sec.summary = r;
            sec.summary.source = m_source;
            // Repaired in memory, a section's tables on disk still list only
            // the blocks it had when it was opened for writing: its owners
            // are the repair's.
            sec.owners = std::move(owners);
        }
        return;
    }
}

void CBackupPath::AddLastReadableTimes(const std::vector<CRecordInfoManagerHD::OpenLog> &logs,
                                       const std::set<uint32_t> &repaired, CRecordInfoManager::ChannelTimes &lastTimes,
                                       std::map<GUID, std::string, GuidLess> &how, std::string &damage) const
{
    // The earliest start of each channel's open logs: a frame before it
    // would close them at their start all the same.
    std::map<GUID, uint32_t, GuidLess> from;
    for (const CRecordInfoManagerHD::OpenLog &log : logs)
        if (!lastTimes.count(log.channel) && (!from.count(log.channel) || log.start < from[log.channel]))
            from[log.channel] = log.start;
    if (from.empty())
        return;
    std::vector<const Section *> closed;
    for (const Section &sec : m_sections)
        if (sec.summary.state == SECTION_STATE_CLOSED && !repaired.count(sec.summary.index))
            closed.push_back(&sec);
    std::sort(closed.begin(), closed.end(),
              [](const Section *a, const Section *b) { return a->summary.lastTime > b->summary.lastTime; });
    for (const auto &[channel, start] : from) {
        const Section *unreadable = nullptr;
        for (const Section *sec : closed) {
            const section_summary &s = sec->summary;
            if (s.lastTime <= start)
                break;
            bool ownersRead = true;
            const bool owns = Owners(*sec, &ownersRead).count(channel) != 0;
            if (!ownersRead) {
                if (damage.empty())
                    damage = DescribeSection(m_source, s.index) + " cannot be read";
                if (!unreadable)
                    unreadable = sec;
                continue;
            }
            if (!owns)
                continue;
            CRecordInfoManager::ChannelTimes times;
            if (!CAVRepairTask::ReadLastTimes(m_source, s.index, times)) {
                // Its frames cannot be read: the section's record gives the time.
                if (damage.empty())
                    damage = DescribeSection(m_source, s.index) + " cannot be read to its end";
                lastTimes[channel] = s.lastTime;
                how[channel] = "the last time of section " + std::to_string(s.index) + ", whose frames cannot be read";
                break;
            }
            auto t = times.find(channel);
            if (t == times.end())
                continue; // only a frame cut at its end: an earlier section
            lastTimes[channel] = t->second;
            how[channel] = "its last whole frame in section " + std::to_string(s.index);
            break;
        }
        if (!lastTimes.count(channel) && unreadable) {
            lastTimes[channel] = unreadable->summary.lastTime;
            how[channel] = "the last time of section " + std::to_string(unreadable->summary.index) +
                           ", whose blocks cannot be read";
        }
    }
}

bool CBackupPath::OpenBackupFolder(const char *path, char **xmlOut)
{
    if (m_open)
        CShareManager::ReportAssert(kBackupPathSource, "ASSERT", ReportId(68));
    if (!xmlOut || *xmlOut)
        CShareManager::ReportAssert(kBackupPathSource, "ASSERT", ReportId(69));
    if (m_open || !path || !plat::IsDirectory(path))
        return false;
    std::string folder(path);
    std::list<std::string> names;
    ListDirectory(path, names);
    for (const std::string &name : names) {
        // Every section file is a source of its own with one section;
        // RecordDB.dat, RecInfo.xml and anything else fail the header check.
        std::string full = folder + "/" + name;
        rec_file_header h;
        if (!ReadSectionFileHeader(full, h)) {
            bool folderEntry = plat::IsDirectory(full);
            if (name != "RecordDB.dat" && name != "RecInfo.xml" && !folderEntry) {
                m_unreadableFiles.insert(name);
                ReportDamage("folder " + folder, "file " + name +
                                                     " is no readable section file (emptied, cut before its first "
                                                     "block, or its header damaged); its recordings cannot be read");
            } else if (folderEntry && StreamOfFile(name) != name) {
                // Named as the writer names section files: one was there.
                m_unreadableFiles.insert(name);
                ReportDamage("folder " + folder,
                             name + " is a folder where a section file of that name belongs; its recordings cannot "
                                    "be read");
            }
            continue;
        }
        section_summary s{};
        CreateGuid(&s.source);
        s.state = h.state;
        s.kind = h.kind;
        s.closeCounter = h.closeCounter;
        s.badBlocks = h.badBlocks ? 1 : 0;
        if (h.state != SECTION_STATE_EMPTY) {
            s.firstTime = h.firstTime;
            s.lastTime = h.lastTime;
        }
        source_path_record rec;
        if (MakeSourcePathRecord(full.c_str(), 0, 0, 0, rec) && AddSourcePathRecord(s.source, rec))
            m_sections.push_back({s, {}, name, false});
    }
    if (m_sections.empty())
        return false;
    CXmlDocument recInfo;
    if (recInfo.LoadFile(folder + "/RecInfo.xml")) {
        const std::string &text = recInfo.ToString();
        m_recInfo.reset(new char[text.size() + 1]);
        std::memcpy(m_recInfo.get(), text.c_str(), text.size() + 1);
        if (xmlOut)
            *xmlOut = m_recInfo.get();
    }
    // The folder opens without a readable database as well.
    m_db = std::make_unique<CRecordInfoManagerHD>();
    const std::string db = folder + "/RecordDB.dat";
    if (!m_db->Open(db.c_str(), 0, true))
        ReportDamage("folder " + folder,
                     plat::PathExists(db) ? "file RecordDB.dat cannot be read (empty, zeroed or its header "
                                                "damaged); the folder is read from its section files alone"
                                              : "file RecordDB.dat is missing; the folder is read from its section "
                                                "files alone");
    m_open = true;
    return true;
}

const std::set<GUID, GuidLess> &CBackupPath::Owners(const Section &sec, bool *read) const
{
    if (read)
        *read = !sec.unreadable;
    if (sec.owners)
        return *sec.owners;
    // Only its header and the used part of its owner table are read.
    std::set<GUID, GuidLess> owners;
    const char *why = "cannot be opened (it lies past the end of the disk image, or its file is gone)";
    if (m_tables.OpenOrMove(sec.summary.source, sec.summary.index, m_db->Header())) {
        why = nullptr;
        if (!m_tables.CollectOwners(owners, &why))
            owners.clear();
        // A section file of a folder is a file of its own.
        if (!m_partition)
            m_tables.Close();
    }
    if (why)
        ReportDamageOnce(sec.summary.source, DescribeSection(sec.summary.source, sec.summary.index),
                         std::string(why) + "; its recordings cannot be read");
    sec.unreadable = why != nullptr;
    if (read)
        *read = !sec.unreadable;
    sec.owners = std::move(owners);
    return *sec.owners;
}

void CBackupPath::RefreshSection(const section_summary &summary)
{
    for (Section &sec : m_sections) {
        if (sec.summary.source != summary.source || sec.summary.index != summary.index)
            continue;
        sec.summary = summary;
        sec.owners.reset();
        sec.unreadable = false;
    }
}

void CBackupPath::Close()
{
    if (!m_open)
        CShareManager::ReportAssert(kBackupPathSource, "ASSERT", ReportId(160));
    if (m_tables.IsOpen())
        m_tables.Close();
    if (m_partition)
        ForgetHeldSectionTables(m_source);
    // Opened again, its damages are traced again.
    ForgetDamage(m_source);
    for (const Section &sec : m_sections)
        ForgetDamage(sec.summary.source);
    m_db.reset();
    m_recInfo.reset();
    m_sections.clear();
    m_open = false;
    m_partition = false;
}

void CBackupPath::Bind(const GUID &node, const GUID &diskChannel)
{
    m_bindings.emplace(node, diskChannel);
}

bool CBackupPath::MapChannel(const GUID *node, GUID *out) const
{
    if (!node || !out)
        return false;
    auto it = m_bindings.find(*node);
    if (it != m_bindings.end()) {
        *out = it->second;
        return true;
    }
    if (IsNullGuid(*node)) {
        *out = GUID_NULL;
        return true;
    }
    return false;
}

bool CBackupPath::SearchRecordLogs(std::list<record_log_hd_item> &out, const GUID *node, uint32_t start,
                                   uint32_t end)
{
    GUID channel;
    if (!m_db || !MapChannel(node, &channel))
        return false;
    return m_db->SearchRecordLogs(channel, start, end, out);
}

bool CBackupPath::SearchDetailLogs(std::list<detail_log_hd_item> &out, const GUID *node, uint32_t typeMask,
                                   uint32_t start, uint32_t end)
{
    GUID channel;
    if (!m_db || !MapChannel(node, &channel))
        return false;
    return m_db->SearchDetailLogs(channel, typeMask, start, end, out);
}

std::string CBackupPath::StreamOfFile(const std::string &name)
{
    auto digits = [&](size_t from, size_t count) {
        return std::all_of(name.begin() + from, name.begin() + from + count, [](char c) { return c >= '0' && c <= '9'; });
    };
    size_t end = name.size();
    if (end >= 5 && name[end - 1] == ')' && name[end - 5] == '(' && digits(end - 4, 3))
        end -= 5;
    if (end < 15 || name[end - 15] != '_' || !digits(end - 14, 14))
        return name;
    return name.substr(0, end - 15);
}

uint64_t CBackupPath::WriteOrder::operator()(const section_summary &s) const
{
    uint32_t rank = uint32_t((uint64_t(s.index) + count - from) % count);
    return uint64_t(s.lastTime ? s.lastTime : UINT32_MAX) << 32 | rank;
}

CBackupPath::WriteOrder CBackupPath::WrittenOrder() const
{
    // Sections are ordered by the time they were closed (an open one after
    // every closed one): a first time set back does not move a section
    // before those written ahead of it. Sections closed in the same second
    // keep the order in which the recorder takes them, one after the other
    // and round to the first after the last, counted from the one after the
    // newest.
    WriteOrder order;
    order.count = std::max(1u, m_db ? m_db->Header().sectionCount : 0u);
    const section_summary *newest = nullptr;
    auto key = [](const section_summary &x) { return std::make_pair(x.lastTime ? x.lastTime : UINT32_MAX, x.index); };
    for (const Section &sec : m_sections) {
        const section_summary &x = sec.summary;
        order.count = std::max(order.count, x.index + 1);
        if (x.state != SECTION_STATE_EMPTY && (!newest || key(x) > key(*newest)))
            newest = &x;
    }
    order.from = newest ? (newest->index + 1) % order.count : 0;
    return order;
}

const CBackupPath::Section *CBackupPath::NextOfChannel(const Section &current, const GUID &channel,
                                                       bool after) const
{
    // The recorder writes a section at a time, whichever channels' blocks
    // come: the channel's next section may lie after other channels'
    // sections, or back at the partition's start once the disk wrapped
    // round.
    const section_summary &c = current.summary;
    const WriteOrder order = WrittenOrder();
    const uint64_t at = order(c);
    std::vector<std::pair<uint64_t, const Section *>> around;
    for (const Section &sec : m_sections) {
        const section_summary &s = sec.summary;
        if (&sec == &current || s.kind != c.kind || s.state == SECTION_STATE_EMPTY || (!after && s.lastTime == 0))
            continue;
        uint64_t place = order(s);
        if (after ? place > at : place < at)
            around.push_back({after ? place - at : at - place, &sec});
    }
    std::sort(around.begin(), around.end());
    // Nearest first; only as many owner tables are read as it takes. One
    // that cannot be read may have been the channel's: none further on is.
    for (const auto &[distance, sec] : around) {
        const std::set<GUID, GuidLess> &owners = Owners(*sec);
        if (owners.count(channel))
            return sec;
        if (owners.empty())
            return nullptr;
    }
    return nullptr;
}

bool CBackupPath::AdjacentSection(const section_span &span, bool after, section_span *out) const
{
    auto current = std::find_if(m_sections.begin(), m_sections.end(), [&](const Section &sec) {
        return sec.summary.source == span.source && sec.summary.index == span.sectionIndex;
    });
    if (current == m_sections.end())
        return false;
    const Section *near = nullptr;
    if (!m_partition) {
        // A folder: the stream's files in the order of their names, which
        // the writer takes from the time of their first frames.
        const std::string stream = StreamOfFile(current->file);
        auto between = [&](const std::string &a, const std::string &b) { return after ? a > b : a < b; };
        for (const Section &sec : m_sections)
            if (&sec != &*current && StreamOfFile(sec.file) == stream && between(sec.file, current->file) &&
                (!near || between(near->file, sec.file)))
                near = &sec;
        // A file between them that is no section breaks the stream.
        for (const std::string &name : m_unreadableFiles)
            if (near && StreamOfFile(name) == stream && between(name, current->file) && between(near->file, name))
                return false;
    } else {
        near = NextOfChannel(*current, span.channel, after);
    }
    if (!near || !Owners(*near).count(span.channel))
        return false;
    const section_summary &s = near->summary;
    *out = {span.channel, span.controlKey, s.source, s.index, s.firstTime, s.lastTime, s.kind};
    return true;
}

bool CBackupPath::GetSectionSpans(const GUID *node, uint32_t start, uint32_t end, std::list<section_span> &out)
{
    GUID channel;
    if (!m_db || !MapChannel(node, &channel))
        return false;
    std::list<record_log_hd_item> logs;
    m_db->SearchRecordLogs(channel, start, end, logs);
    for (const Section &sec : m_sections) {
        const section_summary &s = sec.summary;
        // The owners last: only the sections the window meets are read.
        if (s.state == SECTION_STATE_EMPTY || (s.lastTime != 0 && s.lastTime < start) || s.firstTime > end ||
            !AnyLogOverlaps(s.firstTime, s.lastTime, logs) || !Owners(sec).count(channel))
            continue;
        out.push_back({channel, GUID_NULL, s.source, s.index, FirstTimeOf(sec, channel), s.lastTime, s.kind});
    }
    return true;
}

uint32_t CBackupPath::FirstTimeOf(const Section &sec, const GUID &channel) const
{
    // A section of the channel cannot begin before the one it wrote ahead
    // of it: claiming so (a recorder's clock set back), its first time
    // would put it ahead of sections it follows. It is read as from where
    // that one ends.
    const section_summary &s = sec.summary;
    const Section *previous =
        m_partition && s.state == SECTION_STATE_CLOSED ? NextOfChannel(sec, channel, false) : nullptr;
    if (!previous || s.firstTime >= previous->summary.firstTime)
        return s.firstTime;
    const section_summary &p = previous->summary;
    ReportDamageOnce(s.source, DescribeSection(s.source, s.index),
                     "its times (" + std::to_string(s.firstTime) + " to " + std::to_string(s.lastTime) +
                         ") begin before those of section " + std::to_string(p.index) + " (" +
                         std::to_string(p.firstTime) + " to " + std::to_string(p.lastTime) +
                         "), written ahead of it; it is read as from " + std::to_string(p.lastTime));
    return std::min(p.lastTime, s.lastTime);
}
