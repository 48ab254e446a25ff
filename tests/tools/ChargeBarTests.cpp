#include <algorithm>
#include <gradient/QMFlatGradientView.h>
#include <gtest/gtest.h>
#include <platform/gfx/Bitmap.h>
#include <platform/gui/ViewRenderer.h>
#include <tools/hud/ChargeBar.h>

using namespace Gfx;
using namespace GUI;

// The HUD reads its batteries every half minute; a reading that leaves the
// charge as it was must draw nothing, or the idle HUD redraws (and waits on
// the X server) at every reading.
TEST(ChargeBar, RedrawsOnlyWhenTheChargeChanges)
{
    auto bar = View::make<ChargeBar>({ 0, 0, 200, 12 });
    ASSERT_TRUE(bar);
    auto bitmap = Bitmap::create({ 200, 12 });
    ASSERT_TRUE(bitmap);

    struct Step {
        double fraction;
        bool redraws;
    };
    for (auto const& step : std::initializer_list<Step> { { 0.5, true }, { 0.5, false }, { 0.51, true },
             { 2.0, true }, { 1.0, false }, { -1, true }, { 0, false } }) {
        ViewRenderer::redraw(*bar, bar->bounds(), *bitmap);
        ASSERT_FALSE(bar->needsDisplay());
        bar->setFraction(step.fraction);
        EXPECT_EQ(bar->needsDisplay() || bar->bar()->needsDisplay(), step.redraws) << step.fraction;
        EXPECT_EQ(bar->bar()->frame().width(), float(200 * std::clamp(step.fraction, 0.0, 1.0)));
    }
}
