// The GDI objects behind brush, pen, font, bitmap and palette handles. The
// table may be used from any thread; an object's contents are fixed at
// creation, except a bitmap's pixels, which belong to the thread of the one
// device context it is selected into.
#pragma once

#include "platform/win/win32.h"

#include <QFont>
#include <QImage>

#include <memory>

namespace plat::win {

enum class GdiKind { Brush, Pen, Font, Bitmap, Palette };

struct GdiObject {
    GdiKind kind = GdiKind::Brush;
    HGDIOBJ handle = nullptr;
    bool stock = false;

    // Brushes and pens; hollow ones draw nothing.
    COLORREF colour = 0;
    bool hollow = false;
    int penWidth = 1;

    // Fonts: what was asked for, and the face that draws it.
    int height = 0; // as given: positive the cell, negative the em
    int weight = 0;
    QFont font;

    // Bitmaps: 32-bit colour, top row first.
    std::shared_ptr<QImage> pixels;

    // Device contexts holding the object selected (guarded by the table's
    // lock); a selected object is not deleted.
    int selections = 0;
};

typedef std::shared_ptr<GdiObject> GdiPtr;

// Enters a new object into the table and gives it its handle.
HGDIOBJ AddObject(const GdiPtr &object);
// Null (last error set to the invalid-handle code) for an unknown handle or
// one of another kind.
GdiPtr FindObject(HGDIOBJ handle, GdiKind kind);
GdiPtr FindObject(HGDIOBJ handle);

// Counts a selection; false for a bitmap already selected elsewhere.
bool NoteSelected(const GdiPtr &object);
void NoteDeselected(const GdiPtr &object);

// The stock objects a fresh device context starts with.
GdiPtr StockObject(int index);
GdiPtr DefaultFont();
GdiPtr DefaultBitmap(); // 1 x 1, what a fresh memory context draws into

// The largest bitmap made, in pixels: more is refused as damaged input.
constexpr long long kMaxBitmapPixels = 64LL * 1024 * 1024;
// A 32-bit colour bitmap of that size, black; null when refused.
std::shared_ptr<QImage> NewBitmapPixels(int width, int height);

QColor ColourOf(COLORREF c);
COLORREF ColourRefOf(QRgb rgb);

} // namespace plat::win
