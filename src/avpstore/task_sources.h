// What the tasks ask of the store's sources: the three source-wide queries
// by node GUID, the read/write controls and the read-block pool.
#pragma once

#include "avpstore/record_log_items.h"
#include "kivo_types.h"

#include <cstdint>
#include <list>

class CRWControlManager;
class CReadBlockManager;

// One stretch of a channel's recording in one section.
struct section_span {
    GUID channel;    // the disk's channel GUID
    GUID controlKey; // key of the read/write control that serves the section
    GUID source;
    uint32_t sectionIndex;
    uint32_t start; // seconds since 1970
    uint32_t end;   // 0 while still open
    uint32_t kind;
};

class CTaskSources {
public:
    virtual ~CTaskSources() = default;
    virtual bool SearchRecordLogs(const GUID *nodeGuid, uint32_t start, uint32_t end,
                                  std::list<record_log_hd_item> &out) = 0;
    virtual bool SearchDetailLogs(const GUID *nodeGuid, uint32_t typeMask, uint32_t start, uint32_t end,
                                  std::list<detail_log_hd_item> &out) = 0;
    virtual bool GetSectionSpans(const GUID *nodeGuid, uint32_t kind, uint32_t start, uint32_t end,
                                 std::list<section_span> &out) = 0;
};

// Everything a task reaches of the store; owned by the store.
struct task_context {
    CTaskSources *sources = nullptr;
    CRWControlManager *controls = nullptr;
    CReadBlockManager *pool = nullptr;
};
