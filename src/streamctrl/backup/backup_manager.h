// The backup job manager: runs the exports of the export dialogs. A task is
// a set of channels, a window, a record type mask and a format; per channel
// the manager opens a playback, a record-log search and a record-size query
// through the stream hub and a backup stream through the backup stream
// manager, and queues one job. The scheduler starts at most four jobs at a
// time; the jobs are followed through the events of the hub and of the
// backup streams, and the task's size, progress, failures and end go to the
// manager's observers.
//
// A job ends when its backup stream has written or failed every frame it
// took (the stream's NOTIFY_BACKUP_TASK_FINISHED), not when the reader hands
// out its last frame. Each job is counted as running once and counted down
// once. NOTIFY_BACKUP_TASK_FINISHED of a task carries in dwParam the number
// of its jobs that failed (failed to open, no record data, write error).
// What a job wrote is followed by the seconds of its written video frames,
// so that the records it did not write in full (a record that could not be
// read, or only in part) can be named once the task ended (Shortfalls).
//
// Locks: the job lock (queue, running count) and the task lock (task map,
// stream map, the task records) are never nested. Hub and backup stream
// manager calls are made outside both, except the forwarding of frame
// acknowledgements. Events 771, 773, 782, 779 and 783 are raised under the
// task lock, 777 and 787 without a lock.
#pragma once

#include "common/critical_section.h"
#include "common/event.h"
#include "common/observer.h"
#include "common/share_manager.h"
#include "kivo_types.h"
#include "streamctrl/backup/backup_shortfall.h"
#include "streamctrl/sources/playback_stream_base.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CAppBackupStreamCtrl;
class CAppPlaybackStreamCtrl;

typedef uint32_t backup_task_id;

enum backup_job_state : uint32_t {
    BACKUP_JOB_CREATED = 0,
    BACKUP_JOB_QUEUED = 1,
    BACKUP_JOB_STARTED = 2,
    BACKUP_JOB_RUNNING = 3,
    BACKUP_JOB_PARKED = 6, // nothing parks a job
    BACKUP_JOB_OPEN_FAILED = 7,
    BACKUP_JOB_NO_DATA = 8,
    BACKUP_JOB_WRITE_ERROR = 9,
    BACKUP_JOB_ENDED = 10,
};

inline bool JobFinished(uint32_t state)
{
    return state >= BACKUP_JOB_OPEN_FAILED && state <= BACKUP_JOB_ENDED;
}

typedef std::vector<std::pair<uint32_t, uint32_t>> second_runs;

struct backup_job_record {
    backup_task_id taskId = 0;
    uint32_t playbackId = 0;
    uint32_t backupStreamId = 0;
    uint32_t searchId = 0;
    uint32_t sizeId = 0;
    GUID channel{};
    uint32_t state = BACKUP_JOB_CREATED;
    int32_t dataLength = -1;
    uint32_t totalSeconds = 0;
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    // Runs of seconds (first and last, in order) with a video frame written.
    second_runs written;
    uint32_t secondsDone = 0;
    uint32_t serial = 0;  // unique per job of the manager
    bool counted = false; // queue copies: counted as running
};

struct backup_task_record {
    backup_task_id taskId = 0;
    std::array<uint8_t, 16> callerValue{};
    std::vector<backup_job_record> jobs;
    uint32_t start = 0;
    uint32_t end = 0;
    int32_t sourceKind = 259;
    uint32_t format = 0;
    uint32_t typeMask = 0;
    uint32_t taskState = 0;
    uint32_t backupFile = 0;
    uint32_t progressCounter = 0;
    uint32_t totalSeconds = 0;
    uint32_t reportedSeconds = 0;
    uint32_t totalDataLength = 0;
    std::string target;
    bool finishedRaised = false;
    bool sizeRaised = false;
};

class CBackupManager : public CSyncObserver<MV_INTERACTION_DEF::event_notify_param>,
                       public CObservable<MV_INTERACTION_DEF::event_notify_param> {
public:
    static constexpr backup_task_id kFirstTaskId = 205;
    static constexpr int kMaxRunning = 4;
    static constexpr unsigned kIdleSleepMs = 50;
    static constexpr uint32_t kProgressStride = 20;

    CBackupManager() = default;
    ~CBackupManager() override;

    static CBackupManager *Instance();
    static void SchedulerThreadProc(void *self);

    // Attaches as observer of both (either may be null).
    void Attach(CAppBackupStreamCtrl *backupStreams, CAppPlaybackStreamCtrl *hub);
    void SetProgramFolder(const std::string &folder) { m_programFolder = folder; }
    // Starts and stops the scheduler loop thread.
    bool StartScheduler();
    void StopScheduler();

    backup_task_id CreateBackupTask(const char *target, int count, const GUID *channels, uint32_t start,
                                    uint32_t end, uint32_t typeMask, uint32_t format, const uint8_t callerValue[16]);
    bool StartBackupTask(backup_task_id task);
    void DeleteBackupTask(backup_task_id task);
    void StopAllTasks();
    // One scheduler round; true when a job was started. idleSleep: sleep
    // when nothing was started.
    bool ScheduleJobs(bool idleSleep = true);

    void OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                  CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *sender) override;

    // For tests.
    int RunningCount();
    bool GetTask(backup_task_id task, backup_task_record *out);
    std::vector<backup_job_record> QueueForTest();
    // Filters and merges a record list as the manager does (now: the time
    // that stands for the end of an open record).
    static record_list MergeRecords(const record_list &items, uint32_t typeMask, uint32_t windowEnd, uint32_t now);
    // Seconds of the spans recorded before t.
    static uint32_t SecondsDone(const std::vector<std::pair<uint32_t, uint32_t>> &spans, uint32_t t);

    // A single second without a frame is no gap (a frame rate below one a
    // second, a record's end logged after its last frame); two are.
    static constexpr uint32_t kEmptySecondsAllowed = 1;
    // The second of a written frame joins the runs.
    static void NoteWritten(second_runs &runs, uint32_t second);
    // The first stretch of [start, end) the runs leave without a frame for
    // longer than allowed; false when there is none.
    static bool FirstUnwritten(const second_runs &runs, uint32_t start, uint32_t end, uint32_t *from, uint32_t *to);
    // The records of the task's channels, inside its window, that its export
    // did not write in full, by job and time; empty for an unknown task.
    std::vector<backup_shortfall> Shortfalls(backup_task_id task);

private:
    typedef MV_INTERACTION_DEF::event_list event_list;
    // Events are collected under the task lock and raised after it is
    // released, in the order they were collected.
    void Raise(const event_list &events) EXCLUDES(m_taskLock);
    void Raise(uint32_t code, uint32_t id, uintptr_t param, uintptr_t value) EXCLUDES(m_taskLock);
    void CloseJobStreams(const backup_job_record &job);
    // Ends the queued job with that serial and the task's copy (state 7 to
    // 10); nothing when the queue holds no such job or it already ended.
    void EndJob(uint32_t serial, uint32_t state, uint32_t code) EXCLUDES(m_taskLock);
    // The task's side of EndJob: the events it raises go to events.
    void EndTaskJob(uint32_t serial, uint32_t state, uint32_t code, event_list &events) REQUIRES(m_taskLock);
    // The serial of the queued job of that playback; 0 when none.
    uint32_t QueuedSerial(uint32_t playbackId);
    void OnRecordList(uint32_t searchId, const record_list *items);
    void OnDataLength(uint32_t sizeId, uint32_t length);
    void OnProgress(uint32_t playbackId, uint32_t t) EXCLUDES(m_taskLock);
    // OnProgress under the task lock: the progress event, if one is due.
    void NoteProgress(uint32_t playbackId, uint32_t t, event_list &events) REQUIRES(m_taskLock);
    backup_task_record *TaskOfStreamLocked(uint32_t streamId) REQUIRES(m_taskLock);
    std::string ChannelDescription(const GUID &channel);

    std::map<backup_task_id, backup_task_record *> m_tasks GUARDED_BY(m_taskLock);
    CCriticalSection m_taskLock;
    std::vector<backup_job_record> m_queue GUARDED_BY(m_jobLock);
    CCriticalSection m_jobLock;
    std::map<uint32_t, backup_task_id> m_streams GUARDED_BY(m_taskLock);
    std::atomic<CAppBackupStreamCtrl *> m_backupStreams{nullptr};
    std::atomic<CAppPlaybackStreamCtrl *> m_hub{nullptr};
    backup_task_id m_nextTaskId GUARDED_BY(m_taskLock) = kFirstTaskId;
    int m_running GUARDED_BY(m_jobLock) = 0;
    uint32_t m_nextSerial GUARDED_BY(m_taskLock) = 0;
    HTHREAD m_thread = nullptr;
    std::string m_programFolder;

    // Frame acknowledgements reach the manager under the backup stream
    // manager's observer lock, which the reader takes below the hub's sink
    // lock; the hub's control lock is never taken inside it. While the
    // scheduler runs, a thread of its own forwards them to the hub.
    static void AckThreadProc(void *self);
    void ForwardAcks();
    void QueueAck(uint32_t streamId, uint32_t sequence);
    std::vector<std::pair<uint32_t, uint32_t>> m_acks GUARDED_BY(m_ackLock);
    CCriticalSection m_ackLock; // a leaf
    CEvent m_ackEvent;
    std::atomic<bool> m_ackRun{false};
    HTHREAD m_ackThread = nullptr;
};
