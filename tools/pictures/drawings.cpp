/*
 * Looks drawings up by name, button list before state list, and holds the colours, scaling and
 * round pen the drawings share.
 */
#include "drawings.h"

#include <QPen>

namespace pictures {

const QColor kInk(0xDC, 0xDC, 0xDC);
const QColor kPlate(0x78, 0x78, 0x78);
const QColor kStatePlate(0x1E, 0x1E, 0x1E);

void UseUnits(QPainter &p, QSize size, double units)
{
    // The axes scale separately, so a picture that is not square stretches the drawing.
    p.scale(size.width() / units, size.height() / units);
}

QPen InkPen(double width, const QColor &colour)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

Drawing FindDrawing(const std::string &name)
{
    for (const auto *list : {&ButtonDrawings(), &StateDrawings()})
        for (const NamedDrawing &d : *list)
            if (name == d.name)
                return d.draw;
    return nullptr;
}

} // namespace pictures
