// How a storage source is reached: the process-wide map from a source GUID
// to the device path and info-block place of a partition, or to the path of
// one section file of a backup folder. Records are never removed: source
// GUIDs are not reused.
#pragma once

#include "avpstore/format/section_format.h"
#include "kivo_types.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct source_path_record {
    char path[1024];        // zero-padded
    uint64_t infoOffset;    // info block of a partition; 0 for a section file
    uint64_t secondValue;   // kept from the partition entry; 0 for a section file
    uint32_t sectorSize;    // 512 for a raw device; 0: the path is the section file
};

// How a trace names a section: "section 3 of disk /dev/sdb (partition at
// 1048576)", or "section file /folder/One_20240603080000".
std::string DescribeSection(const GUID &source, uint32_t sectionIndex);

// A path that does not fit the record is refused.
bool AddSourcePathRecord(const GUID &source, const source_path_record &record);
bool GetSourcePathRecord(const GUID &source, source_path_record &out);
// Fills a record; false when the path does not fit.
bool MakeSourcePathRecord(const char *path, uint64_t infoOffset, uint64_t secondValue, uint32_t sectorSize,
                          source_path_record &out);

// The tables of a section repaired in memory on a disk that may only be
// read: what the repair would have written there, for the readers, since
// the disk still holds the tables of the section as it was opened.
struct held_section_tables {
    rec_file_header header;
    std::vector<GUID> owners;                // of the blocks in use
    std::vector<keyframe_index_entry> index; // the entries in use
    std::map<uint32_t, uint32_t> trimmed;    // data block -> payload bytes kept (a frame cut off)
};

void HoldSectionTables(const GUID &source, uint32_t sectionIndex, std::shared_ptr<const held_section_tables> tables);
// Null when the section's tables are the disk's own.
std::shared_ptr<const held_section_tables> HeldSectionTables(const GUID &source, uint32_t sectionIndex);
// The source is closed.
void ForgetHeldSectionTables(const GUID &source);
