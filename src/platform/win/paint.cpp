#include "platform/win/paint.h"

#include "platform/last_error.h"
#include "platform/win/layer.h"
#include "platform/win/window_share.h"
#include "platform/win/window_widget.h"

#include <QPainter>

#include <mutex>
#include <unordered_map>

namespace plat::win {

namespace {

struct DeviceContext {
    HWND hwnd = nullptr;
    bool fromBeginPaint = false;
    bool clipped = false; // a paint context draws only into what was invalid
    QRegion clip;
};

// Brushes may be made and deleted on any thread; contexts are used on the
// UI thread, but share the table's lock.
std::mutex g_gdiLock;
std::unordered_map<uintptr_t, DeviceContext> &Contexts()
{
    static auto *contexts = new std::unordered_map<uintptr_t, DeviceContext>;
    return *contexts;
}
std::unordered_map<uintptr_t, COLORREF> &Brushes()
{
    static auto *brushes = new std::unordered_map<uintptr_t, COLORREF>;
    return *brushes;
}

QColor ColourOf(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

bool FindBrush(HBRUSH brush, COLORREF *colour)
{
    std::lock_guard<std::mutex> guard(g_gdiLock);
    auto it = Brushes().find(ValueOfHandle(brush));
    if (it == Brushes().end())
        return false;
    *colour = it->second;
    return true;
}

bool FindContext(HDC hdc, DeviceContext *out)
{
    std::lock_guard<std::mutex> guard(g_gdiLock);
    auto it = Contexts().find(ValueOfHandle(hdc));
    if (it == Contexts().end())
        return false;
    *out = it->second;
    return true;
}

HDC NewContext(const DeviceContext &dc)
{
    const HDC hdc = HandleFromValue<HDC>(NewHandleValue());
    std::lock_guard<std::mutex> guard(g_gdiLock);
    Contexts()[ValueOfHandle(hdc)] = dc;
    return hdc;
}

bool DeleteContext(HDC hdc, HWND hwnd)
{
    std::lock_guard<std::mutex> guard(g_gdiLock);
    auto it = Contexts().find(ValueOfHandle(hdc));
    if (it == Contexts().end() || it->second.hwnd != hwnd)
        return false;
    Contexts().erase(it);
    return true;
}

void EnsureSurface(const WindowPtr &w)
{
    const QSize size = w->widget ? w->widget->size() : QSize();
    if (w->surface && w->surface->size() == size)
        return;
    ResizeSurface(w);
}

// Shows what was drawn outside a paint event right away.
void Refresh(const WindowPtr &w, const QRect &r)
{
    if (!w->inPaintEvent && w->widget)
        w->widget->update(r);
}

template <class Draw> void DrawOn(const WindowPtr &w, const DeviceContext &dc, const QRect &bounds, Draw draw)
{
    EnsureSurface(w);
    if (w->surface->isNull())
        return;
    QPainter painter(w->surface.get());
    if (dc.clipped)
        painter.setClipRegion(dc.clip);
    draw(painter);
    painter.end();
    Refresh(w, bounds);
}

WindowPtr WindowOfContext(HDC hdc, DeviceContext *dc)
{
    if (!FindContext(hdc, dc)) {
        plat::SetLastError(plat::kErrorInvalidHandle);
        return nullptr;
    }
    return RequireWindow(dc->hwnd, __func__);
}

} // namespace

void ResizeSurface(const WindowPtr &w)
{
    const QSize size = w->widget ? w->widget->size() : QSize();
    std::shared_ptr<QImage> old = w->surface;
    auto fresh = std::make_shared<QImage>(size, QImage::Format_RGB32);
    COLORREF background = 0;
    fresh->fill(FindBrush(w->cls->background, &background) ? ColourOf(background) : QColor(Qt::black));
    const QSize oldSize = old ? old->size() : QSize();
    if (old && !old->isNull() && !fresh->isNull()) {
        QPainter p(fresh.get());
        p.drawImage(QPoint(0, 0), *old);
    }
    w->surface = fresh;

    const QRect all(QPoint(0, 0), size);
    const bool redrawAll = !old || ((w->cls->style & CS_HREDRAW) && size.width() != oldSize.width()) ||
                           ((w->cls->style & CS_VREDRAW) && size.height() != oldSize.height());
    const QRegion invalid = redrawAll ? QRegion(all) : QRegion(all).subtracted(QRegion(QRect(QPoint(0, 0), oldSize)));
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

void PaintWidget(const WindowPtr &w, QWidget *widget, const QRegion &region)
{
    EnsureSurface(w);
    if (!w->updateRegion.isEmpty() && !w->destroying) {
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

void ReleaseWindowDCs(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(g_gdiLock);
    for (auto it = Contexts().begin(); it != Contexts().end();) {
        if (it->second.hwnd == hwnd)
            it = Contexts().erase(it);
        else
            ++it;
    }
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
        std::lock_guard<std::mutex> guard(share->lock);
        if (share->gone) {
            plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        const QRect client(QPoint(0, 0), share->clientSize);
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
    if (!w->updateRegion.isEmpty() && !w->inPaintEvent && w->widget->isVisible())
        w->widget->repaint(w->updateRegion);
    return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT *ps)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w)
        return nullptr;
    if (!ps) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return nullptr;
    }
    EnsureSurface(w);
    DeviceContext dc;
    dc.hwnd = hwnd;
    dc.fromBeginPaint = true;
    dc.clipped = true;
    dc.clip = w->updateRegion;
    const QRect bounds = w->updateRegion.boundingRect();
    const bool erase = w->eraseNeeded;
    // The window counts as painted from here on.
    w->beginPaints++;
    w->updateRegion = QRegion();
    w->eraseNeeded = false;

    *ps = PAINTSTRUCT{};
    ps->hdc = NewContext(dc);
    ps->rcPaint = RECT{bounds.left(), bounds.top(), bounds.left() + bounds.width(), bounds.top() + bounds.height()};
    if (erase)
        ps->fErase = CallProcedure(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) ? FALSE : TRUE;
    return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *ps)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w || !ps)
        return FALSE;
    DeleteContext(ps->hdc, hwnd);
    const RECT &r = ps->rcPaint;
    Refresh(w, QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    return TRUE;
}

HDC GetDC(HWND hwnd)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w)
        return nullptr;
    EnsureSurface(w);
    DeviceContext dc;
    dc.hwnd = hwnd;
    return NewContext(dc);
}

int ReleaseDC(HWND hwnd, HDC hdc)
{
    if (!RequireUiThread(__func__))
        return 0;
    DeviceContext dc;
    if (!FindContext(hdc, &dc) || dc.fromBeginPaint || !DeleteContext(hdc, hwnd)) {
        plat::SetLastError(plat::kErrorInvalidHandle);
        return 0;
    }
    return 1;
}

HBRUSH CreateSolidBrush(COLORREF colour)
{
    const HBRUSH brush = HandleFromValue<HBRUSH>(NewHandleValue());
    std::lock_guard<std::mutex> guard(g_gdiLock);
    Brushes()[ValueOfHandle(brush)] = colour & 0x00FFFFFF;
    return brush;
}

BOOL DeleteObject(HGDIOBJ object)
{
    std::lock_guard<std::mutex> guard(g_gdiLock);
    if (Brushes().erase(reinterpret_cast<uintptr_t>(object)))
        return TRUE;
    plat::SetLastError(plat::kErrorInvalidHandle);
    return FALSE;
}

int FillRect(HDC hdc, const RECT *rect, HBRUSH brush)
{
    DeviceContext dc;
    WindowPtr w = WindowOfContext(hdc, &dc);
    if (!w)
        return 0;
    COLORREF colour = 0;
    if (!FindBrush(brush, &colour)) {
        plat::SetLastError(plat::kErrorInvalidHandle);
        return 0;
    }
    if (!rect) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return 0;
    }
    const QRect r(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    if (r.width() > 0 && r.height() > 0)
        DrawOn(w, dc, r, [&](QPainter &p) { p.fillRect(r, ColourOf(colour)); });
    return 1;
}
