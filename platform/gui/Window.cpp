/*
 * Holds a window's state, passes it to a platform window that is made when the window is first
 * ordered front, and routes events and drawing to the content view. Events enter at sendEvent(),
 * which updates the tracking rectangles for pointer events and then picks a view or the first
 * responder. Dirty parts from views gather in m_invalid through setViewsNeedDisplay() and are
 * cleared by drawRect(). The window holds plain pointers to views as first responder, mouse-down
 * view and tracking entries, so viewWillLeaveWindow() must run before a view goes. Key and main
 * status are kept by the Application.
 */
#include "Window.h"
#include "Application.h"
#include "Panel.h"
#include "Screen.h"
#include "View.h"
#include "WindowDelegate.h"
#include "WindowSystem.h"
#include <algorithm>
#include <atomic>
#include <platform/base/ClassRegistry.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/archive/Decoder.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/GraphicsContext.h>

using namespace Base;
using namespace Gfx;

namespace GUI {

QUORVEL_DEFINE_CLASS(Window, "NSWindow", Allocated)

QUORVEL_DEFINE_CLASS(Panel, "NSPanel", Allocated)

namespace {

// Shared by all windows, so a tag is not repeated from one window to another. It starts at 1
// because View::addTrackingRect() answers 0 for no window.
std::atomic<int32_t> s_nextTrackingTag { 1 };

Notification notification(char const* name, Window const& window)
{
    return Notification { name, &window, nullptr };
}

} // namespace

int32_t Window::levelForKey(int32_t key)
{
    // The platform's table of level keys: base, minimum, desktop, backstop,
    // normal, floating, torn-off menu, dock, main menu, status, modal panel.
    switch (key) {
    case 4:
        return normalLevel;
    case 5:
    case 6:
        return floatingLevel;
    case 7:
        return 20;
    case 8:
        return 24;
    case 9:
        return 25;
    case 10:
        return modalPanelLevel;
    default:
        // Keys 0 to 3 and unknown ones get the same level as key 4.
        return normalLevel;
    }
}

Window::Window()
    : m_backgroundColor(Color::colorWithCalibratedWhite(0.93f, 1))
{ }

// The content view may outlive the window, so its whole subtree loses the link here. That calls
// back into viewWillLeaveWindow(), which needs the members still in place. An attached sheet may
// live on too and must not point to a parent that is gone.
Window::~Window()
{
    if (m_contentView)
        m_contentView->setWindowForHierarchy(nullptr);
    if (m_attachedSheet)
        m_attachedSheet->m_sheetParent = nullptr;
    Application::shared().windowWillGo(*this);
}

bool Window::initWithContentRect(Rect const& contentRect, uint32_t styleMask, BackingStore, bool)
{
    m_frame = contentRect;
    m_styleMask = styleMask;
    // Set before there is a content view, so key events have a receiver from the start: the window
    // itself, which is also what the first responder falls back to later.
    m_firstResponder = this;
    auto content = View::make({ 0, 0, contentRect.width(), contentRect.height() });
    // With both sizes flexible and the margins fixed, the content view would take up the full
    // change if a superview resized it.
    content->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    setContentView(content);
    return true;
}

bool Window::initWithCoder(Decoder& coder)
{
    Rect rect;
    if (auto text = coder.decodeObjectOfClassForKey<String>("contentRect")) {
        auto parsed = Rect::fromString(text->text());
        if (!parsed || !parsed->isWithinLimits()) {
            coder.failWithError(Error("\"contentRect\" is not a rectangle within ±1000000"));
            return false;
        }
        rect = *parsed;
    }
    uint32_t style = coder.containsValueForKey("styleMask") ? uint32_t(coder.decodeInt32ForKey("styleMask"))
                                                            : uint32_t(Titled | Closable | Resizable);
    // This makes a plain content view first; a decoded one replaces it below and is resized to the
    // window's frame, its subviews following their masks.
    if (!initWithContentRect(rect, style, BackingStore::Buffered, false))
        return false;
    if (auto view = coder.decodeObjectOfClassForKey<View>("contentView"))
        setContentView(view);
    if (auto text = coder.decodeObjectOfClassForKey<String>("title"))
        setTitle(text->text());
    auto sizeFor = [&](char const* key) -> std::optional<Size> {
        auto text = coder.decodeObjectOfClassForKey<String>(key);
        if (!text)
            return std::nullopt;
        auto size = Size::fromString(text->text());
        if (!size || !size->isWithinLimits()) {
            // A malformed size is reported to the coder and the limit is left as it was; the
            // remaining keys are still read.
            coder.failWithError(Error(std::string("\"") + key + "\" is not a size from 0 to 1000000"));
            return std::nullopt;
        }
        return size;
    };
    if (auto size = sizeFor("minSize"))
        setMinSize(*size);
    if (auto size = sizeFor("maxSize"))
        setMaxSize(*size);
    if (coder.containsValueForKey("level"))
        setLevel(coder.decodeInt32ForKey("level"));
    if (coder.containsValueForKey("opaque"))
        setOpaque(coder.decodeBoolForKey("opaque"));
    if (coder.containsValueForKey("hasShadow"))
        setHasShadow(coder.decodeBoolForKey("hasShadow"));
    if (coder.containsValueForKey("backgroundColor"))
        setBackgroundColor(coder.decodeObjectOfClassForKey<Color>("backgroundColor"));
    if (coder.containsValueForKey("acceptsMouseMovedEvents"))
        setAcceptsMouseMovedEvents(coder.decodeBoolForKey("acceptsMouseMovedEvents"));
    if (coder.containsValueForKey("visibleAtLaunch"))
        m_visibleAtLaunch = coder.decodeBoolForKey("visibleAtLaunch");
    if (coder.decodeBoolForKey("centered"))
        center();
    return true;
}

bool Window::setOutlet(std::string_view name, std::shared_ptr<Object> const& value)
{
    if (name != "delegate")
        return false;
    // A null value passes both tests and clears the delegate. An object that is not a
    // WindowDelegate is refused and the current delegate stays.
    auto* delegate = dynamic_cast<WindowDelegate*>(value.get());
    if (value && !delegate)
        return false;
    m_delegate = delegate;
    return true;
}

void Window::setFrame(Rect const& frame, bool displayNow)
{
    auto oldSize = m_frame.size;
    m_frame = frame;
    // The content view and the platform window are brought up to date before the delegate is told,
    // so windowDidResize() sees the new sizes. A mere move skips both the content view and the
    // delegate.
    if (m_contentView && oldSize != frame.size)
        m_contentView->setFrame({ 0, 0, frame.width(), frame.height() });
    if (m_platform)
        m_platform->setFrame(frame);
    if (oldSize != frame.size && m_delegate)
        m_delegate->windowDidResize(notification("NSWindowDidResizeNotification", *this));
    if (displayNow)
        display();
}

void Window::setFrameOrigin(Point origin)
{
    setFrame({ origin, m_frame.size }, false);
}

void Window::center()
{
    auto screen = Screen::mainScreen();
    if (!screen)
        return;
    auto area = screen->visibleFrame();
    // In a visible area {{0, 0}, {1000, 800}}, a 400 by 300 window gets the origin (500 - 200, 400
    // - 150) = (300, 250).
    setFrameOrigin({ area.midX() - m_frame.width() / 2, area.midY() - m_frame.height() / 2 });
}

void Window::setContentView(std::shared_ptr<View> view)
{
    if (view == m_contentView)
        return;
    if (m_contentView) {
        // Through viewWillLeaveWindow() this also drops the old views' tracking rectangles and
        // makes the window first responder again if one of them was.
        m_contentView->setWindowForHierarchy(nullptr);
        m_contentView->setNextResponder(nullptr);
    }
    m_contentView = std::move(view);
    if (!m_contentView)
        return;
    // m_contentView already holds a reference, so the view survives leaving its old superview. The
    // frame is set with its origin at (0, 0), which makes the window's coordinates the base
    // coordinates of the tree.
    m_contentView->removeFromSuperview();
    m_contentView->setFrame({ 0, 0, m_frame.width(), m_frame.height() });
    m_contentView->setNextResponder(this);
    m_contentView->setWindowForHierarchy(this);
    setViewsNeedDisplay({ 0, 0, m_frame.width(), m_frame.height() });
}

void Window::setStyleMask(uint32_t mask)
{
    m_styleMask = mask;
    updatePlatform();
}

void Window::setLevel(int32_t level)
{
    m_level = level;
    updatePlatform();
}

void Window::setOpaque(bool opaque)
{
    m_opaque = opaque;
    updatePlatform();
}

void Window::setBackgroundColor(std::shared_ptr<Color> color)
{
    // Null is allowed: drawRect() then fills with the clear colour.
    m_backgroundColor = std::move(color);
    updatePlatform();
    setViewsNeedDisplay({ 0, 0, m_frame.width(), m_frame.height() });
}

void Window::setHasShadow(bool hasShadow)
{
    m_hasShadow = hasShadow;
    updatePlatform();
}

void Window::setMinSize(Size size)
{
    m_minSize = size;
    updatePlatform();
}

void Window::setMaxSize(Size size)
{
    m_maxSize = size;
    updatePlatform();
}

void Window::setTitle(std::string title)
{
    m_title = std::move(title);
    updatePlatform();
}

void Window::updatePlatform()
{
    // Until the platform window exists a setter just stores its value; orderFront() calls
    // updateAttributes() itself, so earlier settings are not lost.
    if (m_platform)
        m_platform->updateAttributes();
}

PlatformWindow* Window::ensurePlatform()
{
    // Made on first need. Without a window system, or when creation yields nothing, the result is
    // null and the next call tries again.
    if (!m_platform) {
        if (auto* system = WindowSystem::shared().valueOr(nullptr))
            m_platform = system->createWindow(*this);
    }
    return m_platform.get();
}

bool Window::canBecomeKeyWindow() const
{
    // Either bit is enough. A window with neither style does not become key through
    // makeKeyWindow(), even when it is clicked.
    return (m_styleMask & (Titled | Resizable)) != 0;
}

bool Window::canBecomeMainWindow() const
{
    return (m_styleMask & (Titled | Resizable)) != 0;
}

bool Window::isKeyWindow() const
{
    return Application::shared().keyWindow() == this;
}

bool Window::isMainWindow() const
{
    return Application::shared().mainWindow() == this;
}

void Window::makeKeyWindow()
{
    if (!canBecomeKeyWindow())
        return;
    // The Application records the change even for a window that is not on the screen; the platform
    // window is asked only when it is visible.
    Application::shared().setKeyWindow(this);
    if (m_platform && m_visible)
        m_platform->makeKey();
}

void Window::makeMainWindow()
{
    if (canBecomeMainWindow())
        Application::shared().setMainWindow(this);
}

void Window::becomeKeyWindow()
{
    if (m_delegate)
        m_delegate->windowDidBecomeKey(notification("NSWindowDidBecomeKeyNotification", *this));
}

void Window::resignKeyWindow()
{
    if (m_delegate)
        m_delegate->windowDidResignKey(notification("NSWindowDidResignKeyNotification", *this));
}

void Window::setVisible(bool visible)
{
    // The Application hears of changes only, so ordering a visible window front again does not
    // announce it twice.
    if (m_visible == visible)
        return;
    m_visible = visible;
    if (visible)
        Application::shared().windowDidOrderIn(*this);
    else
        Application::shared().windowDidOrderOut(*this);
}

void Window::makeKeyAndOrderFront(Object* sender)
{
    // Must come first: makeKeyWindow() reaches the platform window only once m_visible is set.
    orderFront(sender);
    makeKeyWindow();
    makeMainWindow();
}

void Window::orderFront(Object*)
{
    if (auto* platform = ensurePlatform()) {
        // Attributes and frame are sent before the window is shown. setVisible() has to precede
        // setViewsNeedDisplay(), which passes nothing to the platform window while m_visible is
        // false. Without a platform window the whole call does nothing.
        platform->updateAttributes();
        platform->setFrame(m_frame);
        setVisible(true);
        platform->orderFront();
        setViewsNeedDisplay({ 0, 0, m_frame.width(), m_frame.height() });
    }
}

void Window::orderOut(Object*)
{
    // The application's reference may be the last one.
    auto self = weak_from_this().lock();
    if (m_platform)
        m_platform->orderOut();
    auto& application = Application::shared();
    if (application.keyWindow() == this)
        application.setKeyWindow(nullptr);
    if (application.mainWindow() == this)
        application.setMainWindow(nullptr);
    // With no pointer, owners whose rectangle held it get their mouseExited() before the window
    // counts as hidden.
    updateTrackingRects(std::nullopt);
    setVisible(false);
}

void Window::close()
{
    // Ending a sheet or ordering out can drop the last reference while this method still runs.
    auto self = weak_from_this().lock();
    if (m_delegate)
        m_delegate->windowWillClose(notification("NSWindowWillCloseNotification", *this));
    // For a sheet, endSheet() already orders this window out; the call at the end then finds
    // little left to do. A sheet of this window's own is taken down as well, so it does not stay
    // up without its parent.
    if (m_sheetParent)
        m_sheetParent->endSheet(this);
    if (m_attachedSheet)
        endSheet(m_attachedSheet.get());
    orderOut();
}

void Window::performClose(Object*)
{
    // The delegate can refuse here; close() itself does not ask.
    if (m_delegate && !m_delegate->windowShouldClose(*this))
        return;
    close();
}

void Window::beginSheet(std::shared_ptr<Window> sheet)
{
    // One sheet at a time: a second is ignored while the first is attached.
    if (!sheet || sheet.get() == this || m_attachedSheet)
        return;
    m_attachedSheet = std::move(sheet);
    m_attachedSheet->m_sheetParent = this;
    auto size = m_attachedSheet->frame().size;
    // Centres the sheet and lines up the top edges. For a parent from x 100 with width 400 and its
    // top at 500, a 200 by 150 sheet gets x 300 - 100 = 200 and y 500 - 150 = 350.
    m_attachedSheet->setFrame(
        { m_frame.midX() - size.width / 2, m_frame.maxY() - size.height, size.width, size.height }, false);
    m_attachedSheet->makeKeyAndOrderFront();
}

void Window::endSheet(Window* sheet)
{
    if (!sheet || m_attachedSheet.get() != sheet)
        return;
    // The move empties m_attachedSheet before anything else is called, so code run by orderOut()
    // finds no sheet attached. The local reference keeps the sheet alive until the end of the
    // method.
    auto detached = std::move(m_attachedSheet);
    detached->m_sheetParent = nullptr;
    detached->orderOut();
    // The sheet was made key when it began, so a visible parent takes that back.
    if (m_visible)
        makeKeyWindow();
}

bool Window::makeFirstResponder(Responder* responder)
{
    if (!responder)
        responder = this;
    if (responder == m_firstResponder)
        return true;
    // The old responder may refuse to give up its place; nothing has changed then.
    if (m_firstResponder && !m_firstResponder->resignFirstResponder())
        return false;
    // The old responder has already resigned at this point, so when the new one refuses, the
    // window takes over and the old one is not put back. The window itself is not asked.
    if (responder != this && (!responder->acceptsFirstResponder() || !responder->becomeFirstResponder())) {
        m_firstResponder = this;
        return false;
    }
    m_firstResponder = responder;
    return true;
}

void Window::sendEvent(Event const& event)
{
    // A handler may close the window, so a reference is held until the event is dealt with.
    auto self = weak_from_this().lock();
    switch (event.type) {
    case Event::Type::LeftMouseDown:
    case Event::Type::RightMouseDown: {
        if (!isKeyWindow())
            makeKeyWindow();
        if (!isMainWindow())
            makeMainWindow();
        updateTrackingRects(event.locationInWindow);
        // The content view's frame is given in window coordinates, which is what hitTest() expects
        // of its point.
        View* hit = m_contentView ? m_contentView->hitTest(event.locationInWindow) : nullptr;
        // Recorded before the handler runs, and also when null: the drags and the release that
        // follow go to this view wherever the pointer is by then, or to nobody.
        m_mouseDownView = hit;
        if (!hit)
            return;
        if (hit->acceptsFirstResponder())
            makeFirstResponder(hit);
        if (event.type == Event::Type::LeftMouseDown)
            hit->mouseDown(event);
        else
            hit->rightMouseDown(event);
        return;
    }
    case Event::Type::LeftMouseDragged:
    case Event::Type::RightMouseDragged:
        updateTrackingRects(event.locationInWindow);
        if (m_mouseDownView)
            m_mouseDownView->mouseDragged(event);
        return;
    case Event::Type::LeftMouseUp:
    case Event::Type::RightMouseUp: {
        updateTrackingRects(event.locationInWindow);
        auto* view = m_mouseDownView;
        // Cleared before the handler runs, so the press is over by the time mouseUp() or
        // rightMouseUp() is called.
        m_mouseDownView = nullptr;
        if (!view)
            return;
        if (event.type == Event::Type::LeftMouseUp)
            view->mouseUp(event);
        else
            view->rightMouseUp(event);
        return;
    }
    case Event::Type::MouseMoved:
        updateTrackingRects(event.locationInWindow);
        // Moves go to the first responder and not to the view under the pointer, and only when the
        // window asked for them. Tracking rectangles are updated either way.
        if (m_acceptsMouseMovedEvents && m_firstResponder)
            m_firstResponder->mouseMoved(event);
        return;
    case Event::Type::MouseEntered:
        updateTrackingRects(event.locationInWindow);
        return;
    case Event::Type::MouseExited:
        updateTrackingRects(std::nullopt);
        return;
    case Event::Type::KeyDown:
        if (m_firstResponder)
            m_firstResponder->keyDown(event);
        return;
    case Event::Type::KeyUp:
        if (m_firstResponder)
            m_firstResponder->keyUp(event);
        return;
    case Event::Type::ApplicationDefined:
        return;
    }
}

int32_t Window::addTrackingRect(
    View& view, Rect const& rect, Responder* owner, void* userData, bool assumeInside)
{
    TrackingRect tracking;
    tracking.tag = s_nextTrackingTag++;
    tracking.view = &view;
    // Converted to window coordinates once, here; later events are compared with this stored
    // rectangle.
    tracking.rect = view.convertRectToView(rect, nullptr);
    tracking.owner = owner;
    tracking.userData = userData;
    // The starting state decides the first event: with true and the pointer outside, the next
    // update sends an exit; with false and the pointer inside, it sends an entry.
    tracking.inside = assumeInside;
    m_trackingRects.push_back(tracking);
    return tracking.tag;
}

void Window::removeTrackingRect(int32_t tag)
{
    std::erase_if(m_trackingRects, [tag](TrackingRect const& tracking) { return tracking.tag == tag; });
}

void Window::updateTrackingRects(std::optional<Point> pointer)
{
    m_lastPointer = pointer;
    // An owner may add or remove rectangles while it is told.
    auto tags = std::vector<int32_t>();
    for (auto const& tracking : m_trackingRects)
        tags.push_back(tracking.tag);
    for (auto tag : tags) {
        // Each tag is looked up afresh, because an owner told earlier in this loop may have
        // removed the entry or caused the list to move in memory.
        auto it = std::find_if(m_trackingRects.begin(), m_trackingRects.end(),
            [tag](TrackingRect const& tracking) { return tracking.tag == tag; });
        if (it == m_trackingRects.end())
            continue;
        bool inside = pointer && it->rect.containsPoint(*pointer);
        if (inside == it->inside)
            continue;
        // Stored before the owner is told, so an update started from its handler does not report
        // the same crossing twice.
        it->inside = inside;
        Event event;
        event.type = inside ? Event::Type::MouseEntered : Event::Type::MouseExited;
        event.locationInWindow = pointer.value_or(Point {});
        event.trackingNumber = tag;
        event.window = this;
        auto* owner = it->owner;
        if (!owner)
            continue;
        if (inside)
            owner->mouseEntered(event);
        else
            owner->mouseExited(event);
    }
}

// Works by comparing addresses alone, which lets ~View() call it too. The first responder is
// replaced without asking it to resign. setWindowForHierarchy() makes this call for each view of
// the subtree in turn.
void Window::viewWillLeaveWindow(View& view)
{
    std::erase_if(m_trackingRects,
        [&](TrackingRect const& tracking) { return tracking.view == &view || tracking.owner == &view; });
    if (m_mouseDownView == &view)
        m_mouseDownView = nullptr;
    if (m_firstResponder == &view)
        m_firstResponder = this;
}

void Window::windowSystemDidMove(Rect const& frame)
{
    // The counterpart of setFrame() for a frame reported by the window system. It does not call
    // the platform window, which would send the same frame back.
    auto oldSize = m_frame.size;
    m_frame = frame;
    if (m_contentView && oldSize != frame.size)
        m_contentView->setFrame({ 0, 0, frame.width(), frame.height() });
    if (oldSize != frame.size && m_delegate)
        m_delegate->windowDidResize(notification("NSWindowDidResizeNotification", *this));
}

void Window::setViewsNeedDisplay(Rect const& rect)
{
    auto part = rect.intersection({ 0, 0, m_frame.width(), m_frame.height() });
    if (part.isEmpty())
        return;
    // One growing union is kept: {{0, 0}, {10, 10}} and {{90, 90}, {10, 10}} together make {{0,
    // 0}, {100, 100}}. Parts are collected for a hidden window as well, but the platform window
    // hears of them only while it is visible.
    m_invalid = m_invalid.unite(part);
    if (m_platform && m_visible) {
        m_platform->invalidate(part);
        Application::shared().windowNeedsDisplay(*this);
    }
}

void Window::displayIfNeeded()
{
    if (m_invalid.isEmpty() || !m_platform || !m_visible)
        return;
    m_platform->displayNow();
}

void Window::display()
{
    setViewsNeedDisplay({ 0, 0, m_frame.width(), m_frame.height() });
    displayIfNeeded();
}

void Window::drawRect(Rect const& rect, GraphicsContext& context)
{
    GraphicsContext::ScopedCurrent current(context);
    {
        // Keeps the background colour from becoming the starting colour of the views drawn next.
        GraphicsStateSaver saver;
        if (m_backgroundColor)
            m_backgroundColor->set();
        else
            Color::clearColor()->set();
        rectFill(rect);
    }
    if (m_contentView && !m_contentView->isHidden())
        m_contentView->displayRectIgnoringOpacity(rect, context);
    // Drawing only some of the invalid area leaves all of it recorded, since a single rectangle
    // cannot hold the remainder exactly.
    if (rect.containsRect(m_invalid))
        m_invalid = {};
}

bool Window::respondsToAction(std::string_view action) const
{
    // These names must match the ones performAction() handles, which ignores a name it does not
    // know.
    return action == "close" || action == "performClose" || action == "orderOut" || action == "orderFront"
        || action == "makeKeyAndOrderFront";
}

void Window::performAction(std::string_view action, Object* sender)
{
    if (action == "close")
        close();
    else if (action == "performClose")
        performClose(sender);
    else if (action == "orderOut")
        orderOut(sender);
    else if (action == "orderFront")
        orderFront(sender);
    else if (action == "makeKeyAndOrderFront")
        makeKeyAndOrderFront(sender);
}

} // namespace GUI
