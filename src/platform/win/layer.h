// What the window-system layer offers beyond the Win32-style calls: the
// hook that frees payloads of posted messages that never arrive, the Qt
// widget behind a window, and the scope other Qt loops run in.
#pragma once

#include "platform/win/win32.h"

#include <functional>

class QImage;
class QWidget;

namespace plat::win {

// Sees every posted message that will never reach a procedure: posted to a
// window that is already gone (PostMessageA then also fails), or still
// queued when its window was destroyed. The owner of a payload frees it
// here; a poster never frees what it posted. May run on any thread.
typedef std::function<void(const MSG &msg)> PostedMessageDropHook;
void SetPostedMessageDropHook(PostedMessageDropHook hook);

// The thread of the QApplication; false while there is none.
bool IsUiThread();

// The widget behind a window, or null for a stale handle (UI thread only).
QWidget *WidgetOf(HWND hwnd);

// A device context over a caller's image (for drawing callbacks that get
// an HDC); DeleteDC ends it. The image must outlive it. Any thread.
HDC CreateImageDC(QImage *image);

// Test seam: the bits per pixel the screen reports (32 by default).
void SetScreenBitsPerPixel(int bits);

// Makes an image the program's icon resource of that number, for
// LoadIconA with the program's instance (UI thread).
void RegisterProgramIcon(int id, const QImage &image);
// Forgets every registered number (UI thread), so that a test starts from
// a program without icons; icons already loaded stay valid.
void ForgetProgramIcons();

// Wrap every Qt loop that is not a GetMessageA loop (a message box, a menu,
// a file dialog) so that posted messages are dispatched while it runs.
class ForeignLoopScope {
public:
    ForeignLoopScope();
    ~ForeignLoopScope();
    ForeignLoopScope(const ForeignLoopScope &) = delete;
    ForeignLoopScope &operator=(const ForeignLoopScope &) = delete;
};

} // namespace plat::win
