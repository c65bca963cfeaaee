// The player's C interface: a port's display in its own window and the
// display calls that reach it. Each call looks the display up under the
// video play manager's lock; the port registry is not consulted, so a
// display lives by its port number alone.
#include "media_play.h"

#include "mediaplay/sdk/display_call.h"

using mpsdk::OnDisplay;
constexpr auto kDisplayQuiet = mpsdk::missing_display::quiet;

namespace {

// Zoom rectangles are told apart by an index the callers pass, of which
// only these exist.
constexpr unsigned kDisplayRegions = 4;

} // namespace

extern "C" {

bool MEDIA_PLAY_Play(int nPort, HWND wnd)
{
    return CVideoPlayManager::Instance().Play(nPort, wnd);
}

bool MEDIA_PLAY_Stop(int nPort)
{
    return CVideoPlayManager::Instance().RemoveDisplay(nPort);
}

bool MEDIA_PLAY_Resize(int nPort, int width, int height)
{
    return OnDisplay(nPort, [&](CPortDisplay &d) { return d.Resize(nPort, width, height); });
}

bool MEDIA_PLAY_SetAspectRatio(int nPort, int w, int h)
{
    return OnDisplay(nPort, [&](CPortDisplay &d) { return d.SetAspectRatio(nPort, w, h); });
}

bool MEDIA_PLAY_SetDisplayRegion(int nPort, unsigned int index, RECT *src, HWND renderWnd, BOOL enable)
{
    if (index >= kDisplayRegions) {
        CShareManager::ReportAssert(mpsdk::kVideoSource, "nIndex < 4", __LINE__);
        return false;
    }
    return CVideoPlayManager::Instance().SetDisplayRegion(nPort, index, src, renderWnd, enable);
}

bool MEDIA_PLAY_GetPictureSize(int nPort, int *pWidth, int *pHeight)
{
    return OnDisplay(nPort, [&](CPortDisplay &d) { return d.GetPictureSize(nPort, pWidth, pHeight); });
}

bool MEDIA_PLAY_AddRenderWndToPort(int nPort, HWND wnd)
{
    return OnDisplay(nPort, [&](CPortDisplay &d) { return d.AddRenderWndToPort(nPort, wnd); }, kDisplayQuiet);
}

bool MEDIA_PLAY_RemoveRenderWndToPort(int nPort, HWND wnd)
{
    return OnDisplay(nPort, [&](CPortDisplay &d) { return d.RemoveRenderWndToPort(nPort, wnd); }, kDisplayQuiet);
}

bool MEDIA_PLAY_RefreshPlay(int nPort)
{
    return OnDisplay(nPort, [&](CPortDisplay &d) { return d.RefreshPlay(nPort); });
}

bool MEDIA_PLAY_GetPlayFrameTime(int nPort, int64_t *pTime)
{
    if (!pTime)
        return false;
    // Asked for every shown second: a port that shows nothing yet is no fault.
    return OnDisplay(nPort, [&](CPortDisplay &d) { return d.GetPlayFrameTime(nPort, pTime); }, kDisplayQuiet);
}

bool MEDIA_PLAY_SetDrawFun(int nPort, DrawFun fn, void *user)
{
    return OnDisplay(nPort, [&](CPortDisplay &d) { return d.SetDrawFun(nPort, fn, user); });
}

bool MEDIA_PLAY_SetResolutionChangeCBFun(int nPort, ResolutionChangeCBFun fn, void *user)
{
    return OnDisplay(nPort, [&](CPortDisplay &d) { return d.SetResolutionChangeCBFun(nPort, fn, user); });
}

} // extern "C"
