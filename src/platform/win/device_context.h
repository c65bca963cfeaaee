// The records behind device-context handles and where their drawing lands.
// A context is used by one thread at a time; contexts of windows belong to
// the UI thread.
#pragma once

#include "platform/win/gdi_objects.h"
#include "platform/win/window_table.h"

#include <QPainter>
#include <QRegion>

#include <functional>
#include <memory>
#include <vector>

namespace plat::win {

enum class DcKind { Window, Memory, Image, Screen };

struct DeviceContext {
    DcKind kind = DcKind::Memory;

    // Window contexts.
    HWND hwnd = nullptr;
    bool fromBeginPaint = false;
    bool onParent = false; // CS_PARENTDC: drawn on the parent's area
    bool clipped = false;  // BeginPaint: only what was invalid
    QRegion paintClip;     // window coordinates

    // Image contexts: the caller's image.
    QImage *image = nullptr;

    // Selected objects; never null.
    GdiPtr brush, pen, font, bitmap, palette;

    COLORREF textColour = RGB(0, 0, 0);
    COLORREF bkColour = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    QPoint position; // MoveToEx / LineTo
};

typedef std::shared_ptr<DeviceContext> DcPtr;

// A context with the stock objects selected, entered into the table.
HDC AddContext(const DcPtr &dc);
// Null (invalid-handle error) for an unknown handle; null (reported) for a
// window's context off the UI thread. `call` names the caller.
DcPtr FindContext(HDC hdc, const char *call);

// One image a drawing lands in: logical coordinates plus offset give the
// image's pixels; nothing outside clip (image pixels) is touched.
struct DrawTarget {
    QImage *image = nullptr;
    QPoint offset;
    QRegion clip;
    bool clipped = false; // false: the whole image
    WindowPtr window; // shown again after drawing; null for memory images
};

// Where the context's drawing lands now (nothing for a screen context or a
// window that is gone).
std::vector<DrawTarget> TargetsOf(const DcPtr &dc);

// Draws on every target; bounds (logical) is what the drawing may touch.
void DrawOnContext(const DcPtr &dc, const QRect &bounds, const std::function<void(QPainter &)> &draw);

// The image the context reads from (GetPixel, a blit's source) and the
// offset of logical coordinates in it; null when there is none.
const QImage *SourceOf(const DcPtr &dc, QPoint *offset, WindowPtr *keep);

// The bits per pixel the screen reports (32; tests may set 24 or 16).
int ScreenBitsPerPixel();

} // namespace plat::win
