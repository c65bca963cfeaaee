// What the backup dialogs ask of the backup manager: its tasks and its
// events. The program's links go to the stream control's manager; tests
// hand the dialogs a stand-in that scripts the events. UI thread only,
// except that the manager notifies its observers on a thread of its own.
#pragma once

#include "common/event_notify.h"
#include "common/observer.h"
#include "kivo_types.h"
#include "streamctrl/backup/backup_shortfall.h"

#include <cstdint>
#include <string>
#include <vector>

class BackupLinks {
public:
    typedef CObserver<MV_INTERACTION_DEF::event_notify_param> ManagerObserver;

    virtual ~BackupLinks() = default;

    // A task of count channels over [start, end] in format 2 (AVI files)
    // or 4 (backup folder) into target; 0 when none was made.
    virtual uint32_t CreateBackupTask(const char *target, int count, const GUID *channels, uint32_t start,
                                      uint32_t end, uint32_t typeMask, uint32_t format, const uint8_t info[16]);
    virtual bool StartBackupTask(uint32_t task);
    // Stops a running export and forgets the task.
    virtual void DeleteBackupTask(uint32_t task);
    // The records of the task its export did not write in full (read when
    // it ended, before it is deleted).
    virtual std::vector<backup_shortfall> TaskShortfalls(uint32_t task);
    // The bytes a backup folder takes on its target for streams that write
    // these bytes of frames each (its database and its sections' tables
    // besides the frames).
    virtual uint64_t FolderBytes(const std::vector<uint64_t> &streamBytes);
    // The bytes free for the user on the file system of a folder; the
    // largest number when it cannot be told.
    virtual uint64_t FreeBytes(const std::string &folder);
    // Removing waits out a notification in flight.
    virtual void AddObserver(ManagerObserver *observer);
    virtual void RemoveObserver(ManagerObserver *observer);
};

BackupLinks &ProgramBackupLinks();
