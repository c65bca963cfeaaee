// The control bar under the play window. Here is the part the shell routes
// to; the control-bar work fills it in.
#pragma once

#include "interface/base_item.h"
#include "interface/ui_observer.h"

class PlayCtrlBar : public UIObserver, public BaseItem {
public:
    void OnLayout() override;
    // WM_COMMAND of its window (buttons 5001-5019, its menus).
    virtual void OnCommand(WPARAM wParam);
    // Its windows, once the main frame made the panel.
    virtual void Create();

protected:
    PlayCtrlBar() = default;
};
