/*
 * Keeps two process-wide maps under one lock: how each source is reached, and the section tables
 * held in memory for a source. Lookups hand out a copy of the record or a shared pointer, so
 * callers use the result without holding the lock.
 */
#include "avpstore/io/source_path.h"

#include "common/critical_section.h"
#include "common/guid_text.h"

#include <cstring>
#include <map>

namespace {

struct HeldLess {
    bool operator()(const std::pair<GUID, uint32_t> &a, const std::pair<GUID, uint32_t> &b) const
    {
        // The source decides first and the section index only breaks ties, so the sections of one
        // source lie next to each other.
        if (a.first != b.first)
            return GuidLess()(a.first, b.first);
        return a.second < b.second;
    }
};

struct SourcePathMap {
    CCriticalSection lock;
    std::map<GUID, source_path_record, GuidLess> records GUARDED_BY(lock);
    std::map<std::pair<GUID, uint32_t>, std::shared_ptr<const held_section_tables>, HeldLess> held GUARDED_BY(lock);
};

SourcePathMap &Map()
{
    // Never destroyed: readers on worker threads may outlive main.
    static auto *map = new SourcePathMap;
    return *map;
}

} // namespace

bool MakeSourcePathRecord(const char *path, uint64_t infoOffset, uint64_t secondValue, uint32_t sectorSize,
                          source_path_record &out)
{
    // Cleared first, so the path is zero-padded and a refused path leaves an all-zero record. At
    // most 1023 characters fit beside the terminator.
    std::memset(&out, 0, sizeof(out));
    if (!path || std::strlen(path) >= sizeof(out.path))
        return false;
    std::strcpy(out.path, path);
    out.infoOffset = infoOffset;
    out.secondValue = secondValue;
    out.sectorSize = sectorSize;
    return true;
}

std::string DescribeSection(const GUID &source, uint32_t sectionIndex)
{
    source_path_record rec;
    if (!GetSourcePathRecord(source, rec))
        return "section " + std::to_string(sectionIndex) + " of an unknown source";
    // A sector size of 0 marks a section file, where the path alone names the section and the
    // index is left out.
    if (rec.sectorSize == 0)
        return std::string("section file ") + rec.path;
    return "section " + std::to_string(sectionIndex) + " of disk " + rec.path + " (partition at " +
           std::to_string(rec.infoOffset) + ")";
}

bool AddSourcePathRecord(const GUID &source, const source_path_record &record)
{
    // The path is later read as a C string, so a record without a terminator is refused. Adding a
    // source again replaces its record.
    if (std::memchr(record.path, 0, sizeof(record.path)) == nullptr)
        return false;
    SourcePathMap &m = Map();
    CAutoLock guard(&m.lock);
    m.records[source] = record;
    return true;
}

bool GetSourcePathRecord(const GUID &source, source_path_record &out)
{
    SourcePathMap &m = Map();
    CAutoLock guard(&m.lock);
    auto it = m.records.find(source);
    // An unknown source leaves the caller's record as it was.
    if (it == m.records.end())
        return false;
    out = it->second;
    return true;
}

void HoldSectionTables(const GUID &source, uint32_t sectionIndex, std::shared_ptr<const held_section_tables> tables)
{
    SourcePathMap &m = Map();
    CAutoLock guard(&m.lock);
    // Replaces tables held earlier for the section; a reader that already has the old ones keeps
    // them alive through its own pointer.
    m.held[{source, sectionIndex}] = std::move(tables);
}

std::shared_ptr<const held_section_tables> HeldSectionTables(const GUID &source, uint32_t sectionIndex)
{
    SourcePathMap &m = Map();
    CAutoLock guard(&m.lock);
    auto it = m.held.find({source, sectionIndex});
    return it == m.held.end() ? nullptr : it->second;
}

void ForgetHeldSectionTables(const GUID &source)
{
    SourcePathMap &m = Map();
    CAutoLock guard(&m.lock);
    for (auto it = m.held.begin(); it != m.held.end();)
        it = it->first.first == source ? m.held.erase(it) : std::next(it);
}
