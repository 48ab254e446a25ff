#pragma once

#include <memory>
#include <platform/gui/WindowSystem.h>
#include <string>

typedef struct _GdkDisplay GdkDisplay;

namespace GUI {

// The window system on GTK 3 over X11: real top-level windows (without
// decorations when borderless, kept above others from the floating level
// up, with an RGBA visual so that clear parts show the desktop), drawn by
// our views through cairo, with the pointer and keyboard as GDK reports
// them. GTK's events arrive through the default GLib main context, which is
// the main run loop's, so windows, timers, udev and D-Bus share one loop.
// Screen coordinates are flipped by ScreenCoordinates, and only there: X11
// counts from the top left, we count from the bottom left.
class GtkWindowSystem final : public WindowSystem {
public:
    // The error says why when there is no display to open.
    static Base::ErrorOr<std::unique_ptr<WindowSystem>> create();

    std::string name() const override { return "gtk"; }
    Gfx::Rect mainScreenFrame() const override;
    Gfx::Rect mainScreenVisibleFrame() const override;
    Gfx::Point mouseLocation() const override;
    std::unique_ptr<PlatformWindow> createWindow(Window&) override;
    void activate(bool ignoringOtherApps) override;

    // The height of the whole X screen, which flips y.
    static float screenHeight();

private:
    explicit GtkWindowSystem(GdkDisplay* display)
        : m_display(display)
    { }

    GdkDisplay* m_display { nullptr };
};

} // namespace GUI
