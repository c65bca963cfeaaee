/*
 * Opens playback paths as lists of storage sources, files them under a dir handle and runs the
 * store's queries over them. AddPlayBackDir builds the sources first, one for a folder or one per
 * partition that opens, and Insert enters them into m_dirs. ForEachSource and ForEachWritableDisk
 * then visit them with the store lock held. Span queries end in CoverWindow, which lays the wanted
 * kind over the window and has FillGap close the gaps with spans of other kinds.
 */
#include "avpstore/record/path_manager.h"

#include "avpstore/format/section_identifier.h"
#include "avpstore/io/av_read_write.h"
#include "common/share_manager.h"
#include "common/time_value.h"
#include "platform/file.h"
#include "platform/last_error.h"

#include <optional>
#include <vector>

namespace {

const char kPathManagerSource[] = "StoreManager\\AVPStoreKIVO\\PathManager";

// A path the store does not open: why, in the trace and in the thread's
// last error.
void Refuse(uint32_t error, const std::string &where, const std::string &why)
{
    CShareManager::ReportMessage(("Open refused: " + where + ": " + why).c_str(), __FILE_NAME__, __LINE__);
    // Set after the trace, so that nothing the tracing does can replace it.
    plat::SetLastError(error);
}

// A trial open, which lets OpenDisk tell an unreadable path from a disk without an identifier.
bool Readable(const char *path)
{
    CAVPReadWrite file;
    if (!file.OpenFile(path, AVP_ACCESS_READ, FILE_OPEN_OPEN_EXISTING))
        return false;
    file.Close();
    return true;
}

void CloseAll(std::list<std::unique_ptr<CBackupPath>> &sources)
{
    for (auto &s : sources)
        s->Close();
    sources.clear();
}

// Copies of the filler spans that cover [a, b], in order, each starting
// where the one before ended. A span covers its last second too. Second a
// may already be covered by the span appended last (its kind in *covered):
// a filler of another kind holds that second of another stream and stays
// out, but one of the same kind is another section of the same stream,
// with other frames of that second, and is played as well. Second b is the
// next preferred span's, unless it is the window's last second (bIncluded),
// which a filler starting in it still covers.
void FillGap(uint32_t a, uint32_t b, bool bIncluded, std::optional<uint32_t> covered,
             const std::vector<section_span> &filler, std::list<section_span> &out)
{
    for (const section_span &f : filler) {
        // Relies on filler being in start order: the first span that starts past the gap ends the
        // scan.
        if (f.start > b || (f.start == b && !bIncluded))
            break;
        // An open filler (end 0) is cut at b too. With a 100, b 200 and fillers 90-150 and 150-0
        // of one kind, the copies are 100-150 and 150-200.
        uint32_t end = f.end == 0 || f.end > b ? b : f.end;
        // Say a has reached 150 through a span of kind 1: another filler ending at 150 is kept as
        // 150-150 if its kind is 1 and dropped if it is 2. With nothing covered yet, either is
        // kept.
        if (end < a || (end == a && covered && *covered != f.kind))
            continue;
        section_span copy = f;
        if (copy.start < a)
            copy.start = a;
        copy.end = end;
        out.push_back(copy);
        a = end;
        covered = f.kind;
    }
}

} // namespace

CPathManager::~CPathManager()
{
    if (!m_dirs.empty()) {
        CShareManager::ReportAssert(kPathManagerSource, "ASSERT", ReportId(21));
        CShareManager::ReportAssert(kPathManagerSource, "ASSERT", ReportId(22));
    }
    RemoveAll();
}

avp_dir_handle CPathManager::Insert(SourceList sources)
{
    CAutoLock guard(&m_lock);
    // Handles count upward, so a removed dir's handle is not handed out again by the next call.
    avp_dir_handle dir = m_nextDir++;
    m_dirs[dir] = std::move(sources);
    return dir;
}

bool CPathManager::OpenDisk(const char *path, SourceList &sources)
{
    const std::string disk = std::string("disk ") + path;
    if (!Readable(path)) {
        Refuse(AVPSTORE_ERR_CANNOT_OPEN, disk, "it does not exist or cannot be read");
        return false;
    }
    CSectionIdentifierManage identifier;
    std::list<section_identifier_entry> entries;
    if (!identifier.Probe(path, entries)) {
        Refuse(AVPSTORE_ERR_NO_IDENTIFIER, disk,
               "no section identifier lies at any of the places probed: not a recorder's disk, or its first sectors "
               "are damaged");
        return false;
    }
    for (const section_identifier_entry &e : entries) {
        auto source = std::make_unique<CBackupPath>();
        uint64_t info = e.infoOffset, second = e.secondValue;
        // A partition that does not open is passed over: with 1 of 3 damaged, the disk opens with
        // 2 sources.
        if (source->OpenPartition(path, &info, &second))
            sources.push_back(std::move(source));
    }
    if (sources.empty()) {
        Refuse(AVPSTORE_ERR_NO_DATABASE, disk,
               "the record database of none of its " + std::to_string(entries.size()) +
                   " partitions can be read (damaged, or past the end of the disk image)");
        return false;
    }
    return true;
}

// Returns 0 on failure. xmlOut is passed on for a backup folder and may be null; a disk path
// leaves it untouched.
avp_dir_handle CPathManager::AddPlayBackDir(const char *path, char **xmlOut)
{
    if (!path) {
        CShareManager::ReportAssert(kPathManagerSource, "ASSERT", ReportId(323));
        return 0;
    }
    // Opening (and repairing) runs outside the store lock; only the new dir
    // is entered under it.
    SourceList sources;
    if (plat::IsDirectory(path)) {
        auto source = std::make_unique<CBackupPath>();
        char *unused = nullptr;
        if (!source->OpenBackupFolder(path, xmlOut ? xmlOut : &unused)) {
            Refuse(AVPSTORE_ERR_NO_SECTION_FILE, std::string("folder ") + path,
                   "it holds no section file that can be read");
            return 0;
        }
        sources.push_back(std::move(source));
    } else if (!OpenDisk(path, sources)) {
        return 0;
    }
    return Insert(std::move(sources));
}

bool CPathManager::RemovePlayBackDir(avp_dir_handle dir)
{
    CAutoLock guard(&m_lock);
    auto it = m_dirs.find(dir);
    // An unknown handle counts as removed, so repeating the call also gives true.
    if (it == m_dirs.end())
        return true;
    CloseAll(it->second);
    m_dirs.erase(it);
    return true;
}

void CPathManager::RemoveAll()
{
    CAutoLock guard(&m_lock);
    for (auto &[dir, sources] : m_dirs)
        CloseAll(sources);
    m_dirs.clear();
}

bool CPathManager::ConnectNode(avp_dir_handle dir, const GUID *node, const GUID *diskChannel)
{
    CAutoLock guard(&m_lock);
    auto it = m_dirs.find(dir);
    if (it == m_dirs.end() || !node || !diskChannel)
        return false;
    // A source that already binds the node keeps its earlier channel, and the call still returns
    // true.
    for (auto &s : it->second)
        s->Bind(*node, *diskChannel);
    return true;
}

uint32_t CPathManager::DirCount()
{
    CAutoLock guard(&m_lock);
    return static_cast<uint32_t>(m_dirs.size());
}

// The pointer leads into m_dirs and outlives the lock taken here, so it holds just until that dir
// is removed.
const std::list<std::unique_ptr<CBackupPath>> *CPathManager::Sources(avp_dir_handle dir)
{
    CAutoLock guard(&m_lock);
    auto it = m_dirs.find(dir);
    return it == m_dirs.end() ? nullptr : &it->second;
}

// Holds the store lock through the whole walk, so another thread cannot remove a dir while op runs
// on its sources.
template <class Op> void CPathManager::ForEachSource(Op op)
{
    CAutoLock guard(&m_lock);
    for (auto &[dir, sources] : m_dirs)
        for (auto &s : sources)
            op(*s);
}

bool CPathManager::SearchRecordLogs(const GUID *node, uint32_t start, uint32_t end,
                                    std::list<record_log_hd_item> &out)
{
    // An empty or reversed range is reported, but the query still runs.
    if (start >= end)
        CShareManager::ReportAssert(kPathManagerSource, "ASSERT", ReportId(155));
    ForEachSource([&](CBackupPath &s) { s.SearchRecordLogs(out, node, start, end); });
    return true;
}

bool CPathManager::SearchDetailLogs(const GUID *node, uint32_t typeMask, uint32_t start, uint32_t end,
                                    std::list<detail_log_hd_item> &out)
{
    if (start >= end)
        CShareManager::ReportAssert(kPathManagerSource, "ASSERT", ReportId(129));
    ForEachSource([&](CBackupPath &s) {
        std::list<detail_log_hd_item> items;
        s.SearchDetailLogs(items, node, typeMask, start, end);
        // Moves the items to the end of out without copying them, which keeps them grouped by
        // source.
        out.splice(out.end(), items);
    });
    return true;
}

bool CPathManager::GetSectionSpans(const GUID *node, uint32_t kind, uint32_t start, uint32_t end,
                                   std::list<section_span> &out)
{
    // Unlike the log searches, this accepts an equal start and end, as a span covers its last
    // second too.
    if (end < start)
        CShareManager::ReportAssert(kPathManagerSource, "ASSERT", ReportId(175));
    std::list<section_span> spans;
    ForEachSource([&](CBackupPath &s) { s.GetSectionSpans(node, start, end, spans); });
    CoverWindow(std::move(spans), kind, start, end, static_cast<uint32_t>(CTimeValue::Now().Seconds()), out);
    return true;
}

bool CPathManager::AdjacentSection(const section_span &span, bool after, section_span *out)
{
    bool found = false;
    // The walk has no early exit; testing found first keeps later sources from overwriting out.
    ForEachSource([&](CBackupPath &s) { found = found || s.AdjacentSection(span, after, out); });
    return found;
}

// Clips the spans to the window, splits them by kind, then walks the preferred ones and fills what
// lies between. In a window 100-200, a preferred span 120-150 and a filler 90-260 give filler
// 100-120, preferred 120-150 and filler 150-200. What out held before is dropped.
void CoverWindow(std::list<section_span> spans, uint32_t kind, uint32_t start, uint32_t end, uint32_t now,
                 std::list<section_span> &out)
{
    spans.sort(SpanLess);
    std::vector<section_span> preferred, filler;
    for (section_span s : spans) {
        if (s.start < start)
            s.start = start;
        if (s.end == 0) {
            // An open span is closed at the window's end once that has passed. Otherwise it keeps
            // end 0, and a preferred one then finishes the walk below.
            if (now > end)
                s.end = end;
        } else if (s.end > end) {
            s.end = end;
        }
        (s.kind == kind ? preferred : filler).push_back(s);
    }

    out.clear();
    uint32_t cursor = start;
    auto coveredKind = [&]() -> std::optional<uint32_t> {
        if (out.empty())
            return std::nullopt;
        return out.back().kind;
    };
    for (const section_span &p : preferred) {
        // A span that starts exactly at the cursor leaves no gap to fill.
        if (p.start > cursor)
            FillGap(cursor, p.start, false, coveredKind(), filler, out);
        out.push_back(p);
        cursor = p.end;
        if (cursor == 0)
            return; // an open span runs to the present
    }
    // The window's last second is covered whole, by every section that
    // holds frames of it.
    FillGap(cursor, end, true, coveredKind(), filler, out);
}

// op returns true to end the walk, and the caller then gets true; false means that no disk
// accepted. Backup folders and read-only databases are passed over. op runs with the store lock
// held, so long work belongs outside it.
bool CPathManager::ForEachWritableDisk(const std::function<bool(CBackupPath &)> &op)
{
    CAutoLock lock(&m_lock);
    for (auto &[handle, sources] : m_dirs)
        for (auto &source : sources)
            if (source->IsPartition() && source->Database() && !source->Database()->IsReadOnly() && op(*source))
                return true;
    return false;
}
