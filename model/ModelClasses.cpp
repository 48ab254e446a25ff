#include <model/Battery.h>
#include <model/BatteryEvent.h>
#include <model/BatterySnapshot.h>
#include <model/BatterySnapshots.h>
#include <model/MonitoringSession.h>
#include <model/QVLEvent.h>
#include <model/SleepEvent.h>
#include <model/WakeUpEvent.h>
#include <platform/base/ClassRegistry.h>

namespace Model {

namespace {

// The stored classes of the battery model: their names are part of the files.
Base::ClassRegistry::ClassEntry const modelClasses[] = {
    &Battery::staticClassInfo,
    &QVLEvent::staticClassInfo,
    &BatteryEvent::staticClassInfo,
    &SleepEvent::staticClassInfo,
    &WakeUpEvent::staticClassInfo,
    &MonitoringSession::staticClassInfo,
    &BatterySnapshot::staticClassInfo,
    &BatterySnapshots::staticClassInfo,
};

Base::ClassListRegistration const registration { modelClasses };

} // namespace

} // namespace Model
