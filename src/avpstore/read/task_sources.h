// What the tasks ask of the store's sources: the three source-wide queries
// by node GUID.
#pragma once

#include "avpstore/base/section_span.h"
#include "avpstore/format/record_log_items.h"
#include "kivo_types.h"

#include <cstdint>
#include <list>

class CTaskSources {
public:
    virtual ~CTaskSources() = default;
    virtual bool SearchRecordLogs(const GUID *nodeGuid, uint32_t start, uint32_t end,
                                  std::list<record_log_hd_item> &out) = 0;
    virtual bool SearchDetailLogs(const GUID *nodeGuid, uint32_t typeMask, uint32_t start, uint32_t end,
                                  std::list<detail_log_hd_item> &out) = 0;
    virtual bool GetSectionSpans(const GUID *nodeGuid, uint32_t kind, uint32_t start, uint32_t end,
                                 std::list<section_span> &out) = 0;
    // The section of the span's channel and kind written right before (or
    // after) the span's section, on its source: where a group of pictures
    // that the span's section goes on with begins (or where a frame cut at
    // its end goes on). Its span is the whole section.
    virtual bool AdjacentSection(const section_span &, bool, section_span *) { return false; }
};
