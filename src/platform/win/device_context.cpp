/*
 * Keeps the table of device contexts behind HDC values and turns drawing on them into painting on
 * QImages. A context enters the table through AddContext and leaves it through ReleaseDC,
 * EndPaint, DeleteDC or ReleaseWindowDCs, which also let go of its selected objects. DrawOnContext
 * asks TargetsOf where the pixels go at that moment, so a window's context stores no surface
 * pointer and stays usable after a resize. The lock guards the table, not the fields of a context,
 * which belong to the thread using it.
 */
#include "platform/win/device_context.h"

#include "platform/last_error.h"
#include "platform/sync.h"
#include "platform/win/layer.h"
#include "platform/win/paint.h"
#include "platform/win/window_widget.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace plat::win {

namespace {

plat::Mutex g_dcLock;
std::unordered_map<uintptr_t, DcPtr> &Contexts() // guarded by g_dcLock
{
    // The map is never freed, so a call made while the process shuts down still finds it intact.
    static auto *contexts = new std::unordered_map<uintptr_t, DcPtr>;
    return *contexts;
}

// Atomic, since GetDeviceCaps reads it on whichever thread uses the context.
std::atomic<int> g_screenBits{32};

// Callers run this once the context is out of the table and g_dcLock is released, so a later call
// with the same handle finds nothing to let go of twice.
void DeselectAll(const DcPtr &dc)
{
    for (const GdiPtr &o : {dc->brush, dc->pen, dc->font, dc->bitmap, dc->palette})
        NoteDeselected(o);
}

// Finds and removes in one locked step. The returned pointer keeps the context alive after the
// erase; an unknown handle gives null and sets no error.
DcPtr TakeContext(HDC hdc)
{
    plat::MutexLock guard(g_dcLock);
    auto it = Contexts().find(ValueOfHandle(hdc));
    if (it == Contexts().end())
        return nullptr;
    DcPtr dc = it->second;
    Contexts().erase(it);
    return dc;
}

// A bare lookup: unlike FindContext it neither sets an error nor checks the thread, which leaves
// both to the caller.
DcPtr PeekContext(HDC hdc)
{
    plat::MutexLock guard(g_dcLock);
    auto it = Contexts().find(ValueOfHandle(hdc));
    return it == Contexts().end() ? nullptr : it->second;
}

HDC NewWindowContext(const WindowPtr &w, bool fromBeginPaint)
{
    auto dc = std::make_shared<DeviceContext>();
    dc->kind = DcKind::Window;
    dc->hwnd = w->hwnd;
    dc->fromBeginPaint = fromBeginPaint;
    // The class style counts for child windows only; a top-level window of such a class draws on
    // its own surface.
    dc->onParent = (w->cls->style & CS_PARENTDC) && (w->style & WS_CHILD);
    EnsureSurface(w);
    return AddContext(dc);
}

HDC NewContext(DcKind kind)
{
    auto dc = std::make_shared<DeviceContext>();
    dc->kind = kind;
    if (kind == DcKind::Memory)
        dc->bitmap = DefaultBitmap();
    return AddContext(dc);
}

QRegion ClientArea(const WindowPtr &w)
{
    return QRegion(QRect(QPoint(0, 0), w->widget->size()));
}

// Whether a child of the drawing window's parent lies beneath it (or is
// it): Qt keeps a widget's children from the bottom of the stack up.
bool AtOrBeneath(const QWidget *sibling, const QWidget *drawing)
{
    // With children A, B, C from the bottom up and B drawing, A (0) and B (1) are at most 1 and
    // count, while C (2) does not.
    const QObjectList &stack = drawing->parentWidget()->children();
    return stack.indexOf(sibling) <= stack.indexOf(drawing);
}

// The descendants of w beneath `drawing` (a child of w; null: all of
// them) that the area reaches.
void AddDescendants(const WindowPtr &top, const WindowPtr &w, const QPoint &origin, const QRegion &area,
                    std::vector<DrawTarget> &out, const QWidget *drawing = nullptr)
{
    for (HWND c : w->children) {
        WindowPtr d = LookupWindow(c);
        // A hidden window is skipped together with its children, as the recursion below is never
        // reached for it.
        if (!d || !d->widget || !(d->style & WS_VISIBLE))
            continue;
        // The recursive call passes no drawing window, so this test applies to the direct children
        // of the parent only; below an accepted sibling the stacking no longer matters.
        if (drawing && !AtOrBeneath(d->widget, drawing))
            continue;
        const QPoint at = d->widget->mapTo(top->widget, QPoint(0, 0));
        const QRegion clip = area.translated(-at).intersected(ClientArea(d));
        if (clip.isEmpty())
            continue;
        EnsureSurface(d);
        // The offset leads from the drawing window's coordinates to this one's. With the drawing
        // window at (50, 20) in the parent and a sibling at (40, 20), it is (10, 0): logical (0,
        // 0) lands on the sibling's pixel (10, 0).
        out.push_back(DrawTarget{d->surface.get(), origin - at, clip, true, d});
        AddDescendants(top, d, origin, area, out);
    }
}

std::vector<DrawTarget> WindowTargets(const DcPtr &dc)
{
    WindowPtr w = LookupWindow(dc->hwnd);
    if (!w || !w->widget || w->destroying)
        return {};
    WindowPtr parent = dc->onParent ? LookupWindow(w->parent) : nullptr;
    // A parent that is gone or has no widget makes the context fall back to the window's own
    // surface.
    if (!parent || !parent->widget) {
        EnsureSurface(w);
        QRegion clip = ClientArea(w);
        if (dc->clipped)
            clip = clip.intersected(dc->paintClip);
        return {DrawTarget{w->surface.get(), QPoint(), clip, true, w}};
    }
    // As on a screen: the parent's pixels and those of whatever lies on
    // them beneath the window, its siblings below it included. A sibling
    // stacked above keeps its own pixels: a strip repainted under its
    // buttons must not wipe them.
    const QPoint origin = w->widget->pos();
    QRegion area = ClientArea(parent);
    // paintClip is in window coordinates and area in the parent's, so the clip moves by the
    // window's position: a clip starting at (0, 0) in a window at (50, 20) starts at (50, 20)
    // here.
    if (dc->clipped)
        area = area.intersected(dc->paintClip.translated(origin));
    // Comes before surface.get() is read, because it may resize the surface.
    EnsureSurface(parent);
    std::vector<DrawTarget> out{DrawTarget{parent->surface.get(), origin, area, true, parent}};
    AddDescendants(parent, parent, origin, area, out, w->widget);
    return out;
}

} // namespace

// Sets brush, pen, font and palette whatever the caller put there, but keeps a bitmap already
// chosen. Afterwards no slot is null, which SelectObject relies on when it reads the previous
// object's handle.
HDC AddContext(const DcPtr &dc)
{
    dc->brush = StockObject(WHITE_BRUSH);
    dc->pen = StockObject(BLACK_PEN);
    dc->font = DefaultFont();
    dc->palette = StockObject(DEFAULT_PALETTE);
    if (!dc->bitmap)
        dc->bitmap = DefaultBitmap();
    const HDC hdc = HandleFromValue<HDC>(NewHandleValue());
    // The context is complete before it enters the table, so another thread never finds one half
    // filled.
    plat::MutexLock guard(g_dcLock);
    Contexts()[ValueOfHandle(hdc)] = dc;
    return hdc;
}

DcPtr FindContext(HDC hdc, const char *call)
{
    DcPtr dc = PeekContext(hdc);
    if (!dc) {
        plat::SetLastError(plat::kErrorInvalidHandle);
        return nullptr;
    }
    if (dc->kind == DcKind::Window && !RequireUiThread(call))
        return nullptr;
    return dc;
}

// The targets hold raw image pointers, kept valid by the context, its bitmap or the window in the
// target, so the list is meant for immediate use and not for storing.
std::vector<DrawTarget> TargetsOf(const DcPtr &dc)
{
    switch (dc->kind) {
    case DcKind::Window: return WindowTargets(dc);
    case DcKind::Memory:
        // The stock bitmap of fresh contexts is shared by all of them: it
        // takes no drawing, so that threads never write into it together.
        if (dc->bitmap->stock)
            return {};
        return {DrawTarget{dc->bitmap->pixels.get(), QPoint(), QRegion(), false, nullptr}};
    case DcKind::Image: return {DrawTarget{dc->image, QPoint(), QRegion(), false, nullptr}};
    case DcKind::Screen: return {};
    }
    return {};
}

// Calls draw once per target, each time with a fresh painter, so draw must give the same result
// when repeated. For a context on the parent's area with one visible sibling beneath, that can be
// three runs: parent, sibling and the window itself.
void DrawOnContext(const DcPtr &dc, const QRect &bounds, const std::function<void(QPainter &)> &draw)
{
    for (const DrawTarget &t : TargetsOf(dc)) {
        if (!t.image || t.image->isNull())
            continue;
        QPainter painter(t.image);
        // The clip is in image pixels, so it is set before the painter is translated; set
        // afterwards, it would be shifted by the offset as well.
        if (t.clipped)
            painter.setClipRegion(t.clip);
        painter.translate(t.offset);
        draw(painter);
        painter.end();
        // What is drawn outside a paint event shows at once.
        if (t.window && t.window->widget && !t.window->inPaintEvent)
            t.window->widget->update(bounds.translated(t.offset));
    }
}

// Reads a window's own surface even when its drawing goes to the parent's area. For a window, keep
// receives the reference that holds the returned surface alive; for the other kinds it is left as
// it was.
const QImage *SourceOf(const DcPtr &dc, QPoint *offset, WindowPtr *keep)
{
    *offset = QPoint();
    switch (dc->kind) {
    case DcKind::Window: {
        WindowPtr w = LookupWindow(dc->hwnd);
        if (!w || !w->widget)
            return nullptr;
        EnsureSurface(w);
        *keep = w;
        return w->surface.get();
    }
    case DcKind::Memory: return dc->bitmap->pixels.get();
    case DcKind::Image: return dc->image;
    case DcKind::Screen: return nullptr;
    }
    return nullptr;
}

int ScreenBitsPerPixel()
{
    return g_screenBits.load();
}

void SetScreenBitsPerPixel(int bits)
{
    g_screenBits = bits;
}

// Only the pointer is stored: the image stays the caller's and must outlive the context.
HDC CreateImageDC(QImage *image)
{
    if (!image || image->isNull()) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return nullptr;
    }
    auto dc = std::make_shared<DeviceContext>();
    dc->kind = DcKind::Image;
    dc->image = image;
    return AddContext(dc);
}

// Drops whatever contexts of the window are still open, so their handles are unknown from then on.
// They are gathered under the lock and let go of their objects after it is released.
void ReleaseWindowDCs(HWND hwnd)
{
    std::vector<DcPtr> released;
    {
        plat::MutexLock guard(g_dcLock);
        for (auto it = Contexts().begin(); it != Contexts().end();) {
            if (it->second->kind == DcKind::Window && it->second->hwnd == hwnd) {
                released.push_back(it->second);
                it = Contexts().erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const DcPtr &dc : released)
        DeselectAll(dc);
}

} // namespace plat::win

using namespace plat::win;

HDC BeginPaint(HWND hwnd, PAINTSTRUCT *ps)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w)
        return nullptr;
    if (!ps) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return nullptr;
    }
    const HDC hdc = NewWindowContext(w, true); // may resize the surface first
    const QRect bounds = w->updateRegion.boundingRect();
    const bool erase = w->eraseNeeded;
    // The context takes its clip before the window's region is emptied below; in the other order
    // all drawing would be clipped away.
    if (DcPtr dc = PeekContext(hdc)) {
        dc->clipped = true;
        dc->paintClip = w->updateRegion;
    }
    // The window counts as painted from here on.
    w->beginPaints++;
    w->updateRegion = QRegion();
    w->eraseNeeded = false;

    *ps = PAINTSTRUCT{};
    ps->hdc = hdc;
    // RECT's right and bottom lie one past the last pixel, which QRect::right() does not: left 10
    // and width 5 give right 15.
    ps->rcPaint = RECT{bounds.left(), bounds.top(), bounds.left() + bounds.width(), bounds.top() + bounds.height()};
    // The procedure runs after the region and the flag are cleared, so whatever it invalidates
    // stays for the next paint. A nonzero answer means it erased the background; zero leaves
    // fErase set for the caller to do it.
    if (erase)
        ps->fErase = CallProcedure(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) ? FALSE : TRUE;
    return ps->hdc;
}

// Removes the context only if BeginPaint made it for this very window. Another handle stays in the
// table, and the answer is still TRUE.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *ps)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w || !ps)
        return FALSE;
    DcPtr dc = PeekContext(ps->hdc);
    if (dc && dc->kind == DcKind::Window && dc->fromBeginPaint && dc->hwnd == hwnd) {
        TakeContext(ps->hdc);
        DeselectAll(dc);
    }
    return TRUE;
}

HDC GetDC(HWND hwnd)
{
    // No window means the screen: a context that can be queried but takes no drawing. ReleaseDC
    // expects a null window for it too.
    if (!hwnd)
        return NewContext(DcKind::Screen);
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w)
        return nullptr;
    return NewWindowContext(w, false);
}

int ReleaseDC(HWND hwnd, HDC hdc)
{
    DcPtr dc = PeekContext(hdc);
    // The window must be the one given to GetDC, and a context from BeginPaint is refused here
    // because EndPaint takes it back.
    const bool matches = dc && !dc->fromBeginPaint &&
                         ((dc->kind == DcKind::Window && dc->hwnd == hwnd && hwnd) ||
                          (dc->kind == DcKind::Screen && !hwnd));
    if (dc && dc->kind == DcKind::Window && !RequireUiThread(__func__))
        return 0;
    if (!matches) {
        plat::SetLastError(plat::kErrorInvalidHandle);
        return 0;
    }
    TakeContext(hdc);
    DeselectAll(dc);
    return 1;
}

HDC CreateDCA(LPCSTR driver, LPCSTR, LPCSTR, const void *)
{
    if (!driver || std::strcmp(driver, "DISPLAY") != 0) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return nullptr;
    }
    return NewContext(DcKind::Screen);
}

// The given context is only checked, nothing is copied from it. The new one starts with the shared
// stock bitmap and takes no drawing until another bitmap is selected.
HDC CreateCompatibleDC(HDC hdc)
{
    if (hdc && !FindContext(hdc, __func__))
        return nullptr;
    return NewContext(DcKind::Memory);
}

BOOL DeleteDC(HDC hdc)
{
    DcPtr dc = PeekContext(hdc);
    // Contexts of windows are refused, as they go back through ReleaseDC or EndPaint.
    if (!dc || dc->kind == DcKind::Window) {
        plat::SetLastError(plat::kErrorInvalidHandle);
        return FALSE;
    }
    TakeContext(hdc);
    DeselectAll(dc);
    return TRUE;
}

int GetDeviceCaps(HDC hdc, int index)
{
    if (!FindContext(hdc, __func__))
        return 0;
    switch (index) {
    case BITSPIXEL: return ScreenBitsPerPixel();
    case PLANES: return 1;
    default: return 0;
    }
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object)
{
    DcPtr dc = FindContext(hdc, __func__);
    GdiPtr o = dc ? FindObject(object) : nullptr;
    if (!o)
        return nullptr;
    GdiPtr *slot = nullptr;
    switch (o->kind) {
    case GdiKind::Brush: slot = &dc->brush; break;
    case GdiKind::Pen: slot = &dc->pen; break;
    case GdiKind::Font: slot = &dc->font; break;
    case GdiKind::Palette: slot = &dc->palette; break;
    case GdiKind::Bitmap:
        // Window and image contexts draw into images fixed by their kind, so only a memory context
        // can take a bitmap.
        if (dc->kind != DcKind::Memory) {
            plat::SetLastError(plat::kErrorInvalidParameter);
            return nullptr;
        }
        slot = &dc->bitmap;
        break;
    }
    // Selecting what is already in the slot succeeds without asking NoteSelected, which may
    // refuse.
    if (*slot == o)
        return o->handle;
    // The new object is noted before the old one is let go, so a refusal leaves the context as it
    // was.
    if (!NoteSelected(o)) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return nullptr;
    }
    GdiPtr previous = *slot;
    *slot = o;
    NoteDeselected(previous);
    return previous->handle;
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL)
{
    return static_cast<HPALETTE>(SelectObject(hdc, palette));
}

UINT RealizePalette(HDC hdc)
{
    // True colour everywhere: no palette entries are ever mapped.
    FindContext(hdc, __func__);
    // The lookup above serves only to set the error for an unknown handle; the answer is 0 either
    // way.
    return 0;
}

namespace {

// Sets one field of a context and answers the value it had; `failed` for a
// handle that names no context.
template <class T> T Exchange(HDC hdc, const char *call, T DeviceContext::*field, T value, T failed)
{
    DcPtr dc = FindContext(hdc, call);
    if (!dc)
        return failed;
    const T old = (*dc).*field;
    (*dc).*field = value;
    return old;
}

} // namespace

COLORREF SetTextColor(HDC hdc, COLORREF colour)
{
    // The top byte is dropped, so 0x02112233 is kept as 0x00112233, and no stored colour can equal
    // CLR_INVALID, the answer for failure.
    return Exchange(hdc, __func__, &DeviceContext::textColour, COLORREF(colour & 0x00FFFFFF), CLR_INVALID);
}

COLORREF SetBkColor(HDC hdc, COLORREF colour)
{
    return Exchange(hdc, __func__, &DeviceContext::bkColour, COLORREF(colour & 0x00FFFFFF), CLR_INVALID);
}

int SetBkMode(HDC hdc, int mode)
{
    // Another mode is refused before the handle is looked up, and the context keeps the mode it
    // had.
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    return Exchange(hdc, __func__, &DeviceContext::bkMode, mode, 0);
}

int SetStretchBltMode(HDC hdc, int mode)
{
    // The modes are consecutive, from BLACKONWHITE (1) to HALFTONE (4), so 0 and 5 are refused.
    if (mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    return Exchange(hdc, __func__, &DeviceContext::stretchMode, mode, 0);
}
