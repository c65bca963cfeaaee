// The display path: how a thread that is not the UI thread (the player's
// clock and render threads) shows pictures in a window.
//
//   - PresentPicture hands the window a finished picture of its whole
//     client area and returns at once: the picture is swapped in under a
//     short per-window lock and a repaint is requested from the UI thread,
//     which is never waited for. Pictures handed over faster than the UI
//     thread paints replace each other; the newest one is shown.
//   - The picture is painted over the window's own surface (what its
//     procedure drew) as long as its size equals the client size. After a
//     resize the surface shows again until a picture of the new size comes.
//   - To size its pictures the caller reads the window's place from any
//     thread: GetClientRect, GetWindowRect, ClientToScreen, ScreenToClient,
//     IsWindowVisible and MonitorFromWindow answer from a snapshot that the
//     UI thread refreshes at every move, size, show and hide. IsWindow tells
//     whether the window still exists. InvalidateRect works from any thread
//     as well (requests are coalesced).
//   - A destroyed window refuses pictures (false, last error
//     ERROR_INVALID_WINDOW_HANDLE); so does a null picture.
//
// Locks: each window's share lock is a leaf; it is held only to copy a
// picture handle or a snapshot value, never while drawing or calling out.
#pragma once

#include "platform/win/win32.h"

#include <QImage>

#include <vector>

namespace plat::win {

// picture: in, the new picture (any format QPainter can draw; RGB32 is
// cheapest); out, the picture shown before (null at first), so that the
// caller can draw the next one into it. Returns false, leaving picture
// untouched, when the window is gone or the picture is null.
bool PresentPicture(HWND hwnd, QImage &picture);

// Takes the picture away again; the window shows its surface.
bool WithdrawPicture(HWND hwnd);

// The monitors of the snapshot (any thread), for callers that keep a
// record per screen; the UI thread refreshes it when screens come and go.
std::vector<HMONITOR> MonitorHandles();

} // namespace plat::win
