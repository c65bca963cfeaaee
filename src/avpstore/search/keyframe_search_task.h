// One frame per time point of a window: the key frame (or the special frame
// with its key frame) at or after each of count evenly spaced times.
#pragma once

#include "avpstore/read/read_task.h"
#include "avpstore/search/search_lists.h"
#include "avpstore/read/reading_task.h"

#include <list>

class CSearchKeyframesTask : public CReadingTask {
public:
    // count must not be 0 (the export refuses it).
    CSearchKeyframesTask(const GUID &channel, uint32_t start, uint32_t end, uint32_t count,
                         const task_context &context);

    bool Start() override;
    int GetNext(void **out) override;

    uint32_t Step() const { return m_step; }

private:
    bool MakeReadTask();
    // The first recorded time at or after the next point; 0xFFFFFFFF for none.
    uint32_t FirstRecordedTime() const;

    period_list m_records;
    uint32_t m_step;
    uint32_t m_next;
};
