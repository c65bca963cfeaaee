// The records behind window-class names and window handles. A handle is a
// number drawn from a counter that only grows, so a handle of a destroyed
// window is simply absent from the table and never names another window.
#pragma once

#include "platform/win/win32.h"

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QSize>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <vector>


namespace plat::win {

class WindowWidget;
struct WindowShare;

// A fresh handle value; shared by all handle kinds so that no two handles of
// the process, of whatever kind, have the same value.
uintptr_t NewHandleValue();

template <class H> H HandleFromValue(uintptr_t v) { return reinterpret_cast<H>(v); }
template <class H> uintptr_t ValueOfHandle(H h) { return reinterpret_cast<uintptr_t>(h); }

struct WindowClass {
    std::string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HBRUSH background = nullptr;
    HINSTANCE instance = nullptr;
    HCURSOR cursor = nullptr; // set before each mouse move; none: left alone
    int windows = 0; // windows of the class that still exist
};

struct WindowTimer {
    std::unique_ptr<QTimer> timer;
    TIMERPROC proc = nullptr;
};

// The state of a built-in control, kept with its window.
struct ControlData {
    virtual ~ControlData() = default;
};

// Touched on the UI thread only; the table itself may be searched anywhere.
struct WindowRecord {
    ~WindowRecord();

    HWND hwnd = nullptr;
    // Set before the window enters the table and never changed: other
    // threads reach the share through the table.
    std::shared_ptr<WindowShare> share;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    HINSTANCE instance = nullptr;
    HWND parent = nullptr; // of a child window
    HWND owner = nullptr;  // of a top-level window
    std::vector<HWND> children;
    std::vector<HWND> owned;
    std::string text;
    QPointer<WindowWidget> widget;
    bool destroying = false;

    // What the procedure last heard through WM_SIZE and WM_MOVE.
    bool geometryReported = false;
    QSize reportedSize;
    QPoint reportedPos;

    // The client area's pixels; the widget shows them.
    std::shared_ptr<QImage> surface;
    QRegion updateRegion;
    bool eraseNeeded = false;
    bool inPaintEvent = false;
    unsigned beginPaints = 0; // BeginPaint calls so far

    std::map<UINT_PTR, WindowTimer> timers;

    std::shared_ptr<ControlData> control; // built-in classes only
};

typedef std::shared_ptr<WindowRecord> WindowPtr;

// Null when the handle names no live window (any thread).
WindowPtr LookupWindow(HWND hwnd);
// For calls that belong to the UI thread: null, with the last error set, on
// another thread or for a stale handle. `call` names the refused call in
// the report of a wrong thread.
WindowPtr RequireWindow(HWND hwnd, const char *call);
void AddWindow(const WindowPtr &w);
void RemoveWindow(HWND hwnd);

// UI-thread check that also sets the last error when it fails and reports
// the call by name to the assertion hub: a wrong thread is a caller's bug.
bool RequireUiThread(const char *call);

std::shared_ptr<WindowClass> LookupClass(LPCSTR nameOrAtom);

// Calls the window's procedure as a sent message does.
LRESULT CallProcedure(const WindowPtr &w, UINT message, WPARAM wParam, LPARAM lParam);

// Sends WM_SIZE and WM_MOVE for whatever changed since the last report.
void ReportGeometry(const WindowPtr &w);

// The window's client rectangle in screen coordinates.
QPoint ClientOrigin(const WindowPtr &w);

} // namespace plat::win
