#include "hevcdec/hevc_row_sync.h"

#include "platform/sync.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Pauses between two looks at the clock.
constexpr int kSpinRounds = 32;

inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

} // namespace

void HevcProgress::Set(int32_t value)
{
    // Both sides use sequentially consistent accesses: either the setter
    // sees the waiter counted, or the waiter sees the new value.
    m_value.store(value);
    if (m_waiters.load() > 0) {
        plat::MutexLock lock(m_lock);
        m_changed.notify_all();
    }
}

void HevcProgress::WaitAtLeast(int32_t target)
{
    if (m_value.load(std::memory_order_acquire) >= target)
        return;
    const auto until = std::chrono::steady_clock::now() + kSpinFor;
    do {
        for (int i = 0; i < kSpinRounds; ++i) {
            if (m_value.load(std::memory_order_acquire) >= target)
                return;
            Pause();
        }
    } while (std::chrono::steady_clock::now() < until);
    plat::MutexLock lock(m_lock);
    m_waiters.fetch_add(1);
    m_changed.wait(lock, [&] { return m_value.load() >= target; });
    m_waiters.fetch_sub(1);
}
