/*
 * Gives the desktop a handle of its own, made once on first use, answers the primary screen's
 * rectangle for it, and tells which process and thread a window belongs to.
 */
#include "platform/win/desktop.h"

#include "platform/win/window_table.h"

#include <QGuiApplication>
#include <QScreen>

#include <sys/syscall.h>
#include <unistd.h>

namespace plat::win {

namespace {

HWND DesktopHandle()
{
    static const HWND handle = HandleFromValue<HWND>(NewHandleValue());
    return handle;
}

} // namespace

bool DesktopRect(HWND hwnd, RECT *rect)
{
    if (!hwnd || hwnd != DesktopHandle())
        return false;
    QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen g is a null QRect with left 0 and width 0, so the caller still gets true,
    // with the rectangle 0, 0, 0, 0.
    const QRect g = screen ? screen->geometry() : QRect();
    *rect = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    return true;
}

} // namespace plat::win

using namespace plat::win;

HWND GetDesktopWindow()
{
    return DesktopHandle();
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD *processId)
{
    // Every window belongs to the UI thread, the one thread allowed to ask.
    if (!RequireWindow(hwnd, __func__))
        return 0;
    if (processId)
        *processId = DWORD(getpid());
    return DWORD(syscall(SYS_gettid));
}
