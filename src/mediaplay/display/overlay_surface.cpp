/*
 * Pictures and texts are painted into RGB32 images whose see-through pixels hold the colour key,
 * and KeyedBlt copies those images onto a target while skipping that key. Painting happens once,
 * when the content is set; the Blt methods only choose the source part and the place. A failed
 * load or an empty text leaves an empty image, which KeyedBlt draws as nothing. The free functions
 * at the end build surfaces and return null instead of an empty one.
 */
#include "mediaplay/display/overlay_surface.h"

#include "platform/win/gdi_text.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace mpdisplay {

void KeyedBlt(QImage &target, const QRect &dest, const QImage &image, const QRect &source)
{
    // A source part that reaches outside the image is not clipped: nothing is drawn. Only the
    // target side is clipped.
    if (dest.isEmpty() || source.isEmpty() || !image.rect().contains(source))
        return;
    // Only the loops are clipped; the scale still comes from the full dest, so a picture partly
    // off the target keeps its size and alignment.
    const QRect visible = dest.intersected(target.rect());
    // Two source rows on four target rows: the centres give 1*2/8, 3*2/8, 5*2/8 and 7*2/8, so rows
    // 0, 0, 1, 1. The result stays below the source height, and the 64-bit product keeps large
    // sizes from overflowing.
    for (int y = visible.top(); y <= visible.bottom(); ++y) {
        // The source pixel under the centre of the target pixel.
        const int sy = source.top() + int((int64_t(y - dest.top()) * 2 + 1) * source.height() / (2 * dest.height()));
        const QRgb *from = reinterpret_cast<const QRgb *>(image.constScanLine(sy));
        QRgb *to = reinterpret_cast<QRgb *>(target.scanLine(y));
        for (int x = visible.left(); x <= visible.right(); ++x) {
            const int sx =
                source.left() + int((int64_t(x - dest.left()) * 2 + 1) * source.width() / (2 * dest.width()));
            // The top byte of an RGB32 pixel carries no meaning, so it is set before the
            // comparison with the opaque key.
            const QRgb pixel = from[sx] | 0xFF000000;
            if (pixel != kColourKey)
                to[x] = pixel;
        }
    }
}

} // namespace mpdisplay

using mpdisplay::kColourKey;

bool CPictureSurface::Load(const char *path)
{
    // Kept even when the load fails, so Paint can try the same file later.
    m_path = path ? path : "";
    return Paint();
}

bool CPictureSurface::Paint()
{
    QImage loaded;
    if (m_path.empty() || !loaded.load(QString::fromUtf8(m_path.c_str())) || loaded.isNull()) {
        // The old picture goes too: after a failed reload the size is 0 and nothing stale is
        // drawn.
        m_image = QImage();
        return false;
    }
    // Fully transparent pixels become the key; partly transparent ones are
    // drawn opaque, in their own colour.
    loaded = loaded.convertToFormat(QImage::Format_ARGB32);
    m_image = QImage(loaded.size(), QImage::Format_RGB32);
    for (int y = 0; y < loaded.height(); ++y) {
        const QRgb *from = reinterpret_cast<const QRgb *>(loaded.constScanLine(y));
        QRgb *to = reinterpret_cast<QRgb *>(m_image.scanLine(y));
        for (int x = 0; x < loaded.width(); ++x)
            to[x] = qAlpha(from[x]) == 0 ? kColourKey : (from[x] | 0xFF000000);
    }
    return true;
}

void CPictureSurface::Blt(QImage &target, int x, int y, double sx, double sy) const
{
    // Position and scaled size are added before truncating: x 10, width 5 and scale 1.5 give 17.5,
    // so 17. QRect includes both of its corner points, hence the minus 1, and columns 10 to 16 are
    // drawn.
    const int right = int(x + m_image.width() * sx), bottom = int(y + m_image.height() * sy);
    mpdisplay::KeyedBlt(target, QRect(QPoint(x, y), QPoint(right - 1, bottom - 1)), m_image, m_image.rect());
}

void CPictureSurface::BltFrom(QImage &target, int x, int y, int skip, int width) const
{
    // A skip at or past the picture's width leaves an empty part, which draws nothing.
    const QRect part(skip, 0, width < 0 ? m_image.width() - skip : width, m_image.height());
    mpdisplay::KeyedBlt(target, QRect(QPoint(x, y), part.size()), m_image, part);
}

bool CTextSurface::SetText(const void *text, int fontHeight, bool wide)
{
    m_wide = wide;
    // The text is cast by the wide flag alone and read up to its terminating zero, so the flag
    // must match what the caller passes.
    m_text = wide ? QString::fromUtf16(static_cast<const char16_t *>(text))
                  : QString::fromUtf8(static_cast<const char *>(text));
    m_fontHeight = fontHeight;
    if (m_text.isEmpty()) {
        m_image = QImage();
        return false;
    }
    Paint();
    return true;
}

void CTextSurface::Paint()
{
    plat::win::GdiPtr font = plat::win::MakeFontObject(m_fontHeight, 700, false, false, false, "Microsoft YaHei");
    QFont face = font->font;
    // Smoothed edges would blend into the key and show as grey fringes.
    face.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(face);
    // Two extra pixels each way leave room for the outline on both sides of the text.
    m_image = QImage(metrics.horizontalAdvance(m_text) + 2, metrics.ascent() + metrics.descent() + 2,
                     QImage::Format_RGB32);
    m_image.fill(kColourKey);
    QPainter painter(&m_image);
    painter.setFont(face);
    painter.setPen(QColor::fromRgb(m_outline));
    // The outline is the text drawn at the eight offsets around (1, 1); the text colour then goes
    // over the middle, so it must be painted last.
    for (int dy = 0; dy <= 2; ++dy) {
        for (int dx = 0; dx <= 2; ++dx) {
            if (dx != 1 || dy != 1)
                painter.drawText(dx, dy + metrics.ascent(), m_text);
        }
    }
    painter.setPen(QColor::fromRgb(m_colour));
    painter.drawText(1, 1 + metrics.ascent(), m_text);
}

void CTextSurface::Blt(int x, int right, QImage &target, int y) const
{
    // With x 100, right 130 and a text 50 wide, the first 30 columns are drawn; a text starting at
    // or beyond right is not drawn.
    const int width = std::min(m_image.width(), right - x);
    if (width <= 0)
        return;
    const QRect part(0, 0, width, m_image.height());
    mpdisplay::KeyedBlt(target, QRect(QPoint(x, y), part.size()), m_image, part);
}

namespace mpdisplay {

std::unique_ptr<CPictureSurface> LoadPicture(const char *path)
{
    auto picture = std::make_unique<CPictureSurface>();
    if (!path || !picture->Load(path))
        return nullptr;
    return picture;
}

std::unique_ptr<CTextSurface> MakeText(const void *text, int fontHeight, bool wide)
{
    auto surface = std::make_unique<CTextSurface>();
    if (!text || !surface->SetText(text, fontHeight, wide))
        return nullptr;
    return surface;
}

bool SetStatePicture(StatePictures &pictures, int32_t slot, const char *path)
{
    // Erased before loading, so a path that fails to load leaves the slot empty rather than
    // showing the old picture.
    pictures.erase(slot);
    auto picture = LoadPicture(path);
    if (!picture)
        return false;
    pictures[slot] = std::move(picture);
    return true;
}

} // namespace mpdisplay
