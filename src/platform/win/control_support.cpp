/*
 * Registers the built-in window classes and supplies what their window procedures share: font
 * handling, colours, notifications to the parent, text and painting. Nothing here caches a
 * control's state: the helpers take the window handle and look the state up again through
 * ControlOf, so a window without such state falls back to defaults. Colour queries and
 * notifications go to the parent by SendMessageA, so the parent's handler has finished before the
 * control goes on. The global calls at the end work on the same window table.
 */
#include "platform/win/control_support.h"

#include "platform/last_error.h"
#include "platform/win/gdi_objects.h"
#include "platform/win/layer.h"
#include "platform/win/window_widget.h"

#include <QWidget>

#include <cstring>

namespace plat::win {

LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ProgressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT DateTimeProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ToolTipProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ListViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT TreeViewProc(HWND, UINT, WPARAM, LPARAM);

namespace {

bool g_registered = false;

void RegisterSystemClass(const char *name, UINT style, WNDPROC proc)
{
    WNDCLASSA wc{};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    RegisterClassA(&wc);
}

// One brush serves every caller: the static initialiser runs at the first call only, so painting
// does not add a new brush object each time.
HBRUSH FaceBrush()
{
    static HBRUSH brush = [] {
        auto o = std::make_shared<GdiObject>();
        o->kind = GdiKind::Brush;
        o->stock = true;
        o->colour = kControlFace;
        return static_cast<HBRUSH>(AddObject(o));
    }();
    return brush;
}

} // namespace

void EnsureSystemClasses()
{
    if (g_registered)
        return;
    // Set before the registrations, so a call that comes in while they run returns at once.
    g_registered = true;
    // Labels and buttons draw on their parent's area, as their callers expect.
    RegisterSystemClass("static", CS_PARENTDC, StaticProc);
    RegisterSystemClass("button", CS_PARENTDC | CS_DBLCLKS, ButtonProc);
    RegisterSystemClass("combobox", CS_DBLCLKS, ComboBoxProc);
    RegisterSystemClass("msctls_progress32", 0, ProgressProc);
    RegisterSystemClass("SysDateTimePick32", 0, DateTimeProc);
    RegisterSystemClass("tooltips_class32", 0, ToolTipProc);
    RegisterSystemClass("SysListView32", CS_DBLCLKS, ListViewProc);
    RegisterSystemClass("SysTreeView32", CS_DBLCLKS, TreeViewProc);
}

DWORD ClassExStyle(const WindowClass &cls)
{
    // The class is recognised by its procedure, not its name; another class registered with
    // ToolTipProc would get these styles too.
    if (cls.proc == ToolTipProc)
        return WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
    return 0;
}

// Anything other than WM_GETFONT is handled as WM_SETFONT, so procedures must pass only these two
// messages. WM_GETFONT answers null while the default font is in use.
LRESULT HandleFontMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *data = ControlOf<ControlBase>(hwnd);
    if (!data)
        return 0;
    if (message == WM_GETFONT)
        return reinterpret_cast<LRESULT>(data->font);
    // Stored before the loop, because ControlFont reads it back for the hosted widgets.
    data->font = reinterpret_cast<HFONT>(wParam);
    if (QWidget *widget = WidgetOf(hwnd)) {
        for (QWidget *hosted : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            hosted->setFont(ControlFont(hwnd));
    }
    if (lParam)
        InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
}

QFont ControlFont(HWND hwnd)
{
    auto *data = ControlOf<ControlBase>(hwnd);
    // The handle is resolved at each use, so one that no longer names a font gives the default
    // font.
    GdiPtr font = data && data->font ? FindObject(data->font, GdiKind::Font) : nullptr;
    return font ? font->font : DefaultFont()->font;
}

LRESULT DefaultControlColours(HDC dc)
{
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, kControlFace);
    return reinterpret_cast<LRESULT>(FaceBrush());
}

// The parent may set the text and background colours on dc while it answers. They are kept only if
// the answer is also a known brush; otherwise the defaults overwrite them.
HBRUSH AskParentColours(HWND hwnd, HDC dc, UINT message)
{
    const HWND parent = GetParent(hwnd);
    const LRESULT answer = parent ? SendMessageA(parent, message, reinterpret_cast<WPARAM>(dc),
                                                 reinterpret_cast<LPARAM>(hwnd))
                                  : 0;
    HBRUSH brush = reinterpret_cast<HBRUSH>(answer);
    if (answer && FindObject(brush, GdiKind::Brush))
        return brush;
    return reinterpret_cast<HBRUSH>(DefaultControlColours(dc));
}

// The id goes in the low word and the code in the high one: id 7 with CBN_SELCHANGE (1) gives
// wParam 0x00010007. The parent may destroy the control while handling this, so look its state up
// again afterwards.
void NotifyParent(HWND hwnd, WORD code)
{
    const HWND parent = GetParent(hwnd);
    if (parent)
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(WORD(GetWindowLongA(hwnd, GWL_ID)), code),
                     reinterpret_cast<LPARAM>(hwnd));
}

LRESULT SetTextAndRedraw(HWND hwnd, LPARAM text)
{
    const LRESULT done = DefWindowProcA(hwnd, WM_SETTEXT, 0, text);
    InvalidateRect(hwnd, nullptr, TRUE);
    return done;
}

std::string WindowText(HWND hwnd)
{
    const int length = GetWindowTextLengthA(hwnd);
    // A text of 5 bytes needs 6 with its terminator; the resize below drops the extra one. The
    // zero fill makes the result empty if nothing is copied.
    std::string text(size_t(length) + 1, '\0');
    GetWindowTextA(hwnd, text.data(), length + 1);
    text.resize(std::strlen(text.c_str()));
    return text;
}

ControlPaint::ControlPaint(HWND hwnd) : m_hwnd(hwnd)
{
    dc = BeginPaint(hwnd, &m_ps);
    if (dc)
        GetClientRect(hwnd, &client);
}

ControlPaint::~ControlPaint()
{
    // EndPaint must pair with a BeginPaint that gave a device context.
    if (dc)
        EndPaint(m_hwnd, &m_ps);
}

void ControlPaint::Fill(const RECT &rect, COLORREF colour) const
{
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// rect is a copy, so a format that makes DrawTextA change the rectangle leaves the caller's as it
// was. The text ends at its first null byte.
void ControlPaint::Text(const std::string &text, RECT rect, UINT format) const
{
    if (auto *data = ControlOf<ControlBase>(m_hwnd); data && data->font)
        SelectObject(dc, data->font);
    DrawTextA(dc, text.c_str(), -1, &rect, format);
}

// The tap has no Qt parent, so whoever creates it must delete it; Qt then removes the filter. The
// callback must not be empty, since each event calls it unchecked.
EventTap::EventTap(QObject *watched, Callback callback) : QObject(nullptr), m_callback(std::move(callback))
{
    if (watched)
        watched->installEventFilter(this);
}

bool EventTap::eventFilter(QObject *, QEvent *e)
{
    m_callback(e);
    // False lets the event go on to the watched object.
    return false;
}

} // namespace plat::win

using namespace plat::win;

void InitCommonControls()
{
    if (RequireUiThread(__func__))
        EnsureSystemClasses();
}

BOOL ReleaseCapture()
{
    if (!RequireUiThread(__func__))
        return FALSE;
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    return TRUE;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w || !w->widget)
        return FALSE;
    // For a child handle this is the top-level widget around it, so the whole window comes
    // forward.
    QWidget *top = w->widget->window();
    top->raise();
    top->activateWindow();
    return TRUE;
}

HWND GetDlgItem(HWND parent, int id)
{
    WindowPtr w = RequireWindow(parent, __func__);
    if (!w)
        return nullptr;
    // Searches direct children only, and the first with the id wins when several share it.
    for (HWND c : w->children) {
        WindowPtr child = LookupWindow(c);
        if (child && child->id == id)
            return c;
    }
    plat::SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

LRESULT SendDlgItemMessageA(HWND parent, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND item = GetDlgItem(parent, id);
    // 0 may also be the item's own answer; call GetDlgItem where the difference matters.
    return item ? SendMessageA(item, message, wParam, lParam) : 0;
}
