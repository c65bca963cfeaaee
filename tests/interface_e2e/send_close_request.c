/* send_close_request WINDOW: asks a top-level window to close the way a
 * window manager does (Alt+F4, the title bar's close, a logout): a
 * WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. The program's
 * drives run on an X server without a window manager, where nothing else
 * sends it. WINDOW is the id xdotool prints (decimal or 0x hexadecimal).
 * Exit status 0 once the server has the message, 1 on any failure. */
#include <xcb/xcb.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static xcb_atom_t Atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s WINDOW\n", argv[0]);
        return 1;
    }
    char *end = NULL;
    const unsigned long window = strtoul(argv[1], &end, 0);
    if (!end || *end || window == 0 || window > 0xFFFFFFFFul) {
        fprintf(stderr, "%s: not a window id: %s\n", argv[0], argv[1]);
        return 1;
    }
    xcb_connection_t *c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "%s: no X server\n", argv[0]);
        xcb_disconnect(c);
        return 1;
    }
    const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS"), deleteWindow = Atom(c, "WM_DELETE_WINDOW");
    xcb_client_message_event_t event;
    memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = (xcb_window_t)window;
    event.type = protocols;
    event.data.data32[0] = deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_void_cookie_t sent =
        xcb_send_event_checked(c, 0, (xcb_window_t)window, XCB_EVENT_MASK_NO_EVENT, (const char *)&event);
    xcb_generic_error_t *error = xcb_request_check(c, sent);
    const int failed = protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE || error != NULL;
    if (error)
        fprintf(stderr, "%s: the server refused the message (error %d)\n", argv[0], error->error_code);
    free(error);
    xcb_disconnect(c);
    return failed ? 1 : 0;
}
