#include "tests/support/Canvas.h"
#include <algorithm>
#include <charts/ColumnReduction.h>
#include <charts/SpanList.h>
#include <cmath>
#include <gtest/gtest.h>
#include <platform/gfx/BezierPath.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/GraphicsContext.h>
#include <vector>

using namespace Charts;
using Point = ColumnReduction::Point;
using Run = ColumnReduction::Run;

namespace {

struct ReductionCase {
    char const* name;
    std::vector<Point> points;
    // A break before the point of this index (none when negative).
    int breakBefore { -1 };
    std::vector<Run> expected;
};

// Ten columns of ten seconds from 0 to 100.
class ColumnReductionCases : public ::testing::TestWithParam<ReductionCase> { };

TEST_P(ColumnReductionCases, KeepsWhatEachColumnShows)
{
    auto const& test = GetParam();
    ColumnReduction reduction(0, 100, 10);
    for (size_t i = 0; i < test.points.size(); ++i) {
        if (int(i) == test.breakBefore)
            reduction.breakLine();
        reduction.add(test.points[i].time, test.points[i].value);
    }
    ASSERT_EQ(reduction.runs().size(), test.expected.size());
    for (size_t i = 0; i < test.expected.size(); ++i)
        EXPECT_EQ(reduction.runs()[i], test.expected[i]) << "run " << i;
    EXPECT_EQ(reduction.pointCount(), test.points.size());
}

INSTANTIATE_TEST_SUITE_P(Columns, ColumnReductionCases,
    ::testing::Values(ReductionCase { "OnePointAColumnStaysAsItIs", { { 1, 5 }, { 11, 6 }, { 21, 4 } }, -1,
                          { { { 1, 5 }, { 11, 6 }, { 21, 4 } } } },
        ReductionCase { "AColumnKeepsFirstExtremesAndLastInTimeOrder",
            { { 0, 5 }, { 1, 9 }, { 2, 7 }, { 3, 1 }, { 4, 3 }, { 5, 4 } }, -1,
            { { { 0, 5 }, { 1, 9 }, { 3, 1 }, { 5, 4 } } } },
        ReductionCase { "TheLowBeforeTheHighIsKeptInThatOrder",
            { { 10, 5 }, { 11, 1 }, { 12, 3 }, { 13, 9 }, { 14, 6 } }, -1,
            { { { 10, 5 }, { 11, 1 }, { 13, 9 }, { 14, 6 } } } },
        ReductionCase { "ExtremesAtTheEndsAreNotRepeated", { { 20, 1 }, { 21, 2 }, { 22, 3 } }, -1,
            { { { 20, 1 }, { 22, 3 } } } },
        ReductionCase { "ABreakStartsANewRunEvenInTheSameColumn", { { 30, 1 }, { 31, 2 }, { 32, 3 } }, 2,
            { { { 30, 1 }, { 31, 2 } }, { { 32, 3 } } } },
        ReductionCase { "PointsBeforeAndAfterShareAColumnOnEachSide",
            { { -50, 1 }, { -20, 8 }, { -1, 2 }, { 5, 3 }, { 101, 7 }, { 500, 9 } }, -1,
            { { { -50, 1 }, { -20, 8 }, { -1, 2 }, { 5, 3 }, { 101, 7 }, { 500, 9 } } } },
        ReductionCase { "ManyPointsBeforeTheStartAreFourAtMost",
            { { -90, 4 }, { -80, 9 }, { -70, 0 }, { -60, 5 }, { -50, 6 }, { 2, 2 } }, -1,
            { { { -90, 4 }, { -80, 9 }, { -70, 0 }, { -50, 6 }, { 2, 2 } } } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ColumnReduction, CountsAndMeasuresOnlyWhatLiesInItsSpan)
{
    ColumnReduction reduction(0, 100, 10);
    for (auto [time, value] :
        { std::pair { -5.0, -40.0 }, { 0.0, 3.0 }, { 50.0, 7.0 }, { 100.0, 5.0 }, { 120.0, 90.0 } })
        reduction.add(time, value);
    EXPECT_EQ(reduction.pointCount(), 5u);
    EXPECT_EQ(reduction.visibleCount(), 3u);
    EXPECT_EQ(reduction.lowestVisible(), 3);
    EXPECT_EQ(reduction.highestVisible(), 7);
}

TEST(ColumnReduction, AMillionPointsBecomeAtMostFourAColumn)
{
    constexpr int columns = 800;
    ColumnReduction reduction(0, 1'000'000, columns);
    for (int i = 0; i < 1'000'000; ++i)
        reduction.add(i, std::sin(i * 0.001) * 50 + (i % 7));
    ASSERT_EQ(reduction.runs().size(), 1u);
    EXPECT_LE(reduction.runs().front().size(), size_t(4 * columns));
    EXPECT_EQ(reduction.visibleCount(), 1'000'000u);
}

// The point of the reduction: the reduced line draws the picture that all
// the points draw.
TEST(ColumnReduction, DrawsThePictureThatEveryPointDraws)
{
    constexpr int width = 300;
    constexpr int height = 120;
    constexpr int count = 60'000;
    // A wandering line with spikes, sampled far more densely than the columns.
    std::vector<Point> points;
    double value = 60;
    uint64_t state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        double noise = double(state >> 11) / double(1ull << 53) - 0.5;
        value = std::clamp(value + noise * 3, 5.0, 115.0);
        double spike = i % 4999 == 0 ? 30 : 0;
        // Half a step off the columns' edges: a point on an edge inks
        // the pixel centres of both columns.
        points.push_back({ (i + 0.5) * width / count, value - spike });
    }
    ColumnReduction reduction(0, width, width);
    for (auto const& point : points)
        reduction.add(point.time, point.value);

    auto draw = [&](std::vector<Point> const& line) {
        auto canvas = std::make_unique<Canvas>(Gfx::Size { width, height });
        auto path = Gfx::BezierPath::bezierPath();
        // A line a pixel wide: a wider one also inks the next column with
        // the points near its edge, which the reduction keeps only as
        // that column's extremes.
        path->setLineWidth(1);
        path->moveToPoint({ float(line.front().time), float(line.front().value) });
        for (auto const& point : line)
            path->lineToPoint({ float(point.time), float(point.value) });
        // Round joins, as the chart draws: the miters of a dense zigzag
        // would reach far past its points. Without antialiasing a pixel is
        // inked when its centre is covered, so a point's ink stays in its
        // own column rather than shading the fringe of the next.
        auto* cairo = Gfx::GraphicsContext::currentContext()->cairo();
        cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
        cairo_set_antialias(cairo, CAIRO_ANTIALIAS_NONE);
        Gfx::Color::blackColor()->setStroke();
        path->stroke();
        return canvas;
    };
    auto all = draw(points);
    ASSERT_EQ(reduction.runs().size(), 1u);
    auto reduced = draw(reduction.runs().front());
    EXPECT_LT(reduction.runs().front().size(), size_t(4 * width + 1));
    // Column by column, the reduced line keeps the lowest and highest of
    // the points that fall into it, so its ink spans the rows of the whole
    // line's. Only a pen's width from a column's edge can the two differ:
    // there the whole line's joins reach into the neighbour with points
    // the reduction keeps only as that neighbour's extremes. So a few
    // columns differ by more than a row.
    int inked = 0;
    int differing = 0;
    for (int x = 0; x < width; ++x) {
        auto extent = [&](Canvas const& canvas) {
            std::pair<int, int> rows { height, -1 };
            for (int y = 0; y < height; ++y) {
                if (canvas.at(x, y).alpha >= 128) {
                    rows.first = std::min(rows.first, y);
                    rows.second = std::max(rows.second, y);
                }
            }
            return rows;
        };
        auto [allLow, allHigh] = extent(*all);
        auto [reducedLow, reducedHigh] = extent(*reduced);
        inked += allHigh >= allLow;
        differing += std::abs(reducedLow - allLow) > 1 || std::abs(reducedHigh - allHigh) > 1;
    }
    EXPECT_EQ(inked, width);
    EXPECT_LE(differing, width / 10) << differing << " columns differ";

    // What each column keeps: its first, lowest, highest and last point.
    std::vector<std::vector<Point>> columns(width);
    for (auto const& point : points)
        columns[size_t(reduction.columnOf(point.time))].push_back(point);
    std::vector<std::vector<Point>> kept(width);
    for (auto const& point : reduction.runs().front())
        kept[size_t(reduction.columnOf(point.time))].push_back(point);
    auto byValue = [](Point const& a, Point const& b) { return a.value < b.value; };
    for (int x = 0; x < width; ++x) {
        auto const& column = columns[size_t(x)];
        auto const& reducedColumn = kept[size_t(x)];
        ASSERT_FALSE(reducedColumn.empty()) << "column " << x;
        EXPECT_EQ(reducedColumn.front(), column.front()) << "column " << x;
        EXPECT_EQ(reducedColumn.back(), column.back()) << "column " << x;
        EXPECT_EQ(std::min_element(reducedColumn.begin(), reducedColumn.end(), byValue)->value,
            std::min_element(column.begin(), column.end(), byValue)->value)
            << "column " << x;
        EXPECT_EQ(std::max_element(reducedColumn.begin(), reducedColumn.end(), byValue)->value,
            std::max_element(column.begin(), column.end(), byValue)->value)
            << "column " << x;
    }
}

TEST(SpanList, JoinsSpansThatOverlapOrLieCloserThanItsJoin)
{
    SpanList spans(10);
    spans.add(0, 100);
    spans.add(50, 120);
    spans.add(125, 130);
    spans.add(200, 200);
    spans.add(300, 250);
    EXPECT_EQ(spans.spans(), (std::vector<SpanList::Span> { { 0, 130 }, { 200, 200 }, { 250, 300 } }));
}

} // namespace
