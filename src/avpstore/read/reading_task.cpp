/*
 * Teardown and pool handling of a reading task; Stop and the destructor share helpers that can be
 * run again after their pointers are cleared.
 */
#include "avpstore/read/reading_task.h"

#include "avpstore/base/avp_parameter.h"
#include "avpstore/read/task_controls.h"
#include "avpstore/io/read_block_manager.h"

CReadingTask::~CReadingTask()
{
    DropReadTask();
    FreeCurrentFrame();
    ResetCarry(m_carry);
    CloseNodePool();
}

void CReadingTask::Stop()
{
    m_spans.clear();
    DropReadTask();
    FreeCurrentFrame();
    ResetCarry(m_carry);
    // Shrink only answers an earlier GrowPool; clearing the flag keeps a second Stop from
    // shrinking again.
    if (m_grown)
        m_context.pool->Shrink();
    m_grown = false;
    CloseNodePool();
}

void CReadingTask::GrowPool()
{
    m_context.pool->Grow();
    m_grown = true;
    if (!m_nodePool)
        m_nodePool = CFrameNodePool::Create(CAVPParameter::FrameNodeKeep, CAVPParameter::FrameNodeKeepBytes);
}

void CReadingTask::CloseNodePool()
{
    // Frames still held elsewhere give their buffers back to the closed
    // pool, which frees them.
    if (m_nodePool)
        m_nodePool->Close();
    m_nodePool = nullptr;
}

void CReadingTask::DropReadTask()
{
    if (!m_readTask)
        return;
    // The task is taken off the controls before it is deleted, so they do not keep a pointer to
    // freed memory.
    if (m_context.controls)
        m_context.controls->RemoveReadTask(m_readTask->ControlKey(), m_readTask);
    m_readTask->ReleaseBlocks();
    delete m_readTask;
    m_readTask = nullptr;
}
