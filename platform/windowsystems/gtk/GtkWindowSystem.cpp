#include "GtkWindowSystem.h"
#include "GtkPlatformWindow.h"
#include <cstdlib>
#include <gtk/gtk.h>
#include <platform/gui/Application.h>
#include <platform/gui/ScreenCoordinates.h>
#include <platform/gui/Window.h>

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

} // namespace

ErrorOr<std::unique_ptr<WindowSystem>> GtkWindowSystem::create()
{
    char const* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return Error("there is no display (DISPLAY is not set)");
    // Windows are placed and kept above others, which only X11 allows.
    g_setenv("GDK_BACKEND", "x11", FALSE);
    g_setenv("NO_AT_BRIDGE", "1", FALSE);
    // Numbers are written the same way whatever the user's language.
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr))
        return Error(std::string("the display \"") + display + "\" cannot be opened");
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
