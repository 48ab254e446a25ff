/*
 * Turns mouse input into a highlight, a state and an action, and draws the result. mouseDown() and
 * mouseDragged() change just the highlight; mouseUp() goes by where the button is released and
 * leaves the rest to performClick(). drawRect() reads the stored fields, partly through
 * keepsState() and currentImage(), so the setters store a value and ask for a redraw.
 */
#include "Button.h"
#include "Event.h"
#include <algorithm>
#include <platform/base/ClassRegistry.h>
#include <platform/base/String.h>
#include <platform/base/archive/Decoder.h>
#include <platform/gfx/AttributedString.h>
#include <platform/gfx/BezierPath.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/GraphicsContext.h>
#include <platform/gfx/Image.h>

using namespace Base;
using namespace Gfx;

namespace GUI {

QUORVEL_DEFINE_CLASS(Button, "NSButton", Allocated)

bool Button::initWithFrame(Rect const& frame)
{
    return Control::initWithFrame(frame);
}

bool Button::initWithCoder(Decoder& coder)
{
    if (!Control::initWithCoder(coder))
        return false;
    if (coder.containsValueForKey("buttonType")) {
        auto type = coder.decodeInt32ForKey("buttonType");
        if (type < 0 || type > 7) {
            coder.failWithError(Error("\"buttonType\" is not a button type (0 to 7)"));
            return false;
        }
        m_type = Type(type);
    }
    if (auto title = coder.decodeObjectOfClassForKey<String>("title"))
        m_title = title->text();
    m_image = coder.decodeObjectOfClassForKey<Image>("image");
    m_alternateImage = coder.decodeObjectOfClassForKey<Image>("alternateImage");
    if (coder.containsValueForKey("bordered"))
        m_bordered = coder.decodeBoolForKey("bordered");
    // A number out of range is clamped here, where a bad button type fails the decoding: 7 becomes
    // 2 and -1 becomes 0.
    if (coder.containsValueForKey("focusRingType"))
        m_focusRingType = FocusRingType(std::clamp(coder.decodeInt32ForKey("focusRingType"), 0, 2));
    if (coder.containsValueForKey("state"))
        m_state = coder.decodeInt32ForKey("state") != 0;
    return true;
}

void Button::setImage(std::shared_ptr<Image> image)
{
    m_image = std::move(image);
    setNeedsDisplay(true);
}

void Button::setAlternateImage(std::shared_ptr<Image> image)
{
    m_alternateImage = std::move(image);
    setNeedsDisplay(true);
}

void Button::setBordered(bool bordered)
{
    m_bordered = bordered;
    setNeedsDisplay(true);
}

void Button::setTitle(std::string title)
{
    m_title = std::move(title);
    setNeedsDisplay(true);
}

void Button::setState(int32_t state)
{
    // Anything but 0 counts as on, so -1 and 2 do too.
    m_state = state != 0;
    setNeedsDisplay(true);
}

void Button::highlight(bool highlighted)
{
    // mouseDragged() calls this for each movement; the check limits redraws to when the pointer
    // crosses the edge.
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    setNeedsDisplay(true);
}

bool Button::keepsState() const
{
    return m_type == Type::PushOnPushOff || m_type == Type::Toggle || m_type == Type::Switch
        || m_type == Type::Radio || m_type == Type::OnOff;
}

void Button::performClick(Object*)
{
    // mouseUp() does not check this itself and relies on it here.
    if (!isEnabled())
        return;
    // The state flips before the action is sent, so the receiver reads the new one. Types that
    // keep no state just send the action.
    if (keepsState())
        setState(m_state ? 0 : 1);
    sendAction();
}

void Button::mouseDown(Event const&)
{
    if (isEnabled())
        highlight(true);
}

void Button::mouseDragged(Event const& event)
{
    // The point is in window coordinates, for which the null view stands. Dragging out drops the
    // highlight and dragging back restores it.
    if (isEnabled())
        highlight(bounds().containsPoint(convertPointFromView(event.locationInWindow, nullptr)));
}

void Button::mouseUp(Event const& event)
{
    bool inside = bounds().containsPoint(convertPointFromView(event.locationInWindow, nullptr));
    // Cleared wherever the release happens, and before the click, so that the button does not stay
    // pressed while the action runs.
    highlight(false);
    if (inside)
        performClick(this);
}

std::shared_ptr<Image> const& Button::currentImage() const
{
    // PushOnPushOff and OnOff keep a state too, but show it by the darker bezel and not by the
    // alternate image.
    bool alternate = (m_type == Type::MomentaryChange && m_highlighted)
        || ((m_type == Type::Toggle || m_type == Type::Switch || m_type == Type::Radio) && m_state);
    return alternate && m_alternateImage ? m_alternateImage : m_image;
}

void Button::drawRect(Rect const&)
{
    auto area = bounds();
    if (m_bordered) {
        auto bezel = BezierPath::bezierPath();
        auto inset = area.insetBy(0.5f, 0.5f);
        // At most half the height, so that the corners of a low button do not overlap: a height of
        // 6 leaves 5 after the inset and gives 2.5, while a height of 20 gives 4.
        float radius = std::min(4.0f, inset.height() / 2);
        // The arcs run from the lower left corner through the lower right, upper right and upper
        // left. Straight sides join them, and closePath() adds the left one.
        bezel->appendBezierPathWithArcWithCenter(
            { inset.minX() + radius, inset.minY() + radius }, radius, 180, 270);
        bezel->appendBezierPathWithArcWithCenter(
            { inset.maxX() - radius, inset.minY() + radius }, radius, 270, 360);
        bezel->appendBezierPathWithArcWithCenter(
            { inset.maxX() - radius, inset.maxY() - radius }, radius, 0, 90);
        bezel->appendBezierPathWithArcWithCenter(
            { inset.minX() + radius, inset.maxY() - radius }, radius, 90, 180);
        bezel->closePath();
        (m_highlighted || (keepsState() && m_state) ? Color::colorWithCalibratedWhite(0.75f, 1)
                                                    : Color::colorWithCalibratedWhite(0.97f, 1))
            ->setFill();
        bezel->fill();
        Color::colorWithCalibratedWhite(0.55f, 1)->setStroke();
        bezel->stroke();
    }
    if (auto const& image = currentImage()) {
        auto size = image->size();
        // Shrinks to fit but never enlarges: a 64 by 32 image in a 32 by 32 button gets 0.5 and is
        // drawn 32 by 16. An extent of zero counts as 1, which avoids dividing by it.
        float scale = std::min({ 1.0f, size.width > 0 ? area.width() / size.width : 1.0f,
            size.height > 0 ? area.height() / size.height : 1.0f });
        Size drawn { size.width * scale, size.height * scale };
        Rect into { area.midX() - drawn.width / 2, area.midY() - drawn.height / 2, drawn.width,
            drawn.height };
        image->drawInRect(into, {}, CompositingOperation::SourceOver, isEnabled() ? 1.0f : 0.5f);
    }
    // Drawn last and centred like the image, so a title lies over it.
    if (!m_title.empty()) {
        TextAttributes attributes { "DejaVu Sans", 12, false, false, 0, 0, 0, isEnabled() ? 1.0f : 0.4f };
        auto text = AttributedString::createWithString(m_title, attributes);
        auto size = text->size();
        text->drawAtPoint({ area.midX() - size.width / 2, area.midY() - size.height / 2 });
    }
}

} // namespace GUI
