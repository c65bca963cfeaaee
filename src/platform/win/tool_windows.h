// Tool windows owned by another window float as overlays inside their
// owner's top-level window, above its children, placed and reported in
// screen coordinates. A separate window of the window system would need a
// compositor for translucency and a window manager to stay above its
// owner; an overlay needs neither, but cannot leave its owner's area (one
// placed over the edge is moved back inside, whole) and moves with it. Top-level windows lose their frame with their caption.
#pragma once

#include "platform/win/window_table.h"

#include <QRect>

class QWidget;

namespace plat::win {

// An owned tool window that is not kept above everything (a tip is).
bool WantsOverlay(const WindowRecord &w);
// The widget of such a window, made inside the owner's top-level widget.
WindowWidget *CreateOverlayWidget(const WindowPtr &w, const WindowPtr &owner);
// Where an overlay asked for at a screen rectangle goes in its top-level
// widget: there, or moved back inside as far as needed to show it whole
// (as a tool window over the owner's edge would be on a desktop).
QRect OverlayPlace(QWidget *top, const QRect &screen);
// Whether the window's widget is an overlay.
bool IsOverlay(const WindowRecord &w);

// After GWL_EXSTYLE or GWL_STYLE changed: turns a window that became an
// owned tool window into an overlay, and gives a top-level window the
// frame its caption bits ask for.
void ApplyStyles(const WindowPtr &w, DWORD oldStyle);

// Keeps the overlays of a top-level widget above its other children.
void RaiseOverlays(QWidget *top);

} // namespace plat::win
