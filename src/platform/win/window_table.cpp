/*
 * Holds the process's window records in one locked map from handle to shared record. Calls that
 * touch a window come in through RequireWindow, which checks the thread before it searches; a
 * plain search needs only the lock. CallProcedure then runs the window's procedure, or the default
 * one, without holding that lock.
 */
#include "platform/win/window_table.h"

#include "common/share_manager.h"
#include "platform/last_error.h"
#include "platform/sync.h"
#include "platform/win/layer.h"
#include "platform/win/loop.h"
#include "platform/win/window_widget.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <string>
#include <unordered_map>

namespace plat::win {

namespace {

plat::Mutex g_windowLock;
std::unordered_map<uintptr_t, WindowPtr> &Windows()
{
    // Allocated once and never freed, so a lookup made while other statics are being destroyed
    // still finds a map.
    static auto *windows = new std::unordered_map<uintptr_t, WindowPtr>;
    return *windows;
}

} // namespace

WindowRecord::~WindowRecord() = default;

uintptr_t NewHandleValue()
{
    // Far above the small values that double as special handles.
    static std::atomic<uintptr_t> next{0x10000};
    return next.fetch_add(1);
}

// The caller gets its own reference, so the record outlives the lock and even a RemoveWindow on
// another thread.
WindowPtr LookupWindow(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    plat::MutexLock guard(g_windowLock);
    auto it = Windows().find(ValueOfHandle(hwnd));
    return it == Windows().end() ? nullptr : it->second;
}

bool RequireUiThread(const char *call)
{
    if (IsUiThread())
        return true;
    // Widgets belong to the UI thread; other threads post.
    plat::SetLastError(plat::kErrorAccessDenied);
    const std::string text = std::string(call ? call : "?") + " called off the UI thread";
    CShareManager::ReportAssert(__FILE_NAME__, text.c_str(), __LINE__);
    return false;
}

WindowPtr RequireWindow(HWND hwnd, const char *call)
{
    if (!RequireUiThread(call))
        return nullptr;
    // A window under destruction still passes while it is in the table; callers that care must
    // test `destroying`.
    WindowPtr w = LookupWindow(hwnd);
    if (!w)
        plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

void AddWindow(const WindowPtr &w)
{
    plat::MutexLock guard(g_windowLock);
    Windows()[ValueOfHandle(w->hwnd)] = w;
}

void RemoveWindow(HWND hwnd)
{
    WindowPtr keep; // released outside the lock
    // Must stay below `keep`: locals are destroyed in reverse order, so the unlock comes before
    // the record's destructor can run.
    plat::MutexLock guard(g_windowLock);
    auto it = Windows().find(ValueOfHandle(hwnd));
    if (it != Windows().end()) {
        keep = it->second;
        Windows().erase(it);
    }
}

LRESULT CallProcedure(const WindowPtr &w, UINT message, WPARAM wParam, LPARAM lParam)
{
    FrameScope frame(Frame::Procedure);
    if (!w->proc)
        return DefWindowProcA(w->hwnd, message, wParam, lParam);
    return w->proc(w->hwnd, message, wParam, lParam);
}

QPoint ClientOrigin(const WindowPtr &w)
{
    return w->widget ? w->widget->mapToGlobal(QPoint(0, 0)) : QPoint();
}

} // namespace plat::win
