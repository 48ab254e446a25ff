#pragma once

#include "Date.h"
#include "TimeZone.h"
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Base {

// A date that knows how it is written: an instant, a time zone and a
// calendar format. Its description is the instant written in its own zone
// with its own format; the default format gives "2007-06-12 14:30:12 +0200".
// Formats understand %Y %y %m %d %e %H %I %p %M %S %F %j %a %A %b %B %z %Z %%
// with English names. Immutable.
//
// A format read from a file may be anything. When it would write control
// characters or more than maximumDescriptionLength bytes, the description
// uses the default format instead, so that a date's text stays one short
// line whatever a file holds.
class CalendarDate : public Date {
    QUORVEL_CLASS(CalendarDate, Date)

public:
    static constexpr char const* defaultFormat = "%Y-%m-%d %H:%M:%S %z";
    static constexpr size_t maximumDescriptionLength = 256;

    CalendarDate(double secondsSinceReferenceDate, std::shared_ptr<TimeZone> zone = nullptr,
        std::shared_ptr<std::string const> format = nullptr);

    // Now, in the default time zone.
    static std::shared_ptr<CalendarDate> now();
    // A decoded date object as a calendar date: a calendar date itself, a
    // plain date in the default zone, anything else nothing.
    static std::shared_ptr<CalendarDate> fromDateObject(std::shared_ptr<Object> const&);
    // A date from calendar fields in a zone (the default zone when null).
    // Fields out of range are carried over as a calendar does: month 0 is
    // December of the year before, day 0 the last day of the month before,
    // month 13 January of the year after; the same for hours, minutes and
    // seconds.
    static std::shared_ptr<CalendarDate> fromComponents(int year, int month, int day, int hour, int minute,
        int second, std::shared_ptr<TimeZone> zone = nullptr);

    std::shared_ptr<TimeZone> const& timeZone() const { return m_zone; }
    std::string const& calendarFormat() const { return *m_format; }
    std::shared_ptr<std::string const> const& sharedCalendarFormat() const { return m_format; }

    // Fields of the date in its own zone.
    int yearOfCommonEra() const;
    int monthOfYear() const;
    int dayOfMonth() const;
    int hourOfDay() const;
    int minuteOfHour() const;
    int secondOfMinute() const;
    int dayOfYear() const;
    int dayOfWeek() const; // 0 is Sunday

    std::string descriptionWithCalendarFormat(std::string const& format) const;
    std::string description() const override;
    // The description, appended to the text.
    void appendDescriptionText(std::string&) const;

private:
    struct Fields;
    Fields fields() const;
    void appendWithCalendarFormat(std::string&, std::string_view format) const;

    std::shared_ptr<TimeZone> m_zone;
    std::shared_ptr<std::string const> m_format;
};

} // namespace Base
