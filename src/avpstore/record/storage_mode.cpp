/*
 * Two ways of deciding when channels record, behind one interface. Both take channel settings and
 * active events from the shared channel info, and hand events to an event state object that the
 * mode's own stopwatch drives. The manual mode adds schedules, while the automatic one adds a
 * continuous reason to each channel directly. Start picks up events that are already active, and
 * Stop ends them before the stopwatch halts and its observers are detached.
 */
#include "avpstore/record/storage_mode.h"

#include "avpstore/record/record_state_proc.h"
#include "avpstore/record/write_log_control.h"

#include <cstring>

namespace {

GUID ScheduleAt(const uint8_t (&bytes)[16])
{
    GUID id;
    // Copied bytewise, since a plain byte array need not have the alignment of a GUID.
    std::memcpy(&id, bytes, sizeof(id));
    return id;
}

channel_record_info InfoOf(CChannelRecordInfo *info, const GUID &channel)
{
    // Zeroed first, so fields that Get does not fill read as null schedules and 0 seconds.
    channel_record_info out{};
    info->Get(channel, out);
    return out;
}

} // namespace

std::unique_ptr<CStorageModeBase> CStorageModeBase::Make(int mode, CChannelRecordInfo *info, CRecordStateProc *proc,
                                                         CWriteLogControl *log)
{
    if (mode == STORAGE_MODE_MANUAL)
        return std::make_unique<CManualMode>(info, proc, log);
    if (mode == STORAGE_MODE_AUTO_INTENSIVE)
        return std::make_unique<CAutoIntensiverMode>(info, proc, log);
    return nullptr;
}

CManualMode::CManualMode(CChannelRecordInfo *info, CRecordStateProc *proc, CWriteLogControl *log)
    : m_info(info), m_schedule(proc, log), m_events(proc, log)
{
}

void CManualMode::StartChannel(const GUID &channel, const channel_record_info &info)
{
    // A manual event that was active before the mode or channel started is resumed here, as no new
    // start call will come for it.
    if (m_info->IsEventActive(channel, AVP_RECORD_MANUAL))
        StartEventRecord(channel, AVP_RECORD_MANUAL);
    SetEventSchedule(channel, AVP_RECORD_EVENT_A, ScheduleAt(info.eventSchedule4));
    SetEventSchedule(channel, AVP_RECORD_EVENT_B, ScheduleAt(info.eventSchedule8));
    SetSchedule(channel, info);
}

bool CManualMode::Start()
{
    // Both must be attached before the start, because the stopwatch takes observers only while it
    // is stopped.
    m_stopwatch.Attach(&m_schedule);
    m_stopwatch.Attach(&m_events);
    m_stopwatch.Start();
    for (const auto &[channel, info] : m_info->Copy())
        StartChannel(channel, info);
    return true;
}

void CManualMode::Stop()
{
    // Events end while the observers are still attached and ticking. The stopwatch then has to
    // stop before the detaches, which deliver OnStop to each state.
    for (const auto &[channel, events] : m_info->AllActiveEvents())
        for (uint32_t bits : events)
            StopEventRecord(channel, bits);
    m_stopwatch.Stop();
    m_stopwatch.Detach(&m_schedule);
    m_stopwatch.Detach(&m_events);
}

void CManualMode::AddChannel(const GUID &channel)
{
    StartChannel(channel, InfoOf(m_info, channel));
}

void CManualMode::RemoveChannel(const GUID &channel)
{
    // The schedule ids come from the channel info, so the channel's entry has to be there still
    // when this is called.
    channel_record_info info = InfoOf(m_info, channel);
    if (m_info->IsEventActive(channel, AVP_RECORD_MANUAL))
        StopEventRecord(channel, AVP_RECORD_MANUAL);
    ClearSchedule(channel, info);
    ClearEventSchedule(channel, AVP_RECORD_EVENT_A, ScheduleAt(info.eventSchedule4));
    ClearEventSchedule(channel, AVP_RECORD_EVENT_B, ScheduleAt(info.eventSchedule8));
    // Last, after the manual event and both event schedules have been ended one by one.
    m_events.StopChannel(channel);
}

void CManualMode::SetSchedule(const GUID &channel, const channel_record_info &info)
{
    m_schedule.AddChannel(channel, ScheduleAt(info.schedule));
}

void CManualMode::ClearSchedule(const GUID &channel, const channel_record_info &info)
{
    m_schedule.RemoveChannel(channel, ScheduleAt(info.schedule));
}

void CManualMode::SetEventSchedule(const GUID &channel, uint32_t kind, const GUID &schedule)
{
    // The current activity goes along, so a schedule set in the middle of an event learns that the
    // event is already on.
    m_events.SetEventSchedule(channel, kind, schedule, m_info->IsEventActive(channel, kind));
}

void CManualMode::ClearEventSchedule(const GUID &channel, uint32_t kind, const GUID &schedule)
{
    // A null id means that no schedule was set for this kind, so there is nothing to clear.
    if (!IsNullGuid(schedule))
        m_events.ClearEventSchedule(channel, kind);
}

bool CManualMode::StartEventRecord(const GUID &channel, uint32_t bits)
{
    uint32_t pre = InfoOf(m_info, channel).preRecordSeconds;
    // The comparison is exact: only the pure manual value starts directly, and any other bits go
    // the scheduled way. StopEventRecord splits the same way, so a start and its stop reach
    // matching methods.
    if (bits == AVP_RECORD_MANUAL)
        return m_events.EventStart(channel, bits, pre);
    return m_events.StartScheduled(channel, bits, pre);
}

bool CManualMode::StopEventRecord(const GUID &channel, uint32_t bits)
{
    // Read at the stop, so a changed post-record time applies to events already running.
    uint32_t post = InfoOf(m_info, channel).postRecordSeconds;
    if (bits == AVP_RECORD_MANUAL)
        return m_events.EventStop(channel, bits, post);
    return m_events.StopScheduled(channel, bits, post);
}

CAutoEventMode::CAutoEventMode(CChannelRecordInfo *info, CRecordStateProc *proc, CWriteLogControl *log)
    : m_info(info), m_events(proc, log), m_proc(proc), m_log(log)
{
}

bool CAutoEventMode::Start()
{
    m_stopwatch.Attach(&m_events);
    m_stopwatch.Start();
    for (const auto &[channel, events] : m_info->AllActiveEvents()) {
        channel_record_info info;
        // An active event can belong to a channel without settings here; it is skipped.
        if (!m_info->Get(channel, info))
            continue;
        for (uint32_t bits : events)
            StartEventRecord(channel, bits);
    }
    return true;
}

void CAutoEventMode::Stop()
{
    for (const auto &[channel, events] : m_info->AllActiveEvents())
        for (uint32_t bits : events)
            StopEventRecord(channel, bits);
    m_stopwatch.Stop();
    m_stopwatch.Detach(&m_events);
}

void CAutoEventMode::AddChannel(const GUID &channel)
{
    for (uint32_t bits : m_info->ActiveEvents(channel))
        StartEventRecord(channel, bits);
}

void CAutoEventMode::RemoveChannel(const GUID &channel)
{
    for (uint32_t bits : m_info->ActiveEvents(channel)) {
        // Only events that pass the mask were started by this mode, so only their reasons are
        // taken back.
        if (!(bits & m_mask))
            continue;
        // The reason and the span end at once, without the post-record seconds that
        // StopEventRecord would pass on. StopChannel then ends what the event state holds for the
        // channel.
        m_proc->RemoveRECState(channel, bits);
        m_log->StopRecord(channel, bits);
    }
    m_events.StopChannel(channel);
}

bool CAutoEventMode::StartEventRecord(const GUID &channel, uint32_t bits)
{
    // With the mask at its initial manual value, scheduled event kinds are refused with false and
    // change nothing.
    if (!(bits & m_mask))
        return false;
    return m_events.EventStart(channel, bits, InfoOf(m_info, channel).preRecordSeconds);
}

bool CAutoEventMode::StopEventRecord(const GUID &channel, uint32_t bits)
{
    if (!(bits & m_mask))
        return false;
    return m_events.EventStop(channel, bits, InfoOf(m_info, channel).postRecordSeconds);
}

bool CAutoIntensiverMode::Start()
{
    CAutoEventMode::Start();
    for (const GUID &channel : m_info->Channels()) {
        // The continuous reason bypasses the event state and stays until Stop or RemoveChannel.
        // When a manual event ends, the channel's flags therefore remain nonzero and it goes on
        // recording.
        m_proc->AddRECState(channel, AVP_RECORD_CONTINUOUS);
        m_log->StartRecord(channel, AVP_RECORD_CONTINUOUS, 0);
    }
    return true;
}

void CAutoIntensiverMode::Stop()
{
    // Continuous reasons go first and the base class ends the events after them, the reverse of
    // Start.
    for (const GUID &channel : m_info->Channels()) {
        m_proc->RemoveRECState(channel, AVP_RECORD_CONTINUOUS);
        m_log->StopRecord(channel, AVP_RECORD_CONTINUOUS);
    }
    CAutoEventMode::Stop();
}

void CAutoIntensiverMode::AddChannel(const GUID &channel)
{
    CAutoEventMode::AddChannel(channel);
    // A channel added while the mode runs gets the same reason and span as those present at Start,
    // and RemoveChannel takes both back.
    m_proc->AddRECState(channel, AVP_RECORD_CONTINUOUS);
    m_log->StartRecord(channel, AVP_RECORD_CONTINUOUS, 0);
}

void CAutoIntensiverMode::RemoveChannel(const GUID &channel)
{
    CAutoEventMode::RemoveChannel(channel);
    m_proc->RemoveRECState(channel, AVP_RECORD_CONTINUOUS);
    m_log->StopRecord(channel, AVP_RECORD_CONTINUOUS);
}
