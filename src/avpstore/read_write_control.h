// One "Read Write Control Thread" per disk key does all block I/O of that
// disk: every 8 ms it reads one block ahead for each registered read task,
// favouring the tasks whose read-ahead is emptiest, and it would write the
// recording side's full write blocks. Nothing records in this program and
// the section writer is not built yet: the write side is idle (no write
// tasks, no write blocks), so a round's write step returns at once.
#pragma once

#include "avpstore/read_task.h"
#include "common/critical_section.h"
#include "common/guid_text.h"
#include "common/share_manager.h"
#include "kivo_types.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

// How many playback dirs are open, read under the path manager's lock.
class CPlaybackDirCount {
public:
    virtual ~CPlaybackDirCount() = default;
    virtual uint32_t PlaybackDirCount() = 0;
};

// Longest a call of the thread's task goes on repeating rounds.
constexpr uint32_t RW_CONTROL_ROUND_LIMIT_MS = 8000;
constexpr uint32_t RW_CONTROL_INTERVAL_MS = 8;

class CReadWriteControl {
public:
    CReadWriteControl(const GUID &key, CPlaybackDirCount *dirs);
    ~CReadWriteControl();
    CReadWriteControl(const CReadWriteControl &) = delete;
    CReadWriteControl &operator=(const CReadWriteControl &) = delete;

    bool StartThread();
    void StopThread();
    bool IsThreadRunning() { return m_thread != nullptr; }
    void SetDoubleStream(bool doubleStream);
    // Closes the read tasks of the key's sources; returns the dirs still open.
    uint32_t Release();

    void AddReadTask(CReadTask *task);
    void RemoveReadTask(CReadTask *task);
    bool HasReadTask(CReadTask *task);
    // Has the section writer of that section write its tables: none exists.
    void SyncSection(const GUID &source, uint32_t sectionIndex);
    // Has every section writer write its tables: none exists.
    void FlushWriters();

    // One pass over the read tasks: the highest level served, 0 when the
    // pool ran dry.
    uint32_t ServiceReads();
    // The write step of a round, given the reads' level: whether more
    // writing waits. Idle: no write blocks exist.
    bool FlushWrites(uint32_t readLevel);
    // What the thread does every interval.
    void RunRound();

    const GUID &Key() const { return m_key; }

private:
    static void ThreadProc(void *control);

    GUID m_key;
    CPlaybackDirCount *m_dirs;
    HTHREAD m_thread = nullptr;
    CCriticalSection m_mainLock;  // taken before m_writeLock
    CCriticalSection m_writeLock; // guards m_doubleStream
    bool m_doubleStream = false;
    CCriticalSection m_readLock; // guards m_readTasks; held while a round reads
    std::set<CReadTask *> m_readTasks;
};

class CRWControlManager {
public:
    explicit CRWControlManager(CPlaybackDirCount *dirs = nullptr) : m_dirs(dirs) {}
    ~CRWControlManager();
    CRWControlManager(const CRWControlManager &) = delete;
    CRWControlManager &operator=(const CRWControlManager &) = delete;

    void SetDirCount(CPlaybackDirCount *dirs) { m_dirs = dirs; }

    // Makes the control of the key when the first dir was opened.
    bool AddControl(const GUID &key, bool doubleStream);
    // Releases it when the last dir was removed; false without a control.
    bool RemoveControl(const GUID &key);
    // False when no control has the key.
    bool AddReadTask(const GUID &key, CReadTask *task);
    void RemoveReadTask(const GUID &key, CReadTask *task);
    void SyncSection(const GUID &key, const GUID &source, uint32_t sectionIndex);
    void FlushAll();
    // Writes out a channel's sub stream blocks: nothing records here.
    void FlushChannel(const GUID &channel);
    // Stops and drops every control (store shutdown).
    void Stop();

    // The control of the key, kept alive by the handle even after it is
    // removed (stopped); null without one.
    std::shared_ptr<CReadWriteControl> Acquire(const GUID &key);
    size_t ControlCount();

private:
    CPlaybackDirCount *m_dirs;
    CCriticalSection m_lock; // guards m_controls; held while a control's thread is joined
    std::map<GUID, std::shared_ptr<CReadWriteControl>, GuidLess> m_controls;
};
