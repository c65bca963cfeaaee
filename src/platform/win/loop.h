// How posted messages meet Qt's event processing. A posted message wakes
// the UI thread with a Qt event. When the innermost thing running on the UI
// thread is a GetMessageA waiting in Qt, that loop takes the message itself;
// when it is anything else (a procedure that spins Qt, a message box, a
// menu), the wake-up dispatches the queued messages on the spot.
#pragma once

#include "platform/win/win32.h"

namespace plat::win {

enum class Frame { Wait, Procedure, Foreign };

// Marks what runs on the UI thread while it lives (UI thread only).
class FrameScope {
public:
    explicit FrameScope(Frame f);
    ~FrameScope();
    FrameScope(const FrameScope &) = delete;
    FrameScope &operator=(const FrameScope &) = delete;
};

// Creates the object the wake-ups are sent to (UI thread).
void EnsurePump();
// Makes sure a wake-up is on its way (any thread).
void RequestWake();
// Hands a posted message that will never arrive to the drop hook.
void DropPosted(const MSG &msg);

} // namespace plat::win
