// The control bar under the play window: split, frame steps, reverse, play,
// stop, speed, the 30-second jumps, sound, export, clip, event list, full
// screen and watermark. It acts on nothing itself: each button posts its
// message to the main window, which the play window handles; the play
// window in turn sets the buttons' states and pictures. The sound button's
// pictures are switched by the tool windows too (AudioPictureSwitch).
// UI thread only.
#pragma once

#include "common/play_speed.h"
#include "interface/controls/base_item.h"
#include "interface/controls/text_label.h"
#include "interface/windows/tool_window_targets.h"
#include "interface/shell/ui_observer.h"

#include <array>

class ImageButton;
class ImageButtonEx;
class MainWindowHost;

// The menu's playing speeds, slowest first: the menu's part of the shared
// table (common/play_speed.h). Item kNormalIndex is normal speed.
struct PlaySpeedTable {
    static constexpr int kCount = PlaySpeeds::kMenuLastIndex - PlaySpeeds::kMenuFirstIndex + 1;
    static constexpr int kNormalIndex = -PlaySpeeds::kMenuFirstIndex;
    static constexpr std::array<int, kCount> kSpeeds = [] {
        std::array<int, kCount> speeds{};
        for (int i = 0; i < kCount; ++i)
            speeds[size_t(i)] = PlaySpeeds::OfIndex(PlaySpeeds::kMenuFirstIndex + i);
        return speeds;
    }();
    static constexpr std::array<const char *, kCount> kTexts = {"x1/16", "x1/8", "x1/4", "x1/2", "x1",
                                                                 "x2",    "x4",   "x8",   "x16",  "x32"};
};

class PlayCtrlBar : public UIObserver, public BaseItem, public AudioPictureSwitch {
public:
    static constexpr int kHeight = 40;
    static constexpr int kButtonSize = 20;
    static constexpr COLORREF kBackground = 0x323232;
    enum : int {
        kSplitId = 5001,
        kPrevFrameId = 5002,
        kNextFrameId = 5003,
        kReverseId = 5004,
        kPlayId = 5005,
        kStopId = 5006,
        kSpeedId = 5007,
        kBackId = 5008,
        kLabelId = 5009,
        kForwardId = 5010,
        kAudioId = 5011,
        kExportId = 5012,
        kClipId = 5013,
        kEventListId = 5014,
        kFullScreenId = 5015,
        kWaterMarkId = 5016,
    };
    // The split menu's items (1, 4, 9, 16 panes) and the speed menu's.
    static constexpr int kSplitMenuFirst = 5051, kSplitMenuLast = 5059;
    static constexpr int kSpeedMenuFirst = 5060, kSpeedMenuLast = 5079;

    // Its window (class "KIVO", title "Ctrl", kHeight high); a window that
    // cannot be made is told in the box "error" / "ERROR" and the bar goes
    // on without one. Both tool windows learn the bar.
    PlayCtrlBar(MainWindowHost &host, HWND parent, HINSTANCE instance, int x, int y, int width);
    // Leaves the layout and the tool windows; deletes its buttons, menus
    // and window.
    ~PlayCtrlBar() override;

    // The background, the buttons (posting UIMSG_SET_SPLIT with 4 once),
    // the idle pictures, the frame steps disabled, and the layout.
    virtual void Create();
    // Under the play window, as wide as the main window right of the play
    // list; the buttons centred from width / 2 - 250.
    void OnLayout() override;
    // WM_COMMAND of its window: its buttons and its two menus' items.
    virtual void OnCommand(WPARAM wParam);

    // The play and reverse pictures of a bar state (1: pause on play, 4:
    // pause on reverse, others the plain ones); states outside 0..8 change
    // nothing.
    void SetPlayButtons(int barState);
    void SetFrameStepEnabled(bool on);
    // The clip button's picture: the end mark while a mark is set.
    void SetClipButton(bool markSet);
    void SetAudioPictures(bool on) override;
    // 1, 4, 9, 16 set the split picture and count; every n is posted as
    // UIMSG_SET_SPLIT.
    void SetSplitButton(int n);
    // A speed menu item (5060-5069) becomes the speed; any id then posts
    // UIMSG_SET_SPEED with the speed in force.
    void SelectSpeed(int menuId);

    int GetSplitCount() const { return m_splitCount; }
    int GetSpeedIndex() const { return m_speedIndex; }
    // The button of an id (the shown sound picture for 5011), null when none.
    ImageButton *GetButton(int id) const;
    ImageButton *GetAudioPicture(bool on) const;
    RECT GetAudioPlace() const { return m_audioPlace; }
    // The menus last built (kept until the next is built).
    HMENU GetSplitMenu() const { return m_splitMenu; }
    HMENU GetSpeedMenu() const { return m_speedMenu; }

protected:
    // Builds nothing: a stand-in for tests of the procedures.
    PlayCtrlBar() = default;

private:
    // The main window it lays itself out in and asks of; null in the
    // stand-ins for tests.
    MainWindowHost *m_host = nullptr;
    std::unique_ptr<ImageButtonEx> MakeButton(int id, int offset, const char *picture, const char *tip);
    void ChooseSplit(int menuId);
    // A pop-up menu of the items with the one at checked marked, tracked
    // above the cursor; the old menu of that kind goes first.
    void TrackMenu(HMENU *menu, int firstId, const char *const *texts, int count, int checked);
    void ShowOrHideVolume();
    void ToggleWaterMark();
    void Post(UINT message);
    void SetPicture(ImageButton *button, const char *picture, const char *tip);

    TextLabel m_background{};
    std::array<ImageButton *, 17> m_list{};
    ImageButton *m_split = nullptr, *m_prevFrame = nullptr, *m_nextFrame = nullptr, *m_reverse = nullptr,
                *m_play = nullptr, *m_stop = nullptr, *m_speed = nullptr, *m_back = nullptr, *m_label = nullptr,
                *m_forward = nullptr, *m_audioOff = nullptr, *m_audioOn = nullptr, *m_export = nullptr,
                *m_clip = nullptr, *m_eventList = nullptr, *m_fullScreen = nullptr, *m_waterMark = nullptr;
    RECT m_audioPlace{};
    bool m_audioShown = false;
    HMENU m_splitMenu = nullptr;
    int m_splitCount = 4;
    HMENU m_speedMenu = nullptr;
    int m_speedIndex = PlaySpeedTable::kNormalIndex;
    bool m_registered = false;
};
