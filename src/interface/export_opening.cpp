/*
 * Routes an export request to the one opener installed for the process; while that is empty, the
 * request is dropped with an error log line naming its channel count and day.
 */
#include "interface/export_opening.h"

#include "interface/err_log_stream.h"

#include <utility>

namespace {

ExportOpener &Opener()
{
    static ExportOpener *opener = new ExportOpener;
    return *opener;
}

} // namespace

void SetExportOpener(ExportOpener opener)
{
    Opener() = std::move(opener);
}

void OpenExportDialog(const ExportRequest &request)
{
    if (Opener()) {
        Opener()(request);
        return;
    }
    ErrLog() << "no export dialog for " << request.channels.size() << " channels of " << request.day.ToString();
}
