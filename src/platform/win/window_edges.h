// The borders a window's styles ask for, drawn over the outermost pixels
// of its area: WS_BORDER, a line in the window-frame colour, and
// WS_EX_STATICEDGE, a sunken edge (shadow at the top and left, highlight
// at the bottom and right) inside it. A window here has no non-client
// area: its client rectangle stays the whole window and the lines cover
// its rim, above its children, and let the mouse through.
#pragma once

#include "platform/win/window_table.h"

class QWidget;

namespace plat::win {

// The system colours of the lines.
constexpr COLORREF kWindowFrame = 0x646464;
constexpr COLORREF kEdgeShadow = 0xA0A0A0;
constexpr COLORREF kEdgeHighlight = 0xFFFFFF;

// Makes, redraws or removes the lines after the window was made or its
// styles changed. A top-level window framed by the window system gets none.
void UpdateEdges(const WindowPtr &w);

// Keeps the lines, then the overlays of a top-level widget, above the
// widget's other children (after a child was made or raised).
void KeepAboveChildren(QWidget *widget);

} // namespace plat::win
