#pragma once

// How a battery reading's values are computed from its details dictionary,
// shared by BatteryEvent and the readers that take the values straight from
// a session file, so that both answer the same for the same details. Pure
// functions of what `find` answers; no state.

#include <cmath>
#include <cstdint>
#include <limits>
#include <model/Constants.h>
#include <optional>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <string_view>
#include <typeinfo>

namespace Model {

// The platform's conversions of a details value (null when there is none):
// a number's integer value keeps its low 32 bits, a text is read as decimal
// digits. Number and String are final, so comparing the object's type is
// the cast without its search. BatteryValues calls them unqualified, so
// that another kind of value brings its own.
[[gnu::always_inline]] inline int32_t valueAsInteger(Base::Object const* value)
{
    if (value && typeid(*value) == typeid(Base::Number))
        return static_cast<Base::Number const*>(value)->intValue();
    if (value && typeid(*value) == typeid(Base::String))
        return static_cast<Base::String const*>(value)->intValue();
    return 0;
}

inline bool valueAsBoolean(Base::Object const* value)
{
    if (value && typeid(*value) == typeid(Base::Number))
        return static_cast<Base::Number const*>(value)->boolValue();
    if (value && typeid(*value) == typeid(Base::String))
        return static_cast<Base::String const*>(value)->boolValue();
    return false;
}

// Whether the value is a text equal to `text`.
inline bool valueIsText(Base::Object const* value, std::string_view text)
{
    return value && typeid(*value) == typeid(Base::String)
        && static_cast<Base::String const*>(value)->text() == text;
}

// The keys of a reading's details that its values are read from.
enum class BatteryKey : uint8_t {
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

inline std::string_view batteryKeyText(BatteryKey key)
{
    switch (key) {
    case BatteryKey::Charge:
        return kQVLChargeKey;
    case BatteryKey::Current:
        return "Current";
    case BatteryKey::Capacity:
        return kQVLCapacityKey;
    case BatteryKey::MaxCapacity:
        return kQVLMaxCapacityKey;
    case BatteryKey::DesignCapacity:
        return kQVLDesignCapacityKey;
    case BatteryKey::AbsoluteMaxCapacity:
        return kQVLAbsoluteMaxCapacityKey;
    case BatteryKey::Amperage:
        return kQVLAmperageKey;
    case BatteryKey::Voltage:
        return kQVLVoltageKey;
    case BatteryKey::CycleCount:
        return kQVLCycleCountKey;
    case BatteryKey::Flags:
        return kQVLFlagsKey;
    case BatteryKey::Charging:
        return kQVLChargingKey;
    case BatteryKey::PowerSourceState:
        return kQVLPowerSourceStateKey;
    case BatteryKey::IsPresent:
        return kQVLIsPresentKey;
    case BatteryKey::TimeToFull:
        return kQVLTimeToFullKey;
    case BatteryKey::TimeToEmpty:
        return kQVLTimeToEmptyKey;
    case BatteryKey::Count:
        break;
    }
    return {};
}

// The values of a reading, computed from its details on every call by one
// way of finding them: the accessors, the CSV line and the records read
// straight from a session file (SessionRecordDecoder) read alike. `find`
// answers the value under a key, or a value that tests false when there is
// none.
template<typename Find> struct BatteryValues {
    Find find;

    int32_t integerFor(BatteryKey key, std::optional<BatteryKey> fallback = {}) const
    {
        if (auto value = find(key))
            return valueAsInteger(value);
        if (fallback) {
            if (auto value = find(*fallback))
                return valueAsInteger(value);
        }
        return -1;
    }

    int32_t charge() const
    {
        if (auto value = find(BatteryKey::Charge))
            return valueAsInteger(value);
        // Without a capacity to divide by there is no charge to give; the
        // same for a quotient that no 32-bit integer holds.
        int32_t maximum = valueAsInteger(find(BatteryKey::MaxCapacity));
        if (maximum == 0)
            return -1;
        double percent = std::floor(valueAsInteger(find(BatteryKey::Current)) * 100.0 / maximum);
        if (percent < std::numeric_limits<int32_t>::min() || percent > std::numeric_limits<int32_t>::max())
            return -1;
        return static_cast<int32_t>(percent);
    }

    int32_t capacity() const { return integerFor(BatteryKey::Capacity, BatteryKey::Current); }
    int32_t maxCapacity() const { return integerFor(BatteryKey::MaxCapacity); }
    int32_t designCapacity() const
    {
        return integerFor(BatteryKey::DesignCapacity, BatteryKey::AbsoluteMaxCapacity);
    }
    int32_t amperage() const { return integerFor(BatteryKey::Amperage); }
    int32_t voltage() const { return integerFor(BatteryKey::Voltage); }
    int32_t cycleCount() const { return integerFor(BatteryKey::CycleCount); }

    bool flag(int32_t bit) const { return (valueAsInteger(find(BatteryKey::Flags)) & bit) != 0; }

    bool isCharging() const
    {
        if (auto value = find(BatteryKey::Charging))
            return valueAsBoolean(value);
        return flag(2);
    }

    bool isPlugged() const
    {
        if (auto value = find(BatteryKey::PowerSourceState))
            return valueIsText(value, kQVLPowerSourceACValue);
        return flag(1);
    }

    bool isInstalled() const
    {
        if (auto value = find(BatteryKey::IsPresent))
            return valueAsInteger(value) != 0;
        return flag(4);
    }

    double minutesFor(BatteryKey key) const
    {
        auto value = find(key);
        if (!value)
            return -1.0;
        int32_t minutes = valueAsInteger(value);
        if (minutes < 0)
            return double(minutes);
        // Multiplied in 64 bits: a 32-bit product would overflow for
        // estimates beyond about 68 years, which a confused battery does
        // report.
        return double(int64_t(minutes) * 60);
    }
};

} // namespace Model
