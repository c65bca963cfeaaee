/*
 * Lets the user edit both ends of a marked range and hands the result back to the time line only
 * if both ends fall on the day that was marked. InitControls creates the pickers, then SetMark
 * fills them and records the time line and day that OnCommand checks against.
 */
#include "interface/dialogs/select_time.h"

#include "common/helper.h"
#include "interface/controls/date_time_picker_pair.h"
#include "interface/controls/dialog_button.h"
#include "interface/controls/image_button.h"
#include "interface/windows/time_view.h"

SelectTime::SelectTime(HWND owner, HINSTANCE instance) : ModelDialogUpper(owner, instance, kWidth, kHeight)
{
}

SelectTime::~SelectTime()
{
    // The base was given raw pointers through AddButton, so they are dropped before the buttons
    // are freed.
    ClearButtons();
    m_startPair.reset();
    m_endPair.reset();
    for (TextLabel &caption : m_captions)
        caption.Destroy();
    m_ok.reset();
    m_close.reset();
}

void SelectTime::InitControls()
{
    InitFrame();
    const char *keys[] = {"IDCS_START_TIME", "IDCS_END_TIME"};
    for (int i = 0; i < 2; ++i) {
        m_captions[i].Init();
        // The captions land at y 80 and 120, the same heights the two picker pairs are created
        // with.
        m_captions[i].Create(30, m_hwnd, m_instance, 40, 80 + 40 * i, 100, 10000,
                             Helper::Instance().GetText(keys[i]).c_str(), 22, 0);
    }
    m_startPair = std::make_unique<DateTimePickerPair>();
    m_startPair->Create(m_hwnd, m_instance, 80);
    m_endPair = std::make_unique<DateTimePickerPair>();
    m_endPair->Create(m_hwnd, m_instance, 120);
    m_ok = MakeDialogButton(m_hwnd, m_instance, kOkId, m_width - 200, m_height - 50, "IDCS_OK");
    m_close = MakeDialogButton(m_hwnd, m_instance, kCloseId, m_width - 100, m_height - 50, "IDCS_CLOSE");
    AddButton(m_ok.get());
    AddButton(m_close.get());
}

void SelectTime::SetMark(TimeView *timeLine, int64_t start, int64_t end)
{
    m_timeLine = timeLine;
    const PDateTime from = PDateTime::FromUtcSeconds(start), to = PDateTime::FromUtcSeconds(end);
    // The day comes from the start alone; the end is measured against it only on OK.
    m_day = from.GetDate();
    if (m_startPair)
        m_startPair->SetDateTime(from);
    if (m_endPair)
        m_endPair->SetDateTime(to);
}

void SelectTime::Close()
{
    if (m_hwnd && IsWindow(m_hwnd))
        SendMessageA(m_hwnd, WM_CLOSE, 0, 0);
}

void SelectTime::OnCommand(HWND, int id, int)
{
    if (id == kCloseId || id == kTitleCloseId) {
        Close();
        return;
    }
    if (id != kOkId)
        return;
    // With no time line or pickers there is nothing to mark, so OK acts as Close.
    if (!m_timeLine || !m_startPair || !m_endPair) {
        Close();
        return;
    }
    const PDateTime from = m_startPair->GetDateTime(), to = m_endPair->GetDateTime();
    if (from.GetDate() == m_day && to.GetDate() == m_day) {
        m_timeLine->MarkRange(from.ToUtcSeconds(), to.ToUtcSeconds());
        Close();
        return;
    }
    // OK keeps the dialog open for a correction.
    if (Helper::CenterMessageBox(0, Helper::Instance().GetText("IDCS_SELECT_TIME_INVALID").c_str(), "",
                                 MB_OKCANCEL) != IDOK)
        Close();
}
