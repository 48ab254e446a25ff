#include "History.h"
#include "tests/support/Canvas.h"
#include <charts/ChartData.h>
#include <charts/ChartPainter.h>
#include <charts/HistoryReader.h>
#include <charts/Theme.h>
#include <cmath>
#include <gtest/gtest.h>
#include <platform/base/TimeZone.h>

using namespace Charts;
using History::Day;
using History::utc;

namespace {

// The day of History.h drawn in memory, as a view's drawRect would draw it:
// a chart of 720 by 400 points at the given scale, spanning the day's four
// hours, read from the session as the store's visit gives it.
class ChartDrawing : public ::testing::TestWithParam<float> {
protected:
    static constexpr Gfx::Rect bounds { 0, 0, 720, 400 };

    void SetUp() override { Base::TimeZone::setDefaultTimeZone(Base::TimeZone::gmt()); }
    void TearDown() override { Base::TimeZone::setDefaultTimeZone(nullptr); }

    struct Drawn {
        std::unique_ptr<Canvas> canvas;
        Gfx::Rect plot;
        float scale { 1 };

        // The device pixel column of a time, and the pixel row (from the
        // bottom) of a point's height.
        int column(double time) const
        {
            return int(std::floor(
                (plot.minX() + (time - Day::start()) / (Day::end() - Day::start()) * plot.width()) * scale));
        }
        double row(float y) const { return y * scale; }
    };

    Drawn draw(
        ChartKind kind, Theme const& theme, ChartPainter::Style style = ChartPainter::Style::Full) const
    {
        float scale = GetParam();
        auto plot = ChartPainter::plotRect(bounds, kind, style);
        ChartData data(kind, Day::start(), Day::end(), int(plot.width() * scale));
        HistoryReader reader(data);
        reader.addSession(*Day::session());
        reader.finish();
        auto canvas = std::make_unique<Canvas>(bounds.size, scale);
        ChartPainter painter(data, theme, style);
        painter.draw(bounds);
        return { std::move(canvas), plot, scale };
    }

    // The rows of a column whose pixel is the colour (within a few steps).
    static std::vector<int> rowsOf(Canvas const& canvas, int column, Gfx::Color const& color, int height)
    {
        std::vector<int> rows;
        for (int y = 0; y < height; ++y) {
            auto pixel = canvas.at(column, y);
            auto near = [](uint8_t a, float b) { return std::abs(int(a) - int(std::lround(b * 255))) <= 24; };
            if (near(pixel.red, color.redComponent()) && near(pixel.green, color.greenComponent())
                && near(pixel.blue, color.blueComponent()))
                rows.push_back(y);
        }
        return rows;
    }
};

TEST_P(ChartDrawing, TheChargeLineLiesAtTheHeightOfEachReading)
{
    for (auto const* theme : { &Theme::light(), &Theme::dark() }) {
        auto drawn = draw(ChartKind::Charge, *theme);
        int height = int(bounds.height() * drawn.scale);
        // Readings whose charge is a whole percent: 08:30 (80 %), 09:15
        // (65 %), 11:20 (60 %, on mains), 11:50 (75 %).
        for (double time : { utc(2024, 6, 12, 8, 30), utc(2024, 6, 12, 9, 15), utc(2024, 6, 12, 11, 20),
                 utc(2024, 6, 12, 11, 50) }) {
            double expected
                = drawn.row(drawn.plot.minY() + float(Day::chargeAt(time) / 100 * drawn.plot.height()));
            auto rows = rowsOf(*drawn.canvas, drawn.column(time), *theme->line, height);
            ASSERT_FALSE(rows.empty()) << theme->name << ": no line at " << Day::chargeAt(time) << " %";
            double middle = (rows.front() + rows.back() + 1) / 2.0;
            EXPECT_NEAR(middle, expected, 1.5 * drawn.scale)
                << theme->name << " at " << Day::chargeAt(time) << " %";
            EXPECT_LE(rows.back() - rows.front(), int(3 * drawn.scale)) << theme->name;
        }
    }
}

TEST_P(ChartDrawing, TheTimeAsleepStaysEmptyAndTheTimeOnMainsIsShaded)
{
    auto const& theme = Theme::light();
    auto drawn = draw(ChartKind::Charge, theme);
    int height = int(bounds.height() * drawn.scale);
    int asleep = drawn.column(utc(2024, 6, 12, 10, 31));
    EXPECT_TRUE(rowsOf(*drawn.canvas, asleep, *theme.line, height).empty()) << "a line across the gap";

    // Ten percent up the plot the line never goes: plain ground on battery
    // power, shaded ground on mains.
    int row = int(drawn.row(drawn.plot.minY() + 0.1f * drawn.plot.height()));
    auto onBattery = drawn.canvas->at(drawn.column(utc(2024, 6, 12, 9, 10)), row);
    auto onMains = drawn.canvas->at(drawn.column(utc(2024, 6, 12, 11, 10)), row);
    auto const& ground = *theme.plotBackground;
    EXPECT_NEAR(onBattery.red, ground.redComponent() * 255, 1);
    EXPECT_NEAR(onBattery.blue, ground.blueComponent() * 255, 1);
    // The shade is a warm yellow over the ground: blue falls most.
    auto const& mains = *theme.mains;
    double blend = mains.alphaComponent();
    EXPECT_NEAR(
        onMains.blue, 255 * (mains.blueComponent() * blend + ground.blueComponent() * (1 - blend)), 2);
    EXPECT_NEAR(onMains.red, 255 * (mains.redComponent() * blend + ground.redComponent() * (1 - blend)), 2);
    EXPECT_EQ(onBattery.alpha, 255);
}

TEST_P(ChartDrawing, PowerIsDrawnAboveZeroDischargingAndBelowCharging)
{
    auto const& theme = Theme::dark();
    auto plot = ChartPainter::plotRect(bounds, ChartKind::Power);
    ChartData data(ChartKind::Power, Day::start(), Day::end(), int(plot.width() * GetParam()));
    HistoryReader reader(data);
    reader.addSession(*Day::session());
    reader.finish();
    ChartPainter painter(data, theme);
    // 12 W out, 18 W in.
    EXPECT_EQ(data.values().lowestVisible(), -18);
    EXPECT_EQ(data.values().highestVisible(), 12);
    EXPECT_LT(painter.valueAxis().minimum(), -18 + 1e-9);
    EXPECT_GT(painter.valueAxis().maximum(), 12 - 1e-9);

    auto drawn = draw(ChartKind::Power, theme);
    int height = int(bounds.height() * drawn.scale);
    for (auto [time, watts] :
        { std::pair { utc(2024, 6, 12, 9), 12.0 }, { utc(2024, 6, 12, 11, 30), -18.0 } }) {
        double expected = drawn.row(painter.pointIn(drawn.plot, time, watts).y);
        auto rows = rowsOf(*drawn.canvas, drawn.column(time), *theme.line, height);
        ASSERT_FALSE(rows.empty()) << watts << " W";
        EXPECT_NEAR((rows.front() + rows.back() + 1) / 2.0, expected, 1.5 * drawn.scale) << watts << " W";
    }
}

// The compact style is what a small view (the HUD) draws: the plot fills
// the bounds, on a transparent ground, with the line where the full style
// puts it relative to the plot.
TEST_P(ChartDrawing, TheCompactStyleIsThePlotAloneOnATransparentGround)
{
    auto const& theme = Theme::dark();
    auto drawn = draw(ChartKind::Charge, theme, ChartPainter::Style::Compact);
    EXPECT_EQ(drawn.plot, (Gfx::Rect { 1, 1, 718, 398 }));
    int height = int(bounds.height() * drawn.scale);
    double time = utc(2024, 6, 12, 9, 15);
    auto rows = rowsOf(*drawn.canvas, drawn.column(time), *theme.line, height);
    ASSERT_FALSE(rows.empty());
    EXPECT_NEAR((rows.front() + rows.back() + 1) / 2.0,
        drawn.row(drawn.plot.minY() + 0.65f * drawn.plot.height()), 1.5 * drawn.scale);
    int row = int(drawn.row(drawn.plot.minY() + 0.1f * drawn.plot.height()));
    EXPECT_EQ(drawn.canvas->at(drawn.column(utc(2024, 6, 12, 9, 10)), row).alpha, 0);
    EXPECT_GT(drawn.canvas->at(drawn.column(utc(2024, 6, 12, 11, 10)), row).alpha, 0);
}

// Many readings to a pixel column: where the line turns within a column,
// or climbs steeply, it covers that column from its lowest reading to its
// highest without a hole, and the flat line on either side stays thin.
TEST_P(ChartDrawing, AColumnOfManyReadingsIsCoveredFromItsLowestToItsHighest)
{
    struct Case {
        char const* what;
        // The charge of the i-th of ten readings in the column.
        double (*charge)(int i);
        double low;
        double high;
    };
    Case const cases[] = {
        { "turning", [](int i) { return i % 2 ? 80.0 : 20.0; }, 20, 80 },
        { "climbing steeply", [](int i) { return 10.0 + i * 80 / 9.0; }, 10, 90 },
    };
    auto const& theme = Theme::light();
    float scale = GetParam();
    auto plot = ChartPainter::plotRect(bounds, ChartKind::Charge, ChartPainter::Style::Full);
    int columns = int(plot.width() * scale);
    int first = int(plot.minX() * scale);
    int height = int(bounds.height() * scale);
    auto row = [&](double charge) { return (plot.minY() + charge / 100 * plot.height()) * scale; };
    // A flat line about halfway up, through the middle of a pixel row so
    // that the line's colour shows whole, but for one column in the middle.
    double flatRow = std::floor(row(50)) + 0.5;
    double flatCharge = (flatRow / scale - plot.minY()) / plot.height() * 100;
    for (auto const& c : cases) {
        int special = columns / 2;
        ChartData data(ChartKind::Charge, 0, columns * 100.0, columns);
        for (int column = 0; column < columns; ++column) {
            for (int i = 0; i < 10; ++i)
                data.values().add(column * 100.0 + 5 + i * 10, column == special ? c.charge(i) : flatCharge);
        }
        Canvas canvas(bounds.size, scale);
        ChartPainter(data, theme, ChartPainter::Style::Full).draw(bounds);
        auto rows = rowsOf(canvas, first + special, *theme.line, height);
        ASSERT_FALSE(rows.empty()) << c.what;
        EXPECT_EQ(rows.back() - rows.front() + 1, int(rows.size())) << c.what << ": a hole in the line";
        EXPECT_NEAR(rows.front(), row(c.low), 2 * scale) << c.what;
        EXPECT_NEAR(rows.back() + 1, row(c.high), 2 * scale) << c.what;
        for (int beside : { special - 3, special + 3 }) {
            auto flat = rowsOf(canvas, first + beside, *theme.line, height);
            ASSERT_FALSE(flat.empty()) << c.what;
            EXPECT_LE(flat.back() - flat.front(), int(3 * scale)) << c.what << ": the line beside it is thin";
            EXPECT_NEAR((flat.front() + flat.back() + 1) / 2.0, flatRow, 1.5 * scale) << c.what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, ChartDrawing, ::testing::Values(1.0f, 2.0f),
    [](auto const& info) { return info.param == 1 ? std::string("Scale1") : std::string("Scale2"); });

TEST(HistoryReader, HealthTakesEachSessionsLastReadingAndEachSnapshotInTimeOrder)
{
    ChartData data(ChartKind::Health, utc(2024, 1, 1), utc(2024, 12, 31), 500);
    HistoryReader reader(data);
    for (auto [month, capacity, cycles] :
        { std::tuple { 3, 4180, 120 }, { 6, 3960, 180 }, { 9, 3740, 240 } }) {
        Model::MonitoringSession::EventList events;
        events.push_back(History::reading(utc(2024, month, 1, 8), { .maxCapacity = 9999, .cycles = 1 }));
        events.push_back(
            History::reading(utc(2024, month, 1, 9), { .maxCapacity = capacity, .cycles = cycles }));
        reader.addSession(Model::MonitoringSession(events));
    }
    reader.finish();
    ASSERT_EQ(data.values().runs().size(), 1u);
    auto const& points = data.values().runs().front();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_DOUBLE_EQ(points[0].value, 100.0 * 4180 / 4400);
    EXPECT_DOUBLE_EQ(points[2].value, 100.0 * 3740 / 4400);
    EXPECT_EQ(points[1].time, utc(2024, 6, 1, 9));
    ASSERT_EQ(data.cycles().runs().size(), 1u);
    EXPECT_EQ(data.cycles().runs().front().back().value, 240);
}

} // namespace
