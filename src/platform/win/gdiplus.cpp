/*
 * Decodes picture files with QImageReader and turns them into GDI bitmap objects. FromFile leaves
 * its outcome in m_status and sets m_image only on success, so the size getters and GetHBITMAP
 * test m_image for pixels. GetHBITMAP blends into freshly made pixels and leaves the picture
 * unchanged, so one Bitmap can be flattened over several backgrounds.
 */
#include "platform/win/gdiplus.h"

#include "platform/win/gdi_objects.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>

namespace Gdiplus {

Status GdiplusStartup(ULONG_PTR *token, const GdiplusStartupInput *, GdiplusStartupOutput *)
{
    if (!token)
        return InvalidParameter;
    *token = 1;
    return Ok;
}

void GdiplusShutdown(ULONG_PTR) {}

Bitmap *Bitmap::FromFile(const wchar_t *fileName, BOOL)
{
    auto *bitmap = new Bitmap;
    if (!fileName) {
        bitmap->m_status = InvalidParameter;
        return bitmap;
    }
    const QString path = QString::fromWCharArray(fileName);
    if (!QFile::exists(path)) {
        bitmap->m_status = FileNotFound;
        return bitmap;
    }
    QImageReader reader(path);
    const QSize declared = reader.size();
    if (!reader.canRead() || declared.isEmpty()) {
        bitmap->m_status = UnknownImageFormat;
        return bitmap;
    }
    // Widened before multiplying, since two int sides can overflow: 65536 by 65536 is 2^32. The
    // limit itself is allowed, so 4096 by 4096 still loads.
    if ((long long)declared.width() * declared.height() > kMaxPicturePixels) {
        bitmap->m_status = OutOfMemory;
        return bitmap;
    }
    QImage image;
    // A damaged or truncated file fails as a whole; no half picture.
    if (!reader.read(&image) || image.isNull() || image.size() != declared) {
        bitmap->m_status = UnknownImageFormat;
        return bitmap;
    }
    // ARGB32 keeps colours unmultiplied by alpha, which the blend in GetHBITMAP relies on when it
    // reads the lines as QRgb.
    bitmap->m_image = std::make_unique<QImage>(image.convertToFormat(QImage::Format_ARGB32));
    bitmap->m_status = Ok;
    return bitmap;
}

// Defined here because unique_ptr needs the complete QImage to delete it, and the header only
// declares that class.
Bitmap::~Bitmap() = default;

UINT Bitmap::GetWidth() const
{
    return m_image ? UINT(m_image->width()) : 0;
}

UINT Bitmap::GetHeight() const
{
    return m_image ? UINT(m_image->height()) : 0;
}

Status Bitmap::GetHBITMAP(const Color &background, HBITMAP *out)
{
    if (!out)
        return InvalidParameter;
    *out = nullptr;
    if (!m_image)
        return m_status; // never Ok without pixels
    using namespace plat::win;
    auto o = std::make_shared<GdiObject>();
    o->kind = GdiKind::Bitmap;
    o->pixels = NewBitmapPixels(m_image->width(), m_image->height());
    if (!o->pixels)
        return OutOfMemory;
    // Straight alpha over an opaque colour, rounded to the nearest value.
    const int bg[3] = {background.GetR(), background.GetG(), background.GetB()};
    for (int y = 0; y < m_image->height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(m_image->constScanLine(y));
        QRgb *line = reinterpret_cast<QRgb *>(o->pixels->scanLine(y));
        for (int x = 0; x < m_image->width(); ++x) {
            const int a = qAlpha(in[x]);
            const int c[3] = {qRed(in[x]), qGreen(in[x]), qBlue(in[x])};
            int v[3];
            // Colour 200 with alpha 128 over background 100: (25600 + 12700 + 127) / 255 gives
            // 150. Alpha 0 yields the background exactly and alpha 255 the picture's own colour.
            for (int i = 0; i < 3; ++i)
                v[i] = (c[i] * a + bg[i] * (255 - a) + 127) / 255;
            line[x] = qRgb(v[0], v[1], v[2]);
        }
    }
    *out = static_cast<HBITMAP>(AddObject(o));
    return Ok;
}

} // namespace Gdiplus
