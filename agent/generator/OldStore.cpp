/*
 * Makes up battery history by arithmetic on battery, session and minute numbers, and writes it out
 * as archives and a text log. One helper turns those numbers into a date and another into a full
 * reading; sessions and log lines are built from both. The static builders only make objects in
 * memory, while the write methods call them, archive the result and report failure as false. The
 * constructor creates the folder that the write methods then fill.
 */
#include "OldStore.h"
#include <fstream>
#include <model/BatteryEvent.h>
#include <model/BatterySnapshots.h>
#include <model/MonitoringSession.h>
#include <model/MonitoringSessionStore.h>
#include <platform/base/FileManager.h>
#include <platform/base/Number.h>
#include <platform/base/TimeZone.h>
#include <platform/base/archive/KeyedArchiver.h>

using namespace Base;
using namespace Model;

namespace {

constexpr int32_t fullCapacity = 4000;

// Relies on fromComponents carrying hours past 23 into the following days: halfDays 3 gives hour
// 44, which is 20:00 on 2 June.
std::shared_ptr<CalendarDate> dateAt(int halfDays, int minutes)
{
    static auto zone = TimeZone::named("Europe/Berlin");
    return CalendarDate::fromComponents(2007, 6, 1, 8 + 12 * halfDays, minutes, 0, zone);
}

// A failed open or write leaves the stream in a failed state, so the one test after flush() covers
// all three steps.
bool writePlainly(std::string const& path, std::span<uint8_t const> bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file.flush());
}

std::shared_ptr<BatteryEvent> reading(int32_t index, int number, int minute)
{
    // Loses one percent every five minutes and never goes below 5. Session 8 at minute 100 gives
    // 95 - 20 - 1 = 74, hence a charge of 2960.
    int32_t percent = std::max(5, 95 - minute / 5 - number % 7);
    int32_t charge = fullCapacity * percent / 100;
    // Only the first reading of every third session is on mains power; it then reports no current
    // and -1 for the time left.
    bool plugged = minute == 0 && number % 3 == 0;
    auto details = Dictionary::create();
    details->setObject(Number::create(4 | (plugged ? 1 : 0)), "Flags");
    details->setObject(Number::create(charge), "Current");
    details->setObject(Number::create(fullCapacity - 10 * (number % 40)), "Capacity");
    // The draw varies from minute to minute but stays between -1100 and -1499: minute 11 gives 407
    // % 400 = 7, so -1107.
    details->setObject(Number::create(plugged ? 0 : -1100 - (minute * 37) % 400), "Amperage");
    details->setObject(Number::create(12300 - 10 * (95 - percent)), "Voltage");
    details->setObject(Number::create(40 + number / 2), "Cycle Count");
    details->setObject(Number::create(percent), "Current Capacity");
    details->setObject(Number::create(100), "Max Capacity");
    details->setObject(Number::createBoolean(false), "Is Charging");
    details->setObject(Number::create(plugged ? -1 : percent * 3), "Time to Empty");
    return BatteryEvent::batteryEventWithDetails(details, index, dateAt(number, minute));
}

} // namespace

OldStore::OldStore(std::string folder)
    : m_folder(std::move(folder))
{
    FileManager::createDirectoryAtPath(m_folder, true);
}

std::shared_ptr<MonitoringSession> OldStore::session(int32_t index, int number, int eventCount)
{
    MonitoringSession::EventList events;
    // The count must not be negative, since the cast would turn it into a huge size.
    events.reserve(size_t(eventCount));
    for (int minute = 0; minute < eventCount; ++minute)
        events.push_back(reading(index, number, minute));
    auto session = std::make_shared<MonitoringSession>(std::move(events));
    // Sessions 1, 5, 9 and so on get a comment, whose text counts from one: number 1 reads
    // "Session 2".
    if (number % 4 == 1)
        session->setComment(String::create("Session " + std::to_string(number + 1) + " of battery "
            + std::to_string(index) + ", on the road"));
    return session;
}

std::shared_ptr<BatterySnapshots> OldStore::snapshots(int32_t index, int count)
{
    auto snapshots = BatterySnapshots::snapshots();
    for (int number = 0; number < count; ++number) {
        // Plugged in, so that the record runs no timer.
        auto battery = std::make_shared<Battery>(100, 12600, 0, 10 + 12 * number, true, false);
        battery->setIndex(index);
        battery->setCapacity(fullCapacity - 15 * number);
        battery->setMaxCapacity(fullCapacity - 15 * number);
        battery->setDesignCapacity(4400);
        battery->setManufacturer(String::create("Maker " + std::to_string(index)));
        battery->setDeviceName(String::create("Pack " + std::to_string(index)));
        battery->setSerial(String::create("SN-" + std::to_string(1000 + index)));
        // Sixty half-days make the 30 days between two snapshots.
        auto shot = std::make_shared<BatterySnapshot>(battery, dateAt(60 * number, 0));
        if (number % 3 == 0)
            shot->setComment(String::create("Check " + std::to_string(number + 1)));
        snapshots->shots()->addObject(shot);
    }
    return snapshots;
}

// Stops at the first session that has no file name or cannot be written; files already written
// stay.
bool OldStore::writeSessions(int32_t index, int count, int eventCount) const
{
    auto folder = FileManager::joinPath(FileManager::joinPath(m_folder, "Sessions"), std::to_string(index));
    if (!FileManager::createDirectoryAtPath(folder, true))
        return false;
    for (int number = 0; number < count; ++number) {
        // The class name is needed because the new variable already hides the method inside its
        // own initializer.
        auto session = OldStore::session(index, number, eventCount);
        auto name = MonitoringSessionStore::fileNameForSession(*session);
        if (!name
            || !writePlainly(FileManager::joinPath(folder, *name),
                KeyedArchiver::archivedDataWithRootObject(session.get())))
            return false;
    }
    return true;
}

bool OldStore::writeSnapshots(int32_t index, int count) const
{
    auto snapshots = OldStore::snapshots(index, count);
    auto name = "InternalBattery-" + std::to_string(index) + ".batterysnapshots";
    return writePlainly(
        FileManager::joinPath(m_folder, name), KeyedArchiver::archivedDataWithRootObject(snapshots.get()));
}

bool OldStore::writeLog(int lineCount) const
{
    std::string text;
    for (int line = 0; line < lineCount; ++line) {
        auto event = reading(0, line / 30, line % 30);
        text += dateAt(line / 30, line % 30)->description() + " " + event->description() + "\n";
    }
    auto bytes = std::span(reinterpret_cast<uint8_t const*>(text.data()), text.size());
    return writePlainly(FileManager::joinPath(m_folder, "InternalBattery-0.log"), bytes);
}
