#include "mediaplay/play/precision_clock.h"

#include "mediaplay/play/play_timers.h"
#include "platform/clock.h"
#include "platform/sync.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sys/prctl.h>

namespace {

constexpr int64_t kNsPerSecond = 1000000000;

std::atomic<uint32_t> g_timerIds{0};

void SleepUntil(int64_t deadline)
{
    timespec ts{time_t(deadline / kNsPerSecond), long(deadline % kNsPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// The timer's capabilities in milliseconds: what the monotonic clock resolves.
void DeviceCaps(uint32_t &periodMin, uint32_t &periodMax)
{
    timespec res{};
    clock_getres(CLOCK_MONOTONIC, &res);
    const int64_t ns = int64_t(res.tv_sec) * kNsPerSecond + res.tv_nsec;
    periodMin = uint32_t((ns + 999999) / 1000000);
    periodMax = 1000000;
}

} // namespace

CPrecisionClock::CPrecisionClock()
{
    uint32_t periodMin = 0, periodMax = 0;
    DeviceCaps(periodMin, periodMax);
    m_resolution = std::min(std::max(periodMin, 1u), periodMax);
    PLAY_CHECK(m_resolution != 0);
}

CPrecisionClock::~CPrecisionClock()
{
    Stop();
}

int64_t CPrecisionClock::Now() const
{
    int64_t (*now)() = m_now.load();
    return now ? now() : int64_t(plat::MonotonicNs());
}

bool CPrecisionClock::OnClockThread() const
{
    return m_tickingThread.load() == plat::CurrentThreadId();
}

bool CPrecisionClock::Start()
{
    plat::MutexLock guard(m_runLock);
    PLAY_CHECK(m_timerId.load() == 0);
    if (m_timerId.load() != 0)
        return true;
    {
        plat::MutexLock state(m_stateLock);
        m_next = Now() + int64_t(m_interval) * 1000;
        m_asleep = false;
    }
    m_timerId = ++g_timerIds;
    if (!m_manual.load() && !StartThread())
        m_timerId = 0;
    return m_timerId.load() != 0;
}

void CPrecisionClock::Stop()
{
    plat::MutexLock guard(m_runLock);
    StopThread();
    m_timerId = 0;
}

void CPrecisionClock::SetManualTicksForTest(bool manual)
{
    plat::MutexLock guard(m_runLock);
    m_manual = manual;
    if (manual)
        StopThread();
    else if (m_timerId.load() != 0 && !m_thread)
        StartThread();
}

void CPrecisionClock::SetTimeSourceForTest(int64_t (*now)())
{
    m_now = now;
}

bool CPrecisionClock::StartThread()
{
    {
        plat::MutexLock state(m_stateLock);
        m_stopping = false;
    }
    m_threadRun = true;
    m_thread = plat::StartThread([this] { Run(); }, "Play Clock");
    if (!m_thread)
        m_threadRun = false;
    return m_thread != nullptr;
}

void CPrecisionClock::StopThread()
{
    if (!m_thread)
        return;
    m_threadRun = false;
    {
        plat::MutexLock state(m_stateLock);
        m_stopping = true;
        m_stateChanged.notify_all();
    }
    plat::JoinThread(m_thread);
    plat::CloseThread(m_thread);
    m_thread = nullptr;
    plat::MutexLock state(m_stateLock);
    m_asleep = false;
}

void CPrecisionClock::WakeTicks()
{
    plat::MutexLock state(m_stateLock);
    ++m_wakes;
    if (m_asleep)
        m_stateChanged.notify_all();
}

bool CPrecisionClock::Asleep()
{
    plat::MutexLock state(m_stateLock);
    return m_asleep;
}

uint32_t CPrecisionClock::RunDueTicks()
{
    plat::MutexLock ticking(m_tickLock);
    const int64_t period = int64_t(m_interval) * 1000;
    const int64_t now = Now();
    int64_t next;
    {
        plat::MutexLock state(m_stateLock);
        next = m_next;
    }
    if (now < next)
        return 0;
    uint64_t due = uint64_t((now - next) / period) + 1;
    if (due > kMaxCatchUpIntervals) {
        next += int64_t(due - kMaxCatchUpIntervals) * period;
        due = kMaxCatchUpIntervals;
    }
    m_tickingThread = plat::CurrentThreadId();
    for (uint64_t i = 0; i < due; ++i) {
        m_deadline.store(next, std::memory_order_relaxed);
        OnTimer(m_timerId.load(), m_interval);
        next += period;
        plat::MutexLock state(m_stateLock);
        m_next = next;
        m_stateChanged.notify_all();
    }
    m_tickingThread = 0;
    return uint32_t(due);
}

void CPrecisionClock::CatchUp()
{
    if (!Running())
        return;
    if (m_manual.load()) {
        if (m_now.load())
            RunDueTicks(); // the test's clock: the caller is the clock thread
        return;
    }
    if (OnClockThread())
        return;
    plat::MutexLock state(m_stateLock);
    const int64_t target = Now();
    m_stateChanged.wait_for(state, std::chrono::milliseconds(kCatchUpWaitMs),
                            [&] { return m_asleep || m_stopping || m_next > target; });
}

void CPrecisionClock::Run()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0,
          0); // wake as close to each deadline as the kernel can
    const int64_t period = int64_t(m_interval) * 1000;
    while (m_threadRun.load()) {
        uint64_t wakes;
        {
            plat::MutexLock state(m_stateLock);
            wakes = m_wakes;
        }
        // Only an event that ran can tell whether the next ones are wanted.
        const bool wanted = RunDueTicks() == 0 || WantsTicks();
        int64_t next;
        {
            plat::MutexLock state(m_stateLock);
            if (!wanted && m_wakes == wakes && !m_stopping) {
                // Nothing for the next events to do: sleep until a change,
                // then count from then (the events meanwhile changed nothing).
                m_asleep = true;
                m_stateChanged.notify_all();
                m_stateChanged.wait(state, [&] { return m_stopping || m_wakes != wakes; });
                m_asleep = false;
                m_next = Now() + period;
                continue;
            }
            next = m_next;
        }
        SleepUntil(next);
    }
}
