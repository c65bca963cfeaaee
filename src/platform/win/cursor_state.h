// What the mouse delivery and WM_SETICON need of the cursors and icons.
#pragma once

#include "platform/win/win32.h"

#include <QIcon>

class QWidget;

namespace plat::win {

// The pointer is on the widget: later SetCursor calls show there; a
// cursor given is shown at once (a class's before its move).
void SetCursorOver(QWidget *widget, HCURSOR cursor);
// The arrows of a window's edges and corners; the arrow elsewhere.
HCURSOR EdgeCursor(LRESULT hit);
// The picture of an icon handle; null for an unknown one.
QIcon IconOf(HICON icon);

} // namespace plat::win
