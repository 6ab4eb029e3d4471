// The close a window manager sends, through Xlib.
#include "WindowClose.h"

#include <X11/Xlib.h>

namespace orvo::test {

// Sends the close request as a client message over a display connection of its own, and returns
// false if that connection cannot be opened.
bool sendWindowClose(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // Nonzero means the event could be encoded for sending, not that the client acted on it.
    const bool sent = XSendEvent(d, window, False, NoEventMask, &e) != 0;
    XSync(d, False);
    XCloseDisplay(d);
    return sent;
}

}  // namespace orvo::test
