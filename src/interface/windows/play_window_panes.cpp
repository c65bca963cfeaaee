// The play window's work on single panes: the mouse on the video area, the
// selected pane with its tool bar and frame, single-pane view, the pane
// menu, sound, zoom and the commands of its own window.
#include "interface/windows/play_window.h"

#include "interface/shell/err_log_stream.h"
#include "interface/shell/ui_shell.h"
#include "interface/windows/video_display_wnd_manager.h"
#include "interface/windows/video_func_and_display_dlg.h"
#include "interface/windows/video_tool_bar.h"
#include "media_play.h"
#include "common/helper.h"
#include "streamctrl/panes/playback_op_ctrl.h"

#include <algorithm>

namespace {

// The tool bar stands centred on the pane, its bottom 5 pixels above the
// pane's bottom.
constexpr int kToolBarRise = 25;
// Thickness in pixels of the four edge windows that ShowToolBarOn lays round a pane.
constexpr int kFrameWidth = 2;

// The clamp makes the narrowing to uint16_t harmless: a reading of -5 gives 0, not 65531. The
// call's result is not looked at; a call that leaves the variable alone gives 0.
uint16_t CurrentVolume()
{
    int volume = 0;
    MEDIA_PLAY_GetVolume(&volume);
    return uint16_t(std::clamp(volume, 0, 100));
}

} // namespace

// The grid's selection wins; without one, the pane CheckFrameStep last noted is used. That can be
// -1 too, as after StopAll, so the result may be negative.
int PlayWindow::PaneOrLast() const
{
    const int pane = m_grid ? m_grid->GetSelectedPane() : -1;
    return pane >= 0 ? pane : m_lastPane;
}

// The sign is tested first, so -1 from a missing selection never reaches m_ctrl. m_ctrl itself is
// not tested: the caller must have it.
bool PlayWindow::PaneUsable(int pane)
{
    return pane >= 0 && m_ctrl->IsPaneOpen(pane) && !m_ctrl->IsPaneAtEnd(pane) && !m_ctrl->IsPaneNoData(pane);
}

// Mouse work needs the video area shown and a control that runs on this window's own grid. Callers
// use m_ctrl without a test of their own once this returns true.
bool PlayWindow::TakesMouse() const
{
    return m_ctrl && m_videoShown && m_ctrl->Grid() == m_grid.get();
}

// Works from where the cursor is now, not from a message's coordinates. The grid wants a point
// relative to the video window: cursor (500, 300) with the window at (100, 50) asks for (400,
// 250).
int PlayWindow::PaneAtCursor(POINT *screen)
{
    POINT cursor{};
    GetCursorPos(&cursor);
    // Filled before the pane is looked up, since OnPaneClick needs the release point even when no
    // pane lies under it.
    if (screen)
        *screen = cursor;
    RECT area{};
    GetWindowRect(m_video->GetHwnd(), &area);
    const int pane = m_grid->PaneFromPoint(int(cursor.x - area.left), int(cursor.y - area.top));
    return pane >= 0 && pane < kPanes ? pane : -1;
}

// --- Tool bar and frame ------------------------------------------------------------------------

void PlayWindow::HideToolBar()
{
    if (m_toolBar && m_toolBar->GetHwnd())
        m_toolBar->Hide();
}

void PlayWindow::HideFrame()
{
    // The edges are shrunk to 0 by 0 where they stand, not hidden; ShowToolBarOn gives them place
    // and size again. An edge that was never created is skipped.
    for (HWND edge : m_frame)
        if (edge)
            SetWindowPos(edge, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOMOVE);
}

void PlayWindow::ShowToolBarOn(int pane)
{
    // Hidden first, so a pane that has no rectangle ends up without a tool bar instead of with the
    // one of the pane before.
    HideToolBar();
    RECT r{};
    if (!m_ctrl->GetPaneRect(pane, &r))
        return;
    // In this rectangle right and bottom hold width and height, not coordinates; OnVideoMouseMove
    // adds them to left and top for the same reason.
    const int x = int(r.left), y = int(r.top), w = int(r.right), h = int(r.bottom);
    m_toolBar->SetVolume(CurrentVolume());
    m_toolBar->ShowState(m_ctrl->IsAudioPane(pane));
    // Read again even for an inactive pane: m_zoomed decides on the hand cursor and on dragging,
    // and must describe the pane now served.
    m_zoomed = m_ctrl->GetZoom(pane) != 1;
    // The frame goes with the tool bar: left on the pane marked before, it
    // would name another pane than the one the bar and its commands serve.
    if (!m_ctrl->IsPaneActive(pane)) {
        HideFrame();
        return;
    }
    // From the pane's place on the screen, so that it sits inside the pane
    // in every view.
    POINT corner{x, y};
    // Only the tool bar uses the screen point; the edges below keep the pane's own coordinates.
    // With the corner at y 100 and a height of 400, the bar's top is at 475.
    ClientToScreen(m_video->GetHwnd(), &corner);
    if (m_toolBar->GetHwnd())
        m_toolBar->ShowAt(int(corner.x) + (w - VideoToolBar::kWidth) / 2, int(corner.y) + h - kToolBarRise);
    // Each entry is x, y, width, height. A pane at (10, 10) of 400 by 300 gets left {8, 10, 2,
    // 302}, right {409, 10, 2, 302}, top {10, 8, 401, 2} and bottom {10, 310, 401, 2}.
    const RECT edges[4] = {{x - kFrameWidth, y, kFrameWidth, h + kFrameWidth},
                           {x + w - 1, y, kFrameWidth, h + kFrameWidth},
                           {x, y - kFrameWidth, w + 1, kFrameWidth},
                           {x, y + h, w + 1, kFrameWidth}};
    for (int n = 0; n < 4; ++n)
        if (m_frame[size_t(n)])
            SetWindowPos(m_frame[size_t(n)], HWND_TOP, int(edges[n].left), int(edges[n].top), int(edges[n].right),
                         int(edges[n].bottom), SWP_SHOWWINDOW);
}

// --- Mouse ------------------------------------------------------------------------------------------

void PlayWindow::OnVideoMouseMove(int x, int y)
{
    if (!TakesMouse())
        return;
    const int pane = m_grid->GetSelectedPane();
    if (pane < 0 || !m_ctrl->IsPaneOpen(pane))
        return;
    RECT r{};
    m_ctrl->GetPaneRect(pane, &r);
    // The hand shows only over the selected pane, the one a drag would move, and only while it is
    // zoomed.
    const bool inside = x >= r.left && x <= r.left + r.right && y >= r.top && y <= r.top + r.bottom;
    SetCursor(LoadCursorA(nullptr, m_zoomed && inside ? IDC_HAND : IDC_ARROW));
}

void PlayWindow::OnVideoButtonDown(POINT screen)
{
    // The press is only noted here. OnPaneClick measures the drag from this point when the release
    // arrives, and a newer press replaces an older one.
    m_dragStart = screen;
    m_dragPending = true;
}

void PlayWindow::OnCommand(HWND window, WPARAM wParam)
{
    const int id = LOWORD(wParam);
    if (id >= kPaneMenuFirst && id <= kPaneMenuLast)
        OnPaneMenuCommand(id);
    else if (id == kOpenFolderId)
        OpenFolder();
    else if (id == kOpenDiskId)
        OpenDisk();
    // Runs after menu commands as well; OnPaneClick drops whatever does not come from the video
    // window.
    OnPaneClick(window);
}

void PlayWindow::OnPaneClick(HWND window)
{
    if (!m_video || window != m_video->GetHwnd() || !TakesMouse())
        return;
    POINT release{};
    const int pane = PaneAtCursor(&release);
    // A click beside the active panes leaves the selection as it is, but can still end a drag
    // below.
    if (pane >= 0 && m_ctrl->IsPaneActive(pane)) {
        m_selectedPane = pane;
        ErrLog() << "singleClick" << pane;
        m_ctrl->SelectPane(pane);
        // A pane without a channel posts unsigned(-1), the same value StopAll posts when nothing
        // is selected.
        const auto entry = m_channelMap.find(pane);
        PostUIMessage(GetMainWindow(), UIMSG_SELECTED_CHANNEL,
                      unsigned(entry != m_channelMap.end() ? entry->second : unsigned(-1)));
        // Both calls must follow the selection: the first reads the selected pane from the grid,
        // the second refreshes m_zoomed, which the drag test below relies on.
        CheckFrameStep();
        ShowToolBarOn(pane);
    }
    const int selected = m_grid->GetSelectedPane();
    if (m_zoomed && m_dragPending) {
        if (selected >= 0 && m_ctrl->IsPaneOpen(selected))
            m_ctrl->ZoomAt(selected, int(m_dragStart.x - release.x), int(m_dragStart.y - release.y));
        m_dragStart = release;
        m_dragPending = false;
    }
}

void PlayWindow::OnVideoDoubleClick(HWND)
{
    if (!TakesMouse() || m_grid->GetPaneCount() <= 1)
        return;
    const int pane = PaneAtCursor(nullptr);
    if (pane >= 0)
        OnPaneDoubleClick(pane);
}

void PlayWindow::OnPaneDoubleClick(int pane)
{
    if (!m_ctrl || pane < 0 || pane >= kPanes)
        return;
    // Taken before the view changes; everything below asks which way the switch went, not what the
    // grid shows now.
    const bool single = m_grid->IsSinglePaneView();
    if (!single && m_grid->GetPaneCount() <= 1)
        return;
    m_selectedPane = pane;
    ErrLog() << "doubleClick" << pane;
    // Read before hiding, or the bar could not be brought back after the switch.
    const bool toolBarShown = m_toolBar->IsShown();
    HideToolBar();
    if (single) {
        m_grid->SetSplitGrid(m_ctrl->savedPaneCount);
        m_ctrl->singlePane = -1;
    } else {
        // Saved before the toggle, because leaving single-pane view restores exactly this count: a
        // split of 9 comes back as 9.
        m_ctrl->savedPaneCount = m_grid->GetPaneCount();
        m_ctrl->singlePane = pane;
        m_grid->ToggleSinglePane(pane);
    }
    if (toolBarShown) {
        ShowToolBarOn(pane);
        OnLayout();
    }
    // ShowToolBarOn may just have drawn the frame, so it is taken away after that call, not
    // before.
    HideFrame();
    if (!single) {
        // The other panes would play unseen. Their entries stay in m_channelMap, from which the
        // way back reopens them.
        for (const auto &[other, channel] : m_channelMap)
            if (other != pane && m_ctrl->IsPaneOpen(other))
                m_ctrl->ClosePane(other);
        if (!m_ctrl->IsPaneOpen(pane))
            UpdateButtons(kIdle);
        else if (m_ctrl->IsPaneAtEnd(pane))
            UpdateButtons(IsReverseState(m_playState) ? kAtStart : kAtEnd);
        else if (m_ctrl->IsPaneNoData(pane))
            UpdateButtons(kNoData);
    } else {
        if (!m_ctrl->IsPaneOpen(pane)) {
            // The pane that filled the view was not playing, so buttons and speed wait for the
            // first picture time, handled in slot_paneTime.
            m_resync = true;
            HideFrame();
        }
        bool reopened = false;
        // The count is the restored one here, so channels mapped past the grid stay closed.
        for (const auto &[other, channel] : m_channelMap)
            if (other != pane && other < m_grid->GetPaneCount() && !m_ctrl->IsPaneOpen(other)) {
                OpenMapPane(other, channel);
                reopened = true;
            }
        if (reopened && !m_resync) {
            UpdateButtons(m_playState);
            ApplySpeed();
        }
    }
    CheckFrameStep();
    m_video->Place();
    OnLayout();
}

// --- The pane menu --------------------------------------------------------------------------------

void PlayWindow::OnPaneContextMenu(HWND)
{
    if (!TakesMouse())
        return;
    POINT cursor{};
    GetCursorPos(&cursor);
    RECT area{};
    GetWindowRect(m_video->GetHwnd(), &area);
    // Right and bottom are outside: a window from 100 to 500 takes 499 but not 500.
    if (cursor.x < area.left || cursor.x >= area.right || cursor.y < area.top || cursor.y >= area.bottom)
        return;
    const int pane = PaneAtCursor(nullptr);
    if (pane < 0)
        return;
    // The menu's items act on the selected pane: the one it describes.
    m_ctrl->SelectPane(pane);
    m_selectedPane = pane;
    HMENU menu = CreatePopupMenu();
    for (const auto &[id, key] : PaneMenuItems(pane))
        AppendMenuA(menu, MF_STRING, UINT_PTR(id), Helper::Instance().GetText(key).c_str());
    // Returns once the menu is closed, so it can be destroyed next. The choice reaches m_hwnd as a
    // command, which OnCommand sorts out by its id range.
    TrackPopupMenu(menu, TPM_BOTTOMALIGN, int(cursor.x), int(cursor.y), 0, m_hwnd, nullptr);
    DestroyMenu(menu);
}

// Pairs of command id and text key. The ids must match the cases of OnPaneMenuCommand; an inactive
// pane gets the full screen item alone.
std::vector<std::pair<int, const char *>> PlayWindow::PaneMenuItems(int pane)
{
    std::vector<std::pair<int, const char *>> items;
    if (m_ctrl->IsPaneActive(pane)) {
        if (m_ctrl->IsAudioPane(pane))
            items.push_back({4081, "IDCS_CLOSE_AUDIO"});
        else
            items.push_back({4080, "IDCS_OPEN_AUDIO"});
        // At zoom 1 only zooming in is offered, at kMaxZoom only zooming out, and in between both.
        const int zoom = m_ctrl->GetZoom(pane);
        if (zoom != kMaxZoom)
            items.push_back({4083, "IDCS_VIDEO_ZOOM_IN"});
        if (zoom != 1)
            items.push_back({4084, "IDCS_VIDEO_ZOOM_OUT"});
        items.push_back({4082, "IDCS_SNAP_IMAGE"});
    }
    items.push_back({4085, m_fullScreen ? "IDCS_FULLSCREEN_EXIT" : "IDCS_FULLSCREEN"});
    return items;
}

void PlayWindow::OnPaneMenuCommand(int id)
{
    switch (id) {
    case 4080:
        slot_setAudio(true);
        break;
    case 4081:
        slot_setAudio(false);
        break;
    case 4082:
        SnapImage();
        break;
    case 4083:
        ZoomInPane();
        break;
    case 4084:
        ZoomOutPane();
        break;
    case 4085:
        slot_fullScreen();
        break;
    default:
        break;
    }
}

// --- Sound and zoom ---------------------------------------------------------------------------------

void PlayWindow::CloseAudioOf(int pane)
{
    // m_audioOn and m_audioPane change together: no sound means pane -1.
    m_ctrl->CloseAudio(pane);
    m_audioOn = false;
    m_audioPane = -1;
    m_toolBar->ShowState(false);
}

void PlayWindow::slot_setAudio(bool on)
{
    if (!m_ctrl)
        return;
    if (!on) {
        // Closes the pane that holds the sound, which need not be the selected one.
        if (m_audioOn)
            CloseAudioOf(m_audioPane);
        return;
    }
    const int pane = PaneOrLast();
    // With no usable pane the request is dropped and sound already playing elsewhere goes on.
    if (!PaneUsable(pane))
        return;
    m_audioOn = true;
    m_audioPane = pane;
    m_ctrl->OpenAudio(pane);
    m_toolBar->SetVolume(CurrentVolume());
    m_toolBar->ShowState(true);
}

// Returns the state reached, not the one asked for: switching on with no usable pane and no sound
// gives false.
bool PlayWindow::SetPaneAudio(bool on)
{
    slot_setAudio(on);
    return m_audioOn;
}

void PlayWindow::ResetZoomOf(int pane)
{
    // Callers pass on what a stream lookup found, which may be no pane.
    if (pane < 0)
        return;
    m_ctrl->ZoomReset(pane);
    // m_zoomed speaks of the selected pane only; resetting another pane must not end its dragging.
    if (pane == m_grid->GetSelectedPane())
        m_zoomed = false;
}

void PlayWindow::ZoomPane(bool in)
{
    const int pane = m_grid->GetSelectedPane();
    if (!PaneUsable(pane))
        return;
    if (in)
        m_ctrl->ZoomIn(pane);
    else
        m_ctrl->ZoomOut(pane);
    // Read back from the control rather than derived from the direction, as zooming out may still
    // leave a factor above 1.
    if (m_ctrl->IsPaneActive(pane))
        m_zoomed = m_ctrl->GetZoom(pane) != 1;
}

void PlayWindow::ZoomInPane()
{
    ZoomPane(true);
}

void PlayWindow::ZoomOutPane()
{
    ZoomPane(false);
}
