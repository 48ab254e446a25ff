#include "TimeAxis.h"
#include <array>
#include <cmath>
#include <platform/base/CalendarDate.h>
#include <platform/base/TimeZone.h>

using namespace Base;

namespace Charts {

namespace {

constexpr TimeAxis::Step ladder[] = {
    { TimeAxis::Unit::Minute, 1 },
    { TimeAxis::Unit::Minute, 5 },
    { TimeAxis::Unit::Minute, 10 },
    { TimeAxis::Unit::Minute, 15 },
    { TimeAxis::Unit::Minute, 30 },
    { TimeAxis::Unit::Hour, 1 },
    { TimeAxis::Unit::Hour, 2 },
    { TimeAxis::Unit::Hour, 3 },
    { TimeAxis::Unit::Hour, 6 },
    { TimeAxis::Unit::Hour, 12 },
    { TimeAxis::Unit::Day, 1 },
    { TimeAxis::Unit::Day, 2 },
    { TimeAxis::Unit::Day, 7 },
    { TimeAxis::Unit::Month, 1 },
    { TimeAxis::Unit::Month, 2 },
    { TimeAxis::Unit::Month, 3 },
    { TimeAxis::Unit::Month, 6 },
    { TimeAxis::Unit::Year, 1 },
    { TimeAxis::Unit::Year, 2 },
    { TimeAxis::Unit::Year, 5 },
    { TimeAxis::Unit::Year, 10 },
    { TimeAxis::Unit::Year, 20 },
    { TimeAxis::Unit::Year, 50 },
    { TimeAxis::Unit::Year, 100 },
};

// More ticks than this are never made, whatever the span asks.
constexpr size_t maximumTicks = 2000;

struct Fields {
    int year { 2001 };
    int month { 1 };
    int day { 1 };
    int hour { 0 };
    int minute { 0 };
};

Fields fieldsOf(CalendarDate const& date)
{
    return { date.yearOfCommonEra(), date.monthOfYear(), date.dayOfMonth(), date.hourOfDay(),
        date.minuteOfHour() };
}

// The first tick at or before the fields: the step's unit and everything
// below it made whole, and the unit brought down to a multiple of the count
// (days counted 1, 1 + count, ... in each month; weeks as days 1, 8, 15, 22).
Fields alignDown(Fields fields, TimeAxis::Step step)
{
    auto down = [](int value, int base, int count) { return value - (value - base) % count; };
    switch (step.unit) {
    case TimeAxis::Unit::Minute:
        fields.minute = down(fields.minute, 0, step.count);
        break;
    case TimeAxis::Unit::Hour:
        fields.minute = 0;
        fields.hour = down(fields.hour, 0, step.count);
        break;
    case TimeAxis::Unit::Day:
        fields.minute = fields.hour = 0;
        fields.day = down(fields.day, 1, step.count);
        break;
    case TimeAxis::Unit::Month:
        fields.minute = fields.hour = 0;
        fields.day = 1;
        fields.month = down(fields.month, 1, step.count);
        break;
    case TimeAxis::Unit::Year:
        fields.minute = fields.hour = 0;
        fields.day = fields.month = 1;
        fields.year = down(fields.year, 0, step.count);
        break;
    }
    return fields;
}

// The next tick's fields. Minutes, hours, months and years are left to
// overflow (hour 25 is one o'clock of the next day), which the calendar
// carries over; every count of the ladder divides its unit's cycle, so the
// ticks stay on whole multiples. Days restart at 1 in each month: a tick on
// the 29th of a weekly axis is followed by the 1st.
Fields advance(Fields fields, TimeAxis::Step step)
{
    switch (step.unit) {
    case TimeAxis::Unit::Minute:
        fields.minute += step.count;
        break;
    case TimeAxis::Unit::Hour:
        fields.hour += step.count;
        break;
    case TimeAxis::Unit::Day:
        fields.day += step.count;
        if (fields.day > 28 && step.count > 1) {
            fields.day = 1;
            fields.month += 1;
        }
        break;
    case TimeAxis::Unit::Month:
        fields.month += step.count;
        break;
    case TimeAxis::Unit::Year:
        fields.year += step.count;
        break;
    }
    return fields;
}

std::string labelOf(CalendarDate const& date, TimeAxis::Step step)
{
    switch (step.unit) {
    case TimeAxis::Unit::Minute:
    case TimeAxis::Unit::Hour:
        if (date.hourOfDay() == 0 && date.minuteOfHour() == 0)
            return date.descriptionWithCalendarFormat("%e %b");
        return date.descriptionWithCalendarFormat("%H:%M");
    case TimeAxis::Unit::Day:
        return date.descriptionWithCalendarFormat("%e %b");
    case TimeAxis::Unit::Month:
        if (date.monthOfYear() == 1)
            return date.descriptionWithCalendarFormat("%Y");
        return date.descriptionWithCalendarFormat("%b");
    case TimeAxis::Unit::Year:
        return date.descriptionWithCalendarFormat("%Y");
    }
    return {};
}

} // namespace

double TimeAxis::nominalSeconds(Step step)
{
    switch (step.unit) {
    case Unit::Minute:
        return 60.0 * step.count;
    case Unit::Hour:
        return 3600.0 * step.count;
    case Unit::Day:
        return 86400.0 * step.count;
    case Unit::Month:
        return 30.44 * 86400.0 * step.count;
    case Unit::Year:
        return 365.25 * 86400.0 * step.count;
    }
    return 1;
}

TimeAxis::Step TimeAxis::stepFor(double seconds, double length, double spacing)
{
    if (!(seconds > 0) || !(length > 0))
        return std::end(ladder)[-1];
    for (auto const& step : ladder) {
        if (nominalSeconds(step) / seconds * length >= spacing)
            return step;
    }
    return std::end(ladder)[-1];
}

TimeAxis::TimeAxis(double start, double end, double length, double spacing, std::shared_ptr<TimeZone> zone)
{
    if (!zone)
        zone = TimeZone::defaultTimeZone();
    if (!std::isfinite(start) || !std::isfinite(end) || end <= start)
        return;
    m_step = stepFor(end - start, length, spacing);
    auto fields = alignDown(fieldsOf(CalendarDate(start, zone)), m_step);
    // A tick whose local time the clock skips (02:00 on the day summer time
    // starts) is left out; one the clock repeats is made once.
    double previous = -INFINITY;
    for (size_t made = 0; made < maximumTicks * 2 && m_ticks.size() < maximumTicks; ++made) {
        auto date = CalendarDate::fromComponents(
            fields.year, fields.month, fields.day, fields.hour, fields.minute, 0, zone);
        double time = date->timeIntervalSinceReferenceDate();
        if (time > end)
            break;
        auto shown = fieldsOf(*date);
        int minutes = fields.hour * 60 + fields.minute;
        bool onClock = shown.hour == minutes / 60 % 24 && shown.minute == minutes % 60;
        if (time >= start && time > previous && onClock) {
            m_ticks.push_back({ time, labelOf(*date, m_step) });
            previous = time;
        }
        fields = advance(fields, m_step);
        if (m_step.unit == Unit::Day)
            fields = fieldsOf(
                *CalendarDate::fromComponents(fields.year, fields.month, fields.day, 0, 0, 0, zone));
    }
}

} // namespace Charts
