#include "Date.h"
#include "CalendarDate.h"
#include <algorithm>
#include <chrono>
#include <cmath>

namespace Base {

namespace {

// About 28,500 years either side of 1970: far beyond any real record, and
// small enough that every year fits the calendar's year type.
constexpr double maximumSecondsSince1970 = 9.0e11;

} // namespace

QUORVEL_DEFINE_CLASS(Date, "NSDate", Never)

std::shared_ptr<Date> Date::now()
{
    auto sinceEpoch = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    return std::make_shared<Date>(sinceEpoch.count() - referenceDateSince1970);
}

int64_t Date::millisecondsSince1970(double secondsSinceReferenceDate)
{
    constexpr int64_t reference = static_cast<int64_t>(referenceDateSince1970) * 1000;
    constexpr double limit = maximumSecondsSince1970 * 1000.0;
    // Rounding the milliseconds since 2001 before adding the reference keeps
    // the fraction exact: the sum would lose bits the rounding needs.
    auto milliseconds = secondsSinceReferenceDate * 1000.0;
    if (std::isnan(milliseconds))
        milliseconds = 0;
    milliseconds = std::clamp(milliseconds, -limit - reference, limit - reference);
    return static_cast<int64_t>(std::llround(milliseconds)) + reference;
}

std::string Date::description() const
{
    return CalendarDate(m_time, TimeZone::gmt()).description();
}

bool Date::isEqual(Object const& other) const
{
    auto const* date = dynamic_cast<Date const*>(&other);
    return date && date->m_time == m_time;
}

} // namespace Base
