/*
 * Callers on other threads change a channel's reason bits and queue a job under one lock, and a
 * single worker thread takes the whole queue and runs it with the lock released. Each state job
 * carries the complete flags as they stood when it was queued, so running the jobs in queue order
 * replays the changes. Start must succeed before jobs run on the worker, and Stop finishes the
 * remaining ones on its caller's thread. Every stream is closed after that.
 */
#include "avpstore/record/record_state_proc.h"

#include "avpstore/record/avp_state_notify.h"
#include "avpstore/record/live_stream.h"

namespace {

const char kRecordStateProcSource[] = "StoreManager\\RecordStateProc";

} // namespace

void CSetRECStateTask::Execute(CRecordStateProc &proc, CLiveStreams &live, CAVPStateNotify &notify)
{
    live.SetRecording(channel, flags != 0);
    proc.StreamCtrl().SetRECState(flags, channel);
    // Observers are told last, after the live streams and the stream control have taken the new
    // flags.
    notify.SetRECState(channel, flags);
}

void CSetPerrecordTask::Execute(CRecordStateProc &proc, CLiveStreams &, CAVPStateNotify &)
{
    proc.StreamCtrl().SetPerrecord(channel);
}

void CSetDoubleStreamTask::Execute(CRecordStateProc &proc, CLiveStreams &, CAVPStateNotify &)
{
    proc.StreamCtrl().ApplyDoubleStream();
}

CRecordStateProc::CRecordStateProc(CLiveStreams *live, CAVPStateNotify *notify, CChannelRecordInfo *info)
    : m_streams(info, live), m_live(live), m_notify(notify)
{
}

CRecordStateProc::~CRecordStateProc()
{
    if (m_thread || m_run) {
        CShareManager::ReportAssert(kRecordStateProcSource, "ASSERT", ReportId(40));
        Stop();
    }
    CAutoLock lock(&m_lock);
    // Reasons still held here mean that some AddRECState was not matched by a RemoveRECState.
    if (!m_flags.empty())
        CShareManager::ReportAssert(kRecordStateProcSource, "ASSERT", ReportId(41));
    if (!m_jobs.empty())
        CShareManager::ReportAssert(kRecordStateProcSource, "ASSERT", ReportId(42));
}

bool CRecordStateProc::Start()
{
    if (m_thread || m_run) {
        CShareManager::ReportAssert(kRecordStateProcSource, "ASSERT", ReportId(60));
        return false;
    }
    // Set before the thread exists, because Run tests it first and would return at once on false.
    m_run = true;
    // Clearing an old signal loses no job: Run empties the queue before its first wait.
    m_event.Reset();
    m_thread = CShareManager::CreateOnceThread(&CRecordStateProc::ThreadProc, this, __FILE_NAME__, __LINE__,
                                               "Record State Thread 录像状态线程");
    if (!m_thread)
        m_run = false;
    return m_thread != nullptr;
}

void CRecordStateProc::Stop()
{
    if (!m_thread || !m_run)
        CShareManager::ReportAssert(kRecordStateProcSource, "ASSERT", ReportId(80));
    // The flag must fall before the event is set, so that the woken thread sees false and leaves
    // its loop instead of waiting again.
    m_run = false;
    m_event.Set();
    if (m_thread)
        CShareManager::DestoryThread(m_thread, __FILE_NAME__, __LINE__);
    m_thread = nullptr;
    std::list<std::unique_ptr<CRECStateTaskBase>> jobs;
    {
        // Run may leave without a last look at the queue, so what remains is taken here, once the
        // thread has been ended.
        CAutoLock lock(&m_lock);
        jobs.swap(m_jobs);
    }
    RunJobs(std::move(jobs));
    // Comes after the leftover jobs, since one of them may still open a stream.
    m_streams.CloseAll();
}

void CRecordStateProc::ThreadProc(void *proc)
{
    static_cast<CRecordStateProc *>(proc)->Run();
}

void CRecordStateProc::Run()
{
    // Jobs queued before the start run at once.
    while (m_run) {
        std::list<std::unique_ptr<CRECStateTaskBase>> jobs;
        {
            CAutoLock lock(&m_lock);
            // The swap keeps the lock short and lets callers queue during a run; their jobs land
            // in the emptied list and are taken on the next pass.
            jobs.swap(m_jobs);
        }
        RunJobs(std::move(jobs));
        // Tested again because Stop may have cleared the flag while the jobs ran.
        if (m_run)
            m_event.Wait();
    }
}

void CRecordStateProc::RunJobs(std::list<std::unique_ptr<CRECStateTaskBase>> jobs)
{
    for (auto &job : jobs)
        job->Execute(*this, *m_live, *m_notify);
}

void CRecordStateProc::Queue(std::unique_ptr<CRECStateTaskBase> job)
{
    m_jobs.push_back(std::move(job));
    m_event.Set();
}

bool CRecordStateProc::AddRECState(const GUID &channel, uint32_t bits)
{
    CAutoLock lock(&m_lock);
    auto it = m_flags.find(channel);
    if (it == m_flags.end()) {
        it = m_flags.emplace(channel, bits).first;
    } else {
        // A reason is a bit, not a count: adding one twice is reported, and a single removal then
        // clears it.
        if (it->second & bits)
            CShareManager::ReportAssert(kRecordStateProcSource, "ASSERT", ReportId(120));
        it->second |= bits;
    }
    // The job gets the merged flags, not the change: adding bit 1 and then bit 2 queues jobs with
    // 1 and 3.
    Queue(std::make_unique<CSetRECStateTask>(channel, it->second));
    return true;
}

bool CRecordStateProc::RemoveRECState(const GUID &channel, uint32_t bits)
{
    CAutoLock lock(&m_lock);
    auto it = m_flags.find(channel);
    if (it == m_flags.end()) {
        CShareManager::ReportAssert(kRecordStateProcSource, "ASSERT", ReportId(140));
        return true;
    }
    if ((it->second & bits) != bits)
        CShareManager::ReportAssert(kRecordStateProcSource, "ASSERT", ReportId(143));
    it->second &= ~bits;
    // Queued before the erase, which invalidates the iterator. Removing the last reason queues a
    // job with flags 0, which marks the channel as not recording.
    Queue(std::make_unique<CSetRECStateTask>(channel, it->second));
    if (it->second == 0)
        m_flags.erase(it);
    return true;
}

void CRecordStateProc::SetDoubleStream()
{
    CAutoLock lock(&m_lock);
    Queue(std::make_unique<CSetDoubleStreamTask>());
}

void CRecordStateProc::SetPerrecord(const std::list<GUID> &channels)
{
    // One lock over the loop keeps the batch together in the queue, with no other caller's job in
    // between.
    CAutoLock lock(&m_lock);
    for (const GUID &channel : channels)
        Queue(std::make_unique<CSetPerrecordTask>(channel));
}

uint32_t CRecordStateProc::Flags(const GUID &channel)
{
    CAutoLock lock(&m_lock);
    auto it = m_flags.find(channel);
    return it == m_flags.end() ? 0 : it->second;
}

void CRecordStateProc::ForEachQueued(const std::function<void(const CRECStateTaskBase &)> &look)
{
    // The callback runs under the lock, so the worker can't take a job away while it is being
    // looked at.
    CAutoLock lock(&m_lock);
    for (const auto &job : m_jobs)
        look(*job);
}
