/*
 * Keeps a map from numeric handles to players and turns a call by handle into a call on the player
 * found there. Most operations go through WithPlayer, which takes m_lock, looks the handle up,
 * swaps it for the group's handle where asked, and runs a small lambda on the player. Joining a
 * group writes the group handle into the member's record and gives the member a pointer to the
 * group player, so members have to be closed before their group. Destruction takes the records out
 * under m_lock and closes the players after letting it go. Removing a picture observer goes
 * through a second map with its own lock.
 */
#include "streamctrl/players/app_play_and_display_stream_ctrl.h"

#include "common/share_manager.h"
#include "platform/sync.h"
#include "streamctrl/players/stream_ctrl_factory.h"

#include <vector>

namespace {

const char kAppPlayAndDisplayStreamCtrlSource[] = "StreamDisplayManager\\AppPlayAndDisplayStreamCtrl";

} // namespace

CAppPlayAndDisplayStreamCtrl::~CAppPlayAndDisplayStreamCtrl()
{
    // Groups first, each with its members; then the lone players.
    std::vector<uint32_t> groups, rest;
    {
        // DestroyPlayer erases records, a group's members included, which would upset the
        // iterators of this loop. So only handles are gathered here, and the players are closed
        // once the lock is let go.
        CAutoLock guard(&m_lock);
        for (const auto &r : m_records) {
            bool isGroup = false;
            // A record counts as a group when some record names it as its group. With 888
            // (groupHandle 889) and 889 (groupHandle -1), 889 goes to groups and 888 to rest; a
            // group without members lands in rest too.
            for (const auto &other : m_records)
                isGroup = isGroup || other.second.groupHandle == int32_t(r.first);
            (isGroup ? groups : rest).push_back(r.first);
        }
    }
    for (uint32_t handle : groups)
        DestroyPlayer(handle);
    // Members that went with their group are no longer in the map, so DestroyPlayer returns at
    // once for them.
    for (uint32_t handle : rest)
        DestroyPlayer(handle);
}

CAppPlayAndDisplayStreamCtrl *CAppPlayAndDisplayStreamCtrl::Instance()
{
    return CSingleton<CAppPlayAndDisplayStreamCtrl>::Instance();
}

void CAppPlayAndDisplayStreamCtrl::ReleaseInstance()
{
    CSingleton<CAppPlayAndDisplayStreamCtrl>::DestroyInstance();
}

void CAppPlayAndDisplayStreamCtrl::SetFactory(CStreamCtrlAbstractFactroy *factory)
{
    CAutoLock guard(&m_lock);
    m_factory = factory;
}

void CAppPlayAndDisplayStreamCtrl::SetOsdFlag(uint8_t osd)
{
    CAutoLock guard(&m_lock);
    m_osd = osd;
}

// ---- records ----

play_record *CAppPlayAndDisplayStreamCtrl::FindRecord(uint32_t handle)
{
    // The pointer holds while this record stays in the map: adding other records does not move a
    // std::map node, but erasing this one ends it.
    auto it = m_records.find(handle);
    return it == m_records.end() ? nullptr : &it->second;
}

// Null has two causes: the handle is unknown, or it names a group record whose player has not been
// made yet.
CSinglePlay *CAppPlayAndDisplayStreamCtrl::FindPlayer(uint32_t handle)
{
    play_record *record = FindRecord(handle);
    return record ? record->player : nullptr;
}

// Follows the link once, not up a chain. With 888 in group 889, both 888 and 889 give 889; a lone
// player gives its own handle.
uint32_t CAppPlayAndDisplayStreamCtrl::Resolve(uint32_t handle)
{
    play_record *record = FindRecord(handle);
    if (!record)
        return 0;
    return record->groupHandle > 0 ? uint32_t(record->groupHandle) : handle;
}

// Scans the whole map, since a group record keeps no list of its members. A lone player's handle
// gives 0.
size_t CAppPlayAndDisplayStreamCtrl::MemberCount(uint32_t groupHandle)
{
    size_t n = 0;
    for (const auto &r : m_records)
        n += r.second.groupHandle == int32_t(groupHandle) ? 1 : 0;
    return n;
}

// R is deduced from fallback alone, so callers pass 0u or play_state(...) where a plain literal
// would give another type, and the lambda's result is converted to it. fn runs with m_lock held
// and must not wait for a thread that needs that lock.
template <class R, class Fn> R CAppPlayAndDisplayStreamCtrl::WithPlayer(uint32_t handle, bool resolve, R fallback, Fn fn)
{
    CAutoLock guard(&m_lock);
    CSinglePlay *player = FindPlayer(resolve ? Resolve(handle) : handle);
    if (!player)
        return fallback;
    return fn(player);
}

// The copy carries the raw player pointer and does not keep the player alive: it is usable only
// until DestroyPlayer takes the handle.
bool CAppPlayAndDisplayStreamCtrl::GetRecord(uint32_t handle, play_record *out)
{
    CAutoLock guard(&m_lock);
    play_record *record = FindRecord(handle);
    if (!record || !out)
        return false;
    *out = *record;
    return true;
}

// ---- making and destroying ----

uint32_t CAppPlayAndDisplayStreamCtrl::CreatePlayer(const GUID *channel, HWND wnd)
{
    CAutoLock guard(&m_lock);
    // Without a factory the call ends with 0 before a handle is drawn from the counter.
    CSinglePlay *player = m_factory ? m_factory->CreatePlaybackPlay(channel) : nullptr;
    if (!player)
        return 0;
    m_factory->RecordKind(player, STREAM_CTRL_KIND_PLAYBACK);
    // Drawn before Open, because Open gives the player the handle under which it raises its
    // events.
    const uint32_t handle = m_nextHandle++;
    // A player whose port could not be made stays registered (see
    // HasWorkingPort); its operations then reach no port.
    player->Open(wnd, handle, this, m_osd);
    play_record record;
    record.player = player;
    record.channel = channel ? *channel : GUID_NULL;
    m_records[handle] = record;
    // The player is now in both maps: m_records serves the operations, m_observed only the removal
    // of observers.
    Observe(handle, player);
    return handle;
}

uint32_t CAppPlayAndDisplayStreamCtrl::JoinSyncGroup(uint32_t playHandle, uint32_t groupHandle)
{
    CAutoLock guard(&m_lock);
    // A new group starts as a record without a player. The group player needs a channel, which
    // only a member can supply, so it is made at the first join; a call with both handles 0 just
    // reserves the group.
    if (groupHandle == 0) {
        groupHandle = m_nextHandle++;
        m_records[groupHandle] = play_record();
    }
    if (playHandle == 0)
        return groupHandle;
    play_record *group = FindRecord(groupHandle);
    play_record *member = FindRecord(playHandle);
    // An unknown member is not answered as a failure: the group handle comes back and nothing is
    // joined.
    if (!group || !member || !member->player)
        return groupHandle;
    if (!group->player) {
        // The first member's channel decides how the group player is made; later members use that
        // same player.
        CSinglePlay *made = m_factory ? m_factory->CreateSyncPlay(&member->channel) : nullptr;
        if (!made)
            return 0;
        m_factory->RecordKind(made, STREAM_CTRL_KIND_SYNC);
        // The group's own handle is 0: it raises nothing under a handle.
        made->Open(nullptr, 0, this, m_osd);
        group->player = made;
        Observe(groupHandle, made);
    }
    // The join is kept in two places: the record's link serves Resolve and MemberCount, the
    // pointer serves the player itself. A playback player calls AddMember on it only when it is
    // played, so its port is not in the group yet.
    member->groupHandle = int32_t(groupHandle);
    member->player->SetSyncCtrl(group->player);
    return groupHandle;
}

// Works in three steps. The records leave the map under m_lock, so that later calls no longer find
// the players; the players leave the observer registry, with a wait for removals under way; then
// they are closed and released. Given a member's handle, it takes only that member and leaves the
// group in place.
void CAppPlayAndDisplayStreamCtrl::DestroyPlayer(uint32_t handle)
{
    std::map<uint32_t, CSinglePlay *> members;
    CSinglePlay *own = nullptr;
    CStreamCtrlAbstractFactroy *factory;
    {
        CAutoLock guard(&m_lock);
        auto it = m_records.find(handle);
        // A second call for the same handle ends here, so destroying twice does no harm.
        if (it == m_records.end())
            return;
        own = it->second.player;
        m_records.erase(it);
        for (it = m_records.begin(); it != m_records.end();) {
            if (it->second.groupHandle == int32_t(handle)) {
                members[it->first] = it->second.player;
                it = m_records.erase(it);
            } else {
                ++it;
            }
        }
        // Copied while the lock is held, since SetFactory may change m_factory before the players
        // are released below.
        factory = m_factory;
    }
    std::map<uint32_t, CSinglePlay *> all = members;
    all[handle] = own;
    Unobserve(all);
    // Members go before the group player, because a playback player's Close calls RemoveMember on
    // it.
    for (const auto &member : members)
        Discard(member.second, factory);
    // Null when the record was a group that never got its player; Discard skips it.
    Discard(own, factory);
}

// Close comes first, as it needs the object alive. With a null factory the player is closed but
// not released.
void CAppPlayAndDisplayStreamCtrl::Discard(CSinglePlay *player, CStreamCtrlAbstractFactroy *factory)
{
    if (!player)
        return;
    player->Close();
    // An object the factory does not know is left alone.
    if (factory)
        factory->Release(player);
}

// ---- the registry of RemoveDecodedFrameObserver ----

void CAppPlayAndDisplayStreamCtrl::Observe(uint32_t handle, CSinglePlay *player)
{
    plat::MutexLock guard(m_observedLock);
    m_observed[handle] = player;
}

// Erasing comes before waiting. Once a handle is out of m_observed no new removal can start
// through it, so only those already counted are waited for; in the reverse order another could
// begin in between.
void CAppPlayAndDisplayStreamCtrl::Unobserve(const std::map<uint32_t, CSinglePlay *> &players)
{
    {
        plat::MutexLock guard(m_observedLock);
        for (const auto &p : players)
            m_observed.erase(p.first);
    }
    // A removal in flight ends without any lock of ours: the wait is short.
    for (const auto &p : players)
        m_removals.WaitFor(p.second);
}

void CAppPlayAndDisplayStreamCtrl::RemoveDecodedFrameObserver(uint32_t handle, CDecodedFrameObserver *observer)
{
    CSinglePlay *player;
    {
        plat::MutexLock guard(m_observedLock);
        auto it = m_observed.find(handle);
        if (it == m_observed.end())
            return;
        player = it->second;
        // Counted before m_observedLock is let go. Otherwise Unobserve could erase the handle, see
        // nothing in flight and let the player be closed between this lookup and RemoveObserver.
        m_removals.Enter(player);
    }
    CCallsInFlight::Scope inFlight(&m_removals, player);
    // The observer may be removing itself from inside its own notification.
    player->RemoveObserver(observer);
}

// ---- play commands ----

bool CAppPlayAndDisplayStreamCtrl::Play(uint32_t handle)
{
    CAutoLock guard(&m_lock);
    play_record *record = FindRecord(handle);
    if (!record || !record->player)
        return false;
    // The member is started before its group: a playback player adds its port to the group in its
    // own Play, so the port is there when the group is started or resumed.
    record->player->Control(PLAY_CMD_PLAY, 0, 0);
    if (record->groupHandle > 0) {
        const uint32_t group = uint32_t(record->groupHandle);
        // With a paused group the newcomer goes to playing, then to paused, and PlayOrResume
        // toggles it back with the others. With a playing group PlayOrResume changes nothing and
        // the newcomer simply plays.
        CSinglePlay *groupPlayer = FindPlayer(group);
        // The group's PAUSE then resumes the newcomer with the others.
        if (groupPlayer && groupPlayer->State() == PLAY_STATE_PAUSED)
            record->player->Control(PLAY_CMD_PAUSE, 0, 0);
        PlayOrResume(group);
    }
    return true;
}

// PLAY_CMD_PAUSE is a toggle, so it is sent only to a paused player here. In another state, such
// as playing or stopped, no command goes out and the answer is still true: it says that the player
// was found, not that something changed.
bool CAppPlayAndDisplayStreamCtrl::PlayOrResume(uint32_t handle)
{
    return WithPlayer(handle, true, false, [](CSinglePlay *p) {
        const play_state state = p->State();
        if (state == PLAY_STATE_PAUSED)
            p->Control(PLAY_CMD_PAUSE, 0, 0);
        else if (state == PLAY_STATE_IDLE)
            p->Control(PLAY_CMD_PLAY, 0, 0);
        return true;
    });
}

// The state test keeps a second Pause from resuming the player, since the command toggles.
bool CAppPlayAndDisplayStreamCtrl::Pause(uint32_t handle)
{
    return WithPlayer(handle, true, false, [](CSinglePlay *p) {
        if (p->State() == PLAY_STATE_PLAYING)
            p->Control(PLAY_CMD_PAUSE, 0, 0);
        return true;
    });
}

// Goes to the handle's own player, so one member can be stopped by itself; the group handle
// addresses the group player.
bool CAppPlayAndDisplayStreamCtrl::Stop(uint32_t handle)
{
    return WithPlayer(handle, false, false, [](CSinglePlay *p) { return p->Control(PLAY_CMD_STOP, 0, 0); });
}

// A member's handle changes the speed of its whole group. The answer is the player's, and a
// playback player answers true even when the step was refused at the end of its speed range.
bool CAppPlayAndDisplayStreamCtrl::Fast(uint32_t handle)
{
    return WithPlayer(handle, true, false, [](CSinglePlay *p) { return p->Control(PLAY_CMD_FAST, 0, 0); });
}

bool CAppPlayAndDisplayStreamCtrl::Slow(uint32_t handle)
{
    return WithPlayer(handle, true, false, [](CSinglePlay *p) { return p->Control(PLAY_CMD_SLOW, 0, 0); });
}

// Does not use WithPlayer, because the resolved handle is needed for the member count as well,
// under the same lock.
bool CAppPlayAndDisplayStreamCtrl::CheckKeyFrame(uint32_t handle)
{
    CAutoLock guard(&m_lock);
    const uint32_t resolved = Resolve(handle);
    CSinglePlay *player = FindPlayer(resolved);
    if (!player)
        return false;
    // The same count the group hands on with FAST and SLOW, so that the check
    // keeps the mode those chose; a lone player counts as one.
    const size_t members = MemberCount(resolved);
    // A group of three sends 3; for a lone player MemberCount gives 0, and 1 is sent.
    player->Control(PLAY_CMD_CHECK_KEYFRAME, int(members ? members : 1), 0);
    return true;
}

bool CAppPlayAndDisplayStreamCtrl::StepForward(uint32_t handle)
{
    return Control(handle, PLAY_CMD_STEP_FORWARD, 0);
}

bool CAppPlayAndDisplayStreamCtrl::StepBackward(uint32_t handle)
{
    return Control(handle, PLAY_CMD_STEP_BACKWARD, 0);
}

bool CAppPlayAndDisplayStreamCtrl::Reverse(uint32_t handle)
{
    return Control(handle, PLAY_CMD_REVERSE, 0);
}

// value becomes the command's first argument; the second is 0.
bool CAppPlayAndDisplayStreamCtrl::Control(uint32_t handle, int cmd, int value)
{
    return WithPlayer(handle, false, false, [&](CSinglePlay *p) { return p->Control(cmd, value, 0); });
}

bool CAppPlayAndDisplayStreamCtrl::IsReverse(uint32_t handle)
{
    return WithPlayer(handle, false, false, [](CSinglePlay *p) { return p->IsReverse(); });
}

// 0 is a valid port, so the test is for >= 0; a closed playback player reports -1.
bool CAppPlayAndDisplayStreamCtrl::HasWorkingPort(uint32_t handle)
{
    return WithPlayer(handle, false, false, [](CSinglePlay *p) { return p->Port() >= 0; });
}

// ---- streams, observers, sound ----

void CAppPlayAndDisplayStreamCtrl::Refresh(uint32_t handle)
{
    // The answer is dropped, here and in the other void operations, so an unknown handle passes
    // silently.
    WithPlayer(handle, false, false, [](CSinglePlay *p) { return p->Refresh(); });
}

void CAppPlayAndDisplayStreamCtrl::SetStreamId(uint32_t handle, uint32_t streamId)
{
    WithPlayer(handle, false, false, [&](CSinglePlay *p) { return p->SetStreamId(streamId); });
}

void CAppPlayAndDisplayStreamCtrl::SetGroupStreamId(uint32_t handle, uint32_t streamId)
{
    WithPlayer(handle, false, false, [&](CSinglePlay *p) { return p->SetGroupStreamId(streamId); });
}

void CAppPlayAndDisplayStreamCtrl::BindStreamId(uint32_t handle, uint32_t streamId)
{
    // Only the record is written and the player is not told; SetStreamId is the call that reaches
    // the player. A group record without a player can be bound too.
    CAutoLock guard(&m_lock);
    play_record *record = FindRecord(handle);
    if (!record) {
        CShareManager::ReportAssert(kAppPlayAndDisplayStreamCtrlSource, "ASSERT", ReportId(219));
        return;
    }
    record->streamId = streamId;
}

uint32_t CAppPlayAndDisplayStreamCtrl::TakeStreamId(uint32_t handle)
{
    // 0u makes the result unsigned, and 0 is the id that stands for no stream.
    return WithPlayer(handle, false, 0u, [](CSinglePlay *p) { return p->TakeStreamId(); });
}

void CAppPlayAndDisplayStreamCtrl::AddDecodedFrameObserver(uint32_t handle, CDecodedFrameObserver *observer)
{
    // On a paused playback player this publishes the shown picture at once, so observers can be
    // notified on the calling thread while m_lock is held.
    WithPlayer(handle, false, false, [&](CSinglePlay *p) { return p->AddDecodedFrameObserver(observer); });
}

void CAppPlayAndDisplayStreamCtrl::OpenSound(uint32_t handle, uint32_t streamId)
{
    WithPlayer(handle, false, false, [&](CSinglePlay *p) { return p->OpenSound(streamId); });
}

void CAppPlayAndDisplayStreamCtrl::CloseSound(uint32_t handle)
{
    // CloseSound returns nothing; the lambda answers true only to give WithPlayer a bool.
    WithPlayer(handle, false, false, [](CSinglePlay *p) {
        p->CloseSound();
        return true;
    });
}

// ---- display ----

void CAppPlayAndDisplayStreamCtrl::ShowStatePicture(uint32_t handle, int pictureId, bool show)
{
    WithPlayer(handle, false, false, [&](CSinglePlay *p) { return p->ShowStatePicture(pictureId, show); });
}

void CAppPlayAndDisplayStreamCtrl::ShowBottomLeftText(uint32_t handle, const char *text)
{
    WithPlayer(handle, false, false, [&](CSinglePlay *p) { return p->ShowBottomLeftText(text, 0); });
}

void CAppPlayAndDisplayStreamCtrl::ShowMiddleText(uint32_t handle, const char *text)
{
    WithPlayer(handle, false, false, [&](CSinglePlay *p) { return p->ShowMiddleText(text); });
}

bool CAppPlayAndDisplayStreamCtrl::AddRenderWnd(uint32_t handle, HWND wnd)
{
    return WithPlayer(handle, false, false, [&](CSinglePlay *p) { return p->AddRenderWnd(wnd); });
}

bool CAppPlayAndDisplayStreamCtrl::RemoveRenderWnd(uint32_t handle, HWND wnd)
{
    return WithPlayer(handle, false, false, [&](CSinglePlay *p) { return p->RemoveRenderWnd(wnd); });
}

int CAppPlayAndDisplayStreamCtrl::GetSpeed(uint32_t handle)
{
    // An unknown handle reads as speed 1, the value a playback player has after Play.
    return WithPlayer(handle, false, 1, [](CSinglePlay *p) { return p->Speed(); });
}

play_state CAppPlayAndDisplayStreamCtrl::GetPlayState(uint32_t handle)
{
    // The cast fixes R as play_state. An unknown handle cannot be told from an idle player here.
    return WithPlayer(handle, false, play_state(PLAY_STATE_IDLE), [](CSinglePlay *p) { return p->State(); });
}

int CAppPlayAndDisplayStreamCtrl::GetZoom(uint32_t handle)
{
    return WithPlayer(handle, false, 1, [](CSinglePlay *p) { return p->Zoom(); });
}

bool CAppPlayAndDisplayStreamCtrl::ZoomIn(uint32_t handle)
{
    return WithPlayer(handle, false, false, [](CSinglePlay *p) { return p->ZoomIn(nullptr); });
}

bool CAppPlayAndDisplayStreamCtrl::ZoomOut(uint32_t handle)
{
    return WithPlayer(handle, false, false, [](CSinglePlay *p) { return p->ZoomOut(nullptr); });
}

bool CAppPlayAndDisplayStreamCtrl::ZoomAt(uint32_t handle, float dx, float dy)
{
    return WithPlayer(handle, false, false, [&](CSinglePlay *p) { return p->ZoomAt(nullptr, dx, dy); });
}

bool CAppPlayAndDisplayStreamCtrl::ZoomReset(uint32_t handle)
{
    return WithPlayer(handle, false, false, [](CSinglePlay *p) { return p->ZoomReset(); });
}

bool CAppPlayAndDisplayStreamCtrl::Resize(uint32_t handle, int width, int height)
{
    return WithPlayer(handle, false, false, [&](CSinglePlay *p) { return p->Resize(width, height); });
}
