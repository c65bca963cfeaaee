/*
 * Tells whether a window manager is running. The Qt platform name settles the answer outside X11;
 * under xcb, Qt's own connection is used to ask the server for a selection owner and then for a
 * valid check window. Each question waits for the server's reply.
 */
#include "platform/win/window_manager.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace plat::win {

namespace {

// xcb replies come from malloc and must be released with free.
template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The 1 means only if it exists: a name no client has interned gives XCB_ATOM_NONE rather than a
// new atom.
xcb_atom_t ExistingAtom(xcb_connection_t *c, const char *name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The window a window names in its property of type WINDOW; none when unset.
xcb_window_t WindowProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property)
{
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_WINDOW, 0, 1), nullptr), &std::free);
    // An unset property still gets a reply, with type none and no data, so the type, format and
    // length are checked before the value is read.
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
}

bool OwnsSelection(xcb_connection_t *c, const char *selection)
{
    const xcb_atom_t atom = ExistingAtom(c, selection);
    if (atom == XCB_ATOM_NONE)
        return false;
    Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr), &std::free);
    return reply && reply->owner != XCB_WINDOW_NONE;
}

// The check window names itself; a stale property left by a manager that
// ended names a window that is gone.
bool SupportingWmCheck(xcb_connection_t *c, xcb_window_t root)
{
    const xcb_atom_t check = ExistingAtom(c, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE)
        return false;
    const xcb_window_t named = WindowProperty(c, root, check);
    // If the root names window 0x400001, that window's own property must also hold 0x400001.
    return named != XCB_WINDOW_NONE && WindowProperty(c, named, check) == named;
}

} // namespace

bool WindowManagerRuns()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen")
        return false;
    // Platforms other than these two are assumed to have a manager.
    if (platform != "xcb")
        return true;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return true; // cannot tell: let the platform try
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The selection is asked first, and the property only when it has no owner. WM_S0 belongs to
    // screen 0, matching the first screen taken above.
    return OwnsSelection(c, "WM_S0") || (screen && SupportingWmCheck(c, screen->root));
}

} // namespace plat::win
