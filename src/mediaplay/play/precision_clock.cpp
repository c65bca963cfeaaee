#include "mediaplay/play/precision_clock.h"

#include "mediaplay/play/play_timers.h"

#include <algorithm>
#include <ctime>
#include <sys/prctl.h>

namespace {

constexpr int64_t kNsPerSecond = 1000000000;

std::atomic<uint32_t> g_timerIds{0};

int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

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

bool CPrecisionClock::Start()
{
    std::lock_guard<std::mutex> guard(m_runLock);
    PLAY_CHECK(m_timerId.load() == 0);
    if (m_timerId.load() != 0)
        return true;
    m_timerId = ++g_timerIds;
    if (!m_manual.load() && !StartThread())
        m_timerId = 0;
    return m_timerId.load() != 0;
}

void CPrecisionClock::Stop()
{
    std::lock_guard<std::mutex> guard(m_runLock);
    StopThread();
    m_timerId = 0;
}

void CPrecisionClock::SetManualTicksForTest(bool manual)
{
    std::lock_guard<std::mutex> guard(m_runLock);
    m_manual = manual;
    if (manual)
        StopThread();
    else if (m_timerId.load() != 0 && !m_thread)
        StartThread();
}

bool CPrecisionClock::StartThread()
{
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
    plat::JoinThread(m_thread);
    plat::CloseThread(m_thread);
    m_thread = nullptr;
}

void CPrecisionClock::Run()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0,
          0); // wake as close to each deadline as the kernel can
    const int64_t period = int64_t(m_interval) * 1000;
    int64_t deadline = NowNs() + period;
    while (m_threadRun.load()) {
        SleepUntil(deadline);
        if (!m_threadRun.load())
            break;
        m_deadline.store(deadline, std::memory_order_relaxed);
        OnTimer(m_timerId.load(), m_interval);
        deadline += period;
        const int64_t now = NowNs();
        if (now - deadline > int64_t(kCatchUpIntervals) * period)
            deadline = now + period; // a stall: count afresh instead of a burst
    }
}
