// A task that reads frames through read tasks, one section span at a time,
// and holds its share of the read-block pool while it runs.
#pragma once

#include "avpstore/read/read_task.h"
#include "avpstore/engine/task_base.h"

#include <list>

class CReadingTask : public CTaskBase {
public:
    using CTaskBase::CTaskBase;
    ~CReadingTask() override;

    // Empties the span list, drops the read task, the frame handed out and
    // the carry, and gives back the pool share.
    void Stop() override;

protected:
    void GrowPool();
    void DropReadTask() { CTaskBase::DropReadTask(m_readTask); }
    void FreeCurrentFrame() { FreeFrame(m_currentFrame); }

    std::list<section_span> m_spans;
    read_carry m_carry;
    CReadTask *m_readTask = nullptr;
    CMemBlock *m_currentFrame = nullptr; // owned until the next GetNext

private:
    bool m_grown = false;
};
