#pragma once

#include <memory>
#include <platform/base/CalendarDate.h>
#include <platform/base/Object.h>
#include <string>
#include <string_view>

namespace Base {
class KeyedUnarchiver;
}

namespace Model {

class CSVWriter;

// A dated record of something that happened to the machine's battery while
// it was monitored. Managers make events and hand them to the running
// session, which stores them in its archive under the class names QVLEvent,
// SleepEvent, WakeUpEvent and BatteryEvent. An event is not changed after it
// is made; it is used from one thread at a time.
class QVLEvent : public Base::Object {
    QUORVEL_CLASS(QVLEvent, Base::Object)

public:
    // Dated now.
    QVLEvent();
    // Decoding: the date is what the archive holds under "date", or nothing.
    explicit QVLEvent(Base::KeyedUnarchiver&);

    std::shared_ptr<Base::CalendarDate> const& date() const { return m_date; }
    void setDate(std::shared_ptr<Base::CalendarDate> date) { m_date = std::move(date); }

    virtual std::string_view type() const;

    void encodeWithCoder(Base::KeyedArchiver&) const override;

    // CSV export: the header names eleven columns; a base event's line has its
    // quoted date and type and nine empty fields. Texts are quoted by the CSV
    // rules: a double quote inside one is doubled.
    static std::string CSVHeader();
    static std::string CSVHeaderMSExcel();
    static std::string CSVHeaderUsingSeparator(std::string_view separator);
    std::string CSVLine() const { return CSVLineUsingSeparator(","); }
    std::string CSVLineMSExcel() const { return CSVLineUsingSeparator(";"); }
    virtual std::string CSVLineUsingSeparator(std::string_view separator) const;
    // Writes the line's fields, without its line feed; every line
    // operation and every CSVWriter writes lines through it.
    virtual void appendCSVLine(CSVWriter&) const;

private:
    std::shared_ptr<Base::CalendarDate> m_date;
};

} // namespace Model
