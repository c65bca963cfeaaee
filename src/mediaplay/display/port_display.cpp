#include "mediaplay/display/port_display.h"

#include "mediaplay/display/display_check.h"
#include "mediaplay/display/video_surface.h"

#include <string>

CSingleWndPortDisplay::~CSingleWndPortDisplay()
{
    Stop(m_port);
}

void CSingleWndPortDisplay::Create(int nPort)
{
    m_port = nPort;
    if (!m_display->GetWindowSize(&m_window))
        m_window.width = m_window.height = 0;
    m_display->InitUnit(&m_unit);
    m_display->SetUnitRect(&m_unit, 0, 0, m_window.width, m_window.height);
    Redraw();
}

template <class Change>
bool CSingleWndPortDisplay::Draw(Change change)
{
    if (m_window.width <= 0 || m_window.height <= 0 || !m_display->BeginDraw(m_window))
        return false;
    const bool changed = change();
    // A picture kept while the window had no size takes its format here.
    m_display->UpdateUnitSurface(&m_unit, m_port);
    m_display->DrawUnit(&m_unit, m_port);
    m_display->Present(m_window);
    return changed;
}

bool CSingleWndPortDisplay::Redraw()
{
    return Draw([] { return true; });
}

template <class Change>
bool CSingleWndPortDisplay::ChangeOverlay(Change change)
{
    if (m_window.width <= 0 || m_window.height <= 0) {
        change(); // shown at the next draw
        return false;
    }
    return Draw(change);
}

void CSingleWndPortDisplay::CheckPort(int nPort)
{
    if (nPort != m_port)
        DISPLAY_CHECK("nPort == m_nPort");
}

bool CSingleWndPortDisplay::Stop(int)
{
    if (m_unit.picture)
        ReleasePicture(m_unit.picture);
    m_unit.picture = nullptr;
    m_display->FreeUnit(&m_unit);
    return true;
}

bool CSingleWndPortDisplay::InputPicture(int, _decoded_picture *picture)
{
    if (picture)
        AddRefPicture(picture);
    if (m_unit.picture)
        ReleasePicture(m_unit.picture);
    m_unit.picture = picture;
    return Redraw();
}

bool CSingleWndPortDisplay::RefreshPlay(int)
{
    return Redraw();
}

_decoded_picture *CSingleWndPortDisplay::GetPicture(int nPort)
{
    CheckPort(nPort);
    return m_unit.picture;
}

bool CSingleWndPortDisplay::SetDrawFun(int nPort, DrawFun fn, void *user)
{
    CheckPort(nPort);
    m_unit.drawFun = fn;
    m_unit.drawUser = user;
    return true;
}

bool CSingleWndPortDisplay::SetDisplayRegion(int, unsigned, const RECT *rect, HWND, BOOL enable)
{
    if (!m_unit.surface)
        DISPLAY_CHECK("m_Unit.pVideoSurface != NULL");
    const RECT *shown = nullptr;
    if (enable && rect) {
        if (rect->right == rect->left || rect->bottom == rect->top)
            DISPLAY_CHECK("the display region has a size");
        shown = rect;
    }
    const bool result = m_display->SetUnitSourceRect(shown, &m_unit);
    m_display->LayoutUnit(&m_unit);
    Redraw();
    return result;
}

bool CSingleWndPortDisplay::SetResolutionChangeCBFun(int nPort, ResolutionChangeCBFun fn, void *user)
{
    CheckPort(nPort);
    m_unit.resolutionChange = fn;
    m_unit.resolutionUser = user;
    return true;
}

bool CSingleWndPortDisplay::SetAspectRatio(int, int w, int h)
{
    m_unit.aspectWidth = w;
    m_unit.aspectHeight = h;
    m_display->LayoutUnit(&m_unit);
    Redraw();
    return true;
}

bool CSingleWndPortDisplay::SetDisplayRect(int nPort, int, int, int width, int height)
{
    return Resize(nPort, width, height);
}

bool CSingleWndPortDisplay::Resize(int, int width, int height)
{
    m_window.width = width;
    m_window.height = height;
    m_display->SetUnitRect(&m_unit, 0, 0, width, height);
    return true;
}

bool CSingleWndPortDisplay::GetPictureSize(int, int *width, int *height)
{
    if (!m_unit.surface) {
        DISPLAY_CHECK("m_Unit.pVideoSurface != NULL");
        return false;
    }
    if (width)
        *width = m_unit.surface->Format().width;
    if (height)
        *height = m_unit.surface->Format().height;
    return true;
}

bool CSingleWndPortDisplay::ShowStatePicture(int, int id)
{
    std::string path;
    if (!m_display->HasStatePicture(id) || !m_display->GetStatePicturePath(id, &path) || !m_unit.texture)
        return false;
    return Draw([&] { return m_unit.texture->SetStatePicture(id >> 8, path.c_str()); });
}

bool CSingleWndPortDisplay::HideStatePicture(int, int id)
{
    if (!m_display->HasStatePicture(id) || !m_unit.texture)
        return false;
    return Draw([&] {
        m_unit.texture->RemoveStatePicture(id >> 8);
        return true;
    });
}

bool CSingleWndPortDisplay::ShowBottomRightText(int, const char *text)
{
    if (!m_unit.texture)
        return false;
    return Draw([&] { return m_unit.texture->SetBottomRightText(text); });
}

bool CSingleWndPortDisplay::ShowPicture(int, const char *path)
{
    if (!m_unit.texture)
        return false;
    return ChangeOverlay([&] { return m_unit.texture->SetPicture(path); });
}

bool CSingleWndPortDisplay::ShowTopLeftText(int, const void *text, bool wide)
{
    if (!m_unit.texture)
        return false;
    return ChangeOverlay([&] { return m_unit.texture->SetTopLeftText(text, wide); });
}

bool CSingleWndPortDisplay::ShowBottomLeftText(int, const void *text, bool wide)
{
    if (!m_unit.texture)
        return false;
    return ChangeOverlay([&] { return m_unit.texture->SetBottomLeftText(text, wide); });
}

bool CSingleWndPortDisplay::ShowMotionRect(int nPort, int columns, int rows, const uint32_t *bits)
{
    CheckPort(nPort);
    if (!m_unit.texture)
        return false;
    m_unit.texture->SetMotionGrid(columns, rows, bits);
    return true;
}

bool CSingleWndPortDisplay::ShowROIRect(int nPort, const roi_rect_record *record)
{
    CheckPort(nPort);
    if (!m_unit.texture)
        return false;
    m_unit.texture->SetRegionRects(record);
    return true;
}

bool CSingleWndPortDisplay::GetPlayFrameTime(int nPort, int64_t *time)
{
    CheckPort(nPort);
    if (!m_unit.picture || !time)
        return false;
    *time = int64_t(m_unit.picture->reportedTime);
    return true;
}

bool CSingleWndPortDisplay::ShowOSDInfoByCoord(int nPort, int, int, int, int)
{
    CheckPort(nPort);
    return Redraw();
}

bool CSingleWndPortDisplay::ShowMiddleText(int nPort, const char *)
{
    CheckPort(nPort);
    return Redraw();
}
