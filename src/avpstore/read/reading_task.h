// A task that reads frames through read tasks, one section span at a time,
// and holds its share of the read-block pool while it runs, and a pool of
// frame buffers of its own (bounded by FrameNodeKeep buffers and
// FrameNodeKeepBytes bytes kept, CAVPParameter) that its read tasks
// assemble frames in, freed when it stops.
#pragma once

#include "avpstore/base/section_span.h"
#include "avpstore/read/read_task.h"
#include "avpstore/base/task_base.h"

#include <list>

class CReadingTask : public CTaskBase {
public:
    using CTaskBase::CTaskBase;
    ~CReadingTask() override;

    // Empties the span list, drops the read task, the frame handed out and
    // the carry, and gives back the pool share.
    void Stop() override;

    // The pool its frames are assembled in, null before the start (tests).
    CFrameNodePool *NodePool() const { return m_nodePool; }

protected:
    // Also opens the task's frame buffer pool.
    void GrowPool();
    // Read tasks assemble their frames in the task's buffers.
    void UseNodePool(CReadTask *task) const { task->SetNodePool(m_nodePool); }
    // Unregisters the read task from its control and deletes it.
    void DropReadTask();
    void FreeCurrentFrame() { FreeFrame(m_currentFrame); }

    std::list<section_span> m_spans;
    read_carry m_carry;
    CReadTask *m_readTask = nullptr;
    CMemBlock *m_currentFrame = nullptr; // owned until the next GetNext

private:
    void CloseNodePool();

    bool m_grown = false;
    CFrameNodePool *m_nodePool = nullptr;
};
