// The Qt platform the program runs on, chosen before the QApplication is
// made. Top-level windows are placed by the program, which Wayland does not
// allow, so a desktop session runs on X (natively or through XWayland).
#pragma once

#include <string>

namespace plat::win {

// requested: QT_QPA_PLATFORM or null; display: DISPLAY or null.
// "offscreen" when asked for (the tests); else "xcb" when there is an X
// display; else what was asked for, or "xcb" so that Qt itself reports the
// missing display.
std::string ChooseQtPlatform(const char *requested, const char *display);

// Applies the choice to QT_QPA_PLATFORM and returns it. Call before the
// QApplication exists.
std::string ApplyQtPlatform();

} // namespace plat::win
