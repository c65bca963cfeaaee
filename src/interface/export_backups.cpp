/*
 * Keeps one process-wide opener for each kind of backup dialog. The setters replace it, and the
 * open functions hand the request to it or, when none is set, only log how many channels or rows
 * were asked for.
 */
#include "interface/export_backups.h"

#include "interface/err_log_stream.h"

#include <utility>

namespace {

template <class Opener> Opener &Installed()
{
    // Each opener type gets its own slot, empty until set and never freed.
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
        ErrLog() << "no by-time backup dialog for " << request.channels.size() << " channels";
}

void OpenByEventBackup(const ByEventBackupRequest &request)
{
    if (Installed<ByEventBackupOpener>())
        Installed<ByEventBackupOpener>()(request);
    else
        ErrLog() << "no by-event backup dialog for " << request.rows.size() << " rows";
}
