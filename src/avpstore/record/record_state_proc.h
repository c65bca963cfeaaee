// Why each channel records (its record reasons), and the "Record State
// Thread" that turns every change into a job: the channel's live streams
// are marked recording or not, opened or closed through the stream control,
// and the new state is told to the observers. Jobs run one at a time in the
// order they were queued, without the proc's lock.
#pragma once

#include "avpstore/record/avp_stream_ctrl.h"
#include "common/critical_section.h"
#include "common/event.h"
#include "common/share_manager.h"

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>

class CAVPStateNotify;
class CRecordStateProc;
class CLiveStreams;

class CRECStateTaskBase {
public:
    virtual ~CRECStateTaskBase() = default;
    virtual void Execute(CRecordStateProc &proc, CLiveStreams &live, CAVPStateNotify &notify) = 0;
};

class CSetRECStateTask : public CRECStateTaskBase {
public:
    CSetRECStateTask(const GUID &channel, uint32_t flags) : channel(channel), flags(flags) {}
    void Execute(CRecordStateProc &proc, CLiveStreams &live, CAVPStateNotify &notify) override;
    GUID channel;
    uint32_t flags;
};

class CSetPerrecordTask : public CRECStateTaskBase {
public:
    explicit CSetPerrecordTask(const GUID &channel) : channel(channel) {}
    void Execute(CRecordStateProc &proc, CLiveStreams &live, CAVPStateNotify &notify) override;
    GUID channel;
};

class CSetDoubleStreamTask : public CRECStateTaskBase {
public:
    void Execute(CRecordStateProc &proc, CLiveStreams &live, CAVPStateNotify &notify) override;
};

class CRecordStateProc {
public:
    CRecordStateProc(CLiveStreams *live, CAVPStateNotify *notify, CChannelRecordInfo *info);
    ~CRecordStateProc();
    CRecordStateProc(const CRecordStateProc &) = delete;
    CRecordStateProc &operator=(const CRecordStateProc &) = delete;

    bool Start();
    // Ends the thread, runs the jobs still queued and closes every stream.
    void Stop();
    bool IsRunning() const { return m_thread != nullptr; }

    bool AddRECState(const GUID &channel, uint32_t bits);
    bool RemoveRECState(const GUID &channel, uint32_t bits);
    void SetDoubleStream();
    void SetPerrecord(const std::list<GUID> &channels);

    CAVPStreamCtrl &StreamCtrl() { return m_streams; }
    // The channel's reasons; 0 when it records for none.
    uint32_t Flags(const GUID &channel);
    // Looks at the queued jobs in order (tests; while the thread is stopped).
    void ForEachQueued(const std::function<void(const CRECStateTaskBase &)> &look);

private:
    static void ThreadProc(void *proc);
    void Run();
    void Queue(std::unique_ptr<CRECStateTaskBase> job) REQUIRES(m_lock);
    void RunJobs(std::list<std::unique_ptr<CRECStateTaskBase>> jobs);

    CAVPStreamCtrl m_streams;
    CLiveStreams *m_live;
    CAVPStateNotify *m_notify;
    HTHREAD m_thread = nullptr;
    std::atomic<bool> m_run{false};
    CEvent m_event;
    CCriticalSection m_lock; // guards m_flags and m_jobs; never held while a job runs
    std::map<GUID, uint32_t, GuidLess> m_flags GUARDED_BY(m_lock);
    std::list<std::unique_ptr<CRECStateTaskBase>> m_jobs GUARDED_BY(m_lock);
};
