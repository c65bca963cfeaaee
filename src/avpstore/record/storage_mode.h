// The storage modes: when each channel records. Mode 1 (manual) records on
// manual events, on scheduled events and on a time schedule; mode 2
// (automatic intensive) records every channel continuously and manual
// events besides. A mode turns its decisions into record reasons and record
// spans, always both together.
#pragma once

#include "avpstore/record/channel_record_info.h"
#include "avpstore/record/event_state.h"
#include "avpstore/record/stopwatch.h"

#include <memory>

class CRecordStateProc;
class CWriteLogControl;

class CStorageModeBase {
public:
    virtual ~CStorageModeBase() = default;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual void AddChannel(const GUID &channel) = 0;
    virtual void RemoveChannel(const GUID &channel) = 0;
    virtual void SetSchedule(const GUID &, const channel_record_info &) {}
    virtual void ClearSchedule(const GUID &, const channel_record_info &) {}
    virtual void SetEventSchedule(const GUID &, uint32_t, const GUID &) {}
    virtual void ClearEventSchedule(const GUID &, uint32_t, const GUID &) {}
    virtual bool StartEventRecord(const GUID &channel, uint32_t bits) = 0;
    virtual bool StopEventRecord(const GUID &channel, uint32_t bits) = 0;
    // The mode's tick, for tests to drive.
    virtual CStopwatch &Stopwatch() = 0;

    // The mode object of a storage mode; null for an unknown one.
    static std::unique_ptr<CStorageModeBase> Make(int mode, CChannelRecordInfo *info, CRecordStateProc *proc,
                                                  CWriteLogControl *log);
};

class CManualMode : public CStorageModeBase {
public:
    CManualMode(CChannelRecordInfo *info, CRecordStateProc *proc, CWriteLogControl *log);
    bool Start() override;
    void Stop() override;
    void AddChannel(const GUID &channel) override;
    void RemoveChannel(const GUID &channel) override;
    void SetSchedule(const GUID &channel, const channel_record_info &info) override;
    void ClearSchedule(const GUID &channel, const channel_record_info &info) override;
    void SetEventSchedule(const GUID &channel, uint32_t kind, const GUID &schedule) override;
    void ClearEventSchedule(const GUID &channel, uint32_t kind, const GUID &schedule) override;
    bool StartEventRecord(const GUID &channel, uint32_t bits) override;
    bool StopEventRecord(const GUID &channel, uint32_t bits) override;
    CStopwatch &Stopwatch() override { return m_stopwatch; }

private:
    void StartChannel(const GUID &channel, const channel_record_info &info);

    CChannelRecordInfo *m_info;
    CStopwatch m_stopwatch;
    CScheduleState m_schedule;
    CEventScheduleState m_events;
};

class CAutoEventMode : public CStorageModeBase {
public:
    CAutoEventMode(CChannelRecordInfo *info, CRecordStateProc *proc, CWriteLogControl *log);
    bool Start() override;
    void Stop() override;
    void AddChannel(const GUID &channel) override;
    void RemoveChannel(const GUID &channel) override;
    bool StartEventRecord(const GUID &channel, uint32_t bits) override;
    bool StopEventRecord(const GUID &channel, uint32_t bits) override;
    CStopwatch &Stopwatch() override { return m_stopwatch; }

protected:
    CChannelRecordInfo *m_info;
    uint32_t m_mask = AVP_RECORD_MANUAL;
    CEventState m_events;
    CStopwatch m_stopwatch;
    CRecordStateProc *m_proc;
    CWriteLogControl *m_log;
};

class CAutoIntensiverMode : public CAutoEventMode {
public:
    using CAutoEventMode::CAutoEventMode;
    bool Start() override;
    void Stop() override;
    void AddChannel(const GUID &channel) override;
    void RemoveChannel(const GUID &channel) override;
};
