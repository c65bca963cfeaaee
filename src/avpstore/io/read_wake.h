// Wakes the read/write control threads as soon as there is reading to do: a
// read block came back to the pool, a read task was registered, a section
// is to be prepared. A thread that finds nothing to do waits for the next
// wake-up, or at most one round's interval. Its lock is a leaf: nothing is
// taken under it, so any thread may wake, holding any lock.
#pragma once

#include "platform/sync.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class CReadWake {
public:
    // Wakes every waiting thread; one not waiting returns at once from its
    // next wait.
    void Wake();
    // Waits until woken since *seen was taken (or ms pass), then takes the
    // new count into *seen.
    void Wait(uint64_t *seen, uint32_t ms);
    uint64_t Count() const { return m_count; }
    // Threads waiting now, for tests.
    uint32_t Waiting() const { return m_waiting; }
    // Test seam: waits end only when woken, as on a clock that never moves.
    void SetUntimed(bool untimed) { m_untimed = untimed; }

private:
    plat::Mutex m_lock;
    std::condition_variable m_changed;
    std::atomic<uint64_t> m_count{0};
    std::atomic<bool> m_untimed{false};
    std::atomic<uint32_t> m_waiting{0};
};
