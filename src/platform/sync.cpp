/*
 * An auto-reset event made of a flag, a mutex and a condition variable: Set raises the flag and
 * wakes one waiter, which lowers it again before returning.
 */
#include "platform/sync.h"

#include <chrono>

namespace plat {

void AutoResetEvent::Set()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_signalled = true;
    }
    m_cond.notify_one();
}

void AutoResetEvent::Reset()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_signalled = false;
}

bool AutoResetEvent::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_mutex);
    // Already true when Set came before Wait.
    auto ready = [this] { return m_signalled; };
    if (timeoutMs == kInfinite)
        m_cond.wait(guard, ready);
    else if (!m_cond.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    m_signalled = false;
    return true;
}

} // namespace plat
