// The main frame's slots: the shown day kept in step across the play list,
// the time bar and the play window, and the record searches whose answers
// fill the time bar and the play window.
#include "interface/windows/main_frame.h"

#include "common/share_manager.h"
#include "interface/shell/err_log_stream.h"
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
            const unsigned channel = m_links->ChannelIdByGuid(*copy->Channel());
            if (ScaledTimeViewer *viewer = Viewer())
                viewer->SetRecordList(channel, *copy->Records());
            if (GetPlayWindow())
                GetPlayWindow()->SetRecordList(channel, *copy->Records());
        }
        CloseSearch(e.dwId);
        break;
    case NOTIFY_RECORD_LIST_EMPTY:
        if (!copy->Channel())
            Report(__LINE__);
        else if (GetPlayWindow())
            GetPlayWindow()->SetRecordList(m_links->ChannelIdByGuid(*copy->Channel()), record_list{});
        CloseSearch(e.dwId);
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
    return m_searches.count(id) != 0;
}

void MainFrame::CloseSearch(uint32_t id)
{
    m_links->CloseStream(id);
    CAutoLock guard(&m_searchLock);
    m_searches.erase(id);
}

void MainFrame::StartSearch(const GUID &channel, uint32_t start, uint32_t end, uint32_t kind, uint8_t option)
{
    const uint32_t id = m_links->OpenRecordSearch(channel, start, end, kAllRecordTypes, kind, option);
    if (id == 0)
        return;
    {
        CAutoLock guard(&m_searchLock);
        m_searches.insert(id);
    }
    m_links->StartStream(id);
}

std::set<uint32_t> MainFrame::GetSearches()
{
    CAutoLock guard(&m_searchLock);
    return m_searches;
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
    OnLayout();
}

void MainFrame::slot_selectDate(PDate day)
{
    if (day == m_day && !m_links->AreAllPanesStopped())
        return;
    slot_stopPlay(false);
    m_day = day;
    const uint32_t start = UtcSecondsOf(day, 0, 0, 0);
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
    const uint32_t start = UtcSecondsOf(m_day, 0, 0, 0);
    const uint32_t end = UtcSecondsOf(m_day, 23, 59, 59);
    for (unsigned node : channels) {
        GUID channel{};
        if (!m_links->NodeGuid(node, &channel)) {
            Report(__LINE__);
            continue;
        }
        StartSearch(channel, start, end, kDaySearchKind, 1);
    }
}

void MainFrame::slot_playChannelInfo(__ChannelInfo info)
{
    m_channels.clear();
    // The play position's local day, with a day on either side.
    const PDate day = LocalDate(info.dayStart);
    m_searchStart = UtcSecondsOf(PDate(day.GetJulianDay() - 1), 0, 0, 0);
    m_searchEnd = UtcSecondsOf(PDate(day.GetJulianDay() + 1), 23, 59, 59);
    ScaledTimeViewer *viewer = Viewer();
    for (size_t i = 0; i < info.channels.size(); ++i) {
        const unsigned node = info.channels[i];
        if (viewer)
            viewer->AssignRow(int(i), node);
        m_channels.push_back(node);
        StartSearch(m_links->ChannelGuidById(node), m_searchStart, m_searchEnd, kChannelInfoKind, 0);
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
    const uint32_t start = UtcSecondsOf(day, 0, 0, 0);
    const uint32_t end = UtcSecondsOf(day, 23, 59, 59);
    for (unsigned node : m_channels)
        StartSearch(m_links->ChannelGuidById(node), start, end, kDaySearchKind, 1);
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
