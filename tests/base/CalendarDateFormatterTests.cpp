#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <platform/base/CalendarDate.h>
#include <platform/base/CalendarDateFormatter.h>
#include <random>
#include <string>
#include <vector>

using namespace Base;

namespace {

// The first second at which the zone's offset differs from the one at
// `before`, given that it differs at `after`.
double offsetChange(TimeZone const& zone, double before, double after)
{
    auto offset = zone.secondsFromGMT(before);
    while (after - before > 1) {
        auto middle = std::floor((before + after) / 2);
        (zone.secondsFromGMT(middle) == offset ? before : after) = middle;
    }
    return after;
}

// Instants that make a formatter's remembered period, day and minute go
// stale: both sides of every change of the zone's offset in 1971-1973 and
// 2024-2025, found by bisection, and of the last second of days, months
// and years in the zone, with instants around 1970, the first year and the
// far ends the calendar writes.
std::vector<double> instantsFor(std::shared_ptr<TimeZone> const& zone)
{
    std::vector<double> instants;
    auto around = [&](double instant) {
        for (double step :
            { -3601.0, -61.0, -1.0, -0.001, -0.0004, 0.0, 0.0005, 0.5, 0.999, 1.0, 59.0, 3600.0 })
            instants.push_back(instant + step);
    };
    for (int year : { 1971, 1972, 1973, 2024, 2025 }) {
        auto start = CalendarDate::fromComponents(year, 1, 1, 0, 0, 0, TimeZone::gmt())
                         ->timeIntervalSinceReferenceDate();
        for (double at = start; at < start + 366 * 86400.0; at += 6 * 3600.0) {
            if (zone->secondsFromGMT(at) != zone->secondsFromGMT(at + 6 * 3600.0))
                around(offsetChange(*zone, at, at + 6 * 3600.0));
        }
    }
    struct Day {
        int year, month, day;
    };
    for (auto [year, month, day] : { Day { 2023, 12, 31 }, Day { 2024, 2, 28 }, Day { 2024, 2, 29 },
             Day { 2024, 6, 30 }, Day { 2100, 2, 28 }, Day { 2000, 2, 29 }, Day { 1969, 12, 31 },
             Day { 9999, 12, 31 }, Day { 999, 12, 31 }, Day { 0, 12, 31 }, Day { -1, 1, 1 } }) {
        around(CalendarDate::fromComponents(year, month, day, 23, 59, 59, zone)
                   ->timeIntervalSinceReferenceDate());
    }
    around(-Date::referenceDateSince1970);
    for (double instant : { -1e12, 1e12, -9e11 - Date::referenceDateSince1970, 9e11, 0.0, -0.0,
             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity() })
        instants.push_back(instant);
    return instants;
}

} // namespace

// A formatter keeps the period, day and minute of the dates before, so one
// formatter goes through every zone, format and instant of the table in
// order, backwards and shuffled, and must write each date's own
// description every time. The zones have summer time, half and quarter
// hours, offsets with seconds, a summer time behind winter's, and no rules
// at all; the formats have every specifier, texts that give way to the
// default format and a zone abbreviation too long to write.
TEST(CalendarDateFormatter, WritesEachDatesOwnDescription)
{
    char const* const zoneNames[] = { "GMT", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
        "Asia/Kathmandu", "Pacific/Chatham", "America/St_Johns", "Africa/Monrovia", "Europe/Dublin",
        "Pacific/Kiritimati", "Nowhere/Unknown" };
    // Sixty bytes and 64 abbreviations: within the longest description for
    // "GMT", beyond it for "CEST".
    std::string abbreviations(60, ' ');
    for (int i = 0; i < 64; ++i)
        abbreviations += "%Z";
    std::vector<std::shared_ptr<std::string const>> formats { nullptr };
    for (std::string format :
        { std::string(), std::string("%a %A %b %B %d %e %j %y %Y"), std::string("%I:%M:%S %p, %H.%F"),
            std::string("%Z %z %% %q %"), std::string("%S%S:%F%F %H時%M分"), std::string("\"%H\" %M"),
            std::string("%Y\t%m"), std::string("%Y\xc2\x85"), std::string("%Y\xc2%m"),
            std::string(300, 'x') + "%S", std::string(254, 'x') + "%S", abbreviations })
        formats.push_back(std::make_shared<std::string const>(format));

    std::vector<std::shared_ptr<CalendarDate>> dates;
    for (auto const* name : zoneNames) {
        auto zone = TimeZone::named(name);
        auto instants = instantsFor(zone);
        if (std::string_view(name) == "Europe/Berlin") {
            ASSERT_GE(instants.size(), 4 * 12u) << "the changes of offset are found";
        }
        for (auto const& format : formats) {
            for (double instant : instants)
                dates.push_back(std::make_shared<CalendarDate>(instant, zone, format));
        }
    }

    CalendarDateFormatter formatter;
    auto check = [&](char const* order) {
        SCOPED_TRACE(order);
        size_t failures = 0;
        for (auto const& date : dates) {
            std::string written = "before:";
            formatter.append(written, *date);
            auto expected = "before:" + date->description();
            if (written != expected && ++failures <= 10) {
                ADD_FAILURE() << date->timeZone()->name() << " at " << date->timeIntervalSinceReferenceDate()
                              << " as " << date->calendarFormat().substr(0, 40) << ": " << written
                              << " instead of " << expected;
            }
        }
        EXPECT_EQ(failures, 0u);
    };
    check("in order");
    std::reverse(dates.begin(), dates.end());
    check("backwards");
    std::shuffle(dates.begin(), dates.end(), std::mt19937(20240612));
    check("shuffled");
}
