/*
 * Draws a window's border lines with a masked child widget laid over it. UpdateEdges turns the
 * style bits into two flags, finds, creates or deletes that child, and hands it the flags through
 * SetLines. The child then follows its parent's size through an event filter and repaints from the
 * stored flags. KeepAboveChildren restores the stacking order, since siblings made or raised later
 * would cover the lines.
 */
#include "platform/win/window_edges.h"

#include "platform/win/gdi_objects.h"
#include "platform/win/tool_windows.h"
#include "platform/win/window_widget.h"

#include <QEvent>
#include <QPainter>
#include <QRegion>
#include <QWidget>

namespace plat::win {

namespace {

const char *const kEdgeName = "kivoEdges";

// A child over the whole window that only owns the rim it draws.
class EdgeWidget : public QWidget {
public:
    explicit EdgeWidget(QWidget *window) : QWidget(window)
    {
        setObjectName(kEdgeName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // Resizes of the parent don't reach a child by themselves, so the child watches for them.
        window->installEventFilter(this);
    }

    void SetLines(bool border, bool staticEdge)
    {
        m_border = border;
        m_static = staticEdge;
        Fit();
        update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == parent() && e->type() == QEvent::Resize)
            Fit();
        // False lets the window handle its own resize as usual.
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QRect r = rect();
        if (m_border && !r.isEmpty()) {
            Frame(p, r, kWindowFrame, kWindowFrame);
            // The static edge moves one pixel in when there is a border, and otherwise takes the
            // outermost pixels.
            r.adjust(1, 1, -1, -1);
        }
        if (m_static && !r.isEmpty())
            Frame(p, r, kEdgeShadow, kEdgeHighlight);
    }

private:
    // Top and left lines in one colour, bottom and right in the other (which
    // takes the two corners they share with the first).
    static void Frame(QPainter &p, const QRect &r, COLORREF topLeft, COLORREF bottomRight)
    {
        // In a 10 by 5 rectangle at the origin, the top line covers x 0 to 8 and the bottom line x
        // 0 to 9.
        p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), ColourOf(topLeft));
        p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), ColourOf(topLeft));
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), ColourOf(bottomRight));
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), ColourOf(bottomRight));
    }

    void Fit()
    {
        const QRect all = parentWidget()->rect();
        setGeometry(all);
        const int width = int(m_border) + int(m_static);
        // The mask cuts out the interior. With both lines, a 100 by 50 window loses its inner 96
        // by 46 pixels, leaving a rim two wide.
        setMask(QRegion(all).subtracted(QRegion(all.adjusted(width, width, -width, -width))));
    }

    bool m_border = false;
    bool m_static = false;
};

EdgeWidget *EdgesOf(QWidget *widget)
{
    // EdgeWidget has no Q_OBJECT, so the type alone would match other QWidget children; the name
    // singles it out.
    return widget->findChild<EdgeWidget *>(kEdgeName, Qt::FindDirectChildrenOnly);
}

} // namespace

void UpdateEdges(const WindowPtr &w)
{
    if (!w->widget)
        return;
    // A caption means a frame of the window system around a top-level window.
    const bool framed = w->widget->isWindow() && (w->style & WS_CAPTION) == WS_CAPTION;
    // WS_CAPTION contains the WS_BORDER bit, so a captioned child window gets the line too.
    const bool border = !framed && (w->style & WS_BORDER);
    const bool staticEdge = !framed && (w->exStyle & WS_EX_STATICEDGE);
    EdgeWidget *edges = EdgesOf(w->widget);
    if (!border && !staticEdge) {
        delete edges;
        return;
    }
    if (!edges) {
        edges = new EdgeWidget(w->widget);
        // A child added to a visible parent stays hidden until shown.
        edges->show();
    }
    edges->SetLines(border, staticEdge);
    KeepAboveChildren(w->widget);
}

void KeepAboveChildren(QWidget *widget)
{
    // The lines go up first, so that the overlays raised next end on top of them.
    if (EdgeWidget *edges = EdgesOf(widget))
        edges->raise();
    if (widget->isWindow())
        RaiseOverlays(widget);
}

} // namespace plat::win
