// The zoomable one-day scale of both time bars. Here are the parts the
// shell routes to (clicks on its rows and clip band); the time-bar work
// fills them in.
#pragma once

#include "common/pdate.h"
#include "interface/base_item.h"

#include <cstdint>

class ScaledTimeBase : public BaseItem {
public:
    // A left or right button release on one of its windows.
    virtual void OnClick(HWND window);
    virtual void OnRightClick(HWND window);
    // The day shown (its local midnight is the scale's start) and the
    // cursor (UTC seconds).
    virtual void SetDay(PDate day);
    virtual void SetCursor(uint32_t utcSeconds);

protected:
    ScaledTimeBase() = default;
};
