#pragma once

#include <platform/base/Notification.h>

class Window;

// What a window tells the object that looks after it. The notifications
// carry the window as their object. A window may be its own delegate.
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;

    virtual void windowDidBecomeKey(Notification const&) { }
    virtual void windowDidResignKey(Notification const&) { }
    virtual bool windowShouldClose(Window&) { return true; }
    virtual void windowWillClose(Notification const&) { }
};
