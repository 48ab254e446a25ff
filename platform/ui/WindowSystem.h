#pragma once

#include "Point.h"
#include "Rect.h"
#include <functional>
#include <memory>
#include <string>

class Event;
class PlatformWindow;
class Window;

// The window system behind windows, screens and input: GTK on X11 for real
// windows (its own library, which registers itself when a program links
// it), or the offscreen system, whose windows are bitmaps and whose input
// tests inject. One is chosen on first use, on the main thread:
//
//   QUORVEL_UI_BACKEND=offscreen   the offscreen system
//   QUORVEL_UI_BACKEND=gtk         GTK, or none when it cannot open a display
//   unset                          GTK when it is linked and a display opens
//
// Coordinates are screen coordinates, non-flipped: the origin is the
// bottom-left corner of the screen and y grows upward. Used on the main
// thread only.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    using Factory = std::function<std::unique_ptr<WindowSystem>(std::string& whyNot)>;
    // Called by a backend library as it loads.
    static void registerFactory(std::string name, Factory);

    // The window system in use; nothing when none can be had (see
    // unavailableReason()).
    static WindowSystem* shared();
    static std::string const& unavailableReason();
    // Puts a window system in place (tests, tools); null chooses anew.
    static void setShared(std::unique_ptr<WindowSystem>);

    virtual std::string name() const = 0;
    virtual Rect mainScreenFrame() const = 0;
    virtual Rect mainScreenVisibleFrame() const { return mainScreenFrame(); }
    virtual Point mouseLocation() const = 0;
    virtual std::unique_ptr<PlatformWindow> createWindow(Window&) = 0;
    // Brings the program's windows to the front and gives the key window
    // the keyboard.
    virtual void activate(bool ignoringOtherApps) = 0;
    // The application is about to handle the event (taken from its queue).
    virtual void eventWillBeHandled(Event const&) { }
};

// The window system's side of one window. It reads what it shows from its
// Window and tells the Window of what happens to it (input, focus, moves by
// the window manager, exposure).
class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;

    // Shows the window's style, level, opacity, background, shadow, title
    // and size limits as the Window now has them.
    virtual void updateAttributes() = 0;
    virtual void setFrame(Rect const& screenFrame) = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual void makeKey() = 0;
    // A part of the window (in its base coordinates) must be drawn again.
    virtual void invalidate(Rect const&) = 0;
    // Draws what is invalid now, before returning.
    virtual void displayNow() = 0;
};
