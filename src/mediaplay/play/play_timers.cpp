#include "mediaplay/play/play_timers.h"

void CElapsedTimer::Start()
{
    PLAY_CHECK(!m_running);
    m_time = 0;
    m_running = true;
}

void CElapsedTimer::Restart()
{
    m_running = false;
    Start();
}

bool CElapsedTimer::Add(uint64_t v)
{
    if (m_running)
        m_time += v;
    return m_running;
}

void CElapsedTimer::Subtract(uint64_t v)
{
    PLAY_CHECK(m_running && v <= m_time);
    m_time -= v <= m_time ? v : m_time;
}

void CDifferenceTimer::Start()
{
    PLAY_CHECK(!m_running);
    m_base = 0;
    m_running = true;
}

bool CDifferenceTimer::Forward(uint64_t t, int64_t &offset)
{
    return Offset(t, true, offset);
}

bool CDifferenceTimer::Backward(uint64_t t, int64_t &offset)
{
    return Offset(t, false, offset);
}

bool CDifferenceTimer::Offset(uint64_t t, bool forward, int64_t &offset)
{
    if (!m_running)
        return false;
    PLAY_CHECK(t != 0);
    if (m_base == 0) {
        m_base = t;
        offset = 0;
        return true;
    }
    const int64_t diff = forward ? int64_t(t - m_base) : int64_t(m_base - t);
    offset = diff / 10;
    return true;
}
