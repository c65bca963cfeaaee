/*
 * The base bar's Hide and OnCommand do nothing; a derived bar overrides them.
 */
#include "interface/video_tool_bar.h"

void VideoToolBar::Hide()
{
}

void VideoToolBar::OnCommand(WPARAM, LPARAM)
{
}
