#pragma once

#include "Responder.h"
#include <memory>
#include <platform/gfx/Rect.h>
#include <string>
#include <vector>

namespace Base {
class KeyedArchiver;
}
namespace Gfx {
class GraphicsContext;
}

namespace GUI {

class Window;

// A rectangle of a window that draws itself and handles events there. Views
// form a tree: a view owns its subviews, and its superview and window are
// back-links, cleared when the superview or window goes. Views live on the
// main thread.
//
// Coordinates are non-flipped (origin at the bottom left, y upward) unless
// a subclass answers isFlipped(). The frame is the view's rectangle in its
// superview; the bounds are the same rectangle in the view's own
// coordinates, origin (0, 0) unless set.
//
// Views are made in two steps, so that subclasses can be made by class name
// (by the archive and interface-file readers) and still set themselves up:
// an empty object first, then initWithFrame() in code, or initWithCoder()
// from a stored form. View::make<T>(frame) does both for code.
//
// Archived keys: "NSFrame" (the frame as "{{x, y}, {width, height}}"),
// "NSSuperview", "NSSubviews" (an array of views) and "NSvFlags" (bits 0-5
// the autoresizing mask, bit 8 set when subviews are resized with the view,
// bit 31 set when the view is hidden). Subclasses add their own keys after
// these. A view is linked to its superview by the superview's "NSSubviews";
// a list that would make a view its own ancestor is refused.
class View : public Responder {
    QUORVEL_CLASS(View, Responder)

public:
    enum AutoresizingMask : uint32_t {
        NotSizable = 0,
        MinXMargin = 1,
        WidthSizable = 2,
        MaxXMargin = 4,
        MinYMargin = 8,
        HeightSizable = 16,
        MaxYMargin = 32,
    };

    // A new view of class T set up with the frame; nothing when its
    // initWithFrame() fails.
    template<typename T = View> static std::shared_ptr<T> make(Gfx::Rect const& frame)
    {
        auto view = std::make_shared<T>();
        if (!view->initWithFrame(frame))
            return nullptr;
        return view;
    }

    View() = default;
    ~View() override;
    View(View const&) = delete;
    View& operator=(View const&) = delete;

    virtual bool initWithFrame(Gfx::Rect const&);
    bool initWithCoder(Base::Decoder&) override;
    // The keys that place a view in its tree ("NSvFlags", "NSSuperview",
    // "NSSubviews"), without the frame: for views of a custom class, which
    // an interface file makes with initWithFrame() and then fills in.
    bool decodeHierarchyKeys(Base::Decoder&);
    void encodeWithCoder(Base::KeyedArchiver&) const override;

    Gfx::Rect frame() const { return m_frame; }
    Gfx::Rect bounds() const { return m_bounds; }
    // Moves and resizes the view; subviews follow their autoresizing masks
    // when autoresizesSubviews() is true.
    virtual void setFrame(Gfx::Rect const&);
    void setFrameOrigin(Gfx::Point);
    void setFrameSize(Gfx::Size);
    void setBoundsOrigin(Gfx::Point);

    View* superview() const { return m_superview; }
    Window* window() const { return m_window; }
    std::vector<std::shared_ptr<View>> const& subviews() const { return m_subviews; }
    // Adds the view on top of the others, taking it from its old superview.
    // Refused (false) for the view itself or one of its ancestors.
    bool addSubview(std::shared_ptr<View>);
    void removeFromSuperview();
    bool isDescendantOf(View const*) const;

    bool isHidden() const { return m_hidden; }
    void setHidden(bool);
    bool isHiddenOrHasHiddenAncestor() const;

    uint32_t autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(uint32_t mask) { m_autoresizingMask = mask & 63; }
    virtual bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool resizes) { m_autoresizesSubviews = resizes; }
    void resizeSubviewsWithOldSize(Gfx::Size);
    void resizeWithOldSuperviewSize(Gfx::Size);

    virtual bool isFlipped() const { return false; }
    virtual bool isOpaque() const { return false; }

    bool needsDisplay() const { return !m_dirtyRects.empty(); }
    void setNeedsDisplay(bool);
    void setNeedsDisplayInRect(Gfx::Rect const&);
    // The parts waiting to be drawn, in the view's coordinates.
    std::vector<Gfx::Rect> const& dirtyRects() const { return m_dirtyRects; }
    void setKeyboardFocusRingNeedsDisplayInRect(Gfx::Rect const&);

    // Draws the part of the view in its own coordinates; the current
    // graphics context is set up for them and clipped to the part.
    virtual void drawRect(Gfx::Rect const& dirtyRect);
    // Draws the part of this view and its subviews into the context, whose
    // user space must be this view's coordinate space.
    void displayRectIgnoringOpacity(Gfx::Rect const&, Gfx::GraphicsContext&);

    // The part of the bounds not clipped away by the superviews.
    Gfx::Rect visibleRect() const;

    // Conversions between this view and another of the same tree; nothing
    // (nullptr) means the window's base coordinates (the root of the tree).
    Gfx::Point convertPointFromView(Gfx::Point, View const* from) const;
    Gfx::Point convertPointToView(Gfx::Point, View const* to) const;
    Gfx::Rect convertRectFromView(Gfx::Rect const&, View const* from) const;
    Gfx::Rect convertRectToView(Gfx::Rect const&, View const* to) const;

    // The deepest visible view under the point, given in the superview's
    // coordinates; nothing when the point is outside the frame.
    virtual View* hitTest(Gfx::Point);

    virtual bool canBecomeKeyView() const { return false; }

    // Asks the view's window to tell the owner when the pointer enters or
    // leaves the rectangle (in this view's coordinates); answers the tag the
    // events will carry, or 0 when the view is in no window.
    int32_t addTrackingRect(Gfx::Rect const&, Responder* owner, void* userData, bool assumeInside);
    void removeTrackingRect(int32_t tag);

    virtual void setToolTip(std::string text) { m_toolTip = std::move(text); }
    virtual std::string toolTip() const { return m_toolTip; }

    // Called after the view (or its superview) joined or left a window.
    virtual void viewDidMoveToWindow() { }
    // For Window: makes the window the one of this view and its subviews.
    void setWindowForHierarchy(Window*);

private:
    void drawHierarchy(Gfx::Rect const&, Gfx::GraphicsContext&);
    Gfx::Point toSuperview(Gfx::Point) const;
    Gfx::Point fromSuperview(Gfx::Point) const;
    Gfx::Point toBase(Gfx::Point) const;
    Gfx::Point fromBase(Gfx::Point) const;

    Gfx::Rect m_frame;
    Gfx::Rect m_bounds;
    View* m_superview { nullptr };
    Window* m_window { nullptr };
    std::vector<std::shared_ptr<View>> m_subviews;
    std::vector<Gfx::Rect> m_dirtyRects;
    std::string m_toolTip;
    uint32_t m_autoresizingMask { NotSizable };
    bool m_autoresizesSubviews { true };
    bool m_hidden { false };
};

} // namespace GUI
