// The process-wide services hub: reports of failed checks and log lines,
// named worker threads, the 100 ms timer service and the singleton registry.
#pragma once

#include "common/callback_list.h"
#include "common/critical_section.h"
#include "common/event.h"
#include "platform/sync.h"
#include "platform/thread.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <typeinfo>

typedef void (*ThreadCBFun)(void *param);
typedef void (*TimerCBFun)(int timerId, unsigned elapsedMs, void *user);
typedef plat::ThreadHandle HTHREAD;

class CShareManager;

// The fixed id of a report: the line that the recorder's own records give
// for it, kept so that logs of both read alike. It is no line of our
// sources: a report that no record gives names __FILE_NAME__ and __LINE__.
struct ReportId {
    constexpr explicit ReportId(int value) : value(value) {}
    int value;
};

// Receives the hub's reports. localTime is "YYYY-MM-DD hh:mm:ss".
class CShareLogSink {
public:
    virtual ~CShareLogSink() = default;
    virtual void OnAssert(const char *text, const char *localTime, const char *file, int line) = 0;
    virtual void OnMessage(const char *text, const char *localTime, const char *file, int line) = 0;
    virtual void OnError(const char *text, const char *localTime, const char *file, int line) = 0;
};

// Describes one worker thread; owned by the hub from creation to DestoryThread.
struct share_thread_info {
    ThreadCBFun proc = nullptr;
    void *param = nullptr;
    CEvent stopEvent;
    CEvent startEvent;
    uint32_t interval = 0;        // ms waited on the stop event between calls
    uint8_t once = 0;             // 1: one-shot thread
    uint8_t autoFree = 0;         // 1: the thread frees its own block
    std::atomic<uint8_t> run{0};  // 1 while a loop thread shall go on
    std::atomic<uint8_t> busy{0}; // 1 while proc runs
    char file[100] = {};
    int32_t line = 0;
    char name[256] = {};
    CShareManager *owner = nullptr;
    uint32_t threadId = 0;
    uint32_t ticks[2] = {0, 0};
};

// The worker procedure every hub thread runs.
void ShareThreadProc(share_thread_info *info);
// Starts a thread running ShareThreadProc(block); null on failure.
HTHREAD StartShareThread(unsigned *threadId, share_thread_info *block);

class CShareManager {
public:
    CShareManager();
    virtual ~CShareManager();

    // The one hub of the process.
    static CShareManager &Instance();

    // Reports never stop the program; the caller goes on.
    //
    // The file and line of a report, and of a thread's creation and stop,
    // are one of two pairs, never a mix of both:
    //  - the source name and line the recorder's own records give for that
    //    report ("StoreManager\\AVPStoreManager", 25), kept so that logs of
    //    both read alike; or,
    //  - where no record gives one, our own __FILE_NAME__ and __LINE__.
    static void ReportAssert(const char *file, const char *text, int line);
    static void ReportAssert(const char *source, const char *text, ReportId id)
    {
        ReportAssert(source, text, id.value);
    }
    static void ReportMessage(const char *text, const char *file, int line);
    static void ReportError(const char *text);

    void AddLogSink(CShareLogSink *sink);
    void RemoveLogSink(CShareLogSink *sink);

    static HTHREAD CreateLoopThread(ThreadCBFun proc, void *param, unsigned intervalMs, const char *file, int line,
                                    const char *name);
    static HTHREAD CreateOnceThread(ThreadCBFun proc, void *param, const char *file, int line, const char *name);
    // Signals, joins and frees a thread made by either call; unknown handles
    // are ignored. Never call it from the thread it stops.
    static void DestoryThread(HTHREAD thread, const char *file, int line);
    static uint32_t GetThreadId(HTHREAD thread);

    // Timer ids count from 1; 0 for a null callback. Periods below 100 ms run
    // at 100 ms. Callbacks run on "Timer Thread!" with no lock of the hub held;
    // RemoveTimer waits for its timer's callback in flight on another thread.
    static int AddTimer(TimerCBFun fn, unsigned periodMs, void *user);
    static bool RemoveTimer(int timerId);

    static void RegisterSingleton(void *instance, const char *typeName);
    static void UnregisterSingleton(void *instance);

    // For tests: whether the timer thread exists, one tick driven by hand
    // (as the timer thread would run it), and the registered type name.
    bool HasTimerThread();
    void TickTimersForTest();
    // While set, the timer thread's own ticks do nothing, so a test drives
    // every tick itself.
    void SetManualTicksForTest(bool manual) { m_manualTicks = manual; }
    std::string SingletonName(void *instance);

private:
    struct TimerEntry {
        uint32_t period;
        TimerCBFun fn;
        void *user;
        uint32_t elapsed;
        int32_t accumulator;
    };

    HTHREAD CreateThread(ThreadCBFun proc, void *param, unsigned interval, bool once, const char *file, int line,
                         const char *name);
    void Destroy(HTHREAD thread, const char *file, int line);
    int Add(TimerCBFun fn, unsigned periodMs, void *user);
    bool Remove(int timerId);
    void Tick();
    static void TimerThreadProc(void *hub);
    void Report(int kind, const char *text, const char *file, int line);

    // Sinks run with no lock of the hub held (a sink may write a file); a
    // removal waits for the sink's reports in flight on other threads.
    CCallbackList<CShareLogSink> m_sinks;

    CCriticalSection m_threadLock; // guards m_threads
    std::map<HTHREAD, share_thread_info *> m_threads GUARDED_BY(m_threadLock);

    CCriticalSection m_singletonLock; // guards both singleton maps
    std::map<void *, std::string> m_singletons GUARDED_BY(m_singletonLock);
    std::map<void *, std::string> m_releasedSingletons GUARDED_BY(m_singletonLock);

    CCriticalSection m_timerLock; // a leaf; never held while a callback runs
    uint32_t m_timerCounter GUARDED_BY(m_timerLock) = 0;
    std::map<int, TimerEntry> m_timers GUARDED_BY(m_timerLock);
    HTHREAD m_timerThread GUARDED_BY(m_timerLock) = nullptr;
    CCallsInFlight m_timerCalls; // the callbacks running, by timer id
    std::atomic<bool> m_manualTicks{false};
};

// Weighted admission counter consulted before a playback task opens.
class CResourceCount {
public:
    struct Entry {
        float fMaxNum;
        float fCurNum;
        float fWeights;
    };

    static CResourceCount &Instance();
    bool IncrementCountType(unsigned type);
    void DecrementCountType(unsigned type);
    // For tests: an entry of the table (the program's table stays empty).
    void SetEntryForTest(unsigned mask, Entry e);
    void ClearForTest();

private:
    float Weight(unsigned type) const REQUIRES(m_lock);

    CCriticalSection m_lock;
    std::map<unsigned, Entry> m_table GUARDED_BY(m_lock);
};

// Lazily created, registered singletons: T::Instance() style accessor.
// Instance may be called on any thread: the first callers agree on one
// object. DestroyInstance is for shutdown, once no thread uses the object.
template <class T> class CSingleton {
public:
    static T *Instance()
    {
        if (T *p = s_instance.load(std::memory_order_acquire))
            return p;
        plat::MutexLock guard(s_lock);
        T *p = s_instance.load(std::memory_order_relaxed);
        if (!p) {
            p = new T;
            CShareManager::RegisterSingleton(p, typeid(T).name());
            s_instance.store(p, std::memory_order_release);
        }
        return p;
    }
    static void DestroyInstance()
    {
        T *p = nullptr;
        {
            plat::MutexLock guard(s_lock);
            p = s_instance.exchange(nullptr, std::memory_order_acq_rel);
        }
        if (!p)
            return;
        CShareManager::UnregisterSingleton(p);
        delete p;
    }

private:
    static inline plat::Mutex s_lock; // guards creation and destruction
    static inline std::atomic<T *> s_instance{nullptr};
};

// Reports text under the source name and its fixed id when ok is false;
// returns ok, so the caller goes on or gives up on the same test.
inline bool CheckReport(bool ok, const char *source, ReportId id, const char *text = "ASSERT")
{
    if (!ok)
        CShareManager::ReportAssert(source, text, id);
    return ok;
}
