// Locks and events with the semantics the rest of the program was written
// against: re-entrant locks and auto-reset events with timed waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace plat {

constexpr uint32_t kInfinite = 0xFFFFFFFF;

// Re-entrant: the owning thread may lock again and must unlock as often.
class RecursiveLock {
public:
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

// Created non-signalled. A successful Wait consumes the signal; Set on a
// signalled event leaves one signal pending.
class AutoResetEvent {
public:
    void Set();
    void Reset();
    // Returns true when signalled within timeoutMs (kInfinite: no limit).
    bool Wait(uint32_t timeoutMs = kInfinite);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_signalled = false;
};

} // namespace plat
