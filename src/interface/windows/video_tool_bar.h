// The small tool bar floating over the lower part of the selected pane:
// sound on/off, snapshot, zoom in and zoom out for that pane. One per
// process (Instance); Create makes its window, a tool window owned by the
// main window and hidden at once, and registers it with the shell
// (SetVideoToolBar), whose procedures route its commands here. The play
// window places and shows it; the main window's hit test hides it.
//
// The sound state shows in three places (here, the control bar's sound
// button and the volume pop-up): ShowState keeps the other two in step.
// UI thread only.
#pragma once

#include "platform/win/win32.h"

#include <cstdint>
#include <list>
#include <memory>

class AudioPictureSwitch;
class ImageButton;
class ImageButtonEx;
class VideoToolActions;
struct TextLabel;

class VideoToolBar {
public:
    static constexpr int kWidth = 105;
    static constexpr int kHeight = 20;
    enum : int { kAudioId = 1021, kSnapId = 1022, kZoomInId = 1023, kZoomOutId = 1024 };
    static constexpr COLORREF kBackground = 0x323232;

    // The one tool bar, made on first use without a window; never destroyed.
    static VideoToolBar &Instance();
    virtual ~VideoToolBar();
    VideoToolBar(const VideoToolBar &) = delete;
    VideoToolBar &operator=(const VideoToolBar &) = delete;

    HWND GetHwnd() const { return m_hwnd; }
    // The buttons drawn on WM_DRAWITEM (ids 1021-1028), in drawing order.
    const std::list<ImageButton *> &GetButtons() const { return m_buttons; }

    // The window over the background strip and the five buttons, owned by
    // the main window and hidden. The sound-on picture shows until the
    // first ShowState. A window made before is destroyed first.
    virtual void Create();
    // Destroys the window with its buttons and leaves the shell.
    void Destroy();
    // Hides the window (the main window's hit test does, on every move).
    virtual void Hide();
    // Moves the window to the screen point with its size and shows it.
    void ShowAt(int x, int y);
    // Shows the sound state: its own picture, the control bar's, and the
    // pop-up's level (the volume while on, 0 while off).
    virtual void ShowState(bool audioOn);
    // WM_COMMAND of its window while the main window is enabled: 1021 asks
    // the play window for the other sound state and shows the one it
    // reports, 1022-1024 are its snapshot and zooms. Without a play window
    // nothing happens.
    virtual void OnCommand(WPARAM wParam, LPARAM lParam);

    // The volume (0..100) the pop-up shows while the sound is on; the play
    // window writes it before ShowState.
    void SetVolume(uint16_t volume) { m_volume = volume; }
    uint16_t GetVolume() const { return m_volume; }
    bool IsAudioOn() const { return m_audioOn; }
    bool IsShown() const { return m_shown; }
    POINT GetScreenPos() const { return POINT{m_x, m_y}; }

    // The panels it calls; each forgets itself when it goes.
    void SetPlayWindow(VideoToolActions *playWindow) { m_playWindow = playWindow; }
    void SetCtrlBar(AudioPictureSwitch *bar) { m_ctrlBar = bar; }
    void Forget(const VideoToolActions *playWindow);
    void Forget(const AudioPictureSwitch *bar);

protected:
    VideoToolBar();

    HWND m_hwnd = nullptr;
    std::list<ImageButton *> m_buttons;

private:
    std::unique_ptr<ImageButtonEx> MakeButton(int id, int x, const char *picture, const char *tip);

    std::unique_ptr<ImageButtonEx> m_audioOnButton, m_audioOffButton, m_snapButton, m_zoomInButton,
        m_zoomOutButton;
    std::unique_ptr<TextLabel> m_background;
    int m_x = 0, m_y = 0;
    bool m_shown = false;
    bool m_audioOn = false;
    uint16_t m_volume = 0;
    VideoToolActions *m_playWindow = nullptr;
    AudioPictureSwitch *m_ctrlBar = nullptr;
};
