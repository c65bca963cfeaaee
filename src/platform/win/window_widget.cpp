#include "platform/win/window_widget.h"

#include "platform/win/hit_test.h"
#include "platform/win/paint.h"
#include "platform/win/tool_windows.h"
#include "platform/win/window_edges.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QWindow>

namespace plat::win {

namespace {

// Events being delivered to window widgets right now (UI thread).
int g_eventDepth = 0;
POINT g_lastCursor{0, 0};

WPARAM KeyState(const QMouseEvent *e)
{
    WPARAM keys = 0;
    if (e->buttons() & Qt::LeftButton)
        keys |= MK_LBUTTON;
    if (e->buttons() & Qt::RightButton)
        keys |= MK_RBUTTON;
    if (e->buttons() & Qt::MiddleButton)
        keys |= MK_MBUTTON;
    if (e->modifiers() & Qt::ShiftModifier)
        keys |= MK_SHIFT;
    if (e->modifiers() & Qt::ControlModifier)
        keys |= MK_CONTROL;
    return keys;
}

WPARAM VirtualKey(int key)
{
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return WPARAM(key); // the same ASCII codes
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + WPARAM(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
    }
}

// The message of a left or right button; 0 for the buttons no one hears.
UINT ButtonMessage(Qt::MouseButton b, UINT left, UINT right)
{
    if (b == Qt::LeftButton)
        return left;
    return b == Qt::RightButton ? right : 0;
}

} // namespace

WindowWidget::WindowWidget(HWND hwnd, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_hwnd(hwnd)
{
    // The surface covers every pixel; Qt need not clear anything first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

WindowPtr WindowWidget::Live() const
{
    WindowPtr w = LookupWindow(m_hwnd);
    return w && !w->destroying && w->widget == this ? w : nullptr;
}

bool WindowWidget::event(QEvent *e)
{
    struct Depth {
        Depth() { ++g_eventDepth; }
        ~Depth() { --g_eventDepth; }
    } depth;
    if (isWindow() && (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate)) {
        if (WindowPtr w = Live())
            CallProcedure(w, WM_ACTIVATE, e->type() == QEvent::WindowActivate ? WA_ACTIVE : WA_INACTIVE, 0);
    }
    return QWidget::event(e);
}

void WindowWidget::paintEvent(QPaintEvent *e)
{
    WindowPtr w = LookupWindow(m_hwnd);
    if (w && w->widget == this)
        PaintWidget(w, this, e->region());
}

void WindowWidget::resizeEvent(QResizeEvent *)
{
    if (WindowPtr w = Live())
        ReportGeometry(w);
}

void WindowWidget::moveEvent(QMoveEvent *)
{
    if (WindowPtr w = Live())
        ReportGeometry(w);
}

bool WindowWidget::SendMouse(QMouseEvent *e, UINT message)
{
    const QPoint global = e->globalPosition().toPoint();
    g_lastCursor = POINT{global.x(), global.y()};
    WindowPtr w = Live();
    if (!w || !message)
        return false;
    DeliverMouse(w, message, KeyState(e), global);
    return true;
}

void WindowWidget::mousePressEvent(QMouseEvent *e)
{
    m_pressed |= e->button();
    SendMouse(e, ButtonMessage(e->button(), WM_LBUTTONDOWN, WM_RBUTTONDOWN));
}

void WindowWidget::mouseReleaseEvent(QMouseEvent *e)
{
    m_pressed &= ~e->button();
    SendMouse(e, ButtonMessage(e->button(), WM_LBUTTONUP, WM_RBUTTONUP));
}

void WindowWidget::mouseDoubleClickEvent(QMouseEvent *e)
{
    WindowPtr w = Live();
    if (!w)
        return;
    const Qt::MouseButton b = e->button();
    if (w->cls->style & CS_DBLCLKS) {
        SendMouse(e, ButtonMessage(b, WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK));
        return;
    }
    // Without CS_DBLCLKS the second click is a plain press, unless Qt has
    // delivered that press as well.
    if (!(m_pressed & b)) {
        m_pressed |= b;
        SendMouse(e, ButtonMessage(b, WM_LBUTTONDOWN, WM_RBUTTONDOWN));
    }
}

void WindowWidget::mouseMoveEvent(QMouseEvent *e)
{
    SendMouse(e, WM_MOUSEMOVE);
}

void WindowWidget::keyPressEvent(QKeyEvent *e)
{
    const WPARAM vk = VirtualKey(e->key());
    WindowPtr w = Live();
    if (!w || !vk) {
        e->ignore();
        return;
    }
    const LPARAM flags = 1 | (e->isAutoRepeat() ? LPARAM(1) << 30 : 0);
    CallProcedure(w, WM_KEYDOWN, vk, flags);
}

void WindowWidget::closeEvent(QCloseEvent *e)
{
    // The procedure decides; DefWindowProcA makes it WM_CLOSE, which
    // destroys the window.
    e->ignore();
    if (WindowPtr w = Live())
        CallProcedure(w, WM_SYSCOMMAND, SC_CLOSE, 0);
}

WindowWidget *CreateWidget(const WindowPtr &w, const WindowPtr &parentOrOwner)
{
    if (w->style & WS_CHILD) {
        auto *widget = new WindowWidget(w->hwnd, parentOrOwner->widget, Qt::Widget);
        KeepAboveChildren(parentOrOwner->widget);
        return widget;
    }
    if (WantsOverlay(*w) && parentOrOwner && parentOrOwner->widget)
        return CreateOverlayWidget(w, parentOrOwner);

    Qt::WindowFlags flags = (w->exStyle & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Window;
    if ((w->style & WS_POPUP) && (w->style & WS_CAPTION) != WS_CAPTION)
        flags |= Qt::FramelessWindowHint;
    if (w->exStyle & WS_EX_TOPMOST)
        flags |= Qt::WindowStaysOnTopHint;
    if (w->exStyle & WS_EX_NOACTIVATE)
        flags |= Qt::WindowDoesNotAcceptFocus;
    // An owned window is a window of its own, not a Qt child: disabling the
    // owner (as a modal dialog does) must leave it usable.
    auto *widget = new WindowWidget(w->hwnd, nullptr, flags);
    if (w->exStyle & WS_EX_NOACTIVATE)
        widget->setAttribute(Qt::WA_ShowWithoutActivating);
    if (parentOrOwner && parentOrOwner->widget) {
        // A pop-up owned by a child (a button's tip) stays with the child's
        // top-level window; the child itself must not become a native
        // window, which would lift it above the windows beside it.
        QWidget *ownerTop = parentOrOwner->widget->window();
        widget->winId();
        ownerTop->winId();
        widget->windowHandle()->setTransientParent(ownerTop->windowHandle());
    }
    return widget;
}

void DisposeWidget(WindowWidget *widget)
{
    if (!widget)
        return;
    widget->hide();
    if (g_eventDepth > 0)
        widget->deleteLater();
    else
        delete widget;
}

POINT LastCursorPos()
{
    return g_lastCursor;
}

} // namespace plat::win
