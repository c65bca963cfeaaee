// The notification record passed by value between the stream layer and the
// windows. A pointer in it is valid only during the notification call.
#pragma once

#include <cstdint>
#include <vector>

namespace MV_INTERACTION_DEF {

struct event_notify_param {
    uint32_t dwCode;    // event code
    uint32_t dwSubCode; // sub value of the code, 0 where it has none
    uint32_t dwId;      // stream, task, player or backup job concerned
    uintptr_t dwParam;  // a value or a pointer
    uintptr_t dwValue;  // a second value or a pointer
    uint32_t dwExtra;   // a length or a further value
};

// An event with its code, id and values (the rest 0).
inline event_notify_param MakeEvent(uint32_t code, uint32_t id, uintptr_t param = 0, uintptr_t value = 0)
{
    event_notify_param event{};
    event.dwCode = code;
    event.dwId = id;
    event.dwParam = param;
    event.dwValue = value;
    return event;
}

// Events collected under an owner's lock, raised in order once it is released.
typedef std::vector<event_notify_param> event_list;

} // namespace MV_INTERACTION_DEF
