// The play-control manager: the clock, one play control per port, the tick
// list of the controls the clock drives itself and the map of sync groups.
//
// Locks, outer first: the manager's lock, then a control's queue lock; the
// tick list's lock, then a control's queue lock; the group map's lock, then
// a group's lock, then a member's queue lock. The manager's lock may be held
// when the group map's lock is taken (destroying a group), never the other
// way round, and the clock takes neither the manager's lock nor waits for it.
//
// The input queues call InputPicture, DeliverPicture, ClearPictures and
// NotifyBufferFull with their own lock held, so it comes before the
// manager's. Tests derive fakes from these four.
#pragma once

#include "common/critical_section.h"
#include "mediaplay/decode/decoded_picture.h"
#include "mediaplay/play/async_play_manager.h"
#include "mediaplay/play/play_ctrl_base.h"
#include "mediaplay/play/precision_clock.h"
#include "mediaplay/play/sync_play_manager.h"
#include "mediaplay/play/wake_signal.h"
#include "platform/sync.h"

#include <atomic>
#include <mutex>

#include <map>
#include <memory>

class CPlayCtrlManager : public CPrecisionClock, public CPlayCtrlHost {
public:
    // Controls made later hand their pictures to these outputs; either may
    // be null, and SetPlayOutputs replaces them for controls made after it.
    explicit CPlayCtrlManager(CVideoPlayOutput *video = nullptr, CAudioPlayOutput *audio = nullptr);
    ~CPlayCtrlManager() override;

    // The one manager of the process; never destroyed.
    static CPlayCtrlManager &Instance();

    void SetPlayOutputs(CVideoPlayOutput *video, CAudioPlayOutput *audio);

    // One clock event: the tick list's controls, then the groups.
    void OnTimer(uint32_t timerId, uint32_t interval) override;
    // Whether the last event found a control or group that needs the next.
    bool WantsTicks() override { return m_ticksWanted.load(std::memory_order_relaxed); }
    // A control's queue takes pictures again: the room signal is notified.
    void OnQueueRoom() override;
    // Notified whenever a control's queue takes pictures again after it
    // refused one (the decode threads wait on it); null: none.
    void SetRoomSignal(std::shared_ptr<CWakeSignal> signal);

    // Takes the control out of the tick list or its group and deletes it.
    bool UnregisterPlayCtrl(int nPort);
    // A control of the open mode, registered and ticked by the clock.
    bool OpenPlayCtrl(int nPort, int mode);
    // A member control of the group (file mode only), registered and joined;
    // true even when the group does not exist (nothing ticks it then).
    bool CreateSyncPlayCtrl(int nPort, int mode, int nSyncId);
    bool CreateSyncPlay(int nSyncId, int kind);
    bool DestroySyncPlay(int nSyncId);

    // Offers a picture to the port's control. True: accepted, and the
    // control took a reference of its own; false: refused (its queue is
    // full) or the port has no control.
    virtual bool InputPicture(int nPort, _decoded_picture *picture);
    // Whether the port's control hands its pictures' data to a display
    // callback, so that a decoder had better pack them at once.
    virtual bool WantsPictureData(int nPort);
    // Shows or reports the picture at once through the port's control
    // (CPlayCtrlBase::DeliverPicture), bypassing its queue. Consumes one
    // reference; a port without a control drops the picture.
    virtual void DeliverPicture(int nPort, _decoded_picture *picture);
    // Releases every picture queued in the port's control.
    virtual void ClearPictures(int nPort);
    // Tells the port's control (CPlayCtrlBase::NotifyBufferFull) that a
    // realtime port's input overflowed.
    virtual void NotifyBufferFull(int nPort);

    // Each acts on the port's control when id is a port with one, else on
    // the group with that id; false when it is neither. The events due
    // before the call run first (CatchUp), so that a change applies from the
    // moment it is made, however late the clock thread runs; and the call
    // returns once the pictures the clock took before the change have been
    // delivered, so that none reaches the screen, the sound or a callback
    // after it (a paused port shows nothing more). Called from a callback on
    // the clock thread, neither waits.
    bool Pause(int id);
    bool Fast(int id);
    bool Slow(int id);
    bool OneByOneForward(int id);
    bool ReversePlay(int id);
    bool AdjustDISFrameNum(int nPort, int n);

    // False without a control for the port.
    bool SetDisplayCallback(int nPort, DisplayCBFun fn, void *user);
    bool SetFileEndCallback(int nPort, FileEndCBFun fn, void *user);
    bool SetWaterMarkCallback(int nPort, DisplayWaterMarkCBFun fn, void *user);

    // Teardown: empties the tick list, deletes the groups, stops the clock
    // and deletes every control.
    void StopAll();

    bool HasControl(int nPort);
    CSyncPlayManager &SyncPlays() { return m_sync; }

private:
    // Maps a control made by make(video, audio) to the port, starting the
    // clock when it is not running. The control is made only once the port
    // is known to be free and the clock runs, so a control that cannot be
    // registered is never made (nor deleted through its base). The
    // registered control, or null.
    template <class Make>
    CPlayCtrlBase *RegisterNewPlayCtrl(int nPort, Make make);
    // Runs op on the port's control under the manager's lock; false without one.
    template <class Op>
    bool WithControl(int nPort, Op op);
    // Runs portOp on the port's control, or groupOp on the group map when
    // id is no port with a control.
    template <class PortOp, class GroupOp>
    bool PortOrGroup(int id, PortOp portOp, GroupOp groupOp);

    std::atomic<bool> m_ticksWanted{true};
    plat::Mutex m_roomLock; // a leaf; guards m_room
    std::shared_ptr<CWakeSignal> m_room;
    CCriticalSection m_lock; // guards the outputs and m_ports
    CVideoPlayOutput *m_video GUARDED_BY(m_lock);
    CAudioPlayOutput *m_audio GUARDED_BY(m_lock);
    std::map<int, std::unique_ptr<CPlayCtrlBase>> m_ports GUARDED_BY(m_lock);
    CAsyncPlayManager m_async;
    CSyncPlayManager m_sync;
};
