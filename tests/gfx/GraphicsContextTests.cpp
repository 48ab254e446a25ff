#include "tests/support/Canvas.h"
#include <gtest/gtest.h>
#include <platform/gfx/BezierPath.h>
#include <platform/gfx/Color.h>
#include <thread>

using namespace Base;
using namespace Gfx;

TEST(GraphicsContext, RectangleFillReplacesPixelsAlphaIncluded)
{
    Canvas canvas({ 10, 10 });
    Color::colorWithDeviceRed(1, 0, 0, 1)->set();
    rectFill({ 0, 0, 10, 10 });
    Color::colorWithDeviceRed(0, 0, 1, 0.5f)->set();
    rectFill({ 0, 0, 5, 10 });
    EXPECT_TRUE(pixelIs(canvas.at(2, 5), { 0, 0, 1, 0.5 })) << "replaced, not blended";
    Color::clearColor()->set();
    rectFill({ 5, 5, 5, 5 });
    EXPECT_TRUE(pixelIs(canvas.at(7, 7), { 0, 0, 0, 0 }));
    EXPECT_TRUE(pixelIs(canvas.at(7, 2), { 1, 0, 0, 1 }));

    // Paths blend with what is there.
    Color::colorWithDeviceRed(0, 0, 1, 0.5f)->set();
    BezierPath::fillRect({ 5, 0, 5, 5 });
    EXPECT_TRUE(pixelIs(canvas.at(7, 2), { 0.5, 0, 0.5, 1 }));
}

TEST(GraphicsContext, SaveAndRestoreCoverColoursClipAndAntialiasing)
{
    Canvas canvas({ 10, 10 });
    auto& context = canvas.context();
    Color::colorWithDeviceRed(0, 1, 0, 1)->set();
    EXPECT_TRUE(context.shouldAntialias());
    GraphicsContext::saveGraphicsState();
    Color::colorWithDeviceRed(1, 0, 0, 1)->set();
    context.setShouldAntialias(false);
    BezierPath::bezierPathWithRect({ 0, 0, 1, 1 })->addClip();
    GraphicsContext::restoreGraphicsState();
    EXPECT_TRUE(context.shouldAntialias());
    BezierPath::fillRect({ 0, 0, 10, 10 });
    EXPECT_TRUE(pixelIs(canvas.at(8, 8), { 0, 1, 0, 1 }))
        << "the colour and clip of the inner state are gone";
    GraphicsContext::restoreGraphicsState(); // unbalanced: ignored
}

TEST(GraphicsContext, WithoutAntialiasingEdgesAreWholePixels)
{
    Canvas canvas({ 10, 10 });
    canvas.context().setShouldAntialias(false);
    Color::blackColor()->set();
    BezierPath::fillRect({ 2.3f, 2.3f, 4.4f, 4.4f });
    for (int x = 0; x < 10; ++x) {
        auto alpha = canvas.at(x, 4).alpha;
        EXPECT_TRUE(alpha == 0 || alpha == 255) << x << ": " << int(alpha);
    }
}

TEST(GraphicsContext, EachThreadHasItsOwnCurrentContext)
{
    Canvas canvas({ 1, 1 });
    GraphicsContext* seen = &canvas.context();
    std::thread([&] { seen = GraphicsContext::currentContext(); }).join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(GraphicsContext::currentContext(), &canvas.context());
}
