/*
 * Checks colour functions that work through C callbacks, and the axial shadings that draw them. A
 * Counters object travels as the info pointer into each callback, so a test can tell how often its
 * function was evaluated and released. A shading holds its function, so the counters have to
 * outlive both. The drawing tests then compare rows of pixels with the values the callback gives.
 */
#include "tests/support/Canvas.h"
#include <gtest/gtest.h>
#include <platform/gfx/ColorFunction.h>
#include <platform/gfx/ColorSpace.h>
#include <platform/gfx/Shading.h>

using namespace Gfx;

namespace {

struct Counters {
    int evaluations { 0 };
    int releases { 0 };
};

// red = t, green = 1 - t, blue = 0.5, alpha 1; outside [0, 1] on purpose
// for t = 0 (green 1.5), which the range must limit.
void ramp(void* info, float const* in, float* out)
{
    ++static_cast<Counters*>(info)->evaluations;
    out[0] = in[0];
    // Green is 1.5 at t = 0, falls to 1 at t = 0.5 and ends at 0.5, so over the first half of the
    // axis the range holds it at 1.
    out[1] = 1.5f - in[0];
    out[2] = 0.5f;
    out[3] = 1;
}

void countRelease(void* info)
{
    ++static_cast<Counters*>(info)->releases;
}

// Pairs of lower and upper bounds. The first pair serves as the domain of the one input, all four
// as the ranges of the outputs.
constexpr float unit[] = { 0, 1, 0, 1, 0, 1, 0, 1 };
constexpr FunctionCallbacks rampCallbacks { 0, ramp, countRelease };

} // namespace

TEST(ColorFunction, ReleaseRunsOnceWhenTheLastReferenceGoes)
{
    Counters counters;
    {
        auto function = ColorFunction::create(&counters, 1, unit, 4, unit, rampCallbacks);
        ASSERT_TRUE(function);
        auto shading = Shading::createAxial(ColorSpace::createDeviceRGB(), { 0, 0 }, { 0, 1 }, function);
        // The test drops its own reference first, so the shading's is the last one and its end
        // must trigger the release.
        function.reset();
        EXPECT_EQ(counters.releases, 0) << "the shading still holds the function";
        shading.reset();
        EXPECT_EQ(counters.releases, 1);
    }
    EXPECT_EQ(counters.releases, 1);
}

TEST(ColorFunction, InvalidFunctionsAreNotMadeAndReleaseNothing)
{
    Counters counters;
    // Two inputs, no outputs and a missing callback are refused in turn. The info then still
    // belongs to the caller, so the release callback must not run.
    EXPECT_FALSE(ColorFunction::create(&counters, 2, unit, 4, unit, rampCallbacks));
    EXPECT_FALSE(ColorFunction::create(&counters, 1, unit, 0, unit, rampCallbacks));
    EXPECT_FALSE(ColorFunction::create(&counters, 1, unit, 4, unit, { 0, nullptr, countRelease }));
    EXPECT_EQ(counters.releases, 0);
}

TEST(ColorFunction, OutputsAreLimitedToTheirRanges)
{
    Counters counters;
    auto function = ColorFunction::create(&counters, 1, unit, 4, unit, rampCallbacks);
    float out[4];
    function->evaluate(0, out);
    EXPECT_EQ(out[1], 1.0f);
    function->evaluate(2, out);
    EXPECT_EQ(out[0], 1.0f) << "the input is limited to the domain";
}

TEST(Shading, EveryRowShowsTheFunctionAtItsCentre)
{
    for (float scale : { 1.0f, 2.0f }) {
        Canvas canvas({ 8, 20 }, scale);
        Counters counters;
        auto function = ColorFunction::create(&counters, 1, unit, 4, unit, rampCallbacks);
        auto shading = Shading::createAxial(ColorSpace::createDeviceRGB(), { 0, 0 }, { 0, 20 }, function);
        canvas.context().graphicsPort().drawShading(*shading);
        int rows = canvas.bitmap().pixelHeight();
        for (int y = 0; y < rows; ++y) {
            // The axis spans the full height, so the centre of a row gives its t: row 0 of 20 has
            // 0.5 / 20 = 0.025, and row 0 of 40 at scale 2 has 0.0125.
            double t = (y + 0.5) / rows;
            for (int x : { 0, canvas.bitmap().pixelWidth() - 1 })
                EXPECT_TRUE(pixelIs(canvas.at(x, y), { t, std::min(1.0, 1.5 - t), 0.5, 1 }))
                    << scale << ": " << x << ", " << y;
        }
        // At scale 1 this allows 22 calls, where one for each of the 8 × 20 pixels would make 160.
        EXPECT_LE(counters.evaluations, rows + 2) << "once per sample, not per pixel";
    }
}

TEST(Shading, UnextendedEndsPaintNothingBeyondTheAxis)
{
    Canvas canvas({ 4, 20 });
    Counters counters;
    auto function = ColorFunction::create(&counters, 1, unit, 4, unit, rampCallbacks);
    // The axis runs from y = 5 to 15. Row 5 has its centre at 5.5, so t = 0.05; row 14 has t =
    // 0.95 and green 1.5 - 0.95 = 0.55. Rows 4 and 15 lie just outside and stay empty.
    auto shading = Shading::createAxial(ColorSpace::createDeviceRGB(), { 0, 5 }, { 0, 15 }, function);
    canvas.context().graphicsPort().drawShading(*shading);
    EXPECT_TRUE(pixelIs(canvas.at(1, 4), { 0, 0, 0, 0 }));
    EXPECT_TRUE(pixelIs(canvas.at(1, 5), { 0.05, 1, 0.5, 1 }));
    EXPECT_TRUE(pixelIs(canvas.at(1, 14), { 0.95, 0.55, 0.5, 1 }));
    EXPECT_TRUE(pixelIs(canvas.at(1, 15), { 0, 0, 0, 0 }));

    Canvas padded({ 4, 20 });
    auto extended = Shading::createAxial(
        ColorSpace::createDeviceRGB(), { 0, 5 }, { 0, 15 }, function, ShadingExtend::Both);
    padded.context().graphicsPort().drawShading(*extended);
    // Beyond the ends the end colours go on: t = 0 below, with green limited to 1, and t = 1
    // above, with green 0.5.
    EXPECT_TRUE(pixelIs(padded.at(1, 0), { 0, 1, 0.5, 1 }));
    EXPECT_TRUE(pixelIs(padded.at(1, 19), { 1, 0.5, 0.5, 1 }));
}
