// What threads other than the UI thread may know of a window, and what they
// may hand it. The UI thread refreshes the window's place at every move,
// size, show and hide; other threads read that snapshot, hand the window a
// picture (the display path) or mark parts of it invalid, and ask the UI
// thread to look at it again without waiting for it.
#pragma once

#include "platform/sync.h"
#include "platform/win/window_table.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <memory>
#include <mutex>

class QPainter;

namespace plat::win {

struct WindowShare {
    // Short: held only to copy values in or out, never while drawing.
    plat::Mutex lock;

    // --- guarded by lock
    bool gone = false; // destroyed: every hand-over is refused
    QSize clientSize;
    QRect windowRect;   // screen coordinates
    QPoint clientOrigin; // screen coordinates
    bool visible = false; // the window and all its ancestors are shown
    uintptr_t monitor = 0; // the monitor holding most of the window
    QImage picture;       // the display path's last picture; null when none
    QRegion invalid;      // invalidated by other threads, not yet applied
    bool eraseWanted = false;
};

// The share of a live window, or null (any thread).
std::shared_ptr<WindowShare> ShareOf(HWND hwnd);

// Takes a new snapshot of the window and of its descendants, whose screen
// places move with it (UI thread).
void RefreshShare(const WindowPtr &w);
// The window is being destroyed: further hand-overs are refused (UI thread).
void CloseShare(const WindowPtr &w);

// Makes the object that receives the other threads' requests (UI thread).
void EnsureDisplayPump();
// Asks the UI thread to apply the window's invalid region and show its
// newest picture; requests made before it gets there are coalesced.
void QueueWindowUpdate(HWND hwnd);

// Paints the display path's picture over the surface where it fits the
// client area exactly (UI thread, inside the widget's paint event).
void PaintPicture(const WindowPtr &w, QPainter &painter, const QRegion &region);

// A snapshot of the monitors, refreshed on the UI thread.
void RefreshMonitors();

} // namespace plat::win
