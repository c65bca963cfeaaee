// The two small timers that keep time inside a play control or a sync
// group, and the speed step shared by both. Not thread-safe: the owner's
// lock guards them.
#pragma once

#include "common/share_manager.h"

#include <cstdint>

// Reports a failed check of the play controls and groups; execution goes on.
inline void PlayCheck(bool ok, const char *source, int line)
{
    if (!ok)
        CShareManager::ReportAssert(source, "ASSERT", line);
}
#define PLAY_CHECK(cond) PlayCheck(bool(cond), __FILE_NAME__, __LINE__)

// Accumulated play time in microseconds while running.
class CElapsedTimer {
public:
    void Start();
    void Stop() { m_running = false; }
    // Stopped, set to 0 and started again.
    void Restart();
    // Adds v while running; answers whether it runs.
    bool Add(uint64_t v);
    void Subtract(uint64_t v);
    bool Running() const { return m_running; }
    uint64_t Time() const { return m_time; }

private:
    bool m_running = false;
    uint64_t m_time = 0;
};

// Turns picture times (100 ns) into microseconds from the first time seen
// after a start, the base.
class CDifferenceTimer {
public:
    void Start();
    void Stop() { m_running = false; }
    bool Running() const { return m_running; }
    // False when not running; else the distance of t after (Forward) or
    // before (Backward) the base, latching t as the base when none is.
    bool Forward(uint64_t t, int64_t &offset);
    bool Backward(uint64_t t, int64_t &offset);

private:
    bool Offset(uint64_t t, bool forward, int64_t &offset);

    bool m_running = false;
    uint64_t m_base = 0; // 0: not latched
};

// Speed steps move a shift within these bounds; a step beyond is refused.
constexpr int32_t kMinSpeedShift = -16;
constexpr int32_t kMaxSpeedShift = 16;

// The tick at a speed: tick << shift, or tick >> -shift, in 64 bits.
inline uint64_t ScaleTick(uint32_t tick, int32_t shift)
{
    return shift >= 0 ? uint64_t(tick) << shift : uint64_t(tick) >> -shift;
}

// One speed step of shift by delta within the bounds; false (and shift
// unchanged) beyond them.
inline bool StepSpeedShift(int32_t &shift, int32_t delta)
{
    const int32_t next = shift + delta;
    if (next < kMinSpeedShift || next > kMaxSpeedShift)
        return false;
    shift = next;
    return true;
}
