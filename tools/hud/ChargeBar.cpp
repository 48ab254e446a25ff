#include "ChargeBar.h"
#include <algorithm>
#include <gradient/QMFlatGradientView.h>
#include <hud/ZRHUDUtils.h>
#include <platform/base/ClassRegistry.h>
#include <platform/gfx/Color.h>

using namespace Base;
using namespace Gfx;
using namespace GUI;

QUORVEL_DEFINE_CLASS(ChargeBar, "QuorvelChargeBar", Allocated)

namespace {

// Below this the bar turns red.
constexpr double lowCharge = 0.2;

} // namespace

bool ChargeBar::initWithFrame(Rect const& frame)
{
    if (!View::initWithFrame(frame))
        return false;
    makeBar();
    return true;
}

bool ChargeBar::initWithCoder(Decoder& coder)
{
    if (!View::initWithCoder(coder))
        return false;
    makeBar();
    return true;
}

void ChargeBar::makeBar()
{
    m_bar = View::make<QMFlatGradientView>({ 0, 0, 0, bounds().height() });
    addSubview(m_bar);
    showFraction();
}

void ChargeBar::setFrame(Rect const& frame)
{
    View::setFrame(frame);
    layOut();
}

// A reading that leaves the charge as it was draws nothing: the idle HUD
// does no more than read its batteries.
void ChargeBar::setFraction(double fraction)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    showFraction();
}

void ChargeBar::showFraction()
{
    if (!m_bar)
        return;
    if (m_fraction < lowCharge) {
        m_bar->setLightColor(Color::colorWithDeviceRed(1.0f, 0.45f, 0.4f, 1));
        m_bar->setDarkColor(Color::colorWithDeviceRed(0.75f, 0.12f, 0.1f, 1));
    } else {
        m_bar->setLightColor(Color::colorWithDeviceRed(0.6f, 0.92f, 0.45f, 1));
        m_bar->setDarkColor(Color::colorWithDeviceRed(0.18f, 0.6f, 0.2f, 1));
    }
    layOut();
}

void ChargeBar::layOut()
{
    if (m_bar)
        m_bar->setFrame({ 0, 0, float(bounds().width() * m_fraction), bounds().height() });
    setNeedsDisplay(true);
}

void ChargeBar::drawRect(Rect const&)
{
    // The empty track: a dark groove with a slightly lighter bottom.
    linearGradientFillWithStartColor(*BezierPath::bezierPathWithRect(bounds()),
        *Color::colorWithCalibratedWhite(0.3f, 0.6f), *Color::colorWithCalibratedWhite(0.05f, 0.6f));
}
