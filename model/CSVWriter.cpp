#include "CSVWriter.h"
#include "QVLEvent.h"
#include <algorithm>
#include <charconv>
#include <platform/base/CalendarDate.h>
#include <platform/base/Localization.h>

CSVWriter::CSVWriter(std::string_view separator, Sink sink, size_t chunk)
    : m_separator(separator)
    , m_sink(std::move(sink))
    , m_chunk(chunk)
{
    // Room for the chunk and the line that fills it.
    m_buffer.reserve(std::min(m_chunk, defaultChunk) + 512);
}

CSVWriter::~CSVWriter() = default;

void CSVWriter::flushIfFull()
{
    if (m_buffer.size() < m_chunk)
        return;
    m_failed = m_failed || !m_sink(m_buffer);
    m_buffer.clear();
}

bool CSVWriter::finish()
{
    if (!m_buffer.empty())
        m_failed = m_failed || !m_sink(m_buffer);
    m_buffer.clear();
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
    m_buffer += '\n';
    flushIfFull();
}

void CSVWriter::writeLine(QVLEvent const& event)
{
    event.appendCSVLine(*this);
    m_buffer += '\n';
    flushIfFull();
}

void CSVWriter::appendSeparators(int count)
{
    for (int i = 0; i < count; ++i)
        m_buffer.append(m_separator);
}

void CSVWriter::appendText(std::string_view text)
{
    m_buffer += '"';
    for (size_t start = 0;;) {
        auto quote = text.find('"', start);
        m_buffer.append(
            text.substr(start, quote == std::string_view::npos ? std::string_view::npos : quote + 1 - start));
        if (quote == std::string_view::npos)
            break;
        m_buffer += '"';
        start = quote + 1;
    }
    m_buffer += '"';
}

void CSVWriter::appendInteger(int32_t value)
{
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    m_buffer.append(digits, result.ptr);
}

void CSVWriter::appendWord(bool value)
{
    if (!m_wordsLooked) {
        m_yes = localized("yes");
        m_no = localized("no");
        m_wordsLooked = true;
    }
    appendText(value ? m_yes : m_no);
}

void CSVWriter::appendDate(CalendarDate const* date)
{
    if (!date) {
        appendText({});
        return;
    }
    // A description depends on the zone, the format, and the instant to the
    // second, or to the millisecond when the format writes milliseconds.
    auto const& format = date->sharedCalendarFormat();
    auto const& zone = date->timeZone();
    if (format.get() != m_lastFormat) {
        m_lastFormatOwner = format;
        m_lastFormat = format.get();
        m_lastFormatHasMilliseconds = format->find("%F") != std::string::npos;
        m_lastZone = nullptr;
    }
    auto milliseconds = Date::millisecondsSince1970(date->timeIntervalSinceReferenceDate());
    auto instant = m_lastFormatHasMilliseconds
        ? milliseconds
        : (milliseconds >= 0 ? milliseconds / 1000 : -((-milliseconds + 999) / 1000));
    if (zone.get() != m_lastZone || instant != m_lastInstant) {
        m_lastZoneOwner = zone;
        m_lastZone = zone.get();
        m_lastInstant = instant;
        m_lastDate.clear();
        date->appendDescription(m_lastDate);
    }
    appendText(m_lastDate);
}
