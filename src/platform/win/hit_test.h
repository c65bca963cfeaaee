// Where the pointer is, as each window answers WM_NCHITTEST before its
// mouse input: its client area, nowhere, transparent (the window beneath
// hears instead), or the caption and edges by which the top-level window
// is moved and sized.
#pragma once

#include "platform/win/window_table.h"

#include <QPoint>

namespace plat::win {

// Delivers one mouse message that reached the window at a screen point
// (UI thread).
void DeliverMouse(const WindowPtr &w, UINT message, WPARAM keys, QPoint global);

// The screen point of the mouse message being delivered; false when none.
bool DeliveredPointer(POINT *pt);

} // namespace plat::win
