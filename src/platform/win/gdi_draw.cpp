// Drawing calls: fills, rectangles, lines, pixels, blits and DIBs.
#include "platform/last_error.h"
#include "platform/win/device_context.h"
#include "platform/win/image_scale.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace plat::win {

namespace {

// Coordinates are cut to this distance from the origin, far beyond any
// screen or bitmap here, so that a wild value never overflows nor makes a
// line of billions of points.
constexpr int kReach = 1 << 15;

// Clamps while the value is still a LONG, so the narrowing to int cannot wrap: 1000000 becomes
// 32768 and -1000000 becomes -32768.
int Cut(LONG v)
{
    return int(std::clamp<LONG>(v, -kReach, kReach));
}

// A RECT leaves out its right and bottom edges while a QRect built from two corners includes both,
// hence the -1: {0, 0, 10, 5} becomes (0,0)-(9,4), 10 wide and 5 high. A reversed or empty RECT
// gives a width or height of zero or less, which callers have to test for.
QRect FromRect(const RECT &r)
{
    return QRect(QPoint(Cut(r.left), Cut(r.top)), QPoint(Cut(r.right) - 1, Cut(r.bottom) - 1));
}

// Both limits are included, the same square that CutToReach keeps.
bool WithinReach(const QPoint &p)
{
    return std::abs(p.x()) <= kReach && std::abs(p.y()) <= kReach;
}

// Cuts the segment a-b to the square of kReach around the origin
// (Liang-Barsky); false when it lies wholly outside.
bool CutToReach(QPointF &a, QPointF &b)
{
    // The segment is a + d * t for t from 0 to 1. Each of the four sides narrows that range, and
    // what is left between t0 and t1 is the part inside.
    const QPointF d = b - a;
    const double p[4] = {-d.x(), d.x(), -d.y(), d.y()};
    const double q[4] = {a.x() + kReach, kReach - a.x(), a.y() + kReach, kReach - a.y()};
    double t0 = 0, t1 = 1;
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this side, so no t crosses it: it is outside for its whole
        // length or this side does not limit it. The test also keeps the division below from
        // dividing by zero.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        // A negative p means the segment enters across this side and raises t0; a positive one
        // means it leaves and lowers t1. From (0,0) to (65536,0) the right side gives 32768 /
        // 65536 = 0.5, so the segment ends at (32768,0).
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 > t1)
        return false;
    // Both ends are worked out from the old a, so a is overwritten last.
    const QPointF start = a + d * t0;
    b = a + d * t1;
    a = start;
    return true;
}

// The points of a line from a to b without b, as GDI draws it.
std::vector<QPoint> LinePoints(QPoint a, QPoint b)
{
    // Bresenham's algorithm, with dy held negative so that one error term serves both axes. From
    // (0,0) to (3,1) err starts at 2 and the points are (0,0), (1,0) and (2,1); the loop stops on
    // reaching b before storing it. Equal ends give an empty list.
    std::vector<QPoint> points;
    const int dx = std::abs(b.x() - a.x()), sx = a.x() < b.x() ? 1 : -1;
    const int dy = -std::abs(b.y() - a.y()), sy = a.y() < b.y() ? 1 : -1;
    int err = dx + dy;
    while (a != b) {
        points.push_back(a);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            a.rx() += sx;
        }
        if (e2 <= dx) {
            err += dx;
            a.ry() += sy;
        }
    }
    return points;
}

// Accepts uncompressed 24 and 32 bit bitmaps of positive width; a negative height is valid and
// means the top row is stored first. INT32_MIN is refused before std::abs sees it, as it has no
// positive counterpart in an int, and the pixel count is multiplied as long long so that it cannot
// overflow. The stride and row functions below rely on these checks.
bool ValidDibHeader(const BITMAPINFOHEADER &h)
{
    return h.biSize >= sizeof(BITMAPINFOHEADER) && h.biPlanes == 1 && h.biCompression == BI_RGB &&
           (h.biBitCount == 24 || h.biBitCount == 32) && h.biWidth > 0 && h.biHeight != 0 &&
           h.biHeight != INT32_MIN && (long long)h.biWidth * std::abs(h.biHeight) <= kMaxBitmapPixels;
}

// Rows are padded to a multiple of four bytes. At 24 bits a width of 5 needs 120 bits: (120 + 31)
// / 32 = 4 units of four bytes, so 16 bytes for 15 of pixels.
size_t DibStride(const BITMAPINFOHEADER &h)
{
    return ((size_t(h.biWidth) * h.biBitCount + 31) / 32) * 4;
}

// Where row y (top first) of a bitmap of that header lies in its bits.
size_t DibRowOffset(const BITMAPINFOHEADER &h, int y)
{
    // A positive height means the bottom row is stored first. With 3 rows and a stride of 16, row
    // 0 is then stored third, at offset 32; with a height of -3 it is at offset 0.
    const int rows = std::abs(h.biHeight);
    const int stored = h.biHeight > 0 ? rows - 1 - y : y;
    return size_t(stored) * DibStride(h);
}

// Paints an image at a place, replacing what is there.
void PutImage(const DcPtr &dc, const QRect &to, const QImage &image, const QRect &from)
{
    // Source mode overwrites the target pixels instead of blending with them. Callers pass from
    // and to in the same size, since drawImage would otherwise scale by itself.
    DrawOnContext(dc, to, [&](QPainter &p) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(to, image, from);
    });
}

} // namespace

} // namespace plat::win

using namespace plat::win;

// Returns 1 even when nothing is painted, as for an empty rectangle or a hollow brush; 0 is kept
// for a bad context, brush or null rectangle.
int FillRect(HDC hdc, const RECT *rect, HBRUSH brush)
{
    DcPtr dc = FindContext(hdc, __func__);
    if (!dc)
        return 0;
    GdiPtr b = FindObject(brush, GdiKind::Brush);
    if (!b)
        return 0;
    if (!rect) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return 0;
    }
    const QRect r = FromRect(*rect);
    if (r.width() > 0 && r.height() > 0 && !b->hollow)
        DrawOnContext(dc, r, [&](QPainter &p) { p.fillRect(r, ColourOf(b->colour)); });
    return 1;
}

// Draws with the context's current pen and brush. The corners may come in either order: they are
// cut to the reach first, then swapped, so the widths below are never negative.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom)
{
    DcPtr dc = FindContext(hdc, __func__);
    if (!dc)
        return FALSE;
    left = Cut(left), top = Cut(top), right = Cut(right), bottom = Cut(bottom);
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    const QRect all(left, top, right - left, bottom - top);
    // Shared pointers taken here keep both objects alive for the whole drawing call.
    const GdiPtr pen = dc->pen, brush = dc->brush;
    DrawOnContext(dc, all, [&](QPainter &p) {
        if (pen->hollow) {
            // Without an outline the fill stops one pixel short, as in GDI.
            if (!brush->hollow)
                p.fillRect(QRect(left, top, all.width() - 1, all.height() - 1), ColourOf(brush->colour));
            return;
        }
        // Limits the outline to just over half the shorter side, where the opposite bands already
        // meet. A 10 by 4 rectangle with a pen of 5 gets min(5, 4 / 2 + 1) = 3.
        const int w = std::min(pen->penWidth, std::min(all.width(), all.height()) / 2 + 1);
        if (!brush->hollow)
            p.fillRect(all.adjusted(w, w, -w, -w), ColourOf(brush->colour));
        const QColor c = ColourOf(pen->colour);
        // The outline is four filled bands lying wholly inside the rectangle: top, bottom, left,
        // right. They overlap at the corners, which is harmless with one solid colour.
        p.fillRect(QRect(left, top, all.width(), w), c);
        p.fillRect(QRect(left, bottom - w, all.width(), w), c);
        p.fillRect(QRect(left, top, w, all.height()), c);
        p.fillRect(QRect(right - w, top, w, all.height()), c);
    });
    return TRUE;
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT *previous)
{
    DcPtr dc = FindContext(hdc, __func__);
    if (!dc)
        return FALSE;
    // The old position has to be copied out before the next statement replaces it.
    if (previous)
        *previous = POINT{dc->position.x(), dc->position.y()};
    // Stored uncut, so that the caller gets back exactly what it set; LineTo does the cutting when
    // it draws.
    dc->position = QPoint(x, y);
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y)
{
    DcPtr dc = FindContext(hdc, __func__);
    if (!dc)
        return FALSE;
    QPoint from = dc->position, to(x, y);
    // The position moves even when nothing is drawn, as with a hollow pen or a line wholly out of
    // reach, so a chain of LineTo calls continues from the right point.
    dc->position = to;
    const GdiPtr pen = dc->pen;
    if (pen->hollow || from == to)
        return TRUE;
    // A line from or to far away is drawn as far as the reach; its end,
    // lying beyond, is then not left out.
    bool endDrawn = false;
    if (!WithinReach(from) || !WithinReach(to)) {
        // The cut works in floating point on the true ends, which keeps the slope; clamping x and
        // y separately would tilt the line.
        QPointF a(from), b(to);
        if (!CutToReach(a, b))
            return TRUE;
        // Must be read before to is replaced by the cut end, which no longer tells whether the
        // real end lay beyond.
        endDrawn = !WithinReach(to);
        from = a.toPoint();
        to = b.toPoint();
    }
    // The ends may come in any order, so the rectangle is normalized, then widened by the pen
    // width on each side to hold a thick stroke.
    const QRect bounds = QRect(from, to).normalized().adjusted(-pen->penWidth, -pen->penWidth, pen->penWidth,
                                                               pen->penWidth);
    DrawOnContext(dc, bounds, [&](QPainter &p) {
        // Thick lines are left to QPainter. Only lines one pixel wide go through LinePoints, which
        // leaves out the end point.
        if (pen->penWidth > 1) {
            p.setPen(QPen(ColourOf(pen->colour), pen->penWidth));
            p.drawLine(from, to);
            return;
        }
        std::vector<QPoint> points = LinePoints(from, to);
        if (endDrawn)
            points.push_back(to);
        p.setPen(ColourOf(pen->colour));
        p.drawPoints(points.data(), int(points.size()));
    });
    return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour)
{
    DcPtr dc = FindContext(hdc, __func__);
    if (!dc)
        return CLR_INVALID;
    // Clears the top byte, so a successful result can never equal CLR_INVALID.
    colour &= 0x00FFFFFF;
    DrawOnContext(dc, QRect(x, y, 1, 1), [&](QPainter &p) { p.fillRect(QRect(x, y, 1, 1), ColourOf(colour)); });
    return colour;
}

COLORREF GetPixel(HDC hdc, int x, int y)
{
    DcPtr dc = FindContext(hdc, __func__);
    if (!dc)
        return CLR_INVALID;
    // SourceOf gives the image to read and the offset from the context's coordinates to that
    // image's. A point outside the image yields CLR_INVALID without touching any pixels.
    QPoint offset;
    WindowPtr keep;
    const QImage *image = SourceOf(dc, &offset, &keep);
    const QPoint at = QPoint(x, y) + offset;
    if (!image || !image->rect().contains(at))
        return CLR_INVALID;
    return ColourRefOf(image->pixel(at));
}

// Equal source and target sizes send this down the unscaled path of StretchBlt, so the stretch
// mode has no effect here.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop)
{
    return StretchBlt(dest, x, y, width, height, src, srcX, srcY, width, height, rop);
}

// Copies a rectangle between contexts in one of three ways: clipped to the source image, unscaled,
// or scaled first and then painted. Only SRCCOPY with positive sizes is accepted, so there is no
// mirroring, and the limits on sizes and positions keep the sums below from overflowing.
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop)
{
    DcPtr to = FindContext(dest, __func__);
    // The source is looked up only once the target is known, so one test of from covers both
    // handles.
    DcPtr from = to ? FindContext(src, __func__) : nullptr;
    if (!from)
        return FALSE;
    if (rop != SRCCOPY || width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0 || width > kReach ||
        height > kReach || srcWidth > kReach || srcHeight > kReach || std::abs(x) > kReach ||
        std::abs(y) > kReach || std::abs(srcX) > kReach || std::abs(srcY) > kReach) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return FALSE;
    }
    QPoint offset;
    WindowPtr keep;
    const QImage *image = SourceOf(from, &offset, &keep);
    if (!image) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return FALSE;
    }
    const QRect source = QRect(srcX, srcY, srcWidth, srcHeight).translated(offset);
    const QRect target(x, y, width, height);
    if (!image->rect().contains(source)) {
        // Only the part that exists is copied (unscaled blits only).
        const QRect part = source.intersected(image->rect());
        // A source wholly outside the image counts as success with nothing drawn. One that is
        // partly outside is refused if it also needs scaling.
        if (part.isEmpty() || srcWidth != width || srcHeight != height)
            return part.isEmpty() ? TRUE : FALSE;
        const QImage copy = image->copy(part);
        // The target moves by as much as was cut from the source's left and top. A 10 by 5 source
        // at (-2,0) keeps 8 by 5 pixels, and they land 2 to the right of x.
        PutImage(to, QRect(target.topLeft() + (part.topLeft() - source.topLeft()), part.size()), copy, copy.rect());
        return TRUE;
    }
    if (srcWidth == width && srcHeight == height) {
        // A context blitted onto itself reads a copy.
        const bool same = !TargetsOf(to).empty() && TargetsOf(to).front().image == image;
        // Without the copy, overlapping areas, as when scrolling, could read pixels that this same
        // call has already overwritten.
        if (same) {
            const QImage copy = image->copy(source);
            PutImage(to, target, copy, copy.rect());
        } else {
            PutImage(to, target, *image, source);
        }
        return TRUE;
    }
    // The target context's stretch mode chooses the method: HALFTONE averages, every other mode
    // takes the nearest pixel. The result already has the target's size, so PutImage paints it one
    // to one.
    const QImage scaled = to->stretchMode == HALFTONE ? ScaleAveraging(*image, source, target.size())
                                                      : ScaleNearest(*image, source, target.size());
    PutImage(to, target, scaled, scaled.rect());
    return TRUE;
}

// The context only has to be valid; the bitmap is 32-bit whatever the context is. It starts black,
// and sizes refused by NewBitmapPixels give null.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height)
{
    if (!FindContext(hdc, __func__))
        return nullptr;
    auto o = std::make_shared<GdiObject>();
    o->kind = GdiKind::Bitmap;
    o->pixels = NewBitmapPixels(width, height);
    if (!o->pixels) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return nullptr;
    }
    return static_cast<HBITMAP>(AddObject(o));
}

// The header sets the size of the bitmap, while info describes how the given bits are laid out;
// the two may differ in size. Without CBM_INIT the bits and info are ignored and the bitmap stays
// black.
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *header, DWORD init, const void *bits, const BITMAPINFO *info,
                       UINT usage)
{
    if (!FindContext(hdc, __func__))
        return nullptr;
    const bool fill = init & CBM_INIT;
    if (!header || !ValidDibHeader(*header) || (fill && (!bits || !info || !ValidDibHeader(info->bmiHeader) ||
                                                        usage != DIB_RGB_COLORS))) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return nullptr;
    }
    auto o = std::make_shared<GdiObject>();
    o->kind = GdiKind::Bitmap;
    o->pixels = NewBitmapPixels(header->biWidth, std::abs(header->biHeight));
    if (!o->pixels) {
        plat::SetLastError(plat::kErrorNotEnoughMemory);
        return nullptr;
    }
    if (fill) {
        const BITMAPINFOHEADER &h = info->bmiHeader;
        const int bytes = h.biBitCount / 8;
        // Only the area common to both sizes is copied, from the top left. This keeps reads inside
        // the described bits and writes inside the new image; the rest stays black.
        const int rows = std::min(std::abs(h.biHeight), o->pixels->height());
        const int columns = std::min(int(h.biWidth), o->pixels->width());
        const BYTE *base = static_cast<const BYTE *>(bits);
        for (int y = 0; y < rows; ++y) {
            const BYTE *in = base + DibRowOffset(h, y);
            QRgb *out = reinterpret_cast<QRgb *>(o->pixels->scanLine(y));
            // DIB pixels are stored blue, green, red. The fourth byte of 32-bit input is skipped,
            // and qRgb makes the pixel opaque.
            for (int x = 0; x < columns; ++x, in += bytes)
                out[x] = qRgb(in[2], in[1], in[0]);
        }
    }
    return static_cast<HBITMAP>(AddObject(o));
}

// Works in three ways: a null bits with a zero bit count asks for a full description, a null bits
// with a bit count completes the given header, and otherwise rows are copied. The first two return
// 1, the last the number of rows copied.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void *bits, BITMAPINFO *info, UINT usage)
{
    if (!FindContext(hdc, __func__))
        return 0;
    GdiPtr b = FindObject(bitmap, GdiKind::Bitmap);
    if (!b)
        return 0;
    if (!info || usage != DIB_RGB_COLORS || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return 0;
    }
    BITMAPINFOHEADER &h = info->bmiHeader;
    const QImage &image = *b->pixels;
    if (!bits && h.biBitCount == 0) {
        // Describes the bitmap as 32-bit with a positive height, that is, bottom row first.
        h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), image.width(), image.height(), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        h.biSizeImage = DWORD(DibStride(h) * image.height());
        return 1;
    }
    // The header is corrected to the bitmap's real size, but the sign of the height is kept
    // because it carries the caller's choice of row order.
    if (h.biWidth != image.width() || std::abs(h.biHeight) != image.height())
        h.biWidth = image.width(), h.biHeight = h.biHeight < 0 ? -image.height() : image.height();
    if (!ValidDibHeader(h)) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return 0;
    }
    h.biSizeImage = DWORD(DibStride(h) * image.height());
    if (!bits)
        return 1;
    // Lines count from the bottom of a bottom-up bitmap, as the rows lie.
    const UINT rows = UINT(image.height());
    if (start >= rows)
        return 0;
    // Subtracting cannot wrap, as start is below rows here. The buffer needs room for this many
    // rows of DibStride bytes.
    lines = std::min(lines, rows - start);
    const int bytes = h.biBitCount / 8;
    BYTE *base = static_cast<BYTE *>(bits);
    for (UINT i = 0; i < lines; ++i) {
        const UINT stored = start + i;
        // With 10 rows stored bottom-up, start 2 and 3 lines give image rows 7, 6 and 5. They are
        // written from the beginning of bits, not at the offset of row 2.
        const int y = h.biHeight > 0 ? int(rows - 1 - stored) : int(stored);
        BYTE *out = base + size_t(i) * DibStride(h);
        // Leaves the padding at the end of the row, and the fourth byte of each 32-bit pixel, at
        // zero.
        std::memset(out, 0, DibStride(h));
        const QRgb *in = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x, out += bytes) {
            out[0] = BYTE(qBlue(in[x]));
            out[1] = BYTE(qGreen(in[x]));
            out[2] = BYTE(qRed(in[x]));
        }
    }
    return int(lines);
}
