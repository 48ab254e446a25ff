#pragma once

// The simulated battery readings the model's benchmarks measure: a day's
// discharge session as the battery manager records it, the same on every run
// and every machine.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <model/BatteryEvent.h>
#include <model/MonitoringSession.h>
#include <platform/base/CalendarDate.h>
#include <platform/base/Dictionary.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <string>
#include <string_view>

namespace benchmark_support {

// A small, fixed pseudo-random sequence, so every run and every machine
// measures the same readings.
class Random {
public:
    explicit Random(uint64_t seed)
        : m_state(seed * 0x9E3779B97F4A7C15ull | 1)
    { }
    double uniform()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return double(m_state >> 11) / double(uint64_t(1) << 53);
    }

private:
    uint64_t m_state { 1 };
};

// The battery manager's keys, shared strings as the manager's are.
enum Key {
    ChargePercent,
    CurrentCapacity,
    Current,
    Capacity,
    DesignCapacity,
    Voltage,
    Amperage,
    CycleCount,
    Flags,
    IsCharging,
    IsPresent,
    PowerSourceState,
    TimeToEmpty,
    TimeToFullCharge,
    Name,
    KeyCount,
};
using Keys = std::array<std::shared_ptr<Base::String>, KeyCount>;

inline Keys makeKeys()
{
    static constexpr std::string_view names[KeyCount] = { "Current Capacity", "CurrentCapacity", "Current",
        "Capacity", "DesignCapacity", "Voltage", "Amperage", "Cycle Count", "Flags", "Is Charging",
        "Is Present", "Power Source State", "Time to Empty", "Time to Full Charge", "Name" };
    Keys keys;
    for (size_t i = 0; i < KeyCount; ++i)
        keys[i] = Base::String::create(std::string(names[i]));
    return keys;
}

enum class EndOfDay : uint8_t {
    OnBattery,
    // The last hour of every tenth day is spent on the charger.
    SometimesOnTheCharger,
};

// The session of one simulated day, as the battery manager records it:
// starting some time between 7:00 and 9:00 in the machine's time zone, a
// reading every ten seconds from a three-cell 4400 mAh battery that has seen
// a cycle every other day, draining from about 97 % to a few percent over
// the session whatever its length, under a wandering load with now and then
// a short burst. Each reading's details are a fresh dictionary keyed by the
// shared key strings.
inline Model::MonitoringSession::EventList makeDay(size_t day, size_t count, Keys const& keys, EndOfDay end)
{
    constexpr double fullCapacity = 4400; // mAh
    constexpr double interval = 10; // s
    Random random(20240612 + day);
    auto start = Base::CalendarDate::fromComponents(
        2024, 6, 12 + int(day), 7, int(120 * random.uniform()), int(60 * random.uniform()));
    double hours = double(count) * interval / 3600;
    double meanCurrent = 0.92 * fullCapacity / std::max(hours, interval / 3600); // mA
    double charge = (0.95 + 0.03 * random.uniform()) * fullCapacity; // mAh
    double load = 1;
    auto cycles = int64_t(123 + day / 2);
    bool charges = end == EndOfDay::SometimesOnTheCharger && day % 10 == 9 && count > 360;
    size_t pluggedFrom = charges ? count - 360 : count;

    Model::MonitoringSession::EventList events;
    events.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        bool plugged = i >= pluggedFrom;
        load = std::clamp(load + (random.uniform() - 0.5) * 0.08, 0.6, 1.4);
        double burst = random.uniform() < 0.02 ? 1.5 + 2 * random.uniform() : 1;
        auto amperage = plugged ? std::llround(2500 * (1 - charge / fullCapacity) + 300)
                                : -std::llround(meanCurrent * load * burst / 1.03);
        charge = std::clamp(charge + double(amperage) * interval / 3600, 0.01 * fullCapacity, fullCapacity);
        double state = charge / fullCapacity;
        // A cell's open-circuit voltage over its charge, less the drop across
        // the pack's resistance, with a little noise from the gauge.
        double cell = 3450 + 720 * state - 250 * std::exp(-25 * state);
        auto voltage = std::llround(3 * cell + 0.15 * double(amperage) + 8 * (random.uniform() - 0.5));
        auto capacity = std::llround(charge);
        auto percent = std::llround(100 * state);
        auto timeToEmpty = amperage < 0 ? capacity * 60 / -amperage : 65535;
        auto timeToFull = amperage > 0 ? (int64_t(fullCapacity) - capacity) * 60 / amperage : -1;

        auto details = Base::Dictionary::create();
        details->reserve(KeyCount);
        details->setObject(Base::Number::create(int64_t(percent)), keys[ChargePercent]);
        details->setObject(Base::Number::create(int64_t(capacity)), keys[CurrentCapacity]);
        details->setObject(Base::Number::create(int64_t(capacity)), keys[Current]);
        details->setObject(Base::Number::create(int64_t(fullCapacity)), keys[Capacity]);
        details->setObject(Base::Number::create(4600), keys[DesignCapacity]);
        details->setObject(Base::Number::create(int64_t(voltage)), keys[Voltage]);
        details->setObject(Base::Number::create(int64_t(amperage)), keys[Amperage]);
        details->setObject(Base::Number::create(cycles), keys[CycleCount]);
        details->setObject(Base::Number::create(plugged ? 7 : 4), keys[Flags]);
        details->setObject(Base::Number::createBoolean(plugged), keys[IsCharging]);
        details->setObject(Base::Number::createBoolean(true), keys[IsPresent]);
        details->setObject(
            Base::String::create(plugged ? "AC Power" : "Battery Power"), keys[PowerSourceState]);
        details->setObject(Base::Number::create(int64_t(timeToEmpty)), keys[TimeToEmpty]);
        details->setObject(Base::Number::create(int64_t(timeToFull)), keys[TimeToFullCharge]);
        details->setObject(Base::String::create("InternalBattery-0"), keys[Name]);

        auto date = std::make_shared<Base::CalendarDate>(
            start->timeIntervalSinceReferenceDate() + interval * double(i));
        events.push_back(
            Model::BatteryEvent::batteryEventWithDetails(std::move(details), 0, std::move(date)));
    }
    return events;
}

} // namespace benchmark_support
