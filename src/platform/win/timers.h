// Window timers: each posts WM_TIMER with its id, at most one waiting at a
// time, until it is killed or its window is destroyed.
#pragma once

#include "platform/win/window_table.h"

namespace plat::win {

void KillWindowTimers(const WindowPtr &w);

} // namespace plat::win
