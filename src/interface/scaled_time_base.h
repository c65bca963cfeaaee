// The zoomable one-day scale of both time bars. Here are the parts the
// shell routes to (clicks on its rows and clip band); the time-bar work
// fills them in.
#pragma once

#include "interface/base_item.h"

class ScaledTimeBase : public BaseItem {
public:
    // A left or right button release on one of its windows.
    virtual void OnClick(HWND window);
    virtual void OnRightClick(HWND window);

protected:
    ScaledTimeBase() = default;
};
