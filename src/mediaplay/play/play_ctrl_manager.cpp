/*
 * Owns the play controls by port and connects them to the clock that ticks them. Opening a port
 * registers a control in the map, starting the clock if needed, and then puts it in the tick list
 * or a sync group, which use the control without owning it. Calls for a port look it up and run
 * under the manager's lock, while clock events go straight to the tick list and the groups. Calls
 * that give the clock new work end with WakeTicks. A control must leave the list or group before
 * it is deleted, which fixes the order in UnregisterPlayCtrl and StopAll.
 */
#include "mediaplay/play/play_ctrl_manager.h"

#include "mediaplay/display/video_play_manager.h"
#include "mediaplay/play/play_timers.h"
#include "mediaplay/play/sync_play_ctrl.h"
#include "mediaplay/sound/audio_play.h"
#include "platform/sync.h"

namespace {

// The process's port displays and sound output, reached only when a
// picture is due, so that nothing is set up before one is.
class DisplayOutput : public CVideoPlayOutput {
public:
    bool InputPicture(int nPort, _decoded_picture *picture) override
    {
        return CVideoPlayManager::Instance().InputPicture(nPort, picture);
    }
};

class SoundOutput : public CAudioPlayOutput {
public:
    bool PlayAudio(int nPort, _decoded_picture *picture) override
    {
        return CAudioPlayManager::Instance().PlayAudio(nPort, picture) != FALSE;
    }
};

} // namespace

CPlayCtrlManager::CPlayCtrlManager(CVideoPlayOutput *video, CAudioPlayOutput *audio) : m_video(video), m_audio(audio) {}

CPlayCtrlManager::~CPlayCtrlManager()
{
    // The clock has to stop while this object is still whole, because its events call OnTimer,
    // which uses the tick list and the groups.
    StopAll();
}

CPlayCtrlManager &CPlayCtrlManager::Instance()
{
    // The static is initialised once even when first calls race. The manager and its sound output
    // stay on the heap for good, so no teardown runs at process exit while other threads may still
    // use them.
    static auto *manager = new CPlayCtrlManager(&CVideoPlayManager::Instance(), new SoundOutput);
    return *manager;
}

void CPlayCtrlManager::SetPlayOutputs(CVideoPlayOutput *video, CAudioPlayOutput *audio)
{
    CAutoLock lock(&m_lock);
    m_video = video;
    m_audio = audio;
}

void CPlayCtrlManager::OnTimer(uint32_t, uint32_t interval)
{
    // Both results are stored before they are combined; written directly into the || expression, a
    // true answer from the tick list would skip the groups' tick.
    const bool controls = m_async.Tick(interval);
    const bool groups = m_sync.Tick(interval);
    m_ticksWanted.store(controls || groups, std::memory_order_relaxed);
}

void CPlayCtrlManager::OnQueueRoom()
{
    std::shared_ptr<CWakeSignal> room;
    {
        plat::MutexLock guard(m_roomLock);
        // The copy keeps the signal alive if SetRoomSignal replaces it meanwhile, and lets Notify
        // run without the lock.
        room = m_room;
    }
    if (room)
        room->Notify();
}

void CPlayCtrlManager::SetRoomSignal(std::shared_ptr<CWakeSignal> signal)
{
    plat::MutexLock guard(m_roomLock);
    m_room = std::move(signal);
}

template <class Make>
CPlayCtrlBase *CPlayCtrlManager::RegisterNewPlayCtrl(int nPort, Make make)
{
    CAutoLock lock(&m_lock);
    // The port is tested first, so a duplicate neither starts the clock nor makes a control.
    if (m_ports.count(nPort) || (!Running() && !Start()))
        return nullptr;
    std::unique_ptr<CPlayCtrlBase> control(make(m_video, m_audio));
    PLAY_CHECK(control);
    if (!control)
        return nullptr;
    // Set before the control enters the map, so that it knows its host before any picture can
    // reach it through the port.
    control->SetHost(this);
    CPlayCtrlBase *registered = control.get();
    m_ports[nPort] = std::move(control);
    return registered;
}

bool CPlayCtrlManager::UnregisterPlayCtrl(int nPort)
{
    std::unique_ptr<CPlayCtrlBase> control;
    {
        CAutoLock lock(&m_lock);
        auto it = m_ports.find(nPort);
        if (it == m_ports.end())
            return false;
        // Once out of the map the port is free again and no new call can find the control. The
        // local pointer keeps it alive until it has left the tick list or its group below, and
        // deletes it on return.
        control = std::move(it->second);
        m_ports.erase(it);
    }
    if (!m_async.RemovePlayCtrl(control.get()))
        m_sync.RemovePlayCtrl(control.get());
    return true;
}

bool CPlayCtrlManager::OpenPlayCtrl(int nPort, int mode)
{
    CPlayCtrlBase *control = RegisterNewPlayCtrl(nPort, [&](CVideoPlayOutput *video, CAudioPlayOutput *audio) {
        return CAsyncPlayManager::CreatePlayCtrl(mode, video, audio, nPort);
    });
    if (!control)
        return false;
    m_async.AddPlayCtrl(control);
    // Comes after the control is on the list: an earlier wake could find nothing to tick.
    WakeTicks();
    return true;
}

bool CPlayCtrlManager::CreateSyncPlayCtrl(int nPort, int mode, int nSyncId)
{
    PLAY_CHECK(mode == STREAM_MODE_FILE);
    // Refused before registration, so a wrong mode leaves the port free and the clock as it was.
    if (mode != STREAM_MODE_FILE)
        return false;
    CPlayCtrlBase *control = RegisterNewPlayCtrl(nPort, [&](CVideoPlayOutput *video, CAudioPlayOutput *audio) {
        return new CSyncPlayCtrl(video, audio, nPort);
    });
    if (!control)
        return false;
    m_sync.JoinSyncPlay(nSyncId, control);
    WakeTicks();
    return true;
}

bool CPlayCtrlManager::CreateSyncPlay(int nSyncId, int kind)
{
    return m_sync.CreateSyncPlay(nSyncId, kind);
}

bool CPlayCtrlManager::DestroySyncPlay(int nSyncId)
{
    // Under the manager's lock no member is inside its first-picture or
    // step callback, which reach the group.
    CAutoLock lock(&m_lock);
    return m_sync.DestroySyncPlay(nSyncId);
}

template <class Op>
bool CPlayCtrlManager::WithControl(int nPort, Op op)
{
    // Held for the whole of op, which keeps the control alive: UnregisterPlayCtrl needs the same
    // lock to take it out of the map. A false from op looks the same as a missing control, so
    // callers that must tell them apart need a flag, as in PortOrGroup.
    CAutoLock lock(&m_lock);
    auto it = m_ports.find(nPort);
    if (it == m_ports.end())
        return false;
    return op(*it->second);
}

bool CPlayCtrlManager::InputPicture(int nPort, _decoded_picture *picture)
{
    // A refused picture changes nothing for the clock, so only an accepted one wakes it.
    if (!WithControl(nPort, [&](CPlayCtrlBase &c) { return c.InputPicture(picture); }))
        return false;
    WakeTicks();
    return true;
}

bool CPlayCtrlManager::WantsPictureData(int nPort)
{
    return WithControl(nPort, [](CPlayCtrlBase &c) { return c.WantsPictureData(); });
}

void CPlayCtrlManager::DeliverPicture(int nPort, _decoded_picture *picture)
{
    // The operation answers true whatever happens to the picture, so false can only mean that the
    // port has no control. The reference is then released here, and otherwise by the control,
    // never twice.
    if (!WithControl(nPort, [&](CPlayCtrlBase &c) {
            c.DeliverPicture(picture);
            return true;
        }))
        ReleasePicture(picture);
}

void CPlayCtrlManager::ClearPictures(int nPort)
{
    WithControl(nPort, [](CPlayCtrlBase &c) {
        c.ClearPictures();
        return true;
    });
}

void CPlayCtrlManager::NotifyBufferFull(int nPort)
{
    WithControl(nPort, [](CPlayCtrlBase &c) {
        c.NotifyBufferFull();
        return true;
    });
}

template <class PortOp, class GroupOp>
bool CPlayCtrlManager::PortOrGroup(int id, PortOp portOp, GroupOp groupOp)
{
    // Due events run at the old state first. If the clock is behind when a speed step comes, the
    // time that has already passed is still counted at the old speed.
    CatchUp();
    bool port = false;
    bool done = WithControl(id, [&](CPlayCtrlBase &c) {
        // Tells a port whose control answered false from an id that is no port. Pausing a
        // sound-only port fails, for example, and must not go on to pause a group that has the
        // same number.
        port = true;
        return portOp(c);
    });
    // The manager's lock is released before the group map's is taken. The
    // group map waits for its members' deliveries itself; a port's control
    // ticks under the tick list's lock, with no lock of the player held
    // here, so the pictures a tick took before the change are out once the
    // caller goes on.
    if (!port)
        done = groupOp(m_sync);
    else
        m_async.AwaitTick();
    // Wakes the clock whatever the result: an operation such as a resume can make a control need
    // ticks again that had needed none while paused.
    WakeTicks();
    return done;
}

bool CPlayCtrlManager::Pause(int id)
{
    return PortOrGroup(
        id, [](CPlayCtrlBase &c) { return c.Pause(); }, [&](CSyncPlayManager &g) { return g.Pause(id); });
}

bool CPlayCtrlManager::Fast(int id)
{
    return PortOrGroup(
        id, [](CPlayCtrlBase &c) { return c.Fast(); }, [&](CSyncPlayManager &g) { return g.Fast(id); });
}

bool CPlayCtrlManager::Slow(int id)
{
    return PortOrGroup(
        id, [](CPlayCtrlBase &c) { return c.Slow(); }, [&](CSyncPlayManager &g) { return g.Slow(id); });
}

bool CPlayCtrlManager::ReversePlay(int id)
{
    return PortOrGroup(
        id, [](CPlayCtrlBase &c) { return c.ReversePlay(); }, [&](CSyncPlayManager &g) { return g.ReversePlay(id); });
}

bool CPlayCtrlManager::OneByOneForward(int id)
{
    return PortOrGroup(
        id, [](CPlayCtrlBase &c) { return c.OneByOneForward(); },
        [&](CSyncPlayManager &g) { return g.OneByOneForward(id); });
}

bool CPlayCtrlManager::AdjustDISFrameNum(int nPort, int n)
{
    // Acts on ports only: an id that names a group gives false, and the call neither catches up
    // with the clock nor waits for a tick.
    return WithControl(nPort, [&](CPlayCtrlBase &c) { return c.AdjustDISFrameNum(n); });
}

bool CPlayCtrlManager::SetDisplayCallback(int nPort, DisplayCBFun fn, void *user)
{
    return WithControl(nPort, [&](CPlayCtrlBase &c) {
        c.SetDisplayCallback(fn, user);
        return true;
    });
}

bool CPlayCtrlManager::SetFileEndCallback(int nPort, FileEndCBFun fn, void *user)
{
    return WithControl(nPort, [&](CPlayCtrlBase &c) {
        c.SetFileEndCallback(fn, user);
        return true;
    });
}

bool CPlayCtrlManager::SetWaterMarkCallback(int nPort, DisplayWaterMarkCBFun fn, void *user)
{
    return WithControl(nPort, [&](CPlayCtrlBase &c) {
        c.SetWaterMarkCallback(fn, user);
        return true;
    });
}

bool CPlayCtrlManager::HasControl(int nPort)
{
    return WithControl(nPort, [](CPlayCtrlBase &) { return true; });
}

void CPlayCtrlManager::StopAll()
{
    // The tick list and the groups are emptied first, so that no event reaches a control through
    // them later. The clock is then stopped, and only after that are the controls deleted.
    m_async.Clear();
    {
        // As DestroySyncPlay: no member is inside a callback to its group.
        CAutoLock lock(&m_lock);
        m_sync.Clear();
    }
    CAutoLock lock(&m_lock);
    Stop();
    // Deleting a control releases its queued pictures and may call OnQueueRoom, which takes only
    // the room lock and so can run under the manager's lock. A later registration finds the clock
    // stopped and starts it again.
    m_ports.clear();
}
