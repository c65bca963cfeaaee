// A record of an export's channel that the export did not write in full,
// as the backup job manager names it to the export dialogs.
#pragma once

#include "kivo_types.h"

#include <cstdint>
#include <string>

// The record as far as the task's window reaches ([start, end), seconds
// since 1970) and the first stretch of it for which no frame was written
// ([missingFrom, missingTo); all of it when nothing was). writeFailed:
// the job ended on a failed write (the target, not the recording, is why
// it lacks frames); otherwise its reader gave no frames for the stretch.
struct backup_shortfall {
    GUID channel{};
    std::string channelName;
    uint32_t start = 0, end = 0;
    uint32_t missingFrom = 0, missingTo = 0;
    bool writeFailed = false;
    bool NothingWritten() const { return missingFrom <= start && missingTo >= end; }
};
