// The cells of a shared window: a layout from the process-wide table (one
// row, one column, or a grid with at most one merged block of cells),
// computed for the window's size, one cell maximised on demand, and the hit
// test. Used under the shared window's display lock; no lock of its own.
#pragma once

#include "mediaplay/display/video_display.h"

#include <cstdint>
#include <map>

// A layout of the table: rows x columns, and an optional merge of the
// block from cell mergeFirst to cell mergeLast into one cell.
struct wnd_layout {
    int32_t rows;
    int32_t columns;
    int32_t mergeFirst; // -1: none
    int32_t mergeLast;
};

// Families of layouts: a row of cells, a column of cells, grids.
enum : int32_t { LAYOUT_ROW = 1, LAYOUT_COLUMN = 2, LAYOUT_GRID = 3 };

// Key (cell count, family). Built at the first use, read only afterwards.
const std::map<std::pair<int32_t, int32_t>, wnd_layout> &LayoutTable();

class CWndRegionManager {
public:
    // The most cells a layout has.
    static constexpr int32_t kMaxCells = 132;

    // Binds the window and makes cells 0 to 99, empty.
    void Init(const window_record &window, CVideoDisplay *display);
    // The first layout of the family with at least count cells (count
    // clamped to 1..132); none: one cell.
    void SetCellCount(int32_t count, int32_t family);
    // Maximises the cell, or restores the layout when one is maximised.
    void SetCellMax(int32_t cell);
    void Resize(const window_record &window);
    // All zero for a cell that does not exist.
    RECT GetCellRect(int32_t cell) const;
    bool HasCell(int32_t cell) const;
    // The first cell of the layout containing the point, edges included;
    // -1 when none.
    int32_t GetIndexByPoint(int x, int y) const;
    // Frees the cells.
    void Clear();

    int32_t CellCount() const { return m_count; }
    int32_t Family() const { return m_family; }
    int32_t MaxCell() const { return m_maxCell; }

    // Stored by the frame calls; nothing draws them.
    void SetHighlight(int32_t cell, uint32_t colour);
    void SetDefaultFrame(bool show) { m_defaultFrame = show; }
    int32_t HighlightCell() const { return m_highlightCell; }
    const float *HighlightColour() const { return m_highlightColour; }
    bool DefaultFrame() const { return m_defaultFrame; }
    const float *DefaultColour() const { return m_defaultColour; }

private:
    void ComputeCells();
    void Maximise();

    std::map<int32_t, RECT> m_cells;
    int32_t m_count = 0;
    int32_t m_family = 0;
    wnd_layout m_layout{1, 1, -1, -1};
    bool m_maximised = false;
    int32_t m_maxCell = -1;
    int32_t m_highlightCell = -1;
    float m_highlightColour[3] = {0, 0, 0};
    bool m_defaultFrame = true;
    float m_defaultColour[3] = {82 / 255.0f, 86 / 255.0f, 87 / 255.0f};
    window_record m_window{};
    CVideoDisplay *m_display = nullptr;
};
