/*
 * Shows one port's pictures in one window. InputPicture puts a picture in a short queue and
 * schedules the display; DrawNext, on a pool thread or directly without a pool, moves the oldest
 * picture into the unit and redraws. Settings and overlays change the same unit under the
 * display's lock, and most of them redraw at once. The queue and the latest picture have a lock of
 * their own; where both locks are held, the display's lock is taken first. Stop must cancel the
 * pool's work before it releases anything.
 */
#include "mediaplay/display/port_display.h"

#include "mediaplay/display/display_check.h"
#include "mediaplay/display/video_surface.h"
#include "platform/sync.h"

#include <string>

CSingleWndPortDisplay::~CSingleWndPortDisplay()
{
    // Takes this display out of the pool before its members go, so no drawing thread is left with
    // a dangling client.
    Stop(-1); // the port is not looked at
}

void CSingleWndPortDisplay::Create(int nPort)
{
    CAutoLock lock(&m_lock);
    m_port = nPort;
    if (!m_display->GetWindowSize(&m_window))
        m_window.width = m_window.height = 0;
    m_display->InitUnit(&m_unit);
    m_display->SetUnitRect(&m_unit, 0, 0, m_window.width, m_window.height);
    Redraw();
}

// The unit's place is the whole window, and DrawUnit fills it around the
// picture: the buffer needs no clearing first.
template <class Change>
bool CSingleWndPortDisplay::Draw(Change change)
{
    // Nothing after this test runs for a window of no size or a failed begin: change is not
    // called, and the caller gets false.
    if (m_window.width <= 0 || m_window.height <= 0 || !m_display->BeginDraw(m_window, false))
        return false;
    // The change comes before the unit is drawn, so this same draw already shows it. Its answer is
    // returned, which lets a caller tell a refused overlay from an accepted one.
    const bool changed = change();
    // A picture kept while the window had no size takes its format here.
    m_display->UpdateUnitSurface(&m_unit, m_port);
    m_display->DrawUnit(&m_unit, m_port);
    m_display->Present(m_window);
    return changed;
}

bool CSingleWndPortDisplay::Redraw()
{
    // With a change that always answers true, the result says whether the draw took place.
    return Draw([] { return true; });
}

template <class Change>
bool CSingleWndPortDisplay::ChangeOverlay(Change change)
{
    if (m_window.width <= 0 || m_window.height <= 0) {
        // The answer is false although the change is kept, so false here does not mean that the
        // overlay was refused.
        change(); // shown at the next draw
        return false;
    }
    return Draw(change);
}

void CSingleWndPortDisplay::CheckPort(int nPort)
{
    // A wrong port is only reported; the calling operation goes on with this display's own unit.
    if (nPort != m_port)
        DISPLAY_CHECK("nPort == m_nPort");
}

void CSingleWndPortDisplay::DropQueued()
{
    std::deque<_decoded_picture *> queued;
    _decoded_picture *latest = nullptr;
    {
        // The pictures are moved out under the lock and released after it, so a delivering thread
        // is not held up by the releases.
        plat::MutexLock guard(m_queueLock);
        queued.swap(m_queued);
        std::swap(latest, m_latest);
    }
    for (_decoded_picture *p : queued)
        ReleasePicture(p);
    ReleasePicture(latest);
}

bool CSingleWndPortDisplay::Stop(int)
{
    // No drawing thread draws it once this returns.
    if (m_pool)
        m_pool->Cancel(this);
    DropQueued();
    CAutoLock lock(&m_lock);
    if (m_unit.picture)
        ReleasePicture(m_unit.picture);
    // Cleared so that the destructor's Stop, after an earlier one, does not release the picture
    // twice.
    m_unit.picture = nullptr;
    m_display->FreeUnit(&m_unit);
    return true;
}

bool CSingleWndPortDisplay::InputPicture(int, _decoded_picture *picture)
{
    if (!picture)
        return false;
    _decoded_picture *dropped = nullptr, *replaced = nullptr;
    {
        plat::MutexLock guard(m_queueLock);
        // Two references, one for the queue and one for m_latest, as each is given up at its own
        // time: the queue's passes to the unit or is dropped, the other ends when a newer picture
        // arrives.
        AddRefPicture(picture);
        AddRefPicture(picture);
        replaced = m_latest;
        m_latest = picture;
        m_queued.push_back(picture);
        // With pictures 1, 2 and 3 waiting, picture 4 pushes out 1 and leaves 2, 3, 4. The newest
        // is always kept, so the window catches up instead of falling further behind.
        if (m_queued.size() > kMaxQueued) {
            dropped = m_queued.front();
            m_queued.pop_front();
            ++m_dropped;
        }
    }
    ReleasePicture(replaced);
    ReleasePicture(dropped);
    if (m_pool)
        m_pool->Schedule(this);
    else
        DrawNext();
    return true;
}

bool CSingleWndPortDisplay::DrawNext()
{
    // Taken before the picture leaves the queue and held through the draw, so pictures are drawn
    // in the order they were taken.
    CAutoLock lock(&m_lock);
    _decoded_picture *next = nullptr;
    bool more = false;
    {
        plat::MutexLock guard(m_queueLock);
        if (m_queued.empty())
            return false;
        next = m_queued.front();
        m_queued.pop_front();
        // A picture that arrives after this is not counted, but its Schedule finds the client
        // being drawn and marks it for another turn, so it is not left waiting.
        more = !m_queued.empty();
    }
    // The unit keeps it (the queue's reference), drawn or not: a window of
    // no size shows it once it has one.
    if (m_unit.picture)
        ReleasePicture(m_unit.picture);
    // The reference moves from the queue to the unit, so none is added here; the one released
    // above belonged to the picture drawn before.
    m_unit.picture = next;
    Redraw();
    return more;
}

size_t CSingleWndPortDisplay::QueuedForTest()
{
    plat::MutexLock guard(m_queueLock);
    return m_queued.size();
}

size_t CSingleWndPortDisplay::DroppedForTest()
{
    plat::MutexLock guard(m_queueLock);
    return m_dropped;
}

bool CSingleWndPortDisplay::RefreshPlay(int)
{
    CAutoLock lock(&m_lock);
    return Redraw();
}

_decoded_picture *CSingleWndPortDisplay::GetPicture(int nPort)
{
    {
        // Checking the port takes the display's lock, so this call can wait for a running draw.
        // That lock is let go before the queue lock is taken.
        CAutoLock lock(&m_lock);
        CheckPort(nPort);
    }
    // The last picture handed over: shown now or about to be.
    plat::MutexLock guard(m_queueLock);
    return m_latest;
}

bool CSingleWndPortDisplay::SetDrawFun(int nPort, DrawFun fn, void *user)
{
    CAutoLock lock(&m_lock);
    CheckPort(nPort);
    // Function and user pointer change together under the lock held during draws, so a draw does
    // not see the new one with the old other.
    m_unit.drawFun = fn;
    m_unit.drawUser = user;
    return true;
}

bool CSingleWndPortDisplay::SetDisplayRegion(int, unsigned, const RECT *rect, HWND, BOOL enable)
{
    CAutoLock lock(&m_lock);
    if (!m_unit.surface)
        DISPLAY_CHECK("m_Unit.pVideoSurface != NULL");
    // Stays null when zoom is switched off or no rect is given, which asks for the whole picture.
    const RECT *shown = nullptr;
    if (enable && rect) {
        if (rect->right == rect->left || rect->bottom == rect->top)
            DISPLAY_CHECK("the display region has a size");
        shown = rect;
    }
    const bool result = m_display->SetUnitSourceRect(shown, &m_unit);
    // The layout is worked out again before the redraw, and both happen whatever SetUnitSourceRect
    // answered; its answer is what the caller gets.
    m_display->LayoutUnit(&m_unit);
    Redraw();
    return result;
}

bool CSingleWndPortDisplay::SetResolutionChangeCBFun(int nPort, ResolutionChangeCBFun fn, void *user)
{
    CAutoLock lock(&m_lock);
    CheckPort(nPort);
    m_unit.resolutionChange = fn;
    m_unit.resolutionUser = user;
    return true;
}

bool CSingleWndPortDisplay::SetAspectRatio(int, int w, int h)
{
    CAutoLock lock(&m_lock);
    m_unit.aspectWidth = w;
    m_unit.aspectHeight = h;
    m_display->LayoutUnit(&m_unit);
    Redraw();
    return true;
}

bool CSingleWndPortDisplay::SetDisplayRect(int nPort, int, int, int width, int height)
{
    CAutoLock lock(&m_lock);
    // Resize takes the same lock again on this thread, which works because a critical section can
    // be entered repeatedly by its owner. The position is ignored, as the unit starts at the
    // window's corner.
    return Resize(nPort, width, height);
}

bool CSingleWndPortDisplay::Resize(int, int width, int height)
{
    CAutoLock lock(&m_lock);
    m_window.width = width;
    m_window.height = height;
    // Only the size is stored and the unit placed; nothing is drawn until the next picture or
    // redraw.
    m_display->SetUnitRect(&m_unit, 0, 0, width, height);
    return true;
}

bool CSingleWndPortDisplay::GetPictureSize(int, int *width, int *height)
{
    CAutoLock lock(&m_lock);
    if (!m_unit.surface) {
        DISPLAY_CHECK("m_Unit.pVideoSurface != NULL");
        return false;
    }
    // Either pointer may be null when the caller wants only one of the two sizes.
    if (width)
        *width = m_unit.surface->Format().width;
    if (height)
        *height = m_unit.surface->Format().height;
    return true;
}

bool CSingleWndPortDisplay::ShowStatePicture(int, int id)
{
    CAutoLock lock(&m_lock);
    std::string path;
    if (!m_display->HasStatePicture(id) || !m_display->GetStatePicturePath(id, &path) || !m_unit.texture)
        return false;
    CPortTextureUnit *texture = m_unit.texture;
    // The slot is the id without its low 8 bits: 0x0201 and 0x0203 both go to slot 2. Draw is used
    // directly, so on a window of no size the picture is not set at all.
    return Draw([&] { return texture->SetStatePicture(id >> 8, path.c_str()); });
}

bool CSingleWndPortDisplay::HideStatePicture(int, int id)
{
    CAutoLock lock(&m_lock);
    if (!m_display->HasStatePicture(id) || !m_unit.texture)
        return false;
    CPortTextureUnit *texture = m_unit.texture;
    // Removed only inside a draw as well: on a window of no size the picture stays and the answer
    // is false.
    return Draw([&] {
        texture->RemoveStatePicture(id >> 8);
        return true;
    });
}

bool CSingleWndPortDisplay::ShowBottomRightText(int, const char *text)
{
    CAutoLock lock(&m_lock);
    if (!m_unit.texture)
        return false;
    CPortTextureUnit *texture = m_unit.texture;
    return Draw([&] { return texture->SetBottomRightText(text); });
}

bool CSingleWndPortDisplay::ShowPicture(int, const char *path)
{
    CAutoLock lock(&m_lock);
    if (!m_unit.texture)
        return false;
    CPortTextureUnit *texture = m_unit.texture;
    // Unlike the state pictures, this one is also taken by a window of no size, ready for its
    // first draw.
    return ChangeOverlay([&] { return texture->SetPicture(path); });
}

bool CSingleWndPortDisplay::ShowTopLeftText(int, const void *text, bool wide)
{
    CAutoLock lock(&m_lock);
    if (!m_unit.texture)
        return false;
    CPortTextureUnit *texture = m_unit.texture;
    return ChangeOverlay([&] { return texture->SetTopLeftText(text, wide); });
}

bool CSingleWndPortDisplay::ShowBottomLeftText(int, const void *text, bool wide)
{
    CAutoLock lock(&m_lock);
    if (!m_unit.texture)
        return false;
    CPortTextureUnit *texture = m_unit.texture;
    return ChangeOverlay([&] { return texture->SetBottomLeftText(text, wide); });
}

bool CSingleWndPortDisplay::ShowMotionRect(int nPort, int columns, int rows, const uint32_t *bits)
{
    CAutoLock lock(&m_lock);
    CheckPort(nPort);
    if (!m_unit.texture)
        return false;
    // Only stored here, with no redraw: the grid can show from the next draw on.
    m_unit.texture->SetMotionGrid(columns, rows, bits);
    return true;
}

bool CSingleWndPortDisplay::ShowROIRect(int nPort, const roi_rect_record *record)
{
    CAutoLock lock(&m_lock);
    CheckPort(nPort);
    if (!m_unit.texture)
        return false;
    m_unit.texture->SetRegionRects(record);
    return true;
}

bool CSingleWndPortDisplay::GetPlayFrameTime(int nPort, int64_t *time)
{
    {
        CAutoLock lock(&m_lock);
        CheckPort(nPort);
    }
    plat::MutexLock guard(m_queueLock);
    // There is no picture before the first one or after Stop. The time is that of the last picture
    // handed over, which may still be queued and so ahead of what the window shows.
    if (!m_latest || !time)
        return false;
    *time = int64_t(m_latest->reportedTime);
    return true;
}

bool CSingleWndPortDisplay::ShowOSDInfoByCoord(int nPort, int, int, int, int)
{
    CAutoLock lock(&m_lock);
    CheckPort(nPort);
    return Redraw();
}

bool CSingleWndPortDisplay::ShowMiddleText(int nPort, const char *)
{
    CAutoLock lock(&m_lock);
    CheckPort(nPort);
    return Redraw();
}
