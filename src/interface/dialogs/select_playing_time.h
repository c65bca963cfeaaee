// The play-time dialog of the time bar's right click: a date and a time the
// user types, OK seeks every pane there through the bar.
#pragma once

#include "common/pdate.h"
#include "interface/dialogs/model_dialog.h"

#include <memory>

class ImageButton;
class ScaledTimeBase;
struct DateTimePickerPair;

class SelectPlayingTime : public ModelDialog {
public:
    static constexpr int kWidth = 420, kHeight = 200;
    static constexpr int kOkId = 2002, kCloseId = 2003, kTitleCloseId = 2004;

    // Over owner; OK seeks through bar (may be null: OK only closes).
    SelectPlayingTime(ScaledTimeBase *bar, HWND owner, HINSTANCE instance);
    ~SelectPlayingTime() override;

    // The frame, the caption, the picker pair, OK and Close.
    void InitControls() override;
    void OnCommand(HWND control, int id, int code) override;

    // The moment the picker pair shows.
    void SetTime(const PDateTime &when);
    DateTimePickerPair *GetPickers() const { return m_pickers.get(); }

private:
    ScaledTimeBase *m_bar;
    TextLabel m_caption{};
    std::unique_ptr<DateTimePickerPair> m_pickers;
    std::unique_ptr<ImageButton> m_ok;
    std::unique_ptr<ImageButton> m_close;
};
