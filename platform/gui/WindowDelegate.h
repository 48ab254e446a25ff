#pragma once

#include <platform/base/Notification.h>

namespace GUI {

class Window;

// What a window tells the object that looks after it. The notifications
// carry the window as their object. A window may be its own delegate.
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;

    virtual void windowDidBecomeKey(Base::Notification const&) { }
    virtual void windowDidResignKey(Base::Notification const&) { }
    // The window's size changed, by the program or the window manager.
    virtual void windowDidResize(Base::Notification const&) { }
    virtual bool windowShouldClose(Window&) { return true; }
    virtual void windowWillClose(Base::Notification const&) { }
};

} // namespace GUI
