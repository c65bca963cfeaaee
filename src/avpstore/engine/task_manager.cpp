/*
 * Keeps started tasks in a map under their handles and passes calls on to them. Register starts a
 * task before taking the lock and entering it; every later call looks up the handle and works on
 * the task with the lock held. So a task cannot be deleted while another call uses it, and a slow
 * call holds up the others.
 */
#include "avpstore/engine/task_manager.h"

#include "avpstore.h"
#include "common/share_manager.h"
#include "platform/last_error.h"


CTaskManager::~CTaskManager()
{
    if (!m_tasks.empty())
        CShareManager::ReportAssert("TaskManager\\TaskManager", "ASSERT", ReportId(36));
    DestroyAll();
}

void CTaskManager::TaskRelease::operator()(CTaskBase *task) const
{
    task->Release();
    delete task;
}

uint32_t CTaskManager::Register(CTaskBase *raw)
{
    TaskPtr task(raw);
    // When the start fails, leaving here lets TaskPtr release and delete the task; a null pointer
    // just gives 0.
    if (!task || !task->Start())
        return 0;
    CAutoLock guard(&m_lock);
    uint32_t handle = ++m_counter;
    m_tasks[handle] = std::move(task);
    return handle;
}

int CTaskManager::GetNext(uint32_t handle, void **out)
{
    CAutoLock guard(&m_lock);
    auto it = m_tasks.find(handle);
    if (it == m_tasks.end()) {
        plat::SetLastError(AVPSTORE_ERR_INVALID_TASK);
        return -1;
    }
    return it->second->GetNext(out);
}

bool CTaskManager::Destroy(uint32_t handle)
{
    CAutoLock guard(&m_lock);
    auto it = m_tasks.find(handle);
    if (it == m_tasks.end()) {
        plat::SetLastError(AVPSTORE_ERR_INVALID_TASK);
        return false;
    }
    it->second->Stop();
    m_tasks.erase(it);
    return true;
}

bool CTaskManager::Switch(uint32_t handle, bool (CTaskBase::*mode)(const FILETIME *), const FILETIME *time)
{
    CAutoLock guard(&m_lock);
    auto it = m_tasks.find(handle);
    if (it == m_tasks.end())
        return false;
    return (it->second.get()->*mode)(time);
}

bool CTaskManager::TakeDamage(uint32_t handle, avp_damage_info *out)
{
    CAutoLock guard(&m_lock);
    auto it = m_tasks.find(handle);
    return it != m_tasks.end() && it->second->TakeDamage(out);
}

void CTaskManager::DestroyAll()
{
    CAutoLock guard(&m_lock);
    // Every task is stopped before the first one is released and deleted.
    for (auto &entry : m_tasks)
        entry.second->Stop();
    m_tasks.clear();
}

size_t CTaskManager::TaskCount()
{
    CAutoLock guard(&m_lock);
    return m_tasks.size();
}
