// What the report list and the tree share: a Qt item view hosted in the
// control's window, its colours, the notifications to the parent, and
// texts handed out into callers' buffers.
#pragma once

#include "platform/win/control_support.h"

#include <QAbstractItemView>
#include <QString>

#include <optional>


namespace plat::win {

// WM_NOTIFY with an NMHDR of the control, sent to its parent.
void NotifyParentNm(HWND hwnd, UINT code);

// Copies the text into a buffer of `capacity` bytes, cut to fit with its
// terminating zero; answers the bytes copied. Nothing without a buffer.
int CopyTextOut(const QString &text, char *out, int capacity);

// Sets one colour of the view's palette; answers the old one.
COLORREF SetViewColour(QAbstractItemView *view, int role, COLORREF colour);

// Makes a freshly created view fill the control's window and look flat.
void HostView(HWND hwnd, QAbstractItemView *view);

// The procedure of a control whose state D holds its view in `view`:
// create() makes both in WM_CREATE, the view follows the window's size and
// font, and handle() answers the control's own messages.
template <class D>
LRESULT HostedViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, void (*create)(HWND),
                       std::optional<LRESULT> (*handle)(D *, UINT, WPARAM, LPARAM))
{
    if (message == WM_CREATE) {
        create(hwnd);
        return 0;
    }
    D *d = ControlOf<D>(hwnd);
    if (!d || !d->view)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_SIZE:
        d->view->setGeometry(0, 0, LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)));
        return 0;
    case WM_SETFONT:
    case WM_GETFONT:
        return HandleFontMessage(hwnd, message, wParam, lParam);
    default:
        break;
    }
    if (std::optional<LRESULT> answer = handle(d, message, wParam, lParam))
        return *answer;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

} // namespace plat::win
