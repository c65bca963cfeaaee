// Reads the numbered colour clips of the format tool (tools/avpfmt,
// "source": "numbered") back from a picture: a decoded frame, a snapshot
// BMP or a screenshot of the program with the clip playing in a pane.
//
// The code: the top height / 18 rows of the clip's picture hold kBits
// blocks side by side, block i spanning the columns i * width / kBits up to
// (i + 1) * width / kBits; the leftmost block carries the most significant
// bit, white is 1 and black 0. Below the row the picture is the channel's
// colour. The number is the frame's: by default the frames since 00:00:00
// UTC of the recording's day, so number / rate is the second of the day.
//
//   QImage shot("screen.png");
//   framecode::Reading r = framecode::ReadAt(shot, paneCentre);
//   ASSERT_TRUE(r.ok) << r.why;
//   EXPECT_TRUE(framecode::Near(r.colour, framecode::ParseColour("#C82828")));
//   EXPECT_EQ(r.number, 900000u + 25 * 40);
//
// Needs QtGui (QImage loads PNG and BMP).
#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace framecode {

constexpr int kBits = 22;
constexpr int kRowDivisor = 18;
// Mean brightness (BT.601 luma, 0..255) of a block's centre: at most
// kBlack reads 0, at least kWhite reads 1; between is no code at all (the
// channel colours lie there).
constexpr int kBlack = 60;
constexpr int kWhite = 195;

struct Reading {
    bool ok = false;
    uint32_t number = 0;
    QRgb colour = 0; // mean colour of the middle of the picture
    std::string why; // what was wrong when !ok
};

inline int Luma(QRgb c)
{
    return (299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c) + 500) / 1000;
}

// Every component within tolerance.
inline bool Near(QRgb a, QRgb b, int tolerance = 8)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// "#RRGGBB" (as the tool's truth lists each channel's colour).
inline QRgb ParseColour(const std::string &text)
{
    const std::string hex = text.size() == 7 && text[0] == '#' ? text.substr(1) : text;
    return qRgb(0, 0, 0) | QRgb(std::strtoul(hex.c_str(), nullptr, 16));
}

// Mean colour of the rectangle (clipped to the image); black when empty.
inline QRgb Mean(const QImage &image, const QRect &rect)
{
    const QRect r = rect.intersected(image.rect());
    if (r.isEmpty())
        return qRgb(0, 0, 0);
    int64_t red = 0, green = 0, blue = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            red += qRed(c);
            green += qGreen(c);
            blue += qBlue(c);
        }
    const int64_t n = int64_t(r.width()) * r.height();
    return qRgb(int(red / n), int(green / n), int(blue / n));
}

// The middle half (in both directions) of a span, at least one pixel.
inline QRect Middle(int left, int top, int right, int bottom)
{
    const int w = right - left, h = bottom - top;
    return QRect(left + w / 4, top + h / 4, std::max(1, w - 2 * (w / 4)), std::max(1, h - 2 * (h / 4)));
}

// Reads the code of a clip picture shown at `picture` in the image (the
// whole frame for a decoded frame or a snapshot; the pane's picture
// rectangle on a screenshot).
inline Reading Read(const QImage &image, const QRect &picture)
{
    Reading out;
    if (picture.width() < kBits || picture.height() < kRowDivisor || !image.rect().contains(picture)) {
        out.why = "the picture rectangle is too small or leaves the image";
        return out;
    }
    const int x0 = picture.x(), y0 = picture.y(), w = picture.width(), h = picture.height();
    const int rowBottom = y0 + h / kRowDivisor;
    for (int i = 0; i < kBits; ++i) {
        const int luma = Luma(Mean(image, Middle(x0 + i * w / kBits, y0, x0 + (i + 1) * w / kBits, rowBottom)));
        if (luma > kBlack && luma < kWhite) {
            out.why = "block " + std::to_string(i) + " is neither black nor white (luma " + std::to_string(luma) + ")";
            return out;
        }
        out.number = out.number << 1 | (luma >= kWhite ? 1u : 0u);
    }
    out.colour = Mean(image, Middle(x0, rowBottom, x0 + w, y0 + h));
    out.ok = true;
    return out;
}

namespace detail {

// The picture around a point inside its colour: the extent left, right and
// down from the point, and up to the number row, of the steps `same`
// accepts (`same(x, y, across)`: across is true on the walks left and
// right); the row's height follows from the colour's (the row is a
// picture's height / 18 rows). A walk crosses up to `gap` refused steps
// when an accepted one follows, and ends on its last accepted step (`same`
// refuses every step off the image, so a walk ends).
template <typename Same>
std::optional<QRect> LocateWhere(const QImage &image, QPoint inside, Same same, int gap = 0)
{
    if (!image.rect().contains(inside))
        return std::nullopt;
    const auto walk = [gap](int from, int step, const auto &accepted) {
        int last = from;
        for (int at = from + step, refused = 0; refused <= gap; at += step) {
            if (accepted(at)) {
                last = at;
                refused = 0;
            } else {
                ++refused;
            }
        }
        return last;
    };
    const int x = inside.x(), y = inside.y();
    const int left = walk(x, -1, [&](int at) { return same(at, y, true); });
    const int right = walk(x, 1, [&](int at) { return same(at, y, true); });
    const int top = walk(y, -1, [&](int at) { return same(x, at, false); });
    const int bottom = walk(y, 1, [&](int at) { return same(x, at, false); });
    // The tallest picture whose colour part (height - height / 18 rows) is
    // that tall.
    const int colourHeight = bottom - top + 1;
    int height = colourHeight;
    while (height + 1 - (height + 1) / kRowDivisor <= colourHeight)
        ++height;
    const QRect picture(left, bottom + 1 - height, right - left + 1, height);
    if (!image.rect().contains(picture))
        return std::nullopt;
    return picture;
}

} // namespace detail

// Finds the picture of a clip shown somewhere in the image from a point
// inside its coloured part, taking the colour of that point.
inline std::optional<QRect> Locate(const QImage &image, QPoint inside, int tolerance = 24)
{
    if (!image.rect().contains(inside))
        return std::nullopt;
    const QRgb colour = image.pixel(inside);
    return detail::LocateWhere(image, inside, [&](int x, int y, bool) {
        return image.valid(x, y) && Near(image.pixel(x, y), colour, tolerance);
    });
}

// The same for a picture of a known colour with noise in it (a clip made
// with the tool's noise): a step takes the mean of nine pixels across the
// walk, so that noise does not stop the walk and a background of a near
// colour does not pass, and the edges stay exact. The pixel itself must lie
// within 48 per component: a colour's luma between 64 and 190 keeps some
// component further than that from black and from white, so that blocks
// of the number row whose mean is near the colour do not pass either.
// A walk crosses a grain of kNoiseGap steps that fails even so (a picture
// scaled up to a whole pane has grains two pixels wide, and a paused or
// ended clip keeps them in place); pictures of one colour must lie further
// apart than that.
constexpr int kNoiseGap = 3;
inline std::optional<QRect> LocateColour(const QImage &image, QPoint inside, QRgb colour, int tolerance = 16)
{
    return detail::LocateWhere(
        image, inside,
        [&](int x, int y, bool across) {
            const QRect probe = across ? QRect(x, y - 4, 1, 9) : QRect(x - 4, y, 9, 1);
            return image.valid(x, y) && Near(image.pixel(x, y), colour, 48) &&
                   Near(Mean(image, probe), colour, tolerance);
        },
        kNoiseGap);
}

inline Reading ReadAt(const QImage &image, QPoint inside)
{
    const std::optional<QRect> picture = Locate(image, inside);
    if (!picture) {
        Reading out;
        out.why = "no clip picture around the point";
        return out;
    }
    return Read(image, *picture);
}

} // namespace framecode
