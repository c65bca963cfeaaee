// CPaneGrid: the pane grid of the play window as the playback controller
// sees it. The user interface's grid (CVideoDisplayWndManager) implements
// it; the controller and its strategy call it on the user-interface thread
// only.
#pragma once

#include "kivo_types.h"

#include <cstdint>

class CPaneGrid {
public:
    virtual ~CPaneGrid() = default;

    // Makes count pane windows in the parent window (the video area).
    virtual void CreatePanes(HWND parent, int count) = 0;
    // Stores a value with the pane; false when the pane does not exist.
    virtual bool SetPaneValue(int pane, uint32_t value) = 0;
    virtual uint32_t GetPaneValue(int pane) = 0;
    // -1 selects none; answers the pane selected before.
    virtual int SelectPane(int pane) = 0;
    virtual int GetSelectedPane() = 0;
    // Lays the panes out for 1, 4, 9 or 16 and hides the others.
    virtual void SetSplitGrid(int count) = 0;
    virtual int GetPaneCount() = 0;
    // True while one pane is shown alone over the whole area.
    virtual bool IsSinglePaneView() = 0;
    virtual void Relayout() = 0;
    // Unfocuses every pane and focuses the selected one.
    virtual void RefreshFocus() = 0;
    virtual void SetPaneText(int pane, const char *text) = 0;
    // Walks the pane list with the background colour; changes nothing.
    virtual void SetPaneBackground(const uint32_t *colour) = 0;
    // x, y, width, height (left, top, right, bottom hold them in that
    // order); all zero for an unknown pane.
    virtual void GetPaneRect(int pane, RECT *out) = 0;
    // The pane's display window; null when it has none.
    virtual HWND GetPaneWindow(int pane) = 0;
};
