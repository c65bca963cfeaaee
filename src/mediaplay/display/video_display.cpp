#include "mediaplay/display/video_display.h"

#include "mediaplay/display/display_check.h"
#include "mediaplay/display/port_texture_unit.h"
#include "mediaplay/display/video_surface.h"
#include "mediaplay/video/video_decoder.h"
#include "platform/win/display.h"
#include "platform/win/layer.h"

CVideoDisplay::CVideoDisplay(LayoutRule layout, uint32_t background) : m_layout(layout), m_background(background) {}

CVideoDisplay::~CVideoDisplay()
{
    if (!m_monitors.empty())
        DISPLAY_CHECK("the monitors were not released");
}

void CVideoDisplay::SetBackground(uint32_t colour)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_background = colour;
}

bool CVideoDisplay::CanCreateSurface(uint32_t fourcc)
{
    return fourcc == VIDEO_OUTPUT_YUY2;
}

bool CVideoDisplay::EnumMonitors()
{
    const std::vector<HMONITOR> monitors = plat::win::MonitorHandles();
    for (HMONITOR monitor : monitors)
        AddMonitor(nullptr, monitor);
    return !monitors.empty();
}

bool CVideoDisplay::AddMonitor(const GUID *, HMONITOR monitor)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_monitors.count(monitor))
        return true;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) {
        DISPLAY_CHECK("GetMonitorInfoW");
        return false;
    }
    m_monitors[monitor] = info.rcMonitor;
    return true;
}

void CVideoDisplay::ReleaseMonitors()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_monitors.clear();
}

size_t CVideoDisplay::MonitorCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_monitors.size();
}

bool CVideoDisplay::GetWindowSize(window_record *window)
{
    if (!window || !window->hWnd) {
        DISPLAY_CHECK("hWnd != NULL");
        return false;
    }
    RECT client{};
    if (!IsWindow(window->hWnd) || !GetClientRect(window->hWnd, &client)) {
        DISPLAY_CHECK("IsWindow(hWnd)");
        return false;
    }
    window->width = client.right - client.left;
    window->height = client.bottom - client.top;
    return true;
}

bool CVideoDisplay::BeginDraw(const window_record &window)
{
    if (!window.hWnd) {
        DISPLAY_CHECK("hWnd != NULL");
        return false;
    }
    if (!IsWindow(window.hWnd)) {
        DISPLAY_CHECK("IsWindow(hWnd)");
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_backBuffers.erase(window.hWnd);
        return false;
    }
    if (window.width <= 0 || window.height <= 0)
        return false;
    m_lock.lock();
    if (!m_monitors.count(MonitorFromWindow(window.hWnd, MONITOR_DEFAULTTONEAREST))) {
        // A screen that came after the last enumeration: look again, so
        // that the next draw finds it.
        EnumMonitors();
        m_lock.unlock();
        return false;
    }
    QImage &buffer = m_backBuffers[window.hWnd];
    if (buffer.size() != QSize(window.width, window.height) || buffer.format() != QImage::Format_RGB32)
        buffer = QImage(window.width, window.height, QImage::Format_RGB32);
    if (buffer.isNull()) {
        m_backBuffers.erase(window.hWnd);
        m_lock.unlock();
        return false;
    }
    buffer.fill(QRgb(m_background | 0xFF000000));
    m_window = window.hWnd;
    m_back = &buffer;
    return true;
}

bool CVideoDisplay::UpdateUnitSurface(port_unit *unit, int nPort)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!unit || !unit->surface) {
        DISPLAY_CHECK("unit->surface != NULL");
        return true;
    }
    if (!m_back)
        DISPLAY_CHECK("a draw is in progress");
    if (unit->picture && unit->surface->UpdateFormat(unit->picture->format.video)) {
        if (unit->resolutionChange)
            unit->resolutionChange(nPort, unit->resolutionUser);
        LayoutUnit(unit);
    }
    return true;
}

bool CVideoDisplay::DrawUnit(port_unit *unit, int nPort)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!unit || !unit->surface) {
        DISPLAY_CHECK("unit->surface != NULL");
        return true;
    }
    if (!m_back) {
        DISPLAY_CHECK("a draw is in progress");
        return true;
    }
    const RECT dest{unit->x + unit->rect.left, unit->y + unit->rect.top, unit->x + unit->rect.right,
                    unit->y + unit->rect.bottom};
    if (unit->picture)
        unit->surface->Draw(unit->picture, *m_back, dest);
    if (unit->texture)
        unit->texture->Draw(unit->x, unit->y, unit->width, unit->height);
    if (unit->drawFun) {
        HDC dc = plat::win::CreateImageDC(m_back);
        if (!dc) {
            mpdisplay::Report(mpdisplay::kSurfaceBaseSource, __LINE__, "MediaPlay GetSurfaceDC失败, hResult = %X\n",
                              0x80004005u);
            return true;
        }
        unit->drawFun(nPort, dc, unit->drawUser);
        DeleteDC(dc);
    }
    return true;
}

bool CVideoDisplay::Present(const window_record &window)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_back) {
        DISPLAY_CHECK("a draw is in progress");
        return true;
    }
    if (m_window == window.hWnd && !plat::win::PresentPicture(window.hWnd, *m_back))
        m_backBuffers.erase(window.hWnd); // destroyed meanwhile
    m_back = nullptr;
    m_window = nullptr;
    m_lock.unlock(); // the hold of BeginDraw
    return true;
}

void CVideoDisplay::InitUnit(port_unit *unit)
{
    if (!unit)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    FreeUnit(unit);
    unit->surface = new CVideoSurface;
    unit->texture = new CPortTextureUnit(this);
}

void CVideoDisplay::FreeUnit(port_unit *unit)
{
    if (!unit)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock); // not while a draw uses them
    delete unit->surface;
    delete unit->texture;
    unit->surface = nullptr;
    unit->texture = nullptr;
}

void CVideoDisplay::SetUnitRect(port_unit *unit, int x, int y, int width, int height)
{
    unit->x = x;
    unit->y = y;
    unit->width = width;
    unit->height = height;
    LayoutUnit(unit);
}

void CVideoDisplay::LayoutUnit(port_unit *unit)
{
    unit->rect = RECT{0, 0, unit->width, unit->height};
    if (m_layout)
        m_layout(unit);
}

bool CVideoDisplay::SetUnitSourceRect(const RECT *rect, port_unit *unit)
{
    if (!unit || !unit->surface) {
        DISPLAY_CHECK("unit->surface != NULL");
        return true;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    unit->surface->SetSourceRect(rect);
    return true;
}

bool CVideoDisplay::SetStatePicture(int32_t id, const char *path)
{
    if (!path) {
        DISPLAY_CHECK("path != NULL");
        return true;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_statePictures.emplace(id, path).second)
        DISPLAY_CHECK("the state picture is registered already");
    return true;
}

bool CVideoDisplay::HasStatePicture(int32_t id)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_statePictures.count(id))
        return true;
    DISPLAY_CHECK("the state picture is registered");
    return false;
}

bool CVideoDisplay::GetStatePicturePath(int32_t id, std::string *path)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_statePictures.find(id);
    if (it == m_statePictures.end() || !path) {
        DISPLAY_CHECK("the state picture is registered");
        return false;
    }
    *path = it->second;
    return true;
}

QImage *CVideoDisplay::GetBackBuffer()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_back)
        DISPLAY_CHECK("a draw is in progress");
    return m_back;
}
