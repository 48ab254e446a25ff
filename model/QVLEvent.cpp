#include "QVLEvent.h"
#include "Constants.h"
#include <platform/base/ClassRegistry.h>
#include <platform/base/KeyedArchiver.h>
#include <platform/base/KeyedUnarchiver.h>
#include <platform/base/Localization.h>

ClassInfo const& QVLEvent::staticClassInfo()
{
    static ClassInfo const info { "QVLEvent", &Object::staticClassInfo(),
        [](KeyedUnarchiver& coder) -> std::shared_ptr<Object> { return std::make_shared<QVLEvent>(coder); } };
    return info;
}

QUORVEL_REGISTER_CLASS(QVLEvent);

QVLEvent::QVLEvent()
    : m_date(CalendarDate::now())
{ }

QVLEvent::QVLEvent(KeyedUnarchiver& coder)
{
    m_date = CalendarDate::fromDateObject(coder.decodeObjectForKey("date"));
}

std::string_view QVLEvent::type() const
{
    return QVLEventType;
}

void QVLEvent::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeObject(m_date.get(), "date");
}

std::string QVLEvent::CSVHeader()
{
    return CSVHeaderUsingSeparator(",");
}

std::string QVLEvent::CSVHeaderMSExcel()
{
    return CSVHeaderUsingSeparator(";");
}

std::string QVLEvent::CSVHeaderUsingSeparator(std::string_view separator)
{
    static constexpr std::string_view titles[] = { "Date", "Type", "Charge", "Voltage", "Amperage",
        "Capacity", "Max Capacity", "Original Capacity", "Cycle Count", "Plugged", "Charging" };
    std::string line;
    for (size_t i = 0; i < std::size(titles); ++i) {
        if (i)
            line += separator;
        appendCSVText(line, localized(titles[i]));
    }
    line += '\n';
    return line;
}

std::string QVLEvent::CSVLineUsingSeparator(std::string_view separator) const
{
    std::string line;
    appendCSVText(line, m_date ? m_date->description() : std::string());
    line += separator;
    appendCSVText(line, type());
    for (int i = 0; i < 9; ++i)
        line += separator;
    line += '\n';
    return line;
}

void QVLEvent::appendCSVText(std::string& line, std::string_view text)
{
    line += '"';
    for (size_t start = 0;;) {
        auto quote = text.find('"', start);
        line.append(
            text.substr(start, quote == std::string_view::npos ? std::string_view::npos : quote + 1 - start));
        if (quote == std::string_view::npos)
            break;
        line += '"';
        start = quote + 1;
    }
    line += '"';
}
