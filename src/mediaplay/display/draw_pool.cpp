/*
 * Clients wait in one queue, and each thread takes the front one, draws it with the lock released
 * and puts it back at the end if it has more to draw. Schedule starts threads on demand, Cancel
 * takes one client out and waits for its draw, and Stop ends all threads by moving the epoch they
 * compare with their own. A client is either queued or being drawn, not both, which keeps its
 * pictures in order.
 */
#include "mediaplay/display/draw_pool.h"

#include "platform/sync.h"

#include <algorithm>

CDrawPool::CDrawPool(int threads) : m_maxThreads(std::max(threads, 1)) {}

CDrawPool::~CDrawPool()
{
    Stop();
}

int CDrawPool::ThreadsFor(int processors)
{
    return std::clamp(processors, 1, 4);
}

void CDrawPool::Schedule(CDrawClient *client)
{
    if (!client)
        return;
    plat::MutexLock guard(m_lock);
    if (m_cancelling.count(client))
        return;
    if (m_drawing.count(client)) {
        m_again.insert(client); // requeued when that draw ends: order is kept
        return;
    }
    if (!m_queued.insert(client).second)
        return;
    m_queue.push_back(client);
    // A thread is added only when the clients outnumber the threads: with one thread drawing one
    // client, a second client gives 1 < 2 and starts another, while one idle thread and one queued
    // client give 1 < 1 and start none.
    if (m_threads.size() < size_t(m_maxThreads) && m_threads.size() < m_queue.size() + m_drawing.size()) {
        // Read under the lock, so a thread that first runs after a Stop sees a different epoch and
        // ends without drawing.
        const uint64_t epoch = m_epoch;
        if (plat::ThreadHandle thread = plat::StartThread([this, epoch] { Run(epoch); }, "Display Draw"))
            m_threads.push_back(thread);
    }
    m_changed.notify_one();
}

void CDrawPool::Cancel(CDrawClient *client)
{
    plat::MutexLock guard(m_lock);
    m_cancelling.insert(client); // a draw ending meanwhile does not queue it again
    if (m_queued.erase(client))
        m_queue.erase(std::find(m_queue.begin(), m_queue.end(), client));
    m_again.erase(client);
    const uint32_t self = plat::CurrentThreadId();
    // The wait releases the lock so the drawing thread can finish. A client cancelled from inside
    // its own DrawNext is not waited for, as that wait would never end.
    m_changed.wait(guard, [&] {
        auto it = m_drawing.find(client);
        return it == m_drawing.end() || it->second == self;
    });
    m_cancelling.erase(client);
}

void CDrawPool::Stop()
{
    std::vector<plat::ThreadHandle> threads;
    {
        plat::MutexLock guard(m_lock);
        ++m_epoch; // the threads started before end
        m_queue.clear();
        m_queued.clear();
        m_again.clear();
        // The handles are taken out and joined with the lock released, because a thread needs the
        // lock to see the new epoch and return.
        threads.swap(m_threads);
        m_changed.notify_all();
    }
    for (plat::ThreadHandle thread : threads) {
        plat::JoinThread(thread);
        plat::CloseThread(thread);
    }
}

size_t CDrawPool::ThreadCount()
{
    plat::MutexLock guard(m_lock);
    return m_threads.size();
}

bool CDrawPool::Idle()
{
    plat::MutexLock guard(m_lock);
    return m_queue.empty() && m_drawing.empty();
}

void CDrawPool::Run(uint64_t epoch)
{
    const uint32_t self = plat::CurrentThreadId();
    plat::MutexLock guard(m_lock);
    for (;;) {
        m_changed.wait(guard, [&] { return m_epoch != epoch || !m_queue.empty(); });
        // Tested before the queue is touched, since clients may already be queued again for
        // threads of the next epoch.
        if (m_epoch != epoch)
            return;
        CDrawClient *client = m_queue.front();
        m_queue.pop_front();
        m_queued.erase(client);
        m_drawing[client] = self;
        guard.unlock();
        const bool more = client->DrawNext();
        guard.lock();
        m_drawing.erase(client);
        // More of its own, or scheduled while drawn: its turn comes again
        // after the clients that waited meanwhile.
        const bool again = m_again.erase(client) != 0;
        if ((more || again) && m_epoch == epoch && !m_cancelling.count(client) && m_queued.insert(client).second)
            m_queue.push_back(client);
        m_changed.notify_all();
    }
}
