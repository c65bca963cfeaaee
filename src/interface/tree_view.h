// The play list's tree. Here is the part the shell routes to; the
// list-and-tree work fills it in.
#pragma once

#include "interface/base_item.h"

class TreeView : public BaseItem {
public:
    // WM_NOTIFY of the tree (control id 3020) at its parent window.
    virtual void OnNotify(HWND parent, NMHDR *header);

protected:
    TreeView() = default;
};
