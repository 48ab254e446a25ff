/*
 * Keeps a tree of views in step: the links between superview, subviews and window, frames that
 * follow a resized superview, parts waiting to be drawn, and conversions between coordinate
 * systems. A changed frame marks the affected parts dirty; each dirty part is converted to base
 * coordinates and handed to the window. Drawing runs the other way, from a top view down through
 * drawHierarchy(). Joining or leaving a tree goes through addSubview() and removeFromSuperview(),
 * which pass a new window on to the whole subtree. The transforms in drawHierarchy() and the
 * arithmetic in toSuperview() and fromSuperview() describe the same mapping and must change
 * together.
 */
#include "View.h"
#include "Window.h"
#include <algorithm>
#include <cmath>
#include <platform/base/Array.h>
#include <platform/base/ClassRegistry.h>
#include <platform/base/String.h>
#include <platform/base/archive/Decoder.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/gfx/GraphicsContext.h>

using namespace Base;
using namespace Gfx;

namespace GUI {

QUORVEL_DEFINE_CLASS(View, "NSView", Allocated)

namespace {

constexpr uint32_t autoresizesSubviewsFlag = 1u << 8;
constexpr uint32_t hiddenFlag = 1u << 31;
// More dirty rectangles than this are merged into one.
constexpr size_t maxDirtyRects = 8;

} // namespace

// Subviews can outlive this view when something else holds a reference to them, so their links
// back to it are cleared. The window is told first, since it may hold this view as first
// responder, mouse-down view or tracking owner.
View::~View()
{
    if (m_window)
        m_window->viewWillLeaveWindow(*this);
    for (auto const& subview : m_subviews) {
        subview->m_superview = nullptr;
        subview->setNextResponder(nullptr);
    }
}

bool View::initWithFrame(Rect const& frame)
{
    m_frame = frame;
    m_bounds = { 0, 0, frame.width(), frame.height() };
    return true;
}

bool View::initWithCoder(Decoder& coder)
{
    // Text that does not parse or is out of range fails the coder before a member is changed.
    // Without the key the frame stays as it was and the other keys are still read.
    if (auto text = coder.decodeObjectOfClassForKey<String>("NSFrame")) {
        auto frame = Rect::fromString(text->text());
        if (!frame || !frame->isWithinLimits()) {
            coder.failWithError(Error("\"NSFrame\" is not a rectangle within ±1000000: " + text->text()));
            return false;
        }
        m_frame = *frame;
        m_bounds = { 0, 0, frame->width(), frame->height() };
    }
    return decodeHierarchyKeys(coder);
}

bool View::decodeHierarchyKeys(Decoder& coder)
{
    if (coder.containsValueForKey("NSvFlags")) {
        // The stored number is signed and the hidden bit is its sign bit; the cast gives the bits
        // back unchanged. The value 274 is 256 + 16 + 2: subviews are resized, the mask is
        // WidthSizable | HeightSizable, and the view is not hidden.
        auto flags = uint32_t(coder.decodeInt32ForKey("NSvFlags"));
        m_autoresizingMask = flags & 63;
        m_autoresizesSubviews = (flags & autoresizesSubviewsFlag) != 0;
        m_hidden = (flags & hiddenFlag) != 0;
    }
    // The superview links itself to this view through its own subviews.
    coder.decodeObjectForKey("NSSuperview");
    if (auto subviews = coder.decodeObjectOfClassForKey<Array>("NSSubviews")) {
        for (auto const& object : subviews->objects()) {
            auto subview = objectCast<View>(object);
            if (!subview) {
                // A bad entry is passed over and the loop goes on, so the good subviews are still
                // linked in their stored order.
                coder.failWithError(Error("\"NSSubviews\" holds something that is not a view"));
                continue;
            }
            if (!addSubview(subview))
                coder.failWithError(Error("\"NSSubviews\" would make a view its own ancestor"));
        }
    }
    return true;
}

void View::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeObject(String::create(m_frame.toString()), "NSFrame");
    uint32_t flags = m_autoresizingMask | (m_autoresizesSubviews ? autoresizesSubviewsFlag : 0)
        | (m_hidden ? hiddenFlag : 0);
    coder.encodeInt32(int32_t(flags), "NSvFlags");
    if (m_superview)
        coder.encodeObject(m_superview, "NSSuperview");
    if (!m_subviews.empty())
        coder.encodeArray(m_subviews, "NSSubviews");
}

void View::setFrame(Rect const& frame)
{
    auto oldFrame = m_frame;
    auto oldSize = m_frame.size;
    m_frame = frame;
    if (m_superview && oldFrame != frame)
        m_superview->setNeedsDisplayInRect(oldFrame);
    // The bounds need the new size before the subviews are resized, because
    // resizeWithOldSuperviewSize() reads the new size from them. The bounds origin is left alone,
    // so a shifted view stays shifted.
    m_bounds.size = frame.size;
    if (oldSize != frame.size && autoresizesSubviews())
        resizeSubviewsWithOldSize(oldSize);
    setNeedsDisplay(true);
}

void View::setFrameOrigin(Point origin)
{
    setFrame({ origin, m_frame.size });
}

void View::setFrameSize(Size size)
{
    setFrame({ m_frame.origin, size });
}

void View::setBoundsOrigin(Point origin)
{
    m_bounds.origin = origin;
    setNeedsDisplay(true);
}

bool View::addSubview(std::shared_ptr<View> view)
{
    // Accepting an ancestor would close a loop, and the walks up m_superview would not end.
    if (!view || view.get() == this || isDescendantOf(view.get()))
        return false;
    if (view->m_superview == this) {
        // Moves it to the top.
        auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
        m_subviews.erase(it);
        m_subviews.push_back(std::move(view));
        return true;
    }
    // Removal drops the old superview's reference, which this one outlasts. A view moved inside
    // one window leaves it and joins it again, with viewDidMoveToWindow() called both times.
    auto keepAlive = view;
    keepAlive->removeFromSuperview();
    keepAlive->m_superview = this;
    keepAlive->setNextResponder(this);
    m_subviews.push_back(keepAlive);
    if (keepAlive->m_window != m_window)
        keepAlive->setWindowForHierarchy(m_window);
    keepAlive->setNeedsDisplay(true);
    return true;
}

void View::removeFromSuperview()
{
    auto* superview = m_superview;
    if (!superview)
        return;
    superview->setNeedsDisplayInRect(m_frame);
    m_superview = nullptr;
    setNextResponder(nullptr);
    auto& siblings = superview->m_subviews;
    auto it = std::find_if(
        siblings.begin(), siblings.end(), [this](auto const& view) { return view.get() == this; });
    // The superview's reference may be the last one; it goes last.
    std::shared_ptr<View> self;
    if (it != siblings.end()) {
        self = std::move(*it);
        siblings.erase(it);
    }
    // Comes after the unlinking, so viewDidMoveToWindow() sees the view without a superview.
    if (m_window)
        setWindowForHierarchy(nullptr);
}

// The walk starts at the view itself, so a view counts as its own descendant.
bool View::isDescendantOf(View const* view) const
{
    for (auto const* ancestor = this; ancestor; ancestor = ancestor->m_superview) {
        if (ancestor == view)
            return true;
    }
    return false;
}

void View::setHidden(bool hidden)
{
    if (m_hidden == hidden)
        return;
    m_hidden = hidden;
    // drawHierarchy() passes over a hidden subview, so marking the superview's area serves both
    // hiding and showing.
    if (m_superview)
        m_superview->setNeedsDisplayInRect(m_frame);
}

bool View::isHiddenOrHasHiddenAncestor() const
{
    for (auto const* view = this; view; view = view->m_superview) {
        if (view->m_hidden)
            return true;
    }
    return false;
}

void View::resizeSubviewsWithOldSize(Size oldSize)
{
    for (auto const& subview : m_subviews)
        subview->resizeWithOldSuperviewSize(oldSize);
}

namespace {

// Shares a change of the superview's size among the flexible parts of one
// axis (the margin before, the size, the margin after), evenly.
void resizeAxis(
    float delta, bool flexibleBefore, bool flexibleSize, bool flexibleAfter, float& position, float& size)
{
    int parts = int(flexibleBefore) + int(flexibleSize) + int(flexibleAfter);
    if (parts == 0 || delta == 0)
        return;
    // A change of 30 with two flexible parts gives each 15. When shrinking, the size stops at 0: a
    // size of 10 with a share of -15 becomes 0, while the margin still moves by its full share.
    float share = delta / float(parts);
    if (flexibleBefore)
        position += share;
    if (flexibleSize)
        size = std::max(0.0f, size + share);
}

} // namespace

void View::resizeWithOldSuperviewSize(Size oldSize)
{
    if (!m_superview || m_autoresizingMask == NotSizable)
        return;
    auto newSize = m_superview->m_bounds.size;
    Rect frame = m_frame;
    float x = frame.origin.x;
    float width = frame.size.width;
    // Example: the superview's width grows from 200 to 260 and the mask is MinXMargin |
    // WidthSizable. The change of 60 is shared as 30 and 30, so x 10 and width 50 become x 40 and
    // width 80, and the gap on the right stays 140.
    resizeAxis(newSize.width - oldSize.width, m_autoresizingMask & MinXMargin,
        m_autoresizingMask & WidthSizable, m_autoresizingMask & MaxXMargin, x, width);
    float y = frame.origin.y;
    float height = frame.size.height;
    bool bottomFlexible = m_autoresizingMask & MinYMargin;
    bool topFlexible = m_autoresizingMask & MaxYMargin;
    // In a flipped superview the minimum-y margin is the top one.
    if (m_superview->isFlipped())
        std::swap(bottomFlexible, topFlexible);
    resizeAxis(newSize.height - oldSize.height, bottomFlexible, m_autoresizingMask & HeightSizable,
        topFlexible, y, height);
    // Resizes this view's own subviews in turn, so a change runs down the tree.
    setFrame({ x, y, width, height });
}

void View::setNeedsDisplay(bool needsDisplay)
{
    // False drops the view's own marks; what the window has already collected stays.
    if (!needsDisplay) {
        m_dirtyRects.clear();
        return;
    }
    m_dirtyRects.clear();
    setNeedsDisplayInRect(m_bounds);
}

void View::setNeedsDisplayInRect(Rect const& rect)
{
    auto dirty = rect.intersection(m_bounds);
    if (dirty.isEmpty())
        return;
    // No kept rectangle contains another: a covered newcomer is dropped here, and older ones
    // inside the newcomer are erased below.
    for (auto const& existing : m_dirtyRects) {
        if (existing.containsRect(dirty))
            return;
    }
    std::erase_if(m_dirtyRects, [&](Rect const& existing) { return dirty.containsRect(existing); });
    m_dirtyRects.push_back(dirty);
    // The ninth rectangle collapses the list into one union, which may take in areas that were not
    // dirty.
    if (m_dirtyRects.size() > maxDirtyRects) {
        Rect all;
        for (auto const& existing : m_dirtyRects)
            all = all.unite(existing);
        m_dirtyRects.assign(1, all);
    }
    if (m_window)
        m_window->setViewsNeedDisplay(convertRectToView(dirty, nullptr));
}

void View::setKeyboardFocusRingNeedsDisplayInRect(Rect const& rect)
{
    // The ring is drawn just outside the rectangle.
    setNeedsDisplayInRect(rect.insetBy(-4, -4));
}

// A plain view draws nothing itself; drawHierarchy() still draws its subviews.
void View::drawRect(Rect const&) { }

void View::displayRectIgnoringOpacity(Rect const& rect, GraphicsContext& context)
{
    // drawRect() is handed no context, so the one to draw in is made current around the call.
    GraphicsContext::ScopedCurrent current(context);
    drawHierarchy(rect, context);
}

// Draws this view, then its subviews in list order, so later ones cover earlier ones. The context
// must already be in this view's coordinates; each level sets up those of the next before
// recursing.
void View::drawHierarchy(Rect const& rect, GraphicsContext& context)
{
    auto visible = rect.intersection(m_bounds);
    if (visible.isEmpty())
        return;
    auto* cairo = context.cairo();
    cairo_save(cairo);
    // A clip that takes nothing away is left out: cairo fills shapes several
    // times faster without one.
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    cairo_clip_extents(cairo, &x1, &y1, &x2, &y2);
    Rect current { float(x1), float(y1), float(x2 - x1), float(y2 - y1) };
    if (!visible.containsRect(current)) {
        // Cairo does not keep the path in its saved state, so a path left from earlier drawing
        // would join the clip.
        cairo_new_path(cairo);
        cairo_rectangle(cairo, visible.x(), visible.y(), visible.width(), visible.height());
        cairo_clip(cairo);
    }
    {
        GraphicsStateSaver state;
        drawRect(visible);
    }
    // Marks wholly inside the drawn part go; one drawn only in part stays.
    std::erase_if(m_dirtyRects, [&](Rect const& dirty) { return visible.containsRect(dirty); });
    // Drawing may add or remove subviews; the ones there now are drawn.
    auto subviews = m_subviews;
    for (auto const& subview : subviews) {
        if (subview->m_hidden)
            continue;
        auto part = subview->convertRectFromView(visible, this);
        if (part.intersection(subview->m_bounds).isEmpty())
            continue;
        // Same mapping as toSuperview(): move to the frame, turn y over for a flipped view, then
        // shift by the bounds origin. The order of the calls matters, since each works in the
        // coordinates left by the one before.
        cairo_save(cairo);
        cairo_translate(cairo, subview->m_frame.x(), subview->m_frame.y());
        if (subview->isFlipped()) {
            cairo_translate(cairo, 0, subview->m_bounds.height());
            cairo_scale(cairo, 1, -1);
        }
        cairo_translate(cairo, -subview->m_bounds.x(), -subview->m_bounds.y());
        subview->drawHierarchy(part, context);
        cairo_restore(cairo);
    }
    cairo_restore(cairo);
}

Rect View::visibleRect() const
{
    Rect visible = m_bounds;
    for (auto const* view = this; view->m_superview; view = view->m_superview) {
        auto inSuperview = view->m_superview->convertRectFromView(visible, view);
        inSuperview = inSuperview.intersection(view->m_superview->m_bounds);
        visible = view->convertRectFromView(inSuperview, view->m_superview);
        if (visible.isEmpty())
            return {};
    }
    return visible.intersection(m_bounds);
}

// For a flipped view with frame origin (10, 20) and bounds {{0, 0}, {100, 50}}, y 10 turns into 50
// - 10 = 40, so the point (5, 10) becomes (15, 60). fromSuperview() takes it back: 60 - 20 is 40,
// and 50 - 40 is 10.
Point View::toSuperview(Point point) const
{
    float y = isFlipped() ? m_bounds.maxY() - point.y : point.y - m_bounds.y();
    return { m_frame.x() + point.x - m_bounds.x(), m_frame.y() + y };
}

Point View::fromSuperview(Point point) const
{
    float local = point.y - m_frame.y();
    float y = isFlipped() ? m_bounds.maxY() - local : local + m_bounds.y();
    return { point.x - m_frame.x() + m_bounds.x(), y };
}

Point View::toBase(Point point) const
{
    for (auto const* view = this; view; view = view->m_superview)
        point = view->toSuperview(point);
    return point;
}

Point View::fromBase(Point point) const
{
    // The chain is found from the view upward but has to be applied from the root downward.
    std::vector<View const*> chain;
    for (auto const* view = this; view; view = view->m_superview)
        chain.push_back(view);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        point = (*it)->fromSuperview(point);
    return point;
}

Point View::convertPointFromView(Point point, View const* from) const
{
    if (from == this)
        return point;
    // Direct neighbours convert in one step; other pairs go through base coordinates.
    if (from && from->m_superview == this)
        return from->toSuperview(point);
    if (from && m_superview == from)
        return fromSuperview(point);
    return fromBase(from ? from->toBase(point) : point);
}

Point View::convertPointToView(Point point, View const* to) const
{
    if (to)
        return to->convertPointFromView(point, this);
    return toBase(point);
}

Rect View::convertRectFromView(Rect const& rect, View const* from) const
{
    // Flipping swaps the corners, so the lower one is picked after conversion. With flipped bounds
    // of height 50, y 10 to 30 becomes 40 to 20, giving y 20 and height 20.
    auto a = convertPointFromView(rect.origin, from);
    auto b = convertPointFromView({ rect.maxX(), rect.maxY() }, from);
    return { std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y) };
}

Rect View::convertRectToView(Rect const& rect, View const* to) const
{
    auto a = convertPointToView(rect.origin, to);
    auto b = convertPointToView({ rect.maxX(), rect.maxY() }, to);
    return { std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y) };
}

View* View::hitTest(Point point)
{
    if (m_hidden || !m_frame.containsPoint(point))
        return nullptr;
    auto local = fromSuperview(point);
    // The last subview is on top and is asked first. Points outside this view's frame were refused
    // above, so a subview reaching past it is not hit there.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        if (auto* hit = (*it)->hitTest(local))
            return hit;
    }
    return this;
}

int32_t View::addTrackingRect(Rect const& rect, Responder* owner, void* userData, bool assumeInside)
{
    // Window's tags start at 1, which leaves 0 free to mean that nothing was added.
    return m_window ? m_window->addTrackingRect(*this, rect, owner, userData, assumeInside) : 0;
}

void View::removeTrackingRect(int32_t tag)
{
    if (m_window)
        m_window->removeTrackingRect(tag);
}

// The old window is told before the link changes, so it can drop its pointers to the view.
// Subviews get viewDidMoveToWindow() before their superview does.
void View::setWindowForHierarchy(Window* window)
{
    if (m_window && m_window != window)
        m_window->viewWillLeaveWindow(*this);
    m_window = window;
    for (auto const& subview : m_subviews)
        subview->setWindowForHierarchy(window);
    viewDidMoveToWindow();
}

} // namespace GUI
