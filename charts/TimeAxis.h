#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Base {
class TimeZone;
}

namespace Charts {

// The ticks of a time axis in a time zone's local time: on whole minutes,
// hours, days, months or years, a step chosen so that the ticks of the span
// lie at least a given length apart on an axis of a given length. A label
// tells what a tick starts: "14:00" for an hour, "12 Jun" for a day (also
// for the midnight tick among hours), "Jun" for a month ("2024" for
// January) and "2024" for a year. Ticks follow the zone's clock changes: an
// hour tick at 02:00 is skipped on a day that has none. Immutable.
class TimeAxis {
public:
    enum class Unit : uint8_t {
        Minute,
        Hour,
        Day,
        Month,
        Year,
    };
    struct Step {
        Unit unit { Unit::Hour };
        int count { 1 };
        bool operator==(Step const&) const = default;
    };
    struct Tick {
        // Seconds since the reference date.
        double time { 0 };
        std::string label;
    };

    // The ticks from `start` to `end` (seconds since the reference date), on
    // an axis `length` long with ticks at least `spacing` apart; the zone
    // is the default zone when null.
    TimeAxis(
        double start, double end, double length, double spacing, std::shared_ptr<Base::TimeZone> = nullptr);

    Step step() const { return m_step; }
    std::vector<Tick> const& ticks() const { return m_ticks; }

    // The shortest step of the ladder (1, 5, 10, 15 and 30 minutes; 1, 2,
    // 3, 6 and 12 hours; 1, 2 and 7 days; 1, 2, 3 and 6 months; 1, 2, 5,
    // 10, 20, 50 and 100 years) whose ticks lie at least `spacing` apart.
    static Step stepFor(double seconds, double length, double spacing);
    // How long a step lasts, roughly (a month is 30.44 days).
    static double nominalSeconds(Step);

private:
    Step m_step;
    std::vector<Tick> m_ticks;
};

} // namespace Charts
