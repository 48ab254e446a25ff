/*
 * Draws on small bitmaps and reads single pixels back to check fills, saved state, antialiasing
 * and the current context of each thread, then the two pixel limits: the size of one bitmap and
 * the area one drawing may paint. Calls such as set and rectFill name no context; they act on the
 * current one, which a new Canvas installs for its thread. That is why a canvas is made before a
 * colour is set. Pixel positions count from the bottom left, and expected colours are fractions
 * from 0 to 1.
 */
#include "tests/support/Canvas.h"
#include <functional>
#include <gtest/gtest.h>
#include <platform/gfx/BezierPath.h>
#include <platform/gfx/Bitmap.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/DrawingBudget.h>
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
    // The clear colour replaces too, so this fill erases the top right quarter to alpha 0, while
    // the bottom right one stays red for the blend below.
    Color::clearColor()->set();
    rectFill({ 5, 5, 5, 5 });
    EXPECT_TRUE(pixelIs(canvas.at(7, 7), { 0, 0, 0, 0 }));
    EXPECT_TRUE(pixelIs(canvas.at(7, 2), { 1, 0, 0, 1 }));

    // Paths blend with what is there.
    Color::colorWithDeviceRed(0, 0, 1, 0.5f)->set();
    BezierPath::fillRect({ 5, 0, 5, 5 });
    // Half of the red shows through the half-opaque blue: red 1 × 0.5, blue 0.5, and alpha 0.5 + 1
    // × 0.5 = 1.
    EXPECT_TRUE(pixelIs(canvas.at(7, 2), { 0.5, 0, 0.5, 1 }));
}

TEST(GraphicsContext, SaveAndRestoreCoverColoursClipAndAntialiasing)
{
    Canvas canvas({ 10, 10 });
    auto& context = canvas.context();
    Color::colorWithDeviceRed(0, 1, 0, 1)->set();
    EXPECT_TRUE(context.shouldAntialias());
    GraphicsContext::saveGraphicsState();
    // Colour, antialiasing and clip are all changed after the save. The pixel checked at (8, 8)
    // would be red if the colour survived the restore, and empty if the clip of 1 × 1 did.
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
    // The rectangle runs from 2.3 to 6.7, so with antialiasing columns 2 and 6 would be covered in
    // part and have an alpha between 0 and 255. Row 4 lies well inside its height.
    BezierPath::fillRect({ 2.3f, 2.3f, 4.4f, 4.4f });
    for (int x = 0; x < 10; ++x) {
        auto alpha = canvas.at(x, 4).alpha;
        EXPECT_TRUE(alpha == 0 || alpha == 255) << x << ": " << int(alpha);
    }
}

TEST(GraphicsContext, EachThreadHasItsOwnCurrentContext)
{
    Canvas canvas({ 1, 1 });
    // Starts as a pointer that is not null, so a null afterwards must have come from the thread.
    // The join ends the thread before the value is read.
    GraphicsContext* seen = &canvas.context();
    std::thread([&] { seen = GraphicsContext::currentContext(); }).join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(GraphicsContext::currentContext(), &canvas.context());
}

// A bitmap holds at most 64 megapixels, whatever the scale: more is refused
// before anything is allocated.
TEST(Bitmap, HoldsNoMoreThanThePixelBudget)
{
    struct Case {
        Size size;
        float scale;
        bool fits;
    };
    // The limit is 64 × 1024 × 1024 = 67108864 device pixels, which 8192 × 8192 meets exactly, as
    // does 4096 × 4096 at scale 2. One more column is refused. The scale counts on both axes: 4000
    // × 4000 at 8 is 32000 × 32000. An empty side is refused as well.
    Case const cases[] = {
        { { 8192, 8192 }, 1, true },
        { { 4096, 4096 }, 2, true },
        { { 8193, 8192 }, 1, false },
        { { 32000, 32000 }, 1, false },
        { { 4000, 4000 }, 8, false },
        { { 1000000, 1 }, 1, true },
        { { 1, 100000 }, 1000, false },
        { { 0, 10 }, 1, false },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(Bitmap::fitsPixelBudget(c.size, c.scale), c.fits)
            << c.size.width << " × " << c.size.height << " at " << c.scale;
        if (!c.fits) {
            EXPECT_FALSE(Bitmap::create(c.size, c.scale)) << c.size.width << " × " << c.size.height;
        }
    }
    auto small = Bitmap::create({ 300, 200 }, 2);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixelWidth(), 600);
}

// Every painting spends the device pixels of its box within the clip from
// the drawing's budget, and one the budget cannot pay is left out, so that a
// drawing of thousands of large views paints a bounded area.
TEST(GraphicsContext, PaintingSpendsTheDrawingsPixelBudget)
{
    struct Case {
        char const* name;
        float scale;
        uint64_t pixels;
        std::function<void(GraphicsContext&)> paint;
        bool painted;
        uint64_t spent;
    };
    auto fill = [](GraphicsContext&) { rectFill({ 0, 0, 10, 10 }); };
    auto pathFill = [](GraphicsContext&) { BezierPath::fillRect({ 0, 0, 10, 10 }); };
    // The box of 6 × 6 counts as 8 × 8 = 64 pixels once grown by the line, one more on each side.
    auto stroke = [](GraphicsContext&) { BezierPath::strokeRect({ 2, 2, 6, 6 }); };
    // The clip is set before the fill, so only 5 × 10 = 50 of its 100 pixels are counted.
    auto clipped = [](GraphicsContext& context) {
        context.graphicsPort().clipToRect({ 0, 0, 5, 10 });
        rectFill({ 0, 0, 10, 10 });
    };
    // Most shapes come with a budget that just suffices and one that is a pixel short. The limit
    // is thus inclusive, and a painting left out spends nothing, not even the part that was still
    // there.
    Case const cases[] = {
        { "a fill within the budget", 1, 100, fill, true, 100 },
        { "a fill past the budget is left out", 1, 99, fill, false, 0 },
        { "a point is four pixels at scale 2", 2, 400, fill, true, 400 },
        { "past the budget at scale 2", 2, 399, fill, false, 0 },
        { "a path's fill counts its box", 1, 100, pathFill, true, 100 },
        { "a path's fill past the budget", 1, 99, pathFill, false, 0 },
        { "a stroke counts its box grown by the line", 1, 64, stroke, true, 64 },
        { "a stroke past the budget", 1, 63, stroke, false, 0 },
        { "the clip bounds what is counted", 1, 50, clipped, true, 50 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas({ 10, 10 }, c.scale);
        // Lines and bytes keep their default limits, so the pixels are what runs out.
        DrawingBudget budget(DrawingBudget::defaultLines, DrawingBudget::defaultBytes, c.pixels);
        canvas.context().setDrawingBudget(budget);
        Color::colorWithDeviceRed(1, 0, 0, 1)->set();
        c.paint(canvas.context());
        // The point (2, 4) belongs to every shape above: it is inside the fills, left of the
        // clip's edge at 5, and on the left side of the stroke. The line may cover that pixel only
        // in part, hence a test for any alpha and not for full red. At scale 2 the pixel is (4,
        // 8).
        EXPECT_EQ(canvas.at(int(2 * c.scale), int(4 * c.scale)).alpha > 0, c.painted);
        EXPECT_EQ(budget.pixelsSpent(), c.spent);
        EXPECT_EQ(budget.pixelsRanOut(), !c.painted);
    }
}
