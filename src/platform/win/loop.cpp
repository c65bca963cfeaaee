/*
 * Runs a Win32-style message loop on top of Qt's event processing. PostMessageA puts a message in
 * the queue, and RequestWake sends the pump one Qt event for however many are waiting. GetMessageA
 * and PeekMessageA let Qt run under a Wait frame and then take a message for their caller; when
 * the innermost frame is another one, or there is none, the pump dispatches the queue itself. The
 * frame stack belongs to the UI thread and has no lock, while the wake flag and drop hook are
 * guarded for use from other threads.
 */
#include "platform/win/loop.h"

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/sync.h"
#include "platform/win/layer.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_table.h"
#include "platform/win/window_widget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

namespace plat::win {

namespace {

std::vector<Frame> &Frames()
{
    static std::vector<Frame> *frames = new std::vector<Frame>;
    return *frames;
}

std::atomic<bool> g_wakePending{false};
// Held while a wake-up is made and posted, and taken before one is read:
// Qt's own locking between the threads is invisible to ThreadSanitizer.
plat::Mutex g_wakeLock;

QEvent::Type WakeEventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// Dispatches what is queued now; what procedures post meanwhile waits for
// the next wake-up, so Qt's own input and painting are never starved.
void DispatchQueued()
{
    MessageQueue &queue = MessageQueue::Instance();
    for (size_t n = queue.Size(); n > 0; --n) {
        MSG msg;
        // Fewer messages may be left than were counted, since a procedure called earlier in this
        // loop can take some itself.
        if (!queue.Take(&msg, nullptr, 0, 0, true, false))
            return;
        DispatchMessageA(&msg);
    }
    if (queue.Size() > 0)
        RequestWake();
}

class MessagePump : public QObject {
protected:
    bool event(QEvent *e) override
    {
        { plat::MutexLock ordered(g_wakeLock); }
        if (e->type() != WakeEventType())
            return QObject::event(e);
        // Cleared before anything is dispatched: a message posted from now on must get a wake-up
        // of its own, which a set flag would suppress.
        g_wakePending = false;
        const std::vector<Frame> &frames = Frames();
        if (frames.empty() || frames.back() != Frame::Wait)
            DispatchQueued();
        return true;
    }
};

std::atomic<MessagePump *> g_pump{nullptr};

plat::Mutex g_hookLock;
PostedMessageDropHook &DropHook()
{
    static PostedMessageDropHook *hook = new PostedMessageDropHook;
    return *hook;
}

bool ValidFilter(HWND hwnd)
{
    if (!hwnd || hwnd == reinterpret_cast<HWND>(-1) || LookupWindow(hwnd))
        return true;
    plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
}

// Lets Qt deliver input, painting, timers and wake-ups while a loop waits.
void ProcessQtEvents(bool wait)
{
    FrameScope frame(Frame::Wait);
    QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
}

bool TakeMessage(MSG *msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove)
{
    if (!MessageQueue::Instance().Take(msg, hwnd, filterMin, filterMax, remove))
        return false;
    msg->pt = LastCursorPos();
    if (msg->message == WM_QUIT)
        msg->time = plat::TickCount();
    return true;
}

} // namespace

FrameScope::FrameScope(Frame f)
{
    Frames().push_back(f);
}

FrameScope::~FrameScope()
{
    Frames().pop_back();
}

ForeignLoopScope::ForeignLoopScope()
{
    // The new frame goes first. A wake-up may already have been used up under a Wait frame, which
    // leaves messages queued, so a fresh one is needed for the pump to dispatch them in the
    // foreign loop.
    Frames().push_back(Frame::Foreign);
    if (MessageQueue::Instance().Size() > 0)
        RequestWake();
}

ForeignLoopScope::~ForeignLoopScope()
{
    Frames().pop_back();
}

bool IsUiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void EnsurePump()
{
    if (g_pump.load())
        return;
    // RequestWake sends nothing while there is no pump, so messages posted earlier are caught up
    // on here. A QObject gets its events on the thread that creates it, hence the UI thread.
    g_pump = new MessagePump;
    if (MessageQueue::Instance().Size() > 0)
        RequestWake();
}

void RequestWake()
{
    if (g_wakePending.exchange(true))
        return;
    MessagePump *pump = g_pump.load();
    if (!pump || !QCoreApplication::instance()) {
        // The first loop will find the messages without a wake-up.
        g_wakePending = false;
        return;
    }
    plat::MutexLock ordered(g_wakeLock);
    QCoreApplication::postEvent(pump, new QEvent(WakeEventType()));
}

void SetPostedMessageDropHook(PostedMessageDropHook hook)
{
    plat::MutexLock guard(g_hookLock);
    DropHook() = std::move(hook);
}

void DropPosted(const MSG &msg)
{
    // The hook is copied under the lock and called without it, so it may install another hook.
    PostedMessageDropHook hook;
    {
        plat::MutexLock guard(g_hookLock);
        hook = DropHook();
    }
    if (hook)
        hook(msg);
}

} // namespace plat::win

using namespace plat::win;

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    return w ? CallProcedure(w, message, wParam, lParam) : 0;
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg{hwnd, message, wParam, lParam, plat::TickCount(), POINT{0, 0}};
    if (!MessageQueue::Instance().Post(msg, MessageQueue::Kind::Posted)) {
        plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        DropPosted(msg);
        return FALSE;
    }
    // The wake-up comes after the message is queued; the other way round the pump could run, find
    // nothing and leave the message without one.
    RequestWake();
    return TRUE;
}

BOOL GetMessageA(MSG *msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (!msg) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return -1;
    }
    if (!RequireUiThread(__func__))
        return -1;
    EnsurePump();
    // The first pass doesn't wait, because a message may already be queued with no Qt event left
    // to end the wait. The filter window is checked again each time round, as it may be destroyed
    // meanwhile.
    for (bool wait = false;; wait = true) {
        if (!ValidFilter(hwnd))
            return -1;
        ProcessQtEvents(wait);
        if (TakeMessage(msg, hwnd, filterMin, filterMax, true))
            return msg->message == WM_QUIT ? FALSE : TRUE;
    }
}

BOOL PeekMessageA(MSG *msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg)
{
    if (!msg) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return FALSE;
    }
    if (!RequireUiThread(__func__) || !ValidFilter(hwnd))
        return FALSE;
    EnsurePump();
    ProcessQtEvents(false);
    return TakeMessage(msg, hwnd, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG *)
{
    // Keys reach the procedures as they are typed; nothing is left to translate.
    return FALSE;
}

LRESULT DispatchMessageA(const MSG *msg)
{
    if (!msg || !RequireUiThread(__func__))
        return 0;
    // A timer message with a callback in lParam goes to that callback, not to a procedure. It is
    // dropped when its window is gone; a timer without a window still fires.
    if (msg->message == WM_TIMER && msg->lParam) {
        if (msg->hwnd && !LookupWindow(msg->hwnd))
            return 0;
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    WindowPtr w = RequireWindow(msg->hwnd, __func__);
    return w ? CallProcedure(w, msg->message, msg->wParam, msg->lParam) : 0;
}

void PostQuitMessage(int exitCode)
{
    if (!RequireUiThread(__func__))
        return;
    MessageQueue::Instance().PostQuit(exitCode);
    RequestWake();
}
