/*
 * Runs block I/O for each disk key on a loop thread of its own and routes read-task requests to
 * the control of their key. Each thread call goes through RunRound, which alternates a pass over
 * the registered read tasks with the write step until a pass returns level 0 or the time limit is
 * reached. Requests for read tasks go through the manager, which finds the control under its own
 * lock and then works on a shared handle. The thread and its callers share the task set under
 * m_readLock, so adding or removing a task waits for a running pass.
 */
#include "avpstore/read_write_control.h"

#include "platform/clock.h"

#include <vector>

namespace {

const char kControlSource[] = "StoreManager\\ReadWriteControl";
const char kManagerSource[] = "StoreManager\\RWControlManager";

} // namespace

CReadWriteControl::CReadWriteControl(const GUID &key, CPlaybackDirCount *dirs) : m_key(key), m_dirs(dirs) {}

CReadWriteControl::~CReadWriteControl()
{
    if (m_thread)
        CShareManager::ReportAssert(kControlSource, "ASSERT", 26);
    CAutoLock lock(&m_readLock);
    if (!m_readTasks.empty())
        CShareManager::ReportAssert(kControlSource, "ASSERT", 28);
}

bool CReadWriteControl::StartThread()
{
    if (m_thread) {
        CShareManager::ReportAssert(kControlSource, "ASSERT", 33);
        return false;
    }
    m_thread = CShareManager::CreateLoopThread(&CReadWriteControl::ThreadProc, this, RW_CONTROL_INTERVAL_MS,
                                               __FILE_NAME__, __LINE__, "Read Write Control Thread");
    if (!m_thread)
        CShareManager::ReportAssert(kControlSource, "ASSERT", 35);
    return m_thread != nullptr;
}

void CReadWriteControl::StopThread()
{
    if (!m_thread)
        CShareManager::ReportAssert(kControlSource, "ASSERT", 42);
    else
        CShareManager::DestoryThread(m_thread, __FILE_NAME__, __LINE__);
    // The thread is joined before m_readLock is taken below: a pass needs that lock, so waiting
    // for the thread while holding it would deadlock.
    m_thread = nullptr;
    // With the thread gone nobody reads for the tasks any more.
    CAutoLock lock(&m_readLock);
    for (CReadTask *task : m_readTasks)
        task->CloseSection();
    m_readTasks.clear();
}

void CReadWriteControl::SetDoubleStream(bool doubleStream)
{
    CAutoLock main(&m_mainLock);
    CAutoLock write(&m_writeLock);
    m_doubleStream = doubleStream;
}

uint32_t CReadWriteControl::Release()
{
    uint32_t dirs = 0;
    {
        CAutoLock main(&m_mainLock);
        CAutoLock write(&m_writeLock);
        dirs = m_dirs ? m_dirs->PlaybackDirCount() : 0;
    }
    CAutoLock lock(&m_readLock);
    for (auto it = m_readTasks.begin(); it != m_readTasks.end();) {
        if (IsNullGuid((*it)->SourceGuid())) {
            (*it)->CloseSection();
            it = m_readTasks.erase(it);
        } else {
            ++it;
        }
    }
    return dirs;
}

void CReadWriteControl::AddReadTask(CReadTask *task)
{
    CAutoLock lock(&m_readLock);
    m_readTasks.insert(task);
}

void CReadWriteControl::RemoveReadTask(CReadTask *task)
{
    // Waits for a pass that is serving the task.
    CAutoLock lock(&m_readLock);
    m_readTasks.erase(task);
}

bool CReadWriteControl::HasReadTask(CReadTask *task)
{
    CAutoLock lock(&m_readLock);
    return m_readTasks.count(task) != 0;
}

void CReadWriteControl::SyncSection(const GUID &, uint32_t)
{
    CAutoLock main(&m_mainLock);
}

void CReadWriteControl::FlushWriters()
{
    CAutoLock main(&m_mainLock);
}

uint32_t CReadWriteControl::ServiceReads()
{
    CAutoLock lock(&m_readLock);
    uint32_t best = 0;
    for (auto it = m_readTasks.begin(); it != m_readTasks.end();) {
        CReadTask *task = *it;
        uint32_t level = task->Level();
        // Level 0 needs its own test, since nothing is below a best of 0. A task below the best
        // level served so far waits for a later pass: with levels 1, 3 and 2 in set order, the
        // first two each get a block, the third is passed over and the result is 3.
        if (level == 0 || level < best) {
            ++it;
            continue;
        }
        switch (task->ReadOneBlock(this)) {
        case READ_ONE_BLOCK_READ:
            best = level;
            ++it;
            break;
        case READ_ONE_BLOCK_NOTHING_MORE:
            // The task leaves without raising best, so a pass that finds only finished tasks
            // returns 0 and ends the round.
            it = m_readTasks.erase(it);
            break;
        case READ_ONE_BLOCK_NO_FREE_BLOCK:
            // The pass stops at once, even if earlier tasks got their blocks. The 0 makes
            // FlushWrites end the round, so the thread waits for its next interval instead of
            // spinning.
            return 0;
        default:
            CShareManager::ReportAssert(kControlSource, "ASSERT", 466);
            ++it;
            break;
        }
    }
    return best;
}

bool CReadWriteControl::FlushWrites(uint32_t readLevel)
{
    // No write block exists (fill class 0): nothing is written, and another
    // pass follows at once only when this one read something.
    CAutoLock main(&m_mainLock);
    return readLevel != 0;
}

void CReadWriteControl::RunRound()
{
    uint32_t t0 = plat::TickCount();
    bool more = false;
    do {
        // The unsigned difference below stays right when the tick count wraps: from 0xFFFFFFF0 to
        // 0x10 it is 32.
        more = FlushWrites(ServiceReads());
    } while (more && plat::TickCount() - t0 < RW_CONTROL_ROUND_LIMIT_MS);
}

void CReadWriteControl::ThreadProc(void *control)
{
    static_cast<CReadWriteControl *>(control)->RunRound();
}

CRWControlManager::~CRWControlManager()
{
    CAutoLock lock(&m_lock);
    if (!m_controls.empty())
        CShareManager::ReportAssert(kManagerSource, "ASSERT", 28);
}

bool CRWControlManager::AddControl(const GUID &key, bool doubleStream)
{
    // Only the first dir makes the control; the others share it.
    if (!m_dirs || m_dirs->PlaybackDirCount() != 1)
        return true;
    CAutoLock lock(&m_lock);
    if (m_controls.count(key)) {
        CShareManager::ReportAssert(kManagerSource, "ASSERT", 415);
        return true;
    }
    auto control = std::make_shared<CReadWriteControl>(key, m_dirs);
    // The flag is set before the thread starts and the map entry made last, all under m_lock, so
    // no caller can find a half-made control.
    control->SetDoubleStream(doubleStream);
    control->StartThread();
    m_controls[key] = control;
    return true;
}

bool CRWControlManager::RemoveControl(const GUID &key)
{
    CAutoLock lock(&m_lock);
    auto it = m_controls.find(key);
    if (it == m_controls.end())
        return false;
    // Release runs on each call, even while other dirs stay open; the control is then kept, and
    // the answer is still true because the key was found.
    if (it->second->Release() != 0)
        return true;
    it->second->StopThread();
    m_controls.erase(it);
    return true;
}

std::shared_ptr<CReadWriteControl> CRWControlManager::Acquire(const GUID &key)
{
    CAutoLock lock(&m_lock);
    auto it = m_controls.find(key);
    return it == m_controls.end() ? nullptr : it->second;
}

size_t CRWControlManager::ControlCount()
{
    CAutoLock lock(&m_lock);
    return m_controls.size();
}

bool CRWControlManager::AddReadTask(const GUID &key, CReadTask *task)
{
    std::shared_ptr<CReadWriteControl> control = Acquire(key);
    if (!control)
        return false;
    control->AddReadTask(task);
    return true;
}

void CRWControlManager::RemoveReadTask(const GUID &key, CReadTask *task)
{
    if (std::shared_ptr<CReadWriteControl> control = Acquire(key))
        control->RemoveReadTask(task);
}

void CRWControlManager::SyncSection(const GUID &key, const GUID &source, uint32_t sectionIndex)
{
    if (std::shared_ptr<CReadWriteControl> control = Acquire(key))
        control->SyncSection(source, sectionIndex);
}

void CRWControlManager::FlushAll()
{
    // The handles are copied so that FlushWriters, which may wait for a control's lock, runs
    // without m_lock.
    std::vector<std::shared_ptr<CReadWriteControl>> controls;
    {
        CAutoLock lock(&m_lock);
        for (auto &[key, control] : m_controls)
            controls.push_back(control);
    }
    for (auto &control : controls)
        control->FlushWriters();
}

void CRWControlManager::FlushChannel(const GUID &)
{
    // Only the recording side fills write blocks; there are none to write.
}

void CRWControlManager::Stop()
{
    // Open dirs are not counted here: each control is stopped regardless, which also closes its
    // remaining read tasks.
    CAutoLock lock(&m_lock);
    for (auto &[key, control] : m_controls)
        control->StopThread();
    m_controls.clear();
}
