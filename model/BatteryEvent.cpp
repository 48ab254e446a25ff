#include "BatteryEvent.h"
#include "CSVWriter.h"
#include "Constants.h"
#include <cmath>
#include <limits>
#include <platform/base/ClassRegistry.h>
#include <platform/base/Format.h>
#include <platform/base/KeyedArchiver.h>
#include <platform/base/KeyedUnarchiver.h>
#include <platform/base/Localization.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>

ClassInfo const& BatteryEvent::staticClassInfo()
{
    static ClassInfo const info { "BatteryEvent", &QVLEvent::staticClassInfo(),
        [](KeyedUnarchiver& coder) -> std::shared_ptr<Object> {
            return std::make_shared<BatteryEvent>(coder);
        } };
    return info;
}

QUORVEL_REGISTER_CLASS(BatteryEvent);

namespace {

// The platform's number conversions: a number's integer value keeps its low
// 32 bits, a text is read as decimal digits.
int32_t integerValue(Object const* value)
{
    if (auto const* number = dynamic_cast<Number const*>(value))
        return number->intValue();
    if (auto const* string = dynamic_cast<String const*>(value))
        return string->intValue();
    return 0;
}

bool booleanValue(Object const* value)
{
    if (auto const* number = dynamic_cast<Number const*>(value))
        return number->boolValue();
    if (auto const* string = dynamic_cast<String const*>(value))
        return string->boolValue();
    return false;
}

std::string_view word(bool value)
{
    return value ? "yes" : "no";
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

Object const* BatteryEvent::valueForKey(std::string_view key) const
{
    return m_details ? m_details->find(key) : nullptr;
}

int32_t BatteryEvent::integerForKey(std::string_view key, std::string_view fallbackKey) const
{
    if (auto const* value = valueForKey(key))
        return integerValue(value);
    if (!fallbackKey.empty()) {
        if (auto const* value = valueForKey(fallbackKey))
            return integerValue(value);
    }
    return -1;
}

int32_t BatteryEvent::charge() const
{
    if (auto const* value = valueForKey(kQVLChargeKey))
        return integerValue(value);
    // Without a capacity to divide by there is no charge to give; the same
    // for a quotient that no 32-bit integer holds.
    int32_t maximum = integerValue(valueForKey(kQVLMaxCapacityKey));
    if (maximum == 0)
        return -1;
    double percent = std::floor(integerValue(valueForKey("Current")) * 100.0 / maximum);
    if (percent < std::numeric_limits<int32_t>::min() || percent > std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int32_t>(percent);
}

int32_t BatteryEvent::capacity() const
{
    return integerForKey(kQVLCapacityKey, "Current");
}

int32_t BatteryEvent::maxCapacity() const
{
    return integerForKey(kQVLMaxCapacityKey);
}

int32_t BatteryEvent::designCapacity() const
{
    return integerForKey(kQVLDesignCapacityKey, kQVLAbsoluteMaxCapacityKey);
}

int32_t BatteryEvent::amperage() const
{
    return integerForKey(kQVLAmperageKey);
}

int32_t BatteryEvent::voltage() const
{
    return integerForKey(kQVLVoltageKey);
}

int32_t BatteryEvent::cycleCount() const
{
    return integerForKey(kQVLCycleCountKey);
}

bool BatteryEvent::flag(int32_t bit) const
{
    return (integerValue(valueForKey(kQVLFlagsKey)) & bit) != 0;
}

bool BatteryEvent::isCharging() const
{
    if (auto const* value = valueForKey(kQVLChargingKey))
        return booleanValue(value);
    return flag(2);
}

bool BatteryEvent::isPlugged() const
{
    if (auto const* value = valueForKey(kQVLPowerSourceStateKey)) {
        auto const* state = dynamic_cast<String const*>(value);
        return state && state->text() == kQVLPowerSourceACValue;
    }
    return flag(1);
}

bool BatteryEvent::isInstalled() const
{
    if (auto const* value = valueForKey(kQVLIsPresentKey))
        return integerValue(value) != 0;
    return flag(4);
}

double BatteryEvent::minutesForKey(std::string_view key) const
{
    auto const* value = valueForKey(key);
    if (!value)
        return -1.0;
    int32_t minutes = integerValue(value);
    if (minutes < 0)
        return double(minutes);
    // Multiplied in 64 bits: a 32-bit product would overflow for estimates
    // beyond about 68 years, which a confused battery does report.
    return double(int64_t(minutes) * 60);
}

double BatteryEvent::timeToFullCharge() const
{
    return minutesForKey(kQVLTimeToFullKey);
}

double BatteryEvent::timeToEmpty() const
{
    return minutesForKey(kQVLTimeToEmptyKey);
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
    writer.appendDate(date().get());
    writer.appendSeparator();
    writer.appendText(type());
    for (int32_t value :
        { charge(), voltage(), amperage(), capacity(), maxCapacity(), designCapacity(), cycleCount() }) {
        writer.appendSeparator();
        writer.appendInteger(value);
    }
    writer.appendSeparator();
    writer.appendWord(isPlugged());
    writer.appendSeparator();
    writer.appendWord(isCharging());
}
