#pragma once

#include <memory>
#include <platform/base/Error.h>
#include <platform/gfx/Point.h>
#include <platform/gfx/Rect.h>
#include <span>
#include <string>
#include <string_view>

namespace GUI {

class Event;
class PlatformWindow;
class Window;

// The window system behind windows, screens and input. The backends are
// compiled into this library and listed in one table, each in a folder of
// its own under platform/windowsystems: GTK 3 on X11 for real windows, and
// the offscreen system, whose windows are bitmaps and whose input tests
// inject. One is chosen on first use, on the main thread, from
// QUORVEL_UI_BACKEND:
//
//   unset             the backends that open by themselves, in the table's
//                     order (GTK, when a display opens)
//   a name, or names  those backends, tried in the order given
//   separated by ,    ("gtk", "offscreen", "gtk,offscreen")
//   help              lists the backends on standard error
//
// Coordinates are screen coordinates, non-flipped: the origin is the
// bottom-left corner of the screen and y grows upward. Used on the main
// thread only.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // One entry of the table of backends.
    struct Backend {
        std::string_view name;
        std::string_view description;
        // The error says why the backend cannot work here.
        Base::ErrorOr<std::unique_ptr<WindowSystem>> (*create)();
        // Tried when QUORVEL_UI_BACKEND does not name backends.
        bool triedByDefault { true };
    };
    static std::span<Backend const> backends();

    // The window system in use, chosen on first use; the error says why
    // there is none (the same error every time).
    static Base::ErrorOr<WindowSystem*> shared();
    // Puts a window system in place (tests, tools); null chooses anew.
    static void setShared(std::unique_ptr<WindowSystem>);

    virtual std::string name() const = 0;
    virtual Gfx::Rect mainScreenFrame() const = 0;
    virtual Gfx::Rect mainScreenVisibleFrame() const { return mainScreenFrame(); }
    virtual Gfx::Point mouseLocation() const = 0;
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
    virtual void setFrame(Gfx::Rect const& screenFrame) = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual void makeKey() = 0;
    // A part of the window (in its base coordinates) must be drawn again.
    virtual void invalidate(Gfx::Rect const&) = 0;
    // Draws what is invalid now, before returning.
    virtual void displayNow() = 0;
};

} // namespace GUI
