// The small tool bar floating over the selected pane (sound, snapshot,
// zoom). Here are the parts the shell routes to; the tool-bar work fills
// them in and registers the bar with SetVideoToolBar (ui_shell.h) once its
// window exists.
#pragma once

#include "platform/win/win32.h"

#include <list>

class ImageButton;

class VideoToolBar {
public:
    virtual ~VideoToolBar() = default;

    HWND GetHwnd() const { return m_hwnd; }
    // The buttons drawn on WM_DRAWITEM (ids 1021-1028), in drawing order.
    const std::list<ImageButton *> &GetButtons() const { return m_buttons; }

    // Hides the window (the main window's hit test does, on every move).
    virtual void Hide();
    // WM_COMMAND of its window while the main window is enabled.
    virtual void OnCommand(WPARAM wParam, LPARAM lParam);

protected:
    VideoToolBar() = default;

    HWND m_hwnd = nullptr;
    std::list<ImageButton *> m_buttons;
};
