// Auto-reset event, created non-signalled.
#pragma once

#include "platform/sync.h"

#include <cstdint>

class CEvent {
public:
    CEvent() = default;
    CEvent(const CEvent &) = delete;
    CEvent &operator=(const CEvent &) = delete;

    bool Set()
    {
        m_event.Set();
        return true;
    }
    void Reset() { m_event.Reset(); }
    // True when signalled within timeoutMs (0xFFFFFFFF waits without limit);
    // a successful wait consumes the signal.
    bool Wait(uint32_t timeoutMs = plat::kInfinite) { return m_event.Wait(timeoutMs); }

private:
    plat::AutoResetEvent m_event;
};
