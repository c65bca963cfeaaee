/*
 * Hosts the main time bar in a child window, keeps both at the size the main window's layout
 * gives, and turns button commands into calls on the bar. The constructor makes only the window;
 * Create adds the bar and joins the layout, and until then layout and commands do nothing.
 */
#include "interface/windows/play_time_ctrl_dialog.h"

#include "interface/shell/main_window_host.h"
#include "interface/windows/scaled_time_viewer.h"
#include "interface/windows/time_bar_layout.h"

PlayTimeCtrlDialog::PlayTimeCtrlDialog(MainWindowHost &host, HWND parent, HINSTANCE instance, int x, int y,
                                       int width)
    : m_host(&host)
{
    SetParent(parent);
    SetInstance(instance);
    SetRect(x, y, width, kHeight);
    m_hwnd = CreateWindowExA(0, "KIVO", "TimeBar", WS_CHILD | WS_VISIBLE, x, y, width, kHeight, parent, nullptr,
                             instance, nullptr);
    m_visible = m_hwnd != nullptr;
}

PlayTimeCtrlDialog::~PlayTimeCtrlDialog()
{
    // Only a panel that got through Create is in the layout.
    if (m_registered)
        Unregister(this);
    // The time bar was made inside m_hwnd, so it goes before that window does.
    m_viewer.reset();
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

void PlayTimeCtrlDialog::Create()
{
    // A second call would make another bar and register twice.
    if (m_viewer)
        return;
    RECT r{};
    GetClientRect(m_hwnd, &r);
    // The bar takes its size from m_width and m_height, so they are first set from the window's
    // real client area.
    SetSize(r.right - r.left, r.bottom - r.top);
    m_viewer = std::make_unique<ScaledTimeViewer>(m_height, m_hwnd, m_instance, m_width);
    CreateBorder();
    Register(this);
    m_registered = true;
}

void PlayTimeCtrlDialog::OnLayout()
{
    if (!m_host || !m_viewer)
        return;
    const TimeBarLayout place = TimeBarLayoutOf(*m_host);
    MoveWindow(m_hwnd, m_x, place.timeBarY, place.width, kHeight, TRUE);
    // The stored rectangle is brought up to date before MoveBorder, which is given no position of
    // its own.
    SetRect(m_x, place.timeBarY, place.width, kHeight);
    MoveBorder();
    MoveWindow(m_viewer->GetHwnd(), 0, 0, place.width, kHeight, TRUE);
    m_viewer->SetSize(place.width, kHeight);
    m_viewer->Relayout();
}

void PlayTimeCtrlDialog::OnDrawItem(const DRAWITEMSTRUCT *item)
{
    if (m_viewer)
        m_viewer->OnDrawItem(item);
    BaseItem::OnDrawItem(item);
}

void PlayTimeCtrlDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (!m_viewer)
        return;
    switch (LOWORD(wParam)) {
    case ScaledTimeViewer::kPageUpId:
        m_viewer->SetPage(m_viewer->GetPage() - 1);
        break;
    case ScaledTimeViewer::kPageDownId:
        m_viewer->SetPage(m_viewer->GetPage() + 1);
        break;
    // The click's window comes in lParam, and the bar gets it to tell which one was hit.
    case 6053:
        m_viewer->OnClick(reinterpret_cast<HWND>(lParam));
        break;
    case ScaledTimeBase::kMoveLeftId:
        m_viewer->Move(false);
        break;
    case ScaledTimeBase::kMoveRightId:
        m_viewer->Move(true);
        break;
    }
}

ScaledTimeViewer *PlayTimeCtrlDialog::GetTimeViewer()
{
    return m_viewer.get();
}
