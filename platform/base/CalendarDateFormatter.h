#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Base {

class CalendarDate;
class TimeZone;

// Writes the descriptions of many calendar dates, byte for byte what each
// date's appendDescriptionText() writes, at a fraction of its cost, for exports
// of long runs of dates. It keeps the last format taken apart into its
// literal text and fields, the last zone's offset over the stretch of time
// that offset holds, the last calendar day's fields, and the last text it
// wrote, which serves its whole day with a new time of day; it writes the
// fields itself. A format whose text could prove unusable (too long, or with
// control characters) and so give way to the default format, and a zone
// abbreviation it cannot vouch for, are left to the date itself. It keeps the
// last zone and format alive while it holds their addresses. Not
// thread-safe.
class CalendarDateFormatter {
public:
    CalendarDateFormatter();
    ~CalendarDateFormatter();
    CalendarDateFormatter(CalendarDateFormatter const&) = delete;
    CalendarDateFormatter& operator=(CalendarDateFormatter const&) = delete;

    // The date's description, appended to the text.
    void append(std::string&, CalendarDate const&);
    // The date's description, written at `out`, which has room for
    // CalendarDate::maximumDescriptionLength bytes; answers its end.
    char* write(char* out, CalendarDate const&);

private:
    enum class Field : uint8_t;
    struct Piece;

    void takeFormat(std::shared_ptr<std::string const> const&);
    void takePeriod(int64_t secondsSince1970);
    void takeDay(int64_t daysSince1970);
    void updateWritable();
    void writeTimeOfDay(char* out, int secondOfDay, int millisecond) const;

    std::shared_ptr<std::string const> m_format;
    std::vector<Piece> m_pieces;
    std::string m_literals;
    // The most the format's pieces write, but for abbreviations.
    size_t m_fixedLength { 0 };
    size_t m_abbreviationCount { 0 };
    bool m_formatWritable { false };

    std::shared_ptr<TimeZone> m_zone;
    // The offset holds over [m_periodBegin, m_periodEnd), in seconds since 1970.
    int64_t m_periodBegin { 0 };
    int64_t m_periodEnd { 0 };
    int m_offset { 0 };
    std::string m_abbreviation;
    bool m_abbreviationPlain { false };

    // Writes the format itself for this zone period.
    bool m_writable { false };

    // The last text written, of the local day m_textDay (days since 1970),
    // with the places of its time of day's fields.
    struct Place {
        uint16_t offset { 0 };
        Field field {};
    };
    int64_t m_textDay { INT64_MIN };
    std::vector<Place> m_places;
    std::vector<char> m_dayText;

    int64_t m_day { INT64_MIN };
    int m_year { 0 };
    int m_month { 0 };
    int m_dayOfMonth { 0 };
    int m_dayOfYear { 0 };
    int m_dayOfWeek { 0 };
};

} // namespace Base
