#include "hevcdec/hevc_row_sync.h"

void HevcRowSync::Reset()
{
    std::lock_guard<std::mutex> lock(m_turnLock);
    m_turn = 0;
    m_stop = false;
}

bool HevcRowSync::WaitTurn(int32_t job)
{
    std::unique_lock<std::mutex> lock(m_turnLock);
    m_turnChanged.wait(lock, [&] { return m_turn == job || m_stop; });
    return !m_stop;
}

void HevcRowSync::PassTurn(bool stop)
{
    std::lock_guard<std::mutex> lock(m_turnLock);
    ++m_turn;
    m_stop = m_stop || stop;
    m_turnChanged.notify_all();
}

bool HevcRowSync::Stopped()
{
    std::lock_guard<std::mutex> lock(m_turnLock);
    return m_stop;
}

void HevcRowSync::SetProgress(int32_t row, int32_t columns)
{
    std::lock_guard<std::mutex> lock(m_progressLock);
    piRowProgress[row] = columns;
    m_progressChanged.notify_all();
}

void HevcRowSync::WaitProgress(int32_t row, int32_t columns)
{
    std::unique_lock<std::mutex> lock(m_progressLock);
    m_progressChanged.wait(lock, [&] { return piRowProgress[row] >= columns; });
}
