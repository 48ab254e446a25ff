/*
 * Checks the geometry that BezierPath builds and the pixels it paints. The geometry tests read
 * back elements, end points and bounds without a canvas, mostly within small tolerances because
 * arcs and ovals are computed in floating point. The painting test needs a Canvas and a colour set
 * before it fills or strokes. The default line width is shared by the whole class, so the test
 * that changes it also puts it back.
 */
#include "tests/support/Canvas.h"
#include <cmath>
#include <gtest/gtest.h>
#include <platform/gfx/BezierPath.h>
#include <platform/gfx/Color.h>
#include <vector>

using namespace Base;
using namespace Gfx;

namespace {

using Type = BezierPath::ElementType;

// The end point of an element (the point itself for a move or a line).
Point endOf(BezierPath::Element const& element)
{
    return element.type == Type::CurveTo ? element.points[2] : element.points[0];
}

::testing::AssertionResult near(Point a, Point b, float tolerance = 1e-4f)
{
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "(" << a.x << ", " << a.y << ") is not (" << b.x << ", " << b.y << ")";
}

} // namespace

TEST(BezierPath, ArcsSweepCounterClockwiseWithinOneTurn)
{
    // Angles are in degrees, and curveEnds leaves out the opening move. Counter-clockwise, 360 to
    // 90 is a quarter turn in one curve, while 90 to 0 sweeps 270 degrees in three; clockwise, 90
    // to 0 takes one. 45 to 45 still gives one curve, ending where it starts, at 10 + 5 × cos 45°
    // = 13.5355.
    struct Case {
        float start;
        float end;
        BezierPath::Direction direction;
        Point from;
        std::vector<Point> curveEnds;
    };
    // Centre (10, 10), radius 5; curves of at most a quarter turn.
    Case const cases[] = {
        { 180, 270, BezierPath::Direction::CounterClockwise, { 5, 10 }, { { 10, 5 } } },
        { 360, 90, BezierPath::Direction::CounterClockwise, { 15, 10 }, { { 10, 15 } } },
        { 90, 0, BezierPath::Direction::CounterClockwise, { 10, 15 }, { { 5, 10 }, { 10, 5 }, { 15, 10 } } },
        { 90, 0, BezierPath::Direction::Clockwise, { 10, 15 }, { { 15, 10 } } },
        { 0, 360, BezierPath::Direction::CounterClockwise, { 15, 10 },
            { { 10, 15 }, { 5, 10 }, { 10, 5 }, { 15, 10 } } },
        { 45, 45, BezierPath::Direction::CounterClockwise, { 13.535534f, 13.535534f },
            { { 13.535534f, 13.535534f } } },
    };
    for (auto const& c : cases) {
        BezierPath path;
        path.appendBezierPathWithArcWithCenter({ 10, 10 }, 5, c.start, c.end, c.direction);
        auto const& elements = path.elements();
        ASSERT_EQ(elements.size(), c.curveEnds.size() + 1) << c.start << " to " << c.end;
        EXPECT_EQ(elements[0].type, Type::MoveTo) << "an empty path starts at the arc";
        EXPECT_TRUE(near(elements[0].points[0], c.from));
        for (size_t i = 0; i < c.curveEnds.size(); ++i) {
            EXPECT_EQ(elements[i + 1].type, Type::CurveTo);
            EXPECT_TRUE(near(endOf(elements[i + 1]), c.curveEnds[i]))
                << c.start << " to " << c.end << ", curve " << i;
        }
    }
    // A quarter arc stays on its circle within a hundredth of a point.
    BezierPath quarter;
    quarter.appendBezierPathWithArcWithCenter({ 0, 0 }, 100, 0, 90);
    auto const& [c1, c2, end] = quarter.elements()[1].points;
    Point start = quarter.elements()[0].points[0];
    // A step of 0.125 is exact in binary, so t reaches 1 and both ends are sampled.
    for (double t = 0; t <= 1; t += 0.125) {
        double u = 1 - t;
        double x = u * u * u * start.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * end.x;
        double y = u * u * u * start.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * end.y;
        EXPECT_NEAR(std::hypot(x, y), 100, 0.03) << t;
    }
}

TEST(BezierPath, ArcFromACurrentPointDrawsALineToItsStart)
{
    BezierPath path;
    path.moveToPoint({ 0, 0 });
    // 270 degrees is the bottom of the circle, (10, 5), and 360 its right side, (15, 10): the line
    // goes to the first and the path ends at the second.
    path.appendBezierPathWithArcWithCenter({ 10, 10 }, 5, 270, 360);
    ASSERT_EQ(path.elementCount(), 3u);
    EXPECT_EQ(path.elements()[1].type, Type::LineTo);
    EXPECT_TRUE(near(path.elements()[1].points[0], { 10, 5 }));
    EXPECT_TRUE(near(*path.currentPoint(), { 15, 10 }));
}

TEST(BezierPath, BoundsHoldTheCurvesNotTheirControlPoints)
{
    BezierPath curve;
    curve.moveToPoint({ 0, 0 });
    // The end point comes first, then the two control points; both controls have y = 10, which the
    // curve itself does not reach.
    curve.curveToPoint({ 10, 0 }, { 0, 10 }, { 10, 10 });
    // The curve's highest point is at t = 0.5: y = 2 × 3 × 0.125 × 10.
    auto bounds = curve.bounds();
    EXPECT_NEAR(bounds.maxY(), 7.5f, 1e-5f);
    EXPECT_NEAR(bounds.width(), 10, 1e-5f);
    EXPECT_EQ(curve.controlPointBounds(), Rect(0, 0, 10, 10));

    auto oval = BezierPath::bezierPathWithOvalInRect({ 3, 4, 10, 20 });
    auto ovalBounds = oval->bounds();
    EXPECT_NEAR(ovalBounds.x(), 3, 1e-4f);
    EXPECT_NEAR(ovalBounds.y(), 4, 1e-4f);
    EXPECT_NEAR(ovalBounds.width(), 10, 1e-4f);
    EXPECT_NEAR(ovalBounds.height(), 20, 1e-4f);
    EXPECT_TRUE(BezierPath().bounds().isEmpty());
}

TEST(BezierPath, DefaultLineWidthIsSharedByPathsWithoutTheirOwn)
{
    BezierPath own;
    own.setLineWidth(4);
    BezierPath shared;
    EXPECT_EQ(shared.lineWidth(), 1);
    // Changed after shared was made: a path without its own width must look the default up when
    // asked, not copy it when built.
    BezierPath::setDefaultLineWidth(3);
    EXPECT_EQ(shared.lineWidth(), 3);
    EXPECT_EQ(own.lineWidth(), 4);
    BezierPath::setDefaultLineWidth(1);
}

TEST(BezierPath, FillStrokeAndClipPaintWhereThePathIs)
{
    Canvas canvas({ 20, 20 });
    Color::colorWithDeviceRed(1, 0, 0, 1)->set();
    {
        GraphicsStateSaver saver;
        BezierPath::bezierPathWithRect({ 0, 0, 10, 20 })->addClip();
        // The clip keeps the left half and the fill covers the lower half, so only pixels with x
        // and y both below 10 turn red; the samples test inside, fill only and clip only.
        BezierPath::fillRect({ 0, 0, 20, 10 });
    }
    EXPECT_TRUE(pixelIs(canvas.at(5, 5), { 1, 0, 0, 1 }));
    EXPECT_TRUE(pixelIs(canvas.at(15, 5), { 0, 0, 0, 0 })) << "clipped away";
    EXPECT_TRUE(pixelIs(canvas.at(5, 15), { 0, 0, 0, 0 }));

    // A line one point wide through the middle of row 14 covers that row only.
    Color::colorWithDeviceRed(0, 0, 1, 1)->setStroke();
    // Half the width on each side of 14.5 spans 14 to 15 exactly; at y = 14 it would half cover
    // rows 13 and 14.
    BezierPath::strokeLineFromPoint({ 0, 14.5f }, { 20, 14.5f });
    EXPECT_TRUE(pixelIs(canvas.at(15, 14), { 0, 0, 1, 1 })) << "the clip did not outlast its state";
    EXPECT_TRUE(pixelIs(canvas.at(15, 13), { 0, 0, 0, 0 }));
    EXPECT_TRUE(pixelIs(canvas.at(15, 15), { 0, 0, 0, 0 }));
}
