// The volume pop-up above the control bar's sound button (mute, level
// strip). Here are the parts the shell routes to; the tool-bar work fills
// them in and registers the pop-up with SetAudioVolumePopup (ui_shell.h)
// once its window exists.
#pragma once

#include "platform/win/win32.h"

class ImageButton;

class AudioVolumePopup {
public:
    virtual ~AudioVolumePopup() = default;

    HWND GetHwnd() const { return m_hwnd; }
    // The two buttons of control id 1040 drawn on WM_DRAWITEM: the mute
    // button, and the level strip (null until made).
    ImageButton *GetMuteButton() const { return m_mute; }
    ImageButton *GetStripButton() const { return m_strip; }

    virtual void Hide();
    // WM_COMMAND of its window while the main window is enabled.
    virtual void OnCommand(WPARAM wParam, LPARAM lParam);

protected:
    AudioVolumePopup() = default;

    HWND m_hwnd = nullptr;
    ImageButton *m_mute = nullptr;
    ImageButton *m_strip = nullptr;
};
