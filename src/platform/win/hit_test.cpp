#include "platform/win/hit_test.h"

#include "platform/win/cursor_state.h"
#include "platform/win/layer.h"
#include "platform/win/window_widget.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace plat::win {

namespace {

// Moving or sizing a top-level window by hand, from the press on its
// caption or edge to the release. Where a window manager takes the job
// (QWindow::startSystemMove), none of this runs.
struct Drag {
    bool active = false;
    HWND top = nullptr;
    LRESULT code = HTNOWHERE;
    QPoint start;
    QRect rect; // the window when the drag began, screen coordinates
};

Drag g_drag;
int g_delivering = 0;
QPoint g_pointer;

WindowPtr TopLevel(WindowPtr w)
{
    while (w && (w->style & WS_CHILD))
        w = LookupWindow(w->parent);
    return w;
}

bool IsEdge(LRESULT code)
{
    return code >= HTLEFT && code <= HTBOTTOMRIGHT;
}

// Which edges a sizing code moves.
void EdgesOf(LRESULT code, bool *left, bool *top, bool *right, bool *bottom)
{
    *left = code == HTLEFT || code == HTTOPLEFT || code == HTBOTTOMLEFT;
    *right = code == HTRIGHT || code == HTTOPRIGHT || code == HTBOTTOMRIGHT;
    *top = code == HTTOP || code == HTTOPLEFT || code == HTTOPRIGHT;
    *bottom = code == HTBOTTOM || code == HTBOTTOMLEFT || code == HTBOTTOMRIGHT;
}

bool SystemDrag(const WindowPtr &top, LRESULT code)
{
    // Offscreen has no window manager, and under a bare X server both calls
    // refuse; then the layer moves the window itself.
    QWindow *window = top->widget ? top->widget->windowHandle() : nullptr;
    if (!window || QGuiApplication::platformName() == QLatin1String("offscreen"))
        return false;
    if (code == HTCAPTION)
        return window->startSystemMove();
    bool left, up, right, bottom;
    EdgesOf(code, &left, &up, &right, &bottom);
    Qt::Edges edges;
    edges.setFlag(Qt::LeftEdge, left);
    edges.setFlag(Qt::RightEdge, right);
    edges.setFlag(Qt::TopEdge, up);
    edges.setFlag(Qt::BottomEdge, bottom);
    return window->startSystemResize(edges);
}

void StartDrag(const WindowPtr &target, LRESULT code, QPoint global)
{
    WindowPtr top = TopLevel(target);
    if (!top || SystemDrag(top, code))
        return;
    RECT r{};
    GetWindowRect(top->hwnd, &r);
    g_drag = Drag{true, top->hwnd, code, global, QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1))};
}

void Track(QPoint global)
{
    const QPoint d = global - g_drag.start;
    QRect r = g_drag.rect;
    if (g_drag.code == HTCAPTION) {
        r.translate(d);
    } else {
        bool left, top, right, bottom;
        EdgesOf(g_drag.code, &left, &top, &right, &bottom);
        const int minW = GetSystemMetrics(SM_CXMINTRACK);
        const int minH = GetSystemMetrics(SM_CYMINTRACK);
        if (left)
            r.setLeft(std::min(r.left() + d.x(), r.right() + 1 - minW));
        if (right)
            r.setRight(std::max(r.right() + d.x(), r.left() + minW - 1));
        if (top)
            r.setTop(std::min(r.top() + d.y(), r.bottom() + 1 - minH));
        if (bottom)
            r.setBottom(std::max(r.bottom() + d.y(), r.top() + minH - 1));
    }
    if (!MoveWindow(g_drag.top, r.x(), r.y(), r.width(), r.height(), TRUE))
        g_drag.active = false;
}

// The window under the point once `w` lets it through: a sibling below
// it, else its parent; null for a top-level window.
WindowPtr Beneath(const WindowPtr &w, QPoint global)
{
    QWidget *widget = w->widget;
    if (!widget || widget->isWindow())
        return nullptr;
    QWidget *top = widget->window();
    const bool was = widget->testAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    QWidget *under = top->childAt(top->mapFromGlobal(global));
    widget->setAttribute(Qt::WA_TransparentForMouseEvents, was);
    for (QWidget *q = under ? under : top; q; q = q->parentWidget()) {
        if (auto *ww = dynamic_cast<WindowWidget *>(q))
            return LookupWindow(ww->Handle());
    }
    return nullptr;
}

void Deliver(WindowPtr target, UINT message, WPARAM keys, QPoint global)
{
    // A chain of transparent windows ends at the top-level window.
    for (int hops = 0; target && hops < 256; ++hops) {
        const LRESULT hit = CallProcedure(target, WM_NCHITTEST, 0,
                                          MAKELPARAM(WORD(int16_t(global.x())), WORD(int16_t(global.y()))));
        if (!target->widget || target->destroying)
            return;
        if (hit == HTTRANSPARENT) {
            target = Beneath(target, global);
            continue;
        }
        // A move shows the class cursor, or the arrow of an edge, before
        // the window hears of it; SetCursor in a handler shows over it.
        HCURSOR cursor = nullptr;
        if (message == WM_MOUSEMOVE)
            cursor = hit == HTCLIENT ? target->cls->cursor : EdgeCursor(hit);
        SetCursorOver(target->widget, cursor);
        if (hit == HTCLIENT) {
            const QPoint p = global - ClientOrigin(target);
            CallProcedure(target, message, keys, MAKELPARAM(WORD(int16_t(p.x())), WORD(int16_t(p.y()))));
        } else if (message == WM_LBUTTONDOWN && (hit == HTCAPTION || IsEdge(hit))) {
            StartDrag(target, hit, global);
        }
        return;
    }
}

} // namespace

void DeliverMouse(const WindowPtr &w, UINT message, WPARAM keys, QPoint global)
{
    struct Scope {
        QPoint saved = g_pointer;
        Scope(QPoint p) { ++g_delivering, g_pointer = p; }
        ~Scope() { --g_delivering, g_pointer = saved; }
    } scope(global);
    if (g_drag.active) {
        if (message == WM_MOUSEMOVE)
            Track(global);
        else if (message == WM_LBUTTONUP || message == WM_RBUTTONUP)
            g_drag.active = false;
        return;
    }
    Deliver(w, message, keys, global);
}

bool DeliveredPointer(POINT *pt)
{
    if (g_delivering == 0)
        return false;
    *pt = POINT{g_pointer.x(), g_pointer.y()};
    return true;
}

} // namespace plat::win
