#pragma once

#include "Battery.h"
#include <cstdint>
#include <memory>
#include <platform/base/CalendarDate.h>
#include <platform/base/Object.h>
#include <platform/base/String.h>

namespace Base {
class KeyedUnarchiver;
}

namespace Model {

// A battery's state at a moment, with an optional comment. The snapshot
// shares the Battery record it is given (later changes to it show here).
// Stored as "BatterySnapshot" with the keys "battery", "date" and "comment".
class BatterySnapshot final : public Base::Object {
    QUORVEL_CLASS(BatterySnapshot, Base::Object)

public:
    // What compareSnapshot() orders by.
    enum Mode : int32_t {
        MaxCapacityAscending = 1,
        MaxCapacityDescending = 2,
        CycleCountAscending = 4,
        CycleCountDescending = 8,
        DateAscending = 16,
        DateDescending = 32,
    };

    static std::shared_ptr<BatterySnapshot> snapshot();
    // A new, empty battery record, dated now.
    BatterySnapshot();
    explicit BatterySnapshot(std::shared_ptr<Battery>);
    BatterySnapshot(std::shared_ptr<Battery>, std::shared_ptr<Base::CalendarDate>);
    explicit BatterySnapshot(Base::KeyedUnarchiver&);

    std::shared_ptr<Base::CalendarDate> const& date() const { return m_date; }
    void setDate(std::shared_ptr<Base::CalendarDate> date) { m_date = std::move(date); }
    std::shared_ptr<Battery> const& battery() const { return m_battery; }
    void setBattery(std::shared_ptr<Battery> battery) { m_battery = std::move(battery); }
    std::shared_ptr<Base::String> const& comment() const { return m_comment; }
    void setComment(std::shared_ptr<Base::String> comment) { m_comment = std::move(comment); }

    // Same kind, same instant, equal comments and equal maximum capacities.
    // A snapshot without a comment (or date) equals no snapshot, itself
    // included, as the platform's object model has it.
    bool isEqual(Base::Object const& other) const override;
    std::string description() const override;

    // -1, 0 or 1, as a sort's comparison: -1 puts this snapshot first. An
    // unknown mode compares as equal.
    int32_t compareSnapshot(BatterySnapshot const& other, int32_t mode) const;
    int32_t compareSnapshotMaxCapacityAscending(BatterySnapshot const& other) const
    {
        return compareSnapshot(other, MaxCapacityAscending);
    }
    int32_t compareSnapshotMaxCapacityDescending(BatterySnapshot const& other) const
    {
        return compareSnapshot(other, MaxCapacityDescending);
    }
    int32_t compareSnapshotCycleCountAscending(BatterySnapshot const& other) const
    {
        return compareSnapshot(other, CycleCountAscending);
    }
    int32_t compareSnapshotCycleCountDescending(BatterySnapshot const& other) const
    {
        return compareSnapshot(other, CycleCountDescending);
    }
    int32_t compareSnapshotDateAscending(BatterySnapshot const& other) const
    {
        return compareSnapshot(other, DateAscending);
    }
    int32_t compareSnapshotDateDescending(BatterySnapshot const& other) const
    {
        return compareSnapshot(other, DateDescending);
    }

    void encodeWithCoder(Base::KeyedArchiver&) const override;

private:
    std::shared_ptr<Base::CalendarDate> m_date;
    std::shared_ptr<Battery> m_battery;
    std::shared_ptr<Base::String> m_comment;
};

} // namespace Model
