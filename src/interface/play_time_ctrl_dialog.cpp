/*
 * Takes layout, command and creation calls without effect; GetTimeViewer answers null, which
 * callers must allow for.
 */
#include "interface/play_time_ctrl_dialog.h"

void PlayTimeCtrlDialog::OnLayout()
{
}

void PlayTimeCtrlDialog::OnCommand(WPARAM, LPARAM)
{
}

ScaledTimeViewer *PlayTimeCtrlDialog::GetTimeViewer()
{
    return nullptr;
}

void PlayTimeCtrlDialog::Create()
{
}
