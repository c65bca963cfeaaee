// The registry of running tasks under their handles, with the read-block
// pool the playback tasks share. Handles count from 1 and are never reused
// while the store lives; a task whose start fails uses no number.
#pragma once

#include "avpstore/io/read_block_manager.h"
#include "avpstore/base/task_base.h"
#include "common/critical_section.h"

#include <cstdint>
#include <map>
#include <memory>

class CTaskManager {
public:
    CTaskManager() = default;
    ~CTaskManager();
    CTaskManager(const CTaskManager &) = delete;
    CTaskManager &operator=(const CTaskManager &) = delete;

    // Takes the task; 0 when its start failed (the task is deleted).
    uint32_t Register(CTaskBase *task);
    // -1 with AVPSTORE_ERR_INVALID_TASK for an unknown handle.
    int GetNext(uint32_t handle, void **out);
    // False with AVPSTORE_ERR_INVALID_TASK for an unknown handle.
    bool Destroy(uint32_t handle);
    // Runs a mode switch under the registry lock; false for an unknown
    // handle, which leaves the last error alone.
    bool Switch(uint32_t handle, bool (CTaskBase::*mode)(const FILETIME *), const FILETIME *time);
    // False for an unknown handle or when no damage waits.
    bool TakeDamage(uint32_t handle, avp_damage_info *out);
    // Stops and deletes every task.
    void DestroyAll();
    size_t TaskCount();

    CReadBlockManager &Pool() { return m_pool; }

private:
    // A task's owner: releases what the task holds, then deletes it.
    struct TaskRelease {
        void operator()(CTaskBase *task) const;
    };
    typedef std::unique_ptr<CTaskBase, TaskRelease> TaskPtr;

    CReadBlockManager m_pool;
    CCriticalSection m_lock; // guards m_counter and m_tasks
    uint32_t m_counter GUARDED_BY(m_lock) = 0;
    std::map<uint32_t, TaskPtr> m_tasks GUARDED_BY(m_lock);
};
