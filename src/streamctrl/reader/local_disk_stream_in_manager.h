// The one reader of recordings for the whole process. Stream sources hand it
// requests; each becomes a read task (a read stream plus a task record) kept
// under a task id, run on the reader's loop thread, and answered as events.
// Open playbacks are pumped to every frame sink, one frame per playback per
// pass. Record data lengths run on a thread of their own.
//
// Locks, in the order they nest: the id lock (counter, pending map) before
// the queue lock (queued map) before the run lock (running map). The size
// lock is taken alone. Frames reach the sinks with no lock of the manager
// held (the sink list's own lock is released during the calls); events are
// raised under the observable's own list lock only.
#pragma once

#include "common/callback_list.h"
#include "common/critical_section.h"
#include "common/event.h"
#include "common/event_notify.h"
#include "common/observer.h"
#include "common/share_manager.h"
#include "streamctrl/reader/read_stream_base.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Last run result of a task.
enum read_run_result : uint32_t {
    READ_RUN_NONE = 0,
    READ_RUN_DONE = 1,
    READ_RUN_FAILED = 2,
    READ_RUN_OPENED = 3,
    READ_RUN_NOT_RUN = 4,
};

// Open mode field value once a playback delivered its last frame.
constexpr uint32_t READ_TASK_ENDED = 5;

// State of a record-size task.
enum record_size_state : uint32_t {
    RECORD_SIZE_CREATED = 0,
    RECORD_SIZE_START = 1,
    RECORD_SIZE_ANSWERED = 2,
    RECORD_SIZE_CLOSE = 3,
};

constexpr uint32_t kFirstReadTaskId = 67;
constexpr unsigned kReaderLoopIntervalMs = 16;

// What a task record says of its task (tests read a copy).
struct read_task_state {
    uint16_t channelCount = 0;
    uint32_t lastResult = READ_RUN_NONE;
    uint8_t keyFrameWish = 0;
    uint32_t openMode = READ_OPEN_FORWARD; // or READ_TASK_ENDED
    uint32_t sizeState = RECORD_SIZE_CREATED;
};

// A task: its read stream and channels, owned. The stream is stopped before
// it goes, so a playback that was re-armed gives its storage task back.
struct read_task_record : read_task_state {
    read_task_record(std::unique_ptr<CReadStreamBase> readStream, const GUID *guids, uint16_t count);
    ~read_task_record();
    read_task_record(const read_task_record &) = delete;
    read_task_record &operator=(const read_task_record &) = delete;

    const GUID *Channels() const { return channels.empty() ? nullptr : channels.data(); }

    std::unique_ptr<CReadStreamBase> stream;
    std::vector<GUID> channels;
};

class CLocalDiskStreamInManager : public CSyncObservable<MV_INTERACTION_DEF::event_notify_param> {
public:
    CLocalDiskStreamInManager();
    ~CLocalDiskStreamInManager() override;

    // Created on first use and registered with the share manager.
    static CLocalDiskStreamInManager *Instance();
    static void ReleaseInstance();

    // Task creation: the new id, 0 when no task was made.
    uint32_t CreateRecordLogTask(const uint32_t *start, const uint32_t *end, uint32_t typeMask, const GUID *channel,
                                 const std::string &name, uint8_t withDataLength);
    uint32_t CreatePlainPlaybackTask(const GUID *channel, uint32_t start, uint32_t end, uint32_t typeMask,
                                     const std::string &name);
    uint32_t CreatePlaybackTask(const GUID *channel, uint32_t start, uint32_t end, uint32_t typeMask,
                                const std::string &name, uint8_t storageStream);
    uint32_t CreateDateTask(const GUID *channel, const std::string &name);
    uint32_t CreateMultiDateTask(const GUID *channels, uint32_t count, const std::string &name);
    uint32_t CreateChannelTask(uint32_t parameter, const std::string &name);
    uint32_t CreatePictureLogTask(uint32_t start, uint32_t end, const std::string &name);
    uint32_t CreatePictureTask(const GUID *source, const uint32_t key[2], const std::string &name);
    uint32_t CreateEditTask(const GUID *channel, const std::string &name);
    uint32_t CreateTagTask(uint32_t start, uint32_t end, const std::string &name);
    uint32_t CreateRecordSizeTask(const GUID *channel, uint32_t start, uint32_t end, uint32_t typeMask,
                                  const std::string &name);

    // Task control; false when no map holds the id.
    bool StartTask(uint32_t id);
    bool CloseTask(uint32_t id);
    bool SetKeyFrameOnly(uint32_t id, const FILETIME *time);
    bool SetNormalPlay(uint32_t id, const FILETIME *time);
    bool ResumePlay(uint32_t id, const FILETIME *time);
    bool Seek(uint32_t id, const FILETIME *time, uint32_t lower);
    bool SeekWithMode(uint32_t id, const FILETIME *time, uint32_t upper);
    bool PlayReverseKeyFrames(uint32_t id, const FILETIME *time, uint32_t lower);
    bool AckFrame(uint32_t id, uint32_t sequence);
    // Edits on a pending task (one made by CreateEditTask).
    bool PictureInput(uint32_t id, const FILETIME *time, uint8_t kind, const char *name, const void *bytes,
                      uint32_t length);
    bool DeletePicture(uint32_t id, const FILETIME *time);
    bool AddRecordTag(uint32_t id, uint32_t time, const char *name);
    bool DeleteRecordTag(uint32_t id, const void *value);

    void AddFrameSink(CStreamCaptureObserver *sink);
    void RemoveFrameSink(CStreamCaptureObserver *sink);

    // Thread bodies; param is the manager.
    static void ReadThreadProc(void *param);
    static void RecordSizeThreadProc(void *param);
    // One round of each; tests call them without the threads.
    bool RunQueuedTask();
    bool PumpFrames();
    void RunRecordSizeTasks();

    // Start-up and shutdown steps of the host, in this order.
    void SetReadStreamFactory(CReadStreamFactoryBase *factory);
    void StartThreads();
    void StopThreads();
    void ForgetReadStreamFactory();
    void CloseAllTasks();
    void ClearRecordSizeTasks();

    // For tests: how many tasks each map holds, and a copy of a task's record
    // fields (false when no map holds it).
    size_t PendingCount();
    size_t QueuedCount();
    size_t RunningCount();
    size_t RecordSizeCount();
    bool GetTaskState(uint32_t id, read_task_state *out);

private:
    typedef std::map<uint32_t, std::unique_ptr<read_task_record>> task_map;

    uint32_t AddTask(std::unique_ptr<CReadStreamBase> stream, const GUID *channels, uint16_t count, bool recordSize);
    std::unique_ptr<CReadStreamBase> NewStream(const std::string &name);
    void Notify(uint32_t code, uint32_t id, uintptr_t param, uintptr_t value, uint32_t extra);
    bool Reposition(uint32_t id, const FILETIME *time, uint32_t bound, bool backward);
    template <class Call> bool EditPending(uint32_t id, ReportId reportId, Call call);
    // What a run gave, kept until its event has gone out.
    struct task_outcome {
        uint32_t kind = 0;
        uint32_t result = READ_RUN_NONE;
        uint32_t error = 0;
        CMarkupSTL document;
        picture_log_list pictures;
        uint8_t *bytes = nullptr;
        int length = 0;
        ~task_outcome() { delete[] bytes; }
    };
    void RunTask(read_task_record *record, task_outcome &out);
    void RaiseOutcome(uint32_t id, const task_outcome &out);
    void ReadLoop();
    void RecordSizeLoop();

    CCriticalSection m_idLock; // guards m_pending and m_counter
    task_map m_pending GUARDED_BY(m_idLock);
    CCriticalSection m_queueLock; // guards m_queued
    task_map m_queued GUARDED_BY(m_queueLock);
    CCriticalSection m_runLock; // guards m_running and the running tasks' streams
    task_map m_running GUARDED_BY(m_runLock);
    CCallbackList<CStreamCaptureObserver> m_sinks;
    CCriticalSection m_sizeLock; // guards m_recordSize
    task_map m_recordSize GUARDED_BY(m_sizeLock);
    std::map<uint32_t, read_task_record *> m_recordSizeWork; // record-size thread only
    uint32_t m_counter GUARDED_BY(m_idLock) = kFirstReadTaskId - 1;

    // Host thread only.
    HTHREAD m_loopThread = nullptr;
    std::atomic<CReadStreamFactoryBase *> m_factory{nullptr};
    CEvent m_sizeEvent;
    HTHREAD m_sizeThread = nullptr;
    std::atomic<bool> m_sizeRun{false};
    std::atomic<bool> m_stopping{false};
};
