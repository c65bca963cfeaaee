// The dialogs the play window opens: the folder chooser and the disk
// chooser of the welcome panel; the snapshot, clip, export and event-list
// dialogs of the playing panes, with the record searches a clip needs.
#include "interface/windows/play_window_dialogs.h"

#include "common/share_manager.h"
#include "interface/dialogs/clip_dialog.h"
#include "interface/dialogs/disk_dialog.h"
#include "interface/dialogs/export_opening.h"
#include "interface/dialogs/folder_dialog.h"
#include "interface/shell/local_day.h"
#include "interface/windows/play_ctrl_bar.h"
#include "interface/windows/play_window.h"
#include "interface/dialogs/show_event_dialog.h"
#include "interface/dialogs/snap_image_dlg.h"
#include "interface/links/playback_links.h"
#include "interface/windows/time_bar_control.h"
#include "interface/shell/ui_shell.h"
#include "interface/windows/video_display_wnd_manager.h"
#include "streamctrl/hub/event_notify_code.h"
#include "streamctrl/panes/playback_op_ctrl.h"

#include <utility>

namespace {

// Holds one slot per opener type: the three typedefs have different signatures, so each
// instantiation has its own static. It starts empty, which is what the Open functions test for.
// The object is never deleted, so it stays usable while other statics are destroyed at exit.
template <class Opener> Opener &Installed()
{
    static Opener *opener = new Opener;
    return *opener;
}

// Record searches of a clip: every record type, of the day's records.
constexpr uint32_t kAllTypes = 0xFFFFFFFF;
constexpr uint32_t kRecordSearchKind = 259;
constexpr uint8_t kRecordSearchOption = 1;
// The line the failed node lookup is reported with.
constexpr ReportId kMissingNodeLine{1105};

} // namespace

void SetSnapshotOpener(SnapshotOpener opener)
{
    Installed<SnapshotOpener>() = std::move(opener);
}

void SetClipOpener(ClipOpener opener)
{
    Installed<ClipOpener>() = std::move(opener);
}

void SetEventListOpener(EventListOpener opener)
{
    Installed<EventListOpener>() = std::move(opener);
}

// The slot is tested on each call, so installing or removing an opener takes effect from the next
// request.
void OpenSnapshotDialog(const SnapshotRequest &request)
{
    if (Installed<SnapshotOpener>())
        Installed<SnapshotOpener>()(request);
    else
        OpenSnapImage(request.playHandle, request.node);
}

void OpenClipDialog(const ClipRequest &request)
{
    if (Installed<ClipOpener>())
        Installed<ClipOpener>()(request);
    else
        RunClipDialog(request);
}

// The fallback takes only the day's start; dayEnd reaches an installed opener alone.
void OpenEventListDialog(const EventListRequest &request)
{
    if (Installed<EventListOpener>())
        Installed<EventListOpener>()(request);
    else
        OpenEventList(request.channels, request.dayStart);
}

// --- The play window's side ------------------------------------------------------------------

ChannelIdList PlayWindow::MapChannels() const
{
    // The map is ordered by pane number, so the channels come out in pane order, and a channel
    // mapped to two panes would be listed twice.
    ChannelIdList out;
    for (const auto &[pane, channel] : m_channelMap)
        out.push_back(channel);
    return out;
}

void PlayWindow::SnapImage()
{
    if (!m_ctrl)
        return;
    const int pane = m_grid->GetSelectedPane();
    channel_play_record record;
    // The order matters: the record is filled only for a usable pane, and its handle is read only
    // after that succeeded. Handle 0 means there is no player to snap.
    if (!PaneUsable(pane) || !m_ctrl->GetPaneRecord(pane, &record) || record.playHandle == 0)
        return;
    OpenSnapshotDialog(SnapshotRequest{record.playHandle, m_services.links->ChannelIdByGuid(record.channel)});
}

// One button drives the whole clip. Pressed at position 1000, it sets the mark; pressed again at
// 1000, it does nothing; pressed at 1060, it opens the dialog with clipStart 1000 and position
// 1060. After a seek back to 940 the pair is 1000 and 940, so the start may lie after the
// position.
void PlayWindow::slot_clip()
{
    if (!m_clipMark) {
        m_clipMark = true;
        m_clipStart = m_position;
    } else if (m_position == m_clipStart) {
        return;
    } else if (m_recordLists.empty()) {
        // The spans come with the answers; the mark waits for them.
        StartRecordSearches();
    } else {
        m_clipMark = false;
        ClipRequest request;
        request.playWindow = this;
        request.position = m_position;
        request.clipStart = m_clipStart;
        // The lists go in whole, not cut to the marked range. A record from 1000 to 1060 gives a
        // duration of 60.
        for (const auto &[channel, records] : m_recordLists)
            for (const record_list_item &item : records)
                request.spans.push_back(ClipSpan{item.dataLength, item.end - item.start});
        request.channels = MapChannels();
        OpenClipDialog(request);
        m_clipStart = 0;
        PostUIRaw(GetMainWindow(), UIMSG_CLIP_RANGE, 0, 0);
    }
    // The search branch comes through here too, so the button and time bar keep showing the mark
    // while the answers are awaited.
    if (m_ctrlBar)
        m_ctrlBar->SetClipButton(m_clipMark);
    if (m_timeBarControl)
        m_timeBarControl->SetClipMode(m_clipMark);
}

void PlayWindow::StartRecordSearches()
{
    const LocalDay day(LocalDate(m_position));
    const uint32_t start = uint32_t(day.Start());
    const uint32_t end = uint32_t(day.Last());
    for (const auto &[pane, channel] : m_channelMap) {
        GUID guid{};
        if (!m_services.links->NodeGuid(channel, &guid)) {
            CShareManager::ReportAssert("InterFace\\PlayWindow", "ASSERT", kMissingNodeLine);
            continue;
        }
        const uint32_t id = m_services.links->OpenRecordSearch(guid, start, end, kAllTypes, kRecordSearchKind,
                                                               kRecordSearchOption);
        // Id 0 means no search was opened, so there is nothing to track or start; the other
        // channels still get theirs.
        if (id == 0)
            continue;
        {
            // The id must be in the set before its stream starts, because slot_searchResult drops
            // an answer whose id it can't find. The lock ends before StartStream, so that call
            // runs without it.
            CAutoLock guard(&m_searchLock);
            m_searches.insert(id);
        }
        m_services.links->StartStream(id);
    }
}

bool PlayWindow::IsOwnSearch(uint32_t id)
{
    CAutoLock guard(&m_searchLock);
    return m_searches.count(id) != 0;
}

void PlayWindow::slot_searchResult(UIEventCopyPtr copy)
{
    const uint32_t id = copy->Event().dwId;
    {
        CAutoLock guard(&m_searchLock);
        // Erasing claims the answer: a second event with the same id finds nothing and returns, so
        // the stream is closed here only once.
        if (m_searches.erase(id) == 0)
            return; // closed meanwhile
    }
    // Closing comes before the channel check, so an answer that names no channel still ends its
    // search. The channel and records are read from the event copy afterwards.
    m_services.links->CloseStream(id);
    if (!copy->Channel())
        return;
    const unsigned channel = m_services.links->ChannelIdByGuid(*copy->Channel());
    // Any other event code, or a list event without records, counts as an empty day for that
    // channel.
    if (copy->Event().dwCode == NOTIFY_RECORD_LIST && copy->Records())
        SetRecordList(channel, *copy->Records());
    else
        SetRecordList(channel, record_list{});
}

void PlayWindow::slot_export()
{
    ExportRequest request;
    request.channels = MapChannels();
    // The exported day follows the play position, not the clip mark.
    request.day = LocalDate(m_position);
    request.position = m_position;
    OpenExportDialog(request);
}

void PlayWindow::slot_eventList()
{
    const LocalDay day(LocalDate(m_position));
    OpenEventListDialog(EventListRequest{MapChannels(), uint32_t(day.Start()), uint32_t(day.Last())});
}

void PlayWindow::OpenFolder()
{
    ChooseFolderToOpen(GetMainWindow(), GetMainWindow());
}

void PlayWindow::OpenDisk()
{
    OpenDiskChooser();
}
