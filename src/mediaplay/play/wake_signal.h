// A count of changes that idle threads wait on instead of polling: a thread
// reads the count, looks for work, and when it found none waits until the
// count moves on. A change made between the reading and the wait is not
// lost. The lock inside is a leaf, held only to read or bump the count.
#pragma once

#include "platform/sync.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

class CWakeSignal {
public:
    uint64_t Count()
    {
        plat::MutexLock guard(m_lock);
        return m_count;
    }
    // Any thread, with any lock held. Wakes one waiter: a change is work
    // for one thread, and a thread that was busy meanwhile sees the count
    // moved when it comes to wait.
    void Notify()
    {
        plat::MutexLock guard(m_lock);
        ++m_count;
        if (m_waiting)
            m_changed.notify_one();
    }
    // Wakes every waiter (to stop them).
    void NotifyAll()
    {
        plat::MutexLock guard(m_lock);
        ++m_count;
        m_changed.notify_all();
    }
    // The threads waiting now.
    int Waiting()
    {
        plat::MutexLock guard(m_lock);
        return m_waiting;
    }
    // Returns once the count differs from seen, or stop() holds (checked
    // after each Notify; a stopper sets its flag, then notifies).
    template <class Stop>
    void WaitChange(uint64_t seen, Stop stop)
    {
        plat::MutexLock guard(m_lock);
        ++m_waiting;
        m_changed.wait(guard, [&] { return m_count != seen || stop(); });
        --m_waiting;
    }

private:
    plat::Mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_count = 0; // guarded by m_lock
    int m_waiting = 0;    // guarded by m_lock
};
