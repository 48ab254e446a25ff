#include "BatteryEvent.h"
#include "CSVWriter.h"
#include "Constants.h"
#include <cmath>
#include <limits>
#include <optional>
#include <platform/base/ClassRegistry.h>
#include <platform/base/Format.h>
#include <platform/base/Localization.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>
#include <typeinfo>

using namespace Base;

namespace Model {

QUORVEL_DEFINE_CLASS(BatteryEvent, "BatteryEvent", Decoded)

namespace {

// The platform's number conversions: a number's integer value keeps its low
// 32 bits, a text is read as decimal digits. Number and String are final, so
// comparing the object's type is the cast without its search.
Number const* asNumber(Object const* value)
{
    return value && typeid(*value) == typeid(Number) ? static_cast<Number const*>(value) : nullptr;
}

String const* asString(Object const* value)
{
    return value && typeid(*value) == typeid(String) ? static_cast<String const*>(value) : nullptr;
}

[[gnu::always_inline]] inline int32_t integerValue(Object const* value)
{
    if (auto const* number = asNumber(value))
        return number->intValue();
    if (auto const* string = asString(value))
        return string->intValue();
    return 0;
}

bool booleanValue(Object const* value)
{
    if (auto const* number = asNumber(value))
        return number->boolValue();
    if (auto const* string = asString(value))
        return string->boolValue();
    return false;
}

std::string_view word(bool value)
{
    return value ? "yes" : "no";
}

// The keys of the details that values are read from.
enum class Key : uint8_t {
    Charge,
    Current,
    Capacity,
    MaxCapacity,
    DesignCapacity,
    AbsoluteMaxCapacity,
    Amperage,
    Voltage,
    CycleCount,
    Flags,
    Charging,
    PowerSourceState,
    IsPresent,
    TimeToFull,
    TimeToEmpty,
    Count,
};
static_assert(size_t(Key::Count) <= CSVWriter::probeCount);

std::string_view keyText(Key key)
{
    switch (key) {
    case Key::Charge:
        return kQVLChargeKey;
    case Key::Current:
        return "Current";
    case Key::Capacity:
        return kQVLCapacityKey;
    case Key::MaxCapacity:
        return kQVLMaxCapacityKey;
    case Key::DesignCapacity:
        return kQVLDesignCapacityKey;
    case Key::AbsoluteMaxCapacity:
        return kQVLAbsoluteMaxCapacityKey;
    case Key::Amperage:
        return kQVLAmperageKey;
    case Key::Voltage:
        return kQVLVoltageKey;
    case Key::CycleCount:
        return kQVLCycleCountKey;
    case Key::Flags:
        return kQVLFlagsKey;
    case Key::Charging:
        return kQVLChargingKey;
    case Key::PowerSourceState:
        return kQVLPowerSourceStateKey;
    case Key::IsPresent:
        return kQVLIsPresentKey;
    case Key::TimeToFull:
        return kQVLTimeToFullKey;
    case Key::TimeToEmpty:
        return kQVLTimeToEmptyKey;
    case Key::Count:
        break;
    }
    return {};
}

// Finds a value by searching the details.
struct Search {
    Dictionary const* details { nullptr };

    Object const* operator()(Key key) const { return details ? details->find(keyText(key)) : nullptr; }
};

// Finds a value through the probes a CSV writer keeps from line to line, a
// probe for each key.
struct ProbedSearch {
    Dictionary const* details { nullptr };
    CSVWriter& writer;

    Object const* operator()(Key key) const
    {
        return details ? details->find(keyText(key), writer.probe(size_t(key))) : nullptr;
    }
};

// The values of a reading, computed from its details on every call by one
// way of finding them: the accessors and the CSV line read alike.
template<typename Find> struct Values {
    Find find;

    int32_t integerFor(Key key, std::optional<Key> fallback = {}) const
    {
        if (auto const* value = find(key))
            return integerValue(value);
        if (fallback) {
            if (auto const* value = find(*fallback))
                return integerValue(value);
        }
        return -1;
    }

    int32_t charge() const
    {
        if (auto const* value = find(Key::Charge))
            return integerValue(value);
        // Without a capacity to divide by there is no charge to give; the
        // same for a quotient that no 32-bit integer holds.
        int32_t maximum = integerValue(find(Key::MaxCapacity));
        if (maximum == 0)
            return -1;
        double percent = std::floor(integerValue(find(Key::Current)) * 100.0 / maximum);
        if (percent < std::numeric_limits<int32_t>::min() || percent > std::numeric_limits<int32_t>::max())
            return -1;
        return static_cast<int32_t>(percent);
    }

    int32_t capacity() const { return integerFor(Key::Capacity, Key::Current); }
    int32_t maxCapacity() const { return integerFor(Key::MaxCapacity); }
    int32_t designCapacity() const { return integerFor(Key::DesignCapacity, Key::AbsoluteMaxCapacity); }
    int32_t amperage() const { return integerFor(Key::Amperage); }
    int32_t voltage() const { return integerFor(Key::Voltage); }
    int32_t cycleCount() const { return integerFor(Key::CycleCount); }

    bool flag(int32_t bit) const { return (integerValue(find(Key::Flags)) & bit) != 0; }

    bool isCharging() const
    {
        if (auto const* value = find(Key::Charging))
            return booleanValue(value);
        return flag(2);
    }

    bool isPlugged() const
    {
        if (auto const* value = find(Key::PowerSourceState)) {
            auto const* state = asString(value);
            return state && state->text() == kQVLPowerSourceACValue;
        }
        return flag(1);
    }

    bool isInstalled() const
    {
        if (auto const* value = find(Key::IsPresent))
            return integerValue(value) != 0;
        return flag(4);
    }

    double minutesFor(Key key) const
    {
        auto const* value = find(key);
        if (!value)
            return -1.0;
        int32_t minutes = integerValue(value);
        if (minutes < 0)
            return double(minutes);
        // Multiplied in 64 bits: a 32-bit product would overflow for
        // estimates beyond about 68 years, which a confused battery does
        // report.
        return double(int64_t(minutes) * 60);
    }
};

Values<Search> searched(Dictionary const* details)
{
    return { Search { details } };
}

// The fields after the date.
template<typename Find>
void appendCSVFields(CSVWriter& writer, std::string_view type, Values<Find> const& values)
{
    writer.appendSeparator();
    writer.appendText(type);
    writer.appendIntegers({ values.charge(), values.voltage(), values.amperage(), values.capacity(),
        values.maxCapacity(), values.designCapacity(), values.cycleCount() });
    writer.appendSeparator();
    writer.appendWord(values.isPlugged());
    writer.appendSeparator();
    writer.appendWord(values.isCharging());
}

} // namespace

std::shared_ptr<BatteryEvent> BatteryEvent::batteryEventWithDetails(
    std::shared_ptr<Dictionary> details, int32_t index, std::shared_ptr<CalendarDate> time)
{
    return std::make_shared<BatteryEvent>(std::move(details), index, std::move(time));
}

BatteryEvent::BatteryEvent(
    std::shared_ptr<Dictionary> details, int32_t index, std::shared_ptr<CalendarDate> time)
    : m_details(std::move(details))
    , m_index(index)
{
    setDate(std::move(time));
}

BatteryEvent::BatteryEvent(KeyedUnarchiver& coder)
    : QVLEvent(coder)
    , m_details(coder.decodeObjectOfClassForKey<Dictionary>("details"))
{ }

std::string_view BatteryEvent::type() const
{
    return QVLBatteryEventType;
}

int32_t BatteryEvent::charge() const
{
    return searched(m_details.get()).charge();
}

int32_t BatteryEvent::capacity() const
{
    return searched(m_details.get()).capacity();
}

int32_t BatteryEvent::maxCapacity() const
{
    return searched(m_details.get()).maxCapacity();
}

int32_t BatteryEvent::designCapacity() const
{
    return searched(m_details.get()).designCapacity();
}

int32_t BatteryEvent::amperage() const
{
    return searched(m_details.get()).amperage();
}

int32_t BatteryEvent::voltage() const
{
    return searched(m_details.get()).voltage();
}

int32_t BatteryEvent::cycleCount() const
{
    return searched(m_details.get()).cycleCount();
}

bool BatteryEvent::isCharging() const
{
    return searched(m_details.get()).isCharging();
}

bool BatteryEvent::isPlugged() const
{
    return searched(m_details.get()).isPlugged();
}

bool BatteryEvent::isInstalled() const
{
    return searched(m_details.get()).isInstalled();
}

double BatteryEvent::timeToFullCharge() const
{
    return searched(m_details.get()).minutesFor(Key::TimeToFull);
}

double BatteryEvent::timeToEmpty() const
{
    return searched(m_details.get()).minutesFor(Key::TimeToEmpty);
}

std::string BatteryEvent::description() const
{
    auto plugged = localized(word(isPlugged()));
    auto charging = localized(word(isCharging()));
    return formatString(localized("Charge: %d%%, amperage: %d, plugged: %@, charging: %@"),
        { int64_t(charge()), int64_t(amperage()), std::string_view(plugged), std::string_view(charging) });
}

void BatteryEvent::encodeWithCoder(KeyedArchiver& coder) const
{
    QVLEvent::encodeWithCoder(coder);
    coder.encodeObject(m_details.get(), "details");
}

void BatteryEvent::appendCSVLine(CSVWriter& writer) const
{
    // After the first line the writer's probes find the keys where the line
    // before found them.
    writer.appendDate(date().get());
    if (writer.wroteLine())
        appendCSVFields(writer, type(), Values<ProbedSearch> { { m_details.get(), writer } });
    else
        appendCSVFields(writer, type(), searched(m_details.get()));
}

} // namespace Model
