/*
 * Flattens an event object into a plain EventRecord, telling its kind from its dynamic type.
 */
#include "EventRecord.h"
#include "BatteryEvent.h"
#include "SleepEvent.h"
#include "WakeUpEvent.h"

namespace Model {

EventRecord EventRecord::of(QVLEvent const& event)
{
    EventRecord record;
    // Without a date, time stays empty; zero would mean the reference date itself.
    if (auto const& date = event.date())
        record.time = date->timeIntervalSinceReferenceDate();
    // A failed pointer cast gives null and falls through to the next test; an event matching none
    // keeps Kind::Other.
    if (auto const* reading = dynamic_cast<BatteryEvent const*>(&event)) {
        record.kind = Kind::Reading;
        record.charge = reading->charge();
        record.voltage = reading->voltage();
        record.amperage = reading->amperage();
        record.maxCapacity = reading->maxCapacity();
        record.designCapacity = reading->designCapacity();
        record.cycleCount = reading->cycleCount();
        record.plugged = reading->isPlugged();
    } else if (dynamic_cast<SleepEvent const*>(&event)) {
        record.kind = Kind::Sleep;
    } else if (dynamic_cast<WakeUpEvent const*>(&event)) {
        record.kind = Kind::WakeUp;
    }
    return record;
}

} // namespace Model
