/*
 * Sends each backup request to the opener installed for its kind, or runs the matching backup
 * dialog when that opener is empty.
 */
#include "interface/dialogs/export_backups.h"

#include "interface/dialogs/by_event_backup.h"
#include "interface/dialogs/by_time_backup.h"

#include <utility>

namespace {

// One opener per function type, made empty on first use and never deleted, so it stays valid
// during program exit.
template <class Opener> Opener &Installed()
{
    static Opener *opener = new Opener;
    return *opener;
}

} // namespace

void SetByTimeBackupOpener(ByTimeBackupOpener opener)
{
    Installed<ByTimeBackupOpener>() = std::move(opener);
}

void SetByEventBackupOpener(ByEventBackupOpener opener)
{
    Installed<ByEventBackupOpener>() = std::move(opener);
}

void OpenByTimeBackup(const ByTimeBackupRequest &request)
{
    if (Installed<ByTimeBackupOpener>())
        Installed<ByTimeBackupOpener>()(request);
    else
        RunByTimeBackup(request);
}

void OpenByEventBackup(const ByEventBackupRequest &request)
{
    if (Installed<ByEventBackupOpener>())
        Installed<ByEventBackupOpener>()(request);
    else
        RunByEventBackup(request);
}
