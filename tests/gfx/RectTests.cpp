/*
 * Pins down the edge rules of rectangles and their text form. The left and bottom edges belong to
 * a rectangle, the right and top ones do not. An empty rectangle lies inside no other and adds
 * nothing to a union. Text is either parsed completely or refused.
 */
#include <gtest/gtest.h>
#include <platform/gfx/Rect.h>

using namespace Gfx;

TEST(Rect, ContainsRect)
{
    struct Case {
        Rect outer;
        Rect inner;
        bool contains;
    };
    // Equal rectangles contain each other. The third case fails because 90 + 20 = 110 passes the
    // right edge at 100, the fourth because 20 + 20 = 40 passes the top at 32.
    Case const cases[] = {
        { { 0, 0, 100, 50 }, { 10, 10, 20, 20 }, true },
        { { 0, 0, 100, 50 }, { 0, 0, 100, 50 }, true },
        { { 0, 0, 100, 50 }, { 90, 10, 20, 20 }, false },
        { { 0, 0, 100, 32 }, { 0, 20, 100, 20 }, false },
        { { 0, 0, 100, 50 }, { 10, 10, 0, 20 }, false }, // an empty rectangle never lies inside
        { { 0, 0, 100, 50 }, { 10, 10, 20, -5 }, false },
        { { 0, 0, 100, 50 }, {}, false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.outer.containsRect(c.inner), c.contains)
            << c.outer.toString() << " " << c.inner.toString();
}

TEST(Rect, PointsOnTheRightAndTopEdgesLieOutside)
{
    Rect rect { 10, 20, 30, 40 };
    EXPECT_TRUE(rect.containsPoint({ 10, 20 }));
    // The right edge lies at 10 + 30 = 40 and the top at 20 + 40 = 60.
    EXPECT_FALSE(rect.containsPoint({ 40, 30 }));
    EXPECT_FALSE(rect.containsPoint({ 20, 60 }));
    EXPECT_TRUE(rect.containsPoint({ 39.5f, 59.5f }));
}

TEST(Rect, IntersectionAndUnion)
{
    Rect a { 0, 0, 10, 10 };
    Rect b { 5, 5, 10, 10 };
    EXPECT_EQ(a.intersection(b), Rect(5, 5, 5, 5));
    EXPECT_TRUE(a.intersection({ 20, 20, 5, 5 }).isEmpty());
    EXPECT_EQ(a.unite(b), Rect(0, 0, 15, 15));
    EXPECT_EQ(a.unite({}), a);
    EXPECT_EQ(Rect().unite(b), b);
}

TEST(Rect, TextForm)
{
    EXPECT_EQ(Rect(0, 1.5f, 200, 100).toString(), "{{0, 1.5}, {200, 100}}");
    struct Case {
        char const* text;
        std::optional<Rect> rect;
    };
    // Spaces, signs and exponents are accepted. A missing brace, text after the end, a flat list
    // and numbers that are not finite are refused; 1e999 is too large even for a double.
    Case const cases[] = {
        { "{{0, 1.5}, {200, 100}}", Rect(0, 1.5f, 200, 100) },
        { " { {-3,4} , {5 ,6} } ", Rect(-3, 4, 5, 6) },
        { "{{1e2, 0}, {+1, 2}}", Rect(100, 0, 1, 2) },
        { "{{0, 0}, {1, 2}", std::nullopt },
        { "{{0, 0}, {1, 2}} trailing", std::nullopt },
        { "{{0, 0}, {nan, 2}}", std::nullopt },
        { "{{0, 0}, {1e999, 2}}", std::nullopt },
        { "{0, 0, 1, 2}", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(Rect::fromString(c.text), c.rect) << c.text;
}
