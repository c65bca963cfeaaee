// The volume pop-up above the control bar's sound button: a mute button and
// a level strip 100 pixels wide, one pixel a step, with a bar as wide as the
// level over it. One per process (Instance); Create makes its window, a
// tool window owned by the main window and hidden at once, and registers it
// with the shell (SetAudioVolumePopup), whose procedures route its commands
// here. The control bar shows and hides it.
//
// Its choices go to the main window as UIMSG_SET_AUDIO (bool) and
// UIMSG_SET_VOLUME (int, 0..100), which the play window handles. UI thread
// only.
#pragma once

#include "interface/controls/ctl_color.h"
#include "platform/win/win32.h"

#include <memory>

class AudioPictureSwitch;
class ImageButton;
struct TextLabel;

class AudioVolumePopup {
public:
    static constexpr int kWidth = 140;
    static constexpr int kHeight = 20;
    // The strip and the level bar have colours of their own (ctl_color.h):
    // the level's light fill over the strip colour.
    enum : int { kMuteId = 1040, kStripId = kVolumeStripId, kLevelBarId = kVolumeLevelId };
    static constexpr int kStripX = 30;
    static constexpr int kStripY = 8;
    static constexpr int kStripWidth = 100;
    static constexpr int kStripHeight = 5;
    static constexpr int kMaxLevel = 100;
    static constexpr COLORREF kBackground = 0x323232;

    // The one pop-up, made on first use without a window; never destroyed.
    static AudioVolumePopup &Instance();
    virtual ~AudioVolumePopup();
    AudioVolumePopup(const AudioVolumePopup &) = delete;
    AudioVolumePopup &operator=(const AudioVolumePopup &) = delete;

    HWND GetHwnd() const { return m_hwnd; }
    // The two buttons of control id 1040 drawn on WM_DRAWITEM: the mute
    // button, and the level strip (null until made).
    ImageButton *GetMuteButton() const { return m_mute; }
    ImageButton *GetStripButton() const { return m_strip; }
    // The level bar over the strip (null until made).
    HWND GetLevelBar() const;

    // The window with the mute button, the strip and the level bar, owned
    // by the main window and hidden. A window made before is destroyed
    // first.
    virtual void Create();
    // Destroys the window with its controls and leaves the shell.
    void Destroy();
    virtual void Hide();
    // Moves the window to the screen point with its size and shows it.
    void ShowAt(int x, int y);
    // WM_COMMAND of its window while the main window is enabled.
    virtual void OnCommand(WPARAM wParam, LPARAM lParam);
    // Shows the level: the bar's width, the mute picture, the sound state
    // (on while the level is not 0) here and on the control bar.
    virtual void Redraw();

    // Set by the play window and the tool bar, who then call Redraw.
    void SetLevel(int level) { m_level = level; }
    int GetLevel() const { return m_level; }
    bool IsAudioOn() const { return m_audioOn; }
    bool IsShown() const { return m_shown; }

    // The control bar it keeps in step; it forgets itself when it goes.
    void SetCtrlBar(AudioPictureSwitch *bar) { m_ctrlBar = bar; }
    void Forget(const AudioPictureSwitch *bar);

protected:
    AudioVolumePopup();

    HWND m_hwnd = nullptr;
    ImageButton *m_mute = nullptr;
    ImageButton *m_strip = nullptr;

private:
    void ShowMutePicture();
    // The strip's level under the cursor, 0..100; false when the cursor
    // or the strip cannot be read.
    bool LevelAtCursor(int *level);

    std::unique_ptr<ImageButton> m_muteButton, m_stripButton;
    std::unique_ptr<TextLabel> m_levelBar;
    int m_x = 0, m_y = 0;
    bool m_shown = false;
    bool m_audioOn = true;
    int m_level = 0;
    int m_mutePicture = -1; // the level's sign the mute picture shows: 0, 1, or -1 none yet
    AudioPictureSwitch *m_ctrlBar = nullptr;
};
