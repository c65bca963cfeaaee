#include "avpstore/read/reading_task.h"

#include "avpstore/io/read_block_manager.h"

CReadingTask::~CReadingTask()
{
    DropReadTask();
    FreeCurrentFrame();
    ResetCarry(m_carry);
}

void CReadingTask::Stop()
{
    m_spans.clear();
    DropReadTask();
    FreeCurrentFrame();
    ResetCarry(m_carry);
    if (m_grown)
        m_context.pool->Shrink();
    m_grown = false;
}

void CReadingTask::GrowPool()
{
    m_context.pool->Grow();
    m_grown = true;
}
