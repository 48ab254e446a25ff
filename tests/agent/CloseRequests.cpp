/*
 * Sends a single X client message per call, over a connection opened just for it and closed before
 * returning. Both public functions go through send(), whose flag picks the message, the window it
 * is addressed to and the event mask. A true result means the event was sent, not that a window
 * closed.
 */
#include "CloseRequests.h"
#include <X11/Xlib.h>
#include <cstdlib>

namespace CloseRequests {

namespace {

// The window as xdotool names it (a decimal id).
bool send(std::string const& display, std::string const& window, bool toWindowManager)
{
    ::Display* connection = XOpenDisplay(display.c_str());
    if (!connection)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::strtoul(window.c_str(), nullptr, 10);
    event.xclient.format = 32;
    ::Window target = event.xclient.window;
    // With an empty mask the server delivers the event to the client that created the window.
    long mask = NoEventMask;
    if (toWindowManager) {
        event.xclient.message_type = XInternAtom(connection, "_NET_CLOSE_WINDOW", False);
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2; // from a pager or a taskbar
        target = DefaultRootWindow(connection);
        // The window manager selects redirection on the root window, so this mask is what reaches
        // it there.
        mask = SubstructureRedirectMask | SubstructureNotifyMask;
    } else {
        event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
        event.xclient.data.l[0] = long(XInternAtom(connection, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
    }
    bool sent = XSendEvent(connection, target, False, mask, &event) != 0;
    XSync(connection, False);
    XCloseDisplay(connection);
    return sent;
}

} // namespace

bool sendDeleteWindow(std::string const& display, std::string const& window)
{
    return send(display, window, false);
}

bool askWindowManagerToClose(std::string const& display, std::string const& window)
{
    return send(display, window, true);
}

} // namespace CloseRequests
