// How the export dialog hands its exports to the backup dialogs: a time
// range of every channel with records as one task (by time), or the chosen
// rows of its list, a task each (by event). Without an opener installed a
// request runs its backup dialog over the export dialog (an upper dialog,
// owner the export dialog's window). Tests install stand-ins that record
// the requests. UI thread only.
#pragma once

#include "interface/controls/custom_list_view.h"
#include "interface/windows/time_segment.h"
#include "kivo_types.h"
#include "platform/win/win32.h"

#include <cstdint>
#include <functional>
#include <vector>

struct ByTimeBackupRequest {
    HWND owner = nullptr;
    HINSTANCE instance = nullptr;
    // One per channel with records, in ascending channel id order.
    std::vector<GUID> channels;
    uint32_t typeMask = 0;
    // The task's range (UTC seconds): the mark held to the dialog's pickers.
    uint32_t start = 0;
    uint32_t end = 0;
    // The mark as the user made it, earlier end first, for the dialog to show.
    uint32_t markStart = 0;
    uint32_t markEnd = 0;
    // The time line's records, for the size estimate.
    time_segment_list segments;
};

struct ByEventBackupRequest {
    HWND owner = nullptr;
    HINSTANCE instance = nullptr;
    // The chosen rows in row order.
    std::vector<event_row_record> rows;
};

typedef std::function<void(const ByTimeBackupRequest &)> ByTimeBackupOpener;
typedef std::function<void(const ByEventBackupRequest &)> ByEventBackupOpener;

// Null takes an opener away.
void SetByTimeBackupOpener(ByTimeBackupOpener opener);
void SetByEventBackupOpener(ByEventBackupOpener opener);

void OpenByTimeBackup(const ByTimeBackupRequest &request);
void OpenByEventBackup(const ByEventBackupRequest &request);
