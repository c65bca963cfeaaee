// The player's C interface: what is drawn over a port's picture. State
// pictures are registered once for every display by id (id >> 8 names the
// slot they are shown in); the texts, pictures and rectangles belong to
// one port. A port without a display answers false, reported only for the
// state pictures, which the players show and hide as their state changes.
#include "media_play.h"

#include "mediaplay/sdk/display_call.h"

#include <cstring>

using mpsdk::OnDisplay;

namespace {

constexpr auto kOverlayQuiet = mpsdk::missing_display::quiet;

} // namespace

extern "C" {

bool MEDIA_PLAY_SetStatePicture(int id, const char *path)
{
    return CVideoPlayManager::Instance().Display().SetStatePicture(id, path);
}

bool MEDIA_PLAY_ShowStatePicture(int nPort, int id)
{
    return OnDisplay(nPort, [&](CPortDisplay &d) { return d.ShowStatePicture(nPort, id); });
}

bool MEDIA_PLAY_HideStatePicture(int nPort, int id)
{
    return OnDisplay(nPort, [&](CPortDisplay &d) { return d.HideStatePicture(nPort, id); });
}

bool MEDIA_PLAY_ShowText(int, const char *)
{
    CShareManager::ReportAssert(mpsdk::kSdkSource, "MEDIA_PLAY_ShowText is not implemented", __LINE__);
    return false;
}

bool MEDIA_PLAY_ShowMiddleText(int nPort, const char *text)
{
    return OnDisplay(nPort, [&](CPortDisplay &d) { return d.ShowMiddleText(nPort, text); }, kOverlayQuiet);
}

bool MEDIA_PLAY_ShowPicture(int nPort, const char *path)
{
    return OnDisplay(nPort, [&](CPortDisplay &d) { return d.ShowPicture(nPort, path); }, kOverlayQuiet);
}

bool MEDIA_PLAY_ShowTopLeftText(int nPort, const char *text, BOOL wide)
{
    return OnDisplay(nPort, [&](CPortDisplay &d) { return d.ShowTopLeftText(nPort, text, wide != 0); }, kOverlayQuiet);
}

bool MEDIA_PLAY_ShowBottomLeftText(int nPort, const char *text, BOOL wide)
{
    return OnDisplay(nPort, [&](CPortDisplay &d) { return d.ShowBottomLeftText(nPort, text, wide != 0); },
                     kOverlayQuiet);
}

bool MEDIA_PLAY_ShowBottomRightText(int nPort, const char *text)
{
    return OnDisplay(nPort, [&](CPortDisplay &d) { return d.ShowBottomRightText(nPort, text); }, kOverlayQuiet);
}

bool MEDIA_PLAY_ShowMotionRect(int nPort, int columns, int rows, const DWORD *bits)
{
    return OnDisplay(nPort, [&](CPortDisplay &d) { return d.ShowMotionRect(nPort, columns, rows, bits); },
                     kOverlayQuiet);
}

bool MEDIA_PLAY_ShowROIRect(int nPort, const int *rects)
{
    if (!rects)
        return false;
    roi_rect_record record;
    std::memcpy(&record, rects, sizeof record);
    return OnDisplay(nPort, [&](CPortDisplay &d) { return d.ShowROIRect(nPort, &record); }, kOverlayQuiet);
}

bool MEDIA_PLAY_ShowOSDInfoByCoord(int nPort, int x, int y, int width, int height)
{
    return OnDisplay(nPort, [&](CPortDisplay &d) { return d.ShowOSDInfoByCoord(nPort, x, y, width, height); },
                     kOverlayQuiet);
}

} // extern "C"
