/*
 * Checks the conversion of rectangles and points between a bottom-left and a top-left origin, in
 * both directions.
 */
#include <gtest/gtest.h>
#include <platform/gui/ScreenCoordinates.h>

using namespace Gfx;
using namespace GUI;

TEST(ScreenCoordinates, FlipsOnceBetweenBottomLeftAndTopLeft)
{
    ScreenCoordinates screen { 768 };
    struct Case {
        Rect ours;
        Rect topLeft;
    };
    Case const cases[] = {
        { { 0, 0, 1024, 768 }, { 0, 0, 1024, 768 } }, // the whole screen
        { { 0, 0, 100, 50 }, { 0, 718, 100, 50 } }, // the bottom-left corner
        { { 924, 718, 100, 50 }, { 924, 0, 100, 50 } }, // the top-right corner
        { { 392, 318, 240, 132 }, { 392, 318, 240, 132 } }, // centred
        { { -50, 700, 100, 100 }, { -50, -32, 100, 100 } }, // past the top-left edges
        { { 10, -20, 30, 10 }, { 10, 778, 30, 10 } }, // below the bottom edge
    };
    // The new y is 768 - y - height, which undoes itself: 768 - 0 - 50 = 718 and 768 - 718 - 50 =
    // 0.
    for (auto const& c : cases) {
        EXPECT_EQ(screen.toTopLeft(c.ours), c.topLeft) << c.ours.toString();
        EXPECT_EQ(screen.fromTopLeft(c.topLeft), c.ours) << c.topLeft.toString();
    }
    // A point has no height to subtract, so y = 0 becomes 768.
    EXPECT_EQ(screen.fromTopLeft(Point { 0, 0 }), Point(0, 768));
    EXPECT_EQ(screen.fromTopLeft(Point { 5, 768 }), Point(5, 0));
}
