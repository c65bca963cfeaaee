/*
 * Gives players their common base: it keeps the window, stream id, overlay block and event sink,
 * passes events to that sink, and does the digital zoom. Zoom state is a factor plus a pan offset
 * in picture pixels from the picture's centre. Zooming and panning change that state first, then
 * ComputeZoomRegion turns it into a source rectangle for the derived player's SetDisplayRegion.
 */
#include "streamctrl/players/single_play.h"

#include <cstring>

CSinglePlay::~CSinglePlay() = default;

int CSinglePlay::OpenEx(HWND, uint32_t, int, play_event_sink *, uint8_t)
{
    return -1;
}

// The fields are stored even when wnd is null and the answer is -1, so a windowless player such as
// the sync group can ignore the result.
int CSinglePlay::Open(HWND wnd, uint32_t playHandle, play_event_sink *sink, uint8_t)
{
    m_window = wnd;
    m_playHandle = playHandle;
    m_eventSink = sink;
    return wnd ? 0 : -1;
}

bool CSinglePlay::SetStreamId(uint32_t streamId)
{
    if (streamId == 0)
        return false;
    m_streamId = streamId;
    return true;
}

uint32_t CSinglePlay::TakeStreamId()
{
    m_window = nullptr;
    // The exchange hands the id out once; a second call gets 0, which SetStreamId never accepts as
    // an id.
    return m_streamId.exchange(0);
}

bool CSinglePlay::Control(int, int, int)
{
    return false;
}

bool CSinglePlay::SetOverlaySettings(const void *block)
{
    if (!block)
        return false;
    if (!m_overlay)
        m_overlay.reset(new uint8_t[kOverlaySettingsSize]);
    // Copies exactly kOverlaySettingsSize bytes, so the caller's block must be at least that long.
    std::memcpy(m_overlay.get(), block, kOverlaySettingsSize);
    return true;
}

bool CSinglePlay::AddDecodedFrameObserver(CDecodedFrameObserver *observer)
{
    return AddObserver(observer);
}

void CSinglePlay::Raise(uint32_t code, uint32_t id, uintptr_t param, uintptr_t value)
{
    // Loaded once, so the null check and the call use the same pointer even if Open replaces the
    // sink meanwhile.
    play_event_sink *sink = m_eventSink.load();
    if (!sink)
        return;
    MV_INTERACTION_DEF::event_notify_param event{};
    event.dwCode = code;
    event.dwId = id;
    event.dwParam = param;
    event.dwValue = value;
    sink->NotifyObservers(event);
}

// ---- zoom ----

bool CSinglePlay::ZoomIn(HWND wnd)
{
    if (m_zoom >= kMaxZoom)
        return false;
    // Doubled before the call because ComputeZoomRegion reads m_zoom; halved again if no region
    // could be set.
    m_zoom *= 2;
    if (ComputeZoomRegion(wnd ? wnd : m_window))
        return true;
    m_zoom /= 2;
    return false;
}

bool CSinglePlay::ZoomOut(HWND wnd)
{
    if (m_zoom <= 1)
        return false;
    m_zoom /= 2;
    if (ComputeZoomRegion(wnd ? wnd : m_window))
        return true;
    m_zoom *= 2;
    return false;
}

bool CSinglePlay::ZoomReset()
{
    m_panX = 0;
    m_panY = 0;
    m_zoom = 1;
    ClearDisplayRegion();
    return false;
}

bool CSinglePlay::ZoomAt(HWND wnd, float dx, float dy)
{
    if (m_zoom == 1)
        return false;
    if (!wnd)
        wnd = m_window;
    int width = 0, height = 0;
    RECT client{};
    BOOL (*clientRect)(HWND, RECT *) = PlayerCalls().GetClientRect;
    if (GetPictureSize(&width, &height) && clientRect && clientRect(wnd, &client)) {
        double w = double(client.right - client.left);
        double h = double(client.bottom - client.top);
        if (w > 0 && h > 0) {
            // Scales window pixels to picture pixels: 10 pixels across a 960-wide window showing a
            // 1920-wide picture at zoom 4 pan by 5.
            m_panX += width * double(dx) / (w * m_zoom);
            m_panY += height * double(dy) / (h * m_zoom);
        }
    }
    ComputeZoomRegion(wnd);
    return true;
}

bool CSinglePlay::ComputeZoomRegion(HWND wnd)
{
    int width = 0, height = 0;
    if (!GetPictureSize(&width, &height))
        return false;
    const int z = m_zoom;
    const int hw = width / (2 * z), hh = height / (2 * z);
    const int cx = width / 2, cy = height / 2;
    const int panX = int(m_panX), panY = int(m_panY);
    RECT region{cx - hw + panX, cy - hh + panY, cx + hw + panX, cy + hh + panY};
    if (region.left > region.right || region.top > region.bottom)
        return false;
    // At an edge the region keeps its size and the pan is pulled back, so later moves start from
    // the edge. With width 1920, zoom 2 and pan -600, left would be -120; the region becomes 0 to
    // 960 and the pan -480.
    if (region.left < 0) {
        region.left = 0;
        region.right = width / z;
        m_panX = hw - cx;
    }
    if (region.right > width) {
        region.right = width;
        region.left = width - width / z;
        m_panX = cx - hw;
    }
    if (region.top < 0) {
        region.top = 0;
        region.bottom = height / z;
        m_panY = hh - cy;
    }
    if (region.bottom > height) {
        region.bottom = height;
        region.top = height - height / z;
        m_panY = cy - hh;
    }
    return SetDisplayRegion(wnd, &region);
}
