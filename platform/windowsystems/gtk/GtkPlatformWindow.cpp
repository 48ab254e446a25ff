/*
 * Backs one Window with a GTK toplevel. GTK signals become events posted to the Application or
 * calls on the Window, while the calls from the Window push its attributes, frame and redraws to
 * GTK. GTK counts y down from the top and the Window counts it up from the bottom, so positions
 * are turned over wherever they cross. setFrame() notes when it last asked for a move, which lets
 * configured() tell an echo from a change by the window manager. Without a compositor,
 * updateShape() cuts the window to its shape and draw() lays black under it.
 */
#include "GtkPlatformWindow.h"
#include "GtkWindowSystem.h"
#include <algorithm>
#include <cmath>
#include <gtk/gtk.h>
#include <platform/gfx/BezierPath.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/GraphicsContext.h>
#include <platform/gui/Application.h>
#include <platform/gui/Event.h>
#include <platform/gui/ScreenCoordinates.h>
#include <platform/gui/Window.h>

using namespace Base;
using namespace Gfx;

namespace GUI {

namespace {

constexpr int64_t echoWindow = 300000; // µs: a configure this soon after a move is its echo
// In milliseconds, as GDK event times are; the distance is in pixels and holds for each axis by
// itself.
constexpr uint32_t doubleClickTime = 400;
constexpr double doubleClickDistance = 4;

GtkPlatformWindow& self(gpointer data)
{
    return *static_cast<GtkPlatformWindow*>(data);
}

// Super and Meta both count as Command, so Shift with Super gives ShiftKeyMask and CommandKeyMask
// together.
uint32_t modifierFlags(guint state)
{
    uint32_t flags = 0;
    if (state & GDK_SHIFT_MASK)
        flags |= Event::ShiftKeyMask;
    if (state & GDK_CONTROL_MASK)
        flags |= Event::ControlKeyMask;
    if (state & GDK_MOD1_MASK)
        flags |= Event::AlternateKeyMask;
    if (state & (GDK_SUPER_MASK | GDK_META_MASK))
        flags |= Event::CommandKeyMask;
    return flags;
}

// Rounds to whole pixels within 1 to 32767: 0.4 gives 1, 99.5 gives 100 and 40000 gives 32767. X11
// allows no empty window, and its sizes must fit 16 bits.
int clampedSize(float size)
{
    return int(std::clamp(std::lround(size), 1L, 32767L));
}

} // namespace

// The handlers carry a bare pointer to this object, so it must stay at one address until the
// destructor disconnects them. The closing updateAttributes() already reads style, title, level,
// frame and limits from the Window, which must have them by then.
GtkPlatformWindow::GtkPlatformWindow(Window& window)
    : m_window(window)
    , m_widget(gtk_window_new(GTK_WINDOW_TOPLEVEL))
{
    // GTK holds a reference of its own to a toplevel; this one keeps m_widget valid until our
    // unref, even if GTK destroys the window earlier.
    g_object_ref_sink(m_widget);
    // Stops GTK from painting the theme's background. The visual with alpha, where the screen has
    // one, must be set before the widget is realized.
    gtk_widget_set_app_paintable(m_widget, TRUE);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(m_widget)))
        gtk_widget_set_visual(m_widget, visual);
    gtk_widget_add_events(m_widget,
        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK
            | GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK
            | GDK_STRUCTURE_MASK);
    gtk_window_set_title(GTK_WINDOW(m_widget), "");
    // A window without child widgets would ask for GTK's default 200 × 200;
    // ours is as large as its frame says, and may be as small.
    gtk_widget_set_size_request(m_widget, 1, 1);

    g_signal_connect(m_widget, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cairo, gpointer data) -> gboolean {
        return self(data).draw(cairo);
    }),
        this);
    g_signal_connect(m_widget, "button-press-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
            // GDK reports the second press of a double click as a plain press and then again as
            // GDK_2BUTTON_PRESS. Only the plain ones pass, as postMouse() counts clicks itself.
            if (event->type == GDK_BUTTON_PRESS)
                self(data).postMouse(
                    event->button == 3 ? int(Event::Type::RightMouseDown) : int(Event::Type::LeftMouseDown),
                    event->x, event->y, event->x_root, event->y_root, event->state, event->time);
            return TRUE;
        }),
        this);
    g_signal_connect(m_widget, "button-release-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
            self(data).postMouse(
                event->button == 3 ? int(Event::Type::RightMouseUp) : int(Event::Type::LeftMouseUp), event->x,
                event->y, event->x_root, event->y_root, event->state, event->time);
            return TRUE;
        }),
        this);
    g_signal_connect(m_widget, "motion-notify-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventMotion* event, gpointer data) -> gboolean {
            // Button 1 is tested first, so a move with both buttons held is a left drag.
            auto type = event->state & GDK_BUTTON1_MASK ? Event::Type::LeftMouseDragged
                : event->state & GDK_BUTTON3_MASK       ? Event::Type::RightMouseDragged
                                                        : Event::Type::MouseMoved;
            self(data).postMouse(
                int(type), event->x, event->y, event->x_root, event->y_root, event->state, event->time);
            return TRUE;
        }),
        this);
    g_signal_connect(m_widget, "enter-notify-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventCrossing* event, gpointer data) -> gboolean {
            self(data).postCrossing(true, event->x, event->y);
            return FALSE;
        }),
        this);
    g_signal_connect(m_widget, "leave-notify-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventCrossing* event, gpointer data) -> gboolean {
            // While a button is held the pointer is grabbed; its moves still
            // come, and they track the rectangles.
            if (event->mode == GDK_CROSSING_NORMAL)
                self(data).postCrossing(false, event->x, event->y);
            return FALSE;
        }),
        this);
    g_signal_connect(m_widget, "key-press-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
            self(data).postKey(true, event->keyval, event->hardware_keycode, event->state);
            return TRUE;
        }),
        this);
    g_signal_connect(m_widget, "key-release-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
            self(data).postKey(false, event->keyval, event->hardware_keycode, event->state);
            return TRUE;
        }),
        this);
    g_signal_connect(m_widget, "focus-in-event",
        G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            self(data).focusChanged(true);
            return FALSE;
        }),
        this);
    g_signal_connect(m_widget, "focus-out-event",
        G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            self(data).focusChanged(false);
            return FALSE;
        }),
        this);
    g_signal_connect(m_widget, "configure-event",
        G_CALLBACK(+[](GtkWidget* widget, GdkEventConfigure* event, gpointer data) -> gboolean {
            int x = event->x;
            int y = event->y;
            // Takes the place of the contents on the screen, without the window manager's
            // decorations; the event's own position serves only while there is no GdkWindow.
            if (GdkWindow* window = gtk_widget_get_window(widget))
                gdk_window_get_origin(window, &x, &y);
            self(data).configured(x, y, event->width, event->height);
            // FALSE lets GtkWindow's own handler run as well, which it needs to keep track of its
            // size.
            return FALSE;
        }),
        this);
    // The window manager's close box asks, as a click on our own close
    // button does; the window itself stays ours to destroy.
    g_signal_connect(m_widget, "delete-event",
        G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            self(data).closeRequested();
            return TRUE;
        }),
        this);
    // A window destroyed from outside (as `xdotool windowclose` does) is
    // gone for GTK too, unless it is one that cannot be closed: that one is
    // made again, where it was.
    g_signal_connect(m_widget, "destroy-event",
        G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            if (self(data).offersClose())
                return FALSE;
            self(data).scheduleRecreate();
            return TRUE;
        }),
        this);
    // The window manager's functions can be set only on a GdkWindow, so what updateAttributes()
    // could not apply earlier is applied here, and once more after a recreate.
    g_signal_connect(m_widget, "realize",
        G_CALLBACK(+[](GtkWidget*, gpointer data) { self(data).updateFunctions(); }), this);
    // Connected to the screen, which outlives this window, hence the separate disconnect in the
    // destructor.
    g_signal_connect(gtk_widget_get_screen(m_widget), "composited-changed",
        G_CALLBACK(+[](GdkScreen*, gpointer data) { self(data).updateShape(); }), this);
    updateAttributes();
}

GtkPlatformWindow::~GtkPlatformWindow()
{
    // The waiting idle call and the handlers point at this object, so they go first; destroying
    // the widget emits signals that would otherwise still reach it.
    if (m_recreateSource)
        g_source_remove(m_recreateSource);
    g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(m_widget), this);
    g_signal_handlers_disconnect_by_data(m_widget, this);
    gtk_widget_destroy(m_widget);
    g_object_unref(m_widget);
}

void GtkPlatformWindow::updateAttributes()
{
    auto* window = GTK_WINDOW(m_widget);
    uint32_t style = m_window.styleMask();
    gtk_window_set_title(window, m_window.title().c_str());
    gtk_window_set_decorated(window, style != Window::Borderless);
    // The window stays resizable for GTK, so that the program can size it;
    // what the user may do is told to the window manager by size hints.
    gtk_window_set_resizable(window, TRUE);
    gtk_window_set_keep_above(window, m_window.level() >= Window::floatingLevel);
    gtk_window_set_type_hint(window,
        m_window.level() >= Window::floatingLevel ? GDK_WINDOW_TYPE_HINT_UTILITY
                                                  : GDK_WINDOW_TYPE_HINT_NORMAL);
    updateSizeHints();
    updateFunctions();
    gtk_widget_queue_draw(m_widget);
}

// A titled window without the closable style offers the window manager no
// close action, and a close request that comes all the same is ignored.
bool GtkPlatformWindow::offersClose() const
{
    uint32_t style = m_window.styleMask();
    return style == Window::Borderless || (style & Window::Closable);
}

void GtkPlatformWindow::closeRequested()
{
    if (offersClose())
        m_window.performClose();
}

// The work waits for an idle call, so that the destroy-event handler has returned by then. At most
// one call is pending at a time.
void GtkPlatformWindow::scheduleRecreate()
{
    if (m_recreateSource)
        return;
    m_recreateSource = g_idle_add(
        +[](gpointer data) -> gboolean {
            auto& window = self(data);
            // The source ends with this call. A stale id would make the destructor remove a source
            // that is gone, and would block every later recreate.
            window.m_recreateSource = 0;
            // Hiding and unrealizing drop the dead GdkWindow; showing the widget in orderFront()
            // makes a new one at the frame just set.
            gtk_widget_hide(window.m_widget);
            gtk_widget_unrealize(window.m_widget);
            window.setFrame(window.m_window.frame());
            if (window.m_window.isVisible())
                window.orderFront();
            return G_SOURCE_REMOVE;
        },
        this);
}

// Before the widget is realized only the deletable hint can be set, and the rest follows from the
// realize handler. A titled window with Closable but not Resizable ends up with move, minimize and
// close.
void GtkPlatformWindow::updateFunctions()
{
    gtk_window_set_deletable(GTK_WINDOW(m_widget), offersClose());
    GdkWindow* window = gtk_widget_get_window(m_widget);
    if (!window || m_window.styleMask() == Window::Borderless)
        return;
    // Listed one by one: window managers read "all but close" as all.
    uint32_t style = m_window.styleMask();
    int functions = GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE;
    if (style & Window::Resizable)
        functions |= GDK_FUNC_RESIZE | GDK_FUNC_MAXIMIZE;
    if (style & Window::Closable)
        functions |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(window, GdkWMFunction(functions));
}

// A titled window without Resizable gets its present size as both limits: at 300 × 200 the minimum
// and the maximum are 300 × 200, so the user cannot resize it.
void GtkPlatformWindow::updateSizeHints()
{
    uint32_t style = m_window.styleMask();
    // Borderless windows are sized by the program (a HUD's grip) within
    // their limits, which the window manager keeps to as well.
    bool resizable = (style & Window::Resizable) || style == Window::Borderless;
    Size minimum = resizable ? m_window.minSize() : m_window.frame().size;
    Size maximum = resizable ? m_window.maxSize() : m_window.frame().size;
    GdkGeometry geometry {};
    geometry.min_width = clampedSize(minimum.width);
    geometry.min_height = clampedSize(minimum.height);
    geometry.max_width = clampedSize(maximum.width);
    geometry.max_height = clampedSize(maximum.height);
    gtk_window_set_geometry_hints(
        GTK_WINDOW(m_widget), nullptr, &geometry, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// On a screen 1080 high, a 400 × 300 frame at (100, 200) goes to GTK at (100, 580), since 1080 -
// 200 - 300 = 580.
void GtkPlatformWindow::setFrame(Rect const& frame)
{
    m_requested = frame;
    // Stamped before the move is asked for, so that the configure events it causes fall within
    // echoWindow.
    m_requestedAt = g_get_monotonic_time();
    auto placed = ScreenCoordinates { GtkWindowSystem::screenHeight() }.toTopLeft(frame);
    int x = int(std::lround(placed.x()));
    int y = int(std::lround(placed.y()));
    gtk_window_move(GTK_WINDOW(m_widget), x, y);
    // The hints of a fixed-size window still hold the old size, and GTK would keep the resize to
    // them. They are read from m_window.frame(), so the Window must have its new frame before it
    // calls this.
    if (!(m_window.styleMask() & Window::Resizable))
        updateSizeHints();
    gtk_window_resize(GTK_WINDOW(m_widget), clampedSize(frame.width()), clampedSize(frame.height()));
    updateShape();
    gtk_widget_queue_draw(m_widget);
}

bool GtkPlatformWindow::isComposited() const
{
    return gdk_screen_is_composited(gtk_widget_get_screen(m_widget));
}

// An opaque or shapeless window, or a composited screen, needs no cutting, and a region set
// earlier is taken off. A nonzero m_shapedWidth means that a region is in place, which draw()
// relies on; clampedSize() never returns 0, so 0 is free to mean none.
void GtkPlatformWindow::updateShape()
{
    auto shape = m_window.isOpaque() ? nullptr : m_window.shape();
    if (!shape || isComposited()) {
        if (m_shapedWidth) {
            gtk_widget_shape_combine_region(m_widget, nullptr);
            m_shapedWidth = m_shapedHeight = 0;
            gtk_widget_queue_draw(m_widget);
        }
        return;
    }
    int width = clampedSize(m_window.frame().width());
    int height = clampedSize(m_window.frame().height());
    // Only the size is compared, so a mere move does not draw the mask again.
    if (width == m_shapedWidth && height == m_shapedHeight)
        return;
    // The shape drawn as a mask, read back as a region of whole pixels.
    auto* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
    auto* cairo = cairo_create(mask);
    // Turns the mask over for a shape with y upward: at height 200, y = 0 lands on the bottom edge
    // and y = 200 on the top one.
    cairo_translate(cairo, 0, height);
    cairo_scale(cairo, 1, -1);
    {
        // The colour and the fill go to the current context, here the mask's. The block ends
        // before cairo_destroy(), so that the context does not outlive its cairo_t.
        GraphicsContext context(cairo);
        GraphicsContext::ScopedCurrent current(context);
        Color::blackColor()->setFill();
        shape->fill();
    }
    cairo_destroy(cairo);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
    cairo_surface_destroy(mask);
    // GTK keeps a copy of the region, so ours can be destroyed at once.
    gtk_widget_shape_combine_region(m_widget, region);
    cairo_region_destroy(region);
    m_shapedWidth = width;
    m_shapedHeight = height;
    gtk_widget_queue_draw(m_widget);
}

void GtkPlatformWindow::orderFront()
{
    // Cut before it is shown, so that the window does not first appear as a full rectangle.
    // Raising comes last because showing is what creates the GdkWindow.
    updateShape();
    gtk_widget_show(m_widget);
    if (GdkWindow* window = gtk_widget_get_window(m_widget))
        gdk_window_raise(window);
}

void GtkPlatformWindow::orderOut()
{
    gtk_widget_hide(m_widget);
}

// Only asks the window manager for the focus; the key window changes in focusChanged(), when the
// focus arrives.
void GtkPlatformWindow::makeKey()
{
    present();
}

void GtkPlatformWindow::present()
{
    gtk_window_present_with_time(GTK_WINDOW(m_widget), GDK_CURRENT_TIME);
}

// GTK wants the distance of the upper edge from the top: in a window 200 high, a rectangle at y =
// 20 and 30 high has maxY 50 and is queued at 150.
void GtkPlatformWindow::invalidate(Rect const& rect)
{
    float height = m_window.frame().height();
    auto area = rect.integral();
    gtk_widget_queue_draw_area(
        m_widget, int(area.x()), int(height - area.maxY()), int(area.width()), int(area.height()));
}

void GtkPlatformWindow::displayNow()
{
    if (GdkWindow* window = gtk_widget_get_window(m_widget)) {
        // The call is deprecated in GTK 3, so the warning is silenced around it alone. An
        // unrealized window has nothing to draw yet.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gdk_window_process_updates(window, TRUE);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
}

bool GtkPlatformWindow::draw(cairo_t* cairo)
{
    float height = m_window.frame().height();
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    cairo_clip_extents(cairo, &x1, &y1, &x2, &y2);
    // The reverse of the sum in invalidate(): a clip from 150 to 180 in a window 200 high gives y
    // = 200 - 180 = 20 and height 30.
    Rect dirty { float(x1), height - float(y2), float(x2 - x1), float(y2 - y1) };
    cairo_save(cairo);
    // Our views count y upward from the bottom of the window.
    cairo_translate(cairo, 0, height);
    cairo_scale(cairo, 1, -1);
    GraphicsContext context(cairo);
    m_window.drawRect(dirty, context);
    cairo_restore(cairo);
    // Uncomposited, what is translucent shows as it would over black.
    if (m_shapedWidth) {
        cairo_save(cairo);
        // Paints beneath what is there, so fully opaque pixels stay as they are.
        cairo_set_operator(cairo, CAIRO_OPERATOR_DEST_OVER);
        cairo_set_source_rgb(cairo, 0, 0, 0);
        cairo_paint(cairo);
        cairo_restore(cairo);
    }
    return TRUE;
}

void GtkPlatformWindow::postMouse(
    int type, double x, double y, double rootX, double rootY, uint32_t state, uint32_t time)
{
    Event event;
    event.type = Event::Type(type);
    event.locationInWindow = { float(x), m_window.frame().height() - float(y) };
    event.locationOnScreen = ScreenCoordinates { GtkWindowSystem::screenHeight() }.fromTopLeft(
        Point { float(rootX), float(rootY) });
    event.modifierFlags = modifierFlags(state);
    // GDK's milliseconds become seconds: 2500 gives 2.5.
    event.timestamp = time / 1000.0;
    event.window = &m_window;
    if (event.type == Event::Type::LeftMouseDown || event.type == Event::Type::RightMouseDown) {
        // Each press is measured from the one before, not from the first: presses on one spot at
        // 1000, 1300 and 1600 count 1, 2 and 3, and another at 2100 starts again at 1.
        bool again = time - m_lastPressTime < doubleClickTime
            && std::fabs(x - m_lastPressX) < doubleClickDistance
            && std::fabs(y - m_lastPressY) < doubleClickDistance;
        m_clickCount = again ? m_clickCount + 1 : 1;
        m_lastPressTime = time;
        m_lastPressX = x;
        m_lastPressY = y;
    }
    // Drags and releases carry the count of the latest press; moves without a button carry 0.
    event.clickCount = event.isMouseEvent() && event.type != Event::Type::MouseMoved ? m_clickCount : 0;
    Application::shared().postEvent(event);
}

void GtkPlatformWindow::postCrossing(bool entered, double x, double y)
{
    Event event;
    event.type = entered ? Event::Type::MouseEntered : Event::Type::MouseExited;
    event.locationInWindow = { float(x), m_window.frame().height() - float(y) };
    event.window = &m_window;
    Application::shared().postEvent(event);
}

void GtkPlatformWindow::postKey(bool down, uint32_t keyval, uint32_t keycode, uint32_t state)
{
    Event event;
    event.type = down ? Event::Type::KeyDown : Event::Type::KeyUp;
    // The key code stands for the physical key, while the characters come from the keyval, in
    // which layout and Shift have already had their say.
    event.keyCode = keycode;
    event.modifierFlags = modifierFlags(state);
    // Keys without a character, such as the arrows, give 0 and leave the characters empty. The
    // buffer exceeds the six bytes GLib may write; no terminator is added, so the length is passed
    // on: é takes 2 bytes.
    if (gunichar character = gdk_keyval_to_unicode(keyval)) {
        char buffer[8];
        int length = g_unichar_to_utf8(character, buffer);
        event.characters.assign(buffer, size_t(length));
    }
    event.window = &m_window;
    Application::shared().postEvent(event);
}

// Checking the present key window makes a repeated focus event harmless. It also means that when
// another of our windows has already become key, a late focus-out here does not clear it.
void GtkPlatformWindow::focusChanged(bool in)
{
    auto& application = Application::shared();
    if (in && m_window.canBecomeKeyWindow() && application.keyWindow() != &m_window)
        application.setKeyWindow(&m_window);
    else if (!in && application.keyWindow() == &m_window)
        application.setKeyWindow(nullptr);
}

// Passes on only what the window manager changed. With a move asked for at 0 ms, a differing
// configure at 100 ms is dropped as an echo, and one at 500 ms is reported.
void GtkPlatformWindow::configured(int x, int y, int width, int height)
{
    auto frame = ScreenCoordinates { GtkWindowSystem::screenHeight() }.fromTopLeft(
        { float(x), float(y), float(width), float(height) });
    if (frame == m_window.frame())
        return;
    // Our own moves come back later, after newer ones may have been asked
    // for; only a change nobody asked for lately is the window manager's.
    if (g_get_monotonic_time() - m_requestedAt < echoWindow)
        return;
    m_window.windowSystemDidMove(frame);
    // Comes after the Window has been told, because the shape is sized from m_window.frame().
    updateShape();
}

} // namespace GUI
