#pragma once

#include <cstdint>
#include <memory>
#include <platform/gfx/Bitmap.h>
#include <platform/gui/Event.h>
#include <platform/gui/WindowSystem.h>

namespace GUI {

// A window system without a display: every window draws into a bitmap of
// its size, the main screen has a frame the program (or test) sets, and
// input is what the program (or test) posts. Chosen with
// QUORVEL_UI_BACKEND=offscreen, or put in place by tests.
class OffscreenWindowSystem final : public WindowSystem {
public:
    // When windows draw into their bitmaps: whenever the application
    // displays them, as on a screen, or only once their pictures are asked
    // for (bitmapOf()), for a program whose windows nobody looks at.
    enum class Drawing : uint8_t {
        WhenDisplayed,
        WhenAsked,
    };

    static constexpr Gfx::Rect defaultScreenFrame { 0, 0, 1280, 800 };

    // The system in use when it is the offscreen one; nothing otherwise.
    static OffscreenWindowSystem* current();
    // Puts a new offscreen system in place and answers it.
    static OffscreenWindowSystem& install(
        Gfx::Rect screenFrame = defaultScreenFrame, Drawing drawing = Drawing::WhenDisplayed);

    std::string name() const override { return "offscreen"; }
    Gfx::Rect mainScreenFrame() const override { return m_screen; }
    void setMainScreenFrame(Gfx::Rect const& frame) { m_screen = frame; }
    Gfx::Point mouseLocation() const override { return m_mouse; }
    void setMouseLocation(Gfx::Point location) { m_mouse = location; }
    std::unique_ptr<PlatformWindow> createWindow(Window&) override;
    void activate(bool) override { ++m_activations; }
    // The pointer is where the event being handled says it was.
    void eventWillBeHandled(Event const& event) override
    {
        if (event.locationOnScreen)
            m_mouse = *event.locationOnScreen;
    }
    int activationCount() const { return m_activations; }

    // What the window shows, drawn as far as it has been displayed (or, when
    // windows draw when asked, up to date); nothing for a window that has
    // never been ordered in.
    static Gfx::Bitmap const* bitmapOf(Window const&);
    // Queues the event for the window at the point of the screen, located in
    // the window as the window system would locate it; the pointer moves
    // there when the application takes the event.
    void postMouseEvent(Window&, Event::Type, Gfx::Point screenPoint, int clickCount = 1);

private:
    Drawing m_drawing { Drawing::WhenDisplayed };
    Gfx::Rect m_screen { defaultScreenFrame };
    Gfx::Point m_mouse;
    int m_activations { 0 };
};

} // namespace GUI
