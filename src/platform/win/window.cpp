// Creating and destroying windows, their place, state and text.
#include "platform/last_error.h"
#include "platform/sync.h"
#include "platform/win/control_support.h"
#include "platform/win/cursor_state.h"
#include "platform/win/desktop.h"
#include "platform/win/hit_test.h"
#include "platform/win/layer.h"
#include "platform/win/loop.h"
#include "platform/win/message_queue.h"
#include "platform/win/paint.h"
#include "platform/win/timers.h"
#include "platform/win/tool_windows.h"
#include "platform/win/window_edges.h"
#include "platform/win/window_manager.h"
#include "platform/win/window_share.h"
#include "platform/win/window_table.h"
#include "platform/win/window_widget.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstring>

namespace plat::win {

namespace {

// Keeps each window's record and its Qt widget in step. CreateWindowExA makes both, links the
// window to its parent or owner and sends WM_CREATE; DestroyWindow marks, notifies and then tears
// down the whole subtree. Calls that place a window go through SetGeometry, after which
// ReportGeometry tells the procedure what changed. Procedures run in the middle of many of these
// steps and may destroy the window, so code checks StillThere or looks the handle up again before
// it touches the widget. Threads other than the UI thread read places from a locked snapshot,
// which RefreshShare renews.
void Unlink(std::vector<HWND> &list, HWND hwnd)
{
    list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
}

// A window's top-level ancestor (itself for a top-level window).
WindowPtr TopLevelOf(WindowPtr w)
{
    // Ends with null if the argument is null or an ancestor is no longer in the table.
    while (w && (w->style & WS_CHILD))
        w = LookupWindow(w->parent);
    return w;
}

// Marks the whole subtree before the first WM_DESTROY goes out. A procedure that calls
// DestroyWindow on a marked window then gets FALSE, and CreateWindowExA refuses a marked parent,
// so the tree cannot grow or be torn down twice.
void MarkDestroying(const WindowPtr &w)
{
    w->destroying = true;
    for (HWND c : w->children) {
        if (WindowPtr child = LookupWindow(c))
            MarkDestroying(child);
    }
}

// WM_DESTROY reaches a window before its children, while they all still exist.
void SendDestroy(const WindowPtr &w)
{
    CallProcedure(w, WM_DESTROY, 0, 0);
    // Copied, because the procedures called in the loop could change the list.
    const std::vector<HWND> children = w->children;
    for (HWND c : children) {
        if (WindowPtr child = LookupWindow(c))
            SendDestroy(child);
    }
}

// Children go before their parent; each handle is stale from here on.
void TearDown(const WindowPtr &w)
{
    // Copied, because each child unlinks itself from this very list as it goes.
    const std::vector<HWND> children = w->children;
    for (HWND c : children) {
        if (WindowPtr child = LookupWindow(c))
            TearDown(child);
    }
    KillWindowTimers(w);
    CloseShare(w);
    ReleaseWindowDCs(w->hwnd);
    // Messages still queued for the window are taken out now but dropped last, when the handle is
    // already stale and the widget gone.
    const std::vector<MSG> dropped = MessageQueue::Instance().CloseWindow(w->hwnd);
    RemoveWindow(w->hwnd);
    if (WindowPtr parent = LookupWindow(w->parent))
        Unlink(parent->children, w->hwnd);
    if (WindowPtr owner = LookupWindow(w->owner))
        Unlink(owner->owned, w->hwnd);
    // Balances the increment in CreateWindowExA.
    w->cls->windows--;
    DisposeWidget(w->widget);
    // StillThere tests this pointer, so callers further up the stack that still hold the record
    // learn here that the window is gone.
    w->widget = nullptr;
    for (const MSG &m : dropped)
        DropPosted(m);
}

// Qt calls that move, size, show or activate a widget may deliver WM_MOVE,
// WM_SIZE or WM_ACTIVATE at once, and the procedure may destroy the window
// (or its parent) there: look again after each such call.
// Tearing a window down takes its widget away.
bool StillThere(const WindowPtr &w)
{
    return !w->widget.isNull();
}

// A shown child's place in its parent, which it leaves to the windows
// beneath it; empty for a hidden child or a top-level window (the window
// system repaints what those leave).
QRegion Covered(const WindowPtr &w)
{
    if (!(w->style & WS_CHILD) || !(w->style & WS_VISIBLE) || !w->widget)
        return QRegion();
    return QRegion(w->widget->geometry());
}

void Uncover(HWND parent, const QRegion &before, const QRegion &after, HWND child)
{
    // Only the part no longer covered is exposed: a child 100 wide moved 30 to the right leaves a
    // strip 30 wide at its old left edge.
    ExposeBeneath(LookupWindow(parent), before.subtracted(after), child);
}

// Answers false when the window was destroyed on the way; the caller must then leave the widget
// alone.
bool SetGeometry(const WindowPtr &w, int x, int y, int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (w->style & WS_CHILD) {
        // Has to be taken before the move, which overwrites the old place.
        const QRegion before = Covered(w);
        const QPoint from = w->widget->pos();
        w->widget->setGeometry(x, y, width, height);
        if (!StillThere(w))
            return false;
        // A change of size alone does not count as a move here.
        if (!before.isEmpty() && w->widget->pos() != from)
            RepaintMoved(w);
        Uncover(w->parent, before, Covered(w), w->hwnd);
        return StillThere(w);
    }
    // A top-level window is placed by its outer corner, as here; an overlay
    // by its screen place too.
    if (IsOverlay(*w)) {
        w->widget->setGeometry(OverlayPlace(w->widget->parentWidget(), QRect(x, y, width, height)));
        return StillThere(w);
    }
    // Qt's move() places the frame's corner, while setGeometry() would put the client area there:
    // under a title bar 30 high, its content would start at y itself instead of 30 below. The size
    // is that of the client area, without the frame.
    w->widget->move(x, y);
    if (!StillThere(w))
        return false;
    w->widget->resize(width, height);
    return StillThere(w);
}

// Answers false only if the window went away while it was being shown.
bool Show(const WindowPtr &w, bool activate)
{
    // Set before show(), which may run the procedure at once; IsWindowVisible reads this bit.
    w->style |= WS_VISIBLE;
    w->widget->show();
    if (!StillThere(w))
        return false;
    RefreshShare(w);
    // An overlay is brought to the front but not activated, whatever the caller asked.
    if (IsOverlay(*w)) {
        w->widget->raise();
        return true;
    }
    if (!(w->style & WS_CHILD) && activate && !(w->exStyle & WS_EX_NOACTIVATE)) {
        w->widget->raise();
        w->widget->activateWindow();
    }
    return StillThere(w);
}

// A minimised window stays visible to its callers, as on Windows. Without
// a window manager nothing would take it off the screen: it is hidden
// instead, and shown again by the next ShowWindow that shows it.
void Minimise(const WindowPtr &w)
{
    w->style |= WS_VISIBLE;
    if (WindowManagerRuns()) {
        w->widget->showMinimized();
    } else {
        // The state is set although the window gets hidden, so that ShowWindow finds it minimised
        // and SW_SHOWNORMAL can restore it.
        w->widget->setWindowState(w->widget->windowState() | Qt::WindowMinimized);
        if (StillThere(w))
            w->widget->hide();
    }
    if (StillThere(w))
        RefreshShare(w);
}

void Hide(const WindowPtr &w)
{
    // Must come before the visible bit is cleared, since Covered answers an empty region for a
    // hidden child.
    const QRegion before = Covered(w);
    w->style &= ~DWORD(WS_VISIBLE);
    w->widget->hide();
    if (!StillThere(w))
        return;
    RefreshShare(w);
    Uncover(w->parent, before, QRegion(), w->hwnd);
}

// True means the window still exists, not that anything changed. Child windows are left as they
// are.
bool SetTopmost(const WindowPtr &w, bool on)
{
    if (w->style & WS_CHILD || bool(w->exStyle & WS_EX_TOPMOST) == on)
        return true;
    w->exStyle = on ? (w->exStyle | WS_EX_TOPMOST) : (w->exStyle & ~DWORD(WS_EX_TOPMOST));
    // Changing window flags hides a Qt window; show it again as it was.
    const bool visible = w->widget->isVisible();
    w->widget->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible && StillThere(w))
        w->widget->show();
    return StillThere(w);
}

// False is kept for an insertAfter that names no window; SetWindowPos then fails without moving
// anything.
bool Restack(const WindowPtr &w, HWND insertAfter)
{
    if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
        if (insertAfter != HWND_TOP && !SetTopmost(w, insertAfter == HWND_TOPMOST))
            return true; // destroyed meanwhile; the caller looks again
        w->widget->raise();
        if (QWidget *parent = w->widget->parentWidget(); parent && !IsOverlay(*w))
            KeepAboveChildren(parent);
        return true;
    }
    if (insertAfter == HWND_BOTTOM) {
        w->widget->lower();
        return true;
    }
    WindowPtr above = LookupWindow(insertAfter);
    if (!above) {
        plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // stackUnder() works among siblings only. For a window with another parent the order stays as
    // it is and the call still succeeds.
    if (above->widget && above->widget->parentWidget() == w->widget->parentWidget())
        w->widget->stackUnder(above->widget);
    return true;
}

// The slots that are plain values, read and written without side effects. The styles are not among
// them, because writing those must also update the widget.
LONG_PTR *Field(const WindowPtr &w, int index)
{
    switch (index) {
    case GWL_ID: return &w->id;
    case GWLP_USERDATA: return &w->userData;
    default: return nullptr;
    }
}

LRESULT SetText(const WindowPtr &w, const char *text)
{
    // Null counts as empty text. A child's text lives in the record only, as its widget has no
    // title to show.
    w->text = text ? text : "";
    if (!(w->style & WS_CHILD))
        w->widget->setWindowTitle(QString::fromUtf8(w->text.c_str()));
    return TRUE;
}

LRESULT CopyText(const WindowPtr &w, WPARAM capacity, char *out)
{
    if (!out || capacity == 0)
        return 0;
    // The capacity counts bytes and includes the terminator: "Hello" with a capacity of 4 copies
    // "Hel" and answers 3.
    const size_t n = std::min<size_t>(w->text.size(), capacity - 1);
    std::memcpy(out, w->text.data(), n);
    out[n] = '\0';
    return LRESULT(n);
}

// The big icon is the one the window system shows; the small one is kept.
LRESULT SetIcon(const WindowPtr &w, WPARAM which, HICON icon)
{
    const char *key = which == ICON_BIG ? "kivoIconBig" : "kivoIconSmall";
    // The handles are kept as properties of the widget. One never set reads as 0, so the first
    // call answers 0.
    const LRESULT old = LRESULT(w->widget->property(key).toULongLong());
    w->widget->setProperty(key, QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(icon)));
    if (which == ICON_BIG)
        w->widget->setWindowIcon(IconOf(icon));
    return old;
}

RECT ToRect(const QRect &r)
{
    // RECT's right and bottom lie just outside, whereas QRect::right() is the last column inside:
    // left 10 and width 100 must give 110, not 109. Hence the sums.
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Off the UI thread the place of a window comes from its snapshot; false
// (last error set) when the window is gone.
template <class Read> bool ReadShare(HWND hwnd, Read read)
{
    std::shared_ptr<WindowShare> share = ShareOf(hwnd);
    if (!share) {
        plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Held while the reader runs, so the values it copies belong together. The gone flag is tested
    // under the lock too, as the window may close after its share was fetched.
    plat::MutexLock guard(share->lock);
    if (share->gone) {
        plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    read(*share);
    return true;
}

// sign 1: client to screen coordinates; -1: back.
BOOL ShiftByClientOrigin(HWND hwnd, POINT *pt, int sign, const char *call)
{
    if (!pt)
        return FALSE;
    // With the client origin at (200, 150), sign 1 turns (5, 5) into (205, 155), and sign -1 turns
    // it back.
    QPoint origin;
    if (!IsUiThread()) {
        if (!ReadShare(hwnd, [&](const WindowShare &s) { origin = s.clientOrigin; }))
            return FALSE;
    } else {
        WindowPtr w = RequireWindow(hwnd, call);
        if (!w)
            return FALSE;
        origin = ClientOrigin(w);
    }
    pt->x += sign * origin.x();
    pt->y += sign * origin.y();
    return TRUE;
}

} // namespace

// Compares the widget's place with the one last reported and sends WM_SIZE and WM_MOVE only for
// what differs, so calling it once more is harmless. The first report sends both.
void ReportGeometry(const WindowPtr &w)
{
    if (!w->widget)
        return;
    const QSize size = w->widget->size();
    // For a top-level window this is the client area's corner; pos() would give the frame's.
    QPoint pos = (w->style & WS_CHILD) ? w->widget->pos() : w->widget->geometry().topLeft();
    if (IsOverlay(*w))
        pos = ClientOrigin(w);
    const bool sized = !w->geometryReported || size != w->reportedSize;
    const bool moved = !w->geometryReported || pos != w->reportedPos;
    // Recorded first: a procedure may move the window again while it hears.
    w->geometryReported = true;
    w->reportedSize = size;
    w->reportedPos = pos;
    // Refreshed before the procedure hears, so other threads do not lag behind what it is told.
    if (sized || moved)
        RefreshShare(w);
    if (sized) {
        // Comes before WM_SIZE, so that a procedure drawing there finds a surface of the new size.
        ResizeSurface(w);
        CallProcedure(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(WORD(size.width()), WORD(size.height())));
    }
    // WM_SIZE may have destroyed the window. Negative places survive the packing: -20 becomes
    // 0xFFEC, which GET_X_LPARAM reads back as -20.
    if (moved && StillThere(w))
        CallProcedure(w, WM_MOVE, 0, MAKELPARAM(WORD(int16_t(pos.x())), WORD(int16_t(pos.y()))));
}

QWidget *WidgetOf(HWND hwnd)
{
    // Null off the UI thread, even for a window that exists.
    WindowPtr w = IsUiThread() ? LookupWindow(hwnd) : nullptr;
    return w ? w->widget.data() : nullptr;
}

} // namespace plat::win

using namespace plat::win;

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void *param)
{
    if (!RequireUiThread(__func__))
        return nullptr;
    EnsurePump();
    EnsureDisplayPump();
    // Comes before the lookup, so that a system class is found even by the first window created.
    EnsureSystemClasses();
    std::shared_ptr<WindowClass> cls = LookupClass(className);
    if (!cls) {
        plat::SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    WindowPtr above;
    if (parent) {
        above = LookupWindow(parent);
        if (!above || above->destroying) {
            plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    }
    // A default x decides for both coordinates, and y is then ignored; a default width does the
    // same for the height.
    if (x == CW_USEDEFAULT)
        x = y = 0;
    if (width == CW_USEDEFAULT)
        width = height = 0;
    const bool child = (style & WS_CHILD) != 0;
    // A child needs a parent, whereas a top-level window may go without an owner.
    if (child && !above) {
        plat::SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    if (!child)
        above = TopLevelOf(above); // only a top-level window owns others

    auto w = std::make_shared<WindowRecord>();
    w->hwnd = HandleFromValue<HWND>(NewHandleValue());
    w->share = std::make_shared<WindowShare>();
    w->cls = cls;
    w->proc = cls->proc;
    w->style = style & ~DWORD(WS_VISIBLE); // shown after WM_CREATE
    w->exStyle = exStyle | ClassExStyle(*cls);
    w->instance = instance;
    w->text = windowName ? windowName : "";
    if (child) {
        w->parent = parent;
        // For a child the menu argument carries its id.
        w->id = reinterpret_cast<LONG_PTR>(menu);
    } else if (above) {
        w->owner = above->hwnd;
    }
    w->widget = CreateWidget(w, above);
    if (!child)
        w->widget->setWindowTitle(QString::fromUtf8(w->text.c_str()));
    if (style & WS_DISABLED)
        w->widget->setEnabled(false);
    // Placed before AddWindow, while the handle cannot be looked up yet. The procedure hears of
    // the place later, from ReportGeometry.
    SetGeometry(w, x, y, width, height);

    // The window must be in the table, the queue and its parent's list before WM_CREATE, because
    // the procedure may already use its handle, post to it or create children in it.
    AddWindow(w);
    MessageQueue::Instance().OpenWindow(w->hwnd);
    cls->windows++;
    if (child)
        above->children.push_back(w->hwnd);
    else if (above)
        above->owned.push_back(w->hwnd);
    InvalidateWhole(w);

    // The values are given in the record's order, with height before width and y before x. The
    // style still has WS_VISIBLE if the caller passed it, although the record does not yet.
    CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, LONG(style), windowName, className, exStyle};
    const HWND hwnd = w->hwnd;
    const LRESULT created = CallProcedure(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    // The procedure may have destroyed the window during WM_CREATE.
    if (!LookupWindow(hwnd))
        return nullptr;
    // A procedure refuses creation with -1. The window then goes the full way through
    // DestroyWindow, WM_DESTROY included.
    if (created == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // Sends WM_SIZE and WM_MOVE after WM_CREATE, unless a move made during WM_CREATE has already
    // reported this place.
    ReportGeometry(w);
    if (!StillThere(w))
        return nullptr;
    UpdateEdges(w);
    RefreshShare(w);
    if ((style & WS_VISIBLE) && !Show(w, true))
        return nullptr;
    return hwnd;
}

BOOL DestroyWindow(HWND hwnd)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    // Refuses a second call made from a WM_DESTROY handler, while the first is still at work.
    if (!w || w->destroying)
        return FALSE;
    // Copied, because each owned window removes itself from the owner's list as it is torn down.
    const std::vector<HWND> owned = w->owned;
    for (HWND o : owned)
        DestroyWindow(o);
    // An owned window's WM_DESTROY may have taken its owner along.
    if (!LookupWindow(hwnd) || w->destroying)
        return TRUE;
    // Taken while the widget still exists; the place is exposed only after the window is gone.
    const QRegion before = Covered(w);
    // The order matters: all are marked, then all hear WM_DESTROY while the whole tree still
    // exists, and only then do handles and widgets go.
    MarkDestroying(w);
    SendDestroy(w);
    TearDown(w);
    Uncover(w->parent, before, QRegion(), hwnd);
    return TRUE;
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w)
        return 0;
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are masked off before comparing, so 0xF063 counts as SC_CLOSE too.
        // Sending WM_CLOSE instead of destroying lets the procedure refuse.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_ERASEBKGND:
        return EraseWithClassBrush(w, reinterpret_cast<HDC>(wParam));
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // An empty paint cycle for procedures that leave painting to the default.
        if (BeginPaint(hwnd, &ps))
            EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SETTEXT:
        return SetText(w, reinterpret_cast<const char *>(lParam));
    case WM_GETTEXT:
        return CopyText(w, wParam, reinterpret_cast<char *>(lParam));
    case WM_GETTEXTLENGTH:
        // Length in bytes without the terminator, so a buffer for the text needs one more.
        return LRESULT(w->text.size());
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        return DefaultControlColours(reinterpret_cast<HDC>(wParam));
    case WM_RBUTTONUP: {
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // WM_CONTEXTMENU carries a screen point, while the click came in client coordinates.
        // wParam names the window clicked and stays the same when the message climbs to the
        // parents.
        ClientToScreen(hwnd, &at);
        SendMessageA(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(WORD(at.x), WORD(at.y)));
        return 0;
    }
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_SETICON:
        return SetIcon(w, wParam, reinterpret_cast<HICON>(lParam));
    case WM_CONTEXTMENU:
        // A child that shows no menu lets its parent decide.
        if ((w->style & WS_CHILD) && w->parent)
            return SendMessageA(w->parent, message, wParam, lParam);
        return 0;
    default:
        return 0;
    }
}

BOOL ShowWindow(HWND hwnd, int cmdShow)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w)
        return FALSE;
    // The answer is the state before the call, not success, so it is read first.
    const BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    if (cmdShow == SW_HIDE) {
        // A child asked to minimise falls through to the last branch and is simply shown.
        Hide(w);
    } else if (cmdShow == SW_MINIMIZE && w->widget->isWindow()) {
        Minimise(w);
    } else {
        // SW_SHOWNORMAL restores a minimised window; the others show it as it is.
        if (cmdShow == SW_SHOWNORMAL && w->widget->isWindow() && w->widget->isMinimized())
            w->widget->setWindowState(w->widget->windowState() & ~Qt::WindowMinimized);
        if (StillThere(w))
            Show(w, cmdShow != SW_SHOWNA && cmdShow != SW_SHOWNOACTIVATE);
    }
    return wasVisible;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w)
        return FALSE;
    // If the window was destroyed on the way there is nothing left to report, and the call still
    // answers TRUE.
    if (SetGeometry(w, x, y, width, height))
        ReportGeometry(w);
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w)
        return FALSE;
    // The steps run in a fixed order: stacking, place, visibility, report. Each may end with the
    // window destroyed, which counts as success.
    if (!(flags & SWP_NOZORDER) && !Restack(w, insertAfter))
        return FALSE;
    if (!StillThere(w))
        return TRUE;
    if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
        // The current values stand in for the half the caller left out. They are in the terms
        // SetGeometry takes: the frame's corner for a top-level window, the screen place for an
        // overlay.
        const QPoint pos = IsOverlay(*w) ? ClientOrigin(w) : w->widget->pos();
        const QSize size = w->widget->size();
        if (flags & SWP_NOMOVE) {
            x = pos.x();
            y = pos.y();
        }
        if (flags & SWP_NOSIZE) {
            cx = size.width();
            cy = size.height();
        }
        if (!SetGeometry(w, x, y, cx, cy))
            return TRUE;
    }
    // If both flags are given, showing wins.
    if (flags & SWP_SHOWWINDOW)
        Show(w, !(flags & SWP_NOACTIVATE));
    else if (flags & SWP_HIDEWINDOW)
        Hide(w);
    if (StillThere(w))
        ReportGeometry(w);
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT *rect)
{
    if (!rect)
        return FALSE;
    // Asked first, because the desktop handle is answered without a window record.
    if (DesktopRect(hwnd, rect))
        return TRUE;
    if (!IsUiThread())
        return ReadShare(hwnd, [&](const WindowShare &s) { *rect = ToRect(s.windowRect); });
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w)
        return FALSE;
    // A top-level window's rectangle includes its frame; for others it is the client area at its
    // screen place.
    QRect r = w->widget->isWindow() ? w->widget->frameGeometry() : QRect(ClientOrigin(w), w->widget->size());
    *rect = ToRect(r);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT *rect)
{
    if (!rect)
        return FALSE;
    if (DesktopRect(hwnd, rect))
        return TRUE;
    if (!IsUiThread())
        return ReadShare(hwnd, [&](const WindowShare &s) { *rect = ToRect(QRect(QPoint(0, 0), s.clientSize)); });
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w)
        return FALSE;
    *rect = RECT{0, 0, w->widget->width(), w->widget->height()};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT *pt)
{
    return ShiftByClientOrigin(hwnd, pt, 1, __func__);
}

BOOL ScreenToClient(HWND hwnd, POINT *pt)
{
    return ShiftByClientOrigin(hwnd, pt, -1, __func__);
}

HWND GetParent(HWND hwnd)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w)
        return nullptr;
    if (w->style & WS_CHILD)
        return w->parent;
    // A pop-up answers its owner; other top-level windows have no parent.
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

BOOL IsWindow(HWND hwnd)
{
    // Asks the table directly, without RequireWindow, since this call is allowed on every thread
    // and a stale handle is a normal question here.
    return LookupWindow(hwnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    if (!IsUiThread()) {
        bool visible = false;
        return ReadShare(hwnd, [&](const WindowShare &s) { visible = s.visible; }) && visible ? TRUE : FALSE;
    }
    WindowPtr w = RequireWindow(hwnd, __func__);
    // A child counts as visible only if it and each ancestor up to the top-level window have the
    // bit. A chain broken on the way ends the loop and answers FALSE.
    for (; w; w = (w->style & WS_CHILD) ? LookupWindow(w->parent) : nullptr) {
        if (!(w->style & WS_VISIBLE))
            return FALSE;
        if (!(w->style & WS_CHILD))
            return TRUE;
    }
    return FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w)
        return FALSE;
    // Like ShowWindow this answers the earlier state: TRUE if the window was disabled before.
    const BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    w->style = enable ? (w->style & ~DWORD(WS_DISABLED)) : (w->style | WS_DISABLED);
    w->widget->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    // Looks at the window's own bit only; a disabled parent does not change the answer.
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w)
        return 0;
    switch (index) {
    case GWL_STYLE: return LONG_PTR(w->style);
    case GWL_EXSTYLE: return LONG_PTR(w->exStyle);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    default: break;
    }
    if (LONG_PTR *field = Field(w, index))
        return *field;
    // 0 can also be a stored value, so only the last error tells a bad index apart.
    plat::SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value)
{
    WindowPtr w = RequireWindow(hwnd, __func__);
    if (!w)
        return 0;
    LONG_PTR old = 0;
    switch (index) {
    case GWL_STYLE:
        // Visibility follows ShowWindow, not a written bit.
        old = LONG_PTR(w->style);
        // The visible bit is taken from the old style: a written WS_VISIBLE neither shows a hidden
        // window nor hides a shown one when left out.
        w->style = (DWORD(value) & ~DWORD(WS_VISIBLE)) | (w->style & WS_VISIBLE);
        // ApplyStyles is given the earlier style along with the updated record. When only the
        // extended style changes, below, the style passed is simply the current one.
        ApplyStyles(w, DWORD(old));
        UpdateEdges(w);
        return old;
    case GWL_EXSTYLE:
        old = LONG_PTR(w->exStyle);
        w->exStyle = DWORD(value);
        ApplyStyles(w, w->style);
        UpdateEdges(w);
        return old;
    default:
        break;
    }
    LONG_PTR *field = Field(w, index);
    if (!field) {
        plat::SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    old = *field;
    *field = value;
    return old;
}

LONG GetWindowLongA(HWND hwnd, int index)
{
    // Cuts the value to 32 bits, so a pointer kept in GWLP_USERDATA needs GetWindowLongPtrA.
    return LONG(GetWindowLongPtrA(hwnd, index));
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value)
{
    return LONG(SetWindowLongPtrA(hwnd, index, value));
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text)
{
    if (!RequireWindow(hwnd, __func__))
        return FALSE;
    // Goes through the window's procedure rather than the record, so a class that keeps its own
    // text can answer; the two getters below do the same.
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int maxCount)
{
    if (!RequireWindow(hwnd, __func__) || !buffer || maxCount <= 0)
        return 0;
    return int(SendMessageA(hwnd, WM_GETTEXT, WPARAM(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd)
{
    if (!RequireWindow(hwnd, __func__))
        return 0;
    return int(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

int GetSystemMetrics(int index)
{
    if (!RequireUiThread(__func__))
        return 0;
    // Sizes are those of the primary screen, and every index answers 0 when there is none.
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 0;
    switch (index) {
    case SM_CXSCREEN: return screen->geometry().width();
    case SM_CYSCREEN: return screen->geometry().height();
    case SM_CXMINTRACK: return 136;
    case SM_CYMINTRACK: return 39;
    default: return 0;
    }
}

BOOL GetCursorPos(POINT *pt)
{
    if (!pt || !RequireUiThread(__func__))
        return FALSE;
    // The position DeliveredPointer supplies takes precedence; Qt's current cursor position is
    // only the fallback.
    if (DeliveredPointer(pt))
        return TRUE;
    const QPoint p = QCursor::pos();
    *pt = POINT{p.x(), p.y()};
    return TRUE;
}
