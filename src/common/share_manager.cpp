/*
 * Provides services for the whole process: reports passed to log sinks, worker threads, timers, a
 * register of singletons and a weighted resource counter. The static calls forward to the one hub
 * from Instance. Timers rest on the thread service: the first Add starts a loop thread whose
 * TimerThreadProc runs Tick, and removing the last timer stops it. Threads, timers and singletons
 * each have their own lock, and Destroy and Remove take an entry out under it before they wait
 * outside it.
 */
#include "common/share_manager.h"

#include "common/time_value.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

enum ReportKind { kAssert, kMessage, kError };

// Needs a size of at least 1. The last byte keeps the zero from the memset, so the text stays
// terminated: a 300-character name keeps 255 in a 256-byte field.
void CopyText(char *dst, size_t size, const char *src)
{
    std::memset(dst, 0, size);
    if (src)
        std::strncpy(dst, src, size - 1);
}

void FormatLocalTime(char (&out)[32])
{
    CTimeValue now = CTimeValue::Now();
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", now.GetYear(), now.GetMonth(), now.GetDay(),
                  now.GetHour(), now.GetMinute(), now.GetSecond());
}

} // namespace

// The callback runs at least once, because stopping is checked after the call. With an interval,
// the wait on stopEvent is the pause and a signal cuts it short. With interval 0 there is no wait
// and run alone decides, so a one-shot thread, whose run is 0, leaves after a single call.
void ShareThreadProc(share_thread_info *info)
{
    info->startEvent.Wait();
    for (;;) {
        info->busy = 1;
        info->ticks[0] = info->ticks[1];
        info->proc(info->param);
        info->ticks[0] = info->ticks[1];
        info->busy = 0;
        bool timedOut = true;
        if (info->interval != 0)
            timedOut = !info->stopEvent.Wait(info->interval);
        if (!timedOut || !info->run)
            break;
    }
    if (info->autoFree)
        delete info;
}

// On failure the block still belongs to the caller. On success it must outlive this call, as its
// threadId is written after the thread has started.
HTHREAD StartShareThread(unsigned *threadId, share_thread_info *block)
{
    HTHREAD h = plat::StartThread([block] { ShareThreadProc(block); }, block->name);
    if (!h)
        return nullptr;
    block->threadId = plat::ThreadId(h);
    if (threadId)
        *threadId = block->threadId;
    return h;
}

CShareManager::CShareManager() = default;

CShareManager::~CShareManager()
{
    CAutoLock guard(&m_singletonLock);
    for (auto &entry : m_singletons) {
        char text[200];
        std::snprintf(text, sizeof text, "SHARESDK:单例对象未被销毁 %.99s", entry.second.c_str());
        Report(kMessage, text, "ShareManager", 29);
    }
}

CShareManager &CShareManager::Instance()
{
    // Never destroyed: worker threads may still report after main returns.
    static CShareManager *hub = new CShareManager;
    return *hub;
}

// The time is taken once, so all sinks get the same stamp. It lies on this stack, so a sink that
// keeps it must copy it.
void CShareManager::Report(int kind, const char *text, const char *file, int line)
{
    char localTime[32];
    FormatLocalTime(localTime);
    m_sinks.ForEach([&](CShareLogSink *sink) {
        if (kind == kAssert)
            sink->OnAssert(text, localTime, file, line);
        else if (kind == kMessage)
            sink->OnMessage(text, localTime, file, line);
        else
            sink->OnError(text, localTime, file, line);
    });
}

void CShareManager::ReportAssert(const char *file, const char *text, int line)
{
    Instance().Report(kAssert, text, file, line);
}

void CShareManager::ReportMessage(const char *text, const char *file, int line)
{
    Instance().Report(kMessage, text, file, line);
}

void CShareManager::ReportError(const char *text)
{
    Instance().Report(kError, text, "StoreManager\\RWControlManager", 278);
}

void CShareManager::AddLogSink(CShareLogSink *sink)
{
    if (sink)
        m_sinks.AddOnce(sink);
}

void CShareManager::RemoveLogSink(CShareLogSink *sink)
{
    m_sinks.Remove(sink);
}

HTHREAD CShareManager::CreateThread(ThreadCBFun proc, void *param, unsigned interval, bool once, const char *file,
                                    int line, const char *name)
{
    ReportMessage(name ? name : "", file, line);
    auto *info = new share_thread_info;
    // The block is filled in before the thread starts, which reads it at once; with startEvent
    // already set, the first wait passes.
    info->startEvent.Set();
    info->proc = proc;
    info->param = param;
    info->interval = once ? 0 : interval;
    info->line = line;
    info->owner = this;
    info->once = once ? 1 : 0;
    info->run = once ? 0 : 1;
    CopyText(info->file, sizeof info->file, file);
    CopyText(info->name, sizeof info->name, name);
    HTHREAD h = StartShareThread(nullptr, info);
    if (!h) {
        delete info;
        return nullptr;
    }
    CAutoLock guard(&m_threadLock);
    m_threads[h] = info;
    return h;
}

HTHREAD CShareManager::CreateLoopThread(ThreadCBFun proc, void *param, unsigned intervalMs, const char *file,
                                        int line, const char *name)
{
    return Instance().CreateThread(proc, param, intervalMs, false, file, line, name);
}

// After its one call the thread's handle and block stay in the table until DestoryThread is
// called.
HTHREAD CShareManager::CreateOnceThread(ThreadCBFun proc, void *param, const char *file, int line, const char *name)
{
    return Instance().CreateThread(proc, param, 0, true, file, line, name);
}

// Erasing the entry under the lock gives the block to one caller; a second call with the same
// handle returns at once. The lock is released before the join, because a callback that starts or
// stops threads needs it to finish.
void CShareManager::Destroy(HTHREAD thread, const char *file, int line)
{
    share_thread_info *info = nullptr;
    {
        CAutoLock guard(&m_threadLock);
        auto it = m_threads.find(thread);
        if (it == m_threads.end())
            return;
        info = it->second;
        m_threads.erase(it);
    }
    char text[300];
    std::snprintf(text, sizeof text, "SHARESDK:%s:DestoryThread", info->name);
    ReportMessage(text, file, line);
    // stopEvent ends a waiting loop at once, while run ends a loop with interval 0, which does not
    // look at the event. A callback in progress finishes first, and the block is deleted after the
    // join because the thread reads it until then.
    info->startEvent.Set();
    info->stopEvent.Set();
    info->run = 0;
    plat::JoinThread(thread);
    plat::CloseThread(thread);
    delete info;
}

void CShareManager::DestoryThread(HTHREAD thread, const char *file, int line)
{
    Instance().Destroy(thread, file, line);
}

uint32_t CShareManager::GetThreadId(HTHREAD thread)
{
    CShareManager &hub = Instance();
    // Destroy erases under this lock before it deletes, so a block found here stays valid while
    // the lock is held.
    CAutoLock guard(&hub.m_threadLock);
    auto it = hub.m_threads.find(thread);
    return it == hub.m_threads.end() ? 0 : it->second->threadId;
}

namespace {
// The key of a timer's calls in flight.
const void *TimerKey(int timerId)
{
    return reinterpret_cast<const void *>(static_cast<intptr_t>(timerId));
}
} // namespace

int CShareManager::Add(TimerCBFun fn, unsigned periodMs, void *user)
{
    if (!fn)
        return 0;
    CAutoLock guard(&m_timerLock);
    int id = static_cast<int>(++m_timerCounter);
    m_timers[id] = TimerEntry{periodMs < 100 ? 100u : periodMs, fn, user, 0, 0};
    // Checked and started under the timer lock, so two first timers cannot start two threads. A
    // failed start leaves null, and the next Add tries again.
    if (!m_timerThread)
        m_timerThread = CreateLoopThread(TimerThreadProc, this, 100, "ShareManager", 398, "Timer Thread!");
    return id;
}

// The entry is erased first, so no new call can begin. The wait comes after the lock is released,
// because a running callback may need that lock to add or remove timers. An unknown id also
// returns true.
bool CShareManager::Remove(int timerId)
{
    HTHREAD stop = nullptr;
    {
        CAutoLock guard(&m_timerLock);
        m_timers.erase(timerId);
        if (m_timers.empty()) {
            stop = m_timerThread;
            m_timerThread = nullptr;
        }
    }
    // Once it returns the callback is never called again (unless the
    // removal runs inside it).
    m_timerCalls.WaitFor(TimerKey(timerId));
    // Joined without the timer lock, which the thread's Tick needs in order to finish.
    if (stop)
        DestoryThread(stop, "ShareManager", 418);
    return true;
}

int CShareManager::AddTimer(TimerCBFun fn, unsigned periodMs, void *user)
{
    return Instance().Add(fn, periodMs, user);
}

bool CShareManager::RemoveTimer(int timerId)
{
    return Instance().Remove(timerId);
}

void CShareManager::Tick()
{
    // Fire on the 100 ms step nearest the due time, so the error never grows.
    // Each callback runs with the timer lock released, so a callback may
    // take any lock and add or remove timers; a removal waits for it.
    for (int id = 0;;) {
        TimerEntry due;
        {
            CAutoLock guard(&m_timerLock);
            auto it = m_timers.upper_bound(id);
            if (it == m_timers.end())
                return;
            id = it->first;
            TimerEntry &t = it->second;
            t.accumulator += 100;
            t.elapsed += 100;
            // With a period of 250 the timer fires on the second tick (200 + 50 reaches 250) and
            // carries -50, then three ticks later at 250 and carries 0. The calls come after 200
            // and 300 ms, 250 on average. The carry can be negative, hence the signed comparison.
            if (t.accumulator + 50 < static_cast<int32_t>(t.period))
                continue;
            due = t;
            t.accumulator -= static_cast<int32_t>(t.period);
            t.elapsed = 0;
            // Entered while the lock is still held: Remove either erases the timer before this
            // pass finds it, or comes later and waits for this call.
            m_timerCalls.Enter(TimerKey(id));
        }
        CCallsInFlight::Scope inFlight(&m_timerCalls, TimerKey(id));
        due.fn(id, due.elapsed, due.user);
    }
}

void CShareManager::TimerThreadProc(void *hub)
{
    auto *self = static_cast<CShareManager *>(hub);
    if (!self->m_manualTicks)
        self->Tick();
}

bool CShareManager::HasTimerThread()
{
    CAutoLock guard(&m_timerLock);
    return m_timerThread != nullptr;
}

void CShareManager::TickTimersForTest()
{
    Tick();
}

void CShareManager::RegisterSingleton(void *instance, const char *typeName)
{
    CShareManager &hub = Instance();
    CAutoLock guard(&hub.m_singletonLock);
    hub.m_singletons.emplace(instance, typeName ? typeName : "");
}

void CShareManager::UnregisterSingleton(void *instance)
{
    CShareManager &hub = Instance();
    CAutoLock guard(&hub.m_singletonLock);
    auto it = hub.m_singletons.find(instance);
    if (it == hub.m_singletons.end()) {
        char text[128];
        std::snprintf(text, sizeof text, "SHARESDK:正在销毁不存在的单例对象 %p", instance);
        ReportAssert("ShareManager", text, ReportId(372));
        return;
    }
    hub.m_releasedSingletons.insert(*it);
    hub.m_singletons.erase(it);
}

std::string CShareManager::SingletonName(void *instance)
{
    CAutoLock guard(&m_singletonLock);
    auto it = m_singletons.find(instance);
    return it == m_singletons.end() ? std::string() : it->second;
}

CResourceCount &CResourceCount::Instance()
{
    static CResourceCount *counter = new CResourceCount;
    return *counter;
}

// Looks for the exact type, whereas the counting loops match masks that share a bit with it. A
// type without an entry weighs 1.
float CResourceCount::Weight(unsigned type) const
{
    auto it = m_table.find(type);
    return it == m_table.end() ? 1.0f : it->second.fWeights;
}

// Counts in all matching entries or in none. With entries 0x1 (maximum 4, weight 2) and 0x3
// (maximum 8, weight 1), type 0x1 weighs 2 and adds 1 and 2, so four calls fill both; the fifth
// would make 5 of 4 and is refused. An empty table admits every type.
bool CResourceCount::IncrementCountType(unsigned type)
{
    CAutoLock guard(&m_lock);
    float w = Weight(type);
    std::vector<unsigned> added;
    for (auto &[key, e] : m_table) {
        if (!(key & type))
            continue;
        e.fCurNum += w / e.fWeights;
        added.push_back(key);
        if (e.fMaxNum < e.fCurNum) {
            std::printf("CResourceCount::IncrementCountType(0x%X) 0x%X, fMaxNum = %f, fCurNum = %f, fWeights = %f/%f\n",
                        type, key, e.fMaxNum, e.fCurNum, w, e.fWeights);
            // The entry that went over its maximum is in the list too, so it is restored along
            // with the earlier ones.
            for (unsigned k : added)
                m_table[k].fCurNum -= w / m_table[k].fWeights;
            return false;
        }
    }
    std::printf("CResourceCount::IncrementCountType(0x%X), fWeights = %f\n", type, w);
    return true;
}

// Balances one successful IncrementCountType. A refused one has already been undone and must not
// be given back, as nothing stops a count from going below zero.
void CResourceCount::DecrementCountType(unsigned type)
{
    CAutoLock guard(&m_lock);
    float w = Weight(type);
    for (auto &[key, e] : m_table) {
        if (!(key & type))
            continue;
        std::printf("CResourceCount::DecrementCountType(0x%X) 0x%02X, fMaxNum = %f, fCurNum = %f, fWeights = %f/%f\n",
                    type, key, e.fMaxNum, e.fCurNum, w, e.fWeights);
        e.fCurNum -= w / e.fWeights;
    }
}

void CResourceCount::SetEntryForTest(unsigned mask, Entry e)
{
    CAutoLock guard(&m_lock);
    m_table[mask] = e;
}

void CResourceCount::ClearForTest()
{
    CAutoLock guard(&m_lock);
    m_table.clear();
}
