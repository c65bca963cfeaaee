// The player's C interface: shared windows, in whose cells several ports
// are drawn by the window's own render thread, and their region layouts.
// A caller registers a window before any port plays into it and releases
// it after all have left, from one thread: the calls below find the
// window's display without holding it against a release.
#include "media_play.h"

#include "mediaplay/sdk/display_call.h"

namespace {

// The shared display of a registered window; null, reported, for any other.
CShareWndPortDisplay *Registered(HWND wnd)
{
    CShareWndPortDisplay *display = CVideoPlayManager::Instance().SharedDisplay(wnd);
    if (!display)
        CShareManager::ReportAssert(mpsdk::kVideoSource, "the window is registered", __LINE__);
    return display;
}

// op(display) of a registered window; false for any other.
template <class Op>
bool OnWindow(HWND wnd, Op op)
{
    CShareWndPortDisplay *display = Registered(wnd);
    return display && op(*display);
}

} // namespace

extern "C" {

bool MEDIA_PLAY_RegisterDisplayWnd(HWND wnd)
{
    return CVideoPlayManager::Instance().RegisterDisplayWnd(wnd);
}

bool MEDIA_PLAY_ReleaseDisplayWnd(HWND wnd)
{
    return CVideoPlayManager::Instance().ReleaseDisplayWnd(wnd);
}

bool MEDIA_PLAY_PlayEx(int nPort, HWND wnd, int cell)
{
    return CVideoPlayManager::Instance().PlayEx(nPort, wnd, cell);
}

bool MEDIA_PLAY_WndResize(HWND wnd, int width, int height)
{
    // A window that is not (or no longer) shared has nothing to lay out.
    if (CShareWndPortDisplay *display = CVideoPlayManager::Instance().SharedDisplay(wnd))
        display->Resize(width, height);
    return true;
}

bool MEDIA_PLAY_WndRefreshPlay(HWND wnd)
{
    CShareWndPortDisplay *display = CVideoPlayManager::Instance().SharedDisplay(wnd);
    if (!display)
        return false;
    display->Refresh();
    return true;
}

bool MEDIA_PLAY_WndShowBottomMiddleText(HWND wnd, const char *text)
{
    return OnWindow(wnd, [&](CShareWndPortDisplay &d) { return d.WndShowBottomMiddleText(text); });
}

bool MEDIA_PLAY_WndShowTopMiddleStatePicture(HWND wnd, int id)
{
    return OnWindow(wnd, [&](CShareWndPortDisplay &d) { return d.WndShowTopMiddleStatePicture(id); });
}

bool MEDIA_PLAY_WndHideTopMiddleStatePicture(HWND wnd, int id)
{
    return OnWindow(wnd, [&](CShareWndPortDisplay &d) { return d.WndHideTopMiddleStatePicture(id); });
}

bool MEDIA_PLAY_WndShowColorFrame(HWND wnd, int cell, COLORREF colour)
{
    return OnWindow(wnd, [&](CShareWndPortDisplay &d) { return d.WndShowColorFrame(cell, colour); });
}

bool MEDIA_PLAY_WndShowAllDefaultFrame(HWND wnd, BOOL show)
{
    return OnWindow(wnd, [&](CShareWndPortDisplay &d) { return d.WndShowAllDefaultFrame(show != 0); });
}

bool MEDIA_PLAY_WndShowTextByIndex(HWND wnd, int cell, const char *text)
{
    return OnWindow(wnd, [&](CShareWndPortDisplay &d) { return d.WndShowTextByIndex(cell, text); });
}

bool MEDIA_PLAY_WndClearAllIndexText(HWND wnd)
{
    return OnWindow(wnd, [&](CShareWndPortDisplay &d) { return d.WndClearAllIndexText(); });
}

bool MEDIA_PLAY_WndClearAllIndexPicture(HWND wnd)
{
    return OnWindow(wnd, [&](CShareWndPortDisplay &d) { return d.WndClearAllIndexPicture(); });
}

bool MEDIA_PLAY_WndShowPictureByIndex(HWND wnd, int cell, const char *path)
{
    return OnWindow(wnd, [&](CShareWndPortDisplay &d) { return d.WndShowPictureByIndex(cell, path); });
}

bool MEDIA_PLAY_SetRegionCellCount(HWND wnd, int count)
{
    return OnWindow(wnd, [&](CShareWndPortDisplay &d) { return d.SetCellCount(count); });
}

bool MEDIA_PLAY_SetRegionCellMax(HWND wnd, int cell)
{
    return OnWindow(wnd, [&](CShareWndPortDisplay &d) { return d.SetCellMax(cell); });
}

int MEDIA_PLAY_GetIndexByPoint(HWND wnd, int x, int y)
{
    CShareWndPortDisplay *display = Registered(wnd);
    return display ? display->GetIndexByPoint(x, y) : 0;
}

bool MEDIA_PLAY_GetRegionRectByIndex(HWND wnd, int cell, RECT *rect)
{
    return OnWindow(wnd, [&](CShareWndPortDisplay &d) { return d.GetCellRect(cell, rect); });
}

bool MEDIA_PLAY_VideoNavigate(HWND, int, int)
{
    return false;
}

bool MEDIA_PLAY_VideoRgnMove(HWND, int, int)
{
    return false;
}

} // extern "C"
