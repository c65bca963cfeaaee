/*
 * A loop thread calls back once per period and passes each second on to the attached observers.
 * Observers are attached first, then the stopwatch is started; it has to be stopped again before
 * they are detached. Detaching gives an observer its final OnStop.
 */
#include "avpstore/record/stopwatch.h"

namespace {

const char kStopwatchSource[] = "StoreManager\\Stopwatch";
const unsigned kTickMs = 1000;

} // namespace

CStopwatch::~CStopwatch()
{
    if (m_thread)
        CShareManager::ReportAssert(kStopwatchSource, "ASSERT", ReportId(20));
    if (m_observers.Size() != 0)
        CShareManager::ReportAssert(kStopwatchSource, "ASSERT", ReportId(21));
}

void CStopwatch::Attach(CStopwatchObserver *observer)
{
    if (m_thread)
        CShareManager::ReportAssert(kStopwatchSource, "ASSERT", ReportId(30));
    if (!m_observers.AddOnce(observer))
        CShareManager::ReportAssert(kStopwatchSource, "ASSERT", ReportId(33));
}

void CStopwatch::Detach(CStopwatchObserver *observer)
{
    if (m_thread)
        CShareManager::ReportAssert(kStopwatchSource, "ASSERT", ReportId(40));
    if (!m_observers.Remove(observer)) {
        CShareManager::ReportAssert(kStopwatchSource, "ASSERT", ReportId(43));
        return;
    }
    // Called after the removal, so OnStop is the observer's last call from here. An observer that
    // was not attached gets none.
    observer->OnStop();
}

bool CStopwatch::Start()
{
    // A second start is reported but still gives true, since the thread is running.
    if (m_thread) {
        CShareManager::ReportAssert(kStopwatchSource, "ASSERT", ReportId(50));
        return true;
    }
    if (m_observers.Size() == 0)
        CShareManager::ReportAssert(kStopwatchSource, "ASSERT", ReportId(53));
    // Set before the thread is created, because its first run may come before CreateLoopThread
    // returns.
    m_skipFirst = true;
    m_thread = CShareManager::CreateLoopThread(&CStopwatch::ThreadProc, this, kTickMs, __FILE_NAME__, __LINE__,
                                               "Stopwatch Thread 秒表线程");
    if (!m_thread)
        CShareManager::ReportAssert(kStopwatchSource, "ASSERT", ReportId(57));
    return m_thread != nullptr;
}

void CStopwatch::Stop()
{
    if (m_thread)
        CShareManager::DestoryThread(m_thread, __FILE_NAME__, __LINE__);
    m_thread = nullptr;
}

void CStopwatch::Tick()
{
    // Each call counts as exactly one second, however late the thread runs.
    m_observers.ForEach([](CStopwatchObserver *observer) { observer->OnTick(1); });
}

void CStopwatch::ThreadProc(void *stopwatch)
{
    auto *self = static_cast<CStopwatch *>(stopwatch);
    // The first second has not passed when the thread starts.
    if (!self->m_skipFirst.exchange(false) && !s_manual)
        self->Tick();
}
