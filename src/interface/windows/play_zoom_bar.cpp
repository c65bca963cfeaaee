/*
 * Runs the strip that belongs to a time bar: a legend of record types, buttons for zooming and the
 * whole day, and a button that marks a clip's start and end. The constructor makes the window,
 * Create fills it once, and SetTimeViewer names the TimeBarControl that clicks act on; until then
 * clicks do nothing. After a zoom click the factor is read back from that control, and it decides
 * which buttons are enabled. The flag m_fourButtons separates two uses: with it the clip button
 * has room, without it the strip takes a border and registers itself.
 */
#include "interface/windows/play_zoom_bar.h"

#include "common/helper.h"
#include "interface/controls/image_button.h"
#include "interface/shell/main_window_host.h"
#include "interface/controls/record_type.h"
#include "interface/windows/time_bar_control.h"
#include "interface/windows/time_bar_layout.h"

// The window class "KIVO" must be registered before. On failure a message is shown and m_hwnd
// stays null, which Create, OnLayout and the destructor test for.
PlayZoomBar::PlayZoomBar(HWND parent, HINSTANCE instance, int x, int y, int width, int height)
{
    SetParent(parent);
    SetInstance(instance);
    SetRect(x, y, width, height);
    m_hwnd = CreateWindowExA(0, "KIVO", "ZoomBar", WS_CHILD | WS_VISIBLE, x, y, width, height, parent, nullptr,
                             instance, nullptr);
    if (!m_hwnd)
        Helper::CenterMessageBox(0, "error", "ERROR", MB_OK);
    m_visible = m_hwnd != nullptr;
}

PlayZoomBar::PlayZoomBar(MainWindowHost &host, HWND parent, HINSTANCE instance, int x, int y, int width,
                         int height)
    : PlayZoomBar(parent, instance, x, y, width, height)
{
    // Only a strip built with a host can place itself: OnLayout returns at once without one.
    m_host = &host;
}

PlayZoomBar::~PlayZoomBar()
{
    // Only the use without the four buttons registers in Create, so only that one is taken off
    // again.
    if (m_registered)
        Unregister(this);
    DeleteButtons();
    for (TextLabel &label : m_swatches)
        label.Destroy();
    for (TextLabel &label : m_names)
        label.Destroy();
    // Last, because destroying a window destroys its child windows too; buttons and labels are
    // released before that.
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

int PlayZoomBar::ButtonX(int id) const
{
    // Counted from the right edge in steps of 40. At width 1000 zoom in, zoom out, whole day and
    // clip stand at 840, 880, 920 and 960 with four buttons, and at 880, 920, 960 and 1000
    // without.
    return m_width - 120 + (id == kZoomInId ? 0 : id == kZoomOutId ? 40 : id == kWholeDayId ? 80 : 120) -
           (m_fourButtons ? 40 : 0);
}

ImageButtonEx *PlayZoomBar::MakeButton(int id, int x, const char *picture, const char *tip)
{
    // The unique_ptr hands the button over to the list behind AddButton; the returned pointer is
    // only borrowed and ends with DeleteButtons.
    ImageButtonEx *button = AddButton(std::make_unique<ImageButtonEx>());
    button->Create(m_hwnd, m_instance, id, x, (m_height - 20) / 2, 20, 20, 22, 0);
    button->LoadPicture(picture, kBackground);
    button->SetToolTip(Helper::Instance().GetText(tip));
    return button;
}

void PlayZoomBar::Create()
{
    // m_zoomIn marks that the children exist, so a second call does nothing. m_fourButtons and
    // m_buttonsShown are read below and must be set before the call.
    if (!m_hwnd || m_zoomIn)
        return;
    // The legend: a swatch and the type's name per record type, in order.
    int x = m_fourButtons ? 10 : 150;
    // Entries stand 85 pixels apart: 10, 95, 180 with four buttons, 150, 235, 320 without. Record
    // types count from 1, so entry 0 asks for type 1.
    for (int i = 0; i < kLegendEntries; ++i, x += 85) {
        const uint32_t flag = RecordTypeToFlag(i + 1);
        m_swatches[i].Init();
        m_swatches[i].Create(10, m_hwnd, m_instance, x, (m_height - 10) / 2, 10, kSwatchId + i, "", 16, 0);
        m_names[i].Init();
        m_names[i].Create(20, m_hwnd, m_instance, x + (i == 0 ? 10 : 15), (m_height - 20) / 2, 75, kNameId + i,
                          RecordTypeName(flag).c_str(), 16, 0);
    }
    m_zoomOut = MakeButton(kZoomOutId, ButtonX(kZoomOutId), "./image/zoomOut.png", "IDCS_ZOOM_OUT");
    m_zoomIn = MakeButton(kZoomInId, ButtonX(kZoomInId), "./image/zoomIn.png", "IDCS_ZOOM_IN");
    m_wholeDay = MakeButton(kWholeDayId, ButtonX(kWholeDayId), "./image/24hours.png", "IDCS_24_HOUR");
    m_clipButton = MakeButton(kClipId, ButtonX(kClipId), "./image/cutRight.png", "IDCS_START_TIME");
    // The time bar starts at its smallest zoom, where there is nothing to zoom out of;
    // UpdateButtons comes to the same result without a time bar.
    m_zoomOut->SetEnabled(false);
    m_wholeDay->SetEnabled(false);
    // Without the four buttons the clip button would stand just past the
    // bar's right edge, and mid-bar once the bar widens: it is not shown.
    if (!m_buttonsShown || !m_fourButtons)
        m_clipButton->Hide();
    if (!m_buttonsShown) {
        for (ImageButtonEx *button : {m_zoomOut, m_zoomIn, m_wholeDay})
            button->Hide();
    }
    // The export time line places its bar itself.
    if (!m_fourButtons) {
        CreateBorder();
        Register(this);
        m_registered = true;
    }
}

void PlayZoomBar::SetTimeViewer(TimeBarControl *bar)
{
    // The control is borrowed, not owned. Null is accepted: clicks are then ignored and the
    // buttons show the smallest zoom.
    m_bar = bar;
    UpdateButtons();
}

void PlayZoomBar::OnLayout()
{
    if (!m_host || !m_hwnd)
        return;
    const TimeBarLayout place = TimeBarLayoutOf(*m_host);
    MoveWindow(m_hwnd, m_x, place.zoomBarY, place.width, m_height, TRUE);
    // The new width has to be stored before the buttons are moved, because ButtonX counts from
    // m_width.
    SetRect(m_x, place.zoomBarY, place.width, m_height);
    MoveBorder();
    if (m_buttonsShown) {
        for (ImageButtonEx *button : {m_zoomIn, m_zoomOut, m_wholeDay}) {
            if (button)
                MoveWindow(button->GetHwnd(), ButtonX(button->GetId()), (m_height - 20) / 2, 20, 20, TRUE);
        }
    }
    UpdateButtons();
}

void PlayZoomBar::OnCommand(WPARAM wParam)
{
    // Without a time bar even the clip button keeps its state, so picture and mode cannot drift
    // apart.
    if (!m_bar)
        return;
    switch (LOWORD(wParam)) {
    case kZoomInId:
        m_bar->Zoom(true);
        UpdateButtons();
        break;
    case kZoomOutId:
        m_bar->Zoom(false);
        UpdateButtons();
        break;
    case kWholeDayId:
        m_bar->ResetZoom();
        UpdateButtons();
        break;
    case kClipId:
        // Each click flips between start and end; the button's picture and the time bar's clip
        // mode follow the same flag.
        m_clip = !m_clip;
        UpdateClipButton();
        m_bar->SetClipMode(m_clip);
        break;
    }
}

void PlayZoomBar::UpdateButtons()
{
    const float zoom = m_bar ? m_bar->GetZoom() : TimeBarControl::kMinZoom;
    const struct {
        ImageButtonEx *button;
        bool enabled;
    } states[] = {{m_zoomIn, zoom < TimeBarControl::kMaxZoom},
                  {m_zoomOut, zoom > TimeBarControl::kMinZoom},
                  {m_wholeDay, zoom > TimeBarControl::kMinZoom}};
    for (const auto &s : states) {
        // Buttons not yet created are skipped, and only those whose state changes are redrawn.
        if (s.button && s.button->IsEnabled() != s.enabled) {
            s.button->SetEnabled(s.enabled);
            s.button->Redraw();
        }
    }
}

void PlayZoomBar::UpdateClipButton()
{
    if (!m_clipButton)
        return;
    // Picture and tip tell what the next click marks: the end time once a clip has been started,
    // otherwise the start time.
    m_clipButton->LoadPicture(m_clip ? "./image/cutLeft.png" : "./image/cutRight.png", kBackground);
    m_clipButton->SetToolTip(Helper::Instance().GetText(m_clip ? "IDCS_END_TIME" : "IDCS_START_TIME"));
    m_clipButton->Redraw();
}

ImageButtonEx *PlayZoomBar::GetButton(int id) const
{
    // Null comes back for an unknown id, and also for a known one as long as Create has not made
    // the button.
    switch (id) {
    case kZoomInId:
        return m_zoomIn;
    case kZoomOutId:
        return m_zoomOut;
    case kWholeDayId:
        return m_wholeDay;
    case kClipId:
        return m_clipButton;
    }
    return nullptr;
}
