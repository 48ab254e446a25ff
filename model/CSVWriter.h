#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <platform/base/CalendarDateFormatter.h>
#include <platform/base/Dictionary.h>
#include <string>
#include <string_view>

namespace Base {
class CalendarDate;
}

namespace Model {

class QVLEvent;

// Writes events as CSV text into one buffer, which goes to a sink whenever
// it holds `chunk` bytes and at finish(): the header and lines that
// QVLEvent's CSV operations give, made without a string per line or stream
// machinery. Numbers are written by std::to_chars; the words "yes" and "no"
// are looked up and quoted once; dates are written by a CalendarDateFormatter,
// and events find the values of their dictionaries through probes the writer
// keeps from line to line. The line operations of the events are this writer
// writing one line, so both give the same bytes. Not thread-safe.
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

    // For events writing their fields.
    void appendSeparator() { appendSnippet(m_separator); }
    void appendSeparators(int count);
    // Between double quotes, a double quote inside doubled.
    void appendText(std::string_view);
    void appendInteger(int32_t value)
    {
        reserve(11);
        m_end = writeInteger(m_end, value);
    }
    // Each integer after a separator.
    void appendIntegers(std::initializer_list<int32_t> values);
    // "yes" or "no", localised, in double quotes.
    void appendWord(bool value)
    {
        if (!m_wordsLooked)
            lookUpWords();
        appendSnippet(value ? m_yes : m_no);
    }
    // The date's description in double quotes; "" without a date.
    void appendDate(Base::CalendarDate const*);

    // For events reading their fields from dictionaries: probes kept from
    // line to line, numbered by the event, each for one key text. They pay
    // only over many lines: a writer's first line, which may be its only
    // one, is better written without.
    static constexpr size_t probeCount = 16;
    Base::Dictionary::Probe& probe(size_t number) { return m_probes[number]; }
    bool wroteLine() const { return m_wroteLine; }

private:
    // A text written on every line, kept so that a short one is copied in
    // one move of a fixed size.
    class Snippet {
    public:
        static constexpr size_t room = 32;
        explicit Snippet(std::string_view text = {})
            : m_text(text)
        {
            std::copy_n(text.data(), std::min(text.size(), room), m_room);
        }
        std::string_view text() const { return m_text; }
        char const* bytes() const { return m_room; }

    private:
        std::string m_text;
        char m_room[room] {};
    };

    void appendSnippet(Snippet const& snippet)
    {
        auto length = snippet.text().size();
        if (length > Snippet::room)
            return appendBytes(snippet.text());
        reserve(Snippet::room);
        std::memcpy(m_end, snippet.bytes(), Snippet::room);
        m_end += length;
    }
    size_t size() const { return size_t(m_end - m_data.get()); }
    // Room for `count` more bytes at m_end.
    void reserve(size_t count)
    {
        if (size_t(m_limit - m_end) < count)
            grow(count);
    }
    void grow(size_t count);
    void appendBytes(std::string_view bytes)
    {
        reserve(bytes.size());
        m_end = std::copy(bytes.begin(), bytes.end(), m_end);
    }
    // Decimal digits, after a minus sign for a negative value; at most 11 bytes.
    static char* writeInteger(char* out, int32_t value)
    {
        uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
        *out = '-';
        out += value < 0;
        // Most of a battery's numbers have four digits or fewer.
        if (magnitude >= 10000)
            return std::to_chars(out, out + 10, magnitude).ptr;
        if (magnitude < 100) {
            if (magnitude < 10) {
                *out = char('0' + magnitude);
                return out + 1;
            }
            std::memcpy(out, digitPairs + 2 * magnitude, 2);
            return out + 2;
        }
        uint32_t high = magnitude / 100;
        uint32_t low = magnitude % 100;
        if (high < 10) {
            *out = char('0' + high);
            std::memcpy(out + 1, digitPairs + 2 * low, 2);
            return out + 3;
        }
        std::memcpy(out, digitPairs + 2 * high, 2);
        std::memcpy(out + 2, digitPairs + 2 * low, 2);
        return out + 4;
    }
    static constexpr char digitPairs[]
        = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
          "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
          "8081828384858687888990919293949596979899";

    void lookUpWords();
    void flushIfFull();

    Snippet m_separator;
    Sink m_sink;
    size_t m_chunk { defaultChunk };
    // The text written and not yet handed to the sink is [m_data, m_end).
    std::unique_ptr<char[]> m_data;
    char* m_end { nullptr };
    char* m_limit { nullptr };
    bool m_failed { false };
    bool m_wroteLine { false };
    // The words, quoted.
    Snippet m_yes;
    Snippet m_no;
    bool m_wordsLooked { false };
    Base::CalendarDateFormatter m_dates;
    // Whether the last date format can write double quotes, which a date's
    // text then has to have doubled.
    std::shared_ptr<std::string const> m_lastFormat;
    bool m_lastFormatMayQuote { false };
    std::array<Base::Dictionary::Probe, probeCount> m_probes;
};

} // namespace Model
