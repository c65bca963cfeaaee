// What the built-in controls share: their classes, their state kept with
// the window, the font WM_SETFONT gives them, how they ask their parent for
// colours and tell it what happened, and a way to watch a widget's Qt
// events without taking them.
#pragma once

#include "platform/win/window_table.h"

#include <QObject>

#include <functional>
#include <string>

class QEvent;
class QFont;

namespace plat::win {

// Registers the built-in classes once; CreateWindowExA calls it first.
void EnsureSystemClasses();
// The extended styles a built-in class gives every window of it: a tip
// floats over everything and never takes the focus.
DWORD ClassExStyle(const WindowClass &cls);

struct ControlBase : ControlData {
    HFONT font = nullptr; // WM_SETFONT's; not owned
};

// The control state of a live window, when it is of type T.
template <class T> T *ControlOf(HWND hwnd)
{
    WindowPtr w = LookupWindow(hwnd);
    return w ? dynamic_cast<T *>(w->control.get()) : nullptr;
}

// Gives the window fresh state of type T (in WM_CREATE) and returns it.
template <class T> T *AttachControl(HWND hwnd)
{
    WindowPtr w = LookupWindow(hwnd);
    if (!w)
        return nullptr;
    auto data = std::make_shared<T>();
    w->control = data;
    return data.get();
}

// WM_SETFONT / WM_GETFONT for every control; a redraw when lParam asks.
LRESULT HandleFontMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The font a control draws with (its own, else the default one).
QFont ControlFont(HWND hwnd);

// Sends `message` (WM_CTLCOLORSTATIC or WM_CTLCOLORBTN) to the parent; a
// parent that answers no brush gets DefWindowProcA's colours and brush.
HBRUSH AskParentColours(HWND hwnd, HDC dc, UINT message);
// DefWindowProcA's answer: black on 0xF0F0F0, and a brush of that colour.
LRESULT DefaultControlColours(HDC dc);
// The face colour of controls that draw their own background.
constexpr COLORREF kControlFace = 0xF0F0F0;

// WM_COMMAND (id, code) with the control, sent to its parent.
void NotifyParent(HWND hwnd, WORD code);

// WM_SETTEXT as DefWindowProcA answers it, then drawn anew.
LRESULT SetTextAndRedraw(HWND hwnd, LPARAM text);
// The window's text (UTF-8).
std::string WindowText(HWND hwnd);

// WM_PAINT of a control: BeginPaint and the client rectangle, EndPaint when
// it goes. dc is null when there is nothing to paint.
class ControlPaint {
public:
    explicit ControlPaint(HWND hwnd);
    ~ControlPaint();
    ControlPaint(const ControlPaint &) = delete;
    ControlPaint &operator=(const ControlPaint &) = delete;

    HDC dc = nullptr;
    RECT client{0, 0, 0, 0};

    // Fills a rectangle with a colour.
    void Fill(const RECT &rect, COLORREF colour) const;
    // Draws the text in the control's font (the DC's colours and mode).
    void Text(const std::string &text, RECT rect, UINT format) const;

private:
    HWND m_hwnd;
    PAINTSTRUCT m_ps{};
};

// Sees every Qt event of a watched object before it, and takes none.
class EventTap : public QObject {
public:
    typedef std::function<void(QEvent *)> Callback;
    EventTap(QObject *watched, Callback callback);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    Callback m_callback;
};

} // namespace plat::win
