// The player's input queues and decode threads. Every frame given to a port
// is checked, classified and copied into one input list under the port's
// byte budget; a pool of "Decode Thread"s takes the packets out in order,
// writes each to the port's data record, decodes it with the port's decode
// engine and offers the picture to the port's play control. A refused
// picture waits here and holds back only its own port; a used-up budget
// makes InputData refuse, and the caller offers the frame again later.
//
// Locks: the manager lock guards everything below; it is taken after the
// players' own locks and before the play-control manager's lock, but a
// decode thread never calls the play controls with it held: it copies what
// it needs, releases it, then calls. Decoding and writing run outside it;
// a step holds the port (its record's inWork) and its engines (shared), so
// each port's frames are handled in input order and a released engine is
// freed by the last step that holds it. Removing a port, emptying it and
// stopping the threads wait for the calls into the play controls in flight
// for it (but for one the remover itself makes).
//
// Threads with nothing to do wait on the work signal: new input, room in a
// play control's queue after a refusal, or the stop.
#pragma once

#include "common/calls_in_flight.h"
#include "common/critical_section.h"
#include "mediaplay/decode/decode_engine.h"
#include "mediaplay/media_info.h"
#include "mediaplay/play/wake_signal.h"
#include "platform/thread.h"
#include "platform/thread_annotations.h"

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CPlayCtrlManager;
class CWriteFileEngine;

class CEncodeDataManager {
public:
    static constexpr int32_t kInitialBudget = 51200;
    static constexpr int64_t kMaxAutomaticBudget = 102400000;

    // playCtrl: where the pictures go (null: the process's manager).
    explicit CEncodeDataManager(CPlayCtrlManager *playCtrl = nullptr, CDecodeEngine::SurfaceProbe probe = nullptr);
    ~CEncodeDataManager();
    CEncodeDataManager(const CEncodeDataManager &) = delete;
    CEncodeDataManager &operator=(const CEncodeDataManager &) = delete;

    // The one manager of the player; never destroyed (decode threads may
    // outlive the program's end).
    static CEncodeDataManager &Instance();

    // Decode threads for a processor count: 2n up to 3, then n + n/2. A
    // count of 0 or less is reported and counts as 1.
    static int DecodeThreadCount(int processors);
    // Starts the threads for processors (default: the system's count; one
    // that cannot be read counts as 1).
    bool StartDecodeThreads(std::optional<int> processors = std::nullopt);
    // Stops and joins the threads, then frees every packet, picture, engine
    // and record.
    void StopDecodeThreads();

    bool SetStreamOpenMode(int nPort, int mode);
    bool GetStreamOpenMode(int nPort, int *mode);
    // True: taken, or dropped (malformed, no stream record, a non-key frame
    // while waiting for a key frame). False: no room, or an unknown media
    // kind; the caller offers the same frame again later.
    bool InputData(int nPort, const char *frame, unsigned totalLength);
    // Empties the port's queues; it starts again at its next key frame.
    bool ClearBufferData(int nPort);
    // The budget of the port's queued bytes and whether key frames recompute it.
    bool SetBufferBudget(int nPort, int32_t budget, bool automatic);

    // Attaches a data record (taken over; false when the port has one).
    bool AttachWriteEngine(int nPort, CWriteFileEngine *engine);
    // Stops reports and releases the data record; returns once its file is
    // closed (a step writing with it on another thread is waited for).
    bool StopDataRecord(int nPort);
    // The caller's callbacks of the port's engines; false when it has no
    // live data record (no decode engine). Write reports run with no lock
    // held; StopDataRecord and SetWriteCallback return once no report to
    // the callback they replaced is running (unless that report is the
    // caller).
    bool SetWriteCallback(int nPort, WriteFileCBFun fn, void *user);
    bool SetDecodeCallback(int nPort, void *fn, void *user);
    // Releases both engines of a port that is destroyed; its data record's
    // file is closed on return, as StopDataRecord's.
    void ReleasePort(int nPort);

    // One pass of a decode thread; true when there was nothing to do.
    bool DecodeStep();
    // Decode threads waiting for work, for tests.
    int IdleThreadsForTest() { return m_work->Waiting(); }

    // For tests.
    struct port_state {
        bool exists = false;
        int64_t queuedBytes = 0;
        int32_t budget = 0;
        bool waitForKeyFrame = false;
        bool automaticBudget = false;
        size_t packets = 0;
        bool pendingPicture = false;
    };
    port_state PortStateForTest(int nPort);
    size_t DecodeThreadsForTest();

private:
    struct stream_record {
        int32_t openMode = 0;
        int64_t queuedBytes = 0; // packet copies of this port in the input list or in work
        int32_t budget = kInitialBudget;
        bool waitForKeyFrame = true;
        bool automaticBudget = true;
        // Null when the port has none; a step holds its own reference, so
        // a released engine lives until the step is done with it (a
        // released data record is waited for: see CloseWriteEngine).
        std::shared_ptr<CDecodeEngine> decode;
        std::shared_ptr<CWriteFileEngine> write;
        bool inWork = false;     // a step holds the port (a packet, or its pending picture)
        uint64_t generation = 0; // counts the emptyings: a picture of an older one is dropped
        uint64_t decodedGeneration = 0; // the generation the decode engine last decoded in
    };
    using record_ptr = std::shared_ptr<stream_record>;
    struct queued_packet {
        int port;
        decode_packet_fields fields;
        std::vector<BYTE> copy; // after the head: extension (key and audio frames), payload
        bool written = false;   // handed to the data record (a packet that comes again is not)
    };
    // What a step took under the lock.
    struct step_work {
        queued_packet *packet = nullptr;
        record_ptr record;
        std::shared_ptr<CDecodeEngine> decode;
        std::shared_ptr<CWriteFileEngine> write;
        uint64_t generation = 0;
        bool callbackSet = false;
        bool emptied = false; // the port was emptied since its engine last decoded
    };

    static void DecodeThreadProc(void *self);
    bool Admit(int nPort, stream_record &record, uint32_t cls, const BYTE *frame, uint64_t copyLength)
        REQUIRES(m_lock);
    bool Fits(const stream_record &record, uint64_t copyLength) const;
    bool TakePacket(step_work &work);
    bool OfferPendingPictures();
    // A call into the play controls for the port's record: Begin (under the
    // lock) refuses when the record was emptied or released since the
    // generation was read; End leaves it and wakes the removers waiting.
    bool BeginCall(stream_record &record, uint64_t generation) REQUIRES(m_lock);
    void EndCall(stream_record &record);
    // Waits until no call for the record is in flight but one of this
    // thread's; the lock is held again on return.
    void WaitForCalls(CAutoLock &held, const record_ptr &record) REQUIRES(m_lock);
    // again: the packet goes back to the front of the input, to be decoded
    // once more (the engine handed out a picture it held back instead).
    void FinishStep(step_work &work, _decoded_picture *kept, bool again);
    void HandPicture(step_work &work, _decoded_picture *picture, _decoded_picture **kept);
    void ReportWrite(const queued_packet &packet, CWriteFileEngine *write, int status, int code);
    void LetGoOfWriteEngine(step_work &work);
    // Waits, with no lock held, until no step on another thread writes with
    // the released engine, and lets it go: its file is closed once no
    // step holds it.
    void CloseWriteEngine(std::shared_ptr<CWriteFileEngine> engine);
    void DropIfUnused(int nPort, const record_ptr &record) REQUIRES(m_lock);
    void FreePortPackets(int nPort) REQUIRES(m_lock);
    void DropPending(int nPort) REQUIRES(m_lock);

    std::vector<plat::ThreadHandle> m_threads GUARDED_BY(m_lock);
    std::atomic<bool> m_running{false};
    std::list<queued_packet *> m_input GUARDED_BY(m_lock);
    std::map<int, _decoded_picture *> m_pending GUARDED_BY(m_lock); // one reference each
    std::map<int, record_ptr> m_records GUARDED_BY(m_lock);
    CCriticalSection m_lock;
    // Input, room in a play control's queue, the stop; shared with the
    // play-control manager, which notifies it of room.
    const std::shared_ptr<CWakeSignal> m_work = std::make_shared<CWakeSignal>();
    // The calls into the play controls in flight, by record, and the steps
    // holding a data record, by engine: entered under m_lock, left with or
    // without it.
    CCallsInFlight m_calls;
    CPlayCtrlManager *m_playCtrl;
    CDecodeEngine::SurfaceProbe m_probe;
};
