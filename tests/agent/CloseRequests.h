#pragma once

#include <string>

// Close requests as a desktop sends them to a window, for tests of windows
// that must not close. Xlib's names stay in the one source file that needs
// them.
namespace CloseRequests {

// WM_DELETE_WINDOW, sent straight to the window, as a window manager does
// when its close box is clicked or Alt+F4 pressed.
bool sendDeleteWindow(std::string const& display, std::string const& window);
// _NET_CLOSE_WINDOW, sent to the window manager, as a taskbar or a pager
// asks it to close a window.
bool askWindowManagerToClose(std::string const& display, std::string const& window);

} // namespace CloseRequests
