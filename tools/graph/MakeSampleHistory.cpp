// make-sample-history: writes the sample history that the README's
// pictures of quorvel graph are drawn from, into the store of the data
// folder in effect (XDG_DATA_HOME): the battery "sample-0" with a working
// week of sessions, a reading a minute from morning to evening, asleep over
// lunch, on mains in the afternoon, and a snapshot a month over a year and
// a half, its capacity fading as its cycles grow. The same on every run.
//
//   make-sample-history [IDENTIFIER]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <model/Battery.h>
#include <model/BatteryEvent.h>
#include <model/BatterySnapshot.h>
#include <model/BatterySnapshots.h>
#include <model/MonitoringSession.h>
#include <model/MonitoringSessionStore.h>
#include <model/SleepEvent.h>
#include <model/WakeUpEvent.h>
#include <platform/base/Array.h>
#include <platform/base/CalendarDate.h>
#include <platform/base/Dictionary.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/TimeZone.h>
#include <string>

using namespace Base;
using namespace Model;

namespace {

constexpr double designCapacity = 5000; // mAh
constexpr double voltage = 11.4; // V

double at(int month, int day, int hour, int minute)
{
    return CalendarDate::fromComponents(2024, month, day, hour, minute, 0)->timeIntervalSinceReferenceDate();
}

// A slowly wandering load between about 4 and 9 W, with a short burst now
// and then.
double loadAt(double minutes, int day)
{
    return 6.5 + 1.6 * std::sin(minutes / 37.0 + day) + 0.9 * std::sin(minutes / 11.0 + 2 * day)
        + (int(minutes + day * 7) % 97 < 4 ? 7 : 0);
}

std::shared_ptr<QVLEvent> reading(
    double time, double charge, double maxCapacity, double watts, bool plugged, int cycles)
{
    auto details = Dictionary::create();
    double milliamps = watts / voltage * 1000;
    details->setObject(Number::create(int64_t(std::lround(charge / maxCapacity * 100))), "Current Capacity");
    details->setObject(Number::create(int64_t(std::lround(charge))), "CurrentCapacity");
    details->setObject(Number::create(int64_t(std::lround(maxCapacity))), "Capacity");
    details->setObject(Number::create(int64_t(designCapacity)), "DesignCapacity");
    details->setObject(Number::create(int64_t(std::lround(voltage * 1000))), "Voltage");
    details->setObject(Number::create(int64_t(std::lround(plugged ? milliamps : -milliamps))), "Amperage");
    details->setObject(Number::create(int64_t(cycles)), "Cycle Count");
    details->setObject(String::create(plugged ? "AC Power" : "Battery Power"), "Power Source State");
    details->setObject(Number::createBoolean(plugged), "Is Charging");
    details->setObject(Number::createBoolean(true), "Is Present");
    return BatteryEvent::batteryEventWithDetails(
        details, 0, std::make_shared<CalendarDate>(time, TimeZone::defaultTimeZone()));
}

template<typename Event> std::shared_ptr<QVLEvent> dated(double time)
{
    auto event = std::make_shared<Event>();
    event->setDate(std::make_shared<CalendarDate>(time, TimeZone::defaultTimeZone()));
    return event;
}

// One working day, 3 to 7 June 2024: on battery from a little after eight,
// asleep over lunch, on mains for an hour and a half in the afternoon, on
// battery again until the evening.
std::shared_ptr<MonitoringSession> workingDay(int day)
{
    // Where the monthly snapshots below have come to by June 2024.
    constexpr double maxCapacity = 4540;
    int cycles = 212 + day / 2;
    double charge = maxCapacity * (0.96 - 0.02 * day);
    MonitoringSession::EventList events;
    double start = at(6, 3 + day, 8, 5 + 7 * day);
    double lunch = at(6, 3 + day, 12, 30);
    double back = at(6, 3 + day, 13, 20 - 3 * day);
    double plugIn = at(6, 3 + day, 15, 0 + 5 * day);
    double unplug = plugIn + 90 * 60;
    double end = at(6, 3 + day, 18, 30 - 4 * day);
    bool slept = false;
    for (double time = start; time <= end; time += 60) {
        if (time > lunch && time < back)
            continue;
        if (time > lunch && !slept) {
            events.push_back(dated<SleepEvent>(lunch + 20));
            events.push_back(dated<WakeUpEvent>(back - 30));
            slept = true;
        }
        double minutes = (time - start) / 60;
        bool plugged = time >= plugIn && time < unplug;
        double watts
            = plugged ? 40 * std::clamp(1.15 - charge / maxCapacity, 0.1, 1.0) : loadAt(minutes, day);
        charge += (plugged ? 1 : -1) * watts / voltage * 1000 / 60;
        charge = std::clamp(charge, 0.03 * maxCapacity, maxCapacity);
        events.push_back(reading(time, charge, maxCapacity, watts, plugged, cycles));
    }
    return std::make_shared<MonitoringSession>(events);
}

} // namespace

int main(int argc, char** argv)
{
    std::string identifier = argc > 1 ? argv[1] : "sample";
    MonitoringSession::List sessions;
    for (int day = 0; day < 5; ++day)
        sessions.push_back(workingDay(day));
    auto saved = MonitoringSessionStore::saveToFileSessions(sessions, identifier, 0);
    for (auto const& problem : saved.problems)
        std::fprintf(stderr, "make-sample-history: %s\n", problem.c_str());

    // A snapshot on the first of each month from January 2023: the capacity
    // fades faster once the cycles pass two hundred.
    auto snapshots = BatterySnapshots::snapshots();
    for (int month = 0; month < 18; ++month) {
        int cycles = 12 * month + 8;
        double fade = 0.0035 * month + (month > 14 ? 0.006 * (month - 14) : 0);
        auto battery = std::make_shared<Battery>();
        battery->setDesignCapacity(int32_t(designCapacity));
        battery->setMaxCapacity(int32_t(std::lround(designCapacity * (0.985 - fade))));
        battery->setCycleCount(cycles);
        battery->setManufacturer(String::create("Quorvel Cells"));
        battery->setDeviceName(String::create("QC-5000"));
        auto date = CalendarDate::fromComponents(2023, 1 + month, 1, 9, 0, 0);
        snapshots->shots()->addObject(std::make_shared<BatterySnapshot>(battery, date));
    }
    if (!snapshots->saveToFileForBattery(identifier, 0) || !saved.succeeded()) {
        std::fprintf(stderr, "make-sample-history: cannot write the store\n");
        return 1;
    }
    return 0;
}
