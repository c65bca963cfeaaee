/*
 * Pairs starts with stops through one atomic count; the loop in Stop retries under contention and
 * lowers only a positive count.
 */
#include "mediaplay/sdk/start_count.h"

bool CStartCount::Start()
{
    if (m_count.fetch_add(1) + 1 != 1)
        return true;
    if (m_start())
        return true;
    m_count.fetch_sub(1);
    return false;
}

bool CStartCount::Stop()
{
    int count = m_count.load();
    do {
        if (count <= 0)
            return true;
    } while (!m_count.compare_exchange_weak(count, count - 1));
    if (count == 1)
        m_stop();
    return true;
}
