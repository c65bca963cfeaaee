#include "interface/play_time_ctrl_dialog.h"

void PlayTimeCtrlDialog::OnLayout()
{
}

void PlayTimeCtrlDialog::OnCommand(WPARAM, LPARAM)
{
}

ScaledTimeBase *PlayTimeCtrlDialog::GetTimeViewer()
{
    return nullptr;
}
