// The record of one pane of the pane grid: the owner's value, the pane's
// window and its logical place in the video area. Every move of a pane goes
// through PlacePane or HidePane, which set the record and then the window.
#pragma once

#include "interface/controls/picture_display_static.h"

#include <cstdint>
#include <memory>

struct pane_slot {
    uint32_t value = 0;
    std::unique_ptr<CPictureDisplayStatic> window;
    BaseItem *area = nullptr;
    // In the video area's client coordinates.
    int x = 0, y = 0, width = 0, height = 0;

    ItemRect Rect() const { return ItemRect{x, y, width, height}; }
};

// Stores the rectangle, then gives it to the window and shows it there;
// the window's Reposition makes it a pixel narrower.
bool PlacePane(pane_slot &slot, const ItemRect &r);
// Stores an empty rectangle and shrinks the window to nothing at (0, 0):
// a hidden pane keeps its window, with no size. The window forgets its
// place too, so that a later Reposition keeps it hidden.
bool HidePane(pane_slot &slot);
