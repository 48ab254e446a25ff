/*
 * Turns the text of the date and span options into seconds. A date is read from left to right by
 * an index that the digit reader moves on, and its fields are held against the calendar and the
 * clock only once the whole text has the right form. A span is one whole number with one unit
 * letter after it. Both parsers answer nothing for a bad text and leave a full sentence for the
 * user in the error argument.
 */
#include "TimeRangeOptions.h"
#include <charconv>
#include <platform/base/CalendarDate.h>
#include <platform/base/TimeZone.h>

using namespace Base;

namespace {

// A number of exactly `digits` digits at `at`, moving past it.
std::optional<int> digitsAt(std::string_view text, size_t& at, size_t digits)
{
    // The length is checked before any digit is read, so a text that is too short leaves the index
    // where it was and nothing past the end is looked at.
    if (at + digits > text.size())
        return std::nullopt;
    int value = 0;
    for (size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    at += digits;
    return value;
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month indexes the table directly and must be 1 to 12; parseDate() tests it earlier in the
// same condition.
int daysInMonth(int year, int month)
{
    static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

} // namespace

std::optional<double> TimeRangeOptions::parseDate(
    std::string_view option, std::string const& text, std::string& error)
{
    auto fail = [&](std::string const& why) -> std::optional<double> {
        error = "option '--" + std::string(option) + "' " + why + ", not '" + text + "'";
        return std::nullopt;
    };
    constexpr char const* form = "needs a date as YYYY-MM-DD or YYYY-MM-DD HH:MM[:SS]";
    size_t at = 0;
    auto year = digitsAt(text, at, 4);
    bool dashes = year && at < text.size() && text[at++] == '-';
    auto month = dashes ? digitsAt(text, at, 2) : std::nullopt;
    dashes = dashes && month && at < text.size() && text[at++] == '-';
    auto day = dashes ? digitsAt(text, at, 2) : std::nullopt;
    if (!day)
        return fail(form);
    int hour = 0;
    int minute = 0;
    int second = 0;
    // A text that ends after the day means midnight. Anything more must hold at least hours and
    // minutes, so "2024-06-12 14" is refused.
    if (at < text.size()) {
        if (text[at] != ' ' && text[at] != 'T')
            return fail(form);
        ++at;
        auto h = digitsAt(text, at, 2);
        bool colon = h && at < text.size() && text[at++] == ':';
        auto m = colon ? digitsAt(text, at, 2) : std::nullopt;
        if (!m)
            return fail(form);
        hour = *h;
        minute = *m;
        if (at < text.size()) {
            auto s = text[at++] == ':' ? digitsAt(text, at, 2) : std::nullopt;
            if (!s || at != text.size())
                return fail(form);
            second = *s;
        }
    }
    if (*year < 1970 || *year > 2200)
        return fail("needs a year from 1970 to 2200");
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month))
        return fail("names a day that no calendar has");
    if (hour > 23 || minute > 59 || second > 59)
        return fail("names a time that no clock shows");
    return CalendarDate::fromComponents(
        *year, *month, *day, hour, minute, second, TimeZone::defaultTimeZone())
        ->timeIntervalSinceReferenceDate();
}

std::optional<double> TimeRangeOptions::parseSpan(
    std::string_view option, std::string const& text, std::string& error)
{
    int64_t count = 0;
    auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), count);
    double unit = 0;
    // The number ends at the first character that is no digit, and exactly one may follow: "90m"
    // leaves "m", while "90" leaves none and "90min" three.
    if (status == std::errc() && end + 1 == text.data() + text.size()) {
        switch (*end) {
        case 'm':
            unit = 60;
            break;
        case 'h':
            unit = 3600;
            break;
        case 'd':
            unit = 86400;
            break;
        case 'w':
            unit = 7 * 86400;
            break;
        default:
            break;
        }
    }
    // A hundred years is more than any battery lives.
    constexpr double longest = 100 * 366 * 86400.0;
    // A unit still 0 means an unknown letter. The product is taken as a double, so a huge count
    // cannot overflow before it is compared.
    if (unit == 0 || count < 1 || double(count) * unit > longest) {
        error = "option '--" + std::string(option)
            + "' needs a length of time as a whole number and m, h, d or w (minutes, hours, days, weeks) up "
              "to a hundred years, not '"
            + text + "'";
        return std::nullopt;
    }
    return double(count) * unit;
}
