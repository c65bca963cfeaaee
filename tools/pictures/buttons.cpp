// Button pictures: light symbols on a transparent 20-unit square (16 for
// the small arrows), and the grey plates of the captioned buttons.
#include "drawings.h"
#include "stroke_font.h"

#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <cmath>
#include <numbers>

namespace pictures {

namespace {

// Draws each button symbol with a small function and lists those functions by name in the table
// ButtonDrawings returns. Most of them call UseUnits first and then give coordinates in units, so
// one drawing serves every picture size; the plates work in pixels instead. The shared helpers set
// the painter's pen, and some its brush, without restoring them. A function that goes on drawing
// after a helper must therefore set again whatever it needs.
constexpr double kUnits = 20;

// Fills without an outline, so the shape ends exactly at its points. drawPolygon joins the last
// point to the first by itself.
void Polygon(QPainter &p, std::initializer_list<QPointF> points)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPolygon(QPolygonF(QList<QPointF>(points)));
}

// Leaves its pen set, so a filled shape drawn afterwards needs Qt::NoPen again or it gains an
// outline.
void Line(QPainter &p, QPointF a, QPointF b, double width)
{
    p.setPen(InkPen(width));
    p.drawLine(a, b);
}

void Cross(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    Line(p, {5, 5}, {15, 15}, 2.2);
    Line(p, {15, 5}, {5, 15}, 2.2);
}

void Minus(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    // 4.5 to 15.5 is centred on 10, the middle of the square, as are the strokes of the plus.
    Line(p, {4.5, 10}, {15.5, 10}, 2.4);
}

void Plus(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    Line(p, {4.5, 10}, {15.5, 10}, 2.4);
    Line(p, {10, 4.5}, {10, 15.5}, 2.4);
}

// A window frame: outline with a thick title edge.
void Frame(QPainter &p, QRectF r)
{
    p.setPen(InkPen(1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    // Without a pen the title edge stays within its 2.5 units and does not thicken the outline's
    // sides.
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRect(QRectF(r.left(), r.top(), r.width(), 2.5));
}

void Maximise(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    Frame(p, QRectF(4, 4, 12, 12));
}

// The order matters: the back frame, then the hole, then the front frame inside the hole.
void Restore(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    Frame(p, QRectF(7, 3.5, 9.5, 9.5));
    // The front window hides the back one.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // The hole is 1 unit larger than the front frame on each side. Half the 1.5 pen takes 0.75 of
    // that, which leaves a clear gap of 0.25. Clearing needs a picture with an alpha channel.
    p.fillRect(QRectF(2.5, 6, 11.5, 11.5), Qt::transparent);
    // Still in clear mode, the front frame would erase instead of draw.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    Frame(p, QRectF(3.5, 7, 9.5, 9.5));
}

// Rounded grey plate filling the picture, for buttons that carry a caption
// or a symbol of their own.
void PlateBackground(QPainter &p, QSize size)
{
    // The half-pixel inset keeps the 1-pixel outline inside the picture: at width 40 the rectangle
    // runs from 0.5 to 39.5 and its stroke from 0 to 40.
    const QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
    p.setPen(QPen(kPlate.lighter(125), 1));
    p.setBrush(kPlate);
    p.drawRoundedRect(r, 6, 6);
}

void Plate(QPainter &p, QSize size, const std::string &)
{
    PlateBackground(p, size);
}

// A screen split into n x n panes.
void Grid(QPainter &p, QSize size, const std::string &arg)
{
    UseUnits(p, size, kUnits);
    // atoi gives 0 for an empty or non-numeric argument; that and negative numbers become 1, a
    // screen with no dividers.
    const int n = std::max(1, std::atoi(arg.c_str()));
    const QRectF screen(3, 3, 14, 14);
    p.setPen(InkPen(1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRect(screen);
    // Thinner dividers keep the smaller panes open once there are more than three a side.
    p.setPen(InkPen(n > 3 ? 1.1 : 1.4));
    for (int i = 1; i < n; ++i) {
        // 14.0 keeps the division fractional: for n = 4 the dividers fall at 6.5, 10 and 13.5.
        const double at = 3 + 14.0 * i / n;
        p.drawLine(QPointF(at, 3), QPointF(at, 17));
        p.drawLine(QPointF(3, at), QPointF(17, at));
    }
}

void Play(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    Polygon(p, {{6, 3.5}, {6, 16.5}, {16, 10}});
}

// Play mirrored about the middle, each x becoming 20 - x: 6 turns into 14 and 16 into 4. StepBack
// mirrors StepForward in the same way, so change each pair together.
void Reverse(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    Polygon(p, {{14, 3.5}, {14, 16.5}, {4, 10}});
}

void StepForward(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    Polygon(p, {{4.5, 4.5}, {4.5, 15.5}, {12.5, 10}});
    Line(p, {15, 4.5}, {15, 15.5}, 2.2);
}

void StepBack(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    Polygon(p, {{15.5, 4.5}, {15.5, 15.5}, {7.5, 10}});
    Line(p, {5, 4.5}, {5, 15.5}, 2.2);
}

void Pause(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRoundedRect(QRectF(5, 4, 3.5, 12), 0.8, 0.8);
    p.drawRoundedRect(QRectF(11.5, 4, 3.5, 12), 0.8, 0.8);
}

void Stop(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRoundedRect(QRectF(5, 5, 10, 10), 1.2, 1.2);
}

// A speedometer: a dial with its needle turned up to the right.
void Gauge(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    const QPointF centre(10, 12);
    p.setPen(InkPen(1.8));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. From -20 a
    // sweep of 220 ends at 200, which leaves the dial open at the bottom.
    p.drawArc(QRectF(2.5, 4.5, 15, 15), -20 * 16, 220 * 16);
    const double a = 45 * std::numbers::pi / 180;
    // The sine is negated because y grows downwards. At 45 degrees the needle ends near 13.9,8.1,
    // up and to the right of the hub.
    Line(p, centre, centre + QPointF(5.5 * std::cos(a), -5.5 * std::sin(a)), 1.8);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(centre, 1.8, 1.8);
}

// Does not set the units itself; the caller must have called UseUnits.
void Speaker(QPainter &p)
{
    Polygon(p, {{2.5, 7.5}, {5.5, 7.5}, {9.5, 4}, {9.5, 16}, {5.5, 12.5}, {2.5, 12.5}});
}

void SpeakerOn(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    Speaker(p);
    p.setPen(InkPen(1.5));
    p.setBrush(Qt::NoBrush);
    // Both waves are centred on the middle of the speaker's right edge at 9.5,10 and span 45
    // degrees above and below the horizontal.
    for (double r : {3.0, 6.0})
        p.drawArc(QRectF(9.5 - r, 10 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
}

void SpeakerOff(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    Speaker(p);
    Line(p, {12.5, 7.5}, {17, 12.5}, 1.8);
    Line(p, {17, 7.5}, {12.5, 12.5}, 1.8);
}

// A tray with an arrow leaving it.
void Export(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    p.setPen(InkPen(1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{3, 11.5}, {3, 16.5}, {17, 16.5}, {17, 11.5}}));
    Line(p, {10, 13}, {10, 3.5}, 1.8);
    p.setPen(InkPen(1.8));
    p.drawPolyline(QPolygonF({{6, 7.5}, {10, 3.5}, {14, 7.5}}));
}

// Scissors, handles on the left and blades open to the right.
void ScissorsRight(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    p.setPen(InkPen(1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(4.5, 6), 2.5, 2.5);
    p.drawEllipse(QPointF(4.5, 14), 2.5, 2.5);
    // The blades start on the rims of the handle rings: 6.8,7.2 lies about 2.6 from the centre
    // 4.5,6, and the radius is 2.5.
    Line(p, {6.8, 7.2}, {17.5, 14}, 1.7);
    Line(p, {6.8, 12.8}, {17.5, 6}, 1.7);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    // The rivet sits where the blades cross. The first reaches y = 10 at x = 6.8 + 2.8 * 10.7 /
    // 6.8, about 11.2, so moving a blade's end moves this point too.
    p.drawEllipse(QPointF(11.2, 10), 1.1, 1.1);
}

void ScissorsLeft(QPainter &p, QSize size, const std::string &arg)
{
    // Together with the scale this maps x to width - x. The width is in pixels, so the mirror is
    // set before ScissorsRight switches to units.
    p.translate(size.width(), 0);
    p.scale(-1, 1);
    ScissorsRight(p, size, arg);
}

void List(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    for (double y : {5.5, 10.0, 14.5}) {
        // Set on every pass, because Line leaves its own pen behind for the next dot.
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawEllipse(QPointF(4.5, y), 1.4, 1.4);
        Line(p, {8, y}, {16.5, y}, 1.8);
    }
}

// Four corners pointing outwards.
void FullScreen(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    p.setPen(InkPen(2));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{3, 8}, {3, 3}, {8, 3}}));
    p.drawPolyline(QPolygonF({{12, 3}, {17, 3}, {17, 8}}));
    p.drawPolyline(QPolygonF({{17, 12}, {17, 17}, {12, 17}}));
    p.drawPolyline(QPolygonF({{8, 17}, {3, 17}, {3, 12}}));
}

// A water drop.
void Drop(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    QPainterPath drop;
    drop.moveTo(10, 2.5);
    drop.cubicTo(12, 6, 15, 9, 15, 12.5);
    // Begins at 15,12.5, just where the curve ended, and goes clockwise round the bottom to
    // 5,12.5. Unlike drawArc, arcTo takes whole degrees, and a negative sweep is clockwise.
    drop.arcTo(QRectF(5, 7.5, 10, 10), 0, -180);
    drop.cubicTo(5, 9, 8, 6, 10, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPath(drop);
    // A highlight cut out of it.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // In clear mode only the stroke's shape counts, not its colour. The arc runs from 180 to 250
    // degrees, along the lower left of the drop.
    p.setPen(QPen(Qt::transparent, 1.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(7, 9.5, 6, 6), 180 * 16, 70 * 16);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Works in whatever units the painter has, so the symbols pass units and FindPlate passes pixels.
void Lens(QPainter &p, QPointF centre, double radius, double width)
{
    p.setPen(InkPen(width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius, radius);
    // The ring's point at 45 degrees lies this far along both axes. For radius 5 and width 1.7 the
    // handle runs from about 4.4 to 9 right of and below the centre, so it starts outside the
    // ring's stroke.
    const double d = radius / std::numbers::sqrt2;
    Line(p, centre + QPointF(d + width / 2, d + width / 2), centre + QPointF(1.8 * radius, 1.8 * radius), width * 1.5);
}

void LensPlus(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    Lens(p, {8.5, 8.5}, 5, 1.7);
    Line(p, {6.2, 8.5}, {10.8, 8.5}, 1.5);
    Line(p, {8.5, 6.2}, {8.5, 10.8}, 1.5);
}

void LensMinus(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    Lens(p, {8.5, 8.5}, 5, 1.7);
    Line(p, {6.2, 8.5}, {10.8, 8.5}, 1.5);
}

// A turning arrow round "24": back to the whole day.
void Day(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    p.setPen(InkPen(1.5));
    p.setBrush(Qt::NoBrush);
    // Sweeps anticlockwise from 100 degrees to 400, which is 40, and so leaves a 60-degree gap at
    // the upper right.
    p.drawArc(QRectF(1.5, 1.5, 17, 17), 100 * 16, 300 * 16);
    // Arrow head at the arc's start, pointing along it (anticlockwise).
    const double a = 100 * std::numbers::pi / 180;
    const QPointF tip(10 + 8.5 * std::cos(a), 10 - 8.5 * std::sin(a));
    // So near the top of the circle, anticlockwise is almost straight left, so the head is not
    // rotated. Another start angle would need a turned head.
    Polygon(p, {tip + QPointF(-2.6, 0), tip + QPointF(1.2, -2.4), tip + QPointF(1.2, 2.4)});
    DrawStrokeText(p, {10, 10.3}, 6.5, "24", kInk, 1.3);
}

void Camera(QPainter &p, QSize size, const std::string &)
{
    UseUnits(p, size, kUnits);
    p.setPen(InkPen(1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 6, 15, 10.5), 1.5, 1.5);
    p.drawEllipse(QPointF(10, 11.2), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    // Reaches down to 6.5, past the body's top edge at 6, so no gap shows between them.
    p.drawRoundedRect(QRectF(6.5, 3.5, 7, 3), 0.8, 0.8);
    p.drawEllipse(QPointF(14.8, 8.4), 0.9, 0.9);
}

// Small arrows on a 16-unit square.
void Arrow(QPainter &p, QSize size, double turns)
{
    UseUnits(p, size, 16);
    // Moving the origin to the middle first makes the arrow turn in place. The points describe an
    // upward arrow, and positive angles turn clockwise here, so 1 gives right, 2 down and 3 left.
    p.translate(8, 8);
    p.rotate(turns * 90);
    Polygon(p, {{-5, 3}, {5, 3}, {0, -3.5}});
}

void ArrowUp(QPainter &p, QSize size, const std::string &) { Arrow(p, size, 0); }
void ArrowRight(QPainter &p, QSize size, const std::string &) { Arrow(p, size, 1); }
void ArrowDown(QPainter &p, QSize size, const std::string &) { Arrow(p, size, 2); }
void ArrowLeft(QPainter &p, QSize size, const std::string &) { Arrow(p, size, 3); }

// The search button: a plate with a lens.
void FindPlate(QPainter &p, QSize size, const std::string &)
{
    PlateBackground(p, size);
    const double r = size.height() * 0.22;
    // The lens reaches r to the upper left and, with its handle, 1.8 r to the lower right.
    // Shifting the centre back by half the difference, 0.4 r, balances it on the plate. At height
    // 30, r is 6.6 and the shift 2.64.
    const QPointF centre(size.width() / 2.0 - r * 0.4, size.height() / 2.0 - r * 0.4);
    Lens(p, centre, r, size.height() * 0.07);
}

} // namespace

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. A new drawing needs an entry here as well as the common signature of painter, size and
// argument.
const std::vector<NamedDrawing> &ButtonDrawings()
{
    static const std::vector<NamedDrawing> drawings = {
        {"cross", Cross},
        {"minus", Minus},
        {"plus", Plus},
        {"maximise", Maximise},
        {"restore", Restore},
        {"plate", Plate},
        {"grid", Grid},
        {"play", Play},
        {"reverse", Reverse},
        {"step_forward", StepForward},
        {"step_back", StepBack},
        {"pause", Pause},
        {"stop", Stop},
        {"gauge", Gauge},
        {"speaker_on", SpeakerOn},
        {"speaker_off", SpeakerOff},
        {"export", Export},
        {"scissors_right", ScissorsRight},
        {"scissors_left", ScissorsLeft},
        {"list", List},
        {"full_screen", FullScreen},
        {"drop", Drop},
        {"lens_plus", LensPlus},
        {"lens_minus", LensMinus},
        {"day", Day},
        {"camera", Camera},
        {"arrow_up", ArrowUp},
        {"arrow_right", ArrowRight},
        {"arrow_down", ArrowDown},
        {"arrow_left", ArrowLeft},
        {"find_plate", FindPlate},
    };
    return drawings;
}

} // namespace pictures
