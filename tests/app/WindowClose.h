// Asks an X window to close as a window manager does (Xlib stays out of the tests' headers: its
// macros clash with GoogleTest's).
#pragma once

#include <string>

namespace orvo::test {

// Sends WM_DELETE_WINDOW in a WM_PROTOCOLS message to window on display; whether it was sent.
bool sendWindowClose(const std::string& display, unsigned long window);

}  // namespace orvo::test
