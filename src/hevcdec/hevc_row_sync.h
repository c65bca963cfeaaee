// What the row jobs of one slice segment tell each other: a counter per CTB
// row that only grows (the columns parsed, the columns filtered, the row's
// verdict), read without a lock and waited on by the row below it.
#pragma once

#include "platform/sync.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class HevcProgress {
public:
    // Past every column: the row's work of that kind is over.
    static constexpr int32_t kDone = INT32_MAX;
    // How long a waiter spins before it sleeps. A CTU of a detailed picture
    // takes up to a tenth of a millisecond, so the row above is often that
    // far ahead; waking a sleeper takes tens of microseconds on a quiet
    // machine but up to milliseconds on a loaded or virtual one, and a
    // spin of 60 us slept inside such CTUs, on the pictures' longest chain.
    static constexpr std::chrono::microseconds kSpinFor{1000};

    // Before the jobs that use it start (no waiter then).
    void Reset(int32_t value) { m_value.store(value); }
    int32_t Get() const { return m_value.load(std::memory_order_acquire); }
    // Raises the value and wakes the waiters, if any.
    void Set(int32_t value);
    // Returns once the value is at least target: spins for a few CTUs'
    // time (the row above is usually about that far behind), then sleeps
    // until a Set wakes it.
    void WaitAtLeast(int32_t target);
    // Waiters asleep now (for tests).
    int32_t Sleepers() const { return m_waiters.load(); }

private:
    std::atomic<int32_t> m_value{0};
    std::atomic<int32_t> m_waiters{0};
    plat::Mutex m_lock; // pairs with m_changed; guards nothing else
    std::condition_variable m_changed;
};
