#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class CalendarDate;
class QVLEvent;
class TimeZone;

// Writes events as CSV text into one buffer, which goes to a sink whenever
// it holds `chunk` bytes and at finish(): the header and lines that
// QVLEvent's CSV operations give, made without a string per line or stream
// machinery. Numbers are written by std::to_chars; the words "yes" and "no"
// are looked up once; a date's text is made again only when the date leaves
// the second (the time zone and format) of the one before, as the events of
// several batteries, or a reading beside a sleep, share their second. The
// line operations of the events are this writer writing one line, so both
// give the same bytes. Not thread-safe.
class CSVWriter {
public:
    // Takes the text written so far; false stops the writing.
    using Sink = std::function<bool(std::string_view)>;
    static constexpr size_t defaultChunk = size_t(1) << 20;

    CSVWriter(std::string_view separator, Sink sink, size_t chunk = defaultChunk);
    ~CSVWriter();
    CSVWriter(CSVWriter const&) = delete;
    CSVWriter& operator=(CSVWriter const&) = delete;

    void writeHeader();
    void writeLine(QVLEvent const&);
    // Hands what is left to the sink; false when the sink failed at any time.
    bool finish();

    // For events writing their fields: the buffer, the separator, and the
    // fields as the CSV text writes them.
    std::string& buffer() { return m_buffer; }
    void appendSeparator() { m_buffer.append(m_separator); }
    void appendSeparators(int count);
    // Between double quotes, a double quote inside doubled.
    void appendText(std::string_view);
    void appendInteger(int32_t);
    // "yes" or "no", localised, in double quotes.
    void appendWord(bool);
    // The date's description in double quotes; "" without a date.
    void appendDate(CalendarDate const*);

private:
    void flushIfFull();

    std::string m_separator;
    Sink m_sink;
    size_t m_chunk { defaultChunk };
    std::string m_buffer;
    bool m_failed { false };
    std::string m_yes;
    std::string m_no;
    bool m_wordsLooked { false };
    // The last date written: its zone, format and second, and its text.
    TimeZone const* m_lastZone { nullptr };
    std::string const* m_lastFormat { nullptr };
    bool m_lastFormatHasMilliseconds { false };
    int64_t m_lastInstant { 0 };
    std::string m_lastDate;
    // Keep the last date's zone and format alive while their addresses
    // stand in for them.
    std::shared_ptr<void const> m_lastZoneOwner;
    std::shared_ptr<void const> m_lastFormatOwner;
};
