/*
 * Runs the panes of the playback grid as one play group: a hub stream and a player are opened per
 * pane record, joined to shared groups, and speed, pause and direction are then applied to the
 * group handle. AttachPane and Jump go through OpenPane and afterwards start the streams;
 * ClosePane and Jump go through ReleasePane. The two group handles, the pane map and the index of
 * the sounding pane are the shared state. Panes must be released before ReleaseGroup, and the next
 * pane opened then begins a new group from handle 0.
 */
#include "streamctrl/panes/playback_op_ctrl_base.h"

#include "common/helper.h"
#include "common/play_speed.h"
#include "common/share_manager.h"
#include "streamctrl/players/app_play_and_display_stream_ctrl.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"
#include "streamctrl/panes/audio_device_manager.h"
#include "streamctrl/hub/channel_guid_lookup.h"
#include "streamctrl/hub/event_notify_code.h"
#include "streamctrl/panes/pane_grid.h"


// Keeps bare pointers and owns none of them, so the map, grid, hub, display and observer must
// outlive the strategy. The destructor is defaulted and closes nothing: panes and group have to be
// released before the strategy is destroyed.
CPlaybackOPCtrlBase::CPlaybackOPCtrlBase(pane_map *panes, CPaneGrid *grid, CAppPlaybackStreamCtrl *hub,
                                         CAppPlayAndDisplayStreamCtrl *display, CDecodedFrameObserver *frameObserver)
    : m_panes(panes), m_grid(grid), m_hub(hub), m_display(display), m_audio(CAudioDeviceManager::Instance()),
      m_frameObserver(frameObserver)
{
}

// The pointer stays valid while other panes are added or removed, since the map holds each record
// by unique_ptr. It dangles once this pane's entry is erased or replaced.
channel_play_record *CPlaybackOPCtrlBase::Find(int pane)
{
    auto it = m_panes->find(pane);
    return it == m_panes->end() ? nullptr : it->second.get();
}

// The result can still be negative when the grid answers so. AttachPane tests for that, while the
// step methods rely on Find having no such key.
int CPlaybackOPCtrlBase::Resolve(int pane)
{
    return pane == -1 ? m_grid->GetSelectedPane() : pane;
}

// ---- the group ----

bool CPlaybackOPCtrlBase::PlayGroup()
{
    return m_groupHandle != 0 && m_display->PlayOrResume(m_groupHandle);
}

bool CPlaybackOPCtrlBase::PauseGroup()
{
    return m_display->Pause(m_groupHandle);
}

bool CPlaybackOPCtrlBase::ToggleReverse()
{
    return m_display->Reverse(m_groupHandle);
}

bool CPlaybackOPCtrlBase::ReverseWithKeyFrameCheck()
{
    // Held across both calls, so no other thread that takes this lock can get between the reversal
    // and the key frame check. False has two meanings: the reversal was refused, or it was done
    // and the check failed, in which case it is not undone here.
    CAutoLock guard(m_display->Lock());
    if (!m_display->Control(m_groupHandle, PLAY_CMD_REVERSE, 0))
        return false;
    return m_display->CheckKeyFrame(m_groupHandle);
}

bool CPlaybackOPCtrlBase::Faster()
{
    return m_display->Fast(m_groupHandle);
}

bool CPlaybackOPCtrlBase::Slower()
{
    return m_display->Slow(m_groupHandle);
}

int CPlaybackOPCtrlBase::GetSpeed()
{
    return m_display->GetSpeed(m_groupHandle);
}

// The players step one index of the table at a time: the distance is read
// once, then stepped, so a caller asks for a speed once.
bool CPlaybackOPCtrlBase::SetSpeed(int target)
{
    const int to = PlaySpeeds::IndexOf(target);
    const int from = PlaySpeeds::IndexOf(GetSpeed());
    if (to == PlaySpeeds::kNoIndex || from == PlaySpeeds::kNoIndex)
        return false;
    // At most one of the two loops runs. From index 2 to index 4 it takes two Faster calls; a
    // refusal on the second leaves the group at index 3, as nothing steps it back.
    for (int i = from; i < to; ++i)
        if (!Faster())
            return false;
    for (int i = from; i > to; --i)
        if (!Slower())
            return false;
    return true;
}

bool CPlaybackOPCtrlBase::IsGroupReverse()
{
    return m_display->IsReverse(m_groupHandle);
}

uint32_t CPlaybackOPCtrlBase::GetPlayState(int pane)
{
    // A negative pane or one without a record gets the group's state. A record whose pane is not
    // open asks with its own handle 0, not with the group's.
    channel_play_record *r = pane < 0 ? nullptr : Find(pane);
    return m_display->GetPlayState(r ? r->playHandle : m_groupHandle);
}

void CPlaybackOPCtrlBase::ReleaseGroup()
{
    // Each handle is zeroed after its release, so a second call does nothing and OpenPane cannot
    // join a group that is gone.
    if (m_groupHandle != 0) {
        m_display->DestroyPlayer(m_groupHandle);
        m_groupHandle = 0;
    }
    if (m_hubGroup != 0) {
        m_hub->CloseStream(m_hubGroup);
        m_hubGroup = 0;
    }
}

// ---- render windows, steps, titles ----

bool CPlaybackOPCtrlBase::AddRenderWnd(int pane, HWND wnd)
{
    channel_play_record *r = Find(pane);
    return r && m_display->AddRenderWnd(r->playHandle, wnd);
}

bool CPlaybackOPCtrlBase::RemoveRenderWnd(int pane, HWND wnd)
{
    channel_play_record *r = Find(pane);
    return r && m_display->RemoveRenderWnd(r->playHandle, wnd);
}

bool CPlaybackOPCtrlBase::StepForward(int pane)
{
    channel_play_record *r = Find(Resolve(pane));
    if (!r)
        return false;
    // The check only reports; no return follows it, so the step is still requested.
    if (m_display->GetPlayState(r->playHandle) != PLAY_STATE_PAUSED)
        CShareManager::ReportAssert(__FILE_NAME__, "a step on a pane that is not paused", __LINE__);
    return m_display->StepForward(r->playHandle);
}

bool CPlaybackOPCtrlBase::StepBackward(int pane)
{
    channel_play_record *r = Find(Resolve(pane));
    if (!r)
        return false;
    if (m_display->GetPlayState(r->playHandle) != PLAY_STATE_PAUSED)
        CShareManager::ReportAssert(__FILE_NAME__, "a step back on a pane that is not paused", __LINE__);
    return m_display->StepBackward(r->playHandle);
}

void CPlaybackOPCtrlBase::SetPaneTitle(uint8_t, int pane)
{
    // Panes carry no titles in this program; the channel must still be known.
    channel_play_record *r = Find(pane);
    if (r && GetChannelIdByGuid(&r->channel) == 0)
        CShareManager::ReportAssert(__FILE_NAME__, "a pane's channel has a node", __LINE__);
}

// ---- jumps ----

bool CPlaybackOPCtrlBase::JumpForward(uint8_t titles, uint32_t baseTime, bool reverse)
{
    return Jump(30, baseTime, titles, reverse);
}

bool CPlaybackOPCtrlBase::JumpBackward(uint8_t titles, uint32_t baseTime, bool reverse)
{
    return Jump(-30, baseTime, titles, reverse);
}

bool CPlaybackOPCtrlBase::SeekTo(uint32_t time, uint8_t titles)
{
    if (m_panes->empty())
        return false;
    const uint32_t p = m_panes->begin()->second->position;
    // The unsigned difference wraps and comes back exact in Jump: from 1060 to 1000 the offset is
    // -60, and 1060 - 60 gives 1000. The first pane's position is only a base that cancels out, so
    // it need not match the other panes.
    return Jump(int32_t(time - p), p, titles);
}

bool CPlaybackOPCtrlBase::Jump(int32_t offset, uint32_t baseTime, uint8_t titles, bool reverse)
{
    if (m_panes->empty())
        return false;
    // Saved first because CloseAudio resets the member to -1. The sound is closed while the old
    // player handle still exists and reopened at the end on the new one.
    const int audioPane = m_audioPane;
    CloseAudio(audioPane);
    for (auto &[pane, r] : *m_panes)
        if (r->streamId != 0) {
            m_grid->SetPaneText(pane, "");
            ReleasePane(pane, r.get(), false);
        }
    ReleaseGroup();
    // Panes without a stream are tried again too, so one that had no data at the old time can come
    // back at the new one. A pane that fails to open does not change the result, which is true
    // whenever there are records.
    for (auto &[pane, r] : *m_panes) {
        r->position = baseTime + uint32_t(offset);
        OpenPane(pane, r.get());
    }
    // Streams start only after every pane has been opened and has joined the group.
    for (auto &[pane, r] : *m_panes)
        if (r->streamId != 0) {
            m_hub->StartStream(r->streamId);
            SetPaneTitle(titles, pane);
        }
    // The new group starts forward: a jump during reverse play turns it,
    // so the panes go on backwards from the new time.
    if (reverse && m_groupHandle != 0)
        m_display->Reverse(m_groupHandle);
    if (audioPane >= 0)
        OpenAudio(audioPane, true);
    return true;
}

// ---- sound ----

bool CPlaybackOPCtrlBase::OpenAudio(int pane, bool show)
{
    if (pane < 0)
        return false;
    if (pane == m_audioPane && Find(pane))
        return true;
    // The old pane is silenced before the new one is looked up, which keeps one sound at a time.
    // If the new pane has no record, the call returns false and no pane has sound.
    if (channel_play_record *old = Find(m_audioPane)) {
        m_display->CloseSound(old->playHandle);
        m_audio->ClearSource(old->streamId);
        m_display->ShowStatePicture(old->playHandle, kSoundPicture, false);
    }
    m_audioPane = -1;
    channel_play_record *r = Find(pane);
    if (!r)
        return false;
    m_display->OpenSound(r->playHandle, r->streamId);
    m_audio->SelectSource(r->streamId);
    m_audioPane = pane;
    m_display->ShowStatePicture(r->playHandle, kSoundPicture, show);
    return true;
}

bool CPlaybackOPCtrlBase::CloseAudio(int pane)
{
    if (pane < 0 || pane != m_audioPane)
        return false;
    // Cleared before the lookup, so the index does not outlive a record that is already gone.
    m_audioPane = -1;
    channel_play_record *r = Find(pane);
    if (!r)
        return false;
    m_display->CloseSound(r->playHandle);
    m_audio->ClearSource(r->streamId);
    m_display->ShowStatePicture(r->playHandle, kSoundPicture, false);
    return true;
}

int CPlaybackOPCtrlBase::GetAudioPane()
{
    return Find(m_audioPane) ? m_audioPane : -1;
}

bool CPlaybackOPCtrlBase::IsAudioPane(int pane)
{
    if (m_audioPane >= 0 && !Find(m_audioPane))
        m_audioPane = -1;
    return pane >= 0 && pane == m_audioPane;
}

// ---- panes ----

void CPlaybackOPCtrlBase::AddChannelRecord(const GUID &channel, int pane, uint32_t start, uint32_t end,
                                           uint32_t typeMask, uint32_t sourceKind, uint32_t resolutionHint)
{
    // Stream and player handles stay 0 until OpenPane. Storing the record destroys an earlier one
    // of the same pane without closing its stream, so that pane must be closed beforehand.
    auto r = std::make_unique<channel_play_record>();
    r->channel = channel;
    r->start = start;
    r->position = start;
    r->end = end;
    r->typeMask = typeMask;
    r->sourceKind = sourceKind;
    r->resolutionHint = resolutionHint;
    (*m_panes)[pane] = std::move(r);
}

bool CPlaybackOPCtrlBase::AttachPane(int pane)
{
    pane = Resolve(pane);
    if (pane < 0)
        return false;
    int speed = 1;
    bool reverse = false;
    uint32_t state = PLAY_STATE_IDLE;
    // Read before OpenPane, because joining resets the group's speed and OpenPane plays the new
    // player.
    if (m_groupHandle != 0) {
        speed = m_display->GetSpeed(m_groupHandle);
        reverse = m_display->IsReverse(m_groupHandle);
        state = m_display->GetPlayState(m_groupHandle);
    }
    channel_play_record *r = Find(pane);
    if (!r || r->streamId != 0)
        return false;
    // The new pane joins at the earliest time the playing panes show.
    bool aligned = false;
    // With playing panes at 500 and 480 the new one opens at 480. The flag, not a zero time, tells
    // that a candidate was found; without one the record keeps its own position.
    uint32_t earliest = 0;
    for (auto &[other, o] : *m_panes)
        if (other != pane && o->streamId != 0 && o->playHandle != 0 && o->state == PANE_STATE_PLAYING &&
            (!aligned || o->position < earliest)) {
            earliest = o->position;
            aligned = true;
        }
    if (aligned)
        r->position = earliest;
    if (!OpenPane(pane, r))
        return false;
    // A refused start does not close the pane: false can therefore come back with the pane open
    // and in the group.
    const bool started = m_hub->StartStream(r->streamId);
    if (reverse)
        m_display->Reverse(r->playHandle);
    AdjustGroupSpeed(r->playHandle, speed);
    if (state == PLAY_STATE_PAUSED)
        m_display->Pause(m_groupHandle);
    return started;
}

void CPlaybackOPCtrlBase::AdjustGroupSpeed(uint32_t newHandle, int speed)
{
    // Steps go to the group while the new member's speed is read: at 1 with a target of 4, two
    // Fast calls bring it through 2 to 4. The limit of 16 ends the loop if the reading never
    // arrives.
    if (!PlaySpeeds::Restorable(speed))
        return;
    // Each step doubles or halves: a dozen steps cover every speed.
    for (int n = 0; n < 16 && m_display->GetSpeed(newHandle) < speed; ++n)
        if (!m_display->Fast(m_groupHandle))
            break;
    for (int n = 0; n < 16 && m_display->GetSpeed(newHandle) > speed; ++n)
        if (!m_display->Slow(m_groupHandle))
            break;
}

bool CPlaybackOPCtrlBase::OpenPane(int pane, channel_play_record *r)
{
    uint32_t id = 0;
    // The whole mask: records of intelligence types carry only high bits.
    if (!m_hub->OpenPlayback(1, &r->channel, &id, r->position, r->end, r->typeMask, r->resolutionHint ? 1 : 0,
                             r->sourceKind, 1) ||
        id == 0)
        return false;
    r->streamId = id;
    r->positionSet = 0;
    r->state = PANE_STATE_PLAYING;
    m_grid->SetPaneValue(pane, id);
    HWND wnd = m_grid->GetPaneWindow(pane);
    // No window gives handle 0, which takes the same way out as a player without a working port.
    const uint32_t handle = wnd ? m_display->CreatePlayer(&r->channel, wnd) : 0;
    // Only a pane that can play joins the group: an unacknowledged stream
    // there would hold every other pane at the group's threshold.
    if (handle == 0 || !m_display->HasWorkingPort(handle)) {
        DropUnplayable(pane, r, handle);
        return false;
    }
    m_hubGroup = m_hub->JoinSyncGroup(id, m_hubGroup);
    m_display->BindStreamId(handle, id);
    m_display->AddDecodedFrameObserver(handle, m_frameObserver);
    m_display->SetStreamId(handle, id);
    m_groupHandle = m_display->JoinSyncGroup(handle, m_groupHandle);
    m_display->SetGroupStreamId(m_groupHandle, m_hubGroup);
    // Stored only after both joins, so a dropped pane's record never holds the handle of a
    // destroyed player.
    r->playHandle = handle;
    m_display->Play(handle);
    return true;
}

void CPlaybackOPCtrlBase::DropUnplayable(int pane, channel_play_record *r, uint32_t handle)
{
    if (handle != 0)
        m_display->DestroyPlayer(handle);
    // The pane has joined neither group yet, so closing its own stream is enough. The record stays
    // with stream 0, which lets AttachPane or Jump try it again.
    m_hub->CloseStream(r->streamId);
    r->streamId = 0;
    r->state = PANE_STATE_NO_DATA;
    m_grid->SetPaneValue(pane, 0);
    m_grid->SetPaneText(pane, Helper::Instance().GetText("IDCS_NO_RECORD_DATA").c_str());
}

void CPlaybackOPCtrlBase::ReleasePane(int pane, channel_play_record *r, bool withSide)
{
    if (r->streamId != 0) {
        // Sound goes first, while the record still has the handle and stream id it is closed with.
        if (pane == m_audioPane) {
            m_display->CloseSound(r->playHandle);
            m_audio->ClearSource(r->streamId);
            m_audioPane = -1;
        }
        m_hub->CloseStream(r->streamId);
        if (r->playHandle != 0) {
            m_display->Stop(r->playHandle);
            m_display->TakeStreamId(r->playHandle);
            m_display->RemoveDecodedFrameObserver(r->playHandle, m_frameObserver);
            m_display->DestroyPlayer(r->playHandle);
        }
        r->playHandle = 0;
        r->streamId = 0;
        r->positionSet = 0;
    }
    // Jump passes false and keeps the side stream and the record list, since it reopens the same
    // pane; ClosePane passes true.
    if (withSide) {
        if (r->sideStreamId != 0)
            m_hub->CloseStream(r->sideStreamId);
        r->sideStreamId = 0;
        r->records.clear();
    }
    m_grid->SetPaneValue(pane, 0);
}

int32_t CPlaybackOPCtrlBase::ClosePane(int pane, bool)
{
    channel_play_record *r = pane < 0 ? nullptr : Find(pane);
    if (!r)
        return 0;
    ReleasePane(pane, r, true);
    // Has an effect only for a sounding pane without a stream; otherwise ReleasePane has already
    // cleared the index.
    CloseAudio(pane);
    // Must be read before the erase, which destroys the record.
    const int32_t node = GetChannelIdByGuid(&r->channel);
    m_panes->erase(pane);
    return node;
}

int32_t CPlaybackOPCtrl_Synch::ClosePane(int pane, bool last)
{
    // The pane leaves first, so the group is released only once it has no panes.
    const int32_t node = CPlaybackOPCtrlBase::ClosePane(pane, last);
    if (last && m_panes->empty())
        ReleaseGroup();
    return node;
}
