/*
 * Lays out the main time bar and pages through its rows. The constructor creates the rows and
 * labels once, at their page-0 places, and Relayout then shifts them by the page's offset, so
 * paging creates and destroys no window. AssignRow fills the row-to-channel map that SetRecordList
 * searches to pick where a channel's bars go, so a binding has to come before the records. A timer
 * calls OnTimer with a raw pointer to this object until the destructor removes it.
 */
#include "interface/windows/scaled_time_viewer.h"

#include "interface/controls/image_button.h"
#include "interface/shell/ui_timer_manager.h"

ScaledTimeViewer::ScaledTimeViewer(int height, HWND parent, HINSTANCE instance, int width)
    : ScaledTimeBase(parent, instance, 0, 0, width, height)
{
    // The base constructor cannot reach this override, so the width is worked out here, before the
    // ruler and the rows that use it. A bar 1500 wide gets a scale of 1440, on which 86400 visible
    // seconds make 60 per pixel.
    UpdateScaleWidth();
    m_secondsPerPixel = m_visibleSpan / m_scaleWidth;
    CreateRuler(m_scaleWidth, 16);
    DrawRuler();
    // Placed where Relayout keeps them (below).
    m_pageUp = CreatePageButton(false, m_scaleWidth + 42, kRulerHeight);
    m_pageDown = CreatePageButton(true, m_scaleWidth + 42, height - 16);
    CreateMoveButton(false, kRulerX - 17, 5, nullptr);
    CreateMoveButton(true, m_scaleWidth + 42, 5, nullptr);
    m_rowsArea = height - kRulerHeight;
    m_rowHeight = m_rowsArea / kRowsPerPage;
    for (int i = 1; i <= kRowCount; ++i) {
        const int y = kRulerHeight + 1 + (i - 1) * m_rowHeight;
        CreateChannelLabel(i, 0, y, 35, m_rowHeight - 1);
        CreateRow(kRulerX, y, m_scaleWidth, m_rowHeight - 1);
    }
    // After the rows, so that it lies over them.
    CreateCursorLine(height - kRulerHeight + kCursorY, 22);
    m_timer = UITimerManager::Instance().AddTimer(
        kRefreshMs, [](void *bar) { static_cast<ScaledTimeViewer *>(bar)->OnTimer(); }, this);
    Relayout();
}

ScaledTimeViewer::~ScaledTimeViewer()
{
    if (m_timer)
        UITimerManager::Instance().RemoveTimer(m_timer);
}

ImageButtonEx *ScaledTimeViewer::CreatePageButton(bool down, int x, int y)
{
    ImageButtonEx *button = AddButton(std::make_unique<ImageButtonEx>());
    button->Create(m_hwnd, m_instance, down ? kPageDownId : kPageUpId, x, y, 16, 16, 22, 0);
    button->LoadPicture(down ? "./image/moreDown.png" : "./image/moreUp.png", kPageButtonBackground);
    return button;
}

void ScaledTimeViewer::UpdateScaleWidth()
{
    m_scaleWidth = m_width - 60;
}

void ScaledTimeViewer::SetRecordList(unsigned channel, const record_list &records)
{
    // A channel with no row falls back to row 0, and one bound twice gets the first of its rows.
    int row = 0;
    for (int i = 0; i < kRowCount; ++i) {
        if (m_rowMap[i] == channel) {
            row = i;
            break;
        }
    }
    if (m_rows.empty())
        return;
    SetBars(channel, m_rows[row].hwnd, records, m_rowHeight);
    Relayout();
}

void ScaledTimeViewer::Reset()
{
    CancelClip();
    RemoveAllBars();
    m_rowMap.fill(0);
    ResetZoom();
    // The cursor is taken from m_dayStart, so the day has to be set first. The page stays as it
    // was.
    SetDay(PDateTime::CurrentDateTime().GetDate());
    m_cursor = m_dayStart;
    // The rows lose the bars they show.
    for (const Row &row : m_rows)
        InvalidateRect(row.hwnd, nullptr, TRUE);
}

bool ScaledTimeViewer::AssignRow(int row, unsigned channel)
{
    if (row < 0 || row >= kRowCount)
        return false;
    m_rowMap[row] = channel;
    return true;
}

unsigned ScaledTimeViewer::GetRowChannel(int row) const
{
    return row >= 0 && row < kRowCount ? m_rowMap[row] : 0;
}

void ScaledTimeViewer::SetPage(int page)
{
    if (page < 0 || page > kLastPage || page == m_page)
        return;
    m_page = page;
    Relayout();
}

void ScaledTimeViewer::Relayout()
{
    UpdateScaleWidth();
    // The stored y values stay those of page 0, so repeated calls do not add up. With a rows area
    // of 102, rows are 25 high and page 1 shifts by 100, which puts the fifth row where the first
    // was.
    const int offset = (m_rowsArea - 2) * m_page;
    for (const TextLabel &label : m_labels) {
        const int y = label.y - offset;
        MoveWindow(label.hwnd, 0, y, 35, m_rowHeight - 1, TRUE);
        ShowWindow(label.hwnd, y < 20 ? SW_HIDE : SW_SHOWNOACTIVATE);
    }
    const int right = m_scaleWidth + 42;
    MoveWindow(m_pageUp ? m_pageUp->GetHwnd() : nullptr, right, kRulerHeight, 16, 16, TRUE);
    MoveWindow(m_pageDown ? m_pageDown->GetHwnd() : nullptr, right, m_height - 16, 16, 16, TRUE);
    MoveWindow(m_moveLeft ? m_moveLeft->GetHwnd() : nullptr, kRulerX - 17, 5, 16, 16, TRUE);
    MoveWindow(m_moveRight ? m_moveRight->GetHwnd() : nullptr, right, 5, 16, 16, TRUE);
    MoveWindow(m_ruler.hwnd, m_ruler.x, m_ruler.y, m_scaleWidth, kRulerHeight, TRUE);
    m_ruler.width = m_scaleWidth;
    for (Row &row : m_rows) {
        const int y = row.y - offset;
        InvalidateRect(row.hwnd, nullptr, TRUE);
        row.width = m_scaleWidth;
        MoveWindow(row.hwnd, row.x, y, m_scaleWidth, m_rowHeight - 1, TRUE);
        // Rows of earlier pages would otherwise lie over the ruler or above it.
        ShowWindow(row.hwnd, y > 20 ? SW_SHOWNOACTIVATE : SW_HIDE);
    }
}
