/*
 * Reads compiled zone files and tells which offset, daylight flag and abbreviation hold at an
 * instant or a local time. load() checks the name and the path, reads the file and passes its
 * bytes to fromBytes(), which returns rules only once the indexes in them are checked, so that the
 * lookups can use them unchecked. Instants before the last transition are found by binary search
 * in the recorded table; from the last one on, the footer's rule, when there is one, is worked out
 * for the years around the instant. A Period points into m_types, so it must not be used after the
 * rules are gone.
 */
#include "internal/TimeZoneRules.h"
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <platform/base/internal/CalendarText.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Base {

namespace {

using CalendarText::floorDivide;

constexpr size_t headerSize = 44;
// A transition names its type in one byte, so more than 256 types could not be told apart.
constexpr size_t maximumTypeCount = 256;
constexpr size_t maximumFooterLength = 256;
// The bounds RFC 8536 sets on a type's offset. They keep an instant within
// about a day of its local time, which bounds the search for a local time.
constexpr int32_t lowestOffset = -89999;
constexpr int32_t highestOffset = 93599;
// Footer rules are worked out for instants up to about the year 30000 and
// no further; dates never ask beyond.
constexpr int64_t farthestInstant = 900'000'000'000;
// These two stand for the open ends of a period that has no change before or after it.
constexpr int64_t earliest = std::numeric_limits<int64_t>::min();
constexpr int64_t latest = std::numeric_limits<int64_t>::max();

// Each byte is widened before it is shifted: as a plain int, a first byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t bigEndian32(uint8_t const* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// Put together unsigned and converted last, so that times before 1970 come out negative.
int64_t bigEndian64(uint8_t const* bytes)
{
    return int64_t(uint64_t(bigEndian32(bytes)) << 32 | bigEndian32(bytes + 4));
}

struct Header {
    uint8_t version { 0 };
    uint32_t utIndicatorCount { 0 };
    uint32_t standardIndicatorCount { 0 };
    uint32_t leapCount { 0 };
    uint32_t transitionCount { 0 };
    uint32_t typeCount { 0 };
    uint32_t characterCount { 0 };

    // Counts are 32 bits, so the sum cannot overflow 64.
    uint64_t dataSize(uint64_t timeSize) const
    {
        // A transition takes its time and one type byte; a type takes six bytes: offset, daylight
        // flag and abbreviation index. With 2 transitions, 2 types and 8 characters in the 32-bit
        // form that makes 10 + 12 + 8 = 30 bytes.
        return transitionCount * (timeSize + 1) + uint64_t(typeCount) * 6 + characterCount
            + leapCount * (timeSize + 4) + standardIndicatorCount + utIndicatorCount;
    }
};

// Needs at to be no greater than the size of bytes, as the subtraction is unsigned and would wrap;
// fromBytes() checks that before it asks for the second header.
ErrorOr<Header> readHeader(std::span<uint8_t const> bytes, size_t at)
{
    if (bytes.size() - at < headerSize)
        return Error("the zone file ends within a header").atByte(bytes.size());
    auto const* p = bytes.data() + at;
    if (std::memcmp(p, "TZif", 4) != 0)
        return Error("not a zone file").atByte(at);
    Header header;
    header.version = p[4];
    // The version is a zero byte or an ASCII digit, not a small number: '2' is 50 here.
    if (header.version != 0 && (header.version < '2' || header.version > '4'))
        return Error("a zone file of an unknown version").atByte(at + 4);
    header.utIndicatorCount = bigEndian32(p + 20);
    header.standardIndicatorCount = bigEndian32(p + 24);
    header.leapCount = bigEndian32(p + 28);
    header.transitionCount = bigEndian32(p + 32);
    header.typeCount = bigEndian32(p + 36);
    header.characterCount = bigEndian32(p + 40);
    return header;
}

bool isLeapYear(int64_t year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Days from 1970-01-01 to the date, negative before it. Years are counted from March, so that a
// leap day comes last and shifts no other month, in eras of 400 years with 146097 days each. For
// 2000-03-01 the era is 5 and the day of the era 0, which gives 730485 - 719468 = 11017.
int64_t daysFromCivil(int64_t year, int month, int day)
{
    year -= month <= 2;
    auto era = floorDivide(year, 400);
    auto yearOfEra = year - era * 400;
    auto dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    auto dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The way back from daysFromCivil(), for the year alone. Months ten and eleven from March are
// January and February, which belong to the next civil year: day 0 is day 306 of the March year
// 1969, month ten, and so gives 1970.
int64_t civilYear(int64_t daysSince1970)
{
    auto days = daysSince1970 + 719468;
    auto era = floorDivide(days, 146097);
    auto dayOfEra = days - era * 146097;
    auto yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    auto dayOfMarchYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    auto monthFromMarch = (5 * dayOfMarchYear + 2) / 153;
    return yearOfEra + era * 400 + (monthFromMarch >= 10);
}

// The pieces of a POSIX TZ string, as RFC 8536 extends it: hours of a
// change's time from -167 to 167.
class FooterReader {
public:
    explicit FooterReader(std::string_view text)
        : m_text(text)
    { }

    bool atEnd() const { return m_at == m_text.size(); }
    // Moves on only when the character matches, so that callers can try one form after another at
    // the same place.
    bool take(char c)
    {
        if (atEnd() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }

    // "CET", or "<+0330>" of letters, digits and signs: three or more.
    std::optional<std::string> name()
    {
        auto start = m_at;
        if (take('<')) {
            while (!atEnd() && (isAlphanumeric(m_text[m_at]) || m_text[m_at] == '+' || m_text[m_at] == '-'))
                ++m_at;
            auto length = m_at - start - 1;
            if (length < 3 || !take('>'))
                return std::nullopt;
            return std::string(m_text.substr(start + 1, length));
        }
        while (!atEnd() && isLetter(m_text[m_at]))
            ++m_at;
        if (m_at - start < 3)
            return std::nullopt;
        return std::string(m_text.substr(start, m_at - start));
    }

    // [+-]h[:mm[:ss]] in seconds, hours up to the bound.
    std::optional<int32_t> time(int maximumHours)
    {
        int32_t sign = 1;
        if (take('-'))
            sign = -1;
        else
            take('+');
        auto hours = number(3);
        if (!hours || *hours > maximumHours)
            return std::nullopt;
        int32_t seconds = *hours * 3600;
        if (take(':')) {
            auto minutes = number(2);
            if (!minutes || *minutes > 59)
                return std::nullopt;
            seconds += *minutes * 60;
            if (take(':')) {
                auto second = number(2);
                if (!second || *second > 59)
                    return std::nullopt;
                seconds += *second;
            }
        }
        // The sign covers the minutes and seconds too: "-3:30" is -12600, not -9000.
        return sign * seconds;
    }

    // Reads "J1" to "J365", a bare 0 to 365, or "M" with month, week and weekday, then an optional
    // time after a slash. "M3.5.0/-1" gives month 3, week 5, weekday 0 (Sunday) and a time of
    // -3600, an hour before that day begins. Without a slash the time keeps the value that DayRule
    // starts with.
    std::optional<TimeZoneRules::DayRule> dayRule()
    {
        using Kind = TimeZoneRules::DayRule::Kind;
        TimeZoneRules::DayRule rule;
        if (take('J')) {
            auto day = number(3);
            if (!day || *day < 1 || *day > 365)
                return std::nullopt;
            rule.kind = Kind::JulianWithoutLeapDay;
            rule.day = int16_t(*day);
        } else if (take('M')) {
            auto month = number(2);
            if (!month || *month < 1 || *month > 12 || !take('.'))
                return std::nullopt;
            auto week = number(1);
            if (!week || *week < 1 || *week > 5 || !take('.'))
                return std::nullopt;
            auto weekday = number(1);
            if (!weekday || *weekday > 6)
                return std::nullopt;
            rule.kind = Kind::MonthWeekDay;
            rule.month = uint8_t(*month);
            rule.week = uint8_t(*week);
            rule.weekday = uint8_t(*weekday);
        } else {
            auto day = number(3);
            if (!day || *day > 365)
                return std::nullopt;
            rule.kind = Kind::JulianWithLeapDay;
            rule.day = int16_t(*day);
        }
        if (take('/')) {
            auto time = this->time(167);
            if (!time)
                return std::nullopt;
            rule.time = *time;
        }
        return rule;
    }

private:
    static bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isAlphanumeric(char c) { return isLetter(c) || isDigit(c); }

    // One to the given number of decimal digits.
    std::optional<int32_t> number(size_t maximumDigits)
    {
        int32_t value = 0;
        size_t digits = 0;
        while (!atEnd() && isDigit(m_text[m_at]) && digits < maximumDigits) {
            value = value * 10 + (m_text[m_at++] - '0');
            ++digits;
        }
        // A digit left over after the allowed ones is an error, not the start of the next piece:
        // "1234" read with three digits fails. The callers ask for three at most, so the value
        // cannot overflow.
        if (!digits || (!atEnd() && isDigit(m_text[m_at])))
            return std::nullopt;
        return value;
    }

    std::string_view m_text;
    size_t m_at { 0 };
};

// Closes the descriptor on each way out of load(), the early returns with an error among them.
struct OpenFile {
    int fd { -1 };

    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The path with its links resolved, or an empty string with the reason in error. realpath()
// allocates the result itself when given no buffer, so it has to go back through free().
std::string realPath(char const* path, int& error)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path, nullptr), &std::free);
    if (!resolved) {
        error = errno;
        return {};
    }
    return resolved.get();
}

} // namespace

// Steps through the bytes in the order the file holds them. The sizes that the counts call for are
// compared with the bytes left before a table is read or memory is reserved for it, so a huge
// count in a short file ends in an error and not in a huge allocation.
ErrorOr<TimeZoneRules> TimeZoneRules::fromBytes(std::span<uint8_t const> bytes)
{
    if (bytes.size() > maximumFileSize)
        return Error("the zone file is larger than " + std::to_string(maximumFileSize) + " bytes");
    auto header = readHeader(bytes, 0);
    if (!header)
        return std::move(header).error();
    size_t at = headerSize;
    uint64_t timeSize = 4;
    if (header->version != 0) {
        // Version 2 and later files begin with the data of version 1, for
        // readers of 32-bit times alone, then have it again in 64 bits.
        auto skipped = header->dataSize(4);
        // Compared in 64 bits before the cast to size_t, so the cast cannot cut off a larger
        // value.
        if (skipped > bytes.size() - at)
            return Error("the zone file ends within its 32-bit data").atByte(bytes.size());
        at += size_t(skipped);
        auto second = readHeader(bytes, at);
        if (!second)
            return std::move(second).error();
        if (second->version == 0)
            return Error("the zone file's second header has no version").atByte(at + 4);
        header = std::move(second);
        at += headerSize;
        timeSize = 8;
    }

    auto const& counts = *header;
    // Here at stands just past the 44-byte header, so positions in errors count back from its end:
    // the leap count begins at byte 28 of the header, which is 16 back, and the type count at 36,
    // which is 8 back.
    if (counts.leapCount)
        return Error("the zone file counts leap seconds, which dates here do not").atByte(at - 16);
    if (counts.typeCount == 0 || counts.typeCount > maximumTypeCount)
        return Error("the zone file has " + std::to_string(counts.typeCount) + " local time types")
            .atByte(at - 8);
    if (counts.characterCount == 0)
        return Error("the zone file has no abbreviations").atByte(at - 4);
    // Indicators are either left out or given once for each type.
    if ((counts.utIndicatorCount && counts.utIndicatorCount != counts.typeCount)
        || (counts.standardIndicatorCount && counts.standardIndicatorCount != counts.typeCount))
        return Error("the zone file's indicators do not match its local time types").atByte(at - 24);
    if (counts.dataSize(timeSize) > bytes.size() - at)
        return Error("the zone file ends within its data").atByte(bytes.size());

    TimeZoneRules rules;
    auto const* data = bytes.data() + at;
    auto offsetOf = [&](uint8_t const* p) { return uint64_t(p - bytes.data()); };
    rules.m_transitions.reserve(counts.transitionCount);
    for (uint32_t i = 0; i < counts.transitionCount; ++i, data += timeSize) {
        // A 32-bit time passes through int32_t to keep its sign: the bytes 80 00 00 00 mean
        // -2147483648 and not 2147483648.
        int64_t time = timeSize == 4 ? int64_t(int32_t(bigEndian32(data))) : bigEndian64(data);
        // The times must rise strictly, as the binary search in periodAt() relies on their order
        // and two equal ones would enclose an empty period.
        if (i && time <= rules.m_transitions.back())
            return Error("the zone file's transitions are out of order").atByte(offsetOf(data));
        rules.m_transitions.push_back(time);
    }
    rules.m_transitionTypes.assign(data, data + counts.transitionCount);
    for (uint32_t i = 0; i < counts.transitionCount; ++i, ++data) {
        // periodAt() uses this byte as an index into m_types without looking at it again.
        if (*data >= counts.typeCount)
            return Error("a transition of the zone file names no local time type").atByte(offsetOf(data));
    }
    auto const* types = data;
    auto const* characters = types + size_t(counts.typeCount) * 6;
    // Two more than the file has, for the standard and daylight types that takeFooter() may add.
    rules.m_types.reserve(counts.typeCount + 2);
    for (uint32_t i = 0; i < counts.typeCount; ++i, data += 6) {
        auto offset = int32_t(bigEndian32(data));
        auto isDaylight = data[4];
        auto index = data[5];
        if (offset < lowestOffset || offset > highestOffset)
            return Error("a local time type of the zone file has an offset out of range")
                .atByte(offsetOf(data));
        if (isDaylight > 1)
            return Error("a local time type of the zone file has a daylight flag that is neither 0 nor 1")
                .atByte(offsetOf(data + 4));
        // Abbreviations may overlap: in "AHST" with its closing zero, index 0 gives "AHST" and
        // index 1 gives "HST". The search stops at the end of the characters, so a missing zero is
        // reported instead of read past.
        auto const* end = index < counts.characterCount
            ? static_cast<uint8_t const*>(std::memchr(characters + index, 0, counts.characterCount - index))
            : nullptr;
        if (!end)
            return Error("a local time type of the zone file has no abbreviation").atByte(offsetOf(data + 5));
        rules.m_types.push_back({ offset, isDaylight == 1, std::string(characters + index, end) });
    }
    data = characters + counts.characterCount;
    // The indicators are checked for their values and then passed over; no lookup depends on them.
    for (uint32_t i = 0; i < counts.standardIndicatorCount + counts.utIndicatorCount; ++i, ++data) {
        if (*data > 1)
            return Error("the zone file has an indicator that is neither 0 nor 1").atByte(offsetOf(data));
    }
    if (timeSize == 4)
        return rules;

    // The footer: a POSIX TZ string between newlines, for the instants after
    // the last transition (all of them, when there is none).
    at = size_t(offsetOf(data));
    if (at == bytes.size() || bytes[at] != '\n')
        return Error("the zone file has no TZ string").atByte(at);
    auto const* text = reinterpret_cast<char const*>(bytes.data() + at + 1);
    // One more than the longest footer, so that the newline after a text of exactly 256 characters
    // is still found.
    auto length = std::min(bytes.size() - at - 1, maximumFooterLength + 1);
    auto const* newline = static_cast<char const*>(std::memchr(text, '\n', length));
    if (!newline)
        return Error("the zone file's TZ string does not end").atByte(at + 1);
    std::string_view footer(text, size_t(newline - text));
    // An empty footer is valid and adds neither a rule nor a type.
    if (!footer.empty() && !rules.takeFooter(footer))
        return Error("the zone file's TZ string cannot be read").atByte(at + 1);
    return rules;
}

// Reads a text such as "CET-1CEST,M3.5.0,M10.5.0/3", which gives standard time at 3600 and
// daylight time at 7200. Members are set only after the whole text has been read, so a refused
// text leaves the rules as they were.
bool TimeZoneRules::takeFooter(std::string_view text)
{
    FooterReader reader(text);
    LocalTimeType standard;
    auto standardName = reader.name();
    auto standardOffset = standardName ? reader.time(24) : std::nullopt;
    if (!standardOffset)
        return false;
    // The string counts hours west of GMT, the file seconds east.
    standard = { -*standardOffset, false, std::move(*standardName) };
    if (reader.atEnd()) {
        m_hasFooter = true;
        // Kept as an index and not a pointer, which would dangle if m_types moved its elements to
        // grow.
        m_footerStandard = m_types.size();
        m_types.push_back(std::move(standard));
        return true;
    }

    auto daylightName = reader.name();
    if (!daylightName)
        return false;
    // Daylight time is an hour ahead of standard time unless the text gives its own offset. As
    // time(24) reads 24:59:59 at most, the result is at most 89999 + 3600 = 93599, which is
    // highestOffset.
    LocalTimeType daylight { standard.offset + 3600, true, std::move(*daylightName) };
    if (!reader.take(',')) {
        auto offset = reader.time(24);
        if (!offset)
            return false;
        daylight.offset = -*offset;
        // Daylight time without rules for when it starts is left to each
        // system to guess; zone files always give them.
        if (!reader.take(','))
            return false;
    }
    auto start = reader.dayRule();
    if (!start || !reader.take(','))
        return false;
    auto end = reader.dayRule();
    if (!end || !reader.atEnd())
        return false;

    m_hasFooter = true;
    m_footerHasDaylight = true;
    m_daylightStart = *start;
    m_daylightEnd = *end;
    m_footerStandard = m_types.size();
    m_types.push_back(std::move(standard));
    m_footerDaylight = m_types.size();
    m_types.push_back(std::move(daylight));
    return true;
}

// The instant of a year's change. The rule gives the time on the clock as it stands before the
// change, hence offsetBefore. For "M3.5.0/2" in 2024 with 3600 before it, the day is 19813 (March
// 31) and the result 19813 * 86400 + 7200 - 3600, which is 01:00 GMT.
int64_t TimeZoneRules::changeInstant(DayRule const& rule, int64_t year, int32_t offsetBefore) const
{
    int64_t day = 0;
    switch (rule.kind) {
    case DayRule::Kind::JulianWithoutLeapDay:
        // In this form day 60 is March 1 in each year, so from there on a leap year needs one day
        // more to step over February 29.
        day = daysFromCivil(year, 1, 1) + rule.day - 1 + (isLeapYear(year) && rule.day >= 60);
        break;
    case DayRule::Kind::JulianWithLeapDay:
        day = daysFromCivil(year, 1, 1) + rule.day;
        break;
    case DayRule::Kind::MonthWeekDay: {
        auto first = daysFromCivil(year, rule.month, 1);
        auto next = rule.month == 12 ? daysFromCivil(year + 1, 1, 1) : daysFromCivil(year, rule.month + 1, 1);
        // 1970-01-01 was a Thursday.
        auto weekdayOfFirst = first - floorDivide(first + 4, 7) * 7 + 4;
        day = first + (rule.weekday - weekdayOfFirst + 7) % 7 + 7 * (rule.week - 1);
        // Week 5 means the last such weekday, which may be the fourth. In April 2024 the fifth
        // Sunday would fall on day 35, so it steps back to the 28th.
        while (day >= next)
            day -= 7;
        break;
    }
    }
    // A negative time or one beyond 24 hours needs no special case; it moves the instant into a
    // neighbouring day.
    return day * 86400 + rule.time - offsetBefore;
}

TimeZoneRules::Period TimeZoneRules::footerPeriodAt(int64_t secondsSince1970) const
{
    auto const* standard = &m_types[m_footerStandard];
    // The footer speaks only for instants from the last transition on, so no period it gives may
    // begin earlier; the recorded table answers for those before.
    auto floor = m_transitions.empty() ? earliest : m_transitions.back();
    if (!m_footerHasDaylight)
        return { floor, latest, standard };
    auto const* daylight = &m_types[m_footerDaylight];

    // Daylight time of a year runs from its start to its end, or to the end
    // of the next year when it ends earlier in the year than it starts (as
    // in the south). A change's day and time may move it a week into the
    // next or the last year, so the years around the instant are merged,
    // and daylight time that ends as it starts again goes on.
    auto instant = std::clamp(secondsSince1970, -farthestInstant, farthestInstant);
    // This is the year in GMT, which near New Year can differ from the local one; the years taken
    // on both sides below make up for that.
    auto year = civilYear(floorDivide(instant, 86400));
    struct Stretch {
        int64_t begin { 0 };
        int64_t end { 0 };
    } stretches[4];
    size_t count = 0;
    for (auto each = year - 2; each <= year + 1; ++each) {
        auto start = changeInstant(m_daylightStart, each, standard->offset);
        auto end = changeInstant(m_daylightEnd, each, daylight->offset);
        if (end <= start)
            end = changeInstant(m_daylightEnd, each + 1, daylight->offset);
        if (start < end)
            stretches[count++] = { start, end };
    }
    // In order of their beginnings; there are four at most.
    for (size_t i = 1; i < count; ++i) {
        for (auto j = i; j > 0 && stretches[j].begin < stretches[j - 1].begin; --j)
            std::swap(stretches[j], stretches[j - 1]);
    }
    size_t merged = 0;
    for (size_t i = 0; i < count; ++i) {
        // Stretches that merely touch are joined as well, or daylight time that lasts all year
        // would be cut in two at each new start.
        if (merged && stretches[i].begin <= stretches[merged - 1].end)
            stretches[merged - 1].end = std::max(stretches[merged - 1].end, stretches[i].end);
        else
            stretches[merged++] = stretches[i];
    }
    // Standard time between the stretches around the instant; the ends of
    // what was worked out are known to hold for the instant alone.
    Period period { instant, instant + 1, standard };
    // The stretches are in order, so each one already over moves the beginning forward and the
    // first one not yet over settles the answer. With daylight time from October to April and an
    // instant in July 2024, begin becomes the end in April 2024 and end the start in October 2024.
    for (size_t i = 0; i < merged; ++i) {
        if (stretches[i].end <= instant) {
            period.begin = stretches[i].end;
        } else if (stretches[i].begin <= instant) {
            period = { stretches[i].begin, stretches[i].end, daylight };
            break;
        } else {
            period.end = stretches[i].begin;
            break;
        }
    }
    // An instant outside the bounds gets the type found at the nearer bound, in a period that
    // covers everything beyond it and leaves out the bound itself.
    if (secondsSince1970 > instant)
        period = { farthestInstant + 1, latest, period.type };
    else if (secondsSince1970 < instant)
        period = { earliest, instant, period.type };
    period.begin = std::max(period.begin, floor);
    return period;
}

TimeZoneRules::Period TimeZoneRules::periodAt(int64_t secondsSince1970) const
{
    // With a footer, the last transition's own instant already belongs to the footer, so the type
    // recorded for that transition is not used.
    if (m_hasFooter && (m_transitions.empty() || secondsSince1970 >= m_transitions.back()))
        return footerPeriodAt(secondsSince1970);
    // Before the first transition, the first type holds.
    auto next = size_t(std::upper_bound(m_transitions.begin(), m_transitions.end(), secondsSince1970)
        - m_transitions.begin());
    auto end = next < m_transitions.size() ? m_transitions[next] : latest;
    if (next == 0)
        return { earliest, end, &m_types[0] };
    // A transition opens its period: with transitions at 100 and 200, both 100 and 150 find 200 as
    // the next and get [100, 200) with the first one's type. Without a footer the last period has
    // no end.
    return { m_transitions[next - 1], end, &m_types[m_transitionTypes[next - 1]] };
}

// Tries the periods that could hold the local time and takes the first whose own offset leads back
// into it. Take a change from 3600 to 7200 at 01:00 GMT: a local 02:30 would be 01:30 by the first
// offset, past that period's end, and 00:30 by the second, before its beginning. Neither fits, so
// before, 3600, is returned. In a change back at 01:00 GMT, 02:30 fits the daylight period at
// 00:30, and 7200 is returned at once.
int32_t TimeZoneRules::offsetAtLocalTime(int64_t localSecondsSince1970) const
{
    auto local = std::clamp(localSecondsSince1970, -farthestInstant, farthestInstant);
    // The instant lies within the bounds of offsets from the local time;
    // the periods there are tried in order, so that of two instants with
    // the local time the earlier wins.
    auto latestInstant = local - lowestOffset;
    auto period = periodAt(local - highestOffset);
    std::optional<int32_t> before;
    for (int tries = 0; tries < 1024; ++tries) {
        auto offset = period.type->offset;
        auto instant = local - offset;
        if (period.begin <= instant && instant < period.end)
            return offset;
        // The local time comes after this period's; the last such period is
        // the one before a change that skips it.
        if (period.end <= instant)
            before = offset;
        // A period without an end also stops here, so periodAt() is not asked about latest itself.
        if (period.end > latestInstant)
            break;
        period = periodAt(period.end);
    }
    // When no period was left behind, the local time is taken as if it were an instant, just to
    // settle on an offset.
    return before ? *before : periodAt(local).type->offset;
}

// An empty TZDIR counts as unset. The variable is read anew at each call.
std::string TimeZoneRules::systemFolder()
{
    auto const* folder = std::getenv("TZDIR");
    return folder && *folder ? folder : "/usr/share/zoneinfo";
}

// Accepts parts joined by single slashes, each of them non-empty and not beginning with a dot.
// "Europe/Berlin" passes; "/etc/x", "a//b", "a/" and "../x" do not, so a name cannot climb out of
// the folder by its spelling.
bool TimeZoneRules::isZoneName(std::string_view name)
{
    if (name.empty() || name.size() > 255)
        return false;
    size_t componentStart = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        // The loop runs one step past the end so that the last part is checked like the others;
        // the end is tested first because there is no character to read there.
        if (i == name.size() || name[i] == '/') {
            if (i == componentStart || name[componentStart] == '.')
                return false;
            componentStart = i + 1;
            continue;
        }
        char c = name[i];
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
            || c == '-' || c == '+' || c == '.';
        if (!allowed)
            return false;
    }
    return true;
}

ErrorOr<TimeZoneRules> TimeZoneRules::load(std::string const& folder, std::string_view name)
{
    if (!isZoneName(name))
        return Error("not a zone name");
    auto path = folder + '/' + std::string(name);
    int error = 0;
    auto base = realPath(folder.c_str(), error);
    if (base.empty())
        return Error::fromErrno(error).inFile(folder);
    // The name's links are followed only as far as they stay in the folder.
    auto resolved = realPath(path.c_str(), error);
    if (resolved.empty())
        return Error::fromErrno(error).inFile(path);
    // The slash after the base matters: "/usr/share/zoneinfo2/X" begins with "/usr/share/zoneinfo"
    // but lies beside it. A base of "/" has no second slash to look for and holds each absolute
    // path.
    bool inside = base == "/"
        || (resolved.size() > base.size() && resolved.starts_with(base) && resolved[base.size()] == '/');
    if (!inside)
        return Error("the zone's file lies outside the folder of zones").inFile(path);

    // Non-blocking, so that a pipe in the folder is refused rather than waited on.
    OpenFile file { ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY) };
    auto fd = file.fd;
    if (fd < 0)
        return Error::fromErrno(errno).inFile(path);
    struct stat status { };
    // Asks about the open descriptor and not the path, so that the answer is about the very file
    // that is read below.
    if (::fstat(fd, &status) != 0)
        return Error::fromErrno(errno).inFile(path);
    if (!S_ISREG(status.st_mode))
        return Error("not a file").inFile(path);
    if (status.st_size < 0 || uint64_t(status.st_size) > maximumFileSize)
        return Error("the zone file is larger than " + std::to_string(maximumFileSize) + " bytes")
            .inFile(path);
    // One byte more than the reported size, so that an unchanged file ends the loop with a read of
    // 0. A file at the size limit that has grown meanwhile fills the extra byte and is refused by
    // fromBytes().
    std::vector<uint8_t> bytes(size_t(status.st_size) + 1);
    size_t length = 0;
    while (length < bytes.size()) {
        auto count = ::read(fd, bytes.data() + length, bytes.size() - length);
        // A signal may interrupt the read before any byte arrives; that is no failure, and the
        // read is tried again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Error::fromErrno(errno).inFile(path);
        if (count == 0)
            break;
        length += size_t(count);
    }
    bytes.resize(length);
    auto rules = fromBytes(bytes);
    // fromBytes() knows positions in the bytes but not where they came from, so the path is added
    // here.
    if (!rules)
        rules.error().inFile(path);
    return rules;
}

} // namespace Base
