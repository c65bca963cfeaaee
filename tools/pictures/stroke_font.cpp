/*
 * Turns text into one stroked path from a built-in table of polylines. DrawStrokeText takes the
 * total from StrokeTextWidth to find the left edge, then walks the same characters, placing the
 * glyph Find returns for each. Both must skip unknown characters and space glyphs alike, or the
 * text drifts off centre.
 */
#include "stroke_font.h"

#include <QPainterPath>
#include <QPen>

#include <initializer_list>
#include <vector>

namespace pictures {

namespace {

// Glyphs on a grid 4 units wide and 6 tall, y downwards; each is a list of
// polylines.
using Polyline = std::vector<QPointF>;
struct Glyph {
    char c;
    double width;
    std::vector<Polyline> lines;
};

const std::vector<Glyph> &Glyphs()
{
    static const std::vector<Glyph> glyphs = {
        {'0', 4, {{{0, 0}, {4, 0}, {4, 6}, {0, 6}, {0, 0}}}},
        {'1', 3, {{{0.5, 1}, {2, 0}, {2, 6}}, {{0.5, 6}, {3, 6}}}},
        {'2', 4, {{{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 6}, {4, 6}}}},
        {'3', 4, {{{0, 0}, {4, 0}, {4, 6}, {0, 6}}, {{0.5, 3}, {4, 3}}}},
        {'4', 4, {{{0, 0}, {0, 3.5}, {4, 3.5}}, {{3, 0}, {3, 6}}}},
        {'5', 4, {{{4, 0}, {0, 0}, {0, 3}, {4, 3}, {4, 6}, {0, 6}}}},
        {'6', 4, {{{4, 0}, {0, 0}, {0, 6}, {4, 6}, {4, 3}, {0, 3}}}},
        {'7', 4, {{{0, 0}, {4, 0}, {1.5, 6}}}},
        {'8', 4, {{{0, 0}, {4, 0}, {4, 6}, {0, 6}, {0, 0}}, {{0, 3}, {4, 3}}}},
        {'9', 4, {{{4, 3}, {0, 3}, {0, 0}, {4, 0}, {4, 6}, {0, 6}}}},
        {'x', 3.5, {{{0, 2.5}, {3.5, 6}}, {{3.5, 2.5}, {0, 6}}}},
        {'/', 3, {{{0, 6}, {3, 0}}}},
    };
    return glyphs;
}

const Glyph *Find(char c)
{
    for (const Glyph &g : Glyphs())
        if (g.c == c)
            return &g;
    return nullptr;
}

constexpr double kGap = 1.6; // between glyphs, in grid units

} // namespace

double StrokeTextWidth(const std::string &text, double height)
{
    double units = 0;
    int count = 0;
    for (char c : text)
        if (const Glyph *g = Find(c)) {
            units += g->width;
            ++count;
        }
    // Gaps count only between glyphs found: "x16" is 3.5 + 3 + 4 + 2 * 1.6 = 13.7 units, so 27.4
    // wide at height 12.
    if (count > 1)
        units += kGap * (count - 1);
    return units * height / 6;
}

void DrawStrokeText(QPainter &p, QPointF centre, double height, const std::string &text, const QColor &colour,
                    double penWidth)
{
    const double scale = height / 6;
    double x = centre.x() - StrokeTextWidth(text, height) / 2;
    const double top = centre.y() - height / 2;
    QPainterPath path;
    for (char c : text) {
        const Glyph *g = Find(c);
        if (!g)
            continue;
        for (const Polyline &line : g->lines) {
            // Starting each polyline with moveTo keeps a glyph's strokes unconnected; line[0]
            // needs every polyline in the table to have a point.
            path.moveTo(x + line[0].x() * scale, top + line[0].y() * scale);
            for (size_t i = 1; i < line.size(); ++i)
                path.lineTo(x + line[i].x() * scale, top + line[i].y() * scale);
        }
        // The last glyph adds a gap too, but x is not read after it.
        x += (g->width + kGap) * scale;
    }
    p.save();
    // The pen runs along the middle of the path, so ink can reach penWidth / 2 beyond the computed
    // width and height.
    p.setPen(QPen(colour, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

} // namespace pictures
