// Repair of a section that a recorder left open (power loss): its data
// blocks are scanned, the owner table, key-frame index and header rebuilt
// from what they hold, each channel's unfinished last frame cut off, and the
// section record rewritten.
#pragma once

#include "avpstore/io/av_read_write.h"
#include "avpstore/db/record_info_manager_hd.h"
#include "avpstore/io/source_path.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CAVRepairTask {
public:
    typedef CRecordInfoManager::ChannelTimes ChannelTimes;

    CAVRepairTask();
    ~CAVRepairTask();

    // Reads the section and rebuilds its tables in memory; writes nothing.
    // A section that cannot be read (wholly or from one of its data blocks
    // on), or whose header is not valid or does not fit the section, is
    // damage: Damage() says what, and the repair is then to be kept in
    // memory only. On a readOnly disk the section is opened for reading.
    void Scan(const GUID &source, const section_summary &section, bool readOnly);
    // The damage the scan found; empty when none.
    const std::string &Damage() const { return m_damage; }
    // The time of each channel's last whole frame found in the section.
    const ChannelTimes &ChannelLastTimes() const { return m_channelTimes; }
    // Writes the rebuilt section and its record (state 2), or its record
    // as empty (state 0) when it holds no frame of its layout. With the
    // database in memory-only mode, nothing is written: the tables are
    // kept for the readers (MemoryTables) and the record in the database's
    // memory. False when a write failed: the section is then to be scanned
    // again by a new task and finished in memory.
    bool Finish(CRecordInfoManagerHD &db, bool memoryOnly);
    // What Finish did, for the trace.
    const std::string &Step() const { return m_step; }
    // The channels that own blocks of the repaired section.
    std::set<GUID, GuidLess> Owners() const;
    // A section rebuilt in memory only: the tables the repair would have
    // written, for the readers; null otherwise.
    std::shared_ptr<const held_section_tables> MemoryTables() const { return m_memoryTables; }

    // The time of each channel's last whole frame in a closed section, read
    // over the blocks its header counts in use; false when it cannot be read.
    static bool ReadLastTimes(const GUID &source, uint32_t section, ChannelTimes &out);

private:
    struct ChannelScan;
    enum class ScanEnd { Rebuilt, Empty, Unreadable };

    ScanEnd ScanBlocks(uint32_t limit);
    bool CheckGeometry(uint64_t length) const;
    void MarkOldBadBlocks();
    bool WalkBlock(const GUID &channel, uint32_t block, const uint8_t *data, uint32_t count);
    bool WalkFrames(ChannelScan &st, uint32_t block, const uint8_t *data, uint32_t count, uint32_t pos, bool fresh);
    void CompleteFrame(ChannelScan &st, uint32_t block);
    bool FinishRebuilt(CRecordInfoManagerHD &db, bool memoryOnly);
    bool FinishEmpty(CRecordInfoManagerHD &db, bool memoryOnly);
    bool WriteTables();
    void TrimChannel(const ChannelScan &st);
    void KeepTablesInMemory();

    CAVReadWrite m_rw;
    section_summary m_section{};
    ScanEnd m_end = ScanEnd::Unreadable;
    std::string m_damage;
    std::string m_step;
    rec_file_header m_header = {};
    std::vector<GUID> m_owners;
    std::vector<keyframe_index_entry> m_index;
    uint32_t m_indexCapacity = 0;
    uint32_t m_dataBlocks = 0;
    uint32_t m_usedBlocks = 0;
    uint32_t m_firstTime = 0;
    uint32_t m_lastTime = 0;
    std::map<GUID, std::unique_ptr<ChannelScan>, GuidLess> m_channels;
    ChannelTimes m_channelTimes;
    std::shared_ptr<held_section_tables> m_memoryTables;
};
