/*
 * Hands one read task, made at most once by Run, to a consumer that may be on another thread. The
 * state and the task pointer change under m_lock, and whoever takes the pointer out owns the task;
 * making and deleting happen outside the lock.
 */
#include "avpstore/read/prepared_read.h"

CPreparedRead::CPreparedRead(const section_span &span, Maker make) : m_span(span), m_make(std::move(make)) {}

CPreparedRead::~CPreparedRead()
{
    CReadTask *task = nullptr;
    {
        CAutoLock guard(&m_lock);
        std::swap(task, m_task);
    }
    Delete(task);
}

void CPreparedRead::Delete(CReadTask *task)
{
    if (!task)
        return;
    task->ReleaseBlocks();
    delete task;
}

void CPreparedRead::Run()
{
    {
        CAutoLock guard(&m_lock);
        if (m_state != State::Waiting)
            return;
        m_state = State::Making;
    }
    // Made outside the lock: a consumer asking meanwhile hears "not yet".
    CReadTask *task;
    {
        CDamageScope scope(&m_damage);
        task = m_make();
    }
    {
        CAutoLock guard(&m_lock);
        if (m_state == State::Making) {
            m_state = task ? State::Ready : State::Failed;
            m_task = task;
            return;
        }
    }
    Delete(task); // dropped while it was being made
}

// Gives the task away once: Ready comes with ownership, and later calls get null and the current
// state.
CPreparedRead::State CPreparedRead::Take(CReadTask **out)
{
    CAutoLock guard(&m_lock);
    *out = nullptr;
    if (m_state == State::Ready) {
        *out = m_task;
        m_task = nullptr;
        m_state = State::Taken;
        return State::Ready;
    }
    return m_state;
}

CPreparedRead::State CPreparedRead::Now()
{
    CAutoLock guard(&m_lock);
    return m_state;
}

void CPreparedRead::Drop()
{
    CReadTask *task = nullptr;
    {
        CAutoLock guard(&m_lock);
        std::swap(task, m_task);
        // Set even while Waiting or Making, so that Run makes nothing or deletes what it made.
        m_state = State::Dropped;
    }
    Delete(task);
}
