// Channel synchronisation: the frames of the streams of one group arrive from
// the reader at different paces. The synchronisation object queues every
// member's frames, gives each a time on a common clock and releases them in
// time order only as far as the slowest active member has come (in reverse
// play: only as far back as the member that has gone back least).
//
// Locks: m_releaseLock before m_lock. A release pass holds m_releaseLock from
// taking its batch until the sink has had it, so batches reach the sink in
// the order they were taken; m_lock is never held while the sink runs.
#pragma once

#include "common/calls_in_flight.h"
#include "common/critical_section.h"
#include "common/event_notify.h"
#include "common/frame_data.h"
#include "common/observer.h"
#include "platform/sync.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <vector>

constexpr uint64_t kSyncNoReverseMark = 0xFFFFFFFFFFFFFFFFull;

// One frame waiting in a member's queue. The record owns its bytes: a copy
// of a contiguous frame, a reference of a block frame.
struct sync_queued_frame {
    uint32_t streamId = 0;
    CFrameDataEx *frame = nullptr;
    uint32_t flag = 0;
    uint64_t time = 0; // on the common clock
    // Read from the frame when it was queued.
    bool information = false;
    uint8_t mediaKind = 0;
    uint32_t payloadLength = 0;
};

struct sync_member {
    uint32_t readTaskId = 0;
    uint64_t baseMediaTime = 0; // 0: no video frame seen yet
    uint64_t currentTime = 0;
    uint64_t forwardMark = 0;
    uint64_t reverseMark = kSyncNoReverseMark;
    uint8_t active = 1;
    std::list<sync_queued_frame> queue;
};

class CPlaybackStreamSyncBase : public CStreamCaptureObserver,
                                public CSyncObserver<MV_INTERACTION_DEF::event_notify_param> {
public:
    CPlaybackStreamSyncBase() = default;
    // Waits until no frame or event is inside the object, then frees the queues.
    ~CPlaybackStreamSyncBase() override;

    virtual int SetSink(CStreamCaptureObserver *sink);
    virtual void Reset();
    virtual void AddMember(uint32_t streamId) = 0;
    virtual void RemoveMember(uint32_t streamId) = 0;
    virtual void SetReverse(bool reverse);
    virtual void FlushMember(uint32_t streamId, const int64_t *time);

    // Queues the frame; when it was queued, releases what may go.
    void OnFrame(int streamId, const char *data, unsigned len, int flag) override;

    // For tests: a copy of a member (false when there is none), the direction.
    bool GetMember(uint32_t streamId, sync_member *out);
    bool IsReverse();

protected:
    void InsertMember(uint32_t streamId);
    void EraseMember(uint32_t streamId);
    // Drops the member's queue and restarts its mark for the current direction.
    void ResetMark(uint32_t streamId);
    // Release passes until one releases no end frame.
    void Release();
    // Applies one event of the hub to a member (dwId); false when dwId is no member.
    bool ApplyEvent(const MV_INTERACTION_DEF::event_notify_param &e);
    // Derived destructors call this first: no event or frame arrives after
    // it, and none is still inside.
    void Shutdown();

private:
    bool Queue(uint32_t streamId, const char *data, unsigned len, uint32_t flag);
    // One pass: the frames that may go, in release order; *again when an
    // end frame was among them.
    // Within a pass only, so batches reach the sink in the order taken.
    std::vector<sync_queued_frame> TakeBatch(bool *again, CStreamCaptureObserver **sink) REQUIRES(m_releaseLock);
    // The marks of the direction just set, from the frames queued.
    void RestartMarks() REQUIRES(m_lock);
    // The mark of the direction played, its value before any frame, and
    // the further of two times in that direction.
    uint64_t &Mark(sync_member &m) const REQUIRES(m_lock) { return m_reverse ? m.reverseMark : m.forwardMark; }
    uint64_t NoMark() const REQUIRES(m_lock) { return m_reverse ? kSyncNoReverseMark : 0; }
    uint64_t Further(uint64_t a, uint64_t b) const REQUIRES(m_lock) { return m_reverse ? std::min(a, b) : std::max(a, b); }
    static void DropQueue(sync_member &member);

    CCriticalSection m_releaseLock; // held by a whole pass; before m_lock
    CCriticalSection m_lock;        // guards everything below
    std::map<uint32_t, sync_member> m_members GUARDED_BY(m_lock);
    CStreamCaptureObserver *m_sink GUARDED_BY(m_lock) = nullptr;
    bool m_reverse GUARDED_BY(m_lock) = false;

    plat::Mutex m_insideLock;   // guards m_shutDown; a leaf but for the frames' lock
    bool m_shutDown = false;   // no frame enters any more
    CCallsInFlight m_inside;   // frames inside OnFrame, entered under m_insideLock
};

// The group object of the stream hub: a member that fails stops taking
// frames until it opens again, and its end makes an end frame.
class CPbStreamSyncBindCH final : public CPlaybackStreamSyncBase {
public:
    ~CPbStreamSyncBindCH() override;
    void AddMember(uint32_t streamId) override;
    void RemoveMember(uint32_t streamId) override;
    void FlushMember(uint32_t streamId, const int64_t *time) override;
    void OnNotify(MV_INTERACTION_DEF::event_notify_param e,
                  CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *sender) override;
};

// Shares the frame handling; a member that fails or ends is removed.
class CPbStreamSyncSingleCH final : public CPlaybackStreamSyncBase {
public:
    ~CPbStreamSyncSingleCH() override;
    void AddMember(uint32_t streamId) override;
    void RemoveMember(uint32_t streamId) override;
    void OnNotify(MV_INTERACTION_DEF::event_notify_param e,
                  CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *sender) override;
};

// The 68-byte end frame a synchronisation group makes for a member that ended:
// magic, frame time all ones, media kind 2, the rest 0.
void MakeSyncEndFrame(char out[68]);
