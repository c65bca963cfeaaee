#include "platform/win/timers.h"

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/win/loop.h"
#include "platform/win/message_queue.h"

#include <QTimer>

#include <algorithm>

namespace plat::win {

namespace {

// The shortest and longest periods a timer runs at.
constexpr UINT kMinPeriodMs = 10;
constexpr UINT kMaxPeriodMs = 0x7FFFFFFF;

void Elapsed(HWND hwnd, UINT_PTR id)
{
    WindowPtr w = LookupWindow(hwnd);
    if (!w)
        return;
    auto it = w->timers.find(id);
    if (it == w->timers.end())
        return;
    // Like Win32, a slow consumer sees one WM_TIMER, not a backlog.
    MessageQueue &queue = MessageQueue::Instance();
    if (queue.HasTimerMessage(hwnd, id))
        return;
    MSG msg{hwnd, WM_TIMER, id, reinterpret_cast<LPARAM>(it->second.proc), plat::TickCount(), POINT{0, 0}};
    if (queue.Post(msg, MessageQueue::Kind::Timer))
        RequestWake();
}

} // namespace

void KillWindowTimers(const WindowPtr &w)
{
    for (auto &entry : w->timers)
        MessageQueue::Instance().RemoveTimerMessages(w->hwnd, entry.first);
    w->timers.clear();
}

} // namespace plat::win

using namespace plat::win;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapseMs, TIMERPROC timerProc)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w)
        return 0;
    WindowTimer &t = w->timers[idEvent];
    if (!t.timer) {
        t.timer = std::make_unique<QTimer>();
        QObject::connect(t.timer.get(), &QTimer::timeout, t.timer.get(), [hwnd, idEvent] { Elapsed(hwnd, idEvent); });
    }
    t.proc = timerProc;
    t.timer->start(int(std::clamp(elapseMs, kMinPeriodMs, kMaxPeriodMs)));
    // Success is never 0, also for a timer with id 0.
    return idEvent ? idEvent : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR idEvent)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w)
        return FALSE;
    auto it = w->timers.find(idEvent);
    if (it == w->timers.end()) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return FALSE;
    }
    w->timers.erase(it);
    // A killed timer's waiting WM_TIMER is not delivered any more.
    MessageQueue::Instance().RemoveTimerMessages(hwnd, idEvent);
    return TRUE;
}
