#include "interface/scaled_time_base.h"

void ScaledTimeBase::OnClick(HWND)
{
}

void ScaledTimeBase::OnRightClick(HWND)
{
}
