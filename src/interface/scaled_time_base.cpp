/*
 * Takes clicks, day and cursor without effect unless a subclass overrides them.
 */
#include "interface/scaled_time_base.h"

void ScaledTimeBase::OnClick(HWND)
{
}

void ScaledTimeBase::OnRightClick(HWND)
{
}

void ScaledTimeBase::SetDay(PDate)
{
}

void ScaledTimeBase::SetCursor(uint32_t)
{
}
