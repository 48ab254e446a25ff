/*
 * Holds the date of an event, archives it under "date" and turns the event into CSV text. The
 * header and line functions each let a CSVWriter collect its output in a local string and call
 * finish() before they return it. The comma and semicolon versions of the header differ only in
 * the separator they pass on.
 */
#include "QVLEvent.h"
#include "CSVWriter.h"
#include "Constants.h"
#include <platform/base/ClassRegistry.h>
#include <platform/base/Localization.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>

using namespace Base;

namespace Model {

QUORVEL_DEFINE_CLASS(QVLEvent, "QVLEvent", Decoded)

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
    std::string header;
    CSVWriter writer(separator, [&](std::string_view text) {
        header.append(text);
        return true;
    });
    writer.writeHeader();
    writer.finish();
    return header;
}

std::string QVLEvent::CSVLineUsingSeparator(std::string_view separator) const
{
    std::string line;
    CSVWriter writer(
        separator,
        [&](std::string_view text) {
            line.append(text);
            return true;
        },
        256);
    writer.writeLine(*this);
    writer.finish();
    return line;
}

void QVLEvent::appendCSVLine(CSVWriter& writer) const
{
    writer.appendDate(m_date.get());
    writer.appendSeparator();
    writer.appendText(type());
    // The first of these nine ends the type's field. With the separator after the date that makes
    // ten, which is what eleven columns need.
    writer.appendSeparators(9);
}

} // namespace Model
