// The play list, the left panel: the opened disks and folders with their
// days and channels in a tree. Here are the parts the shell routes to; the
// play-list work fills them in.
#pragma once

#include "common/pdate.h"
#include "interface/base_item.h"
#include "interface/ui_observer.h"
#include "interface/ui_payload.h"

class TreeView;

class PlayListDialog : public UIObserver, public BaseItem {
public:
    void OnLayout() override;
    // WM_COMMAND of its window (buttons 3001-3049, its menus).
    virtual void OnCommand(WPARAM wParam);
    // The tree (control id 3020), null until made.
    virtual TreeView *GetTreeView();
    // Its windows, once the main frame made the panel.
    virtual void Create();
    // The day and the channels playing, as the main frame's slots set
    // them; SelectDate then finds them in the tree.
    virtual void SetPlayingDay(PDate day);
    virtual void SetPlayingChannels(ChannelIdList channels);
    virtual void SelectDate();

protected:
    // Builds nothing: the real panel's constructor makes its windows.
    PlayListDialog() = default;
};
