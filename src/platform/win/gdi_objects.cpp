/*
 * Keeps the table that turns GDI handles into shared objects, and makes the brushes, pens, bitmap
 * pixels and stock objects that go into it. A creation call fills in a GdiObject and passes it to
 * AddObject, which gives it a handle; later calls get it back through FindObject. Lookups return
 * shared pointers, so an object removed by DeleteObject lives on until its last user lets go.
 * Selecting and deselecting must be reported in pairs through NoteSelected and NoteDeselected,
 * since the count decides whether deletion is allowed. One lock guards both the table and those
 * counts.
 */
#include "platform/win/gdi_objects.h"

#include "platform/last_error.h"
#include "platform/sync.h"
#include "platform/win/gdi_text.h"
#include "platform/win/window_table.h"

#include <mutex>
#include <unordered_map>

namespace plat::win {

namespace {

plat::Mutex g_objectLock;
std::unordered_map<uintptr_t, GdiPtr> &Objects() // guarded by g_objectLock
{
    // Allocated once and never freed, so the table stays usable while other static objects are
    // destroyed at exit.
    static auto *objects = new std::unordered_map<uintptr_t, GdiPtr>;
    return *objects;
}

GdiPtr MakeStock(GdiKind kind, COLORREF colour, bool hollow)
{
    auto o = std::make_shared<GdiObject>();
    o->kind = kind;
    // Set before AddObject, so no other thread can find the object while it still looks deletable.
    o->stock = true;
    o->colour = colour;
    o->hollow = hollow;
    AddObject(o);
    return o;
}

} // namespace

QColor ColourOf(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Drops the alpha of the pixel; a COLORREF has red in its lowest byte, so opaque red 0xFFFF0000
// becomes 0x000000FF.
COLORREF ColourRefOf(QRgb rgb)
{
    return RGB(BYTE(qRed(rgb)), BYTE(qGreen(rgb)), BYTE(qBlue(rgb)));
}

// The handle is stored in the object before the table makes it visible to other threads. Adding
// the same object twice would give it a second handle and leave the first entry behind.
HGDIOBJ AddObject(const GdiPtr &object)
{
    object->handle = HandleFromValue<HGDIOBJ>(NewHandleValue());
    plat::MutexLock guard(g_objectLock);
    Objects()[ValueOfHandle(object->handle)] = object;
    return object->handle;
}

GdiPtr FindObject(HGDIOBJ handle)
{
    {
        // The inner block releases the lock before the last error is set. The shared pointer is
        // copied while the lock is held, so a DeleteObject on another thread cannot free the
        // object in between.
        plat::MutexLock guard(g_objectLock);
        auto it = Objects().find(ValueOfHandle(handle));
        if (it != Objects().end())
            return it->second;
    }
    plat::SetLastError(plat::kErrorInvalidHandle);
    return nullptr;
}

GdiPtr FindObject(HGDIOBJ handle, GdiKind kind)
{
    GdiPtr o = FindObject(handle);
    if (o && o->kind == kind)
        return o;
    plat::SetLastError(plat::kErrorInvalidHandle);
    return nullptr;
}

// Testing and counting happen under one lock, so two threads cannot both select the same bitmap.
// Stock objects are not counted and may be selected in many contexts at once.
bool NoteSelected(const GdiPtr &object)
{
    if (object->stock)
        return true;
    plat::MutexLock guard(g_objectLock);
    // A bitmap lives in one device context at a time.
    if (object->kind == GdiKind::Bitmap && object->selections > 0)
        return false;
    object->selections++;
    return true;
}

void NoteDeselected(const GdiPtr &object)
{
    // Accepts null, and skips stock objects just as NoteSelected does, which keeps the counts
    // balanced.
    if (!object || object->stock)
        return;
    plat::MutexLock guard(g_objectLock);
    object->selections--;
}

GdiPtr StockObject(int index)
{
    // The first call makes all five, whichever index is asked for, and C++ lets only one thread
    // run each initialization. HOLLOW_BRUSH has the same number as NULL_BRUSH, so one case serves
    // both.
    static const GdiPtr white = MakeStock(GdiKind::Brush, RGB(255, 255, 255), false);
    static const GdiPtr hollowBrush = MakeStock(GdiKind::Brush, 0, true);
    static const GdiPtr black = MakeStock(GdiKind::Pen, 0, false);
    static const GdiPtr hollowPen = MakeStock(GdiKind::Pen, 0, true);
    static const GdiPtr palette = MakeStock(GdiKind::Palette, 0, false);
    switch (index) {
    case WHITE_BRUSH: return white;
    case NULL_BRUSH: return hollowBrush;
    case BLACK_PEN: return black;
    case NULL_PEN: return hollowPen;
    case DEFAULT_PALETTE: return palette;
    default: return nullptr;
    }
}

GdiPtr DefaultFont()
{
    static const GdiPtr font = [] {
        // Height 16 asks for a 16 pixel cell. MakeFontObject does not register its result, so the
        // stock flag and the handle are added here.
        GdiPtr f = MakeFontObject(16, FW_NORMAL, false, false, false, nullptr);
        f->stock = true;
        AddObject(f);
        return f;
    }();
    return font;
}

GdiPtr DefaultBitmap()
{
    static const GdiPtr bitmap = [] {
        GdiPtr b = MakeStock(GdiKind::Bitmap, 0, false);
        b->pixels = NewBitmapPixels(1, 1);
        return b;
    }();
    return bitmap;
}

std::shared_ptr<QImage> NewBitmapPixels(int width, int height)
{
    // Multiplies as long long so that large sizes cannot overflow: 8192 by 8192 is exactly the
    // limit and passes, one more column is refused.
    if (width <= 0 || height <= 0 || (long long)width * height > kMaxBitmapPixels)
        return nullptr;
    auto pixels = std::make_shared<QImage>(width, height, QImage::Format_RGB32);
    // QImage reports a failed allocation by being null rather than by throwing.
    if (pixels->isNull())
        return nullptr;
    pixels->fill(Qt::black);
    return pixels;
}

} // namespace plat::win

using namespace plat::win;

HBRUSH CreateSolidBrush(COLORREF colour)
{
    auto o = std::make_shared<GdiObject>();
    o->kind = GdiKind::Brush;
    o->colour = colour & 0x00FFFFFF;
    return static_cast<HBRUSH>(AddObject(o));
}

HPEN CreatePen(int style, int width, COLORREF colour)
{
    if (style != PS_SOLID && style != PS_NULL) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return nullptr;
    }
    auto o = std::make_shared<GdiObject>();
    o->kind = GdiKind::Pen;
    o->colour = colour & 0x00FFFFFF;
    o->hollow = style == PS_NULL;
    // Widths of zero or less become one pixel, so drawing code can rely on at least 1.
    o->penWidth = width < 1 ? 1 : width;
    return static_cast<HPEN>(AddObject(o));
}

HGDIOBJ GetStockObject(int index)
{
    GdiPtr o = StockObject(index);
    return o ? o->handle : nullptr;
}

// Searches the table itself because FindObject takes the same lock, which has to be held from the
// test of selections until the entry is erased. Stock objects report success but stay.
BOOL DeleteObject(HGDIOBJ object)
{
    plat::MutexLock guard(g_objectLock);
    auto it = Objects().find(ValueOfHandle(object));
    if (it == Objects().end()) {
        plat::SetLastError(plat::kErrorInvalidHandle);
        return FALSE;
    }
    if (it->second->stock)
        return TRUE;
    if (it->second->selections > 0)
        return FALSE;
    Objects().erase(it);
    return TRUE;
}

// Answers for bitmaps only; other kinds fail as invalid handles. A null out asks for the size of
// buffer needed.
int GetObjectA(HGDIOBJ object, int size, void *out)
{
    GdiPtr o = FindObject(object, GdiKind::Bitmap);
    if (!o)
        return 0;
    if (!out)
        return int(sizeof(BITMAP));
    if (size < int(sizeof(BITMAP))) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return 0;
    }
    // Rows are 4 bytes per pixel, so 100 pixels give 400 bytes. The null bmBits means the pixels
    // cannot be reached this way; GetDIBits copies them.
    BITMAP *bm = static_cast<BITMAP *>(out);
    *bm = BITMAP{0, o->pixels->width(), o->pixels->height(), o->pixels->width() * 4, 1, 32, nullptr};
    return int(sizeof(BITMAP));
}
