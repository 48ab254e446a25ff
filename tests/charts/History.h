#pragma once

// Battery histories with known readings, for the graphs' tests: readings,
// sleeps and wake-ups at given instants of UTC, made into sessions.

#include <cmath>
#include <memory>
#include <model/BatteryEvent.h>
#include <model/MonitoringSession.h>
#include <model/SleepEvent.h>
#include <model/WakeUpEvent.h>
#include <platform/base/CalendarDate.h>
#include <platform/base/Dictionary.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/TimeZone.h>

namespace History {

// Seconds since the reference date of a UTC time.
inline double utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return Base::CalendarDate::fromComponents(year, month, day, hour, minute, second, Base::TimeZone::gmt())
        ->timeIntervalSinceReferenceDate();
}

struct Values {
    int charge { 50 };
    bool plugged { false };
    int amperage { -1000 };
    int voltage { 12000 };
    int maxCapacity { 4000 };
    int designCapacity { 4400 };
    int cycles { 100 };
};

inline std::shared_ptr<Model::QVLEvent> reading(double time, Values const& values)
{
    auto details = Base::Dictionary::create();
    details->setObject(Base::Number::create(values.charge), "Current Capacity");
    details->setObject(Base::Number::create(values.voltage), "Voltage");
    details->setObject(Base::Number::create(values.amperage), "Amperage");
    details->setObject(Base::Number::create(values.maxCapacity), "Capacity");
    details->setObject(Base::Number::create(values.designCapacity), "DesignCapacity");
    details->setObject(Base::Number::create(values.cycles), "Cycle Count");
    details->setObject(
        Base::String::create(values.plugged ? "AC Power" : "Battery Power"), "Power Source State");
    details->setObject(Base::Number::createBoolean(values.plugged), "Is Charging");
    return Model::BatteryEvent::batteryEventWithDetails(
        details, 0, std::make_shared<Base::CalendarDate>(time, Base::TimeZone::gmt()));
}

template<typename Event> std::shared_ptr<Model::QVLEvent> dated(double time)
{
    auto event = std::make_shared<Event>();
    event->setDate(std::make_shared<Base::CalendarDate>(time, Base::TimeZone::gmt()));
    return event;
}

// The day the tests draw, 12 June 2024 (UTC), in one session:
//   08:00 to 10:00  on battery, a reading a minute, charge 90 % falling
//                   linearly to 50 % (a percent every three minutes),
//                   drawing 12 W;
//   10:00:30        asleep, until a wake-up at 11:00;
//   11:00 to 12:00  on mains, a reading a minute, charge 50 % rising to 80 %
//                   (a percent every two minutes), taking in 18 W.
struct Day {
    static double start() { return utc(2024, 6, 12, 8); }
    static double sleep() { return utc(2024, 6, 12, 10, 0, 30); }
    static double wake() { return utc(2024, 6, 12, 11); }
    static double end() { return utc(2024, 6, 12, 12); }

    // The charge the day's readings follow, where there are readings.
    static double chargeAt(double time)
    {
        if (time <= utc(2024, 6, 12, 10))
            return 90 - (time - start()) / 180;
        return 50 + (time - wake()) / 120;
    }

    static Model::MonitoringSession::EventList events()
    {
        Model::MonitoringSession::EventList events;
        for (int minute = 0; minute <= 120; ++minute) {
            double time = start() + 60.0 * minute;
            events.push_back(
                reading(time, { .charge = int(std::lround(chargeAt(time))), .amperage = -1000 }));
        }
        events.push_back(dated<Model::SleepEvent>(sleep()));
        events.push_back(dated<Model::WakeUpEvent>(wake()));
        for (int minute = 0; minute <= 60; ++minute) {
            double time = wake() + 60.0 * minute;
            events.push_back(reading(
                time, { .charge = int(std::lround(chargeAt(time))), .plugged = true, .amperage = 1500 }));
        }
        return events;
    }
    static std::shared_ptr<Model::MonitoringSession> session()
    {
        return std::make_shared<Model::MonitoringSession>(events());
    }
};

} // namespace History
