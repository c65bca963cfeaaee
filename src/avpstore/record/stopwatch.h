// A one-second tick for the storage modes: post-record delays count down
// and schedules are checked on it.
#pragma once

#include "common/callback_list.h"
#include "common/share_manager.h"

#include <atomic>
#include <cstdint>

class CStopwatchObserver {
public:
    virtual ~CStopwatchObserver() = default;
    virtual void OnTick(uint32_t count) = 0;
    virtual void OnStop() = 0;
};

class CStopwatch {
public:
    CStopwatch() = default;
    ~CStopwatch();
    CStopwatch(const CStopwatch &) = delete;
    CStopwatch &operator=(const CStopwatch &) = delete;

    // Only while stopped.
    void Attach(CStopwatchObserver *observer);
    void Detach(CStopwatchObserver *observer);
    bool Start();
    void Stop();
    bool IsRunning() const { return m_thread != nullptr; }
    // One second: OnTick (1) on every observer.
    void Tick();

    // While set, the threads' own ticks do nothing and tests call Tick
    // themselves: seconds pass without waiting for them.
    static void SetManualTicksForTest(bool manual) { s_manual = manual; }

private:
    static void ThreadProc(void *stopwatch);

    HTHREAD m_thread = nullptr;
    std::atomic<bool> m_skipFirst{false}; // the loop thread runs once at its start
    // Observers tick with no lock of the stopwatch held; a detach waits for
    // a tick in flight on another thread (one driven by hand).
    CCallbackList<CStopwatchObserver> m_observers;
    static inline std::atomic<bool> s_manual{false};
};
