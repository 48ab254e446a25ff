#pragma once

#include "Object.h"
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Base {

class TimeZoneRules;

// A time zone of the system's zone files (in $TZDIR when set, else in
// /usr/share/zoneinfo), named as there ("Europe/Berlin"): the file of a
// name is read when a zone of that name is first asked for, and no other.
// A name the system does not know (no such file, or one that cannot be
// read) behaves as GMT but is kept, with any tzfile bytes an archive
// carried, so that writing it back loses nothing; carried bytes never
// decide how a zone behaves. Immutable; shared freely between dates and
// threads.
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
    bool isDaylightSavingTime(double secondsSinceReferenceDate) const;

    std::string description() const override { return m_name; }
    bool isEqual(Object const& other) const override;

    // Null rules behave as GMT.
    TimeZone(std::string name, std::vector<uint8_t> data, std::shared_ptr<TimeZoneRules const> rules);

private:
    friend class CalendarDate;
    friend class CalendarDateFormatter;

    // One stretch of the zone's rules with a single offset and abbreviation,
    // in seconds since 1970: [begin, end).
    struct Period {
        int64_t begin { 0 };
        int64_t end { 0 };
        int offset { 0 };
        bool isDaylight { false };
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
    std::shared_ptr<TimeZoneRules const> m_rules; // Null means GMT.
};

namespace Detail {

// The name defaultTimeZone() settles on, given the TZ variable (null when
// unset), the target of the /etc/localtime link and the contents of
// /etc/timezone: the first of them the system's zone files know, else "GMT".
std::string defaultTimeZoneName(
    char const* tzVariable, std::string_view localtimeTarget, std::string_view timezoneFile);

} // namespace Detail

} // namespace Base
