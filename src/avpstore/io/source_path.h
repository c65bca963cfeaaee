// How a storage source is reached: the process-wide map from a source GUID
// to the device path and info-block place of a partition, or to the path of
// one section file of a backup folder. Records are never removed: source
// GUIDs are not reused.
#pragma once

#include "kivo_types.h"

#include <cstdint>

struct source_path_record {
    char path[1024];        // zero-padded
    uint64_t infoOffset;    // info block of a partition; 0 for a section file
    uint64_t secondValue;   // kept from the partition entry; 0 for a section file
    uint32_t sectorSize;    // 512 for a raw device; 0: the path is the section file
};

// A path that does not fit the record is refused.
bool AddSourcePathRecord(const GUID &source, const source_path_record &record);
bool GetSourcePathRecord(const GUID &source, source_path_record &out);
// Fills a record; false when the path does not fit.
bool MakeSourcePathRecord(const char *path, uint64_t infoOffset, uint64_t secondValue, uint32_t sectorSize,
                          source_path_record &out);
