/*
 * Draws ports' pictures into one back buffer per window and hands the finished buffer on.
 * BeginDraw finds or makes the window's record, locks it and notes it in the thread-local t_draw;
 * UpdateUnitSurface, DrawUnit and GetBackBuffer reach the draw through Current, and Present shows
 * the buffer, clears t_draw and unlocks. A BeginDraw that returned true therefore needs a Present
 * on the same thread, or the window stays locked. The tables of screens, windows and state
 * pictures are shared between threads under m_lock, which nested calls take again, so it has to be
 * re-entrant.
 */
#include "mediaplay/display/video_display.h"

#include "mediaplay/display/display_check.h"
#include "mediaplay/display/port_texture_unit.h"
#include "mediaplay/display/video_surface.h"
#include "mediaplay/video/video_decoder.h"
#include "platform/win/display.h"
#include "platform/win/layer.h"

#include <algorithm>
#include <cstdlib>

CVideoDisplay::CVideoDisplay(LayoutRule layout, uint32_t background) : m_layout(layout), m_background(background) {}

CVideoDisplay::~CVideoDisplay()
{
    // The screens have to be let go through ReleaseMonitors before this runs;
    // CVideoPlayManager::StopAll does that for its engine.
    if (!m_monitors.empty())
        DISPLAY_CHECK("the monitors were not released");
}

void CVideoDisplay::SetBackground(uint32_t colour)
{
    // A draw under way keeps the colour BeginDraw copied; the new one shows from the next
    // BeginDraw on.
    CAutoLock guard(&m_lock);
    m_background = colour;
}

bool CVideoDisplay::CanCreateSurface(uint32_t fourcc)
{
    // Has to agree with CVideoSurface::Create, which makes a surface for this FOURCC and for zero,
    // the RGB case.
    return fourcc == VIDEO_OUTPUT_YUY2;
}

bool CVideoDisplay::EnumMonitors()
{
    const std::vector<HMONITOR> monitors = plat::win::MonitorHandles();
    for (HMONITOR monitor : monitors)
        AddMonitor(nullptr, monitor);
    // Tells whether the system listed a screen, not whether one was added: a failed AddMonitor
    // does not change the result.
    return !monitors.empty();
}

bool CVideoDisplay::AddMonitor(const GUID *, HMONITOR monitor)
{
    CAutoLock guard(&m_lock);
    // A known screen keeps the rectangle first stored until ReleaseMonitors empties the table.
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
    CAutoLock guard(&m_lock);
    m_monitors.clear();
}

size_t CVideoDisplay::MonitorCount()
{
    CAutoLock guard(&m_lock);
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
    // Written on success only, so a failed call leaves the former size in the record.
    window->width = client.right - client.left;
    window->height = client.bottom - client.top;
    return true;
}

// One slot per thread for all engines together: a thread drawing in one engine is refused by
// BeginDraw of another, and Current compares the engine before it hands the slot out.
thread_local CVideoDisplay::current_draw CVideoDisplay::t_draw;

namespace {

// A back buffer of the engine's own: each row followed by room for the
// scaler's overshoot. Qt's copies (a buffer detached while the UI thread
// paints it) have rows without that room, which tells the two apart.
int PaddedStride(int width)
{
    // Adds the slack, then rounds up to 64 bytes: a width of 100 gives 400 + 64 + 63 = 527, cut
    // down to 512, which leaves 112 spare bytes after the row.
    return (width * 4 + CVideoDisplay::kRowSlackBytes + 63) & ~63;
}

QImage NewBackBuffer(int width, int height)
{
    const int stride = PaddedStride(width);
    // The pixels start uninitialised. QImage calls the cleanup function when the last image
    // sharing them goes, so a buffer replaced in BeginDraw lives on while the UI thread still
    // paints from it.
    auto *bits = static_cast<uchar *>(std::malloc(size_t(stride) * size_t(height)));
    if (!bits)
        return QImage();
    return QImage(bits, width, height, stride, QImage::Format_RGB32, [](void *p) { std::free(p); }, bits);
}

bool OwnBufferOfSize(const QImage &image, int width, int height)
{
    return !image.isNull() && image.width() == width && image.height() == height &&
           image.format() == QImage::Format_RGB32 && image.bytesPerLine() == PaddedStride(width);
}

} // namespace

CVideoDisplay::current_draw *CVideoDisplay::Current()
{
    return t_draw.display == this ? &t_draw : nullptr;
}

bool CVideoDisplay::BeginDraw(const window_record &window, bool clear)
{
    if (!window.hWnd) {
        DISPLAY_CHECK("hWnd != NULL");
        return false;
    }
    if (!IsWindow(window.hWnd)) {
        DISPLAY_CHECK("IsWindow(hWnd)");
        CAutoLock guard(&m_lock);
        // Drops the map's reference only; a thread still drawing into the window holds the record
        // through its t_draw.
        m_windows.erase(window.hWnd);
        return false;
    }
    if (window.width <= 0 || window.height <= 0)
        return false;
    // A second draw would overwrite t_draw and lose the record whose lock the first one holds.
    if (t_draw.display) {
        DISPLAY_CHECK("one draw at a time on a thread");
        return false;
    }
    std::shared_ptr<window_draw> record;
    uint32_t background;
    {
        CAutoLock guard(&m_lock);
        if (!m_monitors.count(MonitorFromWindow(window.hWnd, MONITOR_DEFAULTTONEAREST))) {
            // A screen that came after the last enumeration: look again, so
            // that the next draw finds it.
            EnumMonitors();
            return false;
        }
        std::shared_ptr<window_draw> &slot = m_windows[window.hWnd];
        if (!slot)
            slot = std::make_shared<window_draw>();
        // The shared reference keeps the record alive after m_lock is let go, even if another
        // thread erases the map entry.
        record = slot;
        background = m_background;
    }
    // Taken after m_lock was released: Present takes m_lock while it holds this lock, so waiting
    // here with m_lock held could deadlock, and would stall draws into other windows.
    record->lock.lock();
    QImage &back = record->back;
    // Written over wholly or cleared below: a buffer of another size, or
    // one the UI thread still paints from, is replaced, never copied.
    if (!OwnBufferOfSize(back, window.width, window.height) || !back.isDetached())
        back = NewBackBuffer(window.width, window.height);
    if (back.isNull()) {
        record->lock.unlock();
        return false;
    }
    // From here on Present does the unlocking. With clear false, a buffer just replaced holds
    // arbitrary pixels, so the caller's units must cover the window.
    t_draw = current_draw{this, window.hWnd, record, background};
    if (clear)
        FillBackground(back, back.rect());
    return true;
}

void CVideoDisplay::FillBackground(QImage &back, const QRect &rect) const
{
    // Clipping lets callers pass places that reach beyond the window; a strip of no width or
    // height ends here.
    const QRect r = rect.intersected(back.rect());
    if (r.isEmpty())
        return;
    // Format_RGB32 expects the top byte to be 0xFF, so 0x1E1914 is written as 0xFF1E1914. The
    // colour comes from the draw's own copy, which needs no lock.
    const QRgb colour = QRgb(t_draw.background | 0xFF000000);
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb *>(back.scanLine(y)) + r.left(), r.width(), colour);
}

bool CVideoDisplay::UpdateUnitSurface(port_unit *unit, int nPort)
{
    if (!unit || !unit->surface) {
        DISPLAY_CHECK("unit->surface != NULL");
        return true;
    }
    if (!Current())
        DISPLAY_CHECK("a draw is in progress");
    // UpdateFormat returns true only when the surface was remade. Its source rectangle is then
    // new, and a layout rule such as CVideoPlayManager::FitPicture reads that rectangle, so the
    // layout has to follow it.
    if (unit->picture && unit->surface->UpdateFormat(unit->picture->format.video)) {
        if (unit->resolutionChange)
            unit->resolutionChange(nPort, unit->resolutionUser);
        LayoutUnit(unit);
    }
    return true;
}

bool CVideoDisplay::DrawUnit(port_unit *unit, int nPort)
{
    if (!unit || !unit->surface) {
        DISPLAY_CHECK("unit->surface != NULL");
        return true;
    }
    current_draw *draw = Current();
    if (!draw) {
        DISPLAY_CHECK("a draw is in progress");
        return true;
    }
    QImage &back = draw->record->back;
    const QRect place(unit->x, unit->y, unit->width, unit->height);
    const RECT dest{unit->x + unit->rect.left, unit->y + unit->rect.top, unit->x + unit->rect.right,
                    unit->y + unit->rect.bottom};
    // The scaler may write a few pixels past the picture's right edge: into
    // the row's own room at the buffer's edge, or into the unit's place,
    // filled after it. Into a neighbour's, it scales aside first.
    const bool direct = dest.right >= back.width() || place.right() + 1 >= back.width();
    // In a buffer 800 wide, a unit at x 0 with width 400 ends at 400 and is scaled aside, since
    // overshoot would land in its neighbour; a unit at x 400 with width 400 reaches 800 and is
    // drawn directly.
    const bool drawn = unit->picture && unit->surface->Draw(unit->picture, back, dest, direct);
    if (drawn) {
        const QRect picture(dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top);
        // Four strips around the picture, after it so that they cover its overshoot. QRect's
        // bottom and right are inclusive: in a place of 400 x 300 at 0, 0 with the picture in rows
        // 37 to 262, the top strip has 37 rows, the lower one starts at 263 and has 299 - 262 =
        // 37, and the side strips have no width.
        FillBackground(back, QRect(place.left(), place.top(), place.width(), picture.top() - place.top()));
        FillBackground(back, QRect(place.left(), picture.bottom() + 1, place.width(), place.bottom() - picture.bottom()));
        FillBackground(back, QRect(place.left(), picture.top(), picture.left() - place.left(), picture.height()));
        FillBackground(back, QRect(picture.right() + 1, picture.top(), place.right() - picture.right(), picture.height()));
    } else {
        FillBackground(back, place);
    }
    if (unit->texture)
        unit->texture->Draw(unit->x, unit->y, unit->width, unit->height);
    if (unit->drawFun) {
        HDC dc = plat::win::CreateImageDC(&back);
        if (!dc) {
            mpdisplay::Report(mpdisplay::kSurfaceBaseSource, __LINE__, "MediaPlay GetSurfaceDC失败, hResult = %X\n",
                              0x80004005u);
            return true;
        }
        // Runs with the window's draw lock held and t_draw set, so a BeginDraw from inside the
        // callback is refused. The DC is valid only during the call.
        unit->drawFun(nPort, dc, unit->drawUser);
        DeleteDC(dc);
    }
    return true;
}

bool CVideoDisplay::Present(const window_record &window)
{
    current_draw *draw = Current();
    if (!draw) {
        DISPLAY_CHECK("a draw is in progress");
        return true;
    }
    // A reference of its own: clearing t_draw, and perhaps erasing the map entry, would otherwise
    // free the record while its lock is still held.
    const std::shared_ptr<window_draw> record = draw->record;
    if (draw->window == window.hWnd && !plat::win::PresentPicture(window.hWnd, record->back)) {
        // Destroyed meanwhile.
        CAutoLock guard(&m_lock);
        auto it = m_windows.find(window.hWnd);
        // Another thread's BeginDraw may have erased the entry and made a new record for the same
        // handle; only the record of this draw may go.
        if (it != m_windows.end() && it->second == record)
            m_windows.erase(it);
    }
    t_draw = current_draw{};
    record->lock.unlock(); // the hold of BeginDraw
    return true;
}

void CVideoDisplay::InitUnit(port_unit *unit)
{
    if (!unit)
        return;
    CAutoLock guard(&m_lock);
    // Frees what an earlier InitUnit made, so both pointers must be null or valid on entry; a unit
    // with random contents must be zeroed first.
    FreeUnit(unit);
    unit->surface = new CVideoSurface;
    unit->texture = new CPortTextureUnit(this);
}

void CVideoDisplay::FreeUnit(port_unit *unit)
{
    if (!unit)
        return;
    CAutoLock guard(&m_lock); // not while a draw uses them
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
    // Starts from the whole place each time, as the layout rule expects, so repeated layouts do
    // not shrink the picture further. The rectangle is relative to the place; DrawUnit adds x and
    // y.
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
    CAutoLock guard(&m_lock);
    // Changes the source rectangle only; the unit is not laid out again here.
    unit->surface->SetSourceRect(rect);
    return true;
}

bool CVideoDisplay::SetStatePicture(int32_t id, const char *path)
{
    if (!path) {
        DISPLAY_CHECK("path != NULL");
        return true;
    }
    CAutoLock guard(&m_lock);
    // emplace leaves an existing entry alone, so a second path for an id is reported and dropped,
    // yet the call returns true.
    if (!m_statePictures.emplace(id, path).second)
        DISPLAY_CHECK("the state picture is registered already");
    return true;
}

bool CVideoDisplay::HasStatePicture(int32_t id)
{
    CAutoLock guard(&m_lock);
    if (m_statePictures.count(id))
        return true;
    DISPLAY_CHECK("the state picture is registered");
    return false;
}

bool CVideoDisplay::GetStatePicturePath(int32_t id, std::string *path)
{
    CAutoLock guard(&m_lock);
    auto it = m_statePictures.find(id);
    // A null path pointer fails like an unknown id.
    if (it == m_statePictures.end() || !path) {
        DISPLAY_CHECK("the state picture is registered");
        return false;
    }
    *path = it->second;
    return true;
}

QImage *CVideoDisplay::GetBackBuffer()
{
    current_draw *draw = Current();
    if (!draw) {
        DISPLAY_CHECK("a draw is in progress");
        return nullptr;
    }
    return &draw->record->back;
}
