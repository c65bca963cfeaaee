/*
 * Turns event and schedule changes into paired calls on the record-state and write-log objects.
 * CEventState handles plain starts and stops and keeps delayed stops in m_waiting, which OnTick
 * counts down. CScheduleState drives whole channels by schedule, while CEventScheduleState looks
 * up an event's schedule and passes the event on to CEventState if that schedule is inside. OnStop
 * is expected before destruction: it ends what still records and empties the maps that the
 * destructors check.
 */
#include "avpstore/record/event_state.h"

#include "avpstore/record/record_state_proc.h"
#include "avpstore/record/write_log_control.h"
#include "common/share_manager.h"

#include <list>

namespace {

const char kEventSource[] = "StoreManager\\EventState";
const char kScheduleSource[] = "StoreManager\\ScheduleState";
const char kEventScheduleSource[] = "StoreManager\\EventScheduleState";
const char kScheduleHeader[] = "StoreManager\\Schedule.h";

} // namespace

bool IsInsideSchedule(const GUID &)
{
    CShareManager::ReportAssert(kScheduleHeader, "ASSERT", ReportId(10));
    return false;
}

CEventState::~CEventState()
{
    CAutoLock lock(&m_lock);
    if (!m_waiting.empty())
        CShareManager::ReportAssert(kEventSource, "ASSERT", ReportId(20));
}

void CEventState::StartNow(const GUID &channel, uint32_t bits, uint32_t preRecordSeconds)
{
    m_proc->AddRECState(channel, bits);
    m_log->StartRecord(channel, bits, preRecordSeconds);
}

// Takes no lock of this class: the loops over m_waiting call it with m_lock held, EventStop
// without.
void CEventState::StopNow(const GUID &channel, uint32_t bits)
{
    m_proc->RemoveRECState(channel, bits);
    m_log->StopRecord(channel, bits);
}

bool CEventState::EventStart(const GUID &channel, uint32_t bits, uint32_t preRecordSeconds)
{
    {
        // Restarted within its post-record delay: the recording goes on.
        CAutoLock lock(&m_lock);
        // Dropping the pending stop is the whole restart. The reason and the record span were not
        // ended yet, so StartNow is skipped and preRecordSeconds goes unused.
        if (m_waiting.erase(avp_event(channel, int32_t(bits))) != 0)
            return true;
    }
    StartNow(channel, bits, preRecordSeconds);
    return true;
}

bool CEventState::EventStop(const GUID &channel, uint32_t bits, uint32_t postRecordSeconds)
{
    // Manual recording ends at once even when a delay is given. A zero delay must not enter
    // m_waiting: OnTick subtracts before it tests, and 0 would wrap to the largest uint32_t.
    if (postRecordSeconds != 0 && bits != AVP_RECORD_MANUAL) {
        CAutoLock lock(&m_lock);
        // emplace keeps a countdown that is already running: a second stop asking for 10 while 3
        // are left still ends after 3 ticks.
        m_waiting.emplace(avp_event(channel, int32_t(bits)), postRecordSeconds);
        return true;
    }
    StopNow(channel, bits);
    return true;
}

void CEventState::StopChannel(const GUID &channel)
{
    CAutoLock lock(&m_lock);
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (it->first.first != channel) {
            ++it;
            continue;
        }
        // Reads the key out of the entry, so it comes before the erase.
        StopNow(channel, uint32_t(it->first.second));
        it = m_waiting.erase(it);
    }
}

void CEventState::OnTick(uint32_t)
{
    CAutoLock lock(&m_lock);
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        // A delay of 3 goes to 2, 1 and 0, and the third tick stops the event. Each call takes off
        // one, whatever count it was given.
        if (--it->second != 0) {
            ++it;
            continue;
        }
        StopNow(it->first.first, uint32_t(it->first.second));
        it = m_waiting.erase(it);
    }
}

void CEventState::OnStop()
{
    CAutoLock lock(&m_lock);
    for (const auto &[event, left] : m_waiting)
        StopNow(event.first, uint32_t(event.second));
    m_waiting.clear();
}

uint32_t CEventState::SecondsLeft(const GUID &channel, uint32_t bits)
{
    CAutoLock lock(&m_lock);
    auto it = m_waiting.find(avp_event(channel, int32_t(bits)));
    return it == m_waiting.end() ? 0 : it->second;
}

CScheduleState::~CScheduleState()
{
    CAutoLock lock(&m_lock);
    if (!m_schedules.empty())
        CShareManager::ReportAssert(kScheduleSource, "ASSERT", ReportId(20));
}

bool CScheduleState::AddChannel(const GUID &channel, const GUID &schedule)
{
    // No schedule counts as success with nothing registered, whereas RemoveChannel answers false
    // for it.
    if (IsNullGuid(schedule))
        return true;
    CAutoLock lock(&m_lock);
    auto it = m_schedules.find(schedule);
    // The inside state is read when a schedule gets its first channel; channels added later share
    // the stored value.
    if (it == m_schedules.end()) {
        it = m_schedules.emplace(schedule, Entry()).first;
        it->second.inside = IsInsideSchedule(schedule);
    }
    if (!it->second.channels.insert(channel).second)
        CShareManager::ReportAssert(kScheduleSource, "ASSERT", ReportId(60));
    if (it->second.inside) {
        m_proc->AddRECState(channel, AVP_RECORD_CONTINUOUS);
        m_log->StartRecord(channel, AVP_RECORD_CONTINUOUS, 0);
    }
    return true;
}

bool CScheduleState::RemoveChannel(const GUID &channel, const GUID &schedule)
{
    if (IsNullGuid(schedule))
        return false;
    CAutoLock lock(&m_lock);
    auto it = m_schedules.find(schedule);
    // A channel not registered under this schedule is reported, yet the answer is still true;
    // false stands for a null schedule.
    if (it == m_schedules.end() || it->second.channels.erase(channel) == 0) {
        CShareManager::ReportAssert(kScheduleSource, "ASSERT", ReportId(80));
        return true;
    }
    if (it->second.inside) {
        m_proc->RemoveRECState(channel, AVP_RECORD_CONTINUOUS);
        m_log->StopRecord(channel, AVP_RECORD_CONTINUOUS);
    }
    // Dropping the empty entry keeps OnTick from checking a schedule without channels, and lets
    // the destructor find the map empty.
    if (it->second.channels.empty())
        m_schedules.erase(it);
    return true;
}

void CScheduleState::StopAll(const Entry &entry)
{
    for (const GUID &channel : entry.channels) {
        m_proc->RemoveRECState(channel, AVP_RECORD_CONTINUOUS);
        m_log->StopRecord(channel, AVP_RECORD_CONTINUOUS);
    }
}

void CScheduleState::OnTick(uint32_t)
{
    CAutoLock lock(&m_lock);
    for (auto &[schedule, entry] : m_schedules) {
        bool inside = IsInsideSchedule(schedule);
        // Acts on the change from inside to outside. Clearing the flag keeps later ticks,
        // RemoveChannel and OnStop from stopping the same channels again.
        if (entry.inside && !inside) {
            StopAll(entry);
            entry.inside = false;
        }
    }
}

void CScheduleState::OnStop()
{
    CAutoLock lock(&m_lock);
    for (auto &[schedule, entry] : m_schedules)
        if (entry.inside)
            StopAll(entry);
    m_schedules.clear();
}

CEventScheduleState::~CEventScheduleState()
{
    CAutoLock lock(&m_scheduleLock);
    if (!m_schedules.empty() || !m_pairs.empty())
        CShareManager::ReportAssert(kEventScheduleSource, "ASSERT", ReportId(20));
}

// Callers add an event to the returned entry right away. Unregister removes an entry together with
// its last event, so one left without events would stay in the map.
CEventScheduleState::Entry &CEventScheduleState::EntryOf(const GUID &schedule)
{
    auto it = m_schedules.find(schedule);
    if (it == m_schedules.end()) {
        it = m_schedules.emplace(schedule, Entry()).first;
        it->second.inside = IsInsideSchedule(schedule);
    }
    return it->second;
}

void CEventScheduleState::Unregister(const avp_event &event, const GUID &schedule)
{
    auto it = m_schedules.find(schedule);
    if (it == m_schedules.end())
        return;
    it->second.events.erase(event);
    if (it->second.events.empty())
        m_schedules.erase(it);
}

void CEventScheduleState::SetEventSchedule(const GUID &channel, uint32_t kind, const GUID &schedule,
                                           bool eventActive)
{
    if (IsNullGuid(schedule))
        return;
    CAutoLock lock(&m_scheduleLock);
    avp_event pair(channel, int32_t(kind));
    if (m_pairs.count(pair))
        CShareManager::ReportAssert(kEventScheduleSource, "ASSERT", ReportId(100));
    m_pairs[pair] = schedule;
    // An inactive event gets just its pairing; it joins the schedule's events later, through
    // StartScheduled.
    if (!eventActive)
        return;
    Entry &entry = EntryOf(schedule);
    entry.events.insert(pair);
    if (entry.inside)
        EventStart(channel, kind, 0);
}

void CEventScheduleState::ClearEventSchedule(const GUID &channel, uint32_t kind)
{
    CAutoLock lock(&m_scheduleLock);
    avp_event pair(channel, int32_t(kind));
    auto it = m_pairs.find(pair);
    if (it == m_pairs.end()) {
        CShareManager::ReportAssert(kEventScheduleSource, "ASSERT", ReportId(120));
        return;
    }
    auto entry = m_schedules.find(it->second);
    // Ends the recording at once, with no post-record delay.
    if (entry != m_schedules.end() && entry->second.events.count(pair) && entry->second.inside)
        StopNow(channel, kind);
    // Reads the schedule through the iterator, so the pair is erased after this call.
    Unregister(pair, it->second);
    m_pairs.erase(it);
}

// The result tells whether the event has a schedule, not whether recording began: outside the
// schedule the event is registered and the answer is still true.
bool CEventScheduleState::StartScheduled(const GUID &channel, uint32_t bits, uint32_t preRecordSeconds)
{
    CAutoLock lock(&m_scheduleLock);
    avp_event event(channel, int32_t(bits));
    auto it = m_pairs.find(event);
    if (it == m_pairs.end())
        return false;
    Entry &entry = EntryOf(it->second);
    entry.events.insert(event);
    if (entry.inside)
        EventStart(channel, bits, preRecordSeconds);
    return true;
}

bool CEventScheduleState::StopScheduled(const GUID &channel, uint32_t bits, uint32_t postRecordSeconds)
{
    CAutoLock lock(&m_scheduleLock);
    avp_event event(channel, int32_t(bits));
    auto it = m_pairs.find(event);
    if (it == m_pairs.end())
        return false;
    auto entry = m_schedules.find(it->second);
    if (entry == m_schedules.end() || !entry->second.events.count(event)) {
        CShareManager::ReportAssert(kEventScheduleSource, "ASSERT", ReportId(160));
        return true;
    }
    // Comes before Unregister, which may erase the entry this iterator points to. With a delay,
    // the event leaves the schedule now and goes on waiting in CEventState.
    if (entry->second.inside)
        EventStop(channel, bits, postRecordSeconds);
    Unregister(event, it->second);
    return true;
}

void CEventScheduleState::OnTick(uint32_t count)
{
    // The base releases its own lock before m_scheduleLock is taken, so the two are not nested
    // here.
    CEventState::OnTick(count);
    CAutoLock lock(&m_scheduleLock);
    for (auto &[schedule, entry] : m_schedules) {
        bool inside = IsInsideSchedule(schedule);
        if (entry.inside && !inside) {
            // The events stay registered while the flag is cleared, so a later StopScheduled
            // unregisters them without a second stop.
            for (const avp_event &event : entry.events)
                StopNow(event.first, uint32_t(event.second));
            entry.inside = false;
        }
    }
}

void CEventScheduleState::OnStop()
{
    CEventState::OnStop();
    CAutoLock lock(&m_scheduleLock);
    for (auto &[schedule, entry] : m_schedules)
        if (entry.inside)
            for (const avp_event &event : entry.events)
                StopNow(event.first, uint32_t(event.second));
    m_schedules.clear();
    m_pairs.clear();
}
