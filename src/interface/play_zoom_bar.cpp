/*
 * Takes layout, command and creation calls without effect and does not keep the viewer it is
 * given.
 */
#include "interface/play_zoom_bar.h"

void PlayZoomBar::OnLayout()
{
}

void PlayZoomBar::OnCommand(WPARAM)
{
}

void PlayZoomBar::Create()
{
}

void PlayZoomBar::SetTimeViewer(ScaledTimeViewer *)
{
}
