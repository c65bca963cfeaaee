// The report list of the event list and the export dialog. Here is the
// part the dialog procedures route to; the list-and-tree work fills it in.
#pragma once

#include "interface/base_item.h"

class CustomListView : public BaseItem {
public:
    static constexpr int kId = 4060;

    // WM_NOTIFY of a list (control id kId) at its dialog. Acts on the
    // process-wide selected row, so it needs no list object.
    static void OnNotify(NMHDR *header);
};
