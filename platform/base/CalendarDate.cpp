/*
 * Converts between instants and calendar fields in a time zone, and writes the fields as text by %
 * directives. Reading goes through fields(), which shifts the instant by the zone's offset and
 * splits it into a day and a time of day. Nothing is kept between calls, so each getter repeats
 * that work. fromComponents goes the other way, from fields to an instant. A description is tried
 * with the date's own format first and written again with the default one if the result is unfit.
 */
#include "CalendarDate.h"
#include <algorithm>
#include <date/date.h>
#include <platform/base/internal/CalendarText.h>
#include <string_view>

namespace Base {

namespace {

// The bound reaches about 28,500 years either side of 1970. The year is limited separately, and
// earlier, because date::year holds only 16 bits, up to 32767.
constexpr int64_t maximumLocalSecondsSince1970 = 900'000'000'000;
constexpr int maximumYear = 30000;

using CalendarText::floorDivide;
using CalendarText::monthNames;
using CalendarText::weekdayNames;

void appendDigits(std::string& out, int64_t value, int width)
{
    // Room for the sign and 19 digits of any int64_t; the widths asked for here are at most 4.
    char buffer[24];
    out.append(buffer, CalendarText::writeDigits(buffer, value, width));
}

std::shared_ptr<std::string const> const& sharedDefaultFormat()
{
    // Every date without a format of its own points at this one string.
    static auto const* format = new std::shared_ptr<std::string const>(
        std::make_shared<std::string const>(CalendarDate::defaultFormat));
    // The string is never freed, so dates used during static destruction can still read it.
    return *format;
}

} // namespace

// The parts of one instant as its zone's clock and calendar show them. Month, day and dayOfYear
// count from 1, dayOfWeek from 0; offset is in seconds, positive where local time is ahead of UTC.
struct CalendarDate::Fields {
    int year { 0 };
    int month { 0 };
    int day { 0 };
    int hour { 0 };
    int minute { 0 };
    int second { 0 };
    int millisecond { 0 };
    int dayOfYear { 0 };
    int dayOfWeek { 0 };
    int offset { 0 };
    // Owned by the zone's period cache: valid until the zone is asked again.
    std::string const* abbreviation { nullptr };
};

QUORVEL_DEFINE_CLASS(CalendarDate, "NSCalendarDate", Never)

CalendarDate::CalendarDate(double secondsSinceReferenceDate, std::shared_ptr<TimeZone> zone,
    std::shared_ptr<std::string const> format)
    : Date(secondsSinceReferenceDate)
    , m_zone(zone ? std::move(zone) : TimeZone::defaultTimeZone())
    , m_format(format ? std::move(format) : sharedDefaultFormat())
{ }

std::shared_ptr<CalendarDate> CalendarDate::now()
{
    return std::make_shared<CalendarDate>(Date::now()->timeIntervalSinceReferenceDate());
}

std::shared_ptr<CalendarDate> CalendarDate::fromDateObject(std::shared_ptr<Object> const& object)
{
    // This cast has to come first: a CalendarDate is also a Date, and the second branch would drop
    // its zone and format.
    if (auto date = std::dynamic_pointer_cast<CalendarDate>(object))
        return date;
    if (auto date = std::dynamic_pointer_cast<Date>(object))
        return std::make_shared<CalendarDate>(date->timeIntervalSinceReferenceDate());
    return nullptr;
}

std::shared_ptr<CalendarDate> CalendarDate::fromComponents(
    int year, int month, int day, int hour, int minute, int second, std::shared_ptr<TimeZone> zone)
{
    if (!zone)
        zone = TimeZone::defaultTimeZone();

    // Counting in months from year 0 carries a month out of range into the year. Year 2007, month
    // 0 gives 24083, which is 2006 * 12 + 11, so December 2006.
    auto months = int64_t(year) * 12 + (int64_t(month) - 1);
    auto normalisedYear = std::clamp<int64_t>(floorDivide(months, 12), -maximumYear, maximumYear);
    auto normalisedMonth = static_cast<unsigned>(months - floorDivide(months, 12) * 12) + 1;
    date::sys_days firstOfMonth { date::year { static_cast<int>(normalisedYear) }
        / date::month { normalisedMonth } / date::day { 1 } };

    // The day is added as a distance from the first of the month, so day 32 of January lands on 1
    // February. Widening to 64 bits before multiplying keeps large hours and minutes from
    // overflowing an int.
    auto days = int64_t(firstOfMonth.time_since_epoch().count()) + (int64_t(day) - 1);
    auto local = days * 86400 + int64_t(hour) * 3600 + int64_t(minute) * 60 + second;
    local = std::clamp(local, -maximumLocalSecondsSince1970, maximumLocalSecondsSince1970);
    // The zone is asked by local time, as the instant is not known before the offset is.
    auto instant = local - zone->offsetAtLocalTime(local);
    return std::make_shared<CalendarDate>(double(instant) - referenceDateSince1970, std::move(zone));
}

CalendarDate::Fields CalendarDate::fields() const
{
    Fields fields;
    auto milliseconds = millisecondsSince1970(timeIntervalSinceReferenceDate());
    // Rounding down keeps the millisecond within 0 to 999 before 1970 too: -1 ms is second -1 and
    // millisecond 999.
    auto seconds = floorDivide(milliseconds, 1000);
    fields.millisecond = static_cast<int>(milliseconds - seconds * 1000);

    auto const& period = m_zone->periodAt(seconds);
    fields.offset = period.offset;
    fields.abbreviation = &period.abbreviation;

    // From here on the count is local. 1181651412 with an offset of 7200 gives day 13676 and
    // second 52212 of it, which is 14:30:12.
    auto local = seconds + period.offset;
    auto dayCount = floorDivide(local, 86400);
    auto secondOfDay = static_cast<int>(local - dayCount * 86400);
    fields.hour = secondOfDay / 3600;
    fields.minute = secondOfDay / 60 % 60;
    fields.second = secondOfDay % 60;

    date::sys_days day { date::days { static_cast<int>(dayCount) } };
    date::year_month_day ymd { day };
    fields.year = static_cast<int>(ymd.year());
    fields.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    fields.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    fields.dayOfYear = (day - date::sys_days { ymd.year() / 1 / 1 }).count() + 1;
    fields.dayOfWeek = static_cast<int>(date::weekday { day }.c_encoding());
    return fields;
}

int CalendarDate::yearOfCommonEra() const
{
    return fields().year;
}
int CalendarDate::monthOfYear() const
{
    return fields().month;
}
int CalendarDate::dayOfMonth() const
{
    return fields().day;
}
int CalendarDate::hourOfDay() const
{
    return fields().hour;
}
int CalendarDate::minuteOfHour() const
{
    return fields().minute;
}
int CalendarDate::secondOfMinute() const
{
    return fields().second;
}
int CalendarDate::dayOfYear() const
{
    return fields().dayOfYear;
}
int CalendarDate::dayOfWeek() const
{
    return fields().dayOfWeek;
}

std::string CalendarDate::description() const
{
    std::string text;
    appendDescriptionText(text);
    return text;
}

void CalendarDate::appendDescriptionText(std::string& out) const
{
    auto const& format = *m_format;
    // The text may already hold the caller's words; only what follows this point is judged or
    // taken back.
    auto start = out.size();
    // No directive writes fewer bytes than it takes, but for "%%".
    if (format.size() <= 2 * maximumDescriptionLength) {
        appendWithCalendarFormat(out, format);
        std::string_view text(out.data() + start, out.size() - start);
        bool usable = text.size() <= maximumDescriptionLength && CalendarText::isPrintable(text);
        if (usable)
            return;
        // Drops the rejected attempt before the default format is written in its place.
        out.resize(start);
    }
    appendWithCalendarFormat(out, defaultFormat);
}

std::string CalendarDate::descriptionWithCalendarFormat(std::string const& format) const
{
    std::string out;
    out.reserve(format.size() + 16);
    appendWithCalendarFormat(out, format);
    return out;
}

void CalendarDate::appendWithCalendarFormat(std::string& out, std::string_view format) const
{
    // Worked out once for the whole format. Nothing in the loop asks the zone again, which keeps
    // the abbreviation pointer valid for %Z.
    auto const fields = this->fields();
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        // A percent sign at the very end has no specifier and is written as it stands.
        if (c != '%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        char specifier = format[++i];
        switch (specifier) {
        case 'Y':
            appendDigits(out, fields.year, 4);
            break;
        case 'y':
            // Rounding down keeps this within 0 to 99 for negative years: -1 gives 99.
            appendDigits(out, fields.year - floorDivide(fields.year, 100) * 100, 2);
            break;
        case 'm':
            appendDigits(out, fields.month, 2);
            break;
        case 'd':
            appendDigits(out, fields.day, 2);
            break;
        case 'e':
            appendDigits(out, fields.day, 1);
            break;
        case 'H':
            appendDigits(out, fields.hour, 2);
            break;
        case 'I':
            // Hours 0 and 12 are both written as 12, hour 13 as 01.
            appendDigits(out, fields.hour % 12 ? fields.hour % 12 : 12, 2);
            break;
        case 'p':
            out += fields.hour < 12 ? "AM" : "PM";
            break;
        case 'M':
            appendDigits(out, fields.minute, 2);
            break;
        case 'S':
            appendDigits(out, fields.second, 2);
            break;
        case 'F':
            appendDigits(out, fields.millisecond, 3);
            break;
        case 'j':
            appendDigits(out, fields.dayOfYear, 3);
            break;
        case 'a':
            out += weekdayNames[fields.dayOfWeek].substr(0, 3);
            break;
        case 'A':
            out += weekdayNames[fields.dayOfWeek];
            break;
        case 'b':
            out += monthNames[fields.month - 1].substr(0, 3);
            break;
        case 'B':
            out += monthNames[fields.month - 1];
            break;
        case 'z': {
            auto offset = fields.offset;
            out += offset < 0 ? '-' : '+';
            // The sign is already written, so the digits come from the absolute value: -12600
            // becomes -0330.
            offset = offset < 0 ? -offset : offset;
            appendDigits(out, offset / 3600, 2);
            appendDigits(out, offset / 60 % 60, 2);
            break;
        }
        case 'Z':
            out += *fields.abbreviation;
            break;
        case '%':
            out += '%';
            break;
        default:
            // An unknown directive is kept with its percent sign, so "%Q" stays "%Q".
            out += '%';
            out += specifier;
            break;
        }
    }
}

} // namespace Base
