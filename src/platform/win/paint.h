// Per-window surfaces and device contexts. Each window keeps its client
// pixels in an image; procedures draw into it through device contexts (in
// WM_PAINT or through GetDC at any time) and the widget shows it.
#pragma once

#include "platform/win/window_table.h"

class QWidget;

namespace plat::win {

// Makes the surface match the client size when it does not yet.
void EnsureSurface(const WindowPtr &w);
// Matches the surface to the client size after a size change and marks
// what the class styles say must be painted again.
void ResizeSurface(const WindowPtr &w);
// The whole client area needs WM_PAINT, with the background erased.
void InvalidateWhole(const WindowPtr &w);
// What a child window no longer covers once it moved, shrank, hid or went
// (a region in its parent's client coordinates): the parent and every
// window there but the child itself paint it again, erased, as a screen
// shows what lay beneath.
void ExposeBeneath(const WindowPtr &parent, const QRegion &uncovered, HWND child);
// A child that moved among its siblings paints again whole, erased: what
// the windows above it drew onto it belongs to its old place.
void RepaintMoved(const WindowPtr &w);
// The widget's paint event: WM_PAINT when something is invalid, then the
// surface onto the screen.
void PaintWidget(const WindowPtr &w, QWidget *widget, const QRegion &region);
// Device contexts of a window that is being destroyed go stale.
void ReleaseWindowDCs(HWND hwnd);
// WM_ERASEBKGND as DefWindowProcA answers it: the class brush, 1 when drawn.
LRESULT EraseWithClassBrush(const WindowPtr &w, HDC hdc);

} // namespace plat::win
