// The sections the recording side writes into: free (empty) sections of the
// disks open for writing, taken in disk and index order. A section in use
// is marked open in its disk's section table before its first block, so
// that a power loss leaves it for the repair, and its record is replaced
// by the writer's summary when it is closed. Sections holding recordings
// are never taken.
#pragma once

#include "avpstore/record/path_manager.h"
#include "avpstore/record/write_task.h"
#include "common/critical_section.h"

#include <set>
#include <utility>

class CDiskWriteSections : public CWriteSectionSource {
public:
    explicit CDiskWriteSections(CPathManager &paths) : m_paths(paths) {}

    std::unique_ptr<CAVWriteFrame> OpenWriteSection(uint32_t kind) override;
    void SectionClosed(const section_summary &section) override;

private:
    // Marks the next free section open; false when no disk has one.
    bool Claim(uint32_t kind, section_summary &out) REQUIRES(m_lock);
    void Record(const section_summary &section);

    CPathManager &m_paths;
    CCriticalSection m_lock; // guards m_inUse; taken before the store lock
    std::set<std::pair<GUID, uint32_t>, bool (*)(const std::pair<GUID, uint32_t> &,
                                                 const std::pair<GUID, uint32_t> &)>
        m_inUse GUARDED_BY(m_lock){[](const std::pair<GUID, uint32_t> &a, const std::pair<GUID, uint32_t> &b) {
            return GuidLess()(a.first, b.first) || (a.first == b.first && a.second < b.second);
        }};
};
