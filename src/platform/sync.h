// Locks and events with the semantics the rest of the program was written
// against: re-entrant locks and auto-reset events with timed waits.
#pragma once

#include "platform/thread_annotations.h"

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

// A plain lock (not re-entrant) that the lock analysis sees: every lock of
// the program is this, a CCriticalSection (src/common) or a lock built on
// them, so GUARDED_BY can name it.
class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

private:
    friend class MutexLock;
    std::mutex m_mutex;
};

// Holds a Mutex for its scope (or until unlock). Waits on a
// std::condition_variable take it as their std::unique_lock.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex &mutex) ACQUIRE(mutex) : m_lock(mutex.m_mutex) {}
    ~MutexLock() RELEASE() {}
    MutexLock(const MutexLock &) = delete;
    MutexLock &operator=(const MutexLock &) = delete;

    void lock() ACQUIRE() { m_lock.lock(); }
    void unlock() RELEASE() { m_lock.unlock(); }
    operator std::unique_lock<std::mutex> &() { return m_lock; }

private:
    std::unique_lock<std::mutex> m_lock;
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
