/*
 * Gives out handles for cursor shapes and icons, and shows the current cursor on the Qt widget
 * under the pointer. A handle is only a key: LoadCursorA and NewIcon enter it in a map, and Show
 * and IconOf look it up there. SetCursorOver records the widget that later SetCursor calls act on.
 * The maps and the current cursor have no lock, so the loading, registering and setting calls
 * first check for the UI thread.
 */
#include "platform/win/win32.h"

#include "platform/last_error.h"
#include "platform/win/cursor_state.h"
#include "platform/win/layer.h"
#include "platform/win/window_table.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <map>

namespace plat::win {

namespace {

struct Shape {
    WORD id;
    Qt::CursorShape shape;
};

const Shape kShapes[] = {
    {32512, Qt::ArrowCursor},     {32513, Qt::IBeamCursor},     {32514, Qt::WaitCursor},
    {32515, Qt::CrossCursor},     {32642, Qt::SizeFDiagCursor}, {32643, Qt::SizeBDiagCursor},
    {32644, Qt::SizeHorCursor},   {32645, Qt::SizeVerCursor},   {32646, Qt::SizeAllCursor},
    {32648, Qt::ForbiddenCursor}, {32649, Qt::PointingHandCursor},
};

// Handles of cursors and icons; made once and never freed.
std::map<HICON, Qt::CursorShape> &Cursors()
{
    static auto *cursors = new std::map<HICON, Qt::CursorShape>;
    return *cursors;
}
std::map<HICON, QIcon> &Icons()
{
    // Never destroyed, so no QIcon in it is torn down at exit after the application object has
    // gone.
    static auto *icons = new std::map<HICON, QIcon>;
    return *icons;
}
std::map<int, HICON> &ProgramIcons()
{
    static auto *icons = new std::map<int, HICON>;
    return *icons;
}

HICON NewIcon(const QIcon &icon)
{
    const HICON h = HandleFromValue<HICON>(NewHandleValue());
    Icons()[h] = icon;
    return h;
}

HCURSOR g_current = nullptr;
// Turns null by itself when the widget is destroyed, which Show relies on.
QPointer<QWidget> g_under; // the widget the pointer is on

// MAKEINTRESOURCEA(32512) comes back as 32512; a pointer to a real string lies at 0x10000 or above
// and gives 0, which matches no shape.
WORD ResourceId(LPCSTR name)
{
    const auto v = reinterpret_cast<uintptr_t>(name);
    return v < 0x10000 ? WORD(v) : 0;
}

// The cursor is remembered even with no widget to show it on. A null or unknown handle hides the
// pointer.
void Show(HCURSOR cursor)
{
    g_current = cursor;
    if (!g_under)
        return;
    auto it = Cursors().find(cursor);
    g_under->setCursor(it == Cursors().end() ? Qt::BlankCursor : it->second);
}

} // namespace

void SetCursorOver(QWidget *widget, HCURSOR cursor)
{
    g_under = widget;
    // Null means no change here, whereas SetCursor(nullptr) hides the pointer.
    if (cursor)
        Show(cursor);
}

HCURSOR EdgeCursor(LRESULT hit)
{
    switch (hit) {
    case HTLEFT:
    case HTRIGHT: return LoadCursorA(nullptr, IDC_SIZEWE);
    case HTTOP:
    case HTBOTTOM: return LoadCursorA(nullptr, IDC_SIZENS);
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return LoadCursorA(nullptr, IDC_SIZENWSE);
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return LoadCursorA(nullptr, IDC_SIZENESW);
    default: return LoadCursorA(nullptr, IDC_ARROW);
    }
}

QIcon IconOf(HICON icon)
{
    auto it = Icons().find(icon);
    return it == Icons().end() ? QIcon() : it->second;
}

} // namespace plat::win

using namespace plat::win;

void plat::win::RegisterProgramIcon(int id, const QImage &image)
{
    if (!RequireUiThread(__func__))
        return;
    // Registering an id again makes a new handle; the earlier one keeps its picture.
    ProgramIcons()[id] = NewIcon(QIcon(QPixmap::fromImage(image)));
}

void plat::win::ForgetProgramIcons()
{
    // Only the numbers are forgotten: handles already loaded still work with IconOf.
    if (RequireUiThread(__func__))
        ProgramIcons().clear();
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    if (!RequireUiThread(__func__))
        return nullptr;
    const WORD id = ResourceId(name);
    for (const Shape &s : kShapes) {
        if (instance || s.id != id)
            continue;
        // One handle per shape.
        static std::map<WORD, HCURSOR> made;
        // The first request for a shape inserts a null entry, filled just below; later requests
        // find that handle, so equal shapes compare equal.
        HCURSOR &h = made[id];
        if (!h) {
            h = HandleFromValue<HCURSOR>(NewHandleValue());
            Cursors()[h] = s.shape;
        }
        return h;
    }
    plat::SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name)
{
    if (!RequireUiThread(__func__))
        return nullptr;
    const WORD id = ResourceId(name);
    if (!instance && name == IDI_APPLICATION) {
        // Taken at the first call, so a window icon set on the application later does not show
        // through this handle.
        static const HICON application = NewIcon(QApplication::windowIcon());
        return application;
    }
    // Id 0 stands for a string name, so it is never looked up.
    auto it = instance && id ? ProgramIcons().find(id) : ProgramIcons().end();
    if (it == ProgramIcons().end()) {
        plat::SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return it->second;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    if (!RequireUiThread(__func__))
        return nullptr;
    const HCURSOR old = g_current;
    Show(cursor);
    return old;
}
