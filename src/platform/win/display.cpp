/*
 * Carries pictures and repaint requests from other threads to the UI thread, and keeps snapshots
 * of windows and monitors that other threads can read. PresentPicture swaps a picture into the
 * window's share and QueueWindowUpdate records the handle; one posted event then makes the pump
 * apply the recorded handles, and PaintPicture draws the newest picture. In the other direction,
 * RefreshShare and RefreshMonitors copy widget and screen state into records under locks.
 * EnsureDisplayPump must have run first, as requests queued before it are dropped.
 */
#include "platform/win/display.h"

#include "platform/last_error.h"
#include "platform/sync.h"
#include "platform/win/layer.h"
#include "platform/win/window_share.h"
#include "platform/win/window_widget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace plat::win {

namespace {

// --- Monitors ---------------------------------------------------------------

struct Monitor {
    // Comes from MonitorHandle, so a screen keeps its value when the list is rebuilt.
    uintptr_t handle;
    QRect geometry;
    // The geometry without what the desktop reserves, such as a task bar; answered as rcWork.
    QRect available;
    bool primary;
};

plat::Mutex g_monitorLock;
std::vector<Monitor> &Monitors() // guarded by g_monitorLock
{
    static auto *monitors = new std::vector<Monitor>;
    return *monitors;
}

// A handle per screen, kept while the process runs (UI thread).
uintptr_t MonitorHandle(QScreen *screen)
{
    static auto *handles = new std::map<QScreen *, uintptr_t>;
    auto it = handles->find(screen);
    if (it == handles->end())
        it = handles->emplace(screen, NewHandleValue()).first;
    return it->second;
}

// Picks the monitor sharing the largest area with r. A rectangle 100 wide and 50 high with 30
// columns on one screen and 70 on the next compares 1500 with 3500 and takes the second. On a tie
// the earlier monitor stays, and an empty rectangle overlaps none.
uintptr_t MonitorOfRect(const QRect &r, DWORD flags)
{
    plat::MutexLock guard(g_monitorLock);
    const Monitor *best = nullptr;
    long bestArea = 0;
    for (const Monitor &m : Monitors()) {
        const QRect common = m.geometry.intersected(r);
        const long area = long(common.width()) * common.height();
        if (area > bestArea) {
            best = &m;
            bestArea = area;
        }
    }
    if (best)
        return best->handle;
    if (flags == MONITOR_DEFAULTTONULL)
        return 0;
    // The primary monitor comes first, then the first of the list, and 0 if no screen has been
    // read yet.
    for (const Monitor &m : Monitors()) {
        if (m.primary)
            return m.handle;
    }
    return Monitors().empty() ? 0 : Monitors().front().handle;
}

// --- Requests from other threads ------------------------------------------------

plat::Mutex g_requestLock;
// A set, so repeated requests for one window before the pump runs count once.
std::set<uintptr_t> &Requested() // guarded by g_requestLock
{
    static auto *requested = new std::set<uintptr_t>;
    return *requested;
}
// True from posting the event until the pump takes the set, so at most one event is on its way.
bool g_requestPosted = false; // guarded by g_requestLock

QEvent::Type RequestEventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// The window may have gone since the request was made; the request is then dropped silently.
void ApplyRequest(HWND hwnd)
{
    WindowPtr w = LookupWindow(hwnd);
    if (!w || !w->widget || w->destroying)
        return;
    QRegion invalid;
    bool erase = false;
    {
        // Region and flag are taken together and left empty, so an invalidation arriving after
        // this waits for the next request.
        plat::MutexLock guard(w->share->lock);
        invalid.swap(w->share->invalid);
        erase = w->share->eraseWanted;
        w->share->eraseWanted = false;
    }
    if (!invalid.isEmpty()) {
        // Cut to the present client size, since the window may have shrunk after the area was
        // invalidated.
        w->updateRegion += invalid.intersected(QRect(QPoint(0, 0), w->widget->size()));
        if (erase)
            w->eraseNeeded = true;
    }
    // Needed even when nothing was invalid: a new or withdrawn picture arrives without a region.
    w->widget->update();
}

class DisplayPump : public QObject {
protected:
    bool event(QEvent *e) override
    {
        // Requests are posted under this lock; taking it before the event is
        // read lets the race detector see the hand-over Qt makes unseen.
        { plat::MutexLock ordered(g_requestLock); }
        if (e->type() != RequestEventType())
            return QObject::event(e);
        std::set<uintptr_t> requested;
        {
            // Emptying the set and clearing the flag share one lock. Otherwise a handle could be
            // added while the flag still stood, and would wait with no event coming for it.
            plat::MutexLock guard(g_requestLock);
            requested.swap(Requested());
            g_requestPosted = false;
        }
        for (uintptr_t h : requested)
            ApplyRequest(HandleFromValue<HWND>(h));
        return true;
    }
};

std::atomic<DisplayPump *> g_displayPump{nullptr};

// Climbs from the window to its top-level ancestor; one hidden window on the way, or a parent that
// cannot be found, makes the answer false.
bool VisibleChain(WindowPtr w)
{
    for (; w; w = (w->style & WS_CHILD) ? LookupWindow(w->parent) : nullptr) {
        if (!(w->style & WS_VISIBLE))
            return false;
        if (!(w->style & WS_CHILD))
            return true;
    }
    return false;
}

QRect OuterRect(const WindowPtr &w)
{
    // A top-level window counts its frame and title bar, a child just its client area.
    if (w->widget->isWindow())
        return w->widget->frameGeometry();
    return QRect(ClientOrigin(w), w->widget->size());
}

std::shared_ptr<WindowShare> LiveShare(HWND hwnd)
{
    std::shared_ptr<WindowShare> share = ShareOf(hwnd);
    if (!share)
        plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return share;
}

} // namespace

std::shared_ptr<WindowShare> ShareOf(HWND hwnd)
{
    WindowPtr w = LookupWindow(hwnd);
    return w ? w->share : nullptr;
}

void RefreshMonitors()
{
    std::vector<Monitor> fresh;
    QScreen *primary = QGuiApplication::primaryScreen();
    for (QScreen *s : QGuiApplication::screens())
        fresh.push_back(Monitor{MonitorHandle(s), s->geometry(), s->availableGeometry(), s == primary});
    // The list is built before the lock is taken, and the old one is freed after it is released,
    // because fresh is declared before the guard.
    plat::MutexLock guard(g_monitorLock);
    Monitors().swap(fresh);
}

void RefreshShare(const WindowPtr &w)
{
    if (!w->widget)
        return;
    if (!(w->style & WS_CHILD))
        RefreshMonitors(); // screens come and go; a top-level move looks again
    const QRect outer = OuterRect(w);
    // Looked up before the share's lock is taken, so the monitor lock is never acquired inside it.
    const uintptr_t monitor = MonitorOfRect(outer, MONITOR_DEFAULTTONEAREST);
    {
        plat::MutexLock guard(w->share->lock);
        w->share->clientSize = w->widget->size();
        w->share->windowRect = outer;
        w->share->clientOrigin = ClientOrigin(w);
        w->share->visible = VisibleChain(w);
        w->share->monitor = monitor;
    }
    // A parent that moves, shows or hides changes the place and visibility of its children too, so
    // their snapshots follow.
    for (HWND c : w->children) {
        if (WindowPtr child = LookupWindow(c))
            RefreshShare(child);
    }
}

void CloseShare(const WindowPtr &w)
{
    QImage dropped; // freed outside the lock
    plat::MutexLock guard(w->share->lock);
    // Set under the lock that PresentPicture holds while checking it, so no picture can enter the
    // share afterwards.
    w->share->gone = true;
    w->share->visible = false;
    dropped.swap(w->share->picture);
}

// Call it on the UI thread: a QObject gets its posted events on the thread that created it, and
// that is where requests must be applied.
void EnsureDisplayPump()
{
    if (!g_displayPump.load())
        g_displayPump = new DisplayPump;
}

void QueueWindowUpdate(HWND hwnd)
{
    plat::MutexLock guard(g_requestLock);
    DisplayPump *pump = g_displayPump.load();
    if (!pump)
        return;
    // Three calls for two windows before the pump runs leave two handles and one event.
    Requested().insert(ValueOfHandle(hwnd));
    if (!g_requestPosted) {
        g_requestPosted = true;
        QCoreApplication::postEvent(pump, new QEvent(RequestEventType()));
    }
}

void PaintPicture(const WindowPtr &w, QPainter &painter, const QRegion &region)
{
    QImage picture;
    {
        plat::MutexLock guard(w->share->lock);
        // The reference keeps the pixels alive while they are drawn without the lock, even if a
        // newer picture is swapped in meanwhile.
        picture = w->share->picture; // shared, not copied
    }
    if (picture.isNull() || !w->widget || picture.size() != w->widget->size())
        return;
    for (const QRect &r : region)
        painter.drawImage(r, picture, r);
}

bool PresentPicture(HWND hwnd, QImage &picture)
{
    if (picture.isNull()) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return false;
    }
    std::shared_ptr<WindowShare> share = LiveShare(hwnd);
    if (!share)
        return false;
    {
        plat::MutexLock guard(share->lock);
        // Checked again under the lock, because the window can be destroyed after LiveShare found
        // it.
        if (share->gone) {
            plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        // The caller gets the previous picture back. If PaintPicture still refers to it, QImage
        // detaches on the caller's next write, so the painting in progress is not disturbed.
        share->picture.swap(picture);
    }
    QueueWindowUpdate(hwnd);
    return true;
}

bool WithdrawPicture(HWND hwnd)
{
    std::shared_ptr<WindowShare> share = LiveShare(hwnd);
    if (!share)
        return false;
    QImage dropped;
    {
        plat::MutexLock guard(share->lock);
        if (share->gone) {
            plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        dropped.swap(share->picture);
    }
    QueueWindowUpdate(hwnd);
    return true;
}

std::vector<HMONITOR> MonitorHandles()
{
    if (IsUiThread())
        RefreshMonitors(); // before any window, the screens were never read
    std::vector<HMONITOR> handles;
    plat::MutexLock guard(g_monitorLock);
    for (const Monitor &m : Monitors())
        handles.push_back(HandleFromValue<HMONITOR>(m.handle));
    return handles;
}

} // namespace plat::win

using namespace plat::win;

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags)
{
    // Other threads answer from the list as the UI thread last read it.
    if (IsUiThread())
        RefreshMonitors();
    if (!hwnd)
        return flags == MONITOR_DEFAULTTONULL ? nullptr : HandleFromValue<HMONITOR>(MonitorOfRect(QRect(), flags));
    std::shared_ptr<WindowShare> share = LiveShare(hwnd);
    if (!share)
        return nullptr;
    QRect rect;
    {
        plat::MutexLock guard(share->lock);
        rect = share->windowRect;
    }
    return HandleFromValue<HMONITOR>(MonitorOfRect(rect, flags));
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO *info)
{
    // A larger cbSize is accepted, but only the fields of MONITORINFO are filled.
    if (!info || info->cbSize < sizeof(MONITORINFO)) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return FALSE;
    }
    plat::MutexLock guard(g_monitorLock);
    for (const Monitor &m : Monitors()) {
        if (m.handle != ValueOfHandle(monitor))
            continue;
        const QRect &g = m.geometry;
        const QRect &a = m.available;
        info->rcMonitor = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        info->rcWork = RECT{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
        info->dwFlags = m.primary ? DWORD(MONITORINFOF_PRIMARY) : DWORD(0);
        return TRUE;
    }
    // Reached also for a screen that was removed, as its handle is no longer in the list.
    plat::SetLastError(plat::kErrorInvalidHandle);
    return FALSE;
}
