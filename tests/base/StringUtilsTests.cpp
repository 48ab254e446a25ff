/*
 * Pins how two functions turn a number of seconds into short text, at the values where the units
 * change and at the ends of the number range.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <platform/base/StringUtils.h>

using namespace Base;

TEST(StringUtils, CompactDurationAsBatteryIndicatorsShowIt)
{
    struct Case {
        double seconds;
        char const* text;
    };
    // Parts of a unit are dropped, not rounded: 59.9 stays 59 s, and a second short of 48 hours is
    // still 47 h 59 min.
    Case const cases[] = {
        { 0, "0 s" },
        { 59.9, "59 s" },
        { 60, "1 min" },
        { 11 * 60 + 59, "11 min" },
        { 3599, "59 min" },
        { 3600, "1 h 00 min" },
        { 3660, "1 h 01 min" },
        { 10 * 3600 + 30 * 60, "10 h 30 min" },
        { 48 * 3600 - 1, "47 h 59 min" },
        { 48 * 3600, "2 d 0 h" },
        { 30 * 86400 + 5 * 3600, "30 d 5 h" },
        // Not a time: nothing left to show.
        { -1, "0 s" },
        { std::nan(""), "0 s" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(compactDuration(c.seconds), c.text) << c.seconds;
    // Beyond what 64 bits hold, it stays at the largest time it shows.
    uint64_t hours = uint64_t(9.0e18) / 3600;
    EXPECT_EQ(compactDuration(std::numeric_limits<double>::infinity()),
        std::to_string(hours / 24) + " d " + std::to_string(hours % 24) + " h");
}

TEST(StringUtils, HoursAndMinutesOfEverySixtyFourBitValue)
{
    EXPECT_EQ(hoursAndMinutes(3900), "1:05");
    EXPECT_EQ(hoursAndMinutes(-600), "-0:10");
    // The least value has no positive counterpart in 64 bits, so plain negation would overflow.
    EXPECT_EQ(hoursAndMinutes(std::numeric_limits<int64_t>::min()), "-2562047788015215:30");
}
