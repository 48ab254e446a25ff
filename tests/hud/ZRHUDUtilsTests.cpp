/*
 * Checks the HUD outline builders and gradient fills at two levels. The outline tests flatten a
 * path into its element types and end points and compare them with lists worked out from the
 * rectangle and radius. The fill tests draw into a Canvas, which has to exist before the drawing
 * calls because those take no target, and then read pixels back with y counted from the bottom.
 * The last test passes in its own shading function, which reports through a file-level record.
 */
#include "tests/support/Canvas.h"
#include <cmath>
#include <gtest/gtest.h>
#include <hud/ZRHUDUtils.h>
#include <platform/base/SystemLog.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/Image.h>
#include <vector>

using namespace Base;
using namespace Gfx;

namespace {

using Type = BezierPath::ElementType;

struct Step {
    Type type;
    Point end;
};

// The path as moves, lines, curves (by their end points) and closes.
std::vector<Step> stepsOf(BezierPath const& path)
{
    std::vector<Step> steps;
    for (auto const& element : path.elements()) {
        // A curve stores two control points before its end point, so the end is points[2] and the
        // control points are not compared. A close has no point of its own and gets the origin, so
        // that two closes compare equal.
        Point end = element.type == Type::CurveTo ? element.points[2]
            : element.type == Type::ClosePath     ? Point {}
                                                  : element.points[0];
        steps.push_back({ element.type, end });
    }
    return steps;
}

::testing::AssertionResult sameSteps(std::vector<Step> const& actual, std::vector<Step> const& expected)
{
    // Unequal lengths return here, because the loop below indexes both lists with the same i.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " elements, not " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i) {
        // Types must match exactly, while coordinates may differ by 1e-4 to absorb float rounding
        // in sums such as x + w - r.
        if (actual[i].type != expected[i].type || std::fabs(actual[i].end.x - expected[i].end.x) > 1e-4f
            || std::fabs(actual[i].end.y - expected[i].end.y) > 1e-4f)
            return ::testing::AssertionFailure()
                << "element " << i << " is type " << int(actual[i].type) << " to (" << actual[i].end.x << ", "
                << actual[i].end.y << "), not type " << int(expected[i].type) << " to (" << expected[i].end.x
                << ", " << expected[i].end.y << ")";
    }
    return ::testing::AssertionSuccess();
}

constexpr auto M = Type::MoveTo;
constexpr auto L = Type::LineTo;
constexpr auto C = Type::CurveTo;
constexpr auto Z = Type::ClosePath;

// Each arc is a line from the current point to its start, then its curve.
std::vector<Step> allCorners(float x, float y, float w, float h, float r)
{
    // For { 10, 20, 100, 50 } and radius 8 this starts at (10, 28), curves to (18, 20), runs to
    // (102, 20), curves to (110, 28), runs up to (110, 62), curves to (102, 70), runs back to (18,
    // 70), curves to (10, 62) and closes. The first line has no length, since the move already
    // stands at the start of the arc.
    return { { M, { x, y + r } }, { L, { x, y + r } }, { C, { x + r, y } }, { L, { x + w - r, y } },
        { C, { x + w, y + r } }, { L, { x + w, y + h - r } }, { C, { x + w - r, y + h } },
        { L, { x + r, y + h } }, { C, { x, y + h - r } }, { Z, {} } };
}

std::vector<Step> topCorners(float x, float y, float w, float h, float r)
{
    // Starts below the top-right corner and goes round by the top. For { 0, 0, 30, 20 } and radius
    // 5 the move is to (30, 15), the curves end at (25, 20) and (0, 15), and the two square
    // corners are plain lines to (0, 0) and (30, 0).
    return { { M, { x + w, y + h - r } }, { L, { x + w, y + h - r } }, { C, { x + w - r, y + h } },
        { L, { x + r, y + h } }, { C, { x, y + h - r } }, { L, { x, y } }, { L, { x + w, y } }, { Z, {} } };
}

std::vector<Step> bottomCorners(float x, float y, float w, float h, float r)
{
    // The mirror image of topCorners: both curves come first, along the bottom, and the square
    // corners at y + h follow as lines.
    return { { M, { x, y + r } }, { L, { x, y + r } }, { C, { x + r, y } }, { L, { x + w - r, y } },
        { C, { x + w, y + r } }, { L, { x + w, y + h } }, { L, { x, y + h } }, { Z, {} } };
}

// What a linear blend of two colours gives at t, per component.
ExpectedColor mix(ExpectedColor a, ExpectedColor b, double t)
{
    // Red 0.2 and 0.8 at t = 0.5 give 0.5. Alpha is blended like the colour components, and t is
    // not clamped, so callers keep it within 0 to 1.
    return { a.red + t * (b.red - a.red), a.green + t * (b.green - a.green), a.blue + t * (b.blue - a.blue),
        a.alpha + t * (b.alpha - a.alpha) };
}

} // namespace

TEST(ZRHUDUtils, OutlinesStartAndRunAsTheHUDDrawsThem)
{
    struct Case {
        char const* name;
        Rect rect;
        float radius;
    };
    // Odd widths and radii go through the same formulas without being corrected. Width -30 at x =
    // 10 with radius 8 puts x + w - r at -28, and radius 15 on a width of 20 puts x + w - r at 5,
    // left of x + r at 15, so that outline crosses itself.
    Case const cases[] = {
        { "plain", { 10, 20, 100, 50 }, 8 },
        { "zero width", { 10, 20, 0, 50 }, 8 },
        { "negative width", { 10, 20, -30, 50 }, 8 },
        { "radius 0", { 0, 0, 40, 30 }, 0 },
        { "radius beyond half", { 0, 0, 20, 10 }, 15 },
    };
    for (auto const& c : cases) {
        auto [x, y, w, h] = std::tuple(c.rect.x(), c.rect.y(), c.rect.width(), c.rect.height());
        EXPECT_TRUE(sameSteps(
            stepsOf(*bezierPathWithRoundedRect(c.rect, c.radius)), allCorners(x, y, w, h, c.radius)))
            << c.name;
        EXPECT_TRUE(sameSteps(
            stepsOf(*bezierPathWithRoundedRectTop(c.rect, c.radius)), topCorners(x, y, w, h, c.radius)))
            << c.name;
        EXPECT_TRUE(sameSteps(
            stepsOf(*bezierPathWithRoundedRectBottom(c.rect, c.radius)), bottomCorners(x, y, w, h, c.radius)))
            << c.name;
    }
    // The appends add a closed subpath after whatever the path holds.
    BezierPath path;
    path.moveToPoint({ 0, 0 });
    path.lineToPoint({ 1, 1 });
    appendBezierPathWithRoundedRectTop(path, { 0, 0, 30, 20 }, 5);
    auto steps = stepsOf(path);
    // Drops the move and the line that were there before the append. What is left must be a whole
    // outline that begins with its own move.
    steps.erase(steps.begin(), steps.begin() + 2);
    EXPECT_TRUE(sameSteps(steps, topCorners(0, 0, 30, 20, 5)));
}

TEST(ZRHUDUtils, NoHeightNoPath)
{
    // Height is treated differently from width: zero or less gives an empty path, whereas the test
    // above expects a full outline for a width of 0 or -30.
    for (float height : { 0.0f, -10.0f }) {
        Rect rect { 0, 0, 50, height };
        EXPECT_TRUE(bezierPathWithRoundedRect(rect, 8)->isEmpty()) << height;
        EXPECT_TRUE(bezierPathWithRoundedRectTop(rect, 8)->isEmpty()) << height;
        EXPECT_TRUE(bezierPathWithRoundedRectBottom(rect, 8)->isEmpty()) << height;
        BezierPath path;
        appendBezierPathWithRoundedRect(path, rect, 8);
        EXPECT_TRUE(path.isEmpty());
    }
}

TEST(ZRHUDUtils, CornersAreSquareOrRoundWhereTheyShouldBe)
{
    // Radius 0 is the plain rectangle; the top variant keeps its bottom
    // corners square, the bottom variant its top corners.
    EXPECT_EQ(bezierPathWithRoundedRect({ 0, 0, 40, 30 }, 0)->bounds(), Rect(0, 0, 40, 30));
    Canvas canvas({ 40, 40 });
    Color::whiteColor()->set();
    // The two shapes stand side by side, x 0 to 20 and 20 to 40, so each variant owns two of the
    // canvas corners sampled below.
    bezierPathWithRoundedRectTop({ 0, 0, 20, 40 }, 8)->fill();
    bezierPathWithRoundedRectBottom({ 20, 0, 20, 40 }, 8)->fill();
    EXPECT_EQ(canvas.at(0, 0).alpha, 255) << "top variant, bottom-left corner square";
    EXPECT_EQ(canvas.at(0, 39).alpha, 0) << "top variant, top-left corner round";
    EXPECT_EQ(canvas.at(39, 39).alpha, 255) << "bottom variant, top-right corner square";
    EXPECT_EQ(canvas.at(39, 0).alpha, 0) << "bottom variant, bottom-right corner round";
}

TEST(ZRHUDUtils, LinearFillRowsRunFromStartToEnd)
{
    ExpectedColor start { 0.2, 0.4, 0.6, 1 };
    ExpectedColor end { 0.8, 0.6, 0.2, 0.6 };
    Canvas canvas({ 40, 40 });
    auto path = bezierPathWithRoundedRect({ 5, 10, 30, 20 }, 0);
    linearGradientFillWithStartColor(*path, *Color::colorWithDeviceRed(0.2f, 0.4f, 0.6f, 1),
        *Color::colorWithCalibratedRed(0.8f, 0.6f, 0.2f, 0.6f));
    for (int y = 10; y < 30; ++y) {
        // The blend is taken at the centre of the row: row 10 has t = 0.5 / 20 = 0.025 and row 29
        // has 0.975.
        auto expected = mix(start, end, (y + 0.5 - 10) / 20);
        for (int x = 5; x < 35; ++x)
            ASSERT_TRUE(pixelIs(canvas.at(x, y), expected, 2)) << x << ", " << y;
    }
    // The tolerance is wider here because the centre of an end row is 0.025 away from the pure
    // colour: red is 0.215 there, not 0.2.
    EXPECT_TRUE(pixelIs(canvas.at(20, 10), start, 6)) << "the bottom row shows the start colour";
    EXPECT_TRUE(pixelIs(canvas.at(20, 20), mix(start, end, 0.5), 6)) << "y = 20: the even mix";
    EXPECT_TRUE(pixelIs(canvas.at(20, 29), end, 6)) << "the top row shows the end colour";
    EXPECT_EQ(canvas.at(20, 9).alpha, 0);
    EXPECT_EQ(canvas.at(20, 30).alpha, 0);
    EXPECT_EQ(canvas.at(4, 20).alpha, 0);
}

TEST(ZRHUDUtils, BilinearFillIsInnerAtTheEdgesAndOuterInTheMiddle)
{
    ExpectedColor inner { 0.1, 0.1, 0.1, 1 };
    ExpectedColor outer { 0.9, 0.5, 0.3, 1 };
    Canvas canvas({ 10, 40 });
    auto path = BezierPath::bezierPathWithRect({ 0, 0, 10, 40 });
    bilinearGradientFillWithOuterColor(*path, *Color::colorWithDeviceRed(0.9f, 0.5f, 0.3f, 1),
        *Color::colorWithDeviceRed(0.1f, 0.1f, 0.1f, 1));
    for (int y = 0; y < 40; ++y) {
        double t = (y + 0.5) / 40;
        // Folds t at the middle, so the blend climbs to the outer colour and comes back. Row 0 has
        // t = 0.0125 and s = 0.025, row 20 has t = 0.5125 and s = 0.975.
        double s = t > 0.5 ? 2 - 2 * t : 2 * t;
        EXPECT_TRUE(pixelIs(canvas.at(5, y), mix(inner, outer, s))) << y;
    }
    EXPECT_TRUE(pixelIs(canvas.at(5, 0), inner, 6));
    EXPECT_TRUE(pixelIs(canvas.at(5, 39), inner, 6));
    EXPECT_TRUE(pixelIs(canvas.at(5, 20), outer, 6));
}

TEST(ZRHUDUtils, FillsLeaveClipAndColourAsTheyFoundThem)
{
    Canvas canvas({ 40, 40 });
    Color::colorWithDeviceRed(0, 1, 0, 1)->set();
    linearGradientFillWithStartColor(
        *bezierPathWithRoundedRect({ 0, 0, 10, 10 }, 3), *Color::blackColor(), *Color::whiteColor());
    // This square lies outside the path just filled, so a clip left behind would hide it and a
    // changed fill colour would show in it.
    BezierPath::fillRect({ 20, 20, 10, 10 });
    EXPECT_TRUE(pixelIs(canvas.at(25, 25), { 0, 1, 0, 1 })) << "neither clipped away nor in another colour";
    EXPECT_TRUE(canvas.context().shouldAntialias());
}

TEST(ZRHUDUtils, ColoursAreConvertedToDeviceRGBFirst)
{
    Canvas canvas({ 4, 20 });
    linearGradientFillWithStartColor(*BezierPath::bezierPathWithRect({ 0, 0, 4, 20 }),
        *Color::colorWithCalibratedWhite(0.25f, 1), *Color::colorWithDeviceWhite(0.75f, 0.5f));
    for (int y = 0; y < 20; ++y)
        EXPECT_TRUE(pixelIs(
            canvas.at(2, y), mix({ 0.25, 0.25, 0.25, 1 }, { 0.75, 0.75, 0.75, 0.5 }, (y + 0.5) / 20), 2))
            << y;
}

TEST(ZRHUDUtils, AColourWithoutDeviceRGBPaintsNothingAndSaysSoOnce)
{
    std::vector<std::string> lines;
    SystemLog::setSink([&](std::string_view line) { lines.emplace_back(line); });
    auto pattern = Color::colorWithPatternImage(Image::createByReferencingFile("/nonexistent.png"));
    {
        Canvas canvas({ 10, 10 });
        for (int i = 0; i < 3; ++i)
            linearGradientFillWithStartColor(
                *BezierPath::bezierPathWithRect({ 0, 0, 10, 10 }), *Color::blackColor(), *pattern);
        EXPECT_EQ(canvas.at(5, 5).alpha, 0);
    }
    // The sink holds a reference to the local lines, so it is replaced before they go out of
    // scope.
    SystemLog::setSink({});
    EXPECT_EQ(lines.size(), 1u);
}

namespace {

struct Seen {
    ShadedColorInfo info {};
    // Both limits start outside 0 to 1, so the first call replaces them.
    float lowest { 2 };
    float highest { -1 };
};
// The shading function is a plain function whose info pointer already carries the colours, so its
// findings go into this variable.
Seen seen;

void recordingFunction(void* info, float const* in, float* out)
{
    // Copied by value, so that the test can read it after the fill has returned.
    seen.info = *static_cast<ShadedColorInfo const*>(info);
    seen.lowest = std::min(seen.lowest, in[0]);
    seen.highest = std::max(seen.highest, in[0]);
    // Opaque magenta whatever the input, so the pixel check at the end shows that this output was
    // painted.
    out[0] = 1;
    out[1] = 0;
    out[2] = 1;
    out[3] = 1;
}

} // namespace

TEST(ZRHUDUtils, CustomFillsHandTheirFunctionBothColoursAndTheirDifference)
{
    Canvas canvas({ 10, 10 });
    customHorizontalFillWithCallbacks(*BezierPath::bezierPathWithRect({ 0, 0, 10, 10 }),
        { 0, recordingFunction, nullptr }, *Color::colorWithDeviceRed(0.25f, 0.5f, 0.75f, 1),
        *Color::colorWithCalibratedWhite(0.5f, 0.5f));
    // Four components each of the first colour, the second, and second minus first: 0.5 - 0.25 =
    // 0.25 for red, 0.5 - 1 = -0.5 for alpha. These values are exact in binary, which is why plain
    // equality works.
    float const expected[12] = { 0.25f, 0.5f, 0.75f, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.25f, 0, -0.25f, -0.5f };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(seen.info.first[i], expected[i]) << i;
        EXPECT_EQ(seen.info.second[i], expected[4 + i]) << i;
        EXPECT_EQ(seen.info.delta[i], expected[8 + i]) << i;
    }
    EXPECT_GE(seen.lowest, 0);
    EXPECT_LE(seen.highest, 1);
    EXPECT_TRUE(pixelIs(canvas.at(5, 5), { 1, 0, 1, 1 }));
}
