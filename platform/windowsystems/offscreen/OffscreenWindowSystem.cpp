/*
 * Gives each window a bitmap in place of a screen and posts mouse input to the application's
 * queue. Resizing and invalidation only gather a pending rect; the window draws it into the bitmap
 * when displayed or when bitmapOf() asks for the picture, as the mode given to install() says.
 * Windows take that mode over when they are created, so install() has to come first.
 */
#include "OffscreenWindowSystem.h"
#include <cmath>
#include <platform/gfx/GraphicsContext.h>
#include <platform/gui/Application.h>
#include <platform/gui/Window.h>

using namespace Base;
using namespace Gfx;

namespace GUI {

namespace {

class OffscreenWindow final : public PlatformWindow {
public:
    OffscreenWindow(Window& window, OffscreenWindowSystem::Drawing drawing)
        : m_window(window)
        , m_drawing(drawing)
    { }

    void updateAttributes() override { }
    void setFrame(Rect const& frame) override
    {
        auto size = frame.size;
        // A move alone keeps the picture: 200 × 100 going from (0, 0) to (50, 50) redraws nothing.
        // Another size gets a fresh bitmap, pending as a whole, and a pointer bitmap() gave out
        // earlier dangles.
        if (m_bitmap && m_bitmap->size() == size)
            return;
        m_bitmap = Bitmap::create(size);
        m_pending = { 0, 0, size.width, size.height };
    }
    void orderFront() override { m_visible = true; }
    void orderOut() override { m_visible = false; }
    void makeKey() override { }
    void invalidate(Rect const& rect) override { m_pending = m_pending.unite(rect); }
    void displayNow() override
    {
        if (m_drawing == OffscreenWindowSystem::Drawing::WhenDisplayed)
            drawPending();
    }

    Bitmap const* bitmap() const
    {
        if (m_drawing == OffscreenWindowSystem::Drawing::WhenAsked)
            drawPending();
        return m_bitmap.get();
    }

private:
    // Drawing what is pending changes the picture, not what the window is.
    void drawPending() const
    {
        if (!m_bitmap || m_pending.isEmpty())
            return;
        auto context = m_bitmap->createContext();
        auto rect = m_pending;
        // Cleared before drawing, so that a rect invalidated from within drawRect() stays pending
        // for the next pass.
        m_pending = {};
        m_window.drawRect(rect, *context);
    }

    Window& m_window;
    OffscreenWindowSystem::Drawing m_drawing { OffscreenWindowSystem::Drawing::WhenDisplayed };
    std::unique_ptr<Bitmap> m_bitmap;
    mutable Rect m_pending;
    bool m_visible { false };
};

} // namespace

OffscreenWindowSystem* OffscreenWindowSystem::current()
{
    return dynamic_cast<OffscreenWindowSystem*>(WindowSystem::shared().valueOr(nullptr));
}

OffscreenWindowSystem& OffscreenWindowSystem::install(Rect screenFrame, Drawing drawing)
{
    auto system = std::make_unique<OffscreenWindowSystem>();
    system->setMainScreenFrame(screenFrame);
    system->m_drawing = drawing;
    // Taken before the move, which changes the owner but not the object's address.
    auto& result = *system;
    WindowSystem::setShared(std::move(system));
    return result;
}

std::unique_ptr<PlatformWindow> OffscreenWindowSystem::createWindow(Window& window)
{
    return std::make_unique<OffscreenWindow>(window, m_drawing);
}

Bitmap const* OffscreenWindowSystem::bitmapOf(Window const& window)
{
    auto const* platform = dynamic_cast<OffscreenWindow const*>(window.platformWindow());
    return platform ? platform->bitmap() : nullptr;
}

void OffscreenWindowSystem::postMouseEvent(
    Window& window, Event::Type type, Point screenPoint, int clickCount)
{
    Event event;
    event.type = type;
    // Relative to the frame's origin, with no flip: (130, 70) in a window at (100, 50) becomes
    // (30, 20).
    event.locationInWindow = { screenPoint.x - window.frame().x(), screenPoint.y - window.frame().y() };
    event.clickCount = clickCount;
    event.window = &window;
    event.locationOnScreen = screenPoint;
    Application::shared().postEvent(event);
}

} // namespace GUI
