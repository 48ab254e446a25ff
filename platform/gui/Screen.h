#pragma once

#include <memory>
#include <platform/gfx/Rect.h>

namespace GUI {

// A display the window system shows windows on. Its frame is in screen
// coordinates, non-flipped (origin at the bottom left, y upward).
class Screen {
public:
    // The screen with the keyboard focus (the primary one); nothing when no
    // window system is available.
    static std::shared_ptr<Screen> mainScreen();

    explicit Screen(Gfx::Rect frame, Gfx::Rect visibleFrame)
        : m_frame(frame)
        , m_visibleFrame(visibleFrame)
    { }

    Gfx::Rect frame() const { return m_frame; }
    // The frame less what panels and docks of the desktop take.
    Gfx::Rect visibleFrame() const { return m_visibleFrame; }

private:
    Gfx::Rect m_frame;
    Gfx::Rect m_visibleFrame;
};

} // namespace GUI
