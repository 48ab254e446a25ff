#pragma once

#include "QVLEvent.h"
#include <cstdint>
#include <platform/base/Dictionary.h>

namespace Model {

// One reading of one battery. It keeps the whole details dictionary it was
// made from (the very dictionary, not a copy) and computes every value from
// it on each call, caching nothing. Each value has a primary key and, for
// several, a fallback, so both the power-source keys ("Current Capacity",
// "Is Charging", "Power Source State") and the battery-information keys with
// their "Flags" word are understood. A value that is not available reads -1.
// Its CSV line reads the same values the same way, through probes the
// writer keeps (Dictionary::Probe), which remember where keys are, not values.
class BatteryEvent final : public QVLEvent {
    QUORVEL_CLASS(BatteryEvent, QVLEvent)

public:
    static std::shared_ptr<BatteryEvent> batteryEventWithDetails(
        std::shared_ptr<Base::Dictionary> details, int32_t index, std::shared_ptr<Base::CalendarDate> time);

    BatteryEvent(
        std::shared_ptr<Base::Dictionary> details, int32_t index, std::shared_ptr<Base::CalendarDate> time);
    explicit BatteryEvent(Base::KeyedUnarchiver&);

    std::shared_ptr<Base::Dictionary> const& details() const { return m_details; }
    void setDetails(std::shared_ptr<Base::Dictionary> details) { m_details = std::move(details); }
    int32_t index() const { return m_index; }

    int32_t charge() const;
    int32_t capacity() const;
    int32_t maxCapacity() const;
    int32_t designCapacity() const;
    int32_t absoluteMaxCapacity() const { return designCapacity(); }
    int32_t amperage() const;
    int32_t voltage() const;
    int32_t cycleCount() const;
    bool isCharging() const;
    bool isPlugged() const;
    bool isInstalled() const;
    double timeToFullCharge() const;
    double timeToEmpty() const;

    std::string_view type() const override;
    std::string description() const override;
    void encodeWithCoder(Base::KeyedArchiver&) const override;
    void appendCSVLine(CSVWriter&) const override;

private:
    std::shared_ptr<Base::Dictionary> m_details;
    int32_t m_index { 0 };
};

} // namespace Model
