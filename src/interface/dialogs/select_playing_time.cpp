/*
 * Shows one date-and-time picker pair in a small modal window and, on OK, passes the picked moment
 * to the time bar as a seek. InitControls has to run before SetTime, because the pickers exist
 * only from then on and an earlier SetTime is silently dropped.
 */
#include "interface/dialogs/select_playing_time.h"

#include "common/helper.h"
#include "interface/controls/date_time_picker_pair.h"
#include "interface/controls/dialog_button.h"
#include "interface/controls/image_button.h"
#include "interface/windows/scaled_time_base.h"

SelectPlayingTime::SelectPlayingTime(ScaledTimeBase *bar, HWND owner, HINSTANCE instance)
    : ModelDialog(owner, instance, kWidth, kHeight), m_bar(bar)
{
}

SelectPlayingTime::~SelectPlayingTime()
{
    m_pickers.reset();
    m_caption.Destroy();
    m_ok.reset();
    m_close.reset();
}

void SelectPlayingTime::InitControls()
{
    InitFrame();
    m_caption.Init();
    m_caption.Create(30, m_hwnd, m_instance, 40, 80, 100, 10000, Helper::Instance().GetText("IDCS_PLAY_TIME").c_str(),
                     22, 0);
    m_pickers = std::make_unique<DateTimePickerPair>();
    m_pickers->Create(m_hwnd, m_instance, 80);
    m_ok = MakeDialogButton(m_hwnd, m_instance, kOkId, m_width - 200, m_height - 50, "IDCS_OK");
    m_close = MakeDialogButton(m_hwnd, m_instance, kCloseId, m_width - 100, m_height - 50, "IDCS_CLOSE");
    // AddButton receives a raw pointer; ownership stays with the unique_ptr members.
    AddButton(m_ok.get());
    AddButton(m_close.get());
}

void SelectPlayingTime::SetTime(const PDateTime &when)
{
    if (m_pickers)
        m_pickers->SetDateTime(when);
}

void SelectPlayingTime::OnCommand(HWND, int id, int)
{
    // The pickers are read before WM_CLOSE goes out, because SendMessageA handles the close before
    // it returns.
    if (id == kOkId && m_bar && m_pickers)
        m_bar->SeekTo(m_pickers->GetDateTime());
    if (id == kOkId || id == kCloseId || id == kTitleCloseId)
        SendMessageA(m_hwnd, WM_CLOSE, 0, 0);
}
