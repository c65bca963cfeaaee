// The playback clock: a thread of its own that calls OnTimer every
// millisecond on absolute deadlines. Every event counts as one interval of
// 1000 microseconds, whatever time really passed; a late event is made up
// only within a few intervals, and after a longer stall the clock starts
// counting afresh from now instead of firing a burst.
#pragma once

#include "platform/thread.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class CPrecisionClock {
public:
    CPrecisionClock();
    // A derived clock stops the thread in its own destructor, before its
    // OnTimer goes away.
    virtual ~CPrecisionClock();
    CPrecisionClock(const CPrecisionClock &) = delete;
    CPrecisionClock &operator=(const CPrecisionClock &) = delete;

    // Called on the clock thread (or by a test) once per interval.
    virtual void OnTimer(uint32_t timerId, uint32_t interval) = 0;

    // Starts the periodic events; true when the clock runs.
    bool Start();
    // Stops them and waits for the event in progress; never call it on the
    // clock thread.
    void Stop();
    bool Running() const { return m_timerId.load() != 0; }
    uint32_t TimerId() const { return m_timerId.load(); }
    uint32_t Interval() const { return m_interval; }
    uint32_t Resolution() const { return m_resolution; }

    // The CLOCK_MONOTONIC deadline (ns) of the event in progress, for
    // OnTimer to measure how late it runs.
    int64_t DeadlineNs() const { return m_deadline.load(std::memory_order_relaxed); }

    // While set, no thread runs: the clock counts as running once started
    // and the test calls OnTimer itself.
    void SetManualTicksForTest(bool manual);

    // Events made up after a late one before the clock resynchronises.
    static constexpr uint32_t kCatchUpIntervals = 4;

private:
    void Run();
    bool StartThread();
    void StopThread();

    const uint32_t m_interval = 1000; // microseconds between events
    uint32_t m_resolution = 1;        // milliseconds
    std::mutex m_runLock;             // guards starting and stopping (a leaf)
    std::atomic<uint32_t> m_timerId{0};
    std::atomic<bool> m_threadRun{false};
    std::atomic<bool> m_manual{false};
    std::atomic<int64_t> m_deadline{0};
    plat::ThreadHandle m_thread = nullptr; // guarded by m_runLock
};
