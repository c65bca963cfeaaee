// The section writer: lays out and formats one section, puts full write
// blocks into its data blocks in order (stepping over bad ones), and keeps
// the header, owner table and key-frame index in memory until it flushes or
// closes them.
#pragma once

#include "avpstore/io/av_read_write.h"
#include "avpstore/format/info_block_format.h"
#include "avpstore/record/write_block.h"
#include "common/critical_section.h"

#include <cstdint>
#include <string>
#include <vector>

enum WRITE_DATA_RESULT : int {
    WRITE_DATA_OK = 0,
    WRITE_DATA_FAILED = 1,    // the device or file is gone
    WRITE_DATA_NO_ROOM = 2,   // no data block or index room left, or the disk is full
    WRITE_DATA_BAD_TRACK = 3, // the block's place is now marked bad
};

class CAVWriteFrame {
public:
    // A section file of a backup folder has no registered source.
    explicit CAVWriteFrame(const GUID &source = GUID_NULL, uint32_t sectionIndex = 0);
    ~CAVWriteFrame();
    CAVWriteFrame(const CAVWriteFrame &) = delete;
    CAVWriteFrame &operator=(const CAVWriteFrame &) = delete;

    // Opens or creates a section file for writing and formats it as kind 3.
    bool OpenBackupSection(const char *path);
    // Opens the writer's section of its registered source for writing and
    // formats it as kind.
    bool OpenSection(uint8_t kind);
    // Lays out and formats the open section.
    bool Format(uint8_t kind);
    WRITE_DATA_RESULT WriteData(CWriteBlock &block);
    // Data blocks not yet used.
    uint32_t FreeBlocks();
    // Writes the header and tables as they stand, the state unchanged.
    bool Flush();
    // Writes the final header and tables, closes the file and describes the
    // section; false when a write failed.
    bool Close(section_summary &out);

    const GUID &Source() const { return m_source; }
    uint32_t SectionIndex() const { return m_sectionIndex; }
    const std::string &Path() const { return m_path; }
    rec_file_header Header();
    uint32_t DataBlocks()
    {
        CAutoLock guard(&m_lock);
        return m_dataBlocks;
    }
    uint32_t IndexCapacity()
    {
        CAutoLock guard(&m_lock);
        return m_indexCapacity;
    }

private:
    // Places the tables of a section of the current length in h.
    bool Layout(rec_file_header &h) REQUIRES(m_lock);
    std::vector<uint32_t> OldBadBlocks(const rec_file_header &old, const rec_file_header &now) REQUIRES(m_lock);
    bool ZeroTables(const rec_file_header &h);
    bool WriteTables() REQUIRES(m_lock);
    WRITE_DATA_RESULT Failed(uint32_t error) REQUIRES(m_lock);
    void Report(int line, const char *text);

    CCriticalSection m_lock; // guards the section's tables and its layout
    GUID m_source;
    uint32_t m_sectionIndex;
    std::string m_path;
    CAVReadWrite m_rw;
    rec_file_header m_header GUARDED_BY(m_lock) = {};
    bool m_formatted GUARDED_BY(m_lock) = false;
    bool m_sectionFile GUARDED_BY(m_lock) = false; // laid out for at least the preset 2 GiB
    std::vector<GUID> m_owners GUARDED_BY(m_lock);
    std::vector<keyframe_index_entry> m_index GUARDED_BY(m_lock);
    uint32_t m_dataBlocks GUARDED_BY(m_lock) = 0;
    uint32_t m_indexCapacity GUARDED_BY(m_lock) = 0;
};
