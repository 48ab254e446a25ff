#include "CSVWriter.h"
#include "QVLEvent.h"
#include <algorithm>
#include <platform/base/CalendarDate.h>
#include <platform/base/Localization.h>

using namespace Base;

namespace Model {

namespace {

// Between double quotes, a double quote inside doubled.
std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
    return out;
}

} // namespace

CSVWriter::CSVWriter(std::string_view separator, Sink sink, size_t chunk)
    : m_separator(separator)
    , m_sink(std::move(sink))
    , m_chunk(chunk)
{
    // Room for the chunk and the line that fills it.
    auto capacity = std::min(m_chunk, defaultChunk) + 512;
    m_data = std::make_unique_for_overwrite<char[]>(capacity);
    m_end = m_data.get();
    m_limit = m_end + capacity;
}

CSVWriter::~CSVWriter() = default;

void CSVWriter::grow(size_t count)
{
    auto used = size();
    auto capacity = std::max(size_t(m_limit - m_data.get()) * 2, used + count);
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(data.get(), m_data.get(), used);
    m_data = std::move(data);
    m_end = m_data.get() + used;
    m_limit = m_data.get() + capacity;
}

void CSVWriter::flushIfFull()
{
    if (size() < m_chunk)
        return;
    m_failed = m_failed || !m_sink({ m_data.get(), size() });
    m_end = m_data.get();
}

bool CSVWriter::finish()
{
    if (size() > 0)
        m_failed = m_failed || !m_sink({ m_data.get(), size() });
    m_end = m_data.get();
    return !m_failed;
}

void CSVWriter::writeHeader()
{
    static constexpr std::string_view titles[] = { "Date", "Type", "Charge", "Voltage", "Amperage",
        "Capacity", "Max Capacity", "Original Capacity", "Cycle Count", "Plugged", "Charging" };
    for (size_t i = 0; i < std::size(titles); ++i) {
        if (i)
            appendSeparator();
        appendText(localized(titles[i]));
    }
    appendBytes("\n");
    flushIfFull();
}

void CSVWriter::writeLine(QVLEvent const& event)
{
    event.appendCSVLine(*this);
    appendBytes("\n");
    m_wroteLine = true;
    flushIfFull();
}

void CSVWriter::appendIntegers(std::initializer_list<int32_t> values)
{
    auto separator = m_separator.text().size();
    if (separator > Snippet::room) {
        for (int32_t value : values) {
            appendSeparator();
            appendInteger(value);
        }
        return;
    }
    // Room for all at once, each separator copied in one move of its room.
    reserve(values.size() * (Snippet::room + 11));
    for (int32_t value : values) {
        std::memcpy(m_end, m_separator.bytes(), Snippet::room);
        m_end = writeInteger(m_end + separator, value);
    }
}

void CSVWriter::appendSeparators(int count)
{
    for (int i = 0; i < count; ++i)
        appendSeparator();
}

void CSVWriter::appendText(std::string_view text)
{
    // Room for the text with every byte a double quote.
    reserve(2 * text.size() + 2);
    *m_end++ = '"';
    if (text.find('"') != std::string_view::npos) {
        for (char c : text) {
            *m_end++ = c;
            if (c == '"')
                *m_end++ = '"';
        }
    } else {
        m_end = std::copy(text.begin(), text.end(), m_end);
    }
    *m_end++ = '"';
}

void CSVWriter::lookUpWords()
{
    m_yes = Snippet(quoted(localized("yes")));
    m_no = Snippet(quoted(localized("no")));
    m_wordsLooked = true;
}

void CSVWriter::appendDate(CalendarDate const* date)
{
    if (!date) {
        appendText({});
        return;
    }
    // The first line's date goes the date's own way: taking a format apart
    // pays only over many dates, and a writer of one line writes one.
    if (!m_wroteLine) {
        std::string text;
        date->appendDescriptionText(text);
        appendText(text);
        return;
    }
    auto const& format = date->sharedCalendarFormat();
    if (format != m_lastFormat) {
        m_lastFormat = format;
        // A date that gives way to the default format writes no quote; an
        // abbreviation might.
        m_lastFormatMayQuote
            = format->find('"') != std::string::npos || format->find("%Z") != std::string::npos;
    }
    // Room for the text and its quotes; a text to be quoted again goes
    // through appendText(), which makes room for its doubled quotes.
    reserve(CalendarDate::maximumDescriptionLength + 2);
    auto* start = m_end;
    *m_end++ = '"';
    m_end = m_dates.write(m_end, *date);
    if (m_lastFormatMayQuote && std::memchr(start + 1, '"', size_t(m_end - start - 1))) {
        std::string text(start + 1, m_end);
        m_end = start;
        appendText(text);
        return;
    }
    *m_end++ = '"';
}

} // namespace Model
