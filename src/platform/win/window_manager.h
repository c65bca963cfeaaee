// Whether a window manager runs on the display. Without one nothing can
// minimise a window: the layer then hides it instead (ShowWindow).
#pragma once

namespace plat::win {

// On X: a window manager owns the WM_S0 selection (ICCCM) or names a
// valid _NET_SUPPORTING_WM_CHECK window (EWMH); asked anew at each call,
// since one may start later. Qt's offscreen platform has none; any other
// platform is trusted to minimise. UI thread only.
bool WindowManagerRuns();

} // namespace plat::win
