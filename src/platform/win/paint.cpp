/*
 * Keeps a window's client pixels in an image and tracks which parts are out of date. Invalidating
 * a part adds it to updateRegion and asks Qt for an update; PaintWidget then runs the window's
 * WM_PAINT if something is invalid and copies the image to the widget. Resizing replaces the image
 * but carries the old pixels over. InvalidateRect calls from other threads leave the window record
 * alone: they gather in the window's share, under its lock, until the UI thread applies them.
 */
#include "platform/win/paint.h"

#include "platform/last_error.h"
#include "platform/sync.h"
#include "platform/win/gdi_objects.h"
#include "platform/win/layer.h"
#include "platform/win/window_share.h"
#include "platform/win/window_widget.h"

#include <QPainter>

#include <mutex>

namespace plat::win {

namespace {

QColor BackgroundOf(const WindowPtr &w)
{
    // A window class without a usable brush, or with a hollow one, starts on black.
    GdiPtr brush = w->cls->background ? FindObject(w->cls->background, GdiKind::Brush) : nullptr;
    return brush && !brush->hollow ? ColourOf(brush->colour) : QColor(Qt::black);
}

} // namespace

void EnsureSurface(const WindowPtr &w)
{
    const QSize size = w->widget ? w->widget->size() : QSize();
    if (w->surface && w->surface->size() == size)
        return;
    ResizeSurface(w);
}

void ResizeSurface(const WindowPtr &w)
{
    const QSize size = w->widget ? w->widget->size() : QSize();
    std::shared_ptr<QImage> old = w->surface;
    auto fresh = std::make_shared<QImage>(size, QImage::Format_RGB32);
    fresh->fill(BackgroundOf(w));
    const QSize oldSize = old ? old->size() : QSize();
    if (old && !old->isNull() && !fresh->isNull()) {
        QPainter p(fresh.get());
        p.drawImage(QPoint(0, 0), *old);
    }
    w->surface = fresh;

    const QRect all(QPoint(0, 0), size);
    // Growing from 100 x 50 to 120 x 50 invalidates just the strip from x 100 to 119, unless
    // CS_HREDRAW asks for everything. Shrinking without these styles invalidates nothing new.
    const bool redrawAll = !old || ((w->cls->style & CS_HREDRAW) && size.width() != oldSize.width()) ||
                           ((w->cls->style & CS_VREDRAW) && size.height() != oldSize.height());
    const QRegion invalid = redrawAll ? QRegion(all) : QRegion(all).subtracted(QRegion(QRect(QPoint(0, 0), oldSize)));
    // Clipping to the new size drops pending parts that now lie outside the client area.
    w->updateRegion = w->updateRegion.intersected(all).united(invalid);
    if (!invalid.isEmpty())
        w->eraseNeeded = true;
    if (w->widget)
        w->widget->update();
}

void InvalidateWhole(const WindowPtr &w)
{
    const QSize size = w->widget ? w->widget->size() : QSize();
    w->updateRegion = QRegion(QRect(QPoint(0, 0), size));
    w->eraseNeeded = true;
}

namespace {

void InvalidateRegion(const WindowPtr &w, const QRegion &region)
{
    const QRegion invalid = region.intersected(QRect(QPoint(0, 0), w->widget->size()));
    if (invalid.isEmpty())
        return;
    w->updateRegion += invalid;
    w->eraseNeeded = true;
    w->widget->update(invalid);
}

} // namespace

void ExposeBeneath(const WindowPtr &parent, const QRegion &uncovered, HWND child)
{
    if (!parent || !parent->widget || parent->destroying || uncovered.isEmpty())
        return;
    InvalidateRegion(parent, uncovered);
    // Visible children that the region touches get it in their own coordinates: for one at (10,
    // 20), the point (15, 25) becomes (5, 5). The uncovering child is skipped at every level.
    for (HWND c : parent->children) {
        WindowPtr d = c == child ? nullptr : LookupWindow(c);
        if (d && d->widget && (d->style & WS_VISIBLE) && uncovered.intersects(d->widget->geometry()))
            ExposeBeneath(d, uncovered.translated(-d->widget->pos()), child);
    }
}

void RepaintMoved(const WindowPtr &w)
{
    if (w && w->widget && !w->destroying)
        InvalidateRegion(w, QRect(QPoint(0, 0), w->widget->size()));
}

void PaintWidget(const WindowPtr &w, QWidget *widget, const QRegion &region)
{
    EnsureSurface(w);
    // A window being destroyed gets no WM_PAINT; its surface is still drawn.
    if (!w->updateRegion.isEmpty() && !w->destroying) {
        // The counter shows whether the procedure called BeginPaint during this WM_PAINT.
        // Meanwhile inPaintEvent keeps UpdateWindow from starting a nested repaint.
        const unsigned begun = w->beginPaints;
        w->inPaintEvent = true;
        CallProcedure(w, WM_PAINT, 0, 0);
        w->inPaintEvent = false;
        // A procedure that never called BeginPaint must not be asked forever.
        if (w->beginPaints == begun) {
            w->updateRegion = QRegion();
            w->eraseNeeded = false;
        }
    }
    QPainter painter(widget);
    for (const QRect &r : region)
        painter.drawImage(r, *w->surface, r);
    PaintPicture(w, painter, region);
}

LRESULT EraseWithClassBrush(const WindowPtr &w, HDC hdc)
{
    if (!w->cls->background)
        return 0;
    const RECT client{0, 0, w->widget ? w->widget->width() : 0, w->widget ? w->widget->height() : 0};
    return FillRect(hdc, &client, w->cls->background) ? 1 : 0;
}

} // namespace plat::win

using namespace plat::win;

namespace {

// Another thread's request waits in the window's share until the UI thread
// applies it; requests made meanwhile merge.
BOOL InvalidateFromOtherThread(HWND hwnd, const RECT *rect, BOOL erase)
{
    std::shared_ptr<WindowShare> share = ShareOf(hwnd);
    if (!share) {
        plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    {
        plat::MutexLock guard(share->lock);
        if (share->gone) {
            plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // The client size comes from the share because Qt widgets may be used only on the UI
        // thread.
        const QRect client(QPoint(0, 0), share->clientSize);
        // RECT's right and bottom lie just outside the rectangle, while both of QRect's corners
        // are inside it, hence the - 1: left 0 and right 10 give a width of 10.
        const QRect r = rect ? QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)) : client;
        share->invalid += r.intersected(client);
        share->eraseWanted = share->eraseWanted || erase;
    }
    QueueWindowUpdate(hwnd);
    return TRUE;
}

} // namespace

BOOL InvalidateRect(HWND hwnd, const RECT *rect, BOOL erase)
{
    if (!IsUiThread())
        return InvalidateFromOtherThread(hwnd, rect, erase);
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w)
        return FALSE;
    const QRect client(QPoint(0, 0), w->widget->size());
    const QRect r = rect ? QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)) : client;
    const QRect invalid = r.intersected(client);
    if (invalid.isEmpty())
        return TRUE;
    w->updateRegion += invalid;
    // Passing FALSE does not cancel an erase that an earlier call asked for.
    if (erase)
        w->eraseNeeded = true;
    w->widget->update(invalid);
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w)
        return FALSE;
    // repaint paints before it returns. A hidden window keeps its region for a later paint event.
    if (!w->updateRegion.isEmpty() && !w->inPaintEvent && w->widget->isVisible())
        w->widget->repaint(w->updateRegion);
    return TRUE;
}
