// The zoom bar under the time bar: the record-type legend and the time
// bar's zoom. Here is the part the shell routes to; the zoom-bar work
// fills it in.
#pragma once

#include "interface/base_item.h"
#include "interface/ui_observer.h"

class ScaledTimeViewer;

class PlayZoomBar : public UIObserver, public BaseItem {
public:
    void OnLayout() override;
    // WM_COMMAND of its window (buttons 7100-7103).
    virtual void OnCommand(WPARAM wParam);
    // Its windows, once the main frame made the panel.
    virtual void Create();
    // The time bar it zooms (the time-bar panel's viewer).
    virtual void SetTimeViewer(ScaledTimeViewer *viewer);

protected:
    PlayZoomBar() = default;
};
