// The playback dirs the user opened: each a backup folder (one source) or a
// recorder disk (one source per partition), under handles counted from 1,
// and the queries that run over every source of every dir.
#pragma once

#include "avpstore/record/backup_path.h"
#include "common/critical_section.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>

typedef uint32_t avp_dir_handle;

// Clips the spans to [start, end] (an open span is closed at end once now
// is past it) and covers the window with the spans of the wanted kind, the
// holes between them filled from the others. Stops after an open span.
void CoverWindow(std::list<section_span> spans, uint32_t kind, uint32_t start, uint32_t end, uint32_t now,
                 std::list<section_span> &out);

class CPathManager {
public:
    CPathManager() = default;
    ~CPathManager();
    CPathManager(const CPathManager &) = delete;
    CPathManager &operator=(const CPathManager &) = delete;

    // A directory is a backup folder; a block device or a regular file (an
    // image) is a raw disk. 0 when nothing could be opened. A folder's
    // RecInfo text goes to *xmlOut (owned by the dir).
    avp_dir_handle AddPlayBackDir(const char *path, char **xmlOut);
    // An unknown handle changes nothing and gives true as well.
    bool RemovePlayBackDir(avp_dir_handle dir);
    // Closes every dir (shutdown).
    void RemoveAll();
    bool ConnectNode(avp_dir_handle dir, const GUID *node, const GUID *diskChannel);

    bool SearchRecordLogs(const GUID *node, uint32_t start, uint32_t end, std::list<record_log_hd_item> &out);
    bool SearchDetailLogs(const GUID *node, uint32_t typeMask, uint32_t start, uint32_t end,
                          std::list<detail_log_hd_item> &out);
    // The time-ordered cover of [start, end] by the channel's sections,
    // sections of the wanted kind first and others in the holes.
    bool GetSectionSpans(const GUID *node, uint32_t kind, uint32_t start, uint32_t end, std::list<section_span> &out);
    // The section before or after the span's on its source (CTaskSources).
    bool AdjacentSection(const section_span &span, bool after, section_span *out);

    uint32_t DirCount();
    // Calls op (source, database) for every open partition whose database
    // may be written, under the store lock, until op returns true.
    bool ForEachWritableDisk(const std::function<bool(CBackupPath &)> &op);
    // The store lock.
    CCriticalSection &Lock() { return m_lock; }
    // The sources of a dir, for inspection; null for an unknown handle.
    const std::list<std::unique_ptr<CBackupPath>> *Sources(avp_dir_handle dir);

private:
    typedef std::list<std::unique_ptr<CBackupPath>> SourceList;

    avp_dir_handle Insert(SourceList sources);
    // False with the reason traced and in the last error.
    bool OpenDisk(const char *path, SourceList &sources);
    template <class Op> void ForEachSource(Op op);

    CCriticalSection m_lock; // the store lock: guards m_nextDir, m_dirs and every source
    uint32_t m_nextDir GUARDED_BY(m_lock) = 1;
    std::map<avp_dir_handle, SourceList> m_dirs GUARDED_BY(m_lock);
};
