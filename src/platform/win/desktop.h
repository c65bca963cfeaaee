// The desktop window's handle: the screen, not a window of the table.
#pragma once

#include "platform/win/win32.h"

namespace plat::win {

// The primary screen's rectangle when hwnd is the desktop's handle.
bool DesktopRect(HWND hwnd, RECT *rect);

} // namespace plat::win
