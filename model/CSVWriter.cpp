#include "CSVWriter.h"
#include "QVLEvent.h"
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <platform/base/CalendarDate.h>
#include <platform/base/Localization.h>
#include <thread>
#include <utility>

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

// Calls a writer's sink on a thread of its own, one chunk at a time, while
// the writer fills its next chunk in another buffer. The thread starts with
// the first chunk and ends with the handoff, after the last chunk handed.
class CSVWriter::Handoff {
public:
    struct Buffer {
        std::unique_ptr<char[]> data;
        size_t capacity { 0 };
    };

    explicit Handoff(Sink& sink)
        : m_sink(sink)
    { }
    ~Handoff()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    Handoff(Handoff const&) = delete;
    Handoff& operator=(Handoff const&) = delete;

    // Waits until the chunk handed before has been written, then hands this
    // one, unless the sink failed. Answers the buffer to fill next: the one
    // just written, or none the first time.
    Buffer hand(Buffer chunk, size_t size)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_pending; });
        if (m_failed)
            return chunk;
        auto spare = std::move(m_spare);
        m_chunk = std::move(chunk);
        m_size = size;
        m_pending = true;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        lock.unlock();
        m_changed.notify_all();
        return spare;
    }

    // Waits until the chunk handed last has been written; false when the
    // sink failed. Throws what the sink threw.
    bool wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_pending; });
        if (auto thrown = std::exchange(m_thrown, nullptr))
            std::rethrow_exception(thrown);
        return !m_failed;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_pending || m_stopping; });
            if (!m_pending)
                return;
            lock.unlock();
            bool written = false;
            std::exception_ptr thrown;
            try {
                written = m_sink({ m_chunk.data.get(), m_size });
            } catch (...) {
                thrown = std::current_exception();
            }
            lock.lock();
            m_failed = m_failed || !written;
            if (thrown && !m_thrown)
                m_thrown = thrown;
            m_spare = std::move(m_chunk);
            m_pending = false;
            m_changed.notify_all();
        }
    }

    Sink& m_sink;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // The chunk handed and not yet written, while m_pending.
    Buffer m_chunk;
    size_t m_size { 0 };
    bool m_pending { false };
    Buffer m_spare;
    bool m_failed { false };
    std::exception_ptr m_thrown;
    bool m_stopping { false };
    std::thread m_thread;
};

CSVWriter::CSVWriter(std::string_view separator, Sink sink, size_t chunk, Writing writing)
    : m_separator(separator)
    , m_sink(std::move(sink))
    , m_chunk(chunk)
{
    // Room for the chunk and the line that fills it.
    auto capacity = std::min(m_chunk, defaultChunk) + 512;
    m_data = std::make_unique_for_overwrite<char[]>(capacity);
    m_end = m_data.get();
    m_limit = m_end + capacity;
    if (writing == Writing::OnItsOwnThread)
        m_handoff = std::make_unique<Handoff>(m_sink);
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
    if (m_handoff)
        return handOver();
    m_failed = m_failed || !m_sink({ m_data.get(), size() });
    m_end = m_data.get();
}

void CSVWriter::handOver()
{
    auto capacity = size_t(m_limit - m_data.get());
    auto next = m_handoff->hand({ std::move(m_data), capacity }, size());
    if (!next.data)
        next = { std::make_unique_for_overwrite<char[]>(capacity), capacity };
    m_data = std::move(next.data);
    m_end = m_data.get();
    m_limit = m_end + next.capacity;
}

bool CSVWriter::finish()
{
    if (m_handoff) {
        if (size() > 0)
            handOver();
        return m_handoff->wait() && !m_failed;
    }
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
        date->appendDescription(text);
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
