/*
 * Carries out the play window's pane commands on a shared map of pane records. A command takes the
 * pane lock, checks for the grid and passes the work to the strategy, which reads and changes the
 * same map. Init has to come first, since it supplies the grid and the strategy, and AttachEvents
 * then subscribes to the hub. Events caused by closing panes or switching sound are raised once
 * the lock is released. Decoded frames and hub events arrive on other threads and go on to the
 * observers without the lock.
 */
#include "streamctrl/panes/playback_op_ctrl.h"

#include "common/helper.h"
#include "common/share_manager.h"
#include "common/time_value.h"
#include "streamctrl/players/app_play_and_display_stream_ctrl.h"
#include "streamctrl/players/play_calls.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"
#include "streamctrl/hub/channel_guid_lookup.h"
#include "streamctrl/hub/event_notify_code.h"
#include "streamctrl/panes/pane_grid.h"

#include <cstring>

namespace {

constexpr int kGridPanes = 16;
constexpr int kZoomPicture = 513;

// The split that shows needed panes.
int SplitFor(int needed)
{
    // The answer is the smallest layout that holds the count: 7 gives 9, 10 gives 16, and anything
    // above 16 still gives 16. Counts of 1 or less come back unchanged.
    if (needed > 9)
        return 16;
    if (needed > 4)
        return 9;
    if (needed > 1)
        return 4;
    return needed;
}

} // namespace

// A null argument falls back to the process-wide instance, so a caller can pass its own hub or
// display instead.
CPlaybackOPCtrl::CPlaybackOPCtrl(CAppPlaybackStreamCtrl *hub, CAppPlayAndDisplayStreamCtrl *display)
    : m_hub(hub ? hub : CAppPlaybackStreamCtrl::Instance()),
      m_display(display ? display : CAppPlayAndDisplayStreamCtrl::Instance())
{
}

CPlaybackOPCtrl::~CPlaybackOPCtrl()
{
    // The observer bases must stop before the members go.
    CSyncObserver<MV_INTERACTION_DEF::event_notify_param>::DetachAll();
    CDecodedFrameObserver::DetachAll();
    CAutoLock guard(&m_paneLock);
    CloseQuietly();
}

// Closes the panes and then the group without raising events. The caller holds the pane lock. Each
// round starts again at begin() because closing a pane removes its entry from the map, and the
// loop ends only through that removal.
void CPlaybackOPCtrl::CloseQuietly()
{
    if (!m_strategy)
        return;
    while (!m_panes.empty())
        m_strategy->ClosePane(m_panes.begin()->first, true);
    m_strategy->ReleaseGroup();
}

CPlaybackOPCtrl *CPlaybackOPCtrl::Instance()
{
    return CSingleton<CPlaybackOPCtrl>::Instance();
}

void CPlaybackOPCtrl::Raise(uint32_t code, uint32_t id, uintptr_t param)
{
    NotifyObservers(MV_INTERACTION_DEF::MakeEvent(code, id, param));
}

// Sends the events in the order they were gathered. Callers release the pane lock first, so an
// observer may call back into the controller without running inside a half-finished change.
void CPlaybackOPCtrl::Raise(const MV_INTERACTION_DEF::event_list &events)
{
    for (const MV_INTERACTION_DEF::event_notify_param &event : events)
        NotifyObservers(event);
}

// Only queues the two events, released before closed; the caller passes the list to Raise after it
// has let go of the pane lock.
void CPlaybackOPCtrl::ClosedEvents(int pane, MV_INTERACTION_DEF::event_list &events)
{
    events.push_back(MV_INTERACTION_DEF::MakeEvent(NOTIFY_PANE_RELEASED, uint32_t(pane)));
    events.push_back(MV_INTERACTION_DEF::MakeEvent(NOTIFY_PANE_CLOSED, uint32_t(pane)));
}

// The pointer belongs to the map: use it only under the pane lock, and not after the pane has been
// closed.
channel_play_record *CPlaybackOPCtrl::Find(int pane)
{
    auto it = m_panes.find(pane);
    return it == m_panes.end() ? nullptr : it->second.get();
}

channel_play_record *CPlaybackOPCtrl::FindByStream(uint32_t streamId)
{
    for (auto &[pane, r] : m_panes)
        if (r->streamId == streamId)
            return r.get();
    return nullptr;
}

// Answers 0 for a pane with no record as well as for a record with no player, so callers that draw
// test for 0 or pass it on to the display.
uint32_t CPlaybackOPCtrl::HandleOf(int pane)
{
    channel_play_record *r = Find(pane);
    return r ? r->playHandle : 0;
}

// ---- set-up ----

bool CPlaybackOPCtrl::Init(HWND panel, CPaneGrid *grid)
{
    if (!panel)
        CShareManager::ReportAssert(__FILE_NAME__, "the controller has a panel", __LINE__);
    CAutoLock guard(&m_paneLock);
    m_panel = panel;
    m_grid = grid;
    m_grid->CreatePanes(panel, kGridPanes);
    const uint32_t background = kBackground;
    m_grid->SetPaneBackground(&background);
    m_active = 1;
    // The strategy gets the address of m_panes, not a copy, so its additions and removals are seen
    // here at once. It is also given the grid, which is why ReleaseGrid destroys it before
    // dropping the grid pointer.
    if (m_synchronous)
        m_strategy = std::make_unique<CPlaybackOPCtrl_Synch>(&m_panes, grid, m_hub, m_display, this);
    return true;
}

void CPlaybackOPCtrl::ReleaseGrid()
{
    CAutoLock guard(&m_paneLock);
    // The panes' closing still writes to the grid: it goes first.
    CloseQuietly();
    m_strategy.reset();
    m_grid = nullptr;
    m_panel = nullptr;
    m_active = 0;
    m_audioPane = -1;
}

bool CPlaybackOPCtrl::AttachEvents()
{
    if (!HasGrid())
        return false;
    // Sets the grid directly and not through SetSplitCount, so no pane is closed and m_splitCount
    // keeps its value.
    m_grid->SetSplitGrid(4);
    m_grid->SelectPane(-1);
    m_hub->AddObserver(this);
    return true;
}

void CPlaybackOPCtrl::DetachEvents()
{
    m_hub->RemoveObserver(this);
}

void CPlaybackOPCtrl::ActivateGrid()
{
    if (!m_panel || m_held)
        return;
    {
        // The lock covers only the titles and the sound picture. SetSplitCount runs after it and
        // takes the lock itself for each pane it closes.
        CAutoLock guard(&m_paneLock);
        m_active = 1;
        m_titles = 1;
        for (int pane = 0; pane < 9; ++pane)
            m_strategy->SetPaneTitle(1, pane);
        // With no sound pane, or one without a player, the handle is 0 and no picture is drawn.
        if (uint32_t h = HandleOf(m_strategy->GetAudioPane()))
            m_display->ShowStatePicture(h, kSoundPicture, true);
    }
    // Going back to four panes closes the shown panes numbered 4 and up.
    SetSplitCount(4);
}

void CPlaybackOPCtrl::DeactivateGrid()
{
    if (m_panel && !m_held)
        m_active = 0;
}

// ---- opening and closing ----

bool CPlaybackOPCtrl::OpenChannels(const std::vector<int32_t> &nodes, uint32_t start, uint32_t typeMask,
                                   int firstPane)
{
    if (!HasGrid())
        return false;
    {
        CAutoLock guard(&m_paneLock);
        // A start of 0 means "join what is running": the new channels take the position and the
        // type mask of the first open pane. With no pane open, the 0 is passed on as it is.
        if (start == 0 && !m_panes.empty()) {
            start = m_panes.begin()->second->position;
            typeMask = m_panes.begin()->second->typeMask;
        }
    }
    // A single channel goes straight into firstPane, with no search for a free pane and no change
    // of the split.
    if (nodes.size() == 1) {
        GUID channel = GUID_NULL;
        GetChannelGuidById(&channel, nodes[0]);
        return OpenChannelInPane(channel, start, typeMask, firstPane), true;
    }
    const int selected = m_grid->GetSelectedPane();
    // Pane numbers start at 0, so the selected number plus the channel count is the number of
    // panes needed: pane 3 selected and 4 channels fill panes 3 to 6, which makes 7 and a split of
    // 9. With nothing selected, the count already shown is kept.
    const int needed = selected != -1 ? selected + int(nodes.size()) : m_grid->GetPaneCount();
    const int count = SplitFor(needed);
    // The split is only ever enlarged here, except that a pane shown alone is always brought back
    // to the grid so the new channels can be seen.
    if (count > m_grid->GetPaneCount() || m_grid->IsSinglePaneView())
        SetSplitCount(count);
    size_t next = 0;
    // Visits each of the 16 panes at most once, starting at firstPane and wrapping round: from 14
    // the order is 14, 15, 0, 1. Open panes are skipped without using up a channel, and channels
    // that find no free pane are left out.
    for (int n = 0; n < kGridPanes && next < nodes.size(); ++n) {
        const int pane = (firstPane + n) % kGridPanes;
        if (IsPaneOpen(pane))
            continue;
        GUID channel = GUID_NULL;
        GetChannelGuidById(&channel, nodes[next++]);
        OpenChannelInPane(channel, start, typeMask, pane);
    }
    return true;
}

bool CPlaybackOPCtrl::OpenChannelInPane(const GUID &channel, uint32_t start, uint32_t typeMask, int pane)
{
    const uint32_t hint = GetResolutionHint();
    CAutoLock guard(&m_paneLock);
    if (!HasGrid())
        return false;
    // The record has to be added first, because the two calls after it are given only the pane
    // number to find it by.
    m_strategy->AddChannelRecord(channel, pane, start, kPaneOpenEnd, typeMask, kPaneSourceKind, hint);
    m_strategy->AttachPane(pane);
    m_strategy->SetPaneTitle(m_titles, pane);
    return true;
}

bool CPlaybackOPCtrl::ReopenPane(int32_t node, int pane)
{
    uint32_t position = 0;
    uint32_t mask = 0;
    MV_INTERACTION_DEF::event_list events;
    {
        CAutoLock guard(&m_paneLock);
        channel_play_record *r = HasGrid() ? Find(pane) : nullptr;
        if (!r)
            return false;
        // Position and mask are copied out before the close, since the record and the pointer to
        // it are gone afterwards. The new channel then continues at the same time with the same
        // record types.
        position = r->position;
        mask = r->typeMask;
        if (m_strategy->ClosePane(pane, false) != 0)
            ClosedEvents(pane, events);
    }
    // Raised before the new channel is opened, so observers hear of the close first and do not
    // take it for the new playback.
    Raise(events);
    GUID channel = GUID_NULL;
    GetChannelGuidById(&channel, node);
    return OpenChannelInPane(channel, position, mask, pane);
}

bool CPlaybackOPCtrl::ClosePane(int pane)
{
    MV_INTERACTION_DEF::event_list events;
    {
        CAutoLock guard(&m_paneLock);
        if (!HasGrid())
            return false;
        // -1 stands for the selected pane. It is replaced here so that the sound check and the
        // events below carry the real pane number.
        if (pane == -1)
            pane = m_grid->GetSelectedPane();
        // An answer of 0 means nothing was closed, so no event is raised.
        if (m_strategy->ClosePane(pane, true) == 0)
            return false;
        if (m_audioPane == pane)
            m_audioPane = -1;
        ClosedEvents(pane, events);
    }
    Raise(events);
    return true;
}

void CPlaybackOPCtrl::CloseAllPanes()
{
    MV_INTERACTION_DEF::event_list events;
    {
        CAutoLock guard(&m_paneLock);
        if (!HasGrid())
            return;
        while (!m_panes.empty()) {
            const int pane = m_panes.begin()->first;
            m_strategy->ClosePane(pane, true);
            // Each pane gets only the released event; the single all-panes event at the end stands
            // in for the separate closed events.
            events.push_back(MV_INTERACTION_DEF::MakeEvent(NOTIFY_PANE_RELEASED, uint32_t(pane)));
        }
        m_audioPane = -1;
        if (m_synchronous)
            m_strategy->ReleaseGroup();
        // Clears the text of all 16 panes, including those that had no record.
        for (int pane = 0; pane < kGridPanes; ++pane)
            m_grid->SetPaneText(pane, "");
        events.push_back(MV_INTERACTION_DEF::MakeEvent(NOTIFY_ALL_PANES_CLOSED, uint32_t(-1)));
    }
    Raise(events);
}

void CPlaybackOPCtrl::SetSplitCount(int n)
{
    if (!HasGrid())
        return;
    const int shown = m_grid->GetPaneCount();
    // Closes only the panes that the smaller split hides: from 9 to 4 these are panes 4 to 8. When
    // the split grows, the loop does not run. No events are raised for these panes.
    for (int pane = n; pane < shown; ++pane) {
        CAutoLock guard(&m_paneLock);
        m_strategy->ClosePane(pane, true);
    }
    // GetResolutionHint reads this value, so panes opened from now on get the hint for the new
    // split.
    m_splitCount = n;
    m_grid->SetSplitGrid(n);
}

// ---- the group ----

bool CPlaybackOPCtrl::Play()
{
    // The lock is held for the whole strategy call, here and in the commands below, because the
    // strategy works on the shared pane map while it runs.
    CAutoLock guard(&m_paneLock);
    if (!HasGrid())
        return false;
    return m_strategy->PlayGroup();
}

bool CPlaybackOPCtrl::Pause()
{
    CAutoLock guard(&m_paneLock);
    if (!HasGrid())
        return false;
    return m_strategy->PauseGroup();
}

bool CPlaybackOPCtrl::ToggleReverse()
{
    CAutoLock guard(&m_paneLock);
    if (!HasGrid())
        return false;
    return m_strategy->ToggleReverse();
}

bool CPlaybackOPCtrl::ReversePlay()
{
    CAutoLock guard(&m_paneLock);
    if (!HasGrid())
        return false;
    return m_strategy->ReverseWithKeyFrameCheck();
}

bool CPlaybackOPCtrl::Faster()
{
    CAutoLock guard(&m_paneLock);
    if (!HasGrid())
        return false;
    return m_strategy->Faster();
}

bool CPlaybackOPCtrl::Slower()
{
    CAutoLock guard(&m_paneLock);
    if (!HasGrid())
        return false;
    return m_strategy->Slower();
}

bool CPlaybackOPCtrl::SetSpeed(int target)
{
    CAutoLock guard(&m_paneLock);
    // Without an open pane there is nothing to set a speed on, so the call fails and the strategy
    // is not asked.
    if (m_panes.empty() || !HasGrid())
        return false;
    return m_strategy->SetSpeed(target);
}

bool CPlaybackOPCtrl::StepForward(int pane)
{
    CAutoLock guard(&m_paneLock);
    if (!HasGrid())
        return false;
    return m_strategy->StepForward(pane);
}

bool CPlaybackOPCtrl::StepBackward(int pane)
{
    CAutoLock guard(&m_paneLock);
    if (!HasGrid())
        return false;
    return m_strategy->StepBackward(pane);
}

bool CPlaybackOPCtrl::JumpForward(uint32_t baseTime, bool reverse)
{
    CAutoLock guard(&m_paneLock);
    if (!HasGrid())
        return false;
    return m_strategy->JumpForward(m_titles, baseTime, reverse);
}

bool CPlaybackOPCtrl::JumpBackward(uint32_t baseTime, bool reverse)
{
    CAutoLock guard(&m_paneLock);
    if (!HasGrid())
        return false;
    return m_strategy->JumpBackward(m_titles, baseTime, reverse);
}

bool CPlaybackOPCtrl::SeekAll(uint32_t time)
{
    const uint32_t hint = GetResolutionHint();
    CAutoLock guard(&m_paneLock);
    if (!HasGrid())
        return false;
    // A record keeps the hint from when its pane was opened, and the layout may have changed
    // since. The hints are renewed before the seek so that the strategy finds the current one in
    // every record.
    for (auto &[pane, r] : m_panes)
        r->resolutionHint = hint;
    return m_strategy->SeekTo(time, m_titles);
}

int CPlaybackOPCtrl::GetSpeed()
{
    CAutoLock guard(&m_paneLock);
    // Normal speed, 1, is the answer when no pane is open or there is no grid.
    return m_panes.empty() || !HasGrid() ? 1 : m_strategy->GetSpeed();
}

// ---- panes and their states ----

int CPlaybackOPCtrl::SelectPane(int pane)
{
    if (pane < 0)
        CShareManager::ReportAssert(__FILE_NAME__, "a pane to select", __LINE__);
    return HasGrid() ? m_grid->SelectPane(pane) : -1;
}

bool CPlaybackOPCtrl::GetPaneRect(int pane, RECT *out)
{
    if (pane < 0 || !HasGrid())
        return false;
    m_grid->GetPaneRect(pane, out);
    return true;
}

void CPlaybackOPCtrl::ResizeAllPanes()
{
    CAutoLock guard(&m_paneLock);
    if (!HasGrid())
        return;
    // The layout comes first, because the loop below reads the window sizes that it produces.
    m_grid->Relayout();
    // The player paints pictures of its window's client size only, and a
    // pane's window need not be as large as the pane (the grid makes it a
    // pixel narrower): the window's own size is the one to draw at.
    for (auto &[pane, r] : m_panes) {
        RECT client{};
        HWND wnd = r->playHandle != 0 ? m_grid->GetPaneWindow(pane) : nullptr;
        // A pane with no player or no window, or whose size cannot be read, keeps its old drawing
        // size.
        if (wnd && CallPlayer(PlayerCalls().GetClientRect, wnd, &client))
            m_display->Resize(r->playHandle, client.right - client.left, client.bottom - client.top);
    }
    m_grid->RefreshFocus();
}

void CPlaybackOPCtrl::RefreshAllPanes()
{
    CAutoLock guard(&m_paneLock);
    for (auto &[pane, r] : m_panes)
        if (r->playHandle != 0)
            m_display->Refresh(r->playHandle);
}

int CPlaybackOPCtrl::FindPaneByStream(uint32_t streamId)
{
    CAutoLock guard(&m_paneLock);
    for (auto &[pane, r] : m_panes)
        if (r->streamId == streamId)
            return pane;
    return -1;
}

bool CPlaybackOPCtrl::HasStream(uint32_t streamId)
{
    return FindPaneByStream(streamId) != -1;
}

int CPlaybackOPCtrl::FindPaneByChannel(GUID channel)
{
    CAutoLock guard(&m_paneLock);
    // The first match wins when the same channel is open in several panes. A GUID has no padding
    // bytes, so comparing the memory is a full comparison.
    for (auto &[pane, r] : m_panes)
        if (std::memcmp(&r->channel, &channel, sizeof channel) == 0)
            return pane;
    return -1;
}

uint32_t CPlaybackOPCtrl::GetResolutionHint()
{
    // The full hint applies when one picture fills the area, either through a split of 1 or
    // because one pane of a larger grid is shown alone. No lock is taken here.
    return m_splitCount == 1 || (HasGrid() && m_grid->IsSinglePaneView()) ? kFullHint : kGridHint;
}

bool CPlaybackOPCtrl::IsPaneAtEnd(int pane)
{
    CAutoLock guard(&m_paneLock);
    channel_play_record *r = Find(pane);
    return r && r->state == PANE_STATE_END;
}

bool CPlaybackOPCtrl::IsPaneNoData(int pane)
{
    CAutoLock guard(&m_paneLock);
    channel_play_record *r = Find(pane);
    return r && r->state == PANE_STATE_NO_DATA;
}

bool CPlaybackOPCtrl::IsPaneActive(int pane)
{
    CAutoLock guard(&m_paneLock);
    channel_play_record *r = Find(pane);
    // The record's state and the player's state must both agree: a pane at its end or without data
    // is not active whatever its player says, while a paused one is.
    if (!r || r->state != PANE_STATE_PLAYING)
        return false;
    const uint32_t state = m_display->GetPlayState(r->playHandle);
    return state == PLAY_STATE_PLAYING || state == PLAY_STATE_PAUSED;
}

bool CPlaybackOPCtrl::IsPanePaused(int pane)
{
    CAutoLock guard(&m_paneLock);
    return HasGrid() && m_strategy->GetPlayState(pane) == PLAY_STATE_PAUSED;
}

bool CPlaybackOPCtrl::IsPaneOpen(int pane)
{
    CAutoLock guard(&m_paneLock);
    return Find(pane) != nullptr;
}

bool CPlaybackOPCtrl::HasOpenPanes()
{
    CAutoLock guard(&m_paneLock);
    return !m_panes.empty();
}

std::vector<int32_t> CPlaybackOPCtrl::GetPlayingChannels()
{
    CAutoLock guard(&m_paneLock);
    std::vector<int32_t> out;
    for (auto &[pane, r] : m_panes) {
        const uint32_t state = m_display->GetPlayState(r->playHandle);
        // A handle of 0 means the pane has no player; whatever GetPlayState answered for it is
        // ignored.
        if (r->playHandle == 0 || (state != PLAY_STATE_PLAYING && state != PLAY_STATE_PAUSED))
            continue;
        const int32_t node = GetChannelIdByGuid(&r->channel);
        if (node == 0)
            CShareManager::ReportAssert(__FILE_NAME__, "a playing channel has a node", __LINE__);
        out.push_back(node);
    }
    return out;
}

// Common path of the three state setters below: sets the state and the text in the middle of the
// pane together. A null key clears the text, and a stream that no pane shows is ignored, which
// covers notices that arrive after a close.
void CPlaybackOPCtrl::ShowMiddle(uint32_t streamId, pane_state state, const char *key)
{
    CAutoLock guard(&m_paneLock);
    channel_play_record *r = FindByStream(streamId);
    if (!r)
        return;
    r->state = state;
    m_display->ShowMiddleText(r->playHandle, key ? Helper::Instance().GetText(key).c_str() : "");
    // This is the same call UpdateZoomStatePicture makes for a zoom of 1, so an ended pane drops
    // its zoom picture.
    if (state == PANE_STATE_END)
        m_display->ShowStatePicture(r->playHandle, kZoomPicture, false);
}

void CPlaybackOPCtrl::SetPaneNoData(uint32_t streamId)
{
    ShowMiddle(streamId, PANE_STATE_NO_DATA, "IDCS_NO_RECORD_DATA");
}

void CPlaybackOPCtrl::SetPanePlaying(uint32_t streamId)
{
    ShowMiddle(streamId, PANE_STATE_PLAYING, nullptr);
}

void CPlaybackOPCtrl::SetPaneEnd(uint32_t streamId)
{
    ShowMiddle(streamId, PANE_STATE_END, "IDCS_PLAYBACK_END");
}

bool CPlaybackOPCtrl::SetPanePosition(uint32_t time, uint32_t streamId)
{
    CAutoLock guard(&m_paneLock);
    channel_play_record *r = FindByStream(streamId);
    if (!r)
        return false;
    // OpenChannels and ReopenPane start new playbacks from this position, so it has to follow the
    // picture time.
    r->position = time;
    r->positionSet = 1;
    return true;
}

bool CPlaybackOPCtrl::AreAllPanesStopped()
{
    CAutoLock guard(&m_paneLock);
    // Panes at their end or without data count as stopped. A paused pane does not, since its
    // record stays in the playing state, and with no panes at all the answer is true.
    for (auto &[pane, r] : m_panes)
        if (r->state == PANE_STATE_PLAYING)
            return false;
    return true;
}

pane_map CPlaybackOPCtrl::CopyPaneEntry(int pane)
{
    pane_map copy;
    auto r = std::make_unique<channel_play_record>();
    // The result holds one entry or, when the pane is not open, none. It is a copy made under the
    // lock, so the caller may read it without locking.
    if (GetPaneRecord(pane, r.get()))
        copy[pane] = std::move(r);
    return copy;
}

bool CPlaybackOPCtrl::GetPaneRecord(int pane, channel_play_record *out)
{
    CAutoLock guard(&m_paneLock);
    channel_play_record *r = Find(pane);
    if (!r)
        return false;
    *out = *r;
    return true;
}

// ---- zoom ----

void CPlaybackOPCtrl::UpdateZoomStatePicture(int pane)
{
    const uint32_t h = HandleOf(pane);
    // The picture number rises by 2 for each doubling: 513 for a zoom of 2, 515 for 4, 517 for 8
    // and 519 for 16. The caller holds the pane lock.
    switch (m_display->GetZoom(h)) {
    case 1:
        m_display->ShowStatePicture(h, kZoomPicture, false);
        break;
    case 2:
        m_display->ShowStatePicture(h, kZoomPicture, true);
        break;
    case 4:
        m_display->ShowStatePicture(h, kZoomPicture + 2, true);
        break;
    case 8:
        m_display->ShowStatePicture(h, kZoomPicture + 4, true);
        break;
    case 16:
        m_display->ShowStatePicture(h, kZoomPicture + 6, true);
        break;
    default:
        m_display->ShowStatePicture(h, 0, false);
        break;
    }
}

bool CPlaybackOPCtrl::ZoomIn(int pane)
{
    CAutoLock guard(&m_paneLock);
    const bool ok = m_display->ZoomIn(HandleOf(pane));
    // The picture is set from the zoom the display reports, not from ok, so it also stays right
    // when the step was refused.
    UpdateZoomStatePicture(pane);
    return ok;
}

bool CPlaybackOPCtrl::ZoomOut(int pane)
{
    CAutoLock guard(&m_paneLock);
    const bool ok = m_display->ZoomOut(HandleOf(pane));
    UpdateZoomStatePicture(pane);
    return ok;
}

bool CPlaybackOPCtrl::ZoomReset(int pane)
{
    CAutoLock guard(&m_paneLock);
    const bool ok = m_display->ZoomReset(HandleOf(pane));
    UpdateZoomStatePicture(pane);
    return ok;
}

bool CPlaybackOPCtrl::ZoomAt(int pane, int dx, int dy)
{
    CAutoLock guard(&m_paneLock);
    return m_display->ZoomAt(HandleOf(pane), float(dx), float(dy));
}

int CPlaybackOPCtrl::GetZoom(int pane)
{
    CAutoLock guard(&m_paneLock);
    channel_play_record *r = Find(pane);
    return r ? m_display->GetZoom(r->playHandle) : 1;
}

// ---- sound ----

bool CPlaybackOPCtrl::IsAudioPane(int pane)
{
    CAutoLock guard(&m_paneLock);
    if (!HasGrid())
        return false;
    return m_strategy->IsAudioPane(pane);
}

bool CPlaybackOPCtrl::OpenAudio(int pane)
{
    {
        CAutoLock guard(&m_paneLock);
        // A refusal leaves the remembered sound pane as it was and raises nothing.
        if (!HasGrid() || !m_strategy->OpenAudio(pane, true))
            return false;
        m_audioPane = pane;
        m_display->ShowStatePicture(HandleOf(pane), kSoundPicture, true);
    }
    Raise(NOTIFY_AUDIO_OPENED, uint32_t(pane));
    return true;
}

void CPlaybackOPCtrl::CloseAudio(int pane)
{
    {
        CAutoLock guard(&m_paneLock);
        if (!HasGrid() || !m_strategy->CloseAudio(pane))
            return;
        // Closing the sound of another pane must not forget the pane that is remembered now.
        if (m_audioPane == pane)
            m_audioPane = -1;
    }
    Raise(NOTIFY_AUDIO_CLOSED, uint32_t(pane));
}

// ---- watermarks ----

bool CPlaybackOPCtrl::ShowWatermarkText(bool on)
{
    CAutoLock guard(&m_paneLock);
    m_watermarkDisplay = on ? 1 : 0;
    // Switching off only blanks the display. The records keep their text, so switching on again
    // shows the latest one.
    for (auto &[pane, r] : m_panes)
        m_display->ShowBottomLeftText(r->playHandle, on ? r->watermark.c_str() : "");
    return true;
}

bool CPlaybackOPCtrl::SetPaneWatermarkText(uint32_t playHandle, const char *text)
{
    CAutoLock guard(&m_paneLock);
    // Panes without a player all have handle 0, so a 0 must match none of them.
    for (auto &[pane, r] : m_panes)
        if (r->playHandle == playHandle && playHandle != 0) {
            r->watermark = text ? text : "";
            // The text is stored even while the display is off and is drawn only when it is on.
            if (m_watermarkDisplay)
                m_display->ShowBottomLeftText(playHandle, r->watermark.c_str());
            return true;
        }
    return false;
}

// ---- notifications (other threads; no pane lock) ----

void CPlaybackOPCtrl::OnNotify(CDecodeFrameData *frame, CSyncObservable<CDecodeFrameData *> *)
{
    if (!frame || frame->kind != 2)
        return;
    // The event carries the stream id, not a pane number; FindPaneByStream turns it into a pane.
    // The frame's file time goes out as whole seconds since 1970.
    Raise(NOTIFY_PANE_FRAME_TIME, frame->streamId, uintptr_t(CTimeValue::FromFileTime(uint64_t(frame->time)).Seconds()));
}

void CPlaybackOPCtrl::OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                               CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *)
{
    // Passed on unchanged within the same call, because a pointer inside an event is valid only
    // during the notification.
    NotifyObservers(event);
}
