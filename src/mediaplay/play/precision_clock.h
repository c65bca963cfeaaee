// The playback clock: a thread of its own that calls OnTimer once for every
// millisecond of the monotonic clock, on absolute deadlines. Every event
// counts as one interval of 1000 microseconds; a thread that runs late (the
// machine was busy, an event took long) runs the events that fell due
// meanwhile one after the other, so that time played follows the monotonic
// clock instead of stretching. When the last event found nothing to do for
// the next ones (WantsTicks), the thread sleeps until WakeTicks instead of
// waking every millisecond, and counts afresh from then.
//
// Threads and locks: "Play Clock" runs the events under m_tickLock; the
// state lock is a leaf held only to read or change the counters below.
#pragma once

#include "platform/sync.h"
#include "platform/thread.h"

#include <atomic>
#include <condition_variable>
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

    // Called on the clock thread (or, in manual mode, by RunDueTicks) once
    // per interval.
    virtual void OnTimer(uint32_t timerId, uint32_t interval) = 0;
    // Asked after each run of events: false when the next events would
    // change nothing until something calls WakeTicks.
    virtual bool WantsTicks() { return true; }

    // Starts the periodic events; true when the clock runs.
    bool Start();
    // Stops them and waits for the event in progress; never call it on the
    // clock thread.
    void Stop();
    bool Running() const { return m_timerId.load() != 0; }
    uint32_t TimerId() const { return m_timerId.load(); }
    uint32_t Interval() const { return m_interval; }
    uint32_t Resolution() const { return m_resolution; }

    // The monotonic deadline (ns) of the event in progress, for OnTimer to
    // measure how late it runs.
    int64_t DeadlineNs() const { return m_deadline.load(std::memory_order_relaxed); }

    // Something the next events act on has changed (a picture came, a group
    // resumed): a sleeping clock counts again from now. Any thread.
    void WakeTicks();
    // Whether the clock thread sleeps until WakeTicks.
    bool Asleep();

    // Runs, in order, every event due by the clock's now that has not run
    // (at most kMaxCatchUpIntervals; older ones are dropped). Returns how
    // many ran. The clock thread calls it at each wake; in manual mode the
    // test does.
    uint32_t RunDueTicks();
    // Returns once every event due by now has run, so that a change made
    // next (pause, speed, direction, a step) takes effect after the time
    // that passed before it, even when the clock thread was held up. Runs
    // them itself in manual mode; returns at once on the clock thread, when
    // the clock sleeps or is stopped, and after kCatchUpWaitMs at most.
    void CatchUp();

    // While set, no thread runs: the clock counts as running once started
    // and the test calls OnTimer or RunDueTicks itself.
    void SetManualTicksForTest(bool manual);
    // The clock's now in ns (default: the monotonic clock); for tests that
    // make time pass at will. Set it before Start.
    void SetTimeSourceForTest(int64_t (*now)());

    // Events run in one catch-up at most: a minute. A longer stall (the
    // process was stopped) drops the rest and counts afresh.
    static constexpr uint32_t kMaxCatchUpIntervals = 60000;
    static constexpr uint32_t kCatchUpWaitMs = 1000;

private:
    void Run();
    bool StartThread();
    void StopThread();
    int64_t Now() const;
    bool OnClockThread() const;

    const uint32_t m_interval = 1000; // microseconds between events
    uint32_t m_resolution = 1;        // milliseconds
    plat::Mutex m_runLock;             // guards starting and stopping (a leaf)
    std::atomic<uint32_t> m_timerId{0};
    std::atomic<bool> m_threadRun{false};
    std::atomic<bool> m_manual{false};
    std::atomic<int64_t> m_deadline{0};
    std::atomic<int64_t (*)()> m_now{nullptr};
    plat::ThreadHandle m_thread = nullptr; // guarded by m_runLock
    std::atomic<uint32_t> m_tickingThread{0}; // the thread inside RunDueTicks, 0 none

    plat::Mutex m_tickLock; // held while events run; serialises RunDueTicks

    plat::Mutex m_stateLock; // a leaf; guards the four below
    std::condition_variable m_stateChanged;
    int64_t m_next = 0;     // deadline of the next event to run; 0: from the first run
    uint64_t m_wakes = 0;   // WakeTicks calls so far
    bool m_asleep = false;  // the thread waits for WakeTicks
    bool m_stopping = false;
};
