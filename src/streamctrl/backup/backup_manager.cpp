/*
 * Runs export tasks, each with one job per channel that reads through the playback hub and writes
 * through a backup stream. CreateBackupTask opens the streams and starts the searches,
 * StartBackupTask queues the jobs, ScheduleJobs starts them and closes finished ones, and OnNotify
 * turns stream events into job states and task events. A job exists twice, in its task under
 * m_taskLock and in m_queue under m_jobLock, tied by its serial. The two locks are never held
 * together, and task events are raised with neither held.
 */
#include "streamctrl/backup/backup_manager.h"

#include "cfgpack/device_manager.h"
#include "cfgpack/local_node.h"
#include "common/guid_text.h"
#include "common/xml_document.h"
#include "platform/clock.h"
#include "streamctrl/backup/app_backup_stream_ctrl.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"
#include "streamctrl/backup/backup_stream.h"
#include "streamctrl/hub/event_notify_code.h"

#include <algorithm>
#include <ctime>

namespace {

const char kBackupSource[] = "KIVO\\BackupOPCtrl";
const char kSchedulerThreadName[] = "备份管理调度线程";
const char kAckThreadName[] = "##backup frame acknowledgements##";
constexpr uint32_t kSourceKindLocal = 259;
constexpr uint32_t kPlaybackOptionBackup = 2;
constexpr uint32_t kWriteErrorOther = 1;

// The node id of a channel; 0 when the channel has no node.
int ChannelNodeId(const GUID &channel)
{
    if (channel == GUID_NULL)
        return 0;
    CLocalNodeBase *node = nullptr;
    GetNodeByGUID(&channel, &node);
    if (!node)
        return 0;
    int id = node->GetID();
    ReleaseNodePtr(&node);
    return id;
}

bool HasNode(const GUID &channel)
{
    if (channel == GUID_NULL)
        return false;
    CLocalNodeBase *node = nullptr;
    GetNodeByGUID(&channel, &node);
    if (!node)
        return false;
    ReleaseNodePtr(&node);
    return true;
}

} // namespace

CBackupManager::~CBackupManager()
{
    // The threads end first, as a round still under way could touch the records deleted below.
    // Only records are freed here; DeleteBackupTask and StopAllTasks close the jobs' streams.
    StopScheduler();
    DetachAll();
    CAutoLock guard(&m_taskLock);
    for (auto &[id, task] : m_tasks)
        delete task;
    m_tasks.clear();
}

CBackupManager *CBackupManager::Instance()
{
    return CSingleton<CBackupManager>::Instance();
}

void CBackupManager::SchedulerThreadProc(void *self)
{
    static_cast<CBackupManager *>(self)->ScheduleJobs();
}

void CBackupManager::Attach(CAppBackupStreamCtrl *backupStreams, CAppPlaybackStreamCtrl *hub)
{
    // Set before observing begins, since an event may arrive at once and its handler uses these
    // pointers.
    m_backupStreams = backupStreams;
    m_hub = hub;
    if (backupStreams)
        backupStreams->AddObserver(this);
    if (hub)
        hub->AddObserver(this);
}

bool CBackupManager::StartScheduler()
{
    if (!m_ackThread) {
        // Raised before the thread exists, because AckThreadProc tests it first and would
        // otherwise end at once. If no thread could be made it is lowered again, so QueueAck
        // forwards directly.
        m_ackRun = true;
        m_ackThread = CShareManager::CreateOnceThread(AckThreadProc, this, kBackupSource, __LINE__, kAckThreadName);
        if (!m_ackThread)
            m_ackRun = false;
    }
    if (!m_thread)
        m_thread = CShareManager::CreateLoopThread(SchedulerThreadProc, this, 0, kBackupSource, __LINE__,
                                                   kSchedulerThreadName);
    return m_thread != nullptr && m_ackThread != nullptr;
}

void CBackupManager::StopScheduler()
{
    if (m_thread)
        CShareManager::DestoryThread(m_thread, kBackupSource, __LINE__);
    m_thread = nullptr;
    if (m_ackThread) {
        // The flag falls before the event wakes the thread, so the loop ends instead of waiting
        // again.
        m_ackRun = false;
        m_ackEvent.Set();
        CShareManager::DestoryThread(m_ackThread, kBackupSource, __LINE__);
        m_ackThread = nullptr;
    }
    ForwardAcks(); // what was queued before the thread ended
}

void CBackupManager::AckThreadProc(void *self)
{
    auto *manager = static_cast<CBackupManager *>(self);
    while (manager->m_ackRun) {
        manager->m_ackEvent.Wait();
        manager->ForwardAcks();
    }
}

void CBackupManager::ForwardAcks()
{
    std::vector<std::pair<uint32_t, uint32_t>> acks;
    {
        // Taking the whole list keeps the lock short and lets AckFrame run without it. The order
        // of the acknowledgements is kept.
        CAutoLock guard(&m_ackLock);
        acks.swap(m_acks);
    }
    if (CAppPlaybackStreamCtrl *hub = m_hub)
        for (const auto &[streamId, sequence] : acks)
            hub->AckFrame(streamId, sequence);
}

// Without the thread (a caller driving the rounds itself) the
// acknowledgement is forwarded at once.
void CBackupManager::QueueAck(uint32_t streamId, uint32_t sequence)
{
    if (!m_ackRun) {
        if (CAppPlaybackStreamCtrl *hub = m_hub)
            hub->AckFrame(streamId, sequence);
        return;
    }
    {
        CAutoLock guard(&m_ackLock);
        m_acks.emplace_back(streamId, sequence);
    }
    m_ackEvent.Set();
}

void CBackupManager::Raise(const event_list &events)
{
    for (const MV_INTERACTION_DEF::event_notify_param &event : events)
        NotifyObservers(event);
}

void CBackupManager::Raise(uint32_t code, uint32_t id, uintptr_t param, uintptr_t value)
{
    NotifyObservers(MV_INTERACTION_DEF::MakeEvent(code, id, param, value));
}

backup_task_id CBackupManager::CreateBackupTask(const char *target, int count, const GUID *channels, uint32_t start,
                                                uint32_t end, uint32_t typeMask, uint32_t format,
                                                const uint8_t callerValue[16])
{
    CAppPlaybackStreamCtrl *hub = m_hub;
    CAppBackupStreamCtrl *streams = m_backupStreams;
    if (count < 1 || !channels || !hub || !streams)
        return 0;
    // One channel without a node refuses the whole task, before anything is opened that would need
    // closing.
    for (int i = 0; i < count; ++i)
        if (!HasNode(channels[i]))
            return 0;
    auto *task = new backup_task_record;
    {
        CAutoLock guard(&m_taskLock);
        task->taskId = m_nextTaskId++;
    }
    // A channel whose playback could not be opened gets id 0 (its job fails
    // to open); the others keep theirs and run.
    std::vector<uint32_t> playbacks(size_t(count), 0);
    hub->OpenPlayback(uint16_t(count), channels, playbacks.data(), start, end, typeMask, 1, kSourceKindLocal,
                      kPlaybackOptionBackup);
    const std::string dir = target ? target : "";
    // All jobs of the task share this backup file. Handle 0 does not stop the task, since an AVI
    // export has no such file.
    task->backupFile = streams->CreateBackupFile(&channels[0], format, dir.c_str());
    for (int i = 0; i < count; ++i) {
        backup_job_record job;
        job.taskId = task->taskId;
        job.channel = channels[i];
        job.playbackId = playbacks[size_t(i)];
        job.searchId = hub->OpenRecordSearch(&channels[i], start, end, typeMask, kSourceKindLocal, 0);
        job.sizeId = hub->OpenRecordSizeQuery(&channels[i], start, end);
        job.backupStreamId = streams->AddBackupStream(&channels[i], format, job.playbackId,
                                                      ChannelNodeName(channels[i]).c_str(), dir.c_str(), task->backupFile);
        task->jobs.push_back(job);
    }
    task->start = start;
    task->end = end;
    task->format = format;
    task->typeMask = typeMask;
    task->target = dir;
    if (callerValue)
        std::copy(callerValue, callerValue + 16, task->callerValue.begin());
    backup_task_id id = task->taskId;
    {
        // Events can find the task from here on. This must precede the StartStream calls below:
        // OnNotify reaches a task only through m_streams, so an earlier record list would be lost.
        CAutoLock guard(&m_taskLock);
        for (backup_job_record &job : task->jobs) {
            job.serial = ++m_nextSerial;
            for (uint32_t stream : {job.playbackId, job.searchId, job.sizeId})
                if (stream)
                    m_streams[stream] = id;
        }
        m_tasks[id] = task;
    }
    std::vector<backup_job_record> jobs;
    {
        CAutoLock guard(&m_taskLock);
        jobs = m_tasks[id]->jobs;
    }
    // Only the record search and the size query start now; playback waits for ScheduleJobs. The
    // calls use a copy without the lock, as their events come back through OnNotify, which takes
    // it.
    for (const backup_job_record &job : jobs) {
        if (job.searchId)
            hub->StartStream(job.searchId);
        if (job.sizeId)
            hub->StartStream(job.sizeId);
    }
    return id;
}

// Marks the created jobs as queued in the task, then puts copies of the queued ones into m_queue
// for the scheduler. True means that the task exists, even if it had no job to queue.
bool CBackupManager::StartBackupTask(backup_task_id taskId)
{
    std::vector<backup_job_record> jobs;
    {
        CAutoLock guard(&m_taskLock);
        auto it = m_tasks.find(taskId);
        if (it == m_tasks.end())
            return false;
        for (backup_job_record &job : it->second->jobs)
            if (job.state == BACKUP_JOB_CREATED)
                job.state = BACKUP_JOB_QUEUED;
        jobs = it->second->jobs;
    }
    {
        CAutoLock guard(&m_jobLock);
        for (backup_job_record &job : jobs) {
            if (job.state != BACKUP_JOB_QUEUED)
                continue;
            job.spans.clear();
            m_queue.push_back(job);
        }
    }
    Raise(NOTIFY_BACKUP_TASK_QUEUED, taskId, 0, 0);
    return true;
}

// Closes the reading side before the backup stream it feeds. An id of 0 was never opened.
void CBackupManager::CloseJobStreams(const backup_job_record &job)
{
    if (CAppPlaybackStreamCtrl *hub = m_hub) {
        for (uint32_t stream : {job.searchId, job.sizeId, job.playbackId})
            if (stream)
                hub->CloseStream(stream);
    }
    if (CAppBackupStreamCtrl *streams = m_backupStreams)
        if (job.backupStreamId)
            streams->RemoveBackupStream(job.backupStreamId);
}

// One scheduling round: takes finished jobs out of the queue, starts at most one queued job, and
// returns whether it picked one, even if that job then failed to start. It sleeps only when it
// picked none, so waiting jobs start in quick succession up to kMaxRunning.
bool CBackupManager::ScheduleJobs(bool idleSleep)
{
    std::vector<backup_job_record> collected;
    std::vector<backup_job_record> started;
    {
        CAutoLock guard(&m_jobLock);
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            if (!JobFinished(it->state)) {
                ++it;
                continue;
            }
            // An event can end a job that is still queued; it never took a place, so it gives none
            // back.
            if (it->counted)
                --m_running;
            collected.push_back(*it);
            it = m_queue.erase(it);
        }
        // Places freed above count at once: at the limit, one collected job lets the next start in
        // this same round.
        if (m_running < kMaxRunning) {
            for (backup_job_record &job : m_queue) {
                if (job.state != BACKUP_JOB_QUEUED)
                    continue;
                job.state = BACKUP_JOB_STARTED;
                job.counted = true;
                ++m_running;
                started.push_back(job);
                break;
            }
        }
    }
    for (const backup_job_record &job : collected)
        CloseJobStreams(job);
    for (const backup_job_record &job : started) {
        {
            // Brings the task's copy in step; the state test spares a job that an event has ended
            // in between.
            CAutoLock guard(&m_taskLock);
            auto it = m_tasks.find(job.taskId);
            if (it != m_tasks.end())
                for (backup_job_record &copy : it->second->jobs)
                    if (copy.serial == job.serial && copy.state == BACKUP_JOB_QUEUED)
                        copy.state = BACKUP_JOB_STARTED;
        }
        if (job.playbackId == 0) {
            // The playback could not be opened: no event would ever come.
            EndJob(job.serial, BACKUP_JOB_OPEN_FAILED, 0);
            continue;
        }
        CAppBackupStreamCtrl *streams = m_backupStreams;
        // When the start fails, the job stays in m_queue as finished; a later round closes its
        // streams and frees its place.
        if (!job.backupStreamId || !streams || !streams->StartBackupStream(job.backupStreamId)) {
            EndJob(job.serial, BACKUP_JOB_WRITE_ERROR, kWriteErrorOther);
            continue;
        }
        // Playback starts last, once the backup stream is ready to take its frames.
        if (CAppPlaybackStreamCtrl *hub = m_hub)
            hub->StartStream(job.playbackId);
    }
    if (started.empty() && idleSleep)
        plat::SleepMs(kIdleSleepMs);
    return !started.empty();
}

// Finds a job by its playback id, the id that its events carry. Id 0 is refused because all jobs
// whose playback failed to open share it; the answer 0 makes EndJob do nothing.
uint32_t CBackupManager::QueuedSerial(uint32_t playbackId)
{
    if (playbackId == 0)
        return 0;
    CAutoLock guard(&m_jobLock);
    for (const backup_job_record &job : m_queue)
        if (job.playbackId == playbackId)
            return job.serial;
    return 0;
}

// Ends the job in the queue first, which settles which of two competing events wins, then in the
// task. Events are collected under the task lock and raised after it, so an observer may call back
// into this class.
void CBackupManager::EndJob(uint32_t serial, uint32_t state, uint32_t code)
{
    {
        CAutoLock guard(&m_jobLock);
        auto it = std::find_if(m_queue.begin(), m_queue.end(),
                               [&](const backup_job_record &job) { return job.serial == serial; });
        // A job keeps the first way it ended.
        if (it == m_queue.end() || JobFinished(it->state))
            return;
        it->state = state;
    }
    event_list events;
    {
        CAutoLock guard(&m_taskLock);
        EndTaskJob(serial, state, code, events);
    }
    Raise(events);
}

// Called with m_taskLock held. Adds the job's own event and, if this was the last job to end, the
// task's finished event. A task deleted meanwhile is not found, and nothing happens.
void CBackupManager::EndTaskJob(uint32_t serial, uint32_t state, uint32_t code, event_list &events)
{
    backup_task_record *task = nullptr;
    backup_job_record *job = nullptr;
    for (auto &[id, t] : m_tasks)
        for (backup_job_record &copy : t->jobs)
            if (copy.serial == serial) {
                task = t;
                job = &copy;
            }
    if (!task || JobFinished(job->state))
        return;
    job->state = state;
    // Takes a failed job's size off the total: of 500 with a failed job of 200, 300 remain. A
    // negative length means the size is not known yet, so nothing was added.
    if (state != BACKUP_JOB_ENDED && job->dataLength > 0)
        task->totalDataLength -= uint32_t(job->dataLength);
    // The job's event names the channel by node id, so none is raised once the node is gone; the
    // job still counts as failed below.
    const bool node = HasNode(job->channel);
    switch (state) {
    case BACKUP_JOB_OPEN_FAILED:
        if (node) {
            task->taskState = state;
            events.push_back(MV_INTERACTION_DEF::MakeEvent(NOTIFY_TASK_FAILED, task->taskId, uint32_t(ChannelNodeId(job->channel)), 0));
        }
        break;
    case BACKUP_JOB_NO_DATA:
        if (node) {
            task->taskState = state;
            events.push_back(MV_INTERACTION_DEF::MakeEvent(NOTIFY_NO_RECORD_DATA, task->taskId, uint32_t(ChannelNodeId(job->channel)), 0));
        }
        break;
    case BACKUP_JOB_WRITE_ERROR:
        task->taskState = state;
        if (node)
            events.push_back(MV_INTERACTION_DEF::MakeEvent(NOTIFY_BACKUP_ERROR, task->taskId, uint32_t(ChannelNodeId(job->channel)), code));
        break;
    default:
        break;
    }
    if (task->finishedRaised)
        return;
    uint32_t failed = 0;
    // Only the last job to end gets past this loop. Two ended jobs and one write error give failed
    // = 1.
    for (const backup_job_record &copy : task->jobs) {
        if (!JobFinished(copy.state))
            return;
        failed += copy.state == BACKUP_JOB_ENDED ? 0 : 1;
    }
    // The task state becomes ENDED even when jobs failed; the failures show in the event's count
    // and in the jobs' own states.
    task->finishedRaised = true;
    task->taskState = BACKUP_JOB_ENDED;
    events.push_back(MV_INTERACTION_DEF::MakeEvent(NOTIFY_BACKUP_TASK_FINISHED, task->taskId, failed, 0));
}

// Incoming events name a stream in dwId: the playback id for job states and progress, the search
// or size id for the two queries. Some codes also leave this class, then with the task id:
// NOTIFY_TASK_FAILED concerns a stream on the way in and a task on the way out.
void CBackupManager::OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                              CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *)
{
    switch (event.dwCode) {
    // Either code marks the job as running here, not as finished, and a late one does not revive a
    // job that has ended.
    case NOTIFY_TASK_DONE:
    case NOTIFY_BACKUP_SUCCESS_ALT: {
        uint32_t serial = QueuedSerial(event.dwId);
        if (!serial)
            return;
        {
            CAutoLock guard(&m_jobLock);
            for (backup_job_record &job : m_queue)
                if (job.serial == serial && !JobFinished(job.state))
                    job.state = BACKUP_JOB_RUNNING;
        }
        CAutoLock guard(&m_taskLock);
        if (backup_task_record *task = TaskOfStreamLocked(event.dwId))
            for (backup_job_record &job : task->jobs)
                if (job.serial == serial && !JobFinished(job.state)) {
                    job.state = BACKUP_JOB_RUNNING;
                    task->taskState = BACKUP_JOB_RUNNING;
                }
        return;
    }
    case NOTIFY_TASK_FAILED:
        EndJob(QueuedSerial(event.dwId), BACKUP_JOB_OPEN_FAILED, 0);
        return;
    case NOTIFY_NO_RECORD_DATA:
        EndJob(QueuedSerial(event.dwId), BACKUP_JOB_NO_DATA, 0);
        return;
    case NOTIFY_BACKUP_ERROR:
        EndJob(QueuedSerial(event.dwId), BACKUP_JOB_WRITE_ERROR, uint32_t(event.dwValue));
        return;
    case NOTIFY_BACKUP_TASK_FINISHED:
        // The backup stream wrote or failed every frame it took.
        EndJob(QueuedSerial(event.dwId), BACKUP_JOB_ENDED, 0);
        return;
    case NOTIFY_RECORD_LIST:
        OnRecordList(event.dwId, reinterpret_cast<const record_list *>(event.dwValue));
        return;
    case NOTIFY_RECORD_DATA_LENGTH:
        OnDataLength(event.dwId, uint32_t(event.dwParam));
        return;
    case NOTIFY_BACKUP_PROGRESS:
        OnProgress(event.dwId, uint32_t(event.dwValue));
        return;
    case NOTIFY_FRAME_ACK: {
        bool ours = false;
        {
            CAutoLock guard(&m_taskLock);
            ours = m_streams.count(event.dwId) != 0;
        }
        if (ours)
            QueueAck(event.dwId, uint32_t(event.dwParam));
        return;
    }
    default:
        // The reader's end (774) is not the job's end: frames may still be
        // on their way to the file.
        return;
    }
}

// Needs m_taskLock, and the pointer is good only while it is held, since DeleteBackupTask may free
// the record afterwards. A job's playback, search and size ids all lead to its task.
backup_task_record *CBackupManager::TaskOfStreamLocked(uint32_t streamId)
{
    auto it = m_streams.find(streamId);
    if (it == m_streams.end())
        return nullptr;
    auto task = m_tasks.find(it->second);
    return task == m_tasks.end() ? nullptr : task->second;
}

// Turns the found records into sorted, disjoint spans. With now 450 and windowEnd 500, the records
// 100-200, 150-260, 260-300 and 400-0 become 100-300 and 400-450: the first three overlap or
// touch, and an end of 0 marks a record still open. Only open ends are limited to the window here;
// Shortfalls clips the rest.
record_list CBackupManager::MergeRecords(const record_list &items, uint32_t typeMask, uint32_t windowEnd,
                                         uint32_t now)
{
    std::vector<record_list_item> kept;
    for (record_list_item item : items) {
        if ((item.type & typeMask) == 0)
            continue;
        if (item.end == 0)
            item.end = std::min(now, windowEnd);
        if (item.start >= item.end)
            continue;
        kept.push_back(item);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const record_list_item &a, const record_list_item &b) { return a.start < b.start; });
    record_list merged;
    for (const record_list_item &item : kept) {
        if (!merged.empty() && item.start <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, item.end);
            continue;
        }
        merged.push_back(item);
    }
    return merged;
}

// Counts the recorded seconds before t and leaves out the gaps: spans 100-200 and 300-400 give 100
// at t = 250 and 150 at t = 350. The spans must be disjoint, as MergeRecords makes them, or
// seconds would count twice.
uint32_t CBackupManager::SecondsDone(const std::vector<std::pair<uint32_t, uint32_t>> &spans, uint32_t t)
{
    uint32_t done = 0;
    for (const auto &[start, end] : spans) {
        if (end <= t)
            done += end - start;
        else if (start <= t)
            done += t - start;
    }
    return done;
}

std::string CBackupManager::ChannelDescription(const GUID &channel)
{
    CLocalNodeBase *node = nullptr;
    GetNodeByGUID(&channel, &node);
    char name[256] = {};
    char address[256] = {};
    uint16_t port = 0;
    // Without a node, the name and address stay empty and the port 0, but the text is still made.
    if (node) {
        node->GetDisplayName(name, sizeof name);
        node->GetAddress(address, sizeof address);
        node->GetPort(&port);
        ReleaseNodePtr(&node);
    }
    CXmlDocument doc;
    tinyxml2::XMLElement *item = doc.AddElement("content/item", "");
    doc.AddChildElement(item, "channelGUID", GuidToString(channel));
    doc.AddChildElement(item, "channelName", name);
    doc.AddChildElement(item, "ip", address);
    doc.AddChildElement(item, "port", std::to_string(port));
    return doc.ToString();
}

// Stores the merged spans, the base for progress and shortfalls, under the lock, then writes the
// logs from copies without it, as that reaches the device tree and the backup writer.
void CBackupManager::OnRecordList(uint32_t searchId, const record_list *items)
{
    if (!items)
        return;
    backup_job_record job;
    uint32_t backupFile = 0;
    record_list merged;
    {
        CAutoLock guard(&m_taskLock);
        backup_task_record *task = TaskOfStreamLocked(searchId);
        if (!task)
            return;
        merged = MergeRecords(*items, task->typeMask, task->end, uint32_t(std::time(nullptr)));
        auto it = std::find_if(task->jobs.begin(), task->jobs.end(),
                               [&](const backup_job_record &j) { return j.searchId == searchId; });
        if (it == task->jobs.end())
            return;
        for (const record_list_item &item : merged) {
            it->spans.emplace_back(item.start, item.end);
            it->totalSeconds += item.end - item.start;
        }
        uint32_t added = 0;
        for (const record_list_item &item : merged)
            added += item.end - item.start;
        task->totalSeconds += added;
        job = *it;
        backupFile = task->backupFile;
    }
    CAppBackupStreamCtrl *streams = m_backupStreams;
    if (!streams)
        return;
    std::string text = ChannelDescription(job.channel);
    streams->WriteFileLog(backupFile, job.backupStreamId, text.c_str(), unsigned(text.size()));
    streams->WriteRecordLogs(backupFile, job.backupStreamId, *items, merged);
}

// A negative dataLength marks a job whose size is not known; only its first answer counts. The
// size event goes out once, when no such job is left: 120 and then 80 raise a single event with
// 200.
void CBackupManager::OnDataLength(uint32_t sizeId, uint32_t length)
{
    backup_task_id id = 0;
    uint32_t sum = 0;
    {
        CAutoLock guard(&m_taskLock);
        backup_task_record *task = TaskOfStreamLocked(sizeId);
        if (!task)
            return;
        for (backup_job_record &job : task->jobs)
            if (job.sizeId == sizeId && job.dataLength < 0) {
                job.dataLength = int32_t(length);
                task->totalDataLength += length;
            }
        for (const backup_job_record &job : task->jobs) {
            if (job.dataLength < 0)
                return;
            sum += uint32_t(job.dataLength);
        }
        if (task->sizeRaised)
            return;
        task->sizeRaised = true;
        id = task->taskId;
    }
    Raise(NOTIFY_BACKUP_TASK_SIZE, id, sum, 0);
}

// Keeps the written seconds as sorted runs, first and last second included. A gap of up to
// kEmptySecondsAllowed does not split a run: with 2 allowed, second 23 extends the run 10-20 to
// 10-23, while 24 would start a new one. The sums use 64 bits so that they cannot wrap.
void CBackupManager::NoteWritten(second_runs &runs, uint32_t second)
{
    // Frames come in time order but for a few: the latest run first.
    auto joins = [second](const std::pair<uint32_t, uint32_t> &run) {
        return uint64_t(second) + kEmptySecondsAllowed + 1 >= run.first &&
               second <= uint64_t(run.second) + kEmptySecondsAllowed + 1;
    };
    auto it = std::find_if(runs.rbegin(), runs.rend(), joins);
    if (it != runs.rend()) {
        it->first = std::min(it->first, second);
        it->second = std::max(it->second, second);
    } else {
        runs.insert(std::upper_bound(runs.begin(), runs.end(), std::make_pair(second, second)),
                    std::make_pair(second, second));
    }
    // Runs a grown run now reaches become one (in place: once per frame).
    size_t kept = 0;
    // With 2 allowed, runs 10-20 and 25-30 and the new second 23: the later run becomes 23-30,
    // which now reaches the earlier one, and both fold into 10-30.
    for (size_t i = 1; i < runs.size(); ++i) {
        if (uint64_t(runs[i].first) <= uint64_t(runs[kept].second) + kEmptySecondsAllowed + 1)
            runs[kept].second = std::max(runs[kept].second, runs[i].second);
        else
            runs[++kept] = runs[i];
    }
    runs.resize(kept + 1);
}

// Finds the first gap longer than kEmptySecondsAllowed between start and end, end excluded. With 2
// allowed, the span 100-200 with runs 100-150 and 160-199 gives from = 151 and to = 160, which is
// itself written. A span no longer than the allowance is never reported. On false, from and to are
// left untouched.
bool CBackupManager::FirstUnwritten(const second_runs &runs, uint32_t start, uint32_t end, uint32_t *from,
                                    uint32_t *to)
{
    // Every second before `done` has its frames, or lies in an allowed gap.
    uint64_t done = start;
    for (const auto &[first, last] : runs) {
        if (uint64_t(last) + 1 <= done)
            continue;
        if (first >= end)
            break;
        if (first > done + kEmptySecondsAllowed) {
            *from = uint32_t(done);
            *to = first;
            return true;
        }
        done = std::max<uint64_t>(done, uint64_t(last) + 1);
    }
    if (done + kEmptySecondsAllowed < end) {
        *from = uint32_t(done);
        *to = end;
        return true;
    }
    return false;
}

// Compares each recorded span, clipped to the task's time window, with what its job wrote, and
// lists at most the first gap per span. Asked before the jobs have ended, it also reports seconds
// still to be written. An unknown task gives an empty list, just as a complete one does.
std::vector<backup_shortfall> CBackupManager::Shortfalls(backup_task_id taskId)
{
    std::vector<backup_shortfall> out;
    {
        CAutoLock guard(&m_taskLock);
        auto it = m_tasks.find(taskId);
        if (it == m_tasks.end())
            return out;
        const backup_task_record &task = *it->second;
        for (const backup_job_record &job : task.jobs)
            for (const auto &[spanStart, spanEnd] : job.spans) {
                backup_shortfall s;
                s.channel = job.channel;
                s.start = std::max(spanStart, task.start);
                s.end = std::min(spanEnd, task.end);
                s.writeFailed = job.state == BACKUP_JOB_WRITE_ERROR;
                if (s.start < s.end && FirstUnwritten(job.written, s.start, s.end, &s.missingFrom, &s.missingTo))
                    out.push_back(s);
            }
    }
    // The names outside the lock: the device tree has its own.
    for (backup_shortfall &s : out)
        s.channelName = ChannelNodeName(s.channel);
    return out;
}

void CBackupManager::OnProgress(uint32_t playbackId, uint32_t t)
{
    event_list events;
    {
        CAutoLock guard(&m_taskLock);
        NoteProgress(playbackId, t, events);
    }
    Raise(events);
}

void CBackupManager::NoteProgress(uint32_t playbackId, uint32_t t, event_list &events)
{
    backup_task_record *task = TaskOfStreamLocked(playbackId);
    if (!task)
        return;
    // Noted before the state test, so that seconds written after an error or the task's end still
    // count for Shortfalls.
    for (backup_job_record &job : task->jobs)
        if (job.playbackId == playbackId)
            NoteWritten(job.written, t);
    if (task->taskState == BACKUP_JOB_WRITE_ERROR || task->taskState == BACKUP_JOB_ENDED)
        return;
    uint32_t sum = 0;
    for (backup_job_record &job : task->jobs) {
        if (job.playbackId == playbackId)
            job.secondsDone = SecondsDone(job.spans, t);
        sum += job.secondsDone;
    }
    ++task->progressCounter;
    // A total of 0 means that no recorded seconds are known yet; leaving here also keeps the
    // subtraction below from wrapping.
    if (task->progressCounter < kProgressStride || task->totalSeconds == 0)
        return;
    // Held one below the total, so progress never claims completion ahead of the finished event:
    // 600 of 600 is reported as 599.
    uint32_t reported = std::min(sum, task->totalSeconds - 1);
    // Reported values only rise. The counter is not reset here, so the next event is tried at
    // once, without another full stride.
    if (reported <= task->reportedSeconds)
        return;
    task->progressCounter = 0;
    task->reportedSeconds = reported;
    events.push_back(MV_INTERACTION_DEF::MakeEvent(NOTIFY_BACKUP_PROGRESS, task->taskId, reported, task->totalSeconds));
}

// Taking the record and its stream ids out of the maps first makes this call the task's only
// owner: events still arriving find nothing, and the record can be freed at the end.
void CBackupManager::DeleteBackupTask(backup_task_id taskId)
{
    backup_task_record *task = nullptr;
    {
        CAutoLock guard(&m_taskLock);
        auto it = m_tasks.find(taskId);
        if (it == m_tasks.end())
            return;
        task = it->second;
        m_tasks.erase(it);
        for (auto s = m_streams.begin(); s != m_streams.end();)
            s = s->second == taskId ? m_streams.erase(s) : std::next(s);
    }
    if (CAppBackupStreamCtrl *streams = m_backupStreams)
        if (task->backupFile)
            streams->CloseBackupFile(task->backupFile);
    {
        CAutoLock guard(&m_jobLock);
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            if (it->taskId != taskId) {
                ++it;
                continue;
            }
            // A started job gives its place back here, as the scheduler will not see it again.
            if (it->counted)
                --m_running;
            it = m_queue.erase(it);
        }
    }
    // Every job's streams, also of jobs never queued or already collected
    // (closing an unknown id does nothing).
    for (const backup_job_record &job : task->jobs)
        CloseJobStreams(job);
    delete task;
}

// Empties the queue first so that the scheduler finds nothing more to start, then closes the
// streams of all tasks. Jobs from the queue are closed twice; the second time their ids are
// unknown and nothing happens.
void CBackupManager::StopAllTasks()
{
    std::vector<backup_job_record> queue;
    {
        CAutoLock guard(&m_jobLock);
        queue.swap(m_queue);
        m_running = 0;
    }
    for (const backup_job_record &job : queue)
        CloseJobStreams(job);
    std::map<backup_task_id, backup_task_record *> tasks;
    {
        CAutoLock guard(&m_taskLock);
        tasks.swap(m_tasks);
        m_streams.clear();
    }
    for (auto &[id, task] : tasks) {
        for (const backup_job_record &job : task->jobs)
            CloseJobStreams(job);
        if (CAppBackupStreamCtrl *streams = m_backupStreams)
            if (task->backupFile)
                streams->CloseBackupFile(task->backupFile);
        delete task;
    }
    // Cleared last, because CloseJobStreams works through both pointers. Afterwards
    // CreateBackupTask refuses new tasks until Attach is called again.
    if (CAppBackupStreamCtrl *streams = m_backupStreams.exchange(nullptr))
        streams->RemoveObserver(this);
    if (CAppPlaybackStreamCtrl *hub = m_hub.exchange(nullptr))
        hub->RemoveObserver(this);
}

int CBackupManager::RunningCount()
{
    CAutoLock guard(&m_jobLock);
    return m_running;
}

// Hands out a copy, as the record may be deleted once the lock is released.
bool CBackupManager::GetTask(backup_task_id taskId, backup_task_record *out)
{
    CAutoLock guard(&m_taskLock);
    auto it = m_tasks.find(taskId);
    if (it == m_tasks.end())
        return false;
    *out = *it->second;
    return true;
}

std::vector<backup_job_record> CBackupManager::QueueForTest()
{
    CAutoLock guard(&m_jobLock);
    return m_queue;
}
