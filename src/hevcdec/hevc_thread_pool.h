// The workers of a multi-thread decoder: a fixed set of threads that take
// job records from a bounded pending queue and hand them back through a
// finished queue; the caller waits for the job of one worker at a time.
// A thread that is done with a job looks out for the next one for a while
// before it sleeps: a decoder busy with a stream hands out jobs every few
// milliseconds, and a sleeping thread can take far longer than that to be
// running again on a virtual machine or a loaded one.
#pragma once

#include "platform/sync.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

using HevcJobBody = int32_t (*)(void *arg);

struct HevcJob {
    HevcJobBody pfnBody = nullptr;
    void *pArg = nullptr;
    int32_t iResult = 0;
};

// A bounded queue of job records; its lock is held only while it changes.
class HevcJobQueue {
public:
    explicit HevcJobQueue(size_t capacity) : m_capacity(capacity) {}
    // Waits while the queue is full.
    void Put(HevcJob *job);
    // Waits while the queue is empty; null once *stop is set and nothing is left.
    HevcJob *Take(const std::atomic<bool> *stop);
    // Waits for the job whose argument is arg and takes it out.
    HevcJob *TakeFor(const void *arg);
    // Waits until at least count jobs are there.
    void WaitUntilHolds(size_t count);
    // Wakes every waiter (after a stop flag was set).
    void WakeAll();
    size_t Size();
    // Without the lock: whether a job was there a moment ago, and how many.
    bool Looks() const { return Count() > 0; }
    size_t Count() const { return m_count.load(std::memory_order_acquire); }
    // Threads asleep in Take now (for tests).
    int32_t Sleepers() const { return m_sleepers.load(); }

private:
    size_t m_capacity;
    std::atomic<size_t> m_count{0}; // m_items.size(), changed under the lock
    std::atomic<int32_t> m_sleepers{0};
    std::vector<HevcJob *> m_items;
    plat::Mutex m_lock;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
};

class HevcThreadPool {
public:
    explicit HevcThreadPool(int32_t threads);
    ~HevcThreadPool(); // stops and joins every thread that started
    // Starts the threads; false when one cannot start (those that did are
    // stopped and joined again).
    bool Start();
    // Hands arg to a free job record; waits while every record is out.
    void Run(HevcJobBody body, void *arg);
    // Waits for the job run with arg and gives its result.
    int32_t Wait(const void *arg);
    // Waits until a job is finished, without taking it: for a caller whose
    // other jobs are about to be.
    void WaitForFirst();
    // Looks out, yielding, for up to the look-out time until jobs jobs are
    // finished: for a caller that knows they are about to be, and would
    // otherwise sleep in Wait and be woken late.
    void LookOutFor(size_t jobs) const;
    void Stop();
    int32_t Running() const { return int32_t(m_threads.size()); }
    // Threads asleep for want of a job (for tests).
    int32_t Sleeping() const { return m_pending.Sleepers(); }

private:
    void Loop();

    int32_t m_count;
    std::atomic<bool> m_stop{false};
    std::vector<HevcJob> m_jobs;
    HevcJobQueue m_free;
    HevcJobQueue m_pending;
    HevcJobQueue m_finished;
    std::vector<std::thread> m_threads;
};

// Test seam: n > 0 makes the n-th thread start from now on (in any pool of
// the process) fail as if the system refused it; 0 lets every start succeed.
extern std::atomic<int32_t> g_iHevcFailThreadStart;
