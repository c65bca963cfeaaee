// TrackMouseEvent: WM_MOUSEHOVER once the pointer has rested, WM_MOUSELEAVE
// when it leaves the client area, both posted to the tracked window.
#include "platform/last_error.h"
#include "platform/win/control_support.h"
#include "platform/win/hover_clock.h"
#include "platform/win/layer.h"
#include "platform/win/window_widget.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>
#include <map>
#include <memory>

namespace plat::win {

namespace {

constexpr DWORD kDefaultHoverMs = 400;
// The pointer rests while it stays this close to where the rest began: the
// rectangle of 4 x 4 pixels around it.
constexpr int kRestHalfWidth = 2;
constexpr int kRestHalfHeight = 2;

struct Tracking {
    bool hover = false;
    bool leave = false;
    DWORD hoverMs = kDefaultHoverMs;
    POINT anchor{0, 0}; // screen coordinates
    int timer = 0;
    std::unique_ptr<EventTap> tap;
};

std::map<HWND, Tracking> &Tracked()
{
    static auto *tracked = new std::map<HWND, Tracking>;
    return *tracked;
}

void End(HWND hwnd)
{
    auto it = Tracked().find(hwnd);
    if (it == Tracked().end())
        return;
    StopRestTimer(it->second.timer);
    // The tap may be the caller: let Qt delete it once the event is done.
    if (EventTap *tap = it->second.tap.release())
        tap->deleteLater();
    Tracked().erase(it);
}

LPARAM ClientPoint(HWND hwnd, POINT screen)
{
    ScreenToClient(hwnd, &screen);
    return MAKELPARAM(WORD(int16_t(screen.x)), WORD(int16_t(screen.y)));
}

void Hovered(HWND hwnd)
{
    auto it = Tracked().find(hwnd);
    if (it == Tracked().end())
        return;
    if (!IsWindow(hwnd)) {
        End(hwnd);
        return;
    }
    it->second.timer = 0;
    it->second.hover = false;
    const LPARAM at = ClientPoint(hwnd, it->second.anchor);
    if (!it->second.leave)
        End(hwnd);
    PostMessageA(hwnd, WM_MOUSEHOVER, 0, at);
}

void StartRest(HWND hwnd, Tracking &t, POINT at)
{
    StopRestTimer(t.timer);
    t.anchor = at;
    t.timer = StartRestTimer(t.hoverMs, [hwnd] { Hovered(hwnd); });
}

// A pointer that left rests elsewhere: hover tracking ends as well, told
// only where leaving is tracked.
void Left(HWND hwnd)
{
    auto it = Tracked().find(hwnd);
    if (it == Tracked().end())
        return;
    const bool tell = it->second.leave;
    End(hwnd);
    if (tell)
        PostMessageA(hwnd, WM_MOUSELEAVE, 0, 0);
}

void Moved(HWND hwnd, QWidget *widget, QMouseEvent *e)
{
    auto it = Tracked().find(hwnd);
    if (it == Tracked().end())
        return;
    if (!widget->rect().contains(e->position().toPoint())) {
        Left(hwnd); // a held button keeps the pointer's moves here
        return;
    }
    Tracking &t = it->second;
    const QPoint p = e->globalPosition().toPoint();
    if (t.hover && (std::abs(p.x() - t.anchor.x) > kRestHalfWidth || std::abs(p.y() - t.anchor.y) > kRestHalfHeight))
        StartRest(hwnd, t, POINT{p.x(), p.y()});
}

void Watch(HWND hwnd, Tracking &t, QWidget *widget)
{
    if (t.tap)
        return;
    t.tap = std::make_unique<EventTap>(widget, [hwnd, widget](QEvent *e) {
        switch (e->type()) {
        case QEvent::MouseMove: Moved(hwnd, widget, static_cast<QMouseEvent *>(e)); break;
        case QEvent::Leave: Left(hwnd); break;
        default: break;
        }
    });
    QObject::connect(widget, &QObject::destroyed, t.tap.get(), [hwnd] { End(hwnd); });
}

} // namespace

} // namespace plat::win

using namespace plat::win;

BOOL TrackMouseEvent(TRACKMOUSEEVENT *track)
{
    if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return FALSE;
    }
    WindowPtr w = RequireWindow(track->hwndTrack, __func__);
    if (!w || !w->widget)
        return FALSE;
    const HWND hwnd = track->hwndTrack;
    if (track->dwFlags & TME_CANCEL) {
        auto it = Tracked().find(hwnd);
        if (it != Tracked().end()) {
            it->second.hover = it->second.hover && !(track->dwFlags & TME_HOVER);
            it->second.leave = it->second.leave && !(track->dwFlags & TME_LEAVE);
            if (!it->second.hover)
                StopRestTimer(it->second.timer);
            if (!it->second.hover && !it->second.leave)
                End(hwnd);
        }
        return TRUE;
    }
    if (!(track->dwFlags & (TME_HOVER | TME_LEAVE)))
        return TRUE;
    Tracking &t = Tracked()[hwnd];
    Watch(hwnd, t, w->widget);
    if (track->dwFlags & TME_LEAVE)
        t.leave = true;
    if (track->dwFlags & TME_HOVER) {
        t.hover = true;
        t.hoverMs = track->dwHoverTime == HOVER_DEFAULT ? kDefaultHoverMs : track->dwHoverTime;
        StartRest(hwnd, t, LastCursorPos());
    }
    return TRUE;
}
