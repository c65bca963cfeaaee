// How the play window asks for the dialogs of its panes: the snapshot of a
// pane, the clip of a marked range, and the event list of the shown day
// (the export dialog is asked through export_opening.h). Each dialog
// installs the opener that builds and runs it through OpenDialog
// (construct, make current, InitControls, the set-up calls, DoModal,
// destroy); without one a request leaves a trace line, except the event
// list, the snapshot and the clip, which then run OpenEventList,
// OpenSnapImage and RunClipDialog. Tests install stand-ins that record
// the requests. UI thread only.
#pragma once

#include "interface/shell/ui_payload.h"

#include <cstdint>
#include <functional>
#include <vector>

class PlayWindow;

// The pane to snap: its player (the dialog observes its decoded pictures
// through the display control) and its channel node.
struct SnapshotRequest {
    uint32_t playHandle = 0;
    unsigned node = 0;
};

// One recorded span of the shown channels: its data length and duration.
struct ClipSpan {
    uint32_t dataLength = 0;
    uint32_t duration = 0;
};

// A marked range (play position and clip start, UTC seconds, in the order
// the marks were made), the spans of every record list and the channels.
struct ClipRequest {
    // Read by the dialog's reselect for the play state and position.
    PlayWindow *playWindow = nullptr;
    uint32_t position = 0;
    uint32_t clipStart = 0;
    std::vector<ClipSpan> spans;
    ChannelIdList channels;
};

// The channels and the shown day (UTC seconds of its first and last second).
struct EventListRequest {
    ChannelIdList channels;
    uint32_t dayStart = 0;
    uint32_t dayEnd = 0;
};

typedef std::function<void(const SnapshotRequest &)> SnapshotOpener;
typedef std::function<void(const ClipRequest &)> ClipOpener;
typedef std::function<void(const EventListRequest &)> EventListOpener;

// Null takes an opener away.
void SetSnapshotOpener(SnapshotOpener opener);
void SetClipOpener(ClipOpener opener);
void SetEventListOpener(EventListOpener opener);

void OpenSnapshotDialog(const SnapshotRequest &request);
void OpenClipDialog(const ClipRequest &request);
void OpenEventListDialog(const EventListRequest &request);
