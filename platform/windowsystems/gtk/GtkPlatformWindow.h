#pragma once

#include <cstdint>
#include <platform/gfx/Rect.h>
#include <platform/gui/WindowSystem.h>

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;

namespace GUI {

// One top-level GTK window of a Window: it mirrors the Window's attributes
// and frame, draws the Window into GTK's cairo context when GTK asks, and
// turns GDK's input into our events, queued on the application. A window
// with a shape that no compositor shows translucent is cut to the shape
// (the X shape extension) and painted opaque. Main thread only.
class GtkPlatformWindow final : public PlatformWindow {
public:
    explicit GtkPlatformWindow(Window&);
    ~GtkPlatformWindow() override;
    GtkPlatformWindow(GtkPlatformWindow const&) = delete;
    GtkPlatformWindow& operator=(GtkPlatformWindow const&) = delete;

    void updateAttributes() override;
    void setFrame(Gfx::Rect const& screenFrame) override;
    void orderFront() override;
    void orderOut() override;
    void makeKey() override;
    void invalidate(Gfx::Rect const&) override;
    void displayNow() override;

    // Raises the window and gives it the keyboard.
    void present();

    Window& window() const { return m_window; }
    GtkWidget* widget() const { return m_widget; }

    // GDK's signals, forwarded.
    bool draw(cairo_t*);
    void postMouse(int type, double x, double y, double rootX, double rootY, uint32_t state, uint32_t time);
    void postCrossing(bool entered, double x, double y);
    void postKey(bool down, uint32_t keyval, uint32_t keycode, uint32_t state);
    void focusChanged(bool in);
    void configured(int x, int y, int width, int height);

    // Cuts the window to its Window's shape when nothing composites it, and
    // takes the cut away when something does.
    void updateShape();

private:
    void updateSizeHints();
    void updateFunctions();
    bool offersClose() const;
    void closeRequested();
    void scheduleRecreate();
    bool isComposited() const;

    Window& m_window;
    GtkWidget* m_widget { nullptr };
    Gfx::Rect m_requested;
    int64_t m_requestedAt { 0 };
    uint32_t m_lastPressTime { 0 };
    double m_lastPressX { -1000 };
    double m_lastPressY { -1000 };
    int m_clickCount { 0 };
    unsigned m_recreateSource { 0 };
    // The size the shape was last cut for; 0 × 0 when the window is not cut.
    int m_shapedWidth { 0 };
    int m_shapedHeight { 0 };
};

} // namespace GUI
