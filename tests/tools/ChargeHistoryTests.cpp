#include "tests/charts/History.h"
#include "tests/support/Canvas.h"
#include "tests/support/TemporaryHome.h"
#include <charts/ChartPainter.h>
#include <charts/Theme.h>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <model/MonitoringSessionStore.h>
#include <platform/base/FileManager.h>
#include <platform/base/Number.h>
#include <platform/base/UserDefaults.h>
#include <platform/gfx/BezierPath.h>
#include <tools/hud/BatteryHUDController.h>
#include <tools/hud/ChargeHistory.h>
#include <tools/hud/ChargeHistoryView.h>

using History::utc;

namespace {

// A HUD started at 12:00 on 12 June 2024 (UTC) with a graph of three hours
// (09:00 to 12:00) of the battery "hud-0", whose store holds:
//   two damaged files of sessions that started long before (never read);
//   07:00 to 08:00  on battery (ended before the graph's span);
//   08:30 to 09:40  on battery, 90 % falling a percent every two minutes;
//   10:00 to 11:00  on mains, 40 % rising a percent every two minutes;
// and the HUD's own readings from 11:30 to 12:00, on battery, a percent
// every six minutes from 60 %.
struct Day {
    static double now() { return utc(2024, 6, 12, 12); }
    static constexpr double span = 3 * 3600;

    static double chargeAt(double time)
    {
        if (time <= utc(2024, 6, 12, 9, 40))
            return 90 - (time - utc(2024, 6, 12, 8, 30)) / 120;
        if (time <= utc(2024, 6, 12, 11))
            return 40 + (time - utc(2024, 6, 12, 10)) / 120;
        return 60 - (time - utc(2024, 6, 12, 11, 30)) / 360;
    }

    static std::shared_ptr<Model::MonitoringSession> session(double from, double to, bool plugged)
    {
        Model::MonitoringSession::EventList events;
        for (double time = from; time <= to; time += 60)
            events.push_back(
                History::reading(time, { .charge = int(std::lround(chargeAt(time))), .plugged = plugged }));
        return std::make_shared<Model::MonitoringSession>(events);
    }

    static void writeStore()
    {
        Model::MonitoringSession::List sessions {
            session(utc(2024, 6, 12, 7), utc(2024, 6, 12, 8), false),
            session(utc(2024, 6, 12, 8, 30), utc(2024, 6, 12, 9, 40), false),
            session(utc(2024, 6, 12, 10), utc(2024, 6, 12, 11), true),
        };
        ASSERT_TRUE(Model::MonitoringSessionStore::saveToFileSessions(sessions, "hud", 0).succeeded());
        auto folder = Model::MonitoringSessionStore::sessionsPathForBattery("hud", 0);
        for (auto name : { "2019-01-01_000000.monitoringsession", "2023-05-01_120000.monitoringsession" })
            std::ofstream(Base::FileManager::joinPath(folder, name)) << "not a session";
    }

    static void addOwnReadings(ChargeHistory& history, double until = now())
    {
        for (double time = utc(2024, 6, 12, 11, 30); time <= until; time += 60)
            history.addEvent(
                History::reading(time, { .charge = int(std::lround(chargeAt(time))), .plugged = false }));
    }
};

// The HUD's graph drawn in memory, as its window draws it, at 1 and 2
// device pixels a point.
class ChargeGraph : public ::testing::TestWithParam<float> {
protected:
    static constexpr Gfx::Rect frame { 0, 0, 302, 42 };

    void SetUp() override
    {
        Day::writeStore();
        m_view = GUI::View::make<ChargeHistoryView>(frame);
        auto history = std::make_unique<ChargeHistory>(Day::span, 60);
        std::vector<std::string> unreadable;
        history->readStore("hud", 0, Day::now() - 30 * 60, unreadable);
        EXPECT_TRUE(unreadable.empty()) << "an older file was read: " << unreadable.front();
        Day::addOwnReadings(*history);
        m_view->setHistory(std::move(history));
    }

    std::unique_ptr<Canvas> draw()
    {
        auto canvas = std::make_unique<Canvas>(frame.size, GetParam());
        m_view->displayRectIgnoringOpacity(m_view->bounds(), canvas->context());
        return canvas;
    }

    // The device pixel column of a time, and the rows of a column where
    // the line is (from the bottom).
    int column(double time) const
    {
        auto plot = m_view->plotRect();
        // The right edge is the latest reading moved on to a whole column.
        double columnSeconds = Day::span / std::lround(plot.width() * GetParam());
        double end = std::ceil(m_view->history()->latest() / columnSeconds) * columnSeconds;
        return int(
            std::floor((plot.minX() + (time - (end - Day::span)) / Day::span * plot.width()) * GetParam()));
    }
    double rowOf(double charge) const
    {
        auto plot = m_view->plotRect();
        return (plot.minY() + charge / 100 * plot.height()) * GetParam();
    }
    std::vector<int> lineRows(Canvas const& canvas, int column) const
    {
        auto const& line = *Charts::Theme::dark().line;
        std::vector<int> rows;
        for (int y = 0; y < int(m_view->bounds().height() * GetParam()); ++y) {
            auto pixel = canvas.at(column, y);
            auto near = [](uint8_t a, float b) { return std::abs(int(a) - int(std::lround(b * 255))) <= 40; };
            if (pixel.alpha > 128 && near(pixel.red, line.redComponent())
                && near(pixel.green, line.greenComponent()) && near(pixel.blue, line.blueComponent()))
                rows.push_back(y);
        }
        return rows;
    }
    void expectLineAt(Canvas const& canvas, double time, double charge, char const* what)
    {
        auto rows = lineRows(canvas, column(time));
        ASSERT_FALSE(rows.empty()) << what << ": no line at " << charge << " %";
        double middle = (rows.front() + rows.back() + 1) / 2.0;
        EXPECT_NEAR(middle, rowOf(charge), 1.5 * GetParam()) << what << " at " << charge << " %";
    }

    TemporaryHome m_home;
    std::shared_ptr<ChargeHistoryView> m_view;
};

} // namespace

// The stored sessions that reach into the span and the HUD's readings after
// them, each at the height of its charge; the gaps between them stay empty.
TEST_P(ChargeGraph, TheLineLiesAtTheChargeOfTheStoredSessionsAndTheHUDsReadings)
{
    auto canvas = draw();
    struct Case {
        char const* what;
        double time;
    };
    Case const cases[] = {
        { "a session that began before the span", utc(2024, 6, 12, 9, 10) },
        { "its last readings", utc(2024, 6, 12, 9, 30) },
        { "on mains", utc(2024, 6, 12, 10, 20) },
        { "on mains, later", utc(2024, 6, 12, 10, 50) },
        { "the HUD's own readings", utc(2024, 6, 12, 11, 42) },
    };
    for (auto const& c : cases)
        expectLineAt(*canvas, c.time, Day::chargeAt(c.time), c.what);
    for (double gap : { utc(2024, 6, 12, 9, 50), utc(2024, 6, 12, 11, 15) })
        EXPECT_TRUE(lineRows(*canvas, column(gap)).empty()) << "a line across a gap";
    EXPECT_TRUE(lineRows(*canvas, column(utc(2024, 6, 12, 8, 50))).empty()) << "before the span";
}

// Time on mains is shaded over the plot's height; time on battery is not.
TEST_P(ChargeGraph, TimeOnMainsIsShaded)
{
    auto canvas = draw();
    // Ten percent up the plot, where the line never goes.
    int row = int(rowOf(10));
    auto onMains = canvas->at(column(utc(2024, 6, 12, 10, 30)), row);
    auto onBattery = canvas->at(column(utc(2024, 6, 12, 9, 20)), row);
    auto idle = canvas->at(column(utc(2024, 6, 12, 11, 15)), row);
    // The plot's ground alone: white at 6 %; the shade over it.
    auto const& mains = *Charts::Theme::dark().mains;
    double alpha = mains.alphaComponent();
    double groundAlpha = 0.06;
    double shadedAlpha = alpha + groundAlpha * (1 - alpha);
    EXPECT_NEAR(onBattery.alpha, groundAlpha * 255, 1);
    EXPECT_NEAR(idle.alpha, groundAlpha * 255, 1);
    EXPECT_NEAR(onMains.alpha, shadedAlpha * 255, 2);
    EXPECT_NEAR(
        onMains.blue, 255 * (mains.blueComponent() * alpha + groundAlpha * (1 - alpha)) / shadedAlpha, 3);
    EXPECT_NEAR(
        onMains.red, 255 * (mains.redComponent() * alpha + groundAlpha * (1 - alpha)) / shadedAlpha, 3);
}

// A reading that comes moves the right end of the line to its charge, and
// the rest of the line left with the span.
TEST_P(ChargeGraph, ANewReadingMovesTheLinesRightEnd)
{
    auto before = draw();
    int last = int(m_view->plotRect().maxX() * GetParam()) - 1;
    auto atEnd = lineRows(*before, last);
    ASSERT_FALSE(atEnd.empty());
    EXPECT_NEAR((atEnd.front() + atEnd.back() + 1) / 2.0, rowOf(Day::chargeAt(Day::now())), 2 * GetParam());

    double next = Day::now() + 10 * 60;
    m_view->history()->addEvent(History::reading(next, { .charge = 20, .plugged = false }));
    m_view->historyDidChange();
    EXPECT_TRUE(m_view->needsDisplay());
    auto after = draw();
    auto moved = lineRows(*after, last);
    ASSERT_FALSE(moved.empty());
    EXPECT_NEAR(moved.front(), rowOf(20), 2 * GetParam()) << "the end at the new reading's charge";
    expectLineAt(*after, utc(2024, 6, 12, 9, 30), Day::chargeAt(utc(2024, 6, 12, 9, 30)), "moved left");
    expectLineAt(*after, utc(2024, 6, 12, 11, 42), Day::chargeAt(utc(2024, 6, 12, 11, 42)), "moved left");
}

// The graph's paths are kept between redraws, and made again when the
// view's size changes: a taller graph puts the line higher.
TEST_P(ChargeGraph, AResizedGraphIsDrawnAgainAtItsNewSize)
{
    draw();
    double time = utc(2024, 6, 12, 9, 30);
    m_view->setFrameSize({ frame.width(), frame.height() * 2 });
    Canvas canvas({ frame.width(), frame.height() * 2 }, GetParam());
    m_view->displayRectIgnoringOpacity(m_view->bounds(), canvas.context());
    auto rows = lineRows(canvas, column(time));
    ASSERT_FALSE(rows.empty());
    EXPECT_NEAR((rows.front() + rows.back() + 1) / 2.0, rowOf(Day::chargeAt(time)), 1.5 * GetParam());
}

// An idle HUD draws nothing: a reading that changes nothing a pixel shows
// leaves the graph as it is, and one that does marks it for drawing.
TEST_P(ChargeGraph, OnlyAReadingThatChangesThePictureRedrawsIt)
{
    draw();
    struct Case {
        char const* what;
        double after; // seconds after the last reading
        int charge;
        bool redraws;
    };
    double column = Day::span / std::lround(m_view->plotRect().width() * GetParam());
    double latest = m_view->history()->latest();
    // The last reading's column ends at the right edge.
    double edge = std::ceil(latest / column) * column;
    int charge = int(std::lround(Day::chargeAt(latest)));
    Case const cases[] = {
        { "the same charge in the same column", (edge - latest) / 2, charge, false },
        { "a changed charge in the same column", (edge - latest) * 3 / 4, charge - 30, true },
        { "the same charge several columns later, the line having moved", 4 * column, charge - 30, true },
    };
    for (auto const& c : cases) {
        m_view->setNeedsDisplay(false);
        m_view->history()->addEvent(
            History::reading(latest + c.after, { .charge = c.charge, .plugged = false }));
        m_view->historyDidChange();
        EXPECT_EQ(m_view->needsDisplay(), c.redraws) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, ChargeGraph, ::testing::Values(1.0f, 2.0f));

// What leaves the span is let go as readings come: the memory is that of the
// span, however long the HUD runs.
TEST(ChargeHistory, WhatLeavesTheSpanIsDropped)
{
    TemporaryHome home;
    Day::writeStore();
    ChargeHistory history(3600, 60);
    std::vector<std::string> unreadable;
    history.readStore("hud", 0, utc(2024, 6, 12, 11, 30), unreadable);
    EXPECT_TRUE(unreadable.empty());
    // 10:30 to 11:00 of the mains session, and the reading before.
    EXPECT_EQ(history.storedEventCount(), 32u);
    Day::addOwnReadings(history);
    EXPECT_EQ(history.ownEventCount(), 31u);
    for (double time = Day::now() + 60; time <= Day::now() + 5 * 3600; time += 60)
        history.addEvent(History::reading(time, { .charge = 50 }));
    EXPECT_EQ(history.storedEventCount(), 0u);
    EXPECT_EQ(history.ownEventCount(), 62u) << "an hour of readings and the one before";
}

// A store without the battery, or whose identifier cannot name a folder,
// gives an empty history and no complaint.
TEST(ChargeHistory, NothingStoredIsNoFault)
{
    TemporaryHome home;
    for (auto identifier : { "none", "..", "a/b", "" }) {
        ChargeHistory history(3600, 30);
        std::vector<std::string> unreadable;
        history.readStore(identifier, 0, Day::now(), unreadable);
        EXPECT_TRUE(unreadable.empty()) << identifier;
        EXPECT_EQ(history.storedEventCount(), 0u) << identifier;
        EXPECT_EQ(history.latest(), Day::now());
    }
}

// The setting of the graph's hours: 0 to 24, anything else the default.
TEST(BatteryHUDController, TheGraphsHoursAreBounded)
{
    auto& defaults = Base::UserDefaults::standardUserDefaults();
    EXPECT_EQ(BatteryHUDController::historyHours(), 3) << "unset";
    struct Case {
        int64_t value;
        int32_t hours;
    };
    Case const cases[] = { { 0, 0 }, { 1, 1 }, { 24, 24 }, { 25, 3 }, { -1, 3 }, { 1'000'000'000'000, 3 } };
    for (auto const& c : cases) {
        defaults.setObject(Base::Number::create(c.value), BatteryHUDController::historyHoursKey);
        EXPECT_EQ(BatteryHUDController::historyHours(), c.hours) << c.value;
    }
    defaults.removeObjectForKey(BatteryHUDController::historyHoursKey);
}
