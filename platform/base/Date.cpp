#include "Date.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <date/date.h>

namespace {

// About 28,500 years either side of 1970: far beyond any real record, and
// small enough that every year fits the calendar's year type.
constexpr double maximumSecondsSince1970 = 9.0e11;

int64_t floorDivide(int64_t value, int64_t divisor)
{
    auto quotient = value / divisor;
    return (value % divisor < 0) ? quotient - 1 : quotient;
}

void appendDigits(std::string& out, int64_t value, int width)
{
    char buffer[24];
    int length = 0;
    auto magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        buffer[length++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        out += '-';
    for (int i = length; i < width; ++i)
        out += '0';
    while (length)
        out += buffer[--length];
}

} // namespace

ClassInfo const& Date::staticClassInfo()
{
    static ClassInfo const info { "NSDate", &Object::staticClassInfo(), nullptr };
    return info;
}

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
    auto seconds = floorDivide(millisecondsSince1970(m_time), 1000);
    auto days = floorDivide(seconds, 86400);
    auto secondOfDay = seconds - days * 86400;
    date::year_month_day ymd { date::sys_days { date::days { static_cast<int>(days) } } };

    std::string out;
    out.reserve(25);
    appendDigits(out, static_cast<int>(ymd.year()), 4);
    out += '-';
    appendDigits(out, static_cast<unsigned>(ymd.month()), 2);
    out += '-';
    appendDigits(out, static_cast<unsigned>(ymd.day()), 2);
    out += ' ';
    appendDigits(out, secondOfDay / 3600, 2);
    out += ':';
    appendDigits(out, secondOfDay / 60 % 60, 2);
    out += ':';
    appendDigits(out, secondOfDay % 60, 2);
    out += " +0000";
    return out;
}

bool Date::isEqual(Object const& other) const
{
    if (!other.isKindOf(Date::staticClassInfo()))
        return false;
    return static_cast<Date const&>(other).m_time == m_time;
}
