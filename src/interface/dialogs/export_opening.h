// How the play list and the play window ask for the export dialog: the
// channels to check, the day to preset, whether the range starts unlimited,
// and the play window's play position (0 from the play list). The export dialog
// installs the opener that builds and runs it; without one a request runs
// RunExportDialog (vedio_export_dialog.h). UI thread only.
#pragma once

#include "common/pdate.h"
#include "interface/shell/ui_payload.h"

#include <functional>

struct ExportRequest {
    ChannelIdList channels;
    PDate day;
    bool unlimited = false;
    uint32_t position = 0; // UTC seconds
};

typedef std::function<void(const ExportRequest &)> ExportOpener;

// Null takes the opener away.
void SetExportOpener(ExportOpener opener);
void OpenExportDialog(const ExportRequest &request);
