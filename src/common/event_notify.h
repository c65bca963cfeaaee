// The notification record passed by value between the stream layer and the
// windows. A pointer in it is valid only during the notification call.
#pragma once

#include <cstdint>

namespace MV_INTERACTION_DEF {

struct event_notify_param {
    uint32_t dwCode;    // event code
    uint32_t dwSubCode; // sub value of the code, 0 where it has none
    uint32_t dwId;      // stream, task, player or backup job concerned
    uintptr_t dwParam;  // a value or a pointer
    uintptr_t dwValue;  // a second value or a pointer
    uint32_t dwExtra;   // a length or a further value
};

} // namespace MV_INTERACTION_DEF
