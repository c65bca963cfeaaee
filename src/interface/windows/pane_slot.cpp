/*
 * Keeps the slot's record, the window object's rectangle and the real window in step; without a
 * window only the record changes, and both functions still answer true.
 */
#include "interface/windows/pane_slot.h"

bool PlacePane(pane_slot &slot, const ItemRect &r)
{
    slot.x = r.x, slot.y = r.y, slot.width = r.width, slot.height = r.height;
    if (CPictureDisplayStatic *w = slot.window.get()) {
        w->SetRect(r.x, r.y, r.width, r.height);
        // The null insert-after handle puts the pane on top of its siblings.
        SetWindowPos(w->GetHwnd(), nullptr, r.x, r.y, r.width, r.height, SWP_SHOWWINDOW);
        w->Reposition();
    }
    return true;
}

bool HidePane(pane_slot &slot)
{
    slot.x = slot.y = slot.width = slot.height = 0;
    if (CPictureDisplayStatic *w = slot.window.get()) {
        w->SetRect(0, 0, 0, 0);
        SetWindowPos(w->GetHwnd(), nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW);
    }
    return true;
}
