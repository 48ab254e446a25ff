/*
 * Reshapes the base HUD view into a balloon by overriding its geometry and drawing. Both set-up
 * paths run the base class first, then set the arrow height and lift the grip by it. bodyRect
 * leaves a strip of that height free at the bottom, and arrowPath puts the triangle there for both
 * outline and drawShapes.
 */
#include "ZRHUDBalloonView.h"
#include "ZRHUDResizer.h"
#include "ZRHUDUtils.h"
#include <platform/base/ClassRegistry.h>
#include <platform/gfx/BezierPath.h>
#include <platform/gfx/Color.h>

using namespace Base;
using namespace Gfx;
using namespace GUI;

QUORVEL_DEFINE_CLASS(ZRHUDBalloonView, "ZRHUDBalloonView", Allocated)

namespace {

// The balloon's corners keep this radius, whatever the view's own.
constexpr float balloonRadius = 8;

} // namespace

bool ZRHUDBalloonView::initWithFrame(Rect const& frame)
{
    if (!ZRHUDView::initWithFrame(frame))
        return false;
    m_arrowHeight = 40;
    liftGrip();
    return true;
}

void ZRHUDBalloonView::awakeFromNib()
{
    ZRHUDView::awakeFromNib();
    m_arrowHeight = 40;
    liftGrip();
}

void ZRHUDBalloonView::liftGrip()
{
    if (!m_resizer)
        return;
    // The lift is relative to the grip's present frame, so the height must be set first, and a
    // second call would raise the grip again.
    auto frame = m_resizer->frame();
    m_resizer->setFrame({ frame.x(), frame.y() + float(m_arrowHeight), frame.width(), frame.height() });
}

Rect ZRHUDBalloonView::bodyRect() const
{
    auto b = bounds();
    float a = float(m_arrowHeight);
    // With 200 of height, a title of 20 and an arrow of 40, the body is 140 high.
    return { b.x(), b.y() + a, b.width(), b.height() - m_titleHeight - a };
}

float ZRHUDBalloonView::bodyCornerRadius() const
{
    return balloonRadius;
}

std::shared_ptr<BezierPath> ZRHUDBalloonView::arrowPath() const
{
    // The arrow: its tip at the bottom-left corner, its upper side on the
    // body's lower edge from half the arrow's height (a whole number) to it.
    auto b = bounds();
    float a = float(m_arrowHeight);
    auto arrow = BezierPath::bezierPath();
    arrow->moveToPoint({ b.x(), b.y() });
    arrow->lineToPoint({ b.x() + float(m_arrowHeight / 2), b.y() + a });
    arrow->lineToPoint({ b.x() + a, b.y() + a });
    arrow->closePath();
    return arrow;
}

std::shared_ptr<BezierPath> ZRHUDBalloonView::outline() const
{
    auto path = ZRHUDView::outline();
    path->appendBezierPath(*arrowPath());
    return path;
}

void ZRHUDBalloonView::drawShapes()
{
    if (m_bodyColor)
        m_bodyColor->set();
    bezierPathWithRoundedRectBottom(bodyRect(), balloonRadius)->fill();
    // Filled before the title's colour is set, so that arrow and body share one colour.
    arrowPath()->fill();
    if (m_titleColor)
        m_titleColor->set();
    bezierPathWithRoundedRectTop(titleRect(), balloonRadius)->fill();
}
