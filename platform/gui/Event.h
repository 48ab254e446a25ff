#pragma once

#include <cstdint>
#include <optional>
#include <platform/gfx/Point.h>
#include <string>

namespace GUI {

class Window;

// One input event, as the window system delivered it or a test made it.
// Types and masks are numbered as the platform numbers them, so that a mask
// such as 0x44 (left mouse up or dragged) means what it means there.
// Events are plain values; `window` is a back-link to the window the event
// was delivered to, valid while that window lives.
class Event {
public:
    enum class Type : uint8_t {
        LeftMouseDown = 1,
        LeftMouseUp = 2,
        RightMouseDown = 3,
        RightMouseUp = 4,
        MouseMoved = 5,
        LeftMouseDragged = 6,
        RightMouseDragged = 7,
        MouseEntered = 8,
        MouseExited = 9,
        KeyDown = 10,
        KeyUp = 11,
        ApplicationDefined = 15,
    };
    static constexpr uint64_t maskFor(Type type) { return uint64_t(1) << unsigned(type); }
    static constexpr uint64_t anyEventMask = ~uint64_t(0);

    enum ModifierFlags : uint32_t {
        ShiftKeyMask = 1 << 17,
        ControlKeyMask = 1 << 18,
        AlternateKeyMask = 1 << 19,
        CommandKeyMask = 1 << 20,
    };

    Type type { Type::MouseMoved };
    // In the window's base coordinates: origin at the bottom left of the
    // window's content, y upward.
    Gfx::Point locationInWindow;
    uint32_t modifierFlags { 0 };
    int32_t clickCount { 0 };
    // The tag of the tracking rectangle an entered or exited event is for.
    int32_t trackingNumber { 0 };
    std::string characters;
    uint32_t keyCode { 0 };
    double timestamp { 0 };
    Window* window { nullptr };
    // Where the pointer was on the screen when the event happened, where the
    // window system says (a window may have moved since; the offscreen
    // system keeps its pointer from it).
    std::optional<Gfx::Point> locationOnScreen;

    // Where the pointer is now, in screen coordinates (non-flipped).
    static Gfx::Point mouseLocation();
    // Where the pointer was when the event happened, where the window
    // system says so, else where it is now (asking the window system, a
    // round trip to its server, only then).
    Gfx::Point screenLocation() const { return locationOnScreen ? *locationOnScreen : mouseLocation(); }

    bool isMouseEvent() const
    {
        return type == Type::LeftMouseDown || type == Type::LeftMouseUp || type == Type::RightMouseDown
            || type == Type::RightMouseUp || type == Type::MouseMoved || type == Type::LeftMouseDragged
            || type == Type::RightMouseDragged;
    }
};

} // namespace GUI
