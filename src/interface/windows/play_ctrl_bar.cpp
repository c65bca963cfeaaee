/*
 * Builds a row of picture buttons in one child window and turns their commands into messages
 * posted to the main window. Create makes the buttons once, OnLayout spaces them again for the
 * current width, and OnCommand sorts ids into split items, speed items and buttons. The split
 * count, the speed index and the shown sound picture are kept here and outlive the menus that
 * display them. Until Create has run the button pointers are null, which the setters check before
 * they touch a picture.
 */
#include "interface/windows/play_ctrl_bar.h"

#include "common/helper.h"
#include "interface/windows/audio_volume_popup.h"
#include "interface/controls/image_button.h"
#include "interface/shell/main_window_host.h"
#include "interface/shell/ui_payload.h"
#include "interface/shell/ui_shell.h"
#include "interface/windows/video_tool_bar.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kBackgroundId = 10001;
constexpr int kCtrlBarButtonFont = 22;
constexpr int kLabelFont = 16;
// The same offset as the split button's in Create; OnLayout counts the whole row from it.
constexpr int kFirstOffset = -250;
// Menus open this far left of and above the cursor.
constexpr int kMenuLeft = 45, kMenuUp = 16;
// The volume pop-up opens this far left of and above the sound picture.
constexpr int kPopupLeft = 50, kPopupUp = 30;

// The three tables run in parallel: one index gives the count, its menu text and its picture. The
// loops and the menu call use a literal 4, so a new split means changing those too.
constexpr int kSplits[] = {1, 4, 9, 16};
constexpr const char *kSplitTexts[] = {"1", "4", "9", "16"};
constexpr const char *kSplitPictures[] = {"./image/1-1.png", "./image/1-4.png", "./image/1-9.png",
                                          "./image/1-16.png"};

// Answers -1 for a count that is not in the table; TrackMenu then checks no item.
int SplitIndex(int n)
{
    for (int i = 0; i < 4; ++i)
        if (kSplits[i] == n)
            return i;
    return -1;
}

} // namespace

PlayCtrlBar::PlayCtrlBar(MainWindowHost &host, HWND parent, HINSTANCE instance, int x, int y, int width)
    : m_host(&host)
{
    SetParent(parent);
    SetInstance(instance);
    SetRect(x, y, width, kHeight);
    m_hwnd = CreateWindowExA(0, "KIVO", "Ctrl", WS_CHILD | WS_VISIBLE, x, y, width, kHeight, parent, nullptr,
                             instance, nullptr);
    if (!m_hwnd)
        Helper::CenterMessageBox(0, "error", "ERROR", MB_OK);
    m_visible = m_hwnd != nullptr;
    VideoToolBar::Instance().SetCtrlBar(this);
    AudioVolumePopup::Instance().SetCtrlBar(this);
}

PlayCtrlBar::~PlayCtrlBar()
{
    // Only a completed Create registers the bar, so one that never got there has nothing to undo.
    if (m_registered)
        Unregister(this);
    for (HMENU menu : {m_splitMenu, m_speedMenu})
        if (menu)
            DestroyMenu(menu);
    // The buttons go before the bar's window, because destroying a parent window destroys its
    // children with it.
    DeleteButtons();
    m_background.Destroy();
    // The window may already be gone if its parent was destroyed first.
    if (m_hwnd && IsWindow(m_hwnd))
        DestroyWindow(m_hwnd);
}

// Offsets count from the middle of the bar: at a width of 1000, offset -250 puts the left edge at
// 500 - 250 = 250. The top is 40 / 2 - 10 = 10, which centres a 20-pixel button in the bar. A null
// tip leaves the button without a tooltip.
std::unique_ptr<ImageButtonEx> PlayCtrlBar::MakeButton(int id, int offset, const char *picture, const char *tip)
{
    auto button = std::make_unique<ImageButtonEx>();
    button->Create(m_hwnd, m_instance, id, m_width / 2 + offset, kHeight / 2 - 10, kButtonSize, kButtonSize,
                   kCtrlBarButtonFont, 0);
    button->LoadPicture(picture, kBackground);
    if (tip)
        button->SetToolTip(Helper::Instance().GetText(tip));
    return button;
}

void PlayCtrlBar::Create()
{
    // m_split doubles as the mark that the buttons exist, so a second call does not build a second
    // row.
    if (!m_hwnd || m_split)
        return;
    m_background.Init();
    m_background.Create(m_height, m_hwnd, m_instance, 0, 0, m_width, kBackgroundId, "", kCtrlBarButtonFont, 0);
    // Made in this order (their windows stack so), listed for drawing and
    // layout in m_list's order.
    std::vector<std::unique_ptr<ImageButton>> made;
    // Answers a plain pointer for the members; the button itself stays owned by made until the
    // loop below passes it on.
    const auto make = [&](int id, int offset, const char *picture, const char *tip) {
        made.push_back(MakeButton(id, offset, picture, tip));
        return made.back().get();
    };
    m_split = make(kSplitId, -250, "./image/1-4.png", "IDCS_OTHER_FRAME");
    m_prevFrame = make(kPrevFrameId, -210, "./image/prevOneFrame.png", "IDCS_PREV_FRAME");
    m_nextFrame = make(kNextFrameId, -170, "./image/nextOneFrame.png", "IDCS_NEXT_FRAME");
    m_reverse = make(kReverseId, -130, "./image/prev.png", "IDCS_PLAY_REWIND");
    m_play = make(kPlayId, -90, "./image/next.png", "IDCS_PLAY");
    m_stop = make(kStopId, -50, "./image/stop.png", "IDCS_STOP");
    m_speed = make(kSpeedId, -10, "./image/speed.png", "IDCS_PLAY_SPEED");
    m_back = make(kBackId, 30, "./image/min.png", nullptr);
    // The "30s" between the jumps is a plain label drawn by the bar.
    made.push_back(std::make_unique<ImageButton>());
    m_label = made.back().get();
    m_label->Create(m_hwnd, m_instance, kLabelId, m_width / 2 + 50, kHeight / 2 - 10, kButtonSize, kButtonSize,
                    kLabelFont, 0);
    m_label->LoadPicture("./image/bg.png", kBackground);
    m_label->SetCaption("30s");
    m_forward = make(kForwardId, 70, "./image/add.png", nullptr);
    // Both sound pictures carry the same id and place, so a click on either one reaches the same
    // case of OnCommand.
    m_audioOn = make(kAudioId, 110, "./image/openaudio.png", "IDCS_CLOSE_AUDIO");
    m_audioOff = make(kAudioId, 110, "./image/closeaudio.png", "IDCS_OPEN_AUDIO");
    m_export = make(kExportId, 150, "./image/backup.png", "IDCS_EXPORT");
    m_clip = make(kClipId, 190, "./image/cutRight.png", "IDCS_START_TIME");
    m_eventList = make(kEventListId, 230, "./image/event_list.png", "IDCS_EVENT_LIST");
    m_fullScreen = make(kFullScreenId, 270, "./image/normalScreen.png", "IDCS_FULLSCREEN");
    m_waterMark = make(kWaterMarkId, 310, "./image/waterMark.png", "IDCS_VIEW_WATER_MARK");
    m_list = {m_split,   m_prevFrame, m_nextFrame, m_reverse, m_play, m_stop,      m_speed,      m_back,     m_label,
              m_forward, m_audioOff,  m_audioOn,   m_export,  m_clip, m_eventList, m_fullScreen, m_waterMark};
    // Each pointer in m_list came from made, so the search finds its owner. A new button must be
    // entered in both, and the array's size of 17 must grow with it.
    for (ImageButton *button : m_list) {
        auto it = std::find_if(made.begin(), made.end(), [button](const auto &m) { return m.get() == button; });
        AddButton(std::move(*it));
    }
    // Needed before SetAudioPictures below, which moves both sound pictures to this place.
    m_audioPlace = RECT{m_width / 2 + 110, kHeight / 2 - 10, m_width / 2 + 110 + kButtonSize,
                        kHeight / 2 - 10 + kButtonSize};
    SetSplitButton(4);
    SetPlayButtons(0);
    SetFrameStepEnabled(false);
    SetAudioPictures(false);
    Register(this);
    m_registered = true;
}

void PlayCtrlBar::OnLayout()
{
    if (!m_hwnd || !m_host)
        return;
    RECT client{};
    GetClientRect(m_host->GetHwnd(), &client);
    // With a client width of 1280 and a play list 280 wide, the bar gets 1280 - 280 - 2 = 998.
    const int width = int(client.right - client.left) - m_host->GetPlayListSize().cx - 2;
    // Comes before the moves, since they and the button row work from the stored rectangle.
    SetRect(m_x, m_host->GetPlayWindowSize().cy + 40, width, kHeight);
    MoveWindow(m_hwnd, m_x, m_y, m_width, m_height, TRUE);
    MoveBorder();
    MoveWindow(m_background.hwnd, 0, 0, m_width, m_height, TRUE);
    if (!m_split)
        return;
    // The steps below reproduce Create's offsets: 40 at a time from -250 to m_back at 30, then 20
    // to the label at 50 and 20 to m_forward at 70, then 40 again up to 310. A button moved in one
    // place must be moved in the other.
    int x = m_width / 2 + kFirstOffset;
    const int y = kHeight / 2 - 10;
    for (ImageButton *button : m_list) {
        if (button == m_audioOn)
            continue; // shares the sound picture's place
        if (button == m_audioOff)
            m_audioPlace = RECT{x, y, x + kButtonSize, y + kButtonSize};
        MoveWindow(button->GetHwnd(), x, y, kButtonSize, kButtonSize, TRUE);
        x += (button == m_back || button == m_label) ? 20 : 40;
    }
    // The shown sound picture follows its place; the other keeps size 0.
    SetAudioPictures(m_audioShown);
}

ImageButton *PlayCtrlBar::GetButton(int id) const
{
    // Both sound pictures share this id, so the search below would stop at the off picture, the
    // first of the two in m_list, whichever is shown.
    if (id == kAudioId)
        return GetAudioPicture(m_audioShown);
    for (ImageButton *button : m_list)
        if (button && button->GetId() == id)
            return button;
    return nullptr;
}

ImageButton *PlayCtrlBar::GetAudioPicture(bool on) const
{
    return on ? m_audioOn : m_audioOff;
}

void PlayCtrlBar::Post(UINT message)
{
    PostUIMessage(GetMainWindow(), message);
}

void PlayCtrlBar::OnCommand(WPARAM wParam)
{
    // The high word, the notification code, is ignored. Menu items arrive here like buttons, and
    // the three id ranges do not overlap.
    const int id = LOWORD(wParam);
    if (id >= kSplitMenuFirst && id <= kSplitMenuLast) {
        ChooseSplit(id);
        return;
    }
    if (id >= kSpeedMenuFirst && id <= kSpeedMenuLast) {
        SelectSpeed(id);
        return;
    }
    switch (id) {
    case kSplitId:
        TrackMenu(&m_splitMenu, kSplitMenuFirst, kSplitTexts, 4, SplitIndex(m_splitCount));
        break;
    case kSpeedId:
        TrackMenu(&m_speedMenu, kSpeedMenuFirst, PlaySpeedTable::kTexts.data(), PlaySpeedTable::kCount,
                  m_speedIndex);
        break;
    case kStopId:
        // Reset first, because SelectSpeed posts the speed at m_speedIndex: 0 is no menu id, so
        // the call changes nothing and just sends normal speed. The main window thus gets the
        // speed, then the split of 4, then the stop.
        m_speedIndex = PlaySpeedTable::kNormalIndex;
        m_splitCount = 4;
        SelectSpeed(0);
        SetSplitButton(4);
        SetFrameStepEnabled(false);
        PostUIMessage(GetMainWindow(), UIMSG_STOP_PLAY, true);
        break;
    case kAudioId:
        ShowOrHideVolume();
        break;
    case kWaterMarkId:
        ToggleWaterMark();
        break;
    case kPrevFrameId:
        Post(UIMSG_PREV_FRAME);
        break;
    case kNextFrameId:
        Post(UIMSG_NEXT_FRAME);
        break;
    case kReverseId:
        Post(UIMSG_REVERSE_PLAY);
        break;
    case kPlayId:
        Post(UIMSG_PLAY_PAUSE);
        break;
    case kBackId:
        Post(UIMSG_BACK_30S);
        break;
    case kForwardId:
        Post(UIMSG_FORWARD_30S);
        break;
    case kExportId:
        Post(UIMSG_EXPORT);
        break;
    case kClipId:
        Post(UIMSG_CLIP);
        break;
    case kEventListId:
        Post(UIMSG_EVENT_LIST);
        break;
    case kFullScreenId:
        Post(UIMSG_FULL_SCREEN);
        break;
    default:
        break;
    }
}

// The choice is not returned here: TrackPopupMenu sends it to the bar's window as a command, so
// item i comes back to OnCommand as firstId + i. The menu is kept afterwards, as ChooseSplit and
// SelectSpeed still move its check mark.
void PlayCtrlBar::TrackMenu(HMENU *menu, int firstId, const char *const *texts, int count, int checked)
{
    if (*menu)
        DestroyMenu(*menu);
    *menu = CreatePopupMenu();
    for (int i = 0; i < count; ++i)
        AppendMenuA(*menu, MF_STRING | (i == checked ? MF_CHECKED : MF_UNCHECKED), UINT_PTR(firstId + i),
                    texts[i]);
    POINT cursor{};
    GetCursorPos(&cursor);
    TrackPopupMenu(*menu, TPM_BOTTOMALIGN, int(cursor.x) - kMenuLeft, int(cursor.y) - kMenuUp, 0, m_hwnd,
                   nullptr);
}

void PlayCtrlBar::ChooseSplit(int menuId)
{
    const int index = menuId - kSplitMenuFirst;
    // Item 5053 gives index 2 and so 9 panes. Ids 5055 to 5059 lie in the range but have no entry;
    // they keep the count, and the present split is posted again.
    if (index < 4) {
        m_splitCount = kSplits[index];
        if (m_splitMenu)
            for (int i = 0; i < 4; ++i)
                CheckMenuItem(m_splitMenu, UINT(kSplitMenuFirst + i), i == index ? MF_CHECKED : MF_UNCHECKED);
    }
    SetSplitButton(m_splitCount);
}

void PlayCtrlBar::SelectSpeed(int menuId)
{
    // Item 5065 gives index 5, the entry "x2". The check keeps m_speedIndex inside the table,
    // which the lookup below relies on.
    if (menuId >= kSpeedMenuFirst && menuId < kSpeedMenuFirst + PlaySpeedTable::kCount) {
        m_speedIndex = menuId - kSpeedMenuFirst;
        if (m_speedMenu)
            for (int i = 0; i < PlaySpeedTable::kCount; ++i)
                CheckMenuItem(m_speedMenu, UINT(kSpeedMenuFirst + i),
                              i == m_speedIndex ? MF_CHECKED : MF_UNCHECKED);
    }
    PostUIMessage(GetMainWindow(), UIMSG_SET_SPEED, PlaySpeedTable::kSpeeds[size_t(m_speedIndex)]);
}

void PlayCtrlBar::ShowOrHideVolume()
{
    AudioVolumePopup &popup = AudioVolumePopup::Instance();
    if (popup.IsShown()) {
        popup.Hide();
        return;
    }
    RECT place{};
    // Screen coordinates, as the pop-up is placed on the screen: a corner at (500, 700) opens it
    // at (450, 670).
    GetWindowRect(m_audioOn ? m_audioOn->GetHwnd() : nullptr, &place);
    // The sound-on picture may stand at size 0: its corner is what counts.
    popup.ShowAt(int(place.left) - kPopupLeft, int(place.top) - kPopupUp);
}

void PlayCtrlBar::ToggleWaterMark()
{
    if (!m_waterMark)
        return;
    // The button's highlight is the bar's only record of the watermark state. The message carries
    // no value, so it tells of the press and not of the new state.
    const bool on = !m_waterMark->IsHighlighted();
    m_waterMark->SetHighlight(on);
    m_waterMark->SetToolTip(Helper::Instance().GetText(on ? "IDCS_CANCEL_WATER_MARK" : "IDCS_VIEW_WATER_MARK"));
    Post(UIMSG_WATER_MARK);
}

void PlayCtrlBar::SetPicture(ImageButton *button, const char *picture, const char *tip)
{
    if (!button)
        return;
    button->LoadPicture(picture, kBackground);
    button->SetToolTip(Helper::Instance().GetText(tip));
    button->Redraw();
}

void PlayCtrlBar::SetPlayButtons(int barState)
{
    if (barState < 0 || barState > 8)
        return;
    if (barState == 1)
        SetPicture(m_play, "./image/pause.png", "IDCS_PAUSE");
    else
        SetPicture(m_play, "./image/next.png", "IDCS_PLAY");
    // Both buttons are set on each call, so going from state 1 to state 4 also takes the pause
    // picture off the play button.
    if (barState == 4)
        SetPicture(m_reverse, "./image/pause.png", "IDCS_PAUSE");
    else
        SetPicture(m_reverse, "./image/prev.png", "IDCS_PLAY_REWIND");
}

void PlayCtrlBar::SetFrameStepEnabled(bool on)
{
    for (ImageButton *button : {m_prevFrame, m_nextFrame})
        if (button) {
            button->SetEnabled(on);
            button->Redraw();
        }
}

void PlayCtrlBar::SetClipButton(bool markSet)
{
    if (markSet)
        SetPicture(m_clip, "./image/cutLeft.png", "IDCS_END_TIME");
    else
        SetPicture(m_clip, "./image/cutRight.png", "IDCS_START_TIME");
}

void PlayCtrlBar::SetAudioPictures(bool on)
{
    // Stored even when there are no pictures yet, since GetButton and OnLayout read the choice
    // from here.
    m_audioShown = on;
    if (!m_audioOn || !m_audioOff)
        return;
    ImageButton *shown = on ? m_audioOn : m_audioOff;
    ImageButton *other = on ? m_audioOff : m_audioOn;
    MoveWindow(shown->GetHwnd(), int(m_audioPlace.left), int(m_audioPlace.top), kButtonSize, kButtonSize, TRUE);
    // The hidden picture keeps the shared corner at size 0, which lets ShowOrHideVolume read the
    // position from the on picture in either state.
    MoveWindow(other->GetHwnd(), int(m_audioPlace.left), int(m_audioPlace.top), 0, 0, TRUE);
    shown->Show();
    other->Hide();
}

void PlayCtrlBar::SetSplitButton(int n)
{
    const int index = SplitIndex(n);
    if (index >= 0) {
        // Set before the button is looked at, so the next split menu checks the right item even if
        // no picture could be changed.
        m_splitCount = n;
        if (m_split)
            m_split->LoadPicture(kSplitPictures[index], kBackground);
    }
    if (m_split)
        m_split->Redraw();
    PostUIMessage(GetMainWindow(), UIMSG_SET_SPLIT, n);
}
