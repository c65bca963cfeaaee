/*
 * Maps each port to the display that shows it and decides who owns that display. Play makes a
 * display for one port, which RemoveDisplay or StopAll deletes; PlayEx puts a port into the shared
 * display made by RegisterDisplayWnd, which lives until ReleaseDisplayWnd. Both kinds sit in
 * m_ports as plain pointers, and IsShared tells them apart. Removal takes the display out of the
 * maps under m_lock and does the waiting and deleting after the lock is released, so that a
 * drawing thread calling back into the manager cannot deadlock.
 */
#include "mediaplay/display/video_play_manager.h"

#include "mediaplay/display/display_check.h"
#include "mediaplay/display/video_surface.h"

#include "platform/system.h"

#include <vector>

CVideoPlayManager::CVideoPlayManager()
    : m_display(&CVideoPlayManager::FitPicture, kBackground),
      m_drawPool(CDrawPool::ThreadsFor(plat::ProcessorCount()))
{
}

CVideoPlayManager::~CVideoPlayManager()
{
    // StopAll first: it takes the ports out of the shared windows, so that ReleaseDisplayWnd finds
    // no users left.
    StopAll();
    std::vector<HWND> windows;
    {
        // The handles are copied because ReleaseDisplayWnd erases entries from m_windows and has
        // to join its thread without the lock.
        CAutoLock lock(&m_lock);
        for (const auto &entry : m_windows)
            windows.push_back(entry.first);
    }
    for (HWND wnd : windows)
        ReleaseDisplayWnd(wnd);
}

CVideoPlayManager &CVideoPlayManager::Instance()
{
    static auto *manager = new CVideoPlayManager;
    return *manager;
}

void CVideoPlayManager::FitPicture(port_unit *unit)
{
    if (!unit) {
        DISPLAY_CHECK("pUnit != NULL");
        return;
    }
    if (unit->rect.left != 0 || unit->rect.top != 0)
        DISPLAY_CHECK("the picture rectangle starts at 0, 0");
    // Widened so that the products below, side times size, cannot overflow: two 32-bit values
    // always fit in 64 bits.
    int64_t a = unit->aspectWidth, b = unit->aspectHeight;
    if (a == 0 && b == 0)
        return; // fill the place
    if (a == 1 && b == 1) {
        if (!unit->surface)
            return;
        // The shown part, not the whole picture, so a zoomed region keeps its own proportions.
        // Before the first picture it is empty, and the picture fills the place.
        const RECT &shown = unit->surface->SourceRect();
        a = shown.right - shown.left;
        b = shown.bottom - shown.top;
        if (a <= 0 || b <= 0)
            return;
    } else if (a <= 0 || b <= 0) {
        // An aspect with a zero or negative side has no proportions: fill.
        DISPLAY_CHECK("the aspect has two sides");
        return;
    }
    const int64_t width = unit->rect.right, height = unit->rect.bottom;
    if (width <= 0 || height <= 0)
        return;
    // 64 bits: sides and sizes come from callers.
    const int64_t d = a * height / b;
    // d is the width the picture would have at full height. 4 : 3 in 1920 x 1080 gives d = 1440,
    // so m = 240 and the picture spans 240 to 1680.
    if (d < width) {
        const LONG m = LONG((width - d) / 2);
        unit->rect = RECT{m, 0, LONG(width) - m, LONG(height)};
    } else if (d > width) {
        // Here the full width sets the height. 16 : 9 in 400 x 300 gives d = 533, so m = (300 -
        // 225) / 2 = 37 and rows 37 to 262 are used: equal bars, with the odd row left to the
        // picture.
        const LONG m = LONG((height - b * width / a) / 2);
        unit->rect = RECT{0, m, LONG(width), LONG(height) - m};
    }
}

bool CVideoPlayManager::InputPicture(int nPort, _decoded_picture *picture)
{
    return WithDisplay(nPort, [&](CPortDisplay &d) { return d.InputPicture(nPort, picture); });
}

_decoded_picture *CVideoPlayManager::GetPortPicture(int nPort)
{
    CAutoLock lock(&m_lock);
    auto it = m_ports.find(nPort);
    if (it == m_ports.end()) {
        DISPLAY_CHECK("the port has a display");
        return nullptr;
    }
    // Fetched and referenced under one hold of the lock, so RemoveDisplay or InputPicture cannot
    // release the picture in between.
    _decoded_picture *picture = it->second->GetPicture(nPort);
    if (picture)
        AddRefPicture(picture);
    return picture;
}

bool CVideoPlayManager::IsShared(CPortDisplay *display)
{
    // The pointer is compared as well as the handle, because Play does not refuse a registered
    // window: a single-window display may stand on the same handle.
    auto it = m_windows.find(display->Window());
    return it != m_windows.end() && it->second.display == display;
}

bool CVideoPlayManager::RemoveDisplay(int nPort)
{
    CPortDisplay *gone = nullptr;
    {
        CAutoLock lock(&m_lock);
        auto it = m_ports.find(nPort);
        if (it == m_ports.end())
            return false;
        CPortDisplay *display = it->second;
        if (IsShared(display)) {
            display->Stop(nPort); // queued for its render thread
            // IsShared has just found this entry, so the index cannot create a new one. It undoes
            // the count PlayEx added.
            --m_windows[display->Window()].users;
        } else {
            gone = display;
        }
        // Once out of the map, the display cannot be found by another call, which is what allows
        // deleting it without the lock.
        m_ports.erase(it);
    }
    // A drawing thread may still draw it (a DrawFun may call the display
    // exports): waited for with no lock of the manager held.
    if (gone) {
        gone->Stop(nPort);
        delete gone;
    }
    return true;
}

bool CVideoPlayManager::SetDisplayRegion(int nPort, unsigned index, const RECT *rect, HWND renderWnd, BOOL enable)
{
    CAutoLock lock(&m_lock);
    auto it = m_ports.find(nPort);
    if (it == m_ports.end()) {
        DISPLAY_CHECK("the port has a display");
        return false;
    }
    return it->second->SetDisplayRegion(nPort, index, rect, renderWnd, enable);
}

bool CVideoPlayManager::Play(int nPort, HWND wnd)
{
    CAutoLock lock(&m_lock);
    // A port has one display at a time; it must be removed before it can play elsewhere.
    if (!wnd || m_ports.count(nPort))
        return false;
    auto *display = new CSingleWndPortDisplay(&m_display, wnd, &m_drawPool);
    m_ports[nPort] = display;
    display->Create(nPort);
    return true;
}

CShareWndPortDisplay *CVideoPlayManager::MakeSharedDisplay(HWND wnd)
{
    return new CShareWndPortDisplay(&m_display, wnd);
}

bool CVideoPlayManager::RegisterDisplayWnd(HWND wnd)
{
    CShareWndPortDisplay *display = nullptr;
    {
        CAutoLock lock(&m_lock);
        if (!wnd || m_windows.count(wnd))
            return false;
        display = MakeSharedDisplay(wnd);
        // Entered before Start, so a second registration of the window is refused meanwhile. The
        // entry stays whatever Start returns, and ReleaseDisplayWnd frees it.
        m_windows[wnd] = SharedWindow{0, display};
    }
    return display->Start(wnd);
}

bool CVideoPlayManager::ReleaseDisplayWnd(HWND wnd)
{
    CShareWndPortDisplay *display = nullptr;
    {
        CAutoLock lock(&m_lock);
        auto it = m_windows.find(wnd);
        if (it == m_windows.end())
            return false;
        if (it->second.users > 0)
            DISPLAY_CHECK("no port uses the window");
        display = it->second.display;
        m_windows.erase(it);
        // Ports still in it lose their display rather than keep a freed one.
        for (auto p = m_ports.begin(); p != m_ports.end();) {
            if (p->second == display) {
                display->Stop(p->first);
                // erase returns the next entry; stepping on from the erased one would be invalid.
                p = m_ports.erase(p);
            } else {
                ++p;
            }
        }
    }
    display->Release(); // joins the render thread: not under the lock
    delete display;
    return true;
}

bool CVideoPlayManager::PlayEx(int nPort, HWND wnd, int cell)
{
    CAutoLock lock(&m_lock);
    auto it = m_windows.find(wnd);
    if (!wnd || m_ports.count(nPort) || it == m_windows.end())
        return false;
    // Counted once per port; RemoveDisplay and StopAll count it down again.
    ++it->second.users;
    m_ports[nPort] = it->second.display;
    it->second.display->AddPort(nPort, cell);
    it->second.display->Refresh();
    return true;
}

CShareWndPortDisplay *CVideoPlayManager::SharedDisplay(HWND wnd)
{
    CAutoLock lock(&m_lock);
    auto it = m_windows.find(wnd);
    // The manager keeps ownership: the pointer is valid until ReleaseDisplayWnd deletes the
    // display.
    return it == m_windows.end() ? nullptr : it->second.display;
}

int CVideoPlayManager::SharedUsers(HWND wnd)
{
    CAutoLock lock(&m_lock);
    auto it = m_windows.find(wnd);
    // Zero stands both for an unregistered window and for one without ports.
    return it == m_windows.end() ? 0 : it->second.users;
}

bool CVideoPlayManager::HasDisplay(int nPort)
{
    CAutoLock lock(&m_lock);
    return m_ports.count(nPort) != 0;
}

void CVideoPlayManager::StopAll()
{
    std::map<int, CPortDisplay *> single;
    {
        CAutoLock lock(&m_lock);
        for (auto &[port, display] : m_ports) {
            if (IsShared(display)) {
                display->Stop(port);
                --m_windows[display->Window()].users;
            } else {
                // Set aside here and stopped below, since waiting for a drawing thread under
                // m_lock could deadlock with a DrawFun that calls the manager. Shared displays
                // stay registered and only lose their ports.
                single[port] = display;
            }
        }
        m_ports.clear();
    }
    for (auto &[port, display] : single) {
        display->Stop(port);
        delete display;
    }
    // The pool stops after the displays that queue work to it are gone, and the screens go last,
    // which the engine's destructor checks.
    m_drawPool.Stop();
    m_display.ReleaseMonitors();
}
