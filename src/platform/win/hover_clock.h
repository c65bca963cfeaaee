// The clock of pointer rests: hover tracking and tooltip delays wait on it.
// It runs on Qt timers, or, for tests, on a manual clock that moves only
// when told to. UI thread only.
#pragma once

#include <functional>

namespace plat::win {

// Calls `fire` once, `ms` milliseconds from now; the id cancels it.
int StartRestTimer(unsigned ms, std::function<void()> fire);
void StopRestTimer(int id); // 0 and spent ids are ignored

// Test seam: while manual, timers fire only from AdvanceRestClock, in the
// order they fall due. Switching either way drops pending timers.
void SetManualRestClock(bool manual);
void AdvanceRestClock(unsigned ms);

} // namespace plat::win
