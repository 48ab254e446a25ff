/*
 * Writes a calendar date's description, keeping work from one call to the next so that dates close
 * together in time cost little. write() compares the date's format, zone, period and day with
 * those of the last call and redoes only what changed. For a further date on the same day it
 * copies the kept text and overwrites the clock fields. Where it can't tell beforehand that the
 * text will be printable and short enough, it lets the date write itself. All of this state
 * changes during a call, so calls on one formatter must not overlap.
 */
#include "CalendarDateFormatter.h"
#include "CalendarDate.h"
#include "TimeZone.h"
#include <algorithm>
#include <cassert>
#include <cstring>
#include <platform/base/internal/CalendarText.h>
#include <string_view>

namespace Base {

namespace {

using CalendarText::floorDivide;
using CalendarText::monthNames;
using CalendarText::weekdayNames;

constexpr char digitPairs[]
    = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";

// The days since 1970 of a day of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, int month, int day)
{
    // The year is taken to start in March, which puts the leap day at its end; January and
    // February count to the year before.
    year -= month <= 2;
    auto era = floorDivide(year, 400);
    auto yearOfEra = year - era * 400;
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 0, 31, 61, 92 and
    // so on.
    auto dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    auto dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and the day of the era
    // 135080, together 719468, so the result is 0.
    return era * 146097 + dayOfEra - 719468;
}

// The value must be 0 to 99, as it indexes the table directly: 37 copies the bytes at 74 and 75.
// Like the other writers here it returns the end of its text and adds no null.
char* writeTwoDigits(char* out, int value)
{
    std::memcpy(out, digitPairs + 2 * value, 2);
    return out + 2;
}

char* writeDigits(char* out, int64_t value, int width)
{
    if (width == 2 && value >= 0 && value < 100)
        return writeTwoDigits(out, int(value));
    return CalendarText::writeDigits(out, value, width);
}

char* writeText(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

} // namespace

enum class CalendarDateFormatter::Field : uint8_t {
    Literal,
    Year,
    ShortYear,
    Month,
    Day,
    DayUnpadded,
    Hour,
    Hour12,
    AmPm,
    Minute,
    Second,
    Millisecond,
    DayOfYear,
    WeekdayShort,
    Weekday,
    MonthShort,
    MonthName,
    Offset,
    Abbreviation,
};

// One step of a parsed format. Literals are held as offsets, not pointers, because m_literals may
// move while it grows.
struct CalendarDateFormatter::Piece {
    Field field { Field::Literal };
    // A literal's text in m_literals.
    uint32_t offset { 0 };
    uint32_t length { 0 };
};

// Defined below Piece because creating and destroying m_pieces needs the complete type.
CalendarDateFormatter::CalendarDateFormatter() = default;
CalendarDateFormatter::~CalendarDateFormatter() = default;

// Splits the format into pieces and adds up the most bytes they can write, so that write() can
// fill a fixed buffer without checking each piece.
void CalendarDateFormatter::takeFormat(std::shared_ptr<std::string const> const& format)
{
    // Holding the pointer keeps the string alive, so no other format can appear at the same
    // address and pass for this one in write().
    m_format = format;
    m_pieces.clear();
    m_literals.clear();
    m_fixedLength = 0;
    m_abbreviationCount = 0;
    // INT64_MIN stands for no day: the kept text was made from the old pieces and must not be used
    // again.
    m_textDay = INT64_MIN;
    // A longer format makes the date write the default one at once.
    m_formatWritable = format && format->size() <= 2 * CalendarDate::maximumDescriptionLength;
    if (!m_formatWritable) {
        m_writable = false;
        return;
    }

    // Taken apart as CalendarDate takes it apart, literal text in runs.
    auto literal = [&](std::string_view text) {
        // Neighbouring literal bytes join into one piece, so "a%%b" becomes a single run of three
        // bytes.
        if (m_pieces.empty() || m_pieces.back().field != Field::Literal)
            m_pieces.push_back({ Field::Literal, uint32_t(m_literals.size()), 0 });
        m_literals.append(text);
        m_pieces.back().length += uint32_t(text.size());
        m_fixedLength += text.size();
    };
    auto field = [&](Field field, size_t mostBytes) {
        m_pieces.push_back({ field, 0, 0 });
        m_fixedLength += mostBytes;
    };
    std::string_view text = *format;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 == text.size()) {
            literal(text.substr(i, 1));
            continue;
        }
        char specifier = text[++i];
        switch (specifier) {
        case 'Y':
            // The longest int, -2147483648, takes 11 characters.
            field(Field::Year, 11);
            break;
        case 'y':
            field(Field::ShortYear, 2);
            break;
        case 'm':
            field(Field::Month, 2);
            break;
        case 'd':
            field(Field::Day, 2);
            break;
        case 'e':
            field(Field::DayUnpadded, 2);
            break;
        case 'H':
            field(Field::Hour, 2);
            break;
        case 'I':
            field(Field::Hour12, 2);
            break;
        case 'p':
            field(Field::AmPm, 2);
            break;
        case 'M':
            field(Field::Minute, 2);
            break;
        case 'S':
            field(Field::Second, 2);
            break;
        case 'F':
            field(Field::Millisecond, 3);
            break;
        case 'j':
            field(Field::DayOfYear, 3);
            break;
        case 'a':
            field(Field::WeekdayShort, 3);
            break;
        case 'A':
            // The longest weekday name is Wednesday, with 9 letters; September sets the same bound
            // for months.
            field(Field::Weekday, 9);
            break;
        case 'b':
            field(Field::MonthShort, 3);
            break;
        case 'B':
            field(Field::MonthName, 9);
            break;
        case 'z':
            // A sign, the hours of an offset of any int, two digits of minutes.
            field(Field::Offset, 12);
            break;
        case 'Z':
            // The length depends on the zone's period, so only the number of uses is counted here
            // and updateWritable adds the bytes.
            field(Field::Abbreviation, 0);
            ++m_abbreviationCount;
            break;
        case '%':
            literal("%");
            break;
        default:
            literal(text.substr(i - 1, 2));
            break;
        }
    }
    // Fields write printable ASCII, which neither makes nor ends a control
    // character, so the literal runs alone decide.
    for (auto const& piece : m_pieces) {
        if (piece.field == Field::Literal
            && !CalendarText::isPrintable({ m_literals.data() + piece.offset, piece.length }))
            m_formatWritable = false;
    }
    updateWritable();
}

// Copies what it needs from the period, since the zone's reference lasts only until the zone is
// asked again. The kept text is dropped because it may contain the old offset or abbreviation.
void CalendarDateFormatter::takePeriod(int64_t secondsSince1970)
{
    auto const& period = m_zone->periodAt(secondsSince1970);
    m_offset = period.offset;
    m_textDay = INT64_MIN;
    m_periodBegin = period.begin;
    m_periodEnd = period.end;
    m_abbreviation = period.abbreviation;
    m_abbreviationPlain = true;
    for (char c : m_abbreviation)
        m_abbreviationPlain = m_abbreviationPlain && c >= 0x20 && c < 0x7f;
    updateWritable();
}

// Depends on both the format and the period, so it runs after either changes. The length is an
// upper bound: the default format counts as 39 bytes though it usually writes 25. A date refused
// here is still written, only by the slower way.
void CalendarDateFormatter::updateWritable()
{
    m_writable = m_formatWritable && (m_abbreviationCount == 0 || m_abbreviationPlain)
        && m_fixedLength + m_abbreviationCount * m_abbreviation.size()
            <= CalendarDate::maximumDescriptionLength;
}

void CalendarDateFormatter::takeDay(int64_t daysSince1970)
{
    // The proleptic Gregorian calendar in eras of 400 years from 0000-03-01.
    auto days = daysSince1970 + 719468;
    auto era = floorDivide(days, 146097);
    auto dayOfEra = days - era * 146097;
    // Takes out the leap days so that dividing by 365 gives the year. Day 13676 is day 2659 of era
    // 5: (2659 - 1) / 365 is year 7, its day 103 falls in month 3 from March, and the result is
    // 2007-06-12.
    auto yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    auto dayOfMarchYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    auto monthFromMarch = (5 * dayOfMarchYear + 2) / 153;
    m_dayOfMonth = int(dayOfMarchYear - (153 * monthFromMarch + 2) / 5 + 1);
    m_month = int(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    // The day of the year below needs this final value.
    m_year = int(yearOfEra + era * 400 + (m_month <= 2));
    m_dayOfYear = int(daysSince1970 - daysFromCivil(m_year, 1, 1) + 1);
    // 1970-01-01 was a Thursday.
    m_dayOfWeek = int(daysSince1970 - floorDivide(daysSince1970 + 4, 7) * 7 + 4);
    // The fields follow from the day number alone, so they stay usable when the format or zone
    // changes.
    m_day = daysSince1970;
}

void CalendarDateFormatter::append(std::string& out, CalendarDate const& date)
{
    char text[CalendarDate::maximumDescriptionLength];
    out.append(text, write(text, date));
}

// The buffer must hold maximumDescriptionLength bytes. Returns the end of the text, which has no
// terminating null.
char* CalendarDateFormatter::write(char* out, CalendarDate const& date)
{
    // The date's own way, for what this one does not vouch for. A
    // description is never longer than the longest allowed.
    auto writtenByDate = [&] {
        std::string text;
        date.appendDescriptionText(text);
        assert(text.size() <= CalendarDate::maximumDescriptionLength);
        // Keeps the copy inside the buffer in builds where assert is compiled out.
        auto length = std::min(text.size(), CalendarDate::maximumDescriptionLength);
        std::memcpy(out, text.data(), length);
        return out + length;
    };
    // Compares pointers, not text. Dates without a format of their own share one string and match
    // at once; an equal format in another string is just parsed again.
    if (date.sharedCalendarFormat() != m_format)
        takeFormat(date.sharedCalendarFormat());
    if (!m_formatWritable)
        return writtenByDate();
    auto milliseconds = Date::millisecondsSince1970(date.timeIntervalSinceReferenceDate());
    auto seconds = floorDivide(milliseconds, 1000);
    auto millisecond = int(milliseconds - seconds * 1000);
    if (date.timeZone() != m_zone) {
        m_zone = date.timeZone();
        // An empty range contains no second, so the test below is sure to ask the new zone.
        m_periodBegin = m_periodEnd = 0;
    }
    if (seconds < m_periodBegin || seconds >= m_periodEnd)
        takePeriod(seconds);
    if (!m_writable)
        return writtenByDate();

    auto local = seconds + m_offset;
    auto day = floorDivide(local, 86400);
    auto secondOfDay = int(local - day * 86400);
    if (day == m_textDay) {
        // Within a day of one period only the time of day changes, and its
        // fields have fixed widths.
        std::copy(m_dayText.begin(), m_dayText.end(), out);
        // The copied text still shows the time of an earlier date; m_places, left from when that
        // text was made, says which bytes to replace.
        writeTimeOfDay(out, secondOfDay, millisecond);
        return out + m_dayText.size();
    }
    // The places belong to the old layout. A longer month name or a second digit in %e shifts
    // whatever follows.
    m_places.clear();

    if (day != m_day)
        takeDay(day);

    // The time of day's fields are written last, at their places.
    auto timeField = [&](char* at, Field field, size_t width) {
        // Only reserves the bytes and notes where they are. Offsets stay below 256, so 16 bits are
        // enough.
        m_places.push_back({ uint16_t(at - out), field });
        return at + width;
    };
    char* end = out;
    for (auto const& piece : m_pieces) {
        switch (piece.field) {
        case Field::Literal:
            std::memcpy(end, m_literals.data() + piece.offset, piece.length);
            end += piece.length;
            break;
        case Field::Year:
            // Four-digit years are written as two pairs; negative, shorter and longer ones need
            // the general routine.
            if (m_year >= 1000 && m_year <= 9999) {
                end = writeTwoDigits(end, m_year / 100);
                end = writeTwoDigits(end, m_year % 100);
            } else {
                end = writeDigits(end, m_year, 4);
            }
            break;
        case Field::ShortYear:
            end = writeTwoDigits(end, int(m_year - floorDivide(m_year, 100) * 100));
            break;
        case Field::Month:
            end = writeTwoDigits(end, m_month);
            break;
        case Field::Day:
            end = writeTwoDigits(end, m_dayOfMonth);
            break;
        case Field::DayUnpadded:
            end = writeDigits(end, m_dayOfMonth, 1);
            break;
        case Field::Hour:
        case Field::Hour12:
        case Field::AmPm:
        case Field::Minute:
        case Field::Second:
            end = timeField(end, piece.field, 2);
            break;
        case Field::Millisecond:
            end = timeField(end, piece.field, 3);
            break;
        case Field::DayOfYear:
            end = writeDigits(end, m_dayOfYear, 3);
            break;
        case Field::WeekdayShort:
            end = writeText(end, weekdayNames[m_dayOfWeek].substr(0, 3));
            break;
        case Field::Weekday:
            end = writeText(end, weekdayNames[m_dayOfWeek]);
            break;
        case Field::MonthShort:
            end = writeText(end, monthNames[m_month - 1].substr(0, 3));
            break;
        case Field::MonthName:
            end = writeText(end, monthNames[m_month - 1]);
            break;
        case Field::Offset: {
            auto offset = m_offset;
            *end++ = offset < 0 ? '-' : '+';
            offset = offset < 0 ? -offset : offset;
            end = writeDigits(end, offset / 3600, 2);
            end = writeDigits(end, offset / 60 % 60, 2);
            break;
        }
        case Field::Abbreviation:
            end = writeText(end, m_abbreviation);
            break;
        }
    }
    // Has to run before the text is kept, as the reserved bytes are unset until now.
    writeTimeOfDay(out, secondOfDay, millisecond);
    // Set together with m_dayText: a matching day is what allows that text to be reused.
    m_textDay = day;
    m_dayText.assign(out, end);
    return end;
}

// The pointer must be the start of the text that m_places was measured from. Each case fills
// exactly the width reserved for it, so neighbouring text is left alone.
void CalendarDateFormatter::writeTimeOfDay(char* out, int secondOfDay, int millisecond) const
{
    int hour = secondOfDay / 3600;
    for (auto place : m_places) {
        char* at = out + place.offset;
        switch (place.field) {
        case Field::Hour:
            writeTwoDigits(at, hour);
            break;
        case Field::Hour12:
            writeTwoDigits(at, hour % 12 ? hour % 12 : 12);
            break;
        case Field::AmPm:
            writeText(at, hour < 12 ? "AM" : "PM");
            break;
        case Field::Minute:
            writeTwoDigits(at, secondOfDay / 60 % 60);
            break;
        case Field::Second:
            writeTwoDigits(at, secondOfDay % 60);
            break;
        case Field::Millisecond:
            // Always three digits, so 7 is written as 007.
            writeDigits(at, millisecond, 3);
            break;
        // Not reached, since only the time fields are ever put in m_places.
        default:
            break;
        }
    }
}

} // namespace Base
