/*
 * Builds a small window with a sound toggle, a snapshot button and two zoom buttons, and turns
 * their presses into calls on the play window. Create has to run before the bar can be placed or
 * clicked; Destroy undoes it and also copes with a bar that has no window. A sound press goes to
 * the play window first, and the state it returns passes through ShowState to the buttons, the
 * control bar and the pop-up.
 */
#include "interface/windows/video_tool_bar.h"

#include "common/helper.h"
#include "interface/windows/audio_volume_popup.h"
#include "interface/controls/image_button.h"
#include "interface/controls/text_label.h"
#include "interface/windows/tool_window_targets.h"
#include "interface/shell/ui_shell.h"

namespace {

constexpr int kButtonSize = 20;
constexpr int kToolBarButtonFont = 22;
constexpr int kBackgroundId = 10001;
constexpr int kBackgroundFont = 18;

} // namespace

VideoToolBar::VideoToolBar() = default;

VideoToolBar::~VideoToolBar() = default;

VideoToolBar &VideoToolBar::Instance()
{
    static VideoToolBar *bar = new VideoToolBar;
    return *bar;
}

std::unique_ptr<ImageButtonEx> VideoToolBar::MakeButton(int id, int x, const char *picture, const char *tip)
{
    auto button = std::make_unique<ImageButtonEx>();
    button->Create(m_hwnd, GetMainInstance(), id, x, 0, kButtonSize,
                   kButtonSize, kToolBarButtonFont, 0);
    button->LoadPicture(picture, kBackground);
    button->SetToolTip(Helper::Instance().GetText(tip));
    // The list only borrows the button; the returned pointer owns it and has to live as long as
    // the entry does.
    m_buttons.push_back(button.get());
    return button;
}

void VideoToolBar::Create()
{
    Destroy();
    HINSTANCE instance = GetMainInstance();
    m_hwnd = CreateWindowExA(WS_EX_TOOLWINDOW, "KIVO", "", WS_VISIBLE | WS_CAPTION, 0, 0, kWidth, kHeight,
                             GetMainWindow(), nullptr, instance, nullptr);
    m_background = std::make_unique<TextLabel>();
    m_background->Init();
    m_background->Create(kHeight, m_hwnd, instance, 0, 0, kWidth, kBackgroundId, "", kBackgroundFont, 0);
    // Both sound buttons share one id and place, so a press on either arrives as kAudioId and only
    // one should be visible. The rest follow in steps of 25: the last one spans 80 to 100 of the
    // width of 105.
    m_audioOnButton = MakeButton(kAudioId, 5, "./image/openaudio.png", "IDCS_CLOSE_AUDIO");
    m_audioOffButton = MakeButton(kAudioId, 5, "./image/closeaudio.png", "IDCS_OPEN_AUDIO");
    m_snapButton = MakeButton(kSnapId, 30, "./image/snap.png", "IDCS_SNAP_IMAGE");
    m_zoomInButton = MakeButton(kZoomInId, 55, "./image/zoomin.png", "IDCS_VIDEO_ZOOM_IN");
    m_zoomOutButton = MakeButton(kZoomOutId, 80, "./image/zoomout.png", "IDCS_VIDEO_ZOOM_OUT");
    m_audioOffButton->Hide();
    Hide();
    // Registered last, so the shell gets the bar only once its window and buttons exist.
    SetVideoToolBar(this);
}

void VideoToolBar::Destroy()
{
    if (GetVideoToolBar() == this)
        SetVideoToolBar(nullptr);
    // Emptied before the buttons are freed, or the list would hold dangling pointers.
    m_buttons.clear();
    for (auto *button : {&m_audioOnButton, &m_audioOffButton, &m_snapButton, &m_zoomInButton, &m_zoomOutButton})
        button->reset();
    if (m_background)
        m_background->Destroy();
    m_background.reset();
    // Windows destroys an owned window along with its owner, so the handle may already be dead
    // here.
    if (m_hwnd && IsWindow(m_hwnd))
        DestroyWindow(m_hwnd);
    m_hwnd = nullptr;
    m_shown = false;
}

void VideoToolBar::Hide()
{
    ShowWindow(m_hwnd, SW_HIDE);
    m_shown = false;
}

void VideoToolBar::ShowAt(int x, int y)
{
    m_x = x;
    m_y = y;
    MoveWindow(m_hwnd, x, y, kWidth, kHeight, TRUE);
    ShowWindow(m_hwnd, SW_SHOWNORMAL);
    m_shown = true;
}

void VideoToolBar::ShowState(bool audioOn)
{
    // The state shown is the state the next press inverts.
    m_audioOn = audioOn;
    // Without buttons, before Create or after Destroy, the state is still stored and passed on.
    if (m_audioOnButton && m_audioOffButton) {
        if (audioOn) {
            m_audioOnButton->Show();
            m_audioOffButton->Hide();
        } else {
            m_audioOffButton->Show();
            m_audioOnButton->Hide();
        }
    }
    if (m_ctrlBar)
        m_ctrlBar->SetAudioPictures(audioOn);
    AudioVolumePopup &popup = AudioVolumePopup::Instance();
    // With a volume of 70 the pop-up gets 70 while on and 0 while off; m_volume stays 70, so
    // switching on again brings the level back.
    popup.SetLevel(audioOn ? m_volume : 0);
    popup.Redraw();
}

void VideoToolBar::OnCommand(WPARAM wParam, LPARAM)
{
    if (!m_playWindow)
        return;
    switch (LOWORD(wParam)) {
    case kAudioId:
        // What the play window reports, not what was asked: a pane that
        // cannot carry sound keeps every sound picture off.
        ShowState(m_playWindow->SetPaneAudio(!m_audioOn));
        break;
    case kSnapId:
        m_playWindow->SnapImage();
        break;
    case kZoomInId:
        m_playWindow->ZoomInPane();
        break;
    case kZoomOutId:
        m_playWindow->ZoomOutPane();
        break;
    default:
        break;
    }
}

void VideoToolBar::Forget(const VideoToolActions *playWindow)
{
    // If a different play window has been set meanwhile, the old one's leaving does not clear it.
    if (m_playWindow == playWindow)
        m_playWindow = nullptr;
}

void VideoToolBar::Forget(const AudioPictureSwitch *bar)
{
    if (m_ctrlBar == bar)
        m_ctrlBar = nullptr;
}
