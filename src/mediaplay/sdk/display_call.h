// How the display and overlay calls reach a port's display: under the video
// play manager's lock, with a check reported when the port has none.
#pragma once

#include "common/share_manager.h"
#include "mediaplay/display/video_play_manager.h"

namespace mpsdk {

constexpr const char *kVideoSource = "MediaManager\\VideoPlayManager";
constexpr const char *kSdkSource = "MediaManager\\MediaPlaySDK";

enum class missing_display { report, quiet };

// op(display) on the port's display; false without one (reported when
// asked).
template <class Op>
bool OnDisplay(int nPort, Op op, missing_display missing = missing_display::report)
{
    bool found = false;
    const bool done = CVideoPlayManager::Instance().WithDisplay(nPort, [&](CPortDisplay &display) {
        found = true;
        return op(display);
    });
    if (!found && missing == missing_display::report)
        CShareManager::ReportAssert(kVideoSource, "the port has a display", __LINE__);
    return done;
}

} // namespace mpsdk
