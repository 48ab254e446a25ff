#include "ZRHUDView.h"
#include "ZRHUDResizer.h"
#include "ZRHUDUtils.h"
#include <cmath>
#include <cstdio>
#include <platform/base/ClassRegistry.h>
#include <platform/base/SystemLog.h>
#include <platform/gfx/AttributedString.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/GraphicsContext.h>
#include <platform/gui/Event.h>
#include <platform/gui/Screen.h>
#include <platform/gui/Window.h>

using namespace Base;
using namespace Gfx;
using namespace GUI;

QUORVEL_DEFINE_CLASS(ZRHUDView, "ZRHUDView", Allocated)

namespace {

// The screen a drag keeps the HUD on, taken 22 points down.
Rect dragScreen()
{
    auto screen = Screen::mainScreen();
    Rect frame = screen ? screen->frame() : Rect {};
    frame.origin.y -= 22;
    return frame;
}

// How far a visible grip keeps from the bottom and right edges: with the
// corner's radius of 8, its bottom-right point stays inside the arc.
constexpr float gripInset = 3;

// The two markups of the title, shadow copy first: with style attributes,
// and with font elements.
constexpr char const* styleShadow
    = "<span style=\"font-family:'Lucida Grande';font-size:10px;font-weight:bold;color:#000000;\">%@</span>";
constexpr char const* styleText
    = "<span style=\"font-family:'Lucida Grande';font-size:10px;font-weight:bold;color:#ffffff;\">%@</span>";
constexpr char const* fontShadow = "<span style=\"font-size:10px;\"><font face=\"Lucida Grande\" "
                                   "color=\"#000000\"><b>%@</b></font></span>";
constexpr char const* fontText = "<span style=\"font-size:10px;\"><font face=\"Lucida Grande\" "
                                 "color=\"#ffffff\"><b>%@</b></font></span>";

// The title stands in the markup as text: characters that HTML reads as
// markup are written as entities.
std::string escaped(std::string const& text)
{
    std::string result;
    for (char c : text) {
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        default:
            result.push_back(c);
        }
    }
    return result;
}

std::string filled(char const* markup, std::string const& title)
{
    std::string text = markup;
    text.replace(text.find("%@"), 2, escaped(title));
    return text;
}

} // namespace

bool ZRHUDView::initWithFrame(Rect const& frame)
{
    if (!View::initWithFrame(frame))
        return false;
    m_positionInitialized = false;
    m_titleHeight = 18;
    m_cornerRadius = 8;
    setDefaultColors();
    // In the bounds, far enough from the rounded corner that the grip's
    // stripes stay inside the outline.
    auto b = bounds();
    addGrip({ b.maxX() - 11 - gripInset, b.y() + gripInset, 11, 11 }, false);
    return true;
}

void ZRHUDView::setDefaultColors()
{
    m_alpha = 0.9f;
    setBodyColor(Color::colorWithCalibratedRed(0.12f, 0.12f, 0.12f, 0.9f));
    setTitleColor(Color::colorWithCalibratedRed(0.25f, 0.25f, 0.25f, m_alpha));
}

void ZRHUDView::awakeFromNib()
{
    m_positionInitialized = false;
    m_titleHeight = 18;
    m_cornerRadius = 8;
    setDefaultColors();
    auto b = bounds();
    addGrip({ b.x() + b.width() - 17, b.y() + 6, 11, 11 }, true);
    if (auto* window = this->window())
        window->setAcceptsMouseMovedEvents(true);
}

void ZRHUDView::addGrip(Rect const& frame, bool hidden)
{
    auto grip = View::make<ZRHUDResizer>(frame);
    grip->setHidden(hidden);
    addSubview(grip);
    m_resizer = grip;
}

void ZRHUDView::setToolTip(std::string text)
{
    m_toolTipString = std::move(text);
}

std::string ZRHUDView::stringForToolTip(View*, int32_t, Point, void*) const
{
    return m_toolTipString;
}

Rect ZRHUDView::bodyRect() const
{
    auto b = bounds();
    return { b.x(), b.y(), b.width(), b.height() - m_titleHeight };
}

Rect ZRHUDView::titleRect() const
{
    auto b = bounds();
    return { b.x(), b.y() + (b.height() - m_titleHeight), b.width(), m_titleHeight };
}

void ZRHUDView::drawRect(Rect const& dirty)
{
    auto* context = GraphicsContext::currentContext();
    if (!context)
        return;
    auto body = bodyRect();
    // The common redraw (a control in the body): one fill, nothing else,
    // unless the part reaches a rounded bottom corner, which a square fill
    // would cover.
    float r = bodyCornerRadius();
    Rect leftCorner { body.x(), body.y(), r, r };
    Rect rightCorner { body.maxX() - r, body.y(), r, r };
    if (body.containsRect(dirty) && !dirty.intersects(leftCorner) && !dirty.intersects(rightCorner)) {
        if (m_bodyColor)
            m_bodyColor->set();
        rectFill(dirty);
        return;
    }
    context->setShouldAntialias(true);
    Color::clearColor()->set();
    rectFill(bounds());
    drawShapes();
    _drawTitle();
}

void ZRHUDView::drawShapes()
{
    // A colour never set leaves the clear colour current.
    if (m_bodyColor)
        m_bodyColor->set();
    bezierPathWithRoundedRectBottom(bodyRect(), m_cornerRadius)->fill();
    if (m_titleColor)
        m_titleColor->set();
    bezierPathWithRoundedRectTop(titleRect(), m_cornerRadius)->fill();
}

std::shared_ptr<BezierPath> ZRHUDView::outline() const
{
    auto path = bezierPathWithRoundedRectBottom(bodyRect(), bodyCornerRadius());
    appendBezierPathWithRoundedRectTop(*path, titleRect(), m_cornerRadius);
    return path;
}

std::string ZRHUDView::titleMarkup(bool shadowCopy) const
{
    auto* window = this->window();
    // Taken anew for each copy.
    std::string title = window ? window->title() : std::string();
    bool styled = window && window->respondsToSetShowsToolbarButton();
    if (styled)
        return filled(shadowCopy ? styleShadow : styleText, title);
    return filled(shadowCopy ? fontShadow : fontText, title);
}

std::shared_ptr<AttributedString> ZRHUDView::importedTitle(bool shadowCopy)
{
    auto& imported = shadowCopy ? m_shadowTitle : m_textTitle;
    auto markup = titleMarkup(shadowCopy);
    if (!imported.text || imported.markup != markup) {
        imported.text = AttributedString::createWithHTML(*unicodeStringData(markup));
        imported.markup = std::move(markup);
    }
    return imported.text;
}

void ZRHUDView::_drawTitle()
{
    auto b = bounds();
    auto shadow = importedTitle(true);
    if (!shadow)
        return;
    float tx = 0.5f * b.width() - 0.5f * shadow->size().width;
    shadow->drawAtPoint({ tx, b.height() - m_titleHeight + 1 });
    if (auto text = importedTitle(false))
        text->drawAtPoint({ tx, b.height() - m_titleHeight + 2 });
}

bool ZRHUDView::becomeFirstResponder()
{
    if (!View::becomeFirstResponder())
        return false;
    setKeyboardFocusRingNeedsDisplayInRect(visibleRect());
    return true;
}

bool ZRHUDView::resignFirstResponder()
{
    if (!View::resignFirstResponder())
        return false;
    setKeyboardFocusRingNeedsDisplayInRect(visibleRect());
    return true;
}

void ZRHUDView::windowDidBecomeKey(Notification const&)
{
    if (window() && window()->firstResponder() == this)
        setKeyboardFocusRingNeedsDisplayInRect(visibleRect());
}

void ZRHUDView::windowDidResignKey(Notification const&)
{
    if (window() && window()->firstResponder() == this)
        setKeyboardFocusRingNeedsDisplayInRect(visibleRect());
}

View* ZRHUDView::hitTest(Point point)
{
    auto* hit = View::hitTest(point);
    auto* window = this->window();
    if (!window || !window->attachedSheet())
        return hit;
    // While a sheet hangs from the window, only the view itself is hit.
    return hit == this ? this : nullptr;
}

void ZRHUDView::mouseDown(Event const& event)
{
    // The drag is measured from the press, so that its first movement
    // moves the window too; from where the pointer was when it was pressed,
    // not where it is when the press is handled, so that no travel is lost
    // while the program is busy.
    m_mostRecentPoint = event.screenLocation();
    m_theScreen = dragScreen();
    m_positionInitialized = true;
    View::mouseDown(event);
}

void ZRHUDView::mouseDragged(Event const& event)
{
    auto* window = this->window();
    if (!window)
        return;
    Point p = event.screenLocation();
    Rect f = window->frame();
    if (!m_positionInitialized) {
        m_mostRecentPoint = p;
        m_theScreen = dragScreen();
        m_positionInitialized = true;
    }
    float dx = std::trunc(p.x) - m_mostRecentPoint.x;
    float dy = std::trunc(p.y) - m_mostRecentPoint.y;
    m_mostRecentPoint = p;
    Rect moved { f.x() + dx, f.y() + dy, f.width(), f.height() };
    // The top edge stays at or below a line 22 points under the screen's top.
    float top = m_theScreen.y() + m_theScreen.height();
    if (moved.y() + moved.height() > top)
        moved.origin.y = top - moved.height();
    window->setFrame(moved, true);
}

void ZRHUDView::mouseUp(Event const& event)
{
    m_positionInitialized = false;
    View::mouseUp(event);
}

void ZRHUDView::debugRect(Rect const& rect, std::string const& name) const
{
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "(%f, %f, %f, %f)", double(rect.x()), double(rect.y()),
        double(rect.width()), double(rect.height()));
    SystemLog::write(name + ": " + numbers);
}
