// State pictures shown over the video (sound, zoom, speed) and the program
// icon. The video draws every pixel that is not fully transparent as
// opaque, so each state picture stands on a dark plate of its own and only
// the plate's rounded corners are transparent.
#include "drawings.h"
#include "stroke_font.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <cmath>
#include <numbers>

namespace pictures {

namespace {

const QColor kStateInk(0xF0, 0xF0, 0xF0);
const QColor kStateAccent(0xD2, 0xBA, 0x40);

void StatePlate(QPainter &p, QSize size)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kStatePlate);
    p.drawRoundedRect(QRectF(0, 0, size.width(), size.height()), 4, 4);
}

void StateSound(QPainter &p, QSize size, const std::string &)
{
    StatePlate(p, size);
    UseUnits(p, size, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(kStateInk);
    p.drawPolygon(QPolygonF({{4, 9.5}, {7.5, 9.5}, {12, 5.5}, {12, 18.5}, {7.5, 14.5}, {4, 14.5}}));
    p.setPen(InkPen(1.6, kStateInk));
    p.setBrush(Qt::NoBrush);
    for (double r : {3.5, 7.0})
        p.drawArc(QRectF(12 - r, 12 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
}

// A lens and the zoom factor ("x2" ... "x16").
void StateZoom(QPainter &p, QSize size, const std::string &arg)
{
    StatePlate(p, size);
    const double h = size.height();
    const QPointF centre(h * 0.38, h * 0.4);
    const double r = h * 0.19;
    p.setPen(InkPen(h * 0.075, kStateInk));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, r, r);
    const double d = r / std::numbers::sqrt2 + h * 0.04;
    p.setPen(InkPen(h * 0.11, kStateInk));
    p.drawLine(centre + QPointF(d, d), centre + QPointF(2.0 * r, 2.0 * r) + QPointF(h * 0.06, h * 0.06));
    const double textLeft = h * 0.9;
    DrawStrokeText(p, {(textLeft + size.width()) / 2, h / 2}, h * 0.5, "x" + arg, kStateAccent, h * 0.085);
}

// The speed as text ("x1/32" ... "x32").
void StateSpeed(QPainter &p, QSize size, const std::string &arg)
{
    StatePlate(p, size);
    const double h = size.height();
    DrawStrokeText(p, {size.width() / 2.0, h / 2}, h * 0.5, arg, kStateAccent, h * 0.085);
}

// A recorder disk's platter with a play mark on it.
void ProgramIcon(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, 128);
    QLinearGradient back(0, 0, 0, 128);
    back.setColorAt(0, QColor(0x3A, 0x7B, 0xD5));
    back.setColorAt(1, QColor(0x1C, 0x3C, 0x78));
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 24, 24);
    p.setBrush(QColor(0xE8, 0xEC, 0xF2));
    p.drawEllipse(QPointF(64, 64), 46, 46);
    p.setPen(QPen(QColor(0xB8, 0xC2, 0xD0), 1.5));
    p.setBrush(Qt::NoBrush);
    for (double r : {38.0, 30.0})
        p.drawEllipse(QPointF(64, 64), r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1C, 0x3C, 0x78));
    p.drawPolygon(QPolygonF({{52, 42}, {52, 86}, {88, 64}}));
}

} // namespace

const std::vector<NamedDrawing> &StateDrawings()
{
    static const std::vector<NamedDrawing> drawings = {
        {"state_sound", StateSound},
        {"state_zoom", StateZoom},
        {"state_speed", StateSpeed},
        {"program_icon", ProgramIcon},
    };
    return drawings;
}

} // namespace pictures
