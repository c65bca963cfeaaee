/*
 * Lays out the registered panels on request and answers the hit test; creation, title commands and
 * stop requests pass through without effect.
 */
#include "interface/main_frame.h"

MainFrame::MainFrame() = default;

MainFrame::~MainFrame() = default;

void MainFrame::OnLayout()
{
    UIObserver::LayoutObservers();
}

void MainFrame::Create()
{
}

LRESULT MainFrame::HitTest(HWND)
{
    // With every point reported as client area, the system starts no move or resize from the
    // mouse.
    return HTCLIENT;
}

void MainFrame::OnTitleCommand(HWND)
{
}

void MainFrame::slot_stopPlay(bool)
{
}
