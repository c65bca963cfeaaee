/*
 * Takes layout, command and creation calls without effect unless a subclass overrides them.
 */
#include "interface/play_ctrl_bar.h"

void PlayCtrlBar::OnLayout()
{
}

void PlayCtrlBar::OnCommand(WPARAM)
{
}

void PlayCtrlBar::Create()
{
}
