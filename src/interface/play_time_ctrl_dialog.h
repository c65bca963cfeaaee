// The time-bar panel of the main window, which holds the time viewer. Here
// are the parts the shell routes to; the time-bar work fills them in.
#pragma once

#include "interface/base_item.h"
#include "interface/ui_observer.h"

class ScaledTimeViewer;

class PlayTimeCtrlDialog : public UIObserver, public BaseItem {
public:
    void OnLayout() override;
    // WM_COMMAND of the time viewer's window.
    virtual void OnCommand(WPARAM wParam, LPARAM lParam);
    // The time viewer, null until made.
    virtual ScaledTimeViewer *GetTimeViewer();
    // Its windows, once the main frame made the panel.
    virtual void Create();

protected:
    PlayTimeCtrlDialog() = default;
};
