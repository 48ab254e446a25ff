#pragma once

#include "Object.h"
#include <cstdint>
#include <string>
#include <vector>

namespace date {
class time_zone;
}

// A time zone of the system's tz database, named as there ("Europe/Berlin").
// A name the database does not know behaves as GMT but is kept, with any
// tzfile bytes an archive carried, so that writing it back loses nothing.
// Immutable; shared freely between dates.
class TimeZone : public Object {
public:
    static ClassInfo const& staticClassInfo();
    ClassInfo const& classInfo() const override { return staticClassInfo(); }

    // A zone by name; the same object for the same name while it is alive.
    static std::shared_ptr<TimeZone> named(std::string const& name, std::vector<uint8_t> data = {});
    static std::shared_ptr<TimeZone> gmt();
    // The machine's zone: TZ, else /etc/localtime, else GMT. Read once; a
    // test can change it with setDefaultTimeZone.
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
    std::string m_name;
    std::vector<uint8_t> m_data;
    date::time_zone const* m_zone { nullptr }; // Owned by the tz database; null means GMT.
};
