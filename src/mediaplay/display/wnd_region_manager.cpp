#include "mediaplay/display/wnd_region_manager.h"

#include "mediaplay/display/display_check.h"

#include <algorithm>

namespace {

// Cells made when a window is bound; a cell beyond them is made by the
// layout that needs it.
constexpr int32_t kInitialCells = 100;

struct GridEntry {
    int32_t count;
    wnd_layout layout;
};

// The grids, with the block that a layout merges into one large cell.
constexpr GridEntry kGrids[] = {
    {1, {1, 1, -1, -1}},    {4, {2, 2, -1, -1}},    {6, {3, 3, 0, 4}},      {8, {4, 4, 0, 10}},
    {9, {3, 3, -1, -1}},    {10, {5, 5, 0, 18}},    {13, {4, 4, 5, 10}},    {16, {4, 4, -1, -1}},
    {17, {5, 5, 6, 18}},    {21, {6, 6, 7, 28}},    {25, {5, 5, -1, -1}},   {33, {6, 6, 14, 21}},
    {36, {6, 6, -1, -1}},   {41, {7, 7, 16, 32}},   {49, {7, 7, -1, -1}},   {57, {8, 8, 20, 31}},
    {61, {8, 8, 27, 36}},   {64, {8, 8, -1, -1}},   {73, {9, 9, 30, 50}},   {81, {9, 9, -1, -1}},
    {85, {10, 10, 33, 66}}, {90, {9, 10, -1, -1}},  {97, {10, 10, 44, 55}}, {100, {10, 10, -1, -1}},
    {102, {10, 11, 37, 61}}, {110, {10, 11, -1, -1}}, {121, {11, 11, -1, -1}}, {132, {11, 12, -1, -1}},
};

// The rows and columns of rows x columns, shared out over size pixels
// inside a one-pixel border: each span is size / n wide, and the first
// size % n spans are one pixel wider.
struct Spans {
    int32_t each, leftover;
    int32_t Start(int32_t i) const { return 1 + i * each + std::min(i, leftover); }
    int32_t Length(int32_t i) const { return each + (i < leftover ? 1 : 0); }
};

} // namespace

const std::map<std::pair<int32_t, int32_t>, wnd_layout> &LayoutTable()
{
    static const auto *table = [] {
        auto *t = new std::map<std::pair<int32_t, int32_t>, wnd_layout>;
        for (int32_t n = 1; n <= 16; ++n) {
            (*t)[{n, LAYOUT_ROW}] = wnd_layout{1, n, -1, -1};
            (*t)[{n, LAYOUT_COLUMN}] = wnd_layout{n, 1, -1, -1};
        }
        for (const GridEntry &e : kGrids)
            (*t)[{e.count, LAYOUT_GRID}] = e.layout;
        return t;
    }();
    return *table;
}

void CWndRegionManager::Init(const window_record &window, CVideoDisplay *display)
{
    m_window = window;
    m_display = display;
    for (int32_t i = 0; i < kInitialCells; ++i)
        m_cells[i] = RECT{};
}

void CWndRegionManager::Clear()
{
    m_cells.clear();
}

void CWndRegionManager::SetCellCount(int32_t count, int32_t family)
{
    if (count <= 0)
        DISPLAY_CHECK("nCount > 0");
    if (m_maximised) {
        m_maximised = false;
        m_maxCell = -1;
        ComputeCells();
    }
    if (count == m_count && family == m_family)
        return;
    const int32_t wanted = std::clamp(count, 1, kMaxCells);
    int32_t found = 1;
    wnd_layout layout{1, 1, -1, -1};
    for (const auto &[key, entry] : LayoutTable()) {
        if (key.second == family && key.first >= wanted) {
            found = key.first;
            layout = entry;
            break;
        }
    }
    const bool changed = found != m_count || family != m_family;
    m_count = found;
    m_family = family;
    m_layout = layout;
    if (!changed)
        return;
    ComputeCells();
    for (auto it = m_cells.lower_bound(m_count); it != m_cells.end(); ++it)
        it->second = RECT{};
}

void CWndRegionManager::ComputeCells()
{
    if (!m_display)
        DISPLAY_CHECK("m_pVideoDisplay != NULL");
    if (m_count == 0 || m_window.width <= 0 || m_window.height <= 0)
        return; // no layout yet, or nothing to lay out in
    const int32_t rows = m_layout.rows, columns = m_layout.columns;
    const Spans across{(m_window.width - 2) / columns, (m_window.width - 2) % columns};
    const Spans down{(m_window.height - 2) / rows, (m_window.height - 2) % rows};
    auto cellOf = [&](int32_t r, int32_t c) {
        const int32_t x = across.Start(c), y = down.Start(r);
        return RECT{x + 1, y + 1, x + across.Length(c) - 1, y + down.Length(r) - 1};
    };
    if (m_layout.mergeFirst < 0) {
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c)
                m_cells[r * columns + c] = cellOf(r, c);
        return;
    }
    // The block from the first to the last merged cell becomes one cell at
    // the first's index; the cells after it that lie outside the block are
    // numbered on from there, in row order.
    const int32_t top = m_layout.mergeFirst / columns, left = m_layout.mergeFirst % columns;
    const int32_t bottom = m_layout.mergeLast / columns, right = m_layout.mergeLast % columns;
    int32_t next = 0;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            const bool inBlock = r >= top && r <= bottom && c >= left && c <= right;
            if (!inBlock) {
                m_cells[next++] = cellOf(r, c);
            } else if (r == top && c == left) {
                const RECT first = cellOf(top, left), last = cellOf(bottom, right);
                m_cells[next++] = RECT{first.left, first.top, last.right, last.bottom};
            }
        }
    }
}

void CWndRegionManager::Maximise()
{
    for (auto &cell : m_cells)
        cell.second = RECT{};
    if (m_window.width != 0 && m_window.height != 0)
        m_cells[m_maxCell] = RECT{2, 2, m_window.width - 2, m_window.height - 2};
}

void CWndRegionManager::SetCellMax(int32_t cell)
{
    if (m_count <= 1)
        return;
    if (m_maximised) {
        m_maximised = false;
        m_maxCell = -1;
        ComputeCells();
        return;
    }
    m_maximised = true;
    m_maxCell = cell;
    Maximise();
}

void CWndRegionManager::Resize(const window_record &window)
{
    m_window = window;
    if (m_maximised)
        Maximise();
    else
        ComputeCells();
}

RECT CWndRegionManager::GetCellRect(int32_t cell) const
{
    auto it = m_cells.find(cell);
    return it == m_cells.end() ? RECT{} : it->second;
}

bool CWndRegionManager::HasCell(int32_t cell) const
{
    return m_cells.count(cell) != 0;
}

int32_t CWndRegionManager::GetIndexByPoint(int x, int y) const
{
    for (int32_t i = 0; i < m_count; ++i) {
        const RECT r = GetCellRect(i);
        // An emptied cell covers nothing, not the corner it is stored at.
        if (r.right <= r.left || r.bottom <= r.top)
            continue;
        if (r.left <= x && x <= r.right && r.top <= y && y <= r.bottom)
            return i;
    }
    return -1;
}

void CWndRegionManager::SetHighlight(int32_t cell, uint32_t colour)
{
    m_highlightCell = cell;
    for (int i = 0; i < 3; ++i)
        m_highlightColour[i] = float((colour >> (8 * i)) & 0xFF) / 255.0f;
}
