// The lock every object embeds to guard its own state, and its scoped guard.
#pragma once

#include "platform/sync.h"

// Re-entrant for the holding thread.
class CCriticalSection {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection &) = delete;
    CCriticalSection &operator=(const CCriticalSection &) = delete;

    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }
    bool TryLock() { return m_lock.try_lock(); }

    // BasicLockable, so std::lock_guard and condition variables work too.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    plat::RecursiveLock m_lock;
};

class CAutoLock {
public:
    explicit CAutoLock(CCriticalSection *cs) : m_cs(cs) { m_cs->Lock(); }
    ~CAutoLock() { m_cs->Unlock(); }
    CAutoLock(const CAutoLock &) = delete;
    CAutoLock &operator=(const CAutoLock &) = delete;

private:
    CCriticalSection *m_cs;
};
