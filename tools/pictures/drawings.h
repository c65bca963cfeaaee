// The drawings the picture table names, each painting one picture onto a
// transparent image of the table's size.
#pragma once

#include <QPainter>
#include <QSize>

#include <string>
#include <vector>

namespace pictures {

using Drawing = void (*)(QPainter &p, QSize size, const std::string &argument);

// The drawing of that name, or null.
Drawing FindDrawing(const std::string &name);

// Looks shared by the drawings.
extern const QColor kInk;        // symbols on the dark strips
extern const QColor kPlate;      // captioned buttons
extern const QColor kStatePlate; // behind the state pictures on the video

// Scales the painter so that the picture is units x units (buttons are
// drawn on a 20-unit square whatever their size).
void UseUnits(QPainter &p, QSize size, double units);
// A round pen of the ink colour.
QPen InkPen(double width, const QColor &colour = kInk);

// Drawings of the button pictures (buttons.cpp) and of the state pictures
// and the program icon (states.cpp), looked up by FindDrawing.
struct NamedDrawing {
    const char *name;
    Drawing draw;
};
const std::vector<NamedDrawing> &ButtonDrawings();
const std::vector<NamedDrawing> &StateDrawings();

} // namespace pictures
