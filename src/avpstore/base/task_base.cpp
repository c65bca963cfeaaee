/*
 * Gives tasks their common parts: the time range, default mode switches, the end-of-data result
 * and the release of a frame. A mode switch that a task does not override reports an assert and
 * returns false, changing nothing in the task.
 */
#include "avpstore/base/task_base.h"

#include "avpstore.h"
#include "common/mem_block.h"
#include "common/share_manager.h"
#include "platform/last_error.h"

namespace {

const char *const kTaskBaseSource = "taskmanager\\TaskBase";

} // namespace

CTaskBase::CTaskBase(const GUID &channel, uint32_t start, uint32_t end, const task_context &context)
    : m_channel(channel), m_start(start), m_end(end), m_context(context)
{
    // An empty or reversed range is only reported; the task is still built with it.
    if (start >= end)
        CShareManager::ReportAssert(kTaskBaseSource, "ASSERT", ReportId(12));
}

bool CTaskBase::Keyframe(const FILETIME *)
{
    CShareManager::ReportAssert(kTaskBaseSource, "ASSERT", ReportId(26));
    return false;
}

bool CTaskBase::Rewind(const FILETIME *)
{
    CShareManager::ReportAssert(kTaskBaseSource, "ASSERT", ReportId(27));
    return false;
}

bool CTaskBase::Previous(const FILETIME *)
{
    CShareManager::ReportAssert(kTaskBaseSource, "ASSERT", ReportId(28));
    return false;
}

bool CTaskBase::PreviousKeyframe(const FILETIME *)
{
    CShareManager::ReportAssert(kTaskBaseSource, "ASSERT", ReportId(29));
    return false;
}

bool CTaskBase::Playback(const FILETIME *)
{
    CShareManager::ReportAssert(kTaskBaseSource, "ASSERT", ReportId(30));
    return false;
}

int CTaskBase::NoMoreData()
{
    // The error is set right before the return, so a GetNext can end with "return NoMoreData()".
    plat::SetLastError(AVPSTORE_ERR_NO_MORE_DATA);
    return -1;
}

// Takes the pointer by reference and clears it, so a second call on the same variable releases
// nothing twice.
void CTaskBase::FreeFrame(CMemBlock *&frame)
{
    if (frame)
        CMemPoolManager::Instance()->ReleaseMemBlock(frame);
    frame = nullptr;
}
