// "button": owner-drawn buttons, whose parent draws them (WM_DRAWITEM) over
// the background it answers to WM_CTLCOLORBTN; check boxes, drawn here in
// the colours the parent answers to WM_CTLCOLORSTATIC; and plain push
// buttons. A click (press and release inside) sends BN_CLICKED; a double
// click on an owner-drawn button sends BN_DOUBLECLICKED in place of its
// second press. A disabled button gets no input and stays silent.
#include "platform/win/control_support.h"
#include "platform/win/layer.h"

#include <QEvent>
#include <QWidget>

#include <memory>

namespace plat::win {

namespace {

constexpr int kBoxSize = 13;
constexpr int kBoxGap = 3;
constexpr COLORREF kBoxBorder = RGB(0x33, 0x33, 0x33);
constexpr COLORREF kBoxFace = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kBoxPressed = RGB(0xCC, 0xE4, 0xF7);
constexpr COLORREF kPushFace = RGB(0xE1, 0xE1, 0xE1);
constexpr COLORREF kGreyText = RGB(0x80, 0x80, 0x80);

struct ButtonData : ControlBase {
    bool down = false;    // the left button went down on it and is not up yet
    bool pressed = false; // drawn pressed: down, and the pointer over it
    WPARAM check = BST_UNCHECKED;
    UINT action = ODA_DRAWENTIRE; // of the next WM_DRAWITEM
    std::unique_ptr<EventTap> tap;
};

DWORD Type(HWND hwnd)
{
    return DWORD(GetWindowLongA(hwnd, GWL_STYLE)) & BS_TYPEMASK;
}

// Drawn again at once; `action` says why, for WM_DRAWITEM.
void Redraw(HWND hwnd, ButtonData *data, UINT action)
{
    data->action = action;
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
}

void PaintOwnerDrawn(HWND hwnd, ButtonData *data, const ControlPaint &paint)
{
    FillRect(paint.dc, &paint.client, AskParentColours(hwnd, paint.dc, WM_CTLCOLORBTN));
    UINT state = data->pressed ? UINT(ODS_SELECTED) : 0;
    if (!IsWindowEnabled(hwnd))
        state |= ODS_DISABLED;
    const UINT id = UINT(GetWindowLongA(hwnd, GWL_ID));
    DRAWITEMSTRUCT item{ODT_BUTTON, id, 0, data->action, state, hwnd, paint.dc, paint.client, 0};
    data->action = ODA_DRAWENTIRE;
    if (const HWND parent = GetParent(hwnd))
        SendMessageA(parent, WM_DRAWITEM, id, reinterpret_cast<LPARAM>(&item));
}

void PaintCheckBox(HWND hwnd, const ButtonData *data, const ControlPaint &paint)
{
    FillRect(paint.dc, &paint.client, AskParentColours(hwnd, paint.dc, WM_CTLCOLORSTATIC));
    const int top = (paint.client.bottom - kBoxSize) / 2;
    paint.Fill(RECT{0, top, kBoxSize, top + kBoxSize}, kBoxBorder);
    paint.Fill(RECT{1, top + 1, kBoxSize - 1, top + kBoxSize - 1}, data->pressed ? kBoxPressed : kBoxFace);
    if (data->check == BST_CHECKED) {
        // A tick of three-pixel strokes.
        for (int i = 0; i < 7; ++i) {
            const int x = 3 + i;
            const int y = i < 3 ? top + 5 + i : top + 9 - (i - 2);
            paint.Fill(RECT{x, y, x + 1, y + 3}, kBoxBorder);
        }
    }
    paint.Text(WindowText(hwnd), RECT{kBoxSize + kBoxGap, 0, paint.client.right, paint.client.bottom},
               DT_SINGLELINE | DT_VCENTER | DT_LEFT);
}

void PaintPushButton(HWND hwnd, const ButtonData *data, const ControlPaint &paint)
{
    AskParentColours(hwnd, paint.dc, WM_CTLCOLORBTN);
    paint.Fill(paint.client, kBoxBorder);
    paint.Fill(RECT{1, 1, paint.client.right - 1, paint.client.bottom - 1},
               data->pressed ? kBoxPressed : kPushFace);
    SetTextColor(paint.dc, IsWindowEnabled(hwnd) ? RGB(0, 0, 0) : kGreyText);
    SetBkMode(paint.dc, TRANSPARENT);
    paint.Text(WindowText(hwnd), paint.client, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}

void PaintButton(HWND hwnd, ButtonData *data)
{
    ControlPaint paint(hwnd);
    if (!paint.dc)
        return;
    switch (Type(hwnd)) {
    case BS_OWNERDRAW: PaintOwnerDrawn(hwnd, data, paint); break;
    case BS_AUTOCHECKBOX: PaintCheckBox(hwnd, data, paint); break;
    default: PaintPushButton(hwnd, data, paint); break;
    }
}

void Press(HWND hwnd, ButtonData *data)
{
    data->down = true;
    data->pressed = true;
    Redraw(hwnd, data, ODA_SELECT);
}

void Follow(HWND hwnd, ButtonData *data, LPARAM at)
{
    RECT client;
    GetClientRect(hwnd, &client);
    const int x = GET_X_LPARAM(at), y = GET_Y_LPARAM(at);
    const bool over = x >= 0 && y >= 0 && x < client.right && y < client.bottom;
    if (data->down && over != data->pressed) {
        data->pressed = over;
        Redraw(hwnd, data, ODA_SELECT);
    }
}

void Release(HWND hwnd, ButtonData *data)
{
    if (!data->down)
        return;
    const bool clicked = data->pressed;
    data->down = false;
    data->pressed = false;
    if (clicked && Type(hwnd) == BS_AUTOCHECKBOX)
        data->check = data->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    Redraw(hwnd, data, ODA_SELECT);
    // Last: the parent may destroy the button when it hears of the click.
    if (clicked)
        NotifyParent(hwnd, BN_CLICKED);
}

// A button disabled while pressed forgets the press; either way it is
// drawn anew in its new state.
void EnabledChanged(HWND hwnd)
{
    auto *data = ControlOf<ButtonData>(hwnd);
    if (!data)
        return;
    data->down = false;
    data->pressed = false;
    Redraw(hwnd, data, ODA_DRAWENTIRE);
}

} // namespace

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) {
        auto *data = AttachControl<ButtonData>(hwnd);
        data->tap = std::make_unique<EventTap>(WidgetOf(hwnd), [hwnd](QEvent *e) {
            if (e->type() == QEvent::EnabledChange)
                EnabledChanged(hwnd);
        });
        return 0;
    }
    auto *data = ControlOf<ButtonData>(hwnd);
    if (!data)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_SETFONT:
    case WM_GETFONT:
        return HandleFontMessage(hwnd, message, wParam, lParam);
    case WM_SETTEXT:
        return SetTextAndRedraw(hwnd, lParam);
    case WM_PAINT:
        PaintButton(hwnd, data);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (Type(hwnd) == BS_OWNERDRAW) {
            NotifyParent(hwnd, BN_DOUBLECLICKED);
            return 0;
        }
        Press(hwnd, data);
        return 0;
    case WM_LBUTTONDOWN:
        Press(hwnd, data);
        return 0;
    case WM_MOUSEMOVE:
        Follow(hwnd, data, lParam);
        return 0;
    case WM_LBUTTONUP:
        Release(hwnd, data);
        return 0;
    case BM_GETCHECK:
        return LRESULT(data->check);
    case BM_SETCHECK:
        if (Type(hwnd) == BS_AUTOCHECKBOX && data->check != (wParam & BST_CHECKED)) {
            data->check = wParam & BST_CHECKED;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case BM_GETSTATE:
        return LRESULT(data->check | (data->pressed ? WPARAM(BST_PUSHED) : 0));
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

} // namespace plat::win
