/*
 * Checks where the time and value axes put their ticks and what they write beside them. A time
 * axis picks a step from its span, its length in points and the least distance between ticks, then
 * places ticks on round local times of its zone. A value axis instead widens its range to round
 * steps. The tests read the ticks back as labels or as local times, so a wrong zone shows up as a
 * wrong text.
 */
#include "History.h"
#include <charts/TimeAxis.h>
#include <charts/ValueAxis.h>
#include <gtest/gtest.h>
#include <platform/base/CalendarDate.h>
#include <platform/base/TimeZone.h>
#include <string>
#include <vector>

using namespace Charts;
using Base::CalendarDate;
using Base::TimeZone;
using History::utc;

namespace {

// Labels leave out parts of the time, so tests that need the exact instant use localTimes instead.
std::vector<std::string> labels(TimeAxis const& axis)
{
    std::vector<std::string> labels;
    for (auto const& tick : axis.ticks())
        labels.push_back(tick.label);
    return labels;
}

// Each tick's time written in the zone, to the second.
std::vector<std::string> localTimes(TimeAxis const& axis, std::string const& zone)
{
    std::vector<std::string> times;
    for (auto const& tick : axis.ticks())
        times.push_back(CalendarDate(tick.time, TimeZone::named(zone))
                            .descriptionWithCalendarFormat("%Y-%m-%d %H:%M:%S"));
    return times;
}

// A span in seconds and the step it should get.
struct StepCase {
    char const* name;
    double seconds;
    TimeAxis::Step expected;
};

class TimeAxisSteps : public ::testing::TestWithParam<StepCase> { };

// An axis 800 points long with ticks at least 80 apart: ten ticks at most.
TEST_P(TimeAxisSteps, TakeTheShortestStepThatLeavesRoomForLabels)
{
    EXPECT_EQ(TimeAxis::stepFor(GetParam().seconds, 800, 80), GetParam().expected);
}

// Ten ticks in an hour would be 360 seconds apart, so ten minutes is the step. A day gives 8640
// seconds and takes three hours, and a month gives three days and takes seven.
INSTANTIATE_TEST_SUITE_P(Spans, TimeAxisSteps,
    ::testing::Values(StepCase { "TenMinutes", 600, { TimeAxis::Unit::Minute, 1 } },
        StepCase { "OneHour", 3600, { TimeAxis::Unit::Minute, 10 } },
        StepCase { "FourHours", 4 * 3600, { TimeAxis::Unit::Minute, 30 } },
        StepCase { "ADay", 86400, { TimeAxis::Unit::Hour, 3 } },
        StepCase { "AWeek", 7 * 86400, { TimeAxis::Unit::Day, 1 } },
        StepCase { "AMonth", 30 * 86400, { TimeAxis::Unit::Day, 7 } },
        StepCase { "AYear", 365 * 86400, { TimeAxis::Unit::Month, 2 } },
        StepCase { "TenYears", 3652 * 86400, { TimeAxis::Unit::Year, 1 } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(TimeAxis, HourTicksFallOnWholeLocalHoursWhateverTheZonesOffset)
{
    // India is five and a half hours ahead of UTC: its whole hours are at
    // half past in UTC.
    TimeAxis axis(utc(2024, 6, 12, 3, 10), utc(2024, 6, 12, 9, 10), 600, 80, TimeZone::named("Asia/Kolkata"));
    // Six hours on 600 points at 80 each need at least 48 minutes a step, so an hour. The span
    // runs from 08:40 to 14:40 in India.
    EXPECT_EQ(axis.step(), (TimeAxis::Step { TimeAxis::Unit::Hour, 1 }));
    EXPECT_EQ(localTimes(axis, "Asia/Kolkata"),
        (std::vector<std::string> { "2024-06-12 09:00:00", "2024-06-12 10:00:00", "2024-06-12 11:00:00",
            "2024-06-12 12:00:00", "2024-06-12 13:00:00", "2024-06-12 14:00:00" }));
    EXPECT_EQ(
        labels(axis), (std::vector<std::string> { "09:00", "10:00", "11:00", "12:00", "13:00", "14:00" }));
}

TEST(TimeAxis, AMidnightAmongHoursIsLabelledWithItsDay)
{
    // Twelve hours with room for five steps need 2.4 hours each, so three are taken. Both ends
    // fall on a tick and both are kept.
    TimeAxis axis(utc(2024, 6, 12, 18), utc(2024, 6, 13, 6), 400, 80, TimeZone::gmt());
    EXPECT_EQ(labels(axis), (std::vector<std::string> { "18:00", "21:00", "13 Jun", "03:00", "06:00" }));
}

TEST(TimeAxis, HoursFollowTheClockAcrossTheChangeToSummerTime)
{
    // On 31 March 2024 Berlin's clocks went from 02:00 to 03:00: there is
    // no 02:00 tick, and the ticks around it lie an hour of time apart.
    auto berlin = TimeZone::named("Europe/Berlin");
    double start
        = CalendarDate::fromComponents(2024, 3, 31, 0, 30, 0, berlin)->timeIntervalSinceReferenceDate();
    // Four hours of elapsed time from 00:30 end at 05:30 on the clock, as one hour is skipped.
    TimeAxis axis(start, start + 4 * 3600, 400, 80, berlin);
    EXPECT_EQ(labels(axis), (std::vector<std::string> { "01:00", "03:00", "04:00", "05:00" }));
    ASSERT_EQ(axis.ticks().size(), 4u);
    EXPECT_EQ(axis.ticks()[1].time - axis.ticks()[0].time, 3600);
}

TEST(TimeAxis, DaysMonthsAndYearsStartAtLocalMidnight)
{
    auto newYork = TimeZone::named("America/New_York");
    // The span starts at 20:00 on 11 June in New York and ends at 20:00 on 16 June, so the first
    // tick is the midnight four hours in.
    TimeAxis days(utc(2024, 6, 12), utc(2024, 6, 17), 600, 80, newYork);
    EXPECT_EQ(localTimes(days, "America/New_York"),
        (std::vector<std::string> { "2024-06-12 00:00:00", "2024-06-13 00:00:00", "2024-06-14 00:00:00",
            "2024-06-15 00:00:00", "2024-06-16 00:00:00" }));
    EXPECT_EQ(labels(days), (std::vector<std::string> { "12 Jun", "13 Jun", "14 Jun", "15 Jun", "16 Jun" }));

    // January is labelled with its year, as midnight among hours is with its day.
    TimeAxis months(utc(2023, 10, 15), utc(2024, 4, 15), 600, 80, newYork);
    EXPECT_EQ(labels(months), (std::vector<std::string> { "Nov", "Dec", "2024", "Feb", "Mar", "Apr" }));
    EXPECT_EQ(localTimes(months, "America/New_York").front(), "2023-11-01 00:00:00");

    TimeAxis years(utc(2019, 5, 1), utc(2026, 5, 1), 600, 80, newYork);
    EXPECT_EQ(
        labels(years), (std::vector<std::string> { "2020", "2021", "2022", "2023", "2024", "2025", "2026" }));
}

TEST(TimeAxis, AnEmptyOrReversedSpanHasNoTicks)
{
    // A span of no length must not lead to a division by zero or an endless run of ticks.
    EXPECT_TRUE(TimeAxis(100, 100, 600, 80, TimeZone::gmt()).ticks().empty());
    EXPECT_TRUE(TimeAxis(200, 100, 600, 80, TimeZone::gmt()).ticks().empty());
}

// The data's lowest and highest value, then the range, step and labels the axis should make of
// them.
struct ValueCase {
    char const* name;
    double lowest;
    double highest;
    double minimum;
    double maximum;
    double step;
    std::vector<std::string> labels;
};

class ValueAxisRanges : public ::testing::TestWithParam<ValueCase> { };

TEST_P(ValueAxisRanges, WidenToRoundSteps)
{
    auto const& test = GetParam();
    ValueAxis axis(test.lowest, test.highest, 5);
    // Compared with a small tolerance, since steps such as 0.05 have no exact double.
    EXPECT_DOUBLE_EQ(axis.minimum(), test.minimum);
    EXPECT_DOUBLE_EQ(axis.maximum(), test.maximum);
    EXPECT_DOUBLE_EQ(axis.step(), test.step);
    std::vector<std::string> labels;
    for (auto const& tick : axis.ticks())
        labels.push_back(tick.label);
    EXPECT_EQ(labels, test.labels);
}

INSTANTIATE_TEST_SUITE_P(Ranges, ValueAxisRanges,
    ::testing::Values(ValueCase { "Watts", -18, 12, -20, 20, 10, { "-20", "-10", "0", "10", "20" } },
        ValueCase { "Percent", 78.4, 100, 75, 100, 5, { "75", "80", "85", "90", "95", "100" } },
        ValueCase {
            "Fractions", 0.12, 0.31, 0.1, 0.35, 0.05, { "0.10", "0.15", "0.20", "0.25", "0.30", "0.35" } },
        ValueCase { "OneValue", 7, 7, 6, 8, 0.5, { "6.0", "6.5", "7.0", "7.5", "8.0" } }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
