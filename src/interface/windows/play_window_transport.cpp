// The play window's transport: the bar states, play and reverse, the play
// position the panes report, speed, jumps, seeks, channels to panes,
// splits, failures and the end of the data, and stopping everything.
#include "interface/windows/play_window.h"

#include "interface/controls/image_button.h"
#include "interface/shell/err_log_stream.h"
#include "interface/shell/local_day.h"
#include "interface/shell/main_window_host.h"
#include "interface/windows/play_ctrl_bar.h"
#include "interface/links/playback_links.h"
#include "interface/windows/time_bar_control.h"
#include "interface/shell/ui_shell.h"
#include "interface/windows/video_display_wnd_manager.h"
#include "interface/windows/video_func_and_display_dlg.h"
#include "streamctrl/hub/event_notify_code.h"
#include "streamctrl/panes/playback_op_ctrl.h"

#include <cmath>

namespace {

// The buttons a bar state enables, of those UpdateButtons governs.
struct BarButtons {
    // The order counts: ButtonsOf fills the fields by position, so a new field needs a value at
    // the same place in each row.
    bool split, prevFrame, nextFrame, reverse, play, stop, back, forward, audio, exportClip, clip, eventList,
        fullScreen;
};

// A state without a case, such as 7, returns an empty row, which disables all thirteen. Rows 3 and
// 6 mirror each other: 3 allows reverse and back but not play and forward, 6 the opposite.
BarButtons ButtonsOf(int barState)
{
    switch (barState) {
    case 1:
    case 4:
    case 5:
        return {true, false, false, true, true, true, true, true, true, true, true, true, true};
    case 2:
        return {true, true, true, true, true, true, true, true, true, true, true, true, true};
    case 3:
        return {true, false, false, true, false, true, true, false, false, true, true, false, true};
    case 6:
        return {true, false, false, false, true, true, false, true, false, false, false, false, false};
    case 8:
        return {true, false, false, false, false, true, false, false, false, false, false, false, false};
    default:
        return {};
    }
}

void Enable(ImageButton *button, bool on)
{
    // Null is accepted so that UpdateButtons can pass a lookup's result straight on.
    if (!button)
        return;
    button->SetEnabled(on);
    button->Redraw();
}

// The speed menu's entry for normal speed, as a command id: the menu's first id plus the entry's
// index in the speed table.
constexpr int kNormalSpeedItem = PlayCtrlBar::kSpeedMenuFirst + PlaySpeedTable::kNormalIndex;

} // namespace

// kAtStart belongs here because it is the state the bar takes when reverse play has run out of
// data.
bool PlayWindow::IsReverseState(int state)
{
    return state == kReverse || state == kReversePaused || state == kAtStart;
}

// Sets what the bar shows, not what plays: m_playState is left alone. At the end of the data the
// bar goes to kAtEnd while m_playState still holds kPlaying, and so keeps the direction.
void PlayWindow::UpdateButtons(int barState)
{
    if (barState < 0 || barState > kNoData)
        return;
    m_barState = barState;
    // Done before the test for the bar, so the clip mark is dropped even when there is no bar to
    // update.
    if (barState == kIdle || barState == kNoData)
        m_clipMark = false;
    if (!m_ctrlBar)
        return;
    const BarButtons b = ButtonsOf(barState);
    const std::pair<int, bool> states[] = {
        {PlayCtrlBar::kSplitId, b.split},     {PlayCtrlBar::kPrevFrameId, b.prevFrame},
        {PlayCtrlBar::kNextFrameId, b.nextFrame}, {PlayCtrlBar::kReverseId, b.reverse},
        {PlayCtrlBar::kPlayId, b.play},       {PlayCtrlBar::kStopId, b.stop},
        {PlayCtrlBar::kBackId, b.back},       {PlayCtrlBar::kForwardId, b.forward},
        {PlayCtrlBar::kExportId, b.exportClip}, {PlayCtrlBar::kClipId, b.clip},
        {PlayCtrlBar::kEventListId, b.eventList}, {PlayCtrlBar::kFullScreenId, b.fullScreen}};
    for (auto [id, on] : states)
        Enable(m_ctrlBar->GetButton(id), on);
    // Set apart from the table because this control is fetched by its picture, not by an id.
    Enable(m_ctrlBar->GetAudioPicture(true), b.audio);
    m_ctrlBar->SetPlayButtons(barState);
    // Without data there is nothing to cut, so a clip begun on the time bar is given up too.
    if (barState == kNoData) {
        m_ctrlBar->SetClipButton(false);
        if (m_timeBarControl)
            m_timeBarControl->CancelClip();
    }
}

void PlayWindow::CheckFrameStep()
{
    // Also keeps m_lastPane up to date, the pane PaneOrLast falls back to when the grid has no
    // selection.
    int pane = m_grid->GetSelectedPane();
    if (pane < 0)
        pane = m_lastPane;
    else
        m_lastPane = pane;
    bool can = m_playState == kPaused && pane >= 0 && m_ctrl->IsPaneActive(pane) && m_ctrl->IsPanePaused(pane);
    // Stepping needs the pane to be alone in view. A paused pane in a grid of four gets no step
    // buttons; the same pane in single-pane view, or in a split of one, does.
    can = can && ((m_grid->IsSinglePaneView() && m_grid->GetSinglePane() == pane) || m_grid->GetPaneCount() == 1);
    if (m_ctrlBar)
        m_ctrlBar->SetFrameStepEnabled(can);
}

// --- Play and reverse -------------------------------------------------------------------------

void PlayWindow::slot_playPause()
{
    // Cleared first and set again only in the branch that pauses, so m_paused tells whether this
    // click paused.
    m_paused = false;
    // kAtStart shares the case of kReverse: play then turns the panes forward.
    switch (m_playState == kAtStart ? kReverse : m_playState) {
    case kPlaying:
        m_ctrl->Pause();
        m_playState = kPaused;
        m_paused = true;
        break;
    case kPaused:
        m_ctrl->Play();
        m_playState = kPlaying;
        break;
    // From reverse the play button turns the panes forward instead of pausing them.
    case kReverse:
        m_ctrl->ReversePlay();
        m_playState = kPlaying;
        break;
    case kReversePaused:
        // Paused panes are resumed before they are turned; the state then ends as kPlaying, as
        // from kReverse.
        m_ctrl->Play();
        m_ctrl->ReversePlay();
        m_playState = kPlaying;
        break;
    default:
        return; // idle: nothing plays
    }
    UpdateButtons(m_playState);
    CheckFrameStep();
}

void PlayWindow::slot_reversePlay()
{
    m_paused = false;
    // The mirror of slot_playPause, with kAtEnd handled like kPlaying. Clicks in a row go from
    // kPlaying to kReverse, kReversePaused and back to kReverse.
    switch (m_playState == kAtEnd ? kPlaying : m_playState) {
    case kPlaying:
        m_ctrl->ToggleReverse();
        m_playState = kReverse;
        break;
    case kPaused:
        m_ctrl->Play();
        m_ctrl->ToggleReverse();
        m_playState = kReverse;
        break;
    case kReverse:
        m_ctrl->Pause();
        m_playState = kReversePaused;
        m_paused = true;
        break;
    case kReversePaused:
        m_ctrl->Play();
        m_playState = kReverse;
        break;
    default:
        return;
    }
    UpdateButtons(m_playState);
    CheckFrameStep();
}

void PlayWindow::slot_prevFrame()
{
    // With no pane selected the step goes to the last one noted by CheckFrameStep, which is also
    // the pane it judged when enabling the buttons.
    m_ctrl->StepBackward(PaneOrLast());
}

void PlayWindow::slot_nextFrame()
{
    m_ctrl->StepForward(PaneOrLast());
}

// --- Position and speed --------------------------------------------------------------------------

void PlayWindow::SetPosition(uint32_t utcSeconds)
{
    // The position is kept in seconds and is also the time at which OpenMapPane and PlayChannels
    // open panes.
    m_position = utcSeconds;
    PostUIMessage(GetMainWindow(), UIMSG_PLAY_POSITION, unsigned(utcSeconds));
}

void PlayWindow::slot_paneTime(UIEventCopyPtr copy)
{
    const uint32_t stream = copy->Event().dwId;
    const uint32_t time = uint32_t(copy->Event().dwParam);
    // A time reported for a stream that m_ctrl does not hold must not move the play position.
    if (!m_ctrl->HasStream(stream))
        return;
    m_ctrl->SetPanePosition(time, stream);
    m_stale.OnPicture(m_ctrl->FindPaneByStream(stream), time);
    // Channel 0 stands for a stream with no channel.
    if (unsigned channel = ChannelOfStream(stream))
        Announce(m_unreadable.OnPicture(channel, time, PicturesExact()));
    // Several panes report, so the position moves only the way play goes and follows the pane
    // farthest on. At 1000 while playing, 998 is ignored and 1001 taken; in reverse 1001 is
    // ignored and 999 taken. In other states any different time is taken.
    const bool moves = m_playState == kPlaying   ? time > m_position
                       : m_playState == kReverse ? time < m_position
                                                 : time != m_position;
    if (moves)
        SetPosition(time);
    ClearStalePanes();
    // The rest runs once after panes were opened: the first picture time shows that they run, so
    // direction, buttons and speed are set now.
    if (!m_resync)
        return;
    // The panes start forward, so a reverse state has to turn them here.
    if (IsReverseState(m_playState)) {
        m_ctrl->ToggleReverse();
        UpdateButtons(kReverse);
    } else {
        UpdateButtons(kPlaying);
    }
    ApplySpeed();
    CheckFrameStep();
    m_resync = false;
}

void PlayWindow::ApplySpeed()
{
    // With all panes stopped nothing is sent, but m_speed keeps its value for the next call.
    if (m_ctrl->AreAllPanesStopped())
        return;
    m_ctrl->SetSpeed(m_speed);
}

void PlayWindow::ResetSpeed()
{
    // Changes the stored speed and the menu only; running panes get a speed through ApplySpeed.
    m_speed = 1;
    if (m_ctrlBar)
        m_ctrlBar->SelectSpeed(kNormalSpeedItem);
}

void PlayWindow::slot_setSpeed(int speed)
{
    // Without open panes the choice is dropped and m_speed stays as it was.
    if (!m_ctrl->HasOpenPanes())
        return;
    m_speed = speed;
    ApplySpeed();
}

// --- Jumps and seeks ------------------------------------------------------------------------------

void PlayWindow::ResumeAfterMove()
{
    // Every pane was opened again and plays, paused before or not, in the
    // direction the move gave it: the state says so, or the next click
    // would resume what plays already instead of pausing it.
    if (IsReverseState(m_playState)) {
        // Jump and Seek have already dealt with the direction, so the speed can be applied at
        // once. Setting m_resync here would make slot_paneTime turn the panes a second time.
        m_playState = kReverse;
        UpdateButtons(kReverse);
        ApplySpeed();
        CheckFrameStep();
    } else {
        m_playState = kPlaying;
        UpdateButtons(kPlaying);
        // Going forward, the speed waits for the first picture time.
        m_resync = true;
    }
}

void PlayWindow::Jump(int seconds)
{
    if (!m_ctrl->HasOpenPanes())
        return;
    // Kept because m_position is overwritten before the control is called, and the control takes
    // the position the jump starts from.
    const uint32_t old = m_position;
    // Signed 64 bits keep an early position from wrapping: 30 seconds back from 10 gives -20,
    // which becomes 0, not 4294967276.
    const int64_t moved = int64_t(old) + seconds;
    m_position = uint32_t(std::max<int64_t>(moved, 0));
    m_unreadable.MoveTo(m_position);
    // The panes opened at the new time go on the way they went: the jump
    // itself turns them.
    const bool reverse = IsReverseState(m_playState);
    if (seconds > 0)
        m_ctrl->JumpForward(old, reverse);
    else
        m_ctrl->JumpBackward(old, reverse);
    // Posted directly, as m_position already holds the new time.
    PostUIMessage(GetMainWindow(), UIMSG_PLAY_POSITION, unsigned(m_position));
    ClearStalePanes();
    ResumeAfterMove();
}

void PlayWindow::slot_back30s()
{
    Jump(-kJumpSeconds);
}

void PlayWindow::slot_forward30s()
{
    Jump(kJumpSeconds);
}

void PlayWindow::Seek(uint32_t utcSeconds)
{
    // Time 0 counts as no time at all.
    if (utcSeconds == 0 || !m_ctrl)
        return;
    // With nothing open the time is only remembered; PlayChannels opens its panes from it later.
    if (!m_ctrl->HasOpenPanes()) {
        m_position = utcSeconds;
        return;
    }
    // The panes open playing forward; in a reverse state they are turned.
    m_ctrl->SeekAll(utcSeconds);
    // A time chosen: what of it cannot be read is told again.
    WatchFrom(utcSeconds);
    // Must come before ResumeAfterMove, which in a reverse state takes the panes as turned
    // already.
    if (IsReverseState(m_playState))
        m_ctrl->ToggleReverse();
    SetPosition(utcSeconds);
    ClearStalePanes();
    ResumeAfterMove();
    const int pane = m_grid->GetSelectedPane();
    // Read again from the control, since the seek opened the panes anew.
    m_zoomed = pane >= 0 && m_ctrl->GetZoom(pane) != 1;
    // Past every record: nothing will play, the speed menu starts over.
    if (m_latestRecordEnd != 0 && utcSeconds >= m_latestRecordEnd) {
        HideFrame();
        if (m_ctrlBar)
            m_ctrlBar->SelectSpeed(kNormalSpeedItem);
    }
}

void PlayWindow::slot_seek(unsigned utcSeconds)
{
    // A seek made during reverse play goes on forward: this click turns the state to kPlaying
    // first. From kReversePaused nothing is turned here, and Seek keeps the reverse direction.
    if (m_playState == kReverse)
        slot_playPause();
    Seek(utcSeconds);
}

// --- Channels and splits ------------------------------------------------------------------------------

int PlayWindow::MapPaneOf(unsigned channel) const
{
    // Returns the first entry found, or -1 when no pane shows the channel.
    for (const auto &[pane, shown] : m_channelMap)
        if (shown == channel)
            return pane;
    return -1;
}

void PlayWindow::PlayChannels(ChannelIdList channels)
{
    if (channels.empty() || !m_ctrl)
        return;
    ErrLog() << "PlayChannels from " << m_position;
    // Nothing plays yet, so the start is a fresh one: forward, at normal speed, with the buttons
    // set by the first picture time.
    if (m_ctrl->GetPlayingChannels().empty()) {
        m_playState = kPlaying;
        ResetSpeed();
        m_resync = true;
    }
    const unsigned first = channels.front();
    // The first channel moves to the selected pane, so an open pane already showing it is closed
    // and forgotten. The loop must stop after the erase, which makes its iterator invalid.
    for (auto it = m_channelMap.begin(); it != m_channelMap.end(); ++it)
        if (it->second == first && m_ctrl->IsPaneOpen(it->first)) {
            m_ctrl->ClosePane(it->first);
            m_stale.Forget(it->first);
            m_recordLists.erase(first);
            m_channelMap.erase(it);
            break;
        }
    if (m_grid->GetSelectedPane() < 0) {
        m_ctrl->SelectPane(0);
        m_selectedPane = 0;
    }
    const int selected = m_grid->GetSelectedPane();
    // An open selected pane takes only the first channel; the rest of the list is used only when
    // that pane is free.
    if (m_ctrl->IsPaneOpen(selected)) {
        m_ctrl->ReopenPane(int32_t(first), selected);
        m_stale.Forget(selected);
        // The old channel's record list goes before the map entry is overwritten, as the entry is
        // what names that channel.
        if (auto it = m_channelMap.find(selected); it != m_channelMap.end())
            m_recordLists.erase(it->second);
        m_channelMap[selected] = first;
    } else {
        // The panes in ring order from the selected one; the rest is dropped.
        std::vector<int32_t> nodes;
        for (size_t n = 0; n < channels.size() && n < size_t(kPanes); ++n) {
            // Wraps round past the last pane: were kPanes 16 and pane 14 selected, three channels
            // would go to panes 14, 15 and 0.
            const int pane = (selected + int(n)) % kPanes;
            nodes.push_back(int32_t(channels[n]));
            if (m_channelMap.emplace(pane, channels[n]).second)
                m_stale.Forget(pane);
        }
        m_ctrl->OpenChannels(nodes, m_position, kNoEnd, selected);
        PostUIMessage(GetMainWindow(), UIMSG_PLAY_POSITION, unsigned(m_position));
    }
    WatchFrom(m_position);
    // Called with the count the grid already has, so mapped panes still closed are opened while
    // open ones are left running; it also refreshes the tool bar and repaints.
    slot_setSplit(m_grid->GetPaneCount());
    PostChannelInfo();
}

void PlayWindow::PostChannelInfo()
{
    __ChannelInfo info;
    for (const auto &[pane, channel] : m_channelMap)
        info.channels.push_back(channel);
    // The bounds are those of the local day in which the play position falls.
    const LocalDay day(LocalDate(m_position));
    info.dayStart = uint32_t(day.Start());
    info.dayEnd = uint32_t(day.Last());
    info.endLimit = m_endLimit;
    PostUIMessage(GetMainWindow(), UIMSG_CHANNEL_INFO, std::move(info));
}

void PlayWindow::OpenMapPane(int pane, unsigned channel)
{
    // Opens at the current play position, so callers must have m_position set before they come
    // here.
    m_ctrl->OpenChannelInPane(m_services.links->ChannelGuidById(channel), m_position, m_endLimit, pane);
}

void PlayWindow::slot_setSplit(int n)
{
    if (n <= 0 || !m_ctrl)
        return;
    HideToolBar();
    // Asked before any pane is opened below; afterwards the answer would be yes and the first
    // picture time would not set buttons and speed.
    if (!m_ctrl->HasOpenPanes())
        m_resync = true;
    // Read before the split changes, to tell growing from shrinking.
    const int before = m_grid->GetPaneCount();
    m_ctrl->SetSplitCount(n);
    ClearEmptyPanes();
    m_ctrl->ResizeAllPanes();
    if (m_grid->GetSelectedPane() < 0) {
        m_ctrl->SelectPane(0);
        m_selectedPane = 0;
    }
    CheckFrameStep();
    // Panes the grid did not show before start again at the play position;
    // panes past the grid would play unseen and stay closed.
    for (const auto &[pane, channel] : m_channelMap) {
        if (pane >= m_grid->GetPaneCount())
            continue;
        // From 4 to 9 each mapped pane in the grid is closed and opened again, running ones too,
        // so that they start together. From 9 to 4 the running ones go on, and only closed panes
        // are opened.
        if (before < n) {
            m_ctrl->ClosePane(pane);
            OpenMapPane(pane, channel);
        } else if (!m_ctrl->IsPaneOpen(pane)) {
            OpenMapPane(pane, channel);
        }
    }
    const int selected = m_grid->GetSelectedPane();
    if (m_ctrl->IsPaneActive(selected)) {
        ShowToolBarOn(selected);
        OnLayout();
    } else {
        HideToolBar();
    }
    // The indicator shows the grid's count at once: stepping one size at a
    // time would post a smaller split and close panes just opened.
    if (m_ctrlBar && n > m_ctrlBar->GetSplitCount())
        m_ctrlBar->SetSplitButton(m_grid->GetPaneCount());
    RepaintVideoArea();
}

// --- Failures and the end ---------------------------------------------------------------------------

bool PlayWindow::AnyMapPaneAtEnd()
{
    for (const auto &[pane, channel] : m_channelMap)
        if (m_ctrl->IsPaneAtEnd(pane))
            return true;
    return false;
}

void PlayWindow::slot_taskFailed(UIEventCopyPtr copy)
{
    const uint32_t stream = copy->Event().dwId;
    if (!m_ctrl->HasStream(stream))
        return;
    // Pane and channel are looked up before the stream is marked as having no data.
    const int pane = m_ctrl->FindPaneByStream(stream);
    if (unsigned channel = ChannelOfStream(stream))
        Announce(m_unreadable.OnEnd(channel, PicturesExact()));
    m_ctrl->SetPaneNoData(stream);
    // Sound and zoom of the failed pane end at once, whatever the other panes do.
    if (m_audioOn && pane == m_audioPane)
        CloseAudioOf(pane);
    ResetZoomOf(pane);
    // The bar changes only when the last pane has stopped; until then the others play on under the
    // present buttons.
    if (!m_ctrl->HasOpenPanes() || !m_ctrl->AreAllPanesStopped())
        return;
    // One pane that reached its end outweighs failures in the others: the bar then shows the end
    // of the data, not missing data.
    if (AnyMapPaneAtEnd()) {
        UpdateButtons(IsReverseState(m_playState) ? kAtStart : kAtEnd);
        return;
    }
    ResetSpeed();
    UpdateButtons(kNoData);
    // Zero for both ends clears the clip range, as in StopAll.
    PostUIRaw(GetMainWindow(), UIMSG_CLIP_RANGE, 0, 0);
}

void PlayWindow::slot_fileEnd(UIEventCopyPtr copy)
{
    const uint32_t stream = copy->Event().dwId;
    // The pane number is needed below, so a negative result takes the place of the HasStream test
    // used in the other slots.
    const int pane = m_ctrl->FindPaneByStream(stream);
    if (pane < 0)
        return;
    if (unsigned channel = ChannelOfStream(stream))
        Announce(m_unreadable.OnEnd(channel, PicturesExact()));
    if (m_audioOn && pane == m_audioPane)
        CloseAudioOf(pane);
    ResetZoomOf(pane);
    m_ctrl->SetPaneEnd(stream);
    // Only the last pane to stop moves the bar, to the end or the start according to direction.
    // While paused neither case applies and the bar stays.
    if (m_ctrl->AreAllPanesStopped()) {
        if (m_playState == kPlaying)
            UpdateButtons(kAtEnd);
        else if (m_playState == kReverse)
            UpdateButtons(kAtStart);
    }
    HideFrame();
    if (m_ctrlBar)
        m_ctrlBar->SelectSpeed(kNormalSpeedItem);
}

void PlayWindow::slot_streamDamage(UIEventCopyPtr copy)
{
    const avp_damage_info *damage = copy->Damage();
    const uint32_t stream = copy->Event().dwId;
    // An event that carries no damage record, or a stream m_ctrl does not hold, is ignored.
    if (!damage || !m_ctrl->HasStream(stream))
        return;
    if (unsigned channel = ChannelOfStream(stream))
        Announce(m_unreadable.OnDamage(channel, damage->from, damage->to));
}

// --- Stopping ------------------------------------------------------------------------------------------

void PlayWindow::StopAll(bool showWelcome)
{
    if (!m_ctrl)
        return;
    // The panes are closed while the channel map and record lists still exist; those are cleared
    // further down.
    if (m_ctrl->HasOpenPanes())
        m_ctrl->CloseAllPanes();
    ClearEmptyPanes();
    CloseSearches();
    m_grid->SelectPane(-1);
    m_selectedPane = 0;
    m_ctrl->SelectPane(0);
    ShowWindow(m_video->GetHwnd(), SW_SHOWNORMAL);
    // Otherwise PaneOrLast would go on returning a pane that has just been closed.
    m_lastPane = -1;
    m_recordLists.clear();
    m_unreadable.Clear();
    ClearNotices();
    m_stale.Clear();
    m_latestRecordEnd = 0;
    m_clipMark = false;
    m_clipStart = 0;
    PostUIRaw(GetMainWindow(), UIMSG_CLIP_RANGE, 0, 0);
    m_endLimit = kNoEnd;
    // Back to no time chosen: Seek treats 0 the same way.
    m_position = 0;
    m_channelMap.clear();
    m_playState = kIdle;
    m_paused = false;
    // Comes after the panes are closed, so no speed has to be sent to them.
    ResetSpeed();
    m_resync = false;
    m_audioOn = false;
    m_audioPane = -1;
    // Called once m_playState is kIdle, so bar and play state agree again.
    UpdateButtons(kIdle);
    if (showWelcome)
        ShowVideoArea(false);
    PostUIMessage(GetMainWindow(), UIMSG_SELECTED_CHANNEL, unsigned(-1));
    if (m_host)
        m_host->OnLayout();
}
