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
