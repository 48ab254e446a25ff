/*
 * Draws progress as a ring of spokes or as a bar, from state set by the decoder, the setters and a
 * repeating timer. While it runs, the timer moves m_phase on by one step and asks for a redraw;
 * drawRect() then picks the drawing, which reads the phase. The timer's existence is the one
 * record of whether the indicator is animating, so startAnimation() and stopAnimation() create and
 * drop it.
 */
#include "ProgressIndicator.h"
#include <algorithm>
#include <cmath>
#include <numbers>
#include <platform/base/ClassRegistry.h>
#include <platform/base/Timer.h>
#include <platform/base/archive/Decoder.h>
#include <platform/gfx/BezierPath.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/GraphicsContext.h>

using namespace Base;
using namespace Gfx;

namespace GUI {

QUORVEL_DEFINE_CLASS(ProgressIndicator, "NSProgressIndicator", Allocated)

namespace {

constexpr int spokes = 12;
// With 12 spokes at 1/12 second each, a full turn takes one second.
constexpr double stepInterval = 1.0 / 12;

} // namespace

ProgressIndicator::~ProgressIndicator()
{
    // The timer's callback holds a bare this, so it must not fire once the object is gone.
    if (m_timer)
        m_timer->invalidate();
}

bool ProgressIndicator::initWithCoder(Decoder& coder)
{
    if (!View::initWithCoder(coder))
        return false;
    // An absent key keeps the member's default, here and below. Any style but 0 means spinning.
    if (coder.containsValueForKey("style"))
        m_style = coder.decodeInt32ForKey("style") == 0 ? Style::Bar : Style::Spinning;
    if (coder.containsValueForKey("indeterminate"))
        m_indeterminate = coder.decodeBoolForKey("indeterminate");
    if (coder.containsValueForKey("displayedWhenStopped"))
        m_displayedWhenStopped = coder.decodeBoolForKey("displayedWhenStopped");
    if (coder.containsValueForKey("minValue"))
        m_minValue = coder.decodeDoubleForKey("minValue");
    if (coder.containsValueForKey("maxValue"))
        m_maxValue = coder.decodeDoubleForKey("maxValue");
    if (coder.containsValueForKey("doubleValue"))
        m_value = coder.decodeDoubleForKey("doubleValue");
    if (coder.containsValueForKey("spokeColor"))
        m_spokeColor = coder.decodeObjectOfClassForKey<Color>("spokeColor");
    return true;
}

void ProgressIndicator::setStyle(Style style)
{
    m_style = style;
    setNeedsDisplay(true);
}

void ProgressIndicator::setIndeterminate(bool indeterminate)
{
    m_indeterminate = indeterminate;
    setNeedsDisplay(true);
}

void ProgressIndicator::setDisplayedWhenStopped(bool displayed)
{
    m_displayedWhenStopped = displayed;
    setNeedsDisplay(true);
}

void ProgressIndicator::setDoubleValue(double value)
{
    m_value = value;
    setNeedsDisplay(true);
}

void ProgressIndicator::startAnimation(Object*)
{
    // A second timer would replace the only handle through which the first can be invalidated.
    if (m_timer)
        return;
    m_timer = Timer::scheduledTimer(stepInterval, Repeats::Yes, [this](Timer&) {
        // Stays within 0 to 11; drawSpinner() relies on that to keep its spoke ages from going
        // negative.
        m_phase = (m_phase + 1) % spokes;
        setNeedsDisplay(true);
    });
    setNeedsDisplay(true);
}

void ProgressIndicator::stopAnimation(Object*)
{
    if (!m_timer)
        return;
    m_timer->invalidate();
    // isAnimating() tests this pointer. The phase is kept, so a later start goes on from the same
    // spoke.
    m_timer.reset();
    setNeedsDisplay(true);
}

void ProgressIndicator::setSpokeColor(std::shared_ptr<Color> color)
{
    m_spokeColor = std::move(color);
    setNeedsDisplay(true);
}

void ProgressIndicator::drawRect(Rect const&)
{
    if (!isAnimating() && !m_displayedWhenStopped)
        return;
    if (m_style == Style::Spinning)
        drawSpinner();
    else
        drawBar();
}

void ProgressIndicator::drawSpinner()
{
    auto area = bounds();
    float radius = std::min(area.width(), area.height()) / 2;
    if (radius <= 0)
        return;
    Point centre { area.midX(), area.midY() };
    float width = std::max(1.0f, radius * 0.18f);
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the phase is darkest; those behind it fade.
        int age = (m_phase - i + spokes) % spokes;
        // At phase 3, spoke 3 has age 0 and alpha 1, spoke 2 has age 1 and about 0.93, and spoke 4
        // has age 11 and about 0.22. At rest all spokes share 0.3.
        float alpha = isAnimating() ? 0.15f + 0.85f * float(spokes - age) / spokes : 0.3f;
        // Spoke 0 points along positive y and the angle falls from there, so spoke 3 lies at angle
        // 0, along positive x.
        double angle = std::numbers::pi / 2 - 2 * std::numbers::pi * i / spokes;
        Point inner { float(centre.x + std::cos(angle) * radius * 0.45),
            float(centre.y + std::sin(angle) * radius * 0.45) };
        // Half the line width is held back for the round cap: at radius 16 the width is 2.88, the
        // line ends at 14.56 and the cap reaches 16.
        Point outer { float(centre.x + std::cos(angle) * (radius - width / 2)),
            float(centre.y + std::sin(angle) * (radius - width / 2)) };
        BezierPath spoke;
        spoke.setLineWidth(width);
        spoke.moveToPoint(inner);
        spoke.lineToPoint(outer);
        if (m_spokeColor)
            m_spokeColor->colorWithAlphaComponent(m_spokeColor->alphaComponent() * alpha)->setStroke();
        else
            Color::colorWithCalibratedWhite(0.2f, alpha)->setStroke();
        if (auto* context = GraphicsContext::currentContext())
            cairo_set_line_cap(context->cairo(), CAIRO_LINE_CAP_ROUND);
        spoke.stroke();
    }
}

void ProgressIndicator::drawBar()
{
    auto area = bounds().insetBy(0.5f, 0.5f);
    Color::colorWithCalibratedWhite(0.85f, 1)->setFill();
    BezierPath::fillRect(area);
    Color::colorWithCalibratedWhite(0.6f, 1)->setStroke();
    BezierPath::strokeRect(area);
    Color::colorWithCalibratedRed(0.25f, 0.5f, 0.9f, 1)->setFill();
    if (m_indeterminate) {
        // Stripes that move one step along at each tick.
        GraphicsStateSaver saver;
        // The bands below overrun the bar at both ends, so they need this clip.
        BezierPath::bezierPathWithRect(area)->addClip();
        float stripe = std::max(4.0f, area.height());
        // The pattern repeats every two stripes, and 12 phases cover just that distance, so the
        // wrap to phase 0 shows no jump. With a stripe of 12, each tick moves it by 2. Starting
        // two stripes early covers the left edge.
        for (float x = area.minX() - 2 * stripe + float(m_phase) * stripe * 2 / spokes; x < area.maxX();
             x += 2 * stripe) {
            BezierPath band;
            band.moveToPoint({ x, area.minY() });
            band.lineToPoint({ x + stripe, area.minY() });
            band.lineToPoint({ x + 2 * stripe, area.maxY() });
            band.lineToPoint({ x + stripe, area.maxY() });
            band.closePath();
            band.fill();
        }
        return;
    }
    // A range of 20 to 60 with value 30 fills a quarter; values outside the range are clamped, and
    // an empty or reversed range fills nothing.
    double span = m_maxValue - m_minValue;
    double fraction = span > 0 ? std::clamp((m_value - m_minValue) / span, 0.0, 1.0) : 0;
    BezierPath::fillRect({ area.x(), area.y(), float(area.width() * fraction), area.height() });
}

} // namespace GUI
