/*
 * Counts wake-ups and lets threads sleep until the count differs from the one they last saw.
 */
#include "avpstore/io/read_wake.h"

#include "platform/sync.h"

#include <chrono>

void CReadWake::Wake()
{
    {
        // Counting under the lock keeps a wake-up from slipping between a waiter's check and its
        // sleep.
        plat::MutexLock guard(m_lock);
        ++m_count;
    }
    m_changed.notify_all();
}

void CReadWake::Wait(uint64_t *seen, uint32_t ms)
{
    plat::MutexLock guard(m_lock);
    auto woken = [&] { return m_count != *seen; };
    ++m_waiting;
    if (m_untimed)
        m_changed.wait(guard, woken);
    else
        m_changed.wait_for(guard, std::chrono::milliseconds(ms), woken);
    --m_waiting;
    *seen = m_count;
}
