#pragma once

#include <cstdint>
#include <platform/base/Error.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Base {

// The rules of one time zone as a zone file (TZif, versions 1 to 4) gives
// them: its transitions, its local time types (offset, daylight flag,
// abbreviation) and, for instants after the last transition, the rule of
// the POSIX TZ string in the file's footer. Only the one file named is
// read. Zone files, like the bytes an archive carries, are outside input:
// every count and size is checked against the bytes there are and against
// bounds of its own, and anything out of place (a short file, an index out
// of range, transitions out of order, a footer it cannot read, leap-second
// records, which describe a clock our dates do not keep) makes the whole
// file an Error, never a partial zone. Immutable once read; shared freely
// between threads.
class TimeZoneRules {
public:
    struct LocalTimeType {
        // Seconds east of GMT.
        int32_t offset { 0 };
        bool isDaylight { false };
        std::string abbreviation;
    };
    // A stretch of time with one local time type, [begin, end) in seconds
    // since 1970; the type lives as long as the rules.
    struct Period {
        int64_t begin { 0 };
        int64_t end { 0 };
        LocalTimeType const* type { nullptr };
    };

    // A day of the year of a footer rule: Jn (1 to 365, February 29 never
    // counted), n (0 to 365, counted) or Mm.w.d (day d of week w of month m).
    struct DayRule {
        enum class Kind : uint8_t {
            JulianWithoutLeapDay,
            JulianWithLeapDay,
            MonthWeekDay,
        };
        Kind kind { Kind::MonthWeekDay };
        int16_t day { 0 };
        uint8_t month { 1 };
        uint8_t week { 1 };
        uint8_t weekday { 0 };
        // Local time of day of the change, -167 to 167 hours.
        int32_t time { 7200 };
    };

    static constexpr size_t maximumFileSize = 256 * 1024;

    static ErrorOr<TimeZoneRules> fromBytes(std::span<uint8_t const>);
    // The zone of the name in the folder of zone files. A name is relative
    // components of letters, digits, '_', '-', '+' and '.' (none starting
    // with '.'), and the file it names, links followed, must lie inside the
    // folder.
    static ErrorOr<TimeZoneRules> load(std::string const& folder, std::string_view name);
    // The system's folder of zone files: $TZDIR when set, else /usr/share/zoneinfo.
    static std::string systemFolder();
    static bool isZoneName(std::string_view);

    Period periodAt(int64_t secondsSince1970) const;
    // The offset in effect at a local wall-clock time, given in seconds
    // since 1970 as if the local time were GMT. A time skipped or repeated
    // by a clock change takes the offset from before the change.
    int32_t offsetAtLocalTime(int64_t localSecondsSince1970) const;

    std::span<int64_t const> transitions() const { return m_transitions; }

private:
    TimeZoneRules() = default;
    // Takes the rules of a POSIX TZ string; false when it cannot be read.
    bool takeFooter(std::string_view);
    Period footerPeriodAt(int64_t secondsSince1970) const;
    int64_t changeInstant(DayRule const&, int64_t year, int32_t offsetBefore) const;

    std::vector<int64_t> m_transitions;
    // The index into m_types of the type each transition starts.
    std::vector<uint8_t> m_transitionTypes;
    std::vector<LocalTimeType> m_types;
    // From the footer: whether it has rules, the indices of its standard and
    // daylight types in m_types, and the days daylight time starts and ends.
    bool m_hasFooter { false };
    bool m_footerHasDaylight { false };
    size_t m_footerStandard { 0 };
    size_t m_footerDaylight { 0 };
    DayRule m_daylightStart;
    DayRule m_daylightEnd;
};

} // namespace Base
