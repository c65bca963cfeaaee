// "static": a label that shows its text in its font, in the colours its
// parent answers to WM_CTLCOLORSTATIC, and lets clicks through to what
// lies beneath.
#include "platform/win/control_support.h"
#include "platform/win/layer.h"

#include <QChildEvent>
#include <QWidget>

#include <memory>

namespace plat::win {

namespace {

struct LabelData : ControlBase {
    std::unique_ptr<EventTap> tap;
};

// Clicks on a label reach what lies beneath it. A label that holds windows
// of its own (a frame around pickers) keeps its clicks, so that its
// children get theirs.
void LetClicksThrough(QWidget *widget)
{
    bool holds = false;
    for (QObject *child : widget->children())
        holds = holds || child->isWidgetType();
    widget->setAttribute(Qt::WA_TransparentForMouseEvents, !holds);
}

UINT TextFormat(DWORD style)
{
    UINT format = (style & SS_NOPREFIX) ? UINT(DT_NOPREFIX) : 0;
    if (style & SS_RIGHT)
        format |= DT_RIGHT;
    else if (style & SS_CENTER)
        format |= DT_CENTER;
    if (style & SS_CENTERIMAGE)
        return format | DT_SINGLELINE | DT_VCENTER;
    return format | DT_WORDBREAK;
}

void PaintLabel(HWND hwnd)
{
    ControlPaint paint(hwnd);
    if (!paint.dc)
        return;
    FillRect(paint.dc, &paint.client, AskParentColours(hwnd, paint.dc, WM_CTLCOLORSTATIC));
    paint.Text(WindowText(hwnd), paint.client, TextFormat(DWORD(GetWindowLongA(hwnd, GWL_STYLE))));
}

} // namespace

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
    {
        QWidget *widget = WidgetOf(hwnd);
        AttachControl<LabelData>(hwnd)->tap = std::make_unique<EventTap>(widget, [widget](QEvent *e) {
            if (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildRemoved)
                LetClicksThrough(widget);
        });
        LetClicksThrough(widget);
        return 0;
    }
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    case WM_SETFONT:
    case WM_GETFONT:
        return HandleFontMessage(hwnd, message, wParam, lParam);
    case WM_SETTEXT:
        return SetTextAndRedraw(hwnd, lParam);
    case WM_PAINT:
        PaintLabel(hwnd);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

} // namespace plat::win
