// Digits, 'x' and '/' drawn as strokes, so the pictures need no font and
// come out the same on every machine.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPointF>

#include <string>

namespace pictures {

// Width of the text at the given glyph height, in the painter's units.
double StrokeTextWidth(const std::string &text, double height);

// Draws the text centred on centre; each glyph is height tall, drawn with a
// round pen of the given width. Characters without a glyph are skipped.
void DrawStrokeText(QPainter &p, QPointF centre, double height, const std::string &text, const QColor &colour,
                    double penWidth);

} // namespace pictures
