/*
 * Hands an export request to the installed opener, or runs the export dialog itself when there is
 * none.
 */
#include "interface/dialogs/export_opening.h"

#include "interface/dialogs/vedio_export_dialog.h"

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
    // The request's position is not passed on here; only an opener sees it.
    RunExportDialog(std::list<unsigned>(request.channels.begin(), request.channels.end()), request.day,
                    request.unlimited);
}
