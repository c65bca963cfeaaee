/*
 * Runs job bodies on a fixed number of threads. Job records circulate: Run takes one from m_free
 * and puts it in m_pending, a thread in Loop executes it and moves it to m_finished, and Wait
 * collects it by its argument and returns it to m_free. Each Run therefore needs a matching Wait,
 * or the records run out and Run blocks. Threads and callers may yield briefly before they sleep
 * on a queue.
 */
#include "hevcdec/hevc_thread_pool.h"

#include "platform/sync.h"

#include <algorithm>
#include <chrono>
#include <system_error>

std::atomic<int32_t> g_iHevcFailThreadStart{0};

namespace {

// How long a thread done with a job looks out for the next one before it
// sleeps: several times the calling thread's work between two slice
// segments, yet short enough that an idle decoder soon leaves the
// processors alone.
constexpr std::chrono::microseconds kLookOutFor{1000};

// Counts the seam down by one start; the start that takes it from 1 to 0 fails.
bool StartRefused()
{
    // At 3, two starts pass and the third fails; at 0 or below nothing is refused. A failed
    // exchange reloads left, so it ends as the value this start counted down from.
    int32_t left = g_iHevcFailThreadStart.load();
    while (left > 0 && !g_iHevcFailThreadStart.compare_exchange_weak(left, left - 1)) {
    }
    return left == 1;
}

} // namespace

void HevcJobQueue::Put(HevcJob *job)
{
    plat::MutexLock lock(m_lock);
    m_notFull.wait(lock, [&] { return m_items.size() < m_capacity; });
    m_items.push_back(job);
    m_count.store(m_items.size(), std::memory_order_release);
    // Wakes all waiters, because they wait for different things: any job, one certain argument or
    // a number of jobs. A single wake could reach the wrong one.
    m_notEmpty.notify_all();
}

// Returns null only when stop is set and the queue is empty, so jobs already queued are still
// handed out after a stop.
HevcJob *HevcJobQueue::Take(const std::atomic<bool> *stop)
{
    plat::MutexLock lock(m_lock);
    if (m_items.empty() && !(stop && stop->load())) {
        m_sleepers.fetch_add(1);
        m_notEmpty.wait(lock, [&] { return !m_items.empty() || (stop && stop->load()); });
        m_sleepers.fetch_sub(1);
    }
    if (m_items.empty())
        return nullptr;
    HevcJob *job = m_items.front();
    m_items.erase(m_items.begin());
    m_count.store(m_items.size(), std::memory_order_release);
    m_notFull.notify_all();
    return job;
}

HevcJob *HevcJobQueue::TakeFor(const void *arg)
{
    plat::MutexLock lock(m_lock);
    auto found = m_items.end();
    m_notEmpty.wait(lock, [&] {
        found = std::find_if(m_items.begin(), m_items.end(), [&](HevcJob *j) { return j->pArg == arg; });
        return found != m_items.end();
    });
    // The iterator from the last predicate call is still valid, since the lock is held from there
    // to the erase.
    HevcJob *job = *found;
    m_items.erase(found);
    m_count.store(m_items.size(), std::memory_order_release);
    m_notFull.notify_all();
    return job;
}

void HevcJobQueue::WaitUntilHolds(size_t count)
{
    plat::MutexLock lock(m_lock);
    m_notEmpty.wait(lock, [&] { return m_items.size() >= count; });
}

void HevcJobQueue::WakeAll()
{
    // The flag is set outside this lock. Taking it here keeps the wake from falling between a
    // waiter's test and its sleep.
    plat::MutexLock lock(m_lock);
    m_notEmpty.notify_all();
    m_notFull.notify_all();
}

size_t HevcJobQueue::Size()
{
    plat::MutexLock lock(m_lock);
    return m_items.size();
}

HevcThreadPool::HevcThreadPool(int32_t threads)
    : m_count(threads), m_jobs(size_t(threads)), m_free(size_t(threads)), m_pending(size_t(threads)),
      m_finished(size_t(threads))
{
    for (HevcJob &job : m_jobs)
        m_free.Put(&job);
}

HevcThreadPool::~HevcThreadPool()
{
    Stop();
}

// All threads or none: a failed start joins those already running.
bool HevcThreadPool::Start()
{
    for (int32_t i = 0; i < m_count; ++i) {
        try {
            if (StartRefused())
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            m_threads.emplace_back([this] { Loop(); });
        } catch (const std::system_error &) {
            Stop();
            return false;
        }
    }
    return true;
}

void HevcThreadPool::Run(HevcJobBody body, void *arg)
{
    HevcJob *job = m_free.Take(nullptr);
    job->pfnBody = body;
    job->pArg = arg;
    job->iResult = 0;
    m_pending.Put(job);
}

int32_t HevcThreadPool::Wait(const void *arg)
{
    HevcJob *job = m_finished.TakeFor(arg);
    // Must be read before the Put, after which another Run may overwrite the record.
    const int32_t result = job->iResult;
    m_free.Put(job);
    return result;
}

void HevcThreadPool::WaitForFirst()
{
    m_finished.WaitUntilHolds(1);
}

// Gives up after the time limit and takes nothing, so the caller still has to Wait.
void HevcThreadPool::LookOutFor(size_t jobs) const
{
    const auto until = std::chrono::steady_clock::now() + kLookOutFor;
    while (m_finished.Count() < jobs && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

void HevcThreadPool::Stop()
{
    // The flag must precede the wake, or threads would test it, find it unset and sleep on through
    // the join.
    m_stop.store(true);
    m_pending.WakeAll();
    for (std::thread &t : m_threads)
        t.join();
    m_threads.clear();
}

void HevcThreadPool::Loop()
{
    for (;;) {
        // Yielding, not pausing: the thread that hands out the next job may
        // be waiting for this very processor.
        const auto until = std::chrono::steady_clock::now() + kLookOutFor;
        while (!m_pending.Looks() && !m_stop.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        HevcJob *job = m_pending.Take(&m_stop);
        if (!job)
            return;
        job->iResult = job->pfnBody(job->pArg);
        m_finished.Put(job);
    }
}
