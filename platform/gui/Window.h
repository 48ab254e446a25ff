#pragma once

#include "Event.h"
#include "Responder.h"
#include <cstdint>
#include <memory>
#include <optional>
#include <platform/gfx/Rect.h>
#include <string>
#include <vector>

namespace Gfx {
class BezierPath;
class Color;
class GraphicsContext;
} // namespace Gfx

namespace GUI {

class PlatformWindow;
class View;
class WindowDelegate;

// A top-level window: a content view that fills it, shown by the window
// system. Its frame is in screen coordinates, non-flipped (origin at the
// bottom left of the screen, y upward); the content view's coordinates are
// the window's base coordinates, origin at its bottom left. The window
// manager's decorations of titled windows lie outside the frame.
//
// Windows are made like views, in two steps (an empty object, then
// initWithContentRect(), or initWithCoder() from an interface file), so
// that subclasses made by class name set themselves up. A window on screen
// is held by the application until it is ordered out or closed. Its
// delegate, first responder and attached sheet are back-links. Windows live
// on the main thread.
//
// Interface-file keys: "contentRect" (a rectangle), "styleMask" (an
// integer), "title", "contentView", "minSize" and "maxSize" (sizes),
// "level", "opaque", "hasShadow", "backgroundColor", "acceptsMouseMovedEvents"
// "visibleAtLaunch" and "centered" (on the main screen); the delegate is an
// outlet, "delegate".
class Window : public Responder, public std::enable_shared_from_this<Window> {
    QUORVEL_CLASS(Window, Responder)

public:
    enum StyleMask : uint32_t {
        Borderless = 0,
        Titled = 1,
        Closable = 2,
        Miniaturizable = 4,
        Resizable = 8,
    };
    enum class BackingStore : uint8_t {
        Retained = 0,
        Nonretained = 1,
        Buffered = 2,
    };
    // Levels, as the platform numbers them; higher levels float above lower.
    static constexpr int32_t normalLevel = 0;
    static constexpr int32_t floatingLevel = 3;
    static constexpr int32_t modalPanelLevel = 8;
    // The level of a key of the window-level table; the floating level's key is 5.
    static int32_t levelForKey(int32_t key);

    // A new window of class T; nothing when its initWithContentRect() fails.
    template<typename T = Window>
    static std::shared_ptr<T> make(Gfx::Rect const& contentRect, uint32_t styleMask,
        BackingStore backing = BackingStore::Buffered, bool defer = false)
    {
        auto window = std::make_shared<T>();
        if (!window->initWithContentRect(contentRect, styleMask, backing, defer))
            return nullptr;
        return window;
    }

    Window();
    ~Window() override;
    Window(Window const&) = delete;
    Window& operator=(Window const&) = delete;

    virtual bool initWithContentRect(
        Gfx::Rect const& contentRect, uint32_t styleMask, BackingStore, bool defer);
    bool initWithCoder(Base::Decoder&) override;
    bool setOutlet(std::string_view, std::shared_ptr<Base::Object> const&) override;

    Gfx::Rect frame() const { return m_frame; }
    // Moves and resizes the window; with display, redraws it before returning.
    void setFrame(Gfx::Rect const&, bool display);
    void setFrameOrigin(Gfx::Point);
    // Centres the window on the main screen.
    void center();

    std::shared_ptr<View> const& contentView() const { return m_contentView; }
    void setContentView(std::shared_ptr<View>);

    uint32_t styleMask() const { return m_styleMask; }
    void setStyleMask(uint32_t);
    int32_t level() const { return m_level; }
    void setLevel(int32_t);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool);
    // The outline of what the window shows, in its base coordinates, for a
    // window that is not opaque and not rectangular: where nothing
    // composites translucent windows, the window system cuts the window to
    // it and paints it opaque. Nothing (the default): the whole frame.
    virtual std::shared_ptr<Gfx::BezierPath> shape() const { return nullptr; }
    std::shared_ptr<Gfx::Color> const& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::shared_ptr<Gfx::Color>);
    bool hasShadow() const { return m_hasShadow; }
    void setHasShadow(bool);
    Gfx::Size minSize() const { return m_minSize; }
    Gfx::Size maxSize() const { return m_maxSize; }
    void setMinSize(Gfx::Size);
    void setMaxSize(Gfx::Size);
    std::string const& title() const { return m_title; }
    void setTitle(std::string);

    // The toolbar button sits in the title bar, so only windows with a title
    // bar answer the message that shows or hides it.
    virtual bool respondsToSetShowsToolbarButton() const { return (m_styleMask & Titled) != 0; }
    bool showsToolbarButton() const { return m_showsToolbarButton; }
    void setShowsToolbarButton(bool shows) { m_showsToolbarButton = shows; }

    WindowDelegate* delegate() const { return m_delegate; }
    void setDelegate(WindowDelegate* delegate) { m_delegate = delegate; }

    bool acceptsMouseMovedEvents() const { return m_acceptsMouseMovedEvents; }
    void setAcceptsMouseMovedEvents(bool accepts) { m_acceptsMouseMovedEvents = accepts; }

    // Whether the window may take the keyboard or become the main window:
    // a window with a title bar or a resize control may, a borderless one
    // may not, unless a subclass says otherwise.
    virtual bool canBecomeKeyWindow() const;
    virtual bool canBecomeMainWindow() const;
    bool isKeyWindow() const;
    bool isMainWindow() const;
    void makeKeyWindow();
    void makeMainWindow();
    // Called by the application when the window gains or loses the keyboard.
    virtual void becomeKeyWindow();
    virtual void resignKeyWindow();

    bool isVisible() const { return m_visible; }
    // Whether the program's interface file asks for the window to be shown
    // when the program starts.
    bool isVisibleAtLaunch() const { return m_visibleAtLaunch; }
    void setVisibleAtLaunch(bool visible) { m_visibleAtLaunch = visible; }
    void makeKeyAndOrderFront(Base::Object* sender = nullptr);
    void orderFront(Base::Object* sender = nullptr);
    void orderOut(Base::Object* sender = nullptr);
    // Tells the delegate, orders the window out and lets the application
    // drop it. An action too ("close"), answered here in the responder chain.
    virtual void close();
    // Asks the delegate first, as a click on a close box does.
    void performClose(Base::Object* sender = nullptr);

    // A sheet hangs from the top of its parent window while it is attached.
    Window* attachedSheet() const { return m_attachedSheet.get(); }
    void beginSheet(std::shared_ptr<Window> sheet);
    void endSheet(Window* sheet);
    Window* sheetParent() const { return m_sheetParent; }

    Responder* firstResponder() const { return m_firstResponder; }
    // Makes the responder (a view of this window, the window itself, or
    // nothing, meaning the window) the first responder, if the old one
    // resigns and the new one accepts.
    bool makeFirstResponder(Responder*);

    // Sends an event that came to the window on to its views.
    virtual void sendEvent(Event const&);

    // Tracking rectangles: while the pointer is inside the window, the owner
    // gets mouseEntered and mouseExited events carrying the tag as their
    // tracking number. The rectangle is taken in the view's coordinates and
    // kept in the window's; it does not follow the view when either moves.
    int32_t addTrackingRect(View&, Gfx::Rect const&, Responder* owner, void* userData, bool assumeInside);
    void removeTrackingRect(int32_t tag);

    // Drawing: parts of the window waiting to be drawn are drawn when the
    // main loop is idle, or now.
    void setViewsNeedDisplay(Gfx::Rect const& rectInWindow);
    void displayIfNeeded();
    void display();
    // Draws the part of the window (base coordinates) into a context whose
    // user space is the window's base coordinates: the background colour,
    // replacing what is there, then the content view.
    void drawRect(Gfx::Rect const&, Gfx::GraphicsContext&);
    PlatformWindow* platformWindow() const { return m_platform.get(); }

    bool respondsToAction(std::string_view) const override;
    void performAction(std::string_view, Base::Object* sender) override;

    // For views leaving the window: drops every link to them.
    void viewWillLeaveWindow(View&);
    // For the window system: the window manager moved or resized the window.
    void windowSystemDidMove(Gfx::Rect const& frame);
    // For the window system: the pointer left the window or came back.
    void updateTrackingRects(std::optional<Gfx::Point> pointerInWindow);

private:
    friend class Application;
    void updatePlatform();
    PlatformWindow* ensurePlatform();
    void setVisible(bool);

    struct TrackingRect {
        int32_t tag { 0 };
        View* view { nullptr };
        Gfx::Rect rect;
        Responder* owner { nullptr };
        void* userData { nullptr };
        bool inside { false };
    };

    Gfx::Rect m_frame;
    uint32_t m_styleMask { Titled };
    int32_t m_level { normalLevel };
    bool m_opaque { true };
    bool m_hasShadow { true };
    bool m_visible { false };
    bool m_visibleAtLaunch { false };
    bool m_acceptsMouseMovedEvents { false };
    bool m_showsToolbarButton { true };
    std::shared_ptr<Gfx::Color> m_backgroundColor;
    Gfx::Size m_minSize { 0, 0 };
    Gfx::Size m_maxSize { 1e6f, 1e6f };
    std::string m_title;
    std::shared_ptr<View> m_contentView;
    WindowDelegate* m_delegate { nullptr };
    Responder* m_firstResponder { nullptr };
    View* m_mouseDownView { nullptr };
    std::shared_ptr<Window> m_attachedSheet;
    Window* m_sheetParent { nullptr };
    std::vector<TrackingRect> m_trackingRects;
    std::optional<Gfx::Point> m_lastPointer;
    Gfx::Rect m_invalid;
    std::unique_ptr<PlatformWindow> m_platform;
};

} // namespace GUI
