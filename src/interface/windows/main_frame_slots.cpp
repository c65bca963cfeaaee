// The main frame's slots: the shown day kept in step across the play list,
// the time bar and the play window, and the record searches whose answers
// fill the time bar and the play window.
#include "interface/windows/main_frame.h"

#include "common/share_manager.h"
#include "interface/shell/err_log_stream.h"
#include "interface/shell/local_day.h"
#include "interface/windows/play_list_dialog.h"
#include "interface/windows/play_time_ctrl_dialog.h"
#include "interface/windows/play_window.h"
#include "interface/links/playback_links.h"
#include "interface/windows/scaled_time_viewer.h"
#include "streamctrl/hub/event_notify_code.h"

#include <algorithm>

namespace {

// No record of the recorder names these reports: our own file and line.
void Report(int line)
{
    CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", line);
}

bool IsSearchAnswer(uint32_t code)
{
    return code == NOTIFY_RECORD_LIST || code == NOTIFY_RECORD_LIST_EMPTY || code == NOTIFY_DATE_LIST ||
           code == NOTIFY_DATE_LIST_FAILED;
}

const record_list kNoRecords;

} // namespace

// --- The stream hub's answers ------------------------------------------------------

void MainFrame::OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                         CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *)
{
    // Only the answers of searches are read on the UI thread.
    if (!IsSearchAnswer(event.dwCode))
        return;
    UIEventCopyPtr copy = UIEventCopy::Make(event);
    if (event.dwCode == NOTIFY_RECORD_LIST) {
        if (!copy->Channel() || !copy->Records())
            Report(__LINE__);
        // A record still being written is shown up to now.
        copy->EndOpenRecordsAt(uint32_t(PDateTime::CurrentDateTime().ToUtcSeconds()));
    }
    PostUIMessage(m_hwnd, UIMSG_MAINFRAME_EVENT, std::move(copy));
}

void MainFrame::slot_streamEvent(UIEventCopyPtr copy)
{
    const MV_INTERACTION_DEF::event_notify_param &e = copy->Event();
    if (!IsOwnSearch(e.dwId))
        return;
    switch (e.dwCode) {
    case NOTIFY_RECORD_LIST:
        // Reported as it came; an answer without its channel or list
        // only closes its search.
        if (copy->Channel() && copy->Records()) {
            ShowRecords(m_links->ChannelIdByGuid(*copy->Channel()), *copy->Records());
            CloseSearch(e.dwId, copy->Records());
        } else {
            CloseSearch(e.dwId);
        }
        break;
    case NOTIFY_RECORD_LIST_EMPTY:
        if (!copy->Channel()) {
            Report(__LINE__);
            CloseSearch(e.dwId);
            break;
        }
        if (GetPlayWindow())
            GetPlayWindow()->SetRecordList(m_links->ChannelIdByGuid(*copy->Channel()), record_list{});
        CloseSearch(e.dwId, &kNoRecords);
        break;
    case NOTIFY_DATE_LIST:
    case NOTIFY_DATE_LIST_FAILED:
        CloseSearch(e.dwId);
        break;
    default:
        break;
    }
}

bool MainFrame::IsOwnSearch(uint32_t id)
{
    CAutoLock guard(&m_searchLock);
    return m_searches.IsPending(id);
}

void MainFrame::CloseSearch(uint32_t id, const record_list *records)
{
    m_links->CloseStream(id);
    CAutoLock guard(&m_searchLock);
    if (records)
        m_searches.Answer(id, *records);
    else
        m_searches.Forget(id);
}

void MainFrame::ShowRecords(unsigned node, const record_list &records)
{
    if (ScaledTimeViewer *viewer = Viewer())
        viewer->SetRecordList(node, records);
    if (GetPlayWindow())
        GetPlayWindow()->SetRecordList(node, records);
}

void MainFrame::AskRecords(unsigned node, const GUID &channel, PDate day, bool showHeld)
{
    record_list held;
    DayRecordSearches::Need need;
    {
        CAutoLock guard(&m_searchLock);
        need = m_searches.Ask(channel, day, &held);
    }
    if (need == DayRecordSearches::Need::Held && showHeld)
        ShowRecords(node, held);
    if (need != DayRecordSearches::Need::Search)
        return;
    const DayRecordSearches::Span span = DayRecordSearches::Around(day);
    const uint32_t id =
        m_links->OpenRecordSearch(channel, span.start, span.end, kAllRecordTypes, kDaySearchKind, kDaySearchOption);
    if (id == 0)
        return;
    {
        CAutoLock guard(&m_searchLock);
        m_searches.Started(id, channel, span);
    }
    m_links->StartStream(id);
}

std::set<uint32_t> MainFrame::GetSearches()
{
    CAutoLock guard(&m_searchLock);
    return m_searches.Pending();
}

// --- The shown day ---------------------------------------------------------------------

void MainFrame::slot_stopPlay(bool showWelcome)
{
    ErrLog() << "MainFrame::slot_stopPlay";
    if (ScaledTimeViewer *viewer = Viewer())
        viewer->Reset();
    if (GetPlayWindow())
        GetPlayWindow()->StopAll(showWelcome);
    m_day = PDate();
    m_barDay = PDate(0);
    m_channels.clear();
    {
        // The rows and lists are gone; searches under way still answer.
        CAutoLock guard(&m_searchLock);
        m_searches.DropHeld();
    }
    OnLayout();
}

void MainFrame::slot_selectDate(PDate day)
{
    if (day == m_day && !m_links->AreAllPanesStopped())
        return;
    slot_stopPlay(false);
    m_day = day;
    const uint32_t start = uint32_t(LocalDay(day).Start());
    m_barDay = day;
    if (ScaledTimeViewer *viewer = Viewer()) {
        viewer->SetDay(day);
        viewer->SetCursor(start);
    }
    if (GetPlayWindow())
        GetPlayWindow()->SetDayStart(start);
    ShowDayInPlayList(day);
}

void MainFrame::ShowDayInPlayList(PDate day)
{
    if (!GetPlayList())
        return;
    GetPlayList()->SetPlayingDay(day);
    GetPlayList()->SelectDate();
}

void MainFrame::slot_playChannels(ChannelIdList channels)
{
    if (GetPlayWindow()) {
        GetPlayWindow()->ShowVideoArea(true);
        GetPlayWindow()->PlayChannels(channels);
    }
    // The play window's channel information follows and gives the time
    // bar its rows: what is held is shown then.
    for (unsigned node : channels) {
        GUID channel{};
        if (!m_links->NodeGuid(node, &channel)) {
            Report(__LINE__);
            continue;
        }
        AskRecords(node, channel, m_day, false);
    }
}

void MainFrame::slot_playChannelInfo(__ChannelInfo info)
{
    m_channels.clear();
    // The play position's local day, with a day on either side.
    const PDate day = LocalDate(info.dayStart);
    const DayRecordSearches::Span span = DayRecordSearches::Around(day);
    m_searchStart = span.start;
    m_searchEnd = span.end;
    ScaledTimeViewer *viewer = Viewer();
    for (size_t i = 0; i < info.channels.size(); ++i) {
        const unsigned node = info.channels[i];
        if (viewer)
            viewer->AssignRow(int(i), node);
        m_channels.push_back(node);
        AskRecords(node, m_links->ChannelGuidById(node), day);
    }
    if (GetPlayList()) {
        GetPlayList()->SetPlayingChannels(m_channels);
        GetPlayList()->SelectDate();
    }
}

void MainFrame::ShowDayOnTimeBar(PDate day)
{
    m_barDay = day;
    if (ScaledTimeViewer *viewer = Viewer())
        viewer->SetDay(day);
    for (unsigned node : m_channels)
        AskRecords(node, m_links->ChannelGuidById(node), day);
}

void MainFrame::slot_playPosition(unsigned utcSeconds)
{
    ScaledTimeViewer *viewer = Viewer();
    if (viewer)
        viewer->SetCursor(utcSeconds);
    // The time bar follows the day that plays (across midnight, or on past
    // the day's last record); while a clip is marked, the day of its
    // earlier end.
    const bool marking = GetPlayWindow() && GetPlayWindow()->IsMarkingClip();
    const PDate barDay = LocalDate(marking ? std::min<uint32_t>(GetPlayWindow()->GetClipStart(), utcSeconds)
                                           : utcSeconds);
    if (utcSeconds != 0 && barDay != m_barDay)
        ShowDayOnTimeBar(barDay);
    const PDate day = LocalDate(utcSeconds);
    if (day != m_day) {
        m_day = day;
        ShowDayInPlayList(day);
    }
}

void MainFrame::slot_seekTime(unsigned utcSeconds)
{
    if (GetPlayWindow())
        GetPlayWindow()->Seek(utcSeconds);
    const PDate day = LocalDate(utcSeconds);
    if (day != m_day) {
        m_day = day;
        ShowDayInPlayList(day);
    }
}

void MainFrame::slot_playEventChannels(ChannelIdList channels)
{
    if (channels.size() == 1) {
        GUID channel{};
        if (!m_links->NodeGuid(channels[0], &channel)) {
            Report(__LINE__);
            return;
        }
        // Leaves (or enters) single-pane view, then shows the event's pane.
        if (GetPlayWindow()) {
            GetPlayWindow()->OnPaneDoubleClick(m_links->SelectedPane());
            GetPlayWindow()->OnPaneDoubleClick(m_links->FindPaneByChannel(channel));
        }
    } else if (channels.size() == 2) {
        m_links->ReopenPane(channels[0], m_links->SelectedPane());
    }
}
