/*
 * Keeps a volume level and shows it as the width of a bar, as a mute picture and on the control
 * bar. A click arrives in OnCommand, changes the level, passes through Redraw and is then posted
 * to the main window; a level from outside takes SetLevel and then Redraw. Redraw derives the
 * sound state from the level, so the two agree after it.
 */
#include "interface/windows/audio_volume_popup.h"

#include "interface/controls/image_button.h"
#include "interface/controls/text_label.h"
#include "interface/windows/tool_window_targets.h"
#include "interface/shell/ui_payload.h"
#include "interface/shell/ui_shell.h"

#include <algorithm>

namespace {

constexpr int kMuteX = 5;
constexpr int kButtonSize = 20;
constexpr int kVolumeButtonFont = 22;
constexpr int kLevelBarFont = 12;

} // namespace

// This and the destructor are defined here because the unique_ptr members need the complete
// ImageButton and TextLabel, which the header only declares.
AudioVolumePopup::AudioVolumePopup() = default;

AudioVolumePopup::~AudioVolumePopup() = default;

AudioVolumePopup &AudioVolumePopup::Instance()
{
    static AudioVolumePopup *popup = new AudioVolumePopup;
    return *popup;
}

HWND AudioVolumePopup::GetLevelBar() const
{
    return m_levelBar ? m_levelBar->hwnd : nullptr;
}

void AudioVolumePopup::Create()
{
    Destroy();
    HINSTANCE instance = GetMainInstance();
    m_hwnd = CreateWindowExA(WS_EX_TOOLWINDOW, "KIVO", "Audio", WS_VISIBLE | WS_CAPTION, 0, 0, kWidth, kHeight,
                             GetMainWindow(), nullptr, instance, nullptr);
    m_muteButton = std::make_unique<ImageButton>();
    m_muteButton->Create(m_hwnd, instance, kMuteId, kMuteX, 0, kButtonSize, kButtonSize, kVolumeButtonFont, 0);
    m_stripButton = std::make_unique<ImageButton>();
    m_stripButton->Create(m_hwnd, instance, kStripId, kStripX, kStripY, kStripWidth, kStripHeight, kVolumeButtonFont,
                          0);
    m_levelBar = std::make_unique<TextLabel>();
    m_levelBar->Init();
    // The bar is made as wide as the present level, so a level set before Create shows at once.
    m_levelBar->Create(kStripHeight, m_hwnd, instance, kStripX, kStripY, m_level, kLevelBarId, "", kLevelBarFont, 0);
    m_mute = m_muteButton.get();
    m_strip = m_stripButton.get();
    // -1 equals neither state, so the new button loads a picture even when the old one showed the
    // same.
    m_mutePicture = -1;
    ShowMutePicture();
    Hide();
    // Registered last, when the controls that commands refer to exist.
    SetAudioVolumePopup(this);
}

void AudioVolumePopup::Destroy()
{
    // Another pop-up registered in the meantime keeps its place.
    if (GetAudioVolumePopup() == this)
        SetAudioVolumePopup(nullptr);
    // These only point into the unique_ptr members below, so they are cleared before the buttons
    // go.
    m_mute = m_strip = nullptr;
    m_muteButton.reset();
    m_stripButton.reset();
    if (m_levelBar)
        m_levelBar->Destroy();
    m_levelBar.reset();
    // The window may be gone already, since an owned window is destroyed together with its owner.
    if (m_hwnd && IsWindow(m_hwnd))
        DestroyWindow(m_hwnd);
    m_hwnd = nullptr;
    m_shown = false;
}

void AudioVolumePopup::Hide()
{
    ShowWindow(m_hwnd, SW_HIDE);
    m_shown = false;
}

void AudioVolumePopup::ShowAt(int x, int y)
{
    m_x = x;
    m_y = y;
    MoveWindow(m_hwnd, x, y, kWidth, kHeight, TRUE);
    ShowWindow(m_hwnd, SW_SHOWNORMAL);
    m_shown = true;
}

void AudioVolumePopup::ShowMutePicture()
{
    const int on = m_level != 0 ? 1 : 0;
    // The file is loaded only when the picture changes: going from level 30 to 60 keeps it, from
    // 30 to 0 swaps it.
    if (!m_muteButton || on == m_mutePicture)
        return;
    m_muteButton->LoadPicture(on ? "./image/openaudio_1.png" : "./image/closeaudio_1.png", kBackground);
    m_mutePicture = on;
}

void AudioVolumePopup::Redraw()
{
    if (m_levelBar) {
        SetWindowPos(m_levelBar->hwnd, nullptr, kStripX, kStripY, m_level, kStripHeight, SWP_SHOWWINDOW);
        ShowWindow(m_levelBar->hwnd, SW_SHOW);
    }
    ShowMutePicture();
    if (m_muteButton)
        m_muteButton->Redraw();
    m_audioOn = m_level != 0;
    if (m_ctrlBar)
        m_ctrlBar->SetAudioPictures(m_audioOn);
}

// Both positions are screen coordinates: with the strip's left edge at 500, a cursor at 542 gives
// 42 and one at 480 gives 0. On false, level is left untouched.
bool AudioVolumePopup::LevelAtCursor(int *level)
{
    POINT cursor{};
    RECT strip{};
    if (!m_stripButton || !GetCursorPos(&cursor) || !GetWindowRect(m_stripButton->GetHwnd(), &strip))
        return false;
    // The click's pixel in the strip is the level; a cursor that moved off
    // the strip before the command is handled reads as an end of it.
    *level = std::clamp(int(cursor.x - strip.left), 0, kMaxLevel);
    return true;
}

void AudioVolumePopup::OnCommand(WPARAM wParam, LPARAM)
{
    switch (LOWORD(wParam)) {
    case kMuteId:
        m_audioOn = !m_audioOn;
        // The level before the mute is not kept: from 70 a first click gives 0 and a second gives
        // 1.
        m_level = m_audioOn ? 1 : 0;
        Redraw();
        PostUIMessage(GetMainWindow(), UIMSG_SET_AUDIO, m_audioOn);
        break;
    case kStripId: {
        int level = 0;
        if (!LevelAtCursor(&level))
            break;
        m_level = level;
        Redraw();
        PostUIMessage(GetMainWindow(), UIMSG_SET_VOLUME, level);
        break;
    }
    default:
        break;
    }
}

void AudioVolumePopup::Forget(const AudioPictureSwitch *bar)
{
    // The bar's destructor calls this, so the pointer is compared but never followed. A different
    // bar set since then stays.
    if (m_ctrlBar == bar)
        m_ctrlBar = nullptr;
}
