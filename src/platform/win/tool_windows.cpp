/*
 * Turns owned tool windows into child widgets of their owner's widget, marked with a dynamic
 * property that the other functions look for. An overlay comes about at creation through
 * CreateOverlayWidget, or later when ApplyStyles finds that the style bits now ask for one.
 * OverlayPlace converts screen positions to the top-level widget's coordinates and pushes them
 * back inside its area. Opacity is set one way for real windows and another for widgets inside
 * them.
 */
#include "platform/win/tool_windows.h"

#include "platform/last_error.h"
#include "platform/win/layer.h"
#include "platform/win/window_widget.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

#include <algorithm>

namespace plat::win {

namespace {

const char *const kOverlay = "kivoOverlay";

void MakeOverlay(const WindowPtr &w)
{
    WindowPtr owner = LookupWindow(w->owner);
    if (!owner || !owner->widget)
        return;
    // Read before setParent, which hides the widget and makes its position relative to the new
    // parent.
    const QRect screen = w->widget->frameGeometry();
    const bool visible = w->widget->isVisible();
    w->widget->setParent(owner->widget, Qt::Widget);
    w->widget->setProperty(kOverlay, true);
    w->widget->setGeometry(OverlayPlace(owner->widget, screen));
    if (visible)
        w->widget->show();
    w->widget->raise();
}

} // namespace

QRect OverlayPlace(QWidget *top, const QRect &screen)
{
    // In an owner 300 wide, a 200 wide overlay mapped to x 150 has its right edge at 349; pulling
    // that to 299 puts the left edge at 100.
    QRect r(top->mapFromGlobal(screen.topLeft()), screen.size());
    // Moved back inside, right and bottom edges first so that the top-left
    // corner wins in an owner smaller than the overlay.
    r.moveRight(std::min(r.right(), top->width() - 1));
    r.moveBottom(std::min(r.bottom(), top->height() - 1));
    r.moveLeft(std::max(r.left(), 0));
    r.moveTop(std::max(r.top(), 0));
    return r;
}

bool WantsOverlay(const WindowRecord &w)
{
    return !(w.style & WS_CHILD) && (w.exStyle & WS_EX_TOOLWINDOW) && !(w.exStyle & WS_EX_TOPMOST) && w.owner;
}

bool IsOverlay(const WindowRecord &w)
{
    return w.widget && w.widget->property(kOverlay).toBool();
}

WindowWidget *CreateOverlayWidget(const WindowPtr &w, const WindowPtr &owner)
{
    auto *widget = new WindowWidget(w->hwnd, owner->widget, Qt::Widget);
    widget->setProperty(kOverlay, true);
    return widget;
}

void ApplyStyles(const WindowPtr &w, DWORD oldStyle)
{
    if (WantsOverlay(*w) && !IsOverlay(*w))
        MakeOverlay(w);
    if (!w->widget)
        return;
    const bool captionChanged = (oldStyle & WS_CAPTION) != (w->style & WS_CAPTION);
    if (captionChanged && w->widget->isWindow()) {
        // Changing a window flag hides the widget, so its visibility is noted first and restored.
        const bool visible = w->widget->isVisible();
        // WS_CAPTION covers two bits, and a window with just one of them counts as having no
        // caption.
        w->widget->setWindowFlag(Qt::FramelessWindowHint, (w->style & WS_CAPTION) != WS_CAPTION);
        if (visible && w->widget)
            w->widget->show();
    }
}

void RaiseOverlays(QWidget *top)
{
    for (QObject *child : top->children()) {
        if (child->isWidgetType() && child->property(kOverlay).toBool())
            static_cast<QWidget *>(child)->raise();
    }
}

} // namespace plat::win

using namespace plat::win;

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF, BYTE alpha, DWORD flags)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w || !w->widget)
        return FALSE;
    if (!(w->exStyle & WS_EX_LAYERED)) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return FALSE;
    }
    // The colour key is not used by any caller and not honoured.
    if (!(flags & LWA_ALPHA))
        return TRUE;
    if (w->widget->isWindow()) {
        w->widget->setWindowOpacity(alpha / 255.0);
        return TRUE;
    }
    // Window opacity works only on top-level widgets, so others get an effect. Setting it deletes
    // the widget's previous effect.
    auto *effect = new QGraphicsOpacityEffect(w->widget);
    effect->setOpacity(alpha / 255.0);
    w->widget->setGraphicsEffect(effect);
    return TRUE;
}
