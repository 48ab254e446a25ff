#pragma once

#include <cstdint>
#include <optional>

namespace Model {

class QVLEvent;

// The facts of one event of a session that graphs of the history draw, as
// plain values: its kind, its instant and, for a battery reading, the values
// its BatteryEvent answers. Records are made from event objects (of()) or
// straight from a session file by the store (see
// MonitoringSessionStore::visitSessionRecordsForBattery()), the same either
// way. A value type; no ownership, any thread.
struct EventRecord {
    enum class Kind : uint8_t {
        Reading,
        Sleep,
        WakeUp,
        // An event of the base class.
        Other,
    };

    Kind kind { Kind::Other };
    // Seconds since the reference date; nothing for an event without a date.
    std::optional<double> time;
    // For readings, what BatteryEvent's accessors answer (-1 when not
    // available); -1 and false for other events.
    int32_t charge { -1 };
    int32_t voltage { -1 };
    int32_t amperage { -1 };
    int32_t maxCapacity { -1 };
    int32_t designCapacity { -1 };
    int32_t cycleCount { -1 };
    bool plugged { false };

    static EventRecord of(QVLEvent const&);

    bool operator==(EventRecord const&) const = default;
};

} // namespace Model
