#include "GtkWindowSystem.h"
#include "GtkPlatformWindow.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>
#include <platform/gfx/AttributedString.h>
#include <platform/gui/Application.h>
#include <platform/gui/ScreenCoordinates.h>
#include <platform/gui/Window.h>
#include <unistd.h>

// Last: its macros must not meet our headers.
#include <X11/Xlib.h>

using namespace Base;
using namespace Gfx;

namespace GUI {

namespace {

GdkRectangle monitorArea(GdkDisplay* display, bool workArea)
{
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area { 0, 0, 0, 0 };
    if (monitor) {
        if (workArea)
            gdk_monitor_get_workarea(monitor, &area);
        else
            gdk_monitor_get_geometry(monitor, &area);
    }
    return area;
}

Rect flipped(GdkRectangle const& area)
{
    return ScreenCoordinates { GtkWindowSystem::screenHeight() }.fromTopLeft(
        { float(area.x), float(area.y), float(area.width), float(area.height) });
}

// The desktop's text resolution against the 96 dpi our sizes are meant
// for: Xft.dpi (or the desktop's settings service), times GDK_DPI_SCALE.
// GTK multiplies the two itself when the resolution is set; when it is not,
// the scale stands alone.
float desktopTextScale()
{
    GdkScreen* screen = gdk_screen_get_default();
    gtk_settings_get_for_screen(screen);
    double resolution = screen ? gdk_screen_get_resolution(screen) : -1;
    if (resolution > 0)
        return float(resolution / 96);
    char const* scale = g_getenv("GDK_DPI_SCALE");
    double value = scale ? g_ascii_strtod(scale, nullptr) : 0;
    return value > 0 ? float(value) : 1.0f;
}

// The X server went away (the session ended, the server crashed): nothing
// more can be shown, and the user is told why the program stops.
int displayLost(Display* display)
{
    char const* name = display ? DisplayString(display) : std::getenv("DISPLAY");
    std::fprintf(stderr, "%s: lost the connection to the display %s (the X server went away); stopping\n",
        program_invocation_short_name, name ? name : "");
    std::fflush(stderr);
    _exit(1);
}

} // namespace

ErrorOr<std::unique_ptr<WindowSystem>> GtkWindowSystem::create()
{
    char const* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return Error("there is no display (DISPLAY is not set)");
    // Windows are placed and kept above others, which only X11 allows.
    g_setenv("GDK_BACKEND", "x11", FALSE);
    g_setenv("NO_AT_BRIDGE", "1", FALSE);
    // We draw with cairo alone: GDK's OpenGL set-up would load the GL
    // driver (on a machine without a GPU, Mesa's and LLVM's 50 MB) for nothing.
    g_setenv("GDK_GL", "disable", FALSE);
    // Numbers are written the same way whatever the user's language.
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr))
        return Error(std::string("the display \"") + display + "\" cannot be opened");
    AttributedString::setTextScale(desktopTextScale());
    XSetIOErrorHandler(displayLost);
    return std::unique_ptr<WindowSystem>(new GtkWindowSystem(gdk_display_get_default()));
}

float GtkWindowSystem::screenHeight()
{
    GdkDisplay* display = gdk_display_get_default();
    int bottom = 0;
    int count = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < count; ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        bottom = std::max(bottom, area.y + area.height);
    }
    return float(bottom);
}

Rect GtkWindowSystem::mainScreenFrame() const
{
    return flipped(monitorArea(m_display, false));
}

Rect GtkWindowSystem::mainScreenVisibleFrame() const
{
    return flipped(monitorArea(m_display, true));
}

Point GtkWindowSystem::mouseLocation() const
{
    GdkSeat* seat = gdk_display_get_default_seat(m_display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return {};
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return ScreenCoordinates { screenHeight() }.fromTopLeft(Point { float(x), float(y) });
}

std::unique_ptr<PlatformWindow> GtkWindowSystem::createWindow(Window& window)
{
    return std::make_unique<GtkPlatformWindow>(window);
}

void GtkWindowSystem::activate(bool)
{
    auto& application = Application::shared();
    Window* window = application.keyWindow();
    if (!window) {
        for (auto const& candidate : application.windows()) {
            if (candidate->isVisible()) {
                window = candidate.get();
                break;
            }
        }
    }
    if (auto* platform = window ? dynamic_cast<GtkPlatformWindow*>(window->platformWindow()) : nullptr)
        platform->present();
}

} // namespace GUI
