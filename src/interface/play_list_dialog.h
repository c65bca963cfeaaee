// The play list, the left panel: the opened disks and folders with their
// days and channels in a tree. Here are the parts the shell routes to; the
// play-list work fills them in.
#pragma once

#include "interface/base_item.h"
#include "interface/ui_observer.h"

class TreeView;

class PlayListDialog : public UIObserver, public BaseItem {
public:
    void OnLayout() override;
    // WM_COMMAND of its window (buttons 3001-3049, its menus).
    virtual void OnCommand(WPARAM wParam);
    // The tree (control id 3020), null until made.
    virtual TreeView *GetTreeView();

protected:
    // Builds nothing: the real panel's constructor makes its windows.
    PlayListDialog() = default;
};
