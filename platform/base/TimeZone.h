#pragma once

#include "Object.h"
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace date {
class time_zone;
}

namespace Base {

// A time zone of the system's tz database, named as there ("Europe/Berlin").
// A name the database does not know behaves as GMT but is kept, with any
// tzfile bytes an archive carried, so that writing it back loses nothing.
// Immutable; shared freely between dates.
class TimeZone : public Object {
    QUORVEL_CLASS(TimeZone, Object)

public:
    // A zone by name; the same object for the same name while it is alive.
    static std::shared_ptr<TimeZone> named(std::string const& name, std::vector<uint8_t> data = {});
    static std::shared_ptr<TimeZone> gmt();
    // The machine's zone: TZ, else /etc/localtime, else /etc/timezone, else
    // GMT. Read once; a test can override it with setDefaultTimeZone, and
    // setting null returns to the machine's zone.
    static std::shared_ptr<TimeZone> defaultTimeZone();
    static void setDefaultTimeZone(std::shared_ptr<TimeZone>);

    std::string const& name() const { return m_name; }
    std::vector<uint8_t> const& data() const { return m_data; }

    // Offset from GMT in seconds at the instant (seconds since 2001).
    int secondsFromGMT(double secondsSinceReferenceDate) const;
    // The zone's abbreviation at the instant ("CET", "CEST", "GMT").
    std::string abbreviation(double secondsSinceReferenceDate) const;

    std::string description() const override { return m_name; }
    bool isEqual(Object const& other) const override;

    TimeZone(std::string name, std::vector<uint8_t> data, date::time_zone const* zone);

private:
    friend class CalendarDate;
    friend class CalendarDateFormatter;

    // One stretch of the zone's rules with a single offset and abbreviation,
    // in seconds since 1970: [begin, end).
    struct Period {
        date::time_zone const* zone { nullptr };
        int64_t begin { 0 };
        int64_t end { 0 };
        int offset { 0 };
        std::string abbreviation;
    };
    // The period holding the instant. The reference stays valid until the
    // next call on the same thread.
    Period const& periodAt(int64_t secondsSince1970) const;
    // The offset in effect at a local wall-clock time, in seconds since 1970
    // as if the local time were GMT. A time skipped or repeated by a clock
    // change takes the offset from before the change.
    int offsetAtLocalTime(int64_t localSecondsSince1970) const;

    std::string m_name;
    std::vector<uint8_t> m_data;
    date::time_zone const* m_zone { nullptr }; // Owned by the tz database; null means GMT.
};

namespace Detail {

// The name defaultTimeZone() settles on, given the TZ variable (null when
// unset), the target of the /etc/localtime link and the contents of
// /etc/timezone: the first of them the tz database knows, else "GMT".
std::string defaultTimeZoneName(
    char const* tzVariable, std::string_view localtimeTarget, std::string_view timezoneFile);

} // namespace Detail

} // namespace Base
