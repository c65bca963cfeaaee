// The range dialog of the export time line's right click: the marked
// range's two ends as dates and times, typed on the marked day; OK marks
// the typed range on the time line (in either order), another day is
// refused with the choice to correct it or give up.
#pragma once

#include "common/pdate.h"
#include "interface/dialogs/model_dialog_upper.h"

#include <memory>

class ImageButton;
class TimeView;
struct DateTimePickerPair;

class SelectTime : public ModelDialogUpper {
public:
    static constexpr int kWidth = 420, kHeight = 260;
    static constexpr int kOkId = 2002, kCloseId = 2003, kTitleCloseId = 2004;

    // Over owner (the export dialog's window).
    SelectTime(HWND owner, HINSTANCE instance);
    ~SelectTime() override;

    // The frame, the two captions, the two picker pairs, OK and Close.
    void InitControls() override;
    void OnCommand(HWND control, int id, int code) override;

    // The time line OK marks, the day both ends must lie on, and the range
    // the pairs start from (UTC seconds).
    void SetMark(TimeView *timeLine, int64_t start, int64_t end);

    DateTimePickerPair *GetPair(bool end) const { return end ? m_endPair.get() : m_startPair.get(); }
    const PDate &GetMarkedDay() const { return m_day; }

private:
    void Close();

    TimeView *m_timeLine = nullptr;
    PDate m_day{0};
    TextLabel m_captions[2]{};
    std::unique_ptr<DateTimePickerPair> m_startPair;
    std::unique_ptr<DateTimePickerPair> m_endPair;
    std::unique_ptr<ImageButton> m_ok;
    std::unique_ptr<ImageButton> m_close;
};
