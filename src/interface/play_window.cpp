/*
 * Takes the playback, mouse and pane calls without effect and keeps no state from them; the two
 * clip queries together describe a window where no clip is being marked.
 */
#include "interface/play_window.h"

void PlayWindow::OnLayout()
{
}

void PlayWindow::OnCommand(HWND, WPARAM)
{
}

void PlayWindow::RefreshPausedPanes(bool)
{
}

void PlayWindow::OnVideoMouseMove(int, int)
{
}

void PlayWindow::OnVideoButtonDown(POINT)
{
}

void PlayWindow::OnVideoDoubleClick(HWND)
{
}

void PlayWindow::OnPaneContextMenu(HWND)
{
}

void PlayWindow::CreateControls()
{
}

void PlayWindow::SetPanels(PlayCtrlBar *, PlayTimeCtrlDialog *, PlayZoomBar *)
{
}

void PlayWindow::StopAll(bool)
{
}

void PlayWindow::ShowVideoArea(bool)
{
}

void PlayWindow::PlayChannels(ChannelIdList)
{
}

void PlayWindow::Seek(uint32_t)
{
}

void PlayWindow::SetRecordList(unsigned, const record_list &)
{
}

void PlayWindow::SetDayStart(int64_t)
{
}

bool PlayWindow::IsMarkingClip()
{
    return false;
}

uint32_t PlayWindow::GetClipStart()
{
    // 0 stands for no mark here, so ask IsMarkingClip before using the value as a time.
    return 0;
}

void PlayWindow::OnPaneDoubleClick(int)
{
}

void PlayWindow::ClearPaused()
{
}
