// What the read and search tasks ask of the read/write controls that do the
// store's block I/O. The controls sit above every task and drive the read
// tasks; the tasks know them only through these two interfaces, which the
// control manager and each control implement.
#pragma once

#include "kivo_types.h"

#include <cstdint>
#include <memory>

class CPreparedRead;
class CReadTask;

// The store's controls, each found by the disk key of the sections it
// serves.
class CTaskControls {
public:
    virtual ~CTaskControls() = default;
    // False when no control has the key.
    virtual bool AddReadTask(const GUID &key, CReadTask *task) = 0;
    virtual bool Prepare(const GUID &key, std::shared_ptr<CPreparedRead> job) = 0;
    virtual void RemoveReadTask(const GUID &key, CReadTask *task) = 0;
    virtual void SyncSection(const GUID &key, const GUID &source, uint32_t sectionIndex) = 0;
    virtual void FlushAll() = 0;
    virtual void FlushChannel(const GUID &channel) = 0;
};

// The control that reads a read task ahead, as the task sees it.
class CSectionSync {
public:
    virtual ~CSectionSync() = default;
    // Has the section writer of that section write its tables: none exists.
    virtual void SyncSection(const GUID &source, uint32_t sectionIndex) = 0;
};
