/*
 * Carries data between Win32-style callers and a Qt item view: notifications, text as UTF-8 bytes,
 * and colours as COLORREF values.
 */
#include "platform/win/item_views.h"

#include "platform/win/gdi_objects.h"
#include "platform/win/layer.h"

#include <QAbstractItemView>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace plat::win {

void NotifyParentNm(HWND hwnd, UINT code)
{
    const HWND parent = GetParent(hwnd);
    if (!parent)
        return;
    // The header lives on this stack frame, so the parent may use the pointer only while it
    // handles the message.
    NMHDR header{hwnd, UINT_PTR(GetWindowLongA(hwnd, GWL_ID)), code};
    SendMessageA(parent, WM_NOTIFY, WPARAM(header.idFrom), reinterpret_cast<LPARAM>(&header));
}

int CopyTextOut(const QString &text, char *out, int capacity)
{
    if (!out || capacity <= 0)
        return 0;
    const QByteArray bytes = text.toUtf8();
    // One byte is kept for the zero, which the answer does not count: "abcdef" into 4 bytes stores
    // "abc" and answers 3.
    const int n = std::min<int>(int(bytes.size()), capacity - 1);
    std::memcpy(out, bytes.constData(), size_t(n));
    out[n] = '\0';
    return n;
}

COLORREF SetViewColour(QAbstractItemView *view, int role, COLORREF colour)
{
    QPalette palette = view->palette();
    const QColor old = palette.color(QPalette::ColorRole(role));
    palette.setColor(QPalette::ColorRole(role), ColourOf(colour & 0xFFFFFF));
    view->setPalette(palette);
    // Items are drawn on the viewport, a child widget of the view.
    view->viewport()->update();
    return RGB(BYTE(old.red()), BYTE(old.green()), BYTE(old.blue()));
}

void HostView(HWND hwnd, QAbstractItemView *view)
{
    view->setFrameShape(QFrame::NoFrame);
    view->setFont(ControlFont(hwnd));
    RECT client{};
    GetClientRect(hwnd, &client);
    view->setGeometry(0, 0, client.right, client.bottom);
    view->show();
}

} // namespace plat::win
