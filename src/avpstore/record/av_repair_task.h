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
#include <vector>

class CAVRepairTask {
public:
    typedef CRecordInfoManager::ChannelTimes ChannelTimes;

    CAVRepairTask();
    ~CAVRepairTask();

    // Repairs one section and merges the time of each channel's last frame
    // into lastTimes, keeping the later one.
    // A database that may only be read is repaired in memory: the same scan,
    // section record and times, and nothing written.
    bool RepairSection(const GUID &source, const section_summary &section, CRecordInfoManagerHD &db,
                       ChannelTimes &lastTimes);
    // The section could not be read to its end, or its repair not written:
    // it stays open for a later opening to repair, and so must the logs
    // that may reach into it.
    bool LeftOpen() const { return m_leftOpen; }
    // Repaired in memory, the section could not be read at all (it lies past
    // the end of a cut image): it is taken as empty, and the recordings that
    // went on in it end at their last frame in the sections before.
    bool Gone() const { return m_gone; }
    // The repair's first write was refused by the medium: nothing was
    // written, and the repair is to be made again in memory.
    bool WriteRefused() const { return m_writeRefused; }
    // The channels that own blocks of the repaired section.
    std::set<GUID, GuidLess> Owners() const;
    // A section rebuilt in memory only: the tables the repair would have
    // written, for the readers; null otherwise.
    std::shared_ptr<const held_section_tables> MemoryTables() const { return m_memoryTables; }

private:
    struct ChannelScan;
    enum class ScanEnd { Rebuilt, Empty, Unreadable };

    ScanEnd Scan(const GUID &source, const section_summary &section);
    bool CheckGeometry(uint64_t length) const;
    void MarkOldBadBlocks();
    bool WalkBlock(const GUID &channel, uint32_t block, const uint8_t *data, uint32_t count);
    bool WalkFrames(ChannelScan &st, uint32_t block, const uint8_t *data, uint32_t count, uint32_t pos, bool fresh);
    void CompleteFrame(ChannelScan &st, uint32_t block);
    bool WriteBack(CRecordInfoManagerHD &db, const section_summary &section, ChannelTimes &lastTimes);
    bool WriteTables();
    void TrimChannel(const ChannelScan &st);
    void KeepTablesInMemory();

    CAVReadWrite m_rw;
    bool m_memoryOnly = false;
    bool m_leftOpen = false;
    bool m_gone = false;
    bool m_writeRefused = false;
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
