// The play control of one port: it queues the port's decoded pictures and
// delivers each one when its time has come, by its kind, to the display,
// the sound and the caller's callbacks.
#pragma once

#include "common/calls_in_flight.h"
#include "common/critical_section.h"
#include "mediaplay/decode/decoded_picture.h"
#include "mediaplay/media_info.h"
#include "mediaplay/play/play_outputs.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

// The pictures a queue holds at most (file and sync controls; audio below).
constexpr int32_t kPlayQueueLimit = 6;

// What a control tells the manager that registered it.
class CPlayCtrlHost {
public:
    virtual ~CPlayCtrlHost() = default;
    // The queue takes pictures again after it refused one (any thread, no
    // lock of the control held).
    virtual void OnQueueRoom() = 0;
};

class CPlayCtrlBase;

// A picture that fell due and the control that hands it out: the clock
// collects them under its locks and delivers them after releasing them.
struct due_picture {
    CPlayCtrlBase *control;
    _decoded_picture *picture; // one reference, consumed by the delivery
};
typedef std::vector<due_picture> due_pictures;

class CPlayCtrlBase {
public:
    CPlayCtrlBase(CVideoPlayOutput *video, CAudioPlayOutput *audio, int nPort);
    // Releases every queued picture.
    virtual ~CPlayCtrlBase();

    // Delivers what falls due in this tick of tick microseconds (the clock
    // thread).
    virtual void ProcessTick(uint32_t tick) = 0;
    // True when the control took the picture (with a reference of its own),
    // false when it refused it.
    virtual bool InputPicture(_decoded_picture *picture) = 0;
    // The operations below answer false after a check unless the control
    // supports them.
    virtual bool Pause();
    virtual bool Fast();
    virtual bool Slow();
    virtual bool OneByOneForward();
    virtual bool ReversePlay();
    virtual bool AdjustDISFrameNum(int n);
    virtual void NotifyBufferFull();
    // Whether the clock's next ticks can change anything here: false when
    // they would deliver nothing and move no time until a new picture or
    // operation comes. Under the queue lock.
    virtual bool NeedsTicks() REQUIRES(m_queueLock);
    // NeedsTicks under the queue lock.
    bool NeedsTicksNow();

    // Hands the picture out by its kind and consumes one reference. No lock
    // of the control is held while the outputs and callbacks run.
    void DeliverPicture(_decoded_picture *picture) EXCLUDES(m_queueLock, m_callbackLock);
    // Releases every queued picture.
    void ClearPictures();

    // Once a setter has returned, the callback it replaced is not running on
    // another thread (a call of the setter's own thread goes on).
    void SetDisplayCallback(DisplayCBFun fn, void *user) EXCLUDES(m_callbackLock);
    void SetFileEndCallback(FileEndCBFun fn, void *user) EXCLUDES(m_callbackLock);
    void SetWaterMarkCallback(DisplayWaterMarkCBFun fn, void *user) EXCLUDES(m_callbackLock);

    int Port() const { return m_port; }
    int QueuedCount();
    // Whom to tell of room in the queue (set at registration; may be null).
    void SetHost(CPlayCtrlHost *host) { m_host = host; }
    // Whether a display callback is set: its pictures are read as data.
    bool WantsPictureData() const { return m_displaySet.load(std::memory_order_relaxed); }

protected:
    // The head of the queue, taken off; the caller holds the queue lock.
    _decoded_picture *PopHead() REQUIRES(m_queueLock);
    // Answers a refused picture (false), noting that the host is to be told
    // when the queue takes pictures again. Under the queue lock.
    bool Refuse() REQUIRES(m_queueLock);
    static bool IsVideo(const _decoded_picture *p) { return p->kind == PICTURE_VIDEO_FRAME; }

    CCriticalSection m_queueLock;
    std::deque<_decoded_picture *> m_queue GUARDED_BY(m_queueLock);
    CVideoPlayOutput *const m_video;
    CAudioPlayOutput *const m_audio;
    const int m_port;

private:
    void CallDisplay(const _decoded_picture *picture) EXCLUDES(m_callbackLock);
    void CallFileEnd() EXCLUDES(m_callbackLock);
    // The watermark to report for the picture (mark null: its loss); false
    // when there is nothing to report.
    bool WaterMarkChange(const _decoded_picture *picture, char (&mark)[17]) REQUIRES(m_callbackLock);
    void TellRoom();

    std::atomic<CPlayCtrlHost *> m_host{nullptr};
    bool m_refused GUARDED_BY(m_queueLock) = false;
    std::atomic<bool> m_roomDue{false}; // a picture left a queue that had refused one
    std::atomic<bool> m_displaySet{false};

    CCallsInFlight m_callbacks;      // callbacks running, entered under m_callbackLock
    CCriticalSection m_callbackLock; // guards everything below; never held while a callback runs
    DisplayCBFun m_display GUARDED_BY(m_callbackLock) = nullptr;
    void *m_displayUser GUARDED_BY(m_callbackLock) = nullptr;
    FileEndCBFun m_fileEnd GUARDED_BY(m_callbackLock) = nullptr;
    void *m_fileEndUser GUARDED_BY(m_callbackLock) = nullptr;
    DisplayWaterMarkCBFun m_waterMark GUARDED_BY(m_callbackLock) = nullptr;
    void *m_waterMarkUser GUARDED_BY(m_callbackLock) = nullptr;
    char m_lastWaterMark[17] GUARDED_BY(m_callbackLock) = {};
};
