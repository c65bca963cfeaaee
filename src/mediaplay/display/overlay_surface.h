// Overlay surfaces: pictures and texts painted once into images of their
// own and copied onto a back buffer at every draw. The grey 0x808080 is
// their colour key: pixels of exactly that colour are left out of the copy,
// so the video shows through them. Any thread, one at a time.
#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace mpdisplay {

constexpr QRgb kColourKey = 0xFF808080;

// Copies the source part of image onto dest of target, scaled to the
// nearest pixel, leaving key pixels out; clipped to target.
void KeyedBlt(QImage &target, const QRect &dest, const QImage &image, const QRect &source);

} // namespace mpdisplay

// An overlay picture loaded from a PNG, BMP or JPEG file.
class CPictureSurface {
public:
    // Loads and paints the file; false (and nothing to draw) when it does
    // not load.
    bool Load(const char *path);
    // Paints the file again.
    bool Paint();

    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    const std::string &Path() const { return m_path; }

    // The whole picture at (x, y), scaled by sx and sy; the right and
    // bottom edges are truncated.
    void Blt(QImage &target, int x, int y, double sx, double sy) const;
    // The picture from column skip on, unscaled, at (x, y); width columns
    // of it, or all that are left when width is negative.
    void BltFrom(QImage &target, int x, int y, int skip, int width = -1) const;

private:
    std::string m_path;
    QImage m_image; // RGB32; fully transparent pixels hold the key
};

// An overlay text: bold, in the text colour with a one-pixel outline.
class CTextSurface {
public:
    // The text (UTF-8, or UTF-16 when wide) is copied and painted at the
    // font's cell height; false for an empty text.
    bool SetText(const void *text, int fontHeight, bool wide);

    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    const QString &Text() const { return m_text; }

    // At (x, y), cut at the right edge.
    void Blt(int x, int right, QImage &target, int y) const;

private:
    void Paint();

    QString m_text;
    bool m_wide = false;
    QRgb m_outline = 0xFFFFFFFF;
    QRgb m_colour = 0xFF000000;
    int m_fontHeight = 24;
    QImage m_image;
};

namespace mpdisplay {

// A picture loaded from path; null for no path or a file that does not load.
std::unique_ptr<CPictureSurface> LoadPicture(const char *path);
// A painted text; null for no text or an empty one.
std::unique_ptr<CTextSurface> MakeText(const void *text, int fontHeight, bool wide);

// State pictures by slot, drawn in ascending slot order.
typedef std::map<int32_t, std::unique_ptr<CPictureSurface>> StatePictures;
// The slot's old picture goes; a picture that loads takes its place.
bool SetStatePicture(StatePictures &pictures, int32_t slot, const char *path);

} // namespace mpdisplay
