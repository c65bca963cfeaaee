// Event and schedule bookkeeping of the storage modes. An event is a
// (channel, event bits) pair. Starting and stopping one changes the
// channel's record reasons and its record span together; a stop with a
// post-record delay waits that many stopwatch ticks, and a start within the
// delay goes on with the same recording.
//
// The schedule check answers "outside" for every schedule: what a schedule
// identifier means is the recording host's, so scheduled recording and
// scheduled events never start here.
#pragma once

#include "avpstore/record/stopwatch.h"
#include "common/critical_section.h"
#include "common/guid_text.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>

class CRecordStateProc;
class CWriteLogControl;

typedef std::pair<GUID, int32_t> avp_event; // channel, event bits
struct AvpEventLess {
    bool operator()(const avp_event &a, const avp_event &b) const
    {
        GuidLess less;
        if (less(a.first, b.first) || less(b.first, a.first))
            return less(a.first, b.first);
        return a.second < b.second;
    }
};

// Whether the present moment is inside the schedule: a stub that reports
// and answers outside.
bool IsInsideSchedule(const GUID &schedule);

class CEventState : public CStopwatchObserver {
public:
    CEventState(CRecordStateProc *proc, CWriteLogControl *log) : m_proc(proc), m_log(log) {}
    ~CEventState() override;

    bool EventStart(const GUID &channel, uint32_t bits, uint32_t preRecordSeconds);
    bool EventStop(const GUID &channel, uint32_t bits, uint32_t postRecordSeconds);
    // Stops the channel's waiting events at once.
    void StopChannel(const GUID &channel);
    void OnTick(uint32_t count) override;
    void OnStop() override;
    // Seconds left before the event's delayed stop; 0 when it is not waiting.
    uint32_t SecondsLeft(const GUID &channel, uint32_t bits);

protected:
    void StartNow(const GUID &channel, uint32_t bits, uint32_t preRecordSeconds);
    void StopNow(const GUID &channel, uint32_t bits);

    CRecordStateProc *m_proc;
    CWriteLogControl *m_log;

private:
    CCriticalSection m_lock; // guards m_waiting
    std::map<avp_event, uint32_t, AvpEventLess> m_waiting GUARDED_BY(m_lock);
};

// Scheduled recording (reason 2) of the channels registered per schedule.
class CScheduleState : public CStopwatchObserver {
public:
    CScheduleState(CRecordStateProc *proc, CWriteLogControl *log) : m_proc(proc), m_log(log) {}
    ~CScheduleState() override;

    bool AddChannel(const GUID &channel, const GUID &schedule);
    bool RemoveChannel(const GUID &channel, const GUID &schedule);
    void OnTick(uint32_t count) override;
    void OnStop() override;

private:
    struct Entry {
        std::set<GUID, GuidLess> channels;
        bool inside = false;
    };
    void StopAll(const Entry &entry);

    CRecordStateProc *m_proc;
    CWriteLogControl *m_log;
    CCriticalSection m_lock; // guards m_schedules
    std::map<GUID, Entry, GuidLess> m_schedules GUARDED_BY(m_lock);
};

// Events of kinds 4 and 8, recorded while their schedule is inside, and the
// manual events of CEventState.
class CEventScheduleState : public CEventState {
public:
    using CEventState::CEventState;
    ~CEventScheduleState() override;

    void SetEventSchedule(const GUID &channel, uint32_t kind, const GUID &schedule, bool eventActive);
    void ClearEventSchedule(const GUID &channel, uint32_t kind);
    // A scheduled event's start and stop; false when it has no schedule.
    bool StartScheduled(const GUID &channel, uint32_t bits, uint32_t preRecordSeconds);
    bool StopScheduled(const GUID &channel, uint32_t bits, uint32_t postRecordSeconds);
    void OnTick(uint32_t count) override;
    void OnStop() override;

private:
    struct Entry {
        std::set<avp_event, AvpEventLess> events;
        bool inside = false;
    };
    Entry &EntryOf(const GUID &schedule) REQUIRES(m_scheduleLock);
    void Unregister(const avp_event &event, const GUID &schedule) REQUIRES(m_scheduleLock);

    CCriticalSection m_scheduleLock; // guards both maps; taken before CEventState's lock
    std::map<avp_event, GUID, AvpEventLess> m_pairs GUARDED_BY(m_scheduleLock); // (channel, kind) -> schedule
    std::map<GUID, Entry, GuidLess> m_schedules GUARDED_BY(m_scheduleLock);
};
