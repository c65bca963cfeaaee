/*
 * Marks a report as running between Begin and End and stamps it with the current generation, which
 * a waiter compares with its ticket.
 */
#include "mediaplay/record/write_report_slot.h"

#include "platform/sync.h"

uint64_t CWriteReportSlot::Set(WriteFileCBFun fn, void *user)
{
    plat::MutexLock guard(m_lock);
    m_fn = fn;
    m_user = fn ? user : nullptr;
    return ++m_generation;
}

void CWriteReportSlot::WaitForReports(uint64_t ticket)
{
    plat::MutexLock guard(m_lock);
    // After Set returned 5, a report from generation 4 is waited for, while one stamped 5 already
    // uses the new callback.
    m_ended.wait(guard, [&] {
        return !m_reporting || m_reportGeneration >= ticket || m_reporter == std::this_thread::get_id();
    });
}

bool CWriteReportSlot::Begin(WriteFileCBFun *fn, void **user)
{
    plat::MutexLock guard(m_lock);
    if (!m_fn)
        return false;
    *fn = m_fn;
    *user = m_user;
    m_reporting = true;
    m_reportGeneration = m_generation;
    m_reporter = std::this_thread::get_id();
    return true;
}

void CWriteReportSlot::End()
{
    {
        plat::MutexLock guard(m_lock);
        m_reporting = false;
        m_reporter = std::thread::id();
    }
    m_ended.notify_all();
}
