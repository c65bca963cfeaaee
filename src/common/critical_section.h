// The lock every object embeds to guard its own state, and its scoped guard.
#pragma once

#include "platform/sync.h"
#include "platform/thread_annotations.h"

// Re-entrant for the holding thread.
class CAPABILITY("mutex") CCriticalSection {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection &) = delete;
    CCriticalSection &operator=(const CCriticalSection &) = delete;

    void Lock() ACQUIRE() { m_lock.lock(); }
    void Unlock() RELEASE() { m_lock.unlock(); }
    bool TryLock() TRY_ACQUIRE(true) { return m_lock.try_lock(); }

    // BasicLockable, so std::lock_guard and condition variables work too.
    void lock() ACQUIRE() { Lock(); }
    void unlock() RELEASE() { Unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return TryLock(); }

private:
    plat::RecursiveLock m_lock;
};

class SCOPED_CAPABILITY CAutoLock {
public:
    explicit CAutoLock(CCriticalSection *cs) ACQUIRE(cs) : m_cs(cs) { m_cs->Lock(); }
    ~CAutoLock() RELEASE() { m_cs->Unlock(); }
    CAutoLock(const CAutoLock &) = delete;
    CAutoLock &operator=(const CAutoLock &) = delete;

private:
    CCriticalSection *m_cs;
};
